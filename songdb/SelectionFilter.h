#pragma once
// The selection filter: which notes a selection sweep takes (by duration, velocity, start time
// near the positions of a rhythmic pattern captured from one bar, a random share, or the first n
// of every m), its record and named presets ('RSFd' resources in the preferences resource
// file), the Selection Filter dialog, and the event-selection routines the editors share.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// The record (`gSelectionFilterPattern`, also the bytes of an 'RSFd' preset), host order in
// memory: s32 count, shortest, longest, lowest velocity, highest velocity, window, first n,
// every m; u8 flags, don't-occur, percentage, pad; then `count` f32 bar fractions.
constexpr Size kFilterRecordHeader = 36;
enum : Size {
    kFilterCount = 0, kFilterShortest = 4, kFilterLongest = 8, kFilterLowVelocity = 12, kFilterHighVelocity = 16,
    kFilterWindow = 20, kFilterFirstN = 24, kFilterEveryM = 28, kFilterFlags = 32, kFilterDontOccur = 33,
    kFilterPercent = 34,
};

// Test flags.
enum : UInt8 {
    kFilterDurations = 0x01,
    kFilterVelocities = 0x02,
    kFilterStartTimes = 0x04,
    kFilterRandom = 0x10,
    kFilterFirstOfEvery = 0x20,
};

// The working values the dialog edits and the predicate reads.
struct SelectionFilterValues {
    SInt32 shortest = 0, longest = 9999;
    SInt32 lowVelocity = 0, highVelocity = 127;
    SInt32 window = 10;
    SInt32 firstN = 1, everyM = 2;
    UInt8 dontOccur = 0;
    UInt8 percent = 50;
};
extern SelectionFilterValues gFilterValues;
extern UInt8 gSelectionFilterFlags;
extern Handle gSelectionFilterPattern;
// The bar and beat length taken with the flags (the start-time test and the pattern view).
extern SInt32 gFilterBarLength, gFilterBeatLength;

// The Switches menu's "Selection Filter": the byte in force (0 off) and the last value that
// turned it on, kept while it is off.
extern UInt8 gSelectionFilterOn;
extern UInt8 gRememberedSelectionFilter;
bool IsSelectionFilterOn();
// On: remembered and turned off; off: the remembered value restored.
void ToggleSelectionFilter();

void SetSelectionFilterFlags(UInt8 flags);

// The predicate for a note (every note passes while no record exists). The note's index for the
// first-n-of-m test is counted in `list` (the list the sweep walks; null: the current track's).
bool SelectionFilterAccepts(const SeqEvent* note, const UInt8* list = nullptr);
// Only notes whose key lies in the selection key range, then SelectionFilterAccepts.
bool FilterNoteInKeyRange(const SeqEvent* e);
// The note's 0-based index among the notes of the time selection in the key range (-1 before
// the first). Walking on from the last answer when the next call is for a later event of the
// same list.
SInt32 NoteIndexInSelection(const UInt8* list, const SeqEvent* e);
// Forgets the remembered walk (the list it named may be gone).
void ResetNoteIndexWalk();

// The record: the working values stored into it (created first when missing; -108 when that
// fails), and a record's values (flags, pattern) taken out. False when the record is damaged.
OSErr StoreFilterInPattern();
bool LoadFilterPreset(Handle record);

// Pattern.
// A new pattern from the bar of the selection start on the current track: the positions of the
// events the edit filter takes, as fractions of the bar. -108 (and no pattern) when it fails.
OSErr CapturePatternFromBar();
SInt32 PatternCount();
SInt32 PatternPositionTicks(SInt32 index);
void RemovePatternPosition(SInt32 index);
// The pattern position whose mark (2 x window + 1 ticks wide) covers a bar tick, or -1.
SInt32 PatternMarkAt(SInt32 barTick);

// Presets in the preferences resource file.
std::vector<std::string> FilterPresetNames();  // sorted
// Stores the working values, replaces a preset of the same name and adds the record under a
// unique id.
OSErr SaveFilterPreset(const std::string& name);
OSErr RemoveFilterPreset(const std::string& name);
// Loads a preset; a name that no longer loads is removed from the file and gives false.
bool ChooseFilterPreset(const std::string& name);
// The preset last saved or chosen, kept in the preferences across runs.
extern std::string gLastFilterPreset;
void SetLastFilterPreset(const std::string& name);
// At start-up: the preset last used is chosen again (its values taken); a name whose preset is
// gone is forgotten.
void LoadLastFilterPreset();

// The Selection Filter dialog: `fresh` (Setup...) captures a new pattern first; Edit... edits
// the pattern in force. Cancel puts the pattern that was in force back.
void SelectionFilterMenuCommand(bool fresh);

// ---- Event selection on the current track --------------------------------------------------------
using EventPredicate = bool (*)(const SeqEvent* e);
void DeselectAllEvents();
// The tick after the event: a note's end (a zero duration counts as 1), a section-play event's
// end, else its tick + 1.
SInt64 EventEndTick(const SeqEvent* e);
// Grows the time selection (and for a note the key range) to cover the event.
void ExtendSelectionToEvent(const SeqEvent* e);
// The time selection from the selected events of the current track (`keep` grows the one in
// force instead of starting from the first).
void SelectionFromSelectedEvents(bool keep);
// 1 take, 0 skip, -1 end of the sweep.
int TestEventForSelection(const SeqEvent* e, EventPredicate filter);
bool IsEventPlainSelected(const SeqEvent* e);
// A click on an event: mode bit 0 deselects a selected one (1), bit 1 selects an unselected one
// and grows the selection (2), bit 3 also takes the non-note events that start before its end;
// `alt` clears flag bits 2 and 3 first.
int ClickSelectEvent(SeqEvent* e, UInt32 mode, bool alt);
// Sets (or toggles) the selected flag of every event of the current track the sweep takes.
void SelectEventsInSelection(bool toggle, EventPredicate filter);
