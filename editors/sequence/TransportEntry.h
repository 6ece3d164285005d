#pragma once
// The Transport window's counters as fields: a press on the bar, beat or clock part (or on the
// hours, minutes, seconds or frames) drags that part up and down or, released in place, types
// into it, and every new value locates the song there. Also the tempo slider's drag, the four
// cue points and the Record button's blink.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/SongRecords.h"

enum CounterPart : int { kCounterBar, kCounterBeat, kCounterClock, kCounterHours, kCounterMinutes, kCounterSeconds, kCounterFrames };

// The rectangle of one part of a counter's text (right-aligned in its rectangle).
Rect CounterPartRect(int part);
// The part of the bar:beat:clock counter (or, with smpte, of the SMPTE counter) under a point;
// -1 for none.
int CounterPartAt(Point where, bool smpte);
// Gives a part a new value: the song is located there and every editor follows. The bar part
// stops a running transport and asks for Play again, so that it plays on from the new bar.
void SetCounterPart(int part, SInt32 value);
// The part's limits and its value now.
void CounterPartRange(int part, SInt32* minimum, SInt32* maximum, SInt32* value);

void CounterClick(Point where);
void SmpteCounterClick(Point where);
// Starts typing into a part (Tab and Shift+Tab go on to the next and previous parts).
void BeginCounterEntry(int part);
// Locates to the start of the counter's bar and opens the bar part for typing.
void LocateBarAndEditBar();

void DragTempoSlider();
void DragSongPositionBar();

// Cue points: four start and end pairs (gLocatePoints 2n and 2n + 1) copied from the cue range;
// a slot whose start is 0 is empty. The current section keeps a copy of each.
bool IsCuePointStored(int slot);
void StoreOrRecallCuePoint(int slot, bool store);

// Redraws one of the six buttons (0 Play .. 5 Fast Forward; 2 is Record) with its light.
void RedrawTransportButton(int button);
// The idle pass's Record light: while a recording waits for its first event (or is paused) the
// light goes on and off every half beat (under external sync, every beat of the clock on the
// wall while the start waits); once events are recorded it stays on.
void BlinkRecordLight();
