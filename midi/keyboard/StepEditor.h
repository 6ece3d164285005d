#pragma once
// The step editor of the arpeggiator pane: four rows of cells (pitch, velocity, duration, tones),
// one column per step of the edited pattern, 24 pixels wide from 2 pixels in, at least 16
// columns. A click in a cell pops up that row's menu; with Shift the choice goes to every step.
// The Keyboard window makes the display ("VeltoArpSteps") and shows the arpeggiator it edits.

#include <string>
#include <vector>

#include "midi/Arpeggiator.h"
#include "platform/win32/Windows.h"

constexpr const char* kStepDisplayClass = "VeltoArpSteps";
constexpr int kStepCellWidth = 24;
constexpr int kStepRowHeight = 15;
constexpr int kStepLeft = 2;
constexpr int kStepMinColumns = 16;
enum : int { kStepPitchRow = 0, kStepVelocityRow = 1, kStepDurationRow = 2, kStepTonesRow = 3, kStepRows = 4 };

// Registers the display's window class (once).
void RegisterStepDisplayClass();
// The display's width in pixels for a step count.
int StepDisplayWidth(int steps);
// The row and column (0-based) of a point of the display; false outside the cells.
bool StepCellAt(int x, int y, int* row, int* column);
// The texts a cell shows.
std::string StepCellText(const ArpPattern& p, int row, int column);
// The help tag of a point of the display: the step, its row and what the cell holds.
std::string StepDisplayHelpTag(int x, int y);

// A row's pop-up for a column: its items, and those checked (the step's value, and the pattern's
// velocity mode or fill kind).
std::vector<std::string> StepMenuItems(const ArpPattern& p, int row, int column, std::vector<int>* checked);
// What a choice of a row's pop-up asks for before it takes effect.
enum class StepChoice {
    kDone,           // the pattern has it
    kNothing,        // nothing to do
    kAbsolutePitch,  // a note 0..127 to type (then StepSetAbsolutePitch)
    kVelocityValue,  // a velocity 0..127 to type (then StepSetVelocity)
    kRevolutions,    // dialog 28
    kInversions,     // dialog 453
    kChordOptions,   // dialog 26
    kFixedNotes,     // dialog 27
};
// Puts item `item` of a row's pop-up into the pattern (every step with `shift`).
StepChoice ApplyStepChoice(ArpPattern* p, int row, int column, int item, bool shift);
void StepSetAbsolutePitch(ArpPattern* p, int column, int note, bool shift);
void StepSetVelocity(ArpPattern* p, int column, int velocity, bool shift);

// The intervals the pitch pop-up and the additional note offer, from +24 down to -24.
int ArpIntervalCount();
SInt16 ArpInterval(int index);
std::string ArpIntervalName(int index);

// The step dialogs: each edits a copy of the step (and pattern) and writes it back on OK.
// True when OK was chosen.
bool RunChordOptionsDialog(ArpPattern* p, int column);
bool RunFixedPitchesDialog(ArpRecord* rec, ArpPattern* p, int column);
bool RunRevolutionsDialog(ArpRecord* rec, ArpPattern* p, int column);
bool RunInversionsDialog(ArpRecord* rec, ArpPattern* p, int column);
bool RunRenameArpDialog(ArpRecord* rec);
// "Accompaniment Settngs" (30): the sections that get a button (a 12-bit mask, at most eight
// set) and the record's lowest chord root.
bool RunAccompanimentSettingsDialog(ArpRecord* rec, UInt16* sections);
// A number typed into a small dialog ("Arp Step Value"): false when cancelled.
bool AskStepValue(const char* prompt, int* value, int low, int high);
