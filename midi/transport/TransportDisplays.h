#pragma once
// Where the song is, as the Transport window shows it: the bar:beat:clock and SMPTE counters,
// the time and key signature, the tempo and the song-position bar, drawn by one routine that
// redraws only what changed since it last drew. The text formats serve the editors too.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// ---- Text formats (length-prefixed buffers; each appends). The bar:beat:clock text is the
// shell's FormatBarBeatClock. ------------------------------------------------------------------
// hours, then ":mm:ss:ff", then "." and the subframes as two digits.
void FormatSmpteTime(long hours, long minutes, long seconds, long frames, long subframes, StringPtr buffer);
// "h:mm:ss" with hours, else "m:ss"; 15 frames or more round up one second.
void FormatRoundedTime(long hours, long minutes, long seconds, long frames, StringPtr buffer);
// Writes n as two digits at position `at` (1-based) of the buffer, growing it when needed.
void PadTwoDigits(StringPtr buffer, int at, long n);

// ---- The displays --------------------------------------------------------------------------------
// The last-drawn keys; -1 after a full redraw.
extern SInt32 gCounterDrawnKey;
extern SInt32 gSignatureDrawnKey;
extern SInt32 gSmpteDrawn[4];
extern SInt32 gTempoDrawn;
extern SInt32 gScaledTempoDrawn;
extern SInt32 gSongPositionDrawn;
void ForgetDrawnDisplays();

// The Transport display option byte: bit 0 shows the counters (field entry clears it while
// its own text stands in the counter).
extern UInt8 gTransportDisplayOptions;
constexpr UInt8 kCountersShown = 0x01;

// Where the displays take the position from: the running clock, or the locate position.
struct TransportPosition {
    SInt32 tick = 1;
    SInt32 bar = 0, beat = 0, clock = 0;  // 0-based bar and beat
    UInt32 beatsPerBar = 4, ticksPerBeat = 384;
    UInt8 key = 0;
    UInt16 tempo = 1200;
    UInt8 hours = 0, minutes = 0, seconds = 0, frames = 0;
};
TransportPosition CurrentTransportPosition();

// Draws the displays in the current port (the Transport window's); with force every part.
void DrawTransportDisplays(bool force);
// Draws the displays in the Transport window when it is visible (the clock's refresh, locating,
// the editors and field entry call it).
void RefreshTransportCounter(SInt32 tick);

// The counter font (a Win32 font made once and kept) and its face name.
HFONT CounterFont();
void ReleaseCounterFont();
// The width of a text in the counter font.
int CounterTextWidth(const char* text);
// The label font of the window in the current port: the scheme's label font and size, else the
// preferred UI font at size + 2.
void SetUIFontSize(SInt16 size);
void UseTransportLabelFont();
