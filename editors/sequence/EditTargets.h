#pragma once
// What the Edit menu's commands work on. The front window decides an edit-target code; the code
// decides two event predicates (one for note operations, one for operations on every event
// kind) that each operation applies to the events of the time selection. Also the Edit menu's
// dispatch, the clean-up every command ends with, and the routines on the track selection.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"
#include "songdb/SongRecords.h"

// Edit-target codes.
enum : UInt32 {
    kTargetSequence = 0,  // sequence data shown in note lanes (also the transport and others)
    kTargetTracks = 2,
    kTargetSections = 3,
    kTargetDataLane = 4,  // sequence data while the current lane is a continuous-data lane
    kTargetEventList = 5,
    kTargetNotePad = 6,
    kTargetConductor = 7,
    kTargetRemote = 8,
    kTargetMixer = 9,
    kTargetMarkers = 10,
    kTargetEffects = 11,
    kTargetNotation = 12,
    kTargetLyrics = 13,
    kTargetKind21 = 14,
    kTargetJukebox = 15,
    kTargetRegions = 16,
};

using EventFilter = bool (*)(const SeqEvent* e);

extern UInt32 gEditTarget;
extern EventFilter gEditNoteFilter;
extern EventFilter gEditEventFilter;
extern EventFilter gSelectFilter;
// Bit 7: "Edit Notes in Selection Only" (only events that start inside the selection are
// touched; otherwise notes sounding into the selection are trimmed or split).
extern UInt8 gEditOptionBits;
constexpr UInt8 kEditInSelectionOnly = 0x80;

// Predicates.
bool IsEventEditable(const SeqEvent* e);  // flags bits 2 and 3 clear
bool IsEventSelectedEditable(const SeqEvent* e);
bool IsNoteInPitchRange(const SeqEvent* e);  // a note whose key lies in the selection's key range
bool AcceptNoEvent(const SeqEvent* e);
bool AcceptAnyEvent(const SeqEvent* e);

// Classifies the front window into gEditTarget and sets the filters for it (selectAll is for the
// Sections window, whose selection of every track and item is not built here yet).
void SetEditTarget(bool selectAll);
void SetFiltersForEditTarget();
void ChooseEditEventFilter();
// The sequence window in front with a note lane current, and a key range narrower than 0..127,
// the forceps or the velocity tool chosen for note lanes, or drum rows marked: the edit and
// selection filters then take only the notes of that range (and rows).
bool IsRestrictedNoteSelection();

// The filters for a whole section's work: every note and event (those the selection filter takes
// while it is on).
void UseWholeSectionFilters();
// For a track whose section-play events play sub-sections inside the time selection: fn(arg)
// runs on every track with events of each played section, once per section (with the range of
// its first play), the selection set to the played part in that section's own ticks (after the
// bars the event skips), the key range full and the whole-section filters in force; all of these
// come back afterwards. Gives the number of sections processed.
SInt32 ApplyToSelectionBySection(void (*fn)(void* arg), void* arg);
// The Expand menu (1 Subsections, 2 By Channel, 3 Loops, 4 Drums): the transport stopped, the
// item run, the clean-up. Loops writes out every selected track's loops as one undoable edit,
// each loop's repeat range first cleared by the Clear engine.
void DoExpandMenuCommand(SInt16 item);
void ExpandLoopsOfSelectedTracks();

// Every Edit command ends here: lane rows invalidated, the idle clock restarted, the track
// number map rebuilt, the song views refreshed.
void FinishEditCommand();

// False, with "Nothing Selected!" reported, when the time selection is empty.
bool RequireTimeSelection();

