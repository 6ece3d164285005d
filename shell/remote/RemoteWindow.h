#pragma once
// The Remote Control window: the remote events of one list as a table, one row per event, with
// the Disable and Enable buttons and the Presets, Insert and View pop-ups in its header band.
// A click selects rows and opens the editor of the column it falls in.

#include <string>

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "shell/remote/RemoteEvents.h"

constexpr int kRemoteHeaderHeight = 38;
constexpr int kRemoteRowHeight = 14;
// The columns' left edges at a list font of 9 points or less.
enum RemoteColumn { kColEvent, kColModifiers, kColDevice, kColChannel, kColData1, kColCommand, kColParameters,
                    kColParameters2, kColRange, kColRectangle, kColPass, kColEnd, kColumnCount };
extern SInt16 gRemoteColumns[kColumnCount];
// Scales the edges for a list font of `points` (larger than 9: by points / 9).
void ScaleRemoteColumns(int points);

void DrawRemoteWindow(GrafPtr port);
void RemoteWindowClick(EventRecord* event);
void ActivateRemoteWindow(bool active);
void DeleteSelectedRemoteEvents();
void SetAllRemoteSelected(bool on);
void SelectAllRemoteEvents();
void InvalidateRemoteWindow();
// While a note trigger's data 1 is being typed, a note played on the first MIDI input becomes
// it (the idle routine runs this).
void RemoteWindowIdle();

// The header's buttons (made from 'CNTL' 5050 to 5054): 0 Disable, 1 Enable, 2 Presets, 3 Insert,
// 4 View. A click runs the button: the pop-ups show their lists below it.
Rect RemoteControlRect(int index);
void RemoteButtonClicked(SInt16 index);
void RemoteControlChanged(int index, int item);
// Inserts the event of Insert item `item` (1-based) into the shown list.
OSErr InsertRemoteTemplate(int item);
// The texts of a row's columns, as drawn.
std::string RemoteEventText(const RemoteEvent& e);
std::string RemoteModifiersText(const RemoteEvent& e);
std::string RemoteChannelText(const RemoteEvent& e);
std::string RemoteCommandText(const RemoteEvent& e);
std::string RemoteParametersText(const RemoteEvent& e);
std::string RemoteRangeText(const RemoteEvent& e);
std::string RemoteRectangleText(const RemoteEvent& e);
// Sets or clears the disabled flag of the selected events; true when any changed.
bool SetSelectedRemoteDisabled(bool disabled);
// The events selected by a click on `row` with the modifiers (Ctrl toggles, Shift extends).
void SelectRemoteRow(int row, bool ctrl, bool shift);

// Dialogs: Controller Ranges (558), Display Rectangle (555) and Remote System Exclusive (586) on
// the shown list's event `index`.
bool RunControllerRangesDialog(size_t index);
bool RunDisplayRectangleDialog(size_t index);
bool RunRemoteSysExDialog(size_t index);
// What OK of Controller Ranges stores, checked; true when a value was held to its limit.
struct RemoteRangeChoice {
    SInt32 inMin = 0, inMax = 127, outMin = 0, outMax = 127;
    bool map = false, pass = false, relative = false, toggles = false;
};
bool StoreRemoteRanges(RemoteEvent& e, const RemoteRangeChoice& c);
void RemoteOutputLimits(const RemoteEvent& e, bool relative, SInt32* min, SInt32* max);
// Parses hexadecimal SysEx text with one "VV" for the data value: the bytes (VV as 0) and the
// VV position; false with the offending character's index.
bool ParseRemoteSysEx(const std::string& text, std::vector<UInt8>* bytes, int* valuePosition, size_t* errorAt);
