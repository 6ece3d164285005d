#pragma once
// The small dialogs that edit one event picked in an editor: Note Edit for a note and Program
// for a program change. Both edit a copy of the event under the event cursor; OK writes it back
// (moving it when its position changed), Delete removes it and Duplicate inserts the copy
// beside it, each as one undoable edit of the track.
//
// Their position and duration fields take whole numbers or decimal fractions: "3.5" in a bar
// field is the middle of bar 3, "2.25" in a beat field a quarter into beat 2.

#include <string_view>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"
#include "songdb/SongRecords.h"

// The meter the fields are read in.
struct FieldMeter {
    SInt32 beatsPerBar = 4;
    SInt32 ticksPerBeat = 480;
    SInt32 ticksPerBar = 1920;
};
// The meter in force at a tick of the current section.
FieldMeter FieldMeterAt(SInt32 tick);

struct BarBeatClock {
    SInt32 bar = 1, beat = 1, clock = 0;  // bar and beat from 1
};
// The position the texts of the Bar, Beat and Clock fields give (not yet clamped): a fraction
// in the bar field counts in beats (its own fraction in clocks), one in the beat field in clocks.
BarBeatClock ParsePositionTexts(std::string_view bar, std::string_view beat, std::string_view clock, const FieldMeter& m);
// The ticks the texts of the bars, beats and clocks duration fields give, fractions counted the
// same way (never negative, not clamped).
SInt64 ParseDurationTexts(std::string_view bars, std::string_view beats, std::string_view clocks, const FieldMeter& m);
// A duration split into whole bars, beats and clocks of a meter.
BarBeatClock SplitDuration(SInt64 ticks, const FieldMeter& m);

// For the dialogs whose up-down controls (spin, and otherSpin when not -1) and the mouse wheel
// step the field that has the focus: keeps that field in *focused and gives the step a message
// asks for (0 for any other message). An up-down's notification is marked as handled.
int FocusedFieldStep(HWND d, UINT message, WPARAM wparam, LPARAM lparam, int* focused, int spin, int otherSpin = -1);

// What the dialogs do with the edited copy.
enum class EventEditMode { Replace, Delete, Duplicate };
// The core of the dialogs' edits on a list body (the bytes of a packed list without its end
// marker): the event at `offset` is replaced by `record` (and the body put back in time order),
// removed, or `record` is inserted after the events of its tick. False, and the body unchanged,
// when no event starts at `offset` or the record is not one whole event.
bool EditEventInBody(std::vector<UInt8>& body, UInt32 offset, const std::vector<UInt8>& record, EventEditMode mode);
// The same on a track's list as one undoable edit of that track; the views are refreshed and the
// section's length recomputed. False when nothing changed.
bool ApplyEventEdit(TrackRecord* track, UInt32 offset, const std::vector<UInt8>& record, EventEditMode mode);

// Runs the Note Edit dialog on the note under the event cursor of the current track; false when
// nothing was changed.
bool RunNoteEditDialog();
// Runs the Program dialog on the program change under the event cursor; false when nothing was
// changed.
bool RunProgramChangeDialog();
