#pragma once
// The playing copy of a channel's mix automation. A run plays a copy of each track's list (the
// editors keep the original); an edit made while the song plays hands the playing channel a
// fresh copy. The audio thread only ever tries the channel's automation lock and skips the
// points for a buffer while it is held, so the exchange here holds the lock only for a pointer
// swap and the re-found cursors: the copy is made before and the old one freed after.

#include "platform/toolbox/MacTypes.h"

struct EngineChannel;

// A copy of an automation list for a stream playing at `streamRate`, its times in frames at
// `ownerRate`. Different rates rescale every time (64-bit, rounded, kept below the end time);
// the end record is never rescaled, and a list without one gets it. Null for no list, an empty
// one, or no memory.
Handle CopyAutomationForStream(Handle list, double ownerRate, double streamRate);
// The time of a point after the rescale above.
UInt32 RescaleAutomationTime(UInt32 time, double ownerRate, double streamRate);

// Moves a playing copy's times to count from `origin` (the frame where the run started): points
// before it come to 0, in their order, so that the value in force there is the last of them.
void ShiftAutomationCopy(Handle copy, SInt64 origin);

// Gives `channel` a fresh copy of `list` (times at `ownerRate`): the lock is taken by spinning
// (the audio side holds it only while it walks one buffer's points), the copy (its times counted
// from the channel's automation origin) swapped in, the
// play and cycle-start cursors re-found for the channel's position and cycle start. False when
// the copy could not be made (the channel keeps its old copy).
bool SwapStreamAutomation(EngineChannel* channel, Handle list, double ownerRate);

// After an edit of a track's automation in `section`: every playing engine channel of that
// track takes the audio state's list again. Nothing happens while nothing plays it.
void RefreshStreamAutomation(Handle section, SInt16 trackNumber, Handle audioState);
