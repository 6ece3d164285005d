#pragma once
// Keeping every open editor at the play position. RefreshEditorWindows moves the locate position
// to a tick and brings the editor windows of a set of kinds to it; IdleUpdateDisplays is the
// periodic display pass of the idle routine, the transport's idle tasks and long mouse loops:
// the Sections window's playing row, the sequence window's live play cursor, the transport
// counter and the time-code watchdog. User-interface thread only.

#include "platform/toolbox/MacTypes.h"

// Bit n of a window-kind mask selects window kind n. The kinds RefreshEditorWindows serves:
// the sequence window 4, Tracks 5, Event Editor 7, Section Event Editor 8, Markers 11 and
// Notation 15 (all six: 0x89B0). Bit 24 makes the sequence window scroll to the position even
// when only its play cursor would need to move.
constexpr UInt32 kAllEditorKindsMask = 0x89B0;
constexpr UInt32 kKeepInViewBit = 1u << 24;

// How a window of a kind shows a position it is brought to (the Tracks window scrolls to the
// bar, the Event Editor moves its current row ...). Windows register theirs at start-up; a
// kind without one is only located.
using ShowPositionRoutine = void (*)(SInt32 tick);
void SetShowPositionRoutine(SInt16 kind, ShowPositionRoutine routine);

// Locates to tick (0: the selection start) and brings each visible window of the kinds in mask
// to the position, in kind order; mask 0 means the front window's kind only.
void RefreshEditorWindows(UInt32 mask, SInt32 tick);

// TickCount() of the last locate made by hand (0: none); the follow hold keeps the playing view
// from paging while it is set.
extern UInt32 gLastManualLocate;
// release false: a manual locate holds the follow display; release true: the hold ends.
void SetFollowHold(bool release);
// The idle work's release of the hold: 240 ticks after the last manual locate, button up.
void ReleaseFollowHoldWhenDue(bool buttonDown);

// quick skips the Sections row, the transport counter and the time-code watchdog (the loops
// that must stay responsive pass true).
void IdleUpdateDisplays(bool quick);

// The time-code watchdog's settings: the warning when the incoming frame rate differs from the
// song's, and how long time code may stay away (ticks, at least 15) before playback stops.
extern bool gWarnTimeCodeRate;
extern UInt16 gTimeCodeDropoutTicks;
// The watchdog's run state, cleared at each start of a time-code run.
void ResetTimeCodeWatchdog();
// Frame-rate names ("24", "25", "30 Drop-Frame", "30") by rate code 0..3.
const char* FrameRateName(int code);