// The Edit menu by item number (command id - 1099). A text control with the focus (the Note
// Pad's, the Lyrics window's or a field of a floating window) takes the plain editing items
// itself; the score editor takes those it edits.
SInt16 DoEditMenuCommand(SInt16 item);
// The text control of the front window that the Edit items go to: an edit control that has the
// keyboard focus in an enabled window, or the one that had it in a floating window when the
// frame took the activation and still has the focus; null when there is none.
HWND FindFrontTextControl();
// Told by the frame when it becomes the active window, with the focus as it was before.
void RememberFocusOnFrameActivation(HWND previousFocus);
// Gives an Edit item to a text control as the control's own message (Undo, Redo, Cut, Copy,
// Paste, Clear, Select All); Cut, Paste and Clear mark the document changed. False for the
// items a text control has no message for.
bool SendEditItemToTextControl(HWND control, SInt16 item);
// The Options menu by entry (command id - 1199; entry 0 shifts the selection by `amount` ticks
// and entry 16 transposes it by `amount` semitones, both from the keys).
void DoOptionsMenuCommand(SInt16 entry, SInt32 amount);
constexpr SInt16 kOptionsShiftEntry = 0, kOptionsQuantizeItem = 1, kOptionsTransposeEntry = 16, kOptionsTempoItem = 17,
                 kOptionsSignatureItem = 18, kOptionsDurationItem = 2, kOptionsChannelItem = 7, kOptionsShiftItem = 9,
                 kOptionsScaleTimeItem = 12, kOptionsShuffleItem = 15;
constexpr SInt16 kOptionsTransposeItem = 3, kOptionsHumanFeelItem = 4, kOptionsHarmonyItem = 5,
                 kOptionsVelocityItem = 6, kOptionsReverseItem = 8,
                 kOptionsLimitItem = 13, kOptionsThinItem = 14;
constexpr SInt16 kOptionsContinuousItem = 10, kOptionsPitchBendItem = 11;
// The selected events of the edit tracks moved by ticks (the time selection follows), as one
// undoable edit.
void ShiftSelectionBy(SInt32 ticks);
// Selects the previous (-1) or next (+1) note of the current track from the selected one (the
// list wraps round); extend keeps the other selected events and the time selection. The time
// selection becomes the note's tick otherwise. False when the track has no note.
bool StepToAdjacentNote(int direction, bool extend);

// Note lengths are 24-bit: at least 1, at most 0xFFFFFF.
void WriteNoteDuration(SeqEvent* e, SInt64 duration);

// The selected tracks.
extern TrackSet gTrackSelection;
void SelectAllTracks();

// Gives the current track a 14-byte event list (an end marker) when it has none; creates the
// record first when the index is past the count (-108 when that fails).
OSErr EnsureTrackEventList();

// Track sets (on gTrackSelection unless one is passed).
void ClearTrackSelection();
void SelectTrackRange(unsigned first, unsigned last);
void RecomputeTrackSetBounds(TrackSet& set);
void ToggleTrackInSet(TrackSet& set, unsigned number);
bool IsTrackNumberInSelection(unsigned number);

// The tracks an edit of the sequence data changes: the tracks of the sequence window's lane
// rows for targets 0 and 4 (when it shows any), else the track selection.
TrackSet CollectEditTracks();

// Marks the events of the time selection selected on the edit tracks and clears the mark of
// every other event: notes must also lie in the selection's key range and, unless only the
// selection is edited, a note sounding into the selection counts as inside it; while the
// selection filter is on, only the notes it takes.
void SelectEventsInTimeSelection();
// Clears the selected mark of every event of the edit tracks.
void DeselectAllEventsInPanes();
// Told after the sweeps above changed which events are selected (the notation window follows);
// none until one is set.
extern void (*gEventSelectionChanged)();
// The Edit items with the Notation (or Lyrics) window in front go to the score editor as its
// commands: 105 Cut, 106 Copy, 107 Paste, 103 Clear, 0 any other item. True when the score took
// the command; the sequence data's command runs otherwise. None until the notation bridge sets it.
extern bool (*gScoreEditCommand)(SInt16 scoreCommand);
// Clears the marks, then marks again the events of the time selection (the selection filter
// narrowing the notes while it is on).
void ReselectEventsInPanes();
// Toggles the mark of the events of the time selection on the edit tracks.
void ToggleEventsInPanes();
// The sweep's predicate: editable events; notes in the key range that the selection filter
// takes while it is on.
bool SelectionSweepFilter(const SeqEvent* e);

// Runs fn once for every edit track that exists, that track made current.
template <class F>
void ForEachEditTrack(const TrackSet& set, F&& fn);

// Makes the track with this number current; false when it has no record.
bool SelectEditTrack(unsigned number);

template <class F>
void ForEachEditTrack(const TrackSet& set, F&& fn)
{
    for (unsigned n = set.first; n <= set.last && n < 99; ++n) {
        if (!(set.bits[n / 8] & (1u << (n % 8)))) continue;
        if (SelectEditTrack(n)) fn(n);
    }
}
