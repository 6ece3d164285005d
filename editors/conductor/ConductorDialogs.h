#pragma once
// Editing the current section's conductor list over a range: the Tempo dialog (524) sets, ramps
// or scales tempos, the Time & Key Signatures dialog (502) sets a meter, a repeating meter
// pattern and a key. Also the small conductor operations the Transport window shares: the meter
// setter, the typed tempo entries, the quick meter pop-up and the Tap Tempo dialog (128).

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// Bracket every edit of the current section's conductor list.
void BeginConductorChange();
void EndConductorChange();
// Clamps with a beep (1..64 beats; a denominator of 1..64 as a power of two) into the conductor
// state.
void SetMeter(SInt32 numerator, SInt32 denominator);
// Marks the document changed and brings the views, the counters and the section's length up to
// date after a conductor edit from `tick` on.
void RefreshAfterConductorChange(SInt32 tick);

// The tempo changes of a ramp over start..end (end the last tick the ramp reaches): one every
// `step` ticks from the start, the last one `to` at the end. A ramp over one tick is `to` there.
struct TempoPoint {
    SInt32 tick;
    UInt16 tempo;
};
int RampTempos(SInt32 start, SInt32 end, SInt32 step, UInt16 from, UInt16 to, TempoPoint* out, int capacity);

bool RunTempoDialog();
bool RunSignatureDialog();
// The Transport window's tempo field and scaled-tempo text, typed into.
void EnterSongTempo();
void EnterScaledTempo();
// The nine common meters at a point of the Transport window.
void MeterPopup(Point where);
// Sets the meter from the selection start as an undoable edit.
void SetCommonMeter(SInt32 numerator, SInt32 denominator);
// The song tempo typed in: it replaces every tempo change of the selection (or the section).
void ApplySongTempo(UInt16 tempo);

// Tap Tempo: the tempo of two taps `ms` apart (0 for taps too close or too far to give a tempo
// of 12.0 to 450.0 BPM).
UInt16 TapTempoFromInterval(SInt32 ms);
void RunTapTempoDialog();
