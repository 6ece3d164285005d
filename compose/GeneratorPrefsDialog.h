#pragma once
// The Pulsewright preferences: a modal dialog with three tabbed pages ("General", "Lead
// Generator 1", "Lead Generator 2") over the generator settings in use. The pages edit the
// settings in place; OK keeps the edits (and marks the document and the preset as changed),
// Cancel puts the settings back as they were, except the artist preset file chosen meanwhile.

#include "compose/GeneratorSettings.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

constexpr SInt16 kGeneratorPrefsTemplate = 131;
constexpr int kGeneratorPrefsTabs = 51;
constexpr int kGeneratorPrefsPageCount = 3;
// The page templates by tab index.
constexpr SInt16 kGeneratorPrefsPages[kGeneratorPrefsPageCount] = {134, 133, 135};
// The generation types of the Lead Generator 1 page, and the controller slots.
constexpr int kGenerationTypeCount = 7;
constexpr int kControllerSlotCount = 8;

// The try-use note values ("Try to use only:", bit n = note value n) while the dialog is open.
extern UInt32 gTryUseNoteValues;

// Runs the dialog over the settings in use, then refreshes the Pulsewright window.
void PreferencesCommand();
INT_PTR CALLBACK GeneratorPrefsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK GeneratorPrefsPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

// ---- The rules behind the controls ----
// Stores `weight` (held to 0..255) as generation type `type`'s weight; with `onlyType` >= 0
// every other type's weight becomes 0. Then the weights are summed.
void StoreGenerationTypeWeight(GeneratorSettings* s, int type, int weight, int onlyType);
// The "Algs:" pop-up of the Scale Spiral type: item 0 "All" sets bits 1..11, or clears them
// when they are all set; items 1..11 toggle their bit. Bit 0 is set exactly when bits 1..11 are.
UInt16 ToggleSpiralAlgorithm(UInt16 bits, int item);
// The "Use scale" list: eight pitch-class masks (0 = empty entry) with a weight each.
int FindListedScale(const UInt16 masks[8], UInt16 mask);
// Puts a scale into the first empty entry; -1 when the list is full.
int ListScale(UInt16 masks[8], UInt8 weights[8], UInt16 mask, UInt8 weight);
// Removes entry `entry`: the later entries move up and the last becomes empty.
void UnlistScale(UInt16 masks[8], UInt8 weights[8], int entry);
// The 12-bit pitch-class mask of a scale of the scale list (0 when the id names none).
UInt16 ScaleMaskOfId(SInt32 id);
// The stored form of "Reduce Velocities Above": a key above 126 means off (0).
UInt8 StoredReduceVelocitiesAbove(SInt32 shown);
