#pragma once
// The Pulsewright window: eight take panels around a centre button (the track's own list),
// generation and preset buttons, the algorithm selection, the track type, an octave shift, the
// Jam and Auto options, take recording and the current track's caption. It is a modeless dialog
// made at start-up and shown from the Windows menu.

#include "compose/GeneratorRecord.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// Item ids of dialog 542.
enum PulsewrightItem : SInt16 {
    kPwApply = 3,
    kPwFirstPanel = 10,
    kPwLastPanel = 17,
    kPwFirstLabel = 21,
    kPwAlgs = 29,
    kPwAll = 31,
    kPwNone = 32,
    kPwPreferences = 33,
    kPwCentreOn = 34,
    kPwCentre = 35,
    kPwRegenerate = 36,
    kPwPresets = 37,
    kPwRecord = 38,
    kPwNoPattern = 39,
    kPwTrackType = 40,
    kPwOctaveDown = 41,
    kPwOctaveUp = 42,
    kPwPrevious = 43,
    kPwMotif = 44,
    kPwGenerate = 50,
    kPwJam = 51,
    kPwAuto = 52,
    kPwSelection = 53,
    kPwTrackGroup = 54,
    kPwClose = 55,
    kPwTracks = 56,
};
constexpr SInt16 kPulsewrightTemplate = 542;

// The Auto option off (tracks marked for regeneration are left alone).
extern bool gAutoOff;
// Set once a take selection made the selection the play range (cleared to do it again).
extern bool gPlayRangeSet;
// Jam: the take advances at every loop end while the transport runs.
extern bool gJamEnabled;
extern bool gJamSuspended;

void CreatePulsewrightWindow();
void InitPulsewrightOnCreate();
void InitPulsewrightWindow(bool full);
// After a document was read: the track's settings copy and the window's state.
void PulsewrightAfterLoad();

void PulsewrightClick(SInt16 id, HWND window, UINT notification);
void DrawTakePanel(SInt16 id, const DRAWITEMSTRUCT* item);
void PulsewrightMouseDown(POINT point);
// The help tag of an item (empty when it has none).
void PulsewrightHelpTag(SInt16 id, char* text, int size);
void PulsewrightIdle();
void TakePanelCommand(SInt16 id, UInt32 flags);
void PlayFromBeginning(TrackGeneratorRecord* record, SInt16 id);

void SetJamCheck(bool state);
void SuspendJam(bool on);
void ShowJamState();
void UpdateTrackCaption();
void UpdateTrackTypeButton();
void SetDefaultRangesForType(SInt32 type, bool keep);
void UpdateAlgsButton();
// The Algs caption for a mask: the names of its set bits 0..20, after a blank, by ",".
void AlgorithmsCaption(UInt32 mask, char* text, int size);
void UpdatePreviousButton();
void BuildPresetMenu();
// The Presets pop-up: "Save As...", a line, and the presets by name, the last loaded one checked.
void FillPresetPopup();
void ResetPresetsButton();
// The Presets button's caption marked with "*": the settings differ from the preset loaded.
void MarkPresetsButtonChanged();

// The panels and labels.
void UpdateTakeItems();
void RefreshTakeLabel(int take);
void RefreshTakeLabels();
void RedrawTakePanel(int take);
void SetRecordButton(bool on);
