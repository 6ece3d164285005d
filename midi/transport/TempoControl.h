#pragma once
// The tempo control of the Transport window: the tempo that plays is the song tempo times a
// tempo scale (1/2048 units, 2048 = 1.0) that the clock and the current section keep together.
// The control shows the scaled tempo, steps it with two arrows, drags it with a slider, and sets
// it from a typed or tapped value. Tempos are tenths of BPM.

#include "platform/toolbox/MacTypes.h"

constexpr UInt16 kUnityTempoScale = 2048;

// Stores the scale in the current section (when there is one) and in the clock.
void SetTempoScale(UInt16 scale);
// The scale that makes the current tempo play at `tempo`, rounded (at most 65535); the
// conductor state's scaled tempo becomes `tempo`.
UInt16 ScaleForTempo(UInt16 tempo);
// Makes the scaled tempo equal `tempo` (120..4500), loads the clock's step and redraws.
void SetScaledTempo(UInt16 tempo, bool syncAudio);
void ApplyTempoScale(UInt16 scale);
// The section's stored scale (unity for a section that has none).
UInt16 SectionTempoScale();
// The current section's stored scale becomes the clock's (a song opened, another section
// chosen), so that the song plays at the scaled tempo it was saved with; while stopped the
// Transport then shows the section's tempos at once, not the last song's.
void TakeSectionTempoScale();

// Loads the clock's step for a tempo from the user-interface thread: under the engine lock
// while the clock runs, so that the timer thread never reads a half-written step.
void LoadTempoStepFromUI(UInt16 tempo);

// The scaled-tempo text and the slider's knob; the song tempo in the tempo field.
void DrawTempoControl();
void DrawTempoField(UInt16 tempo);
// A tempo (capped at 4500) with its decimal point, its digits right-aligned to four places at
// the pen.
void DrawTempoAt(Point at, UInt16 tempo);
// Writes `number` into the length-prefixed buffer with "." before its last digit (1200 ->
// "120.0", 5 -> ".5"); gives 4 minus the digit count.
int InsertDecimalPoint(StringPtr buffer, long number);

// The slider: its range in pixels (the track's width), the knob's position, the tempo of a
// position (12.0 to 300.0 BPM in whole BPM) and the position of a tempo.
SInt16 TempoSliderRange();
extern SInt16 gTempoSliderPosition;
UInt16 TempoForSliderPosition(SInt16 position, SInt16 range);
SInt16 SliderPositionForTempo(UInt16 tempo, SInt16 range);
void MoveTempoSlider(SInt16 position);
// Tracks a press on an arrow: +1 up, -1 down, 0 when no arrow was hit or nothing changed.
SInt16 TempoArrowsClick(Point where);
// The scale that moves the scaled tempo by at least one tenth in the step's direction, one
// scale unit at a time; the scale unchanged when that would leave 120..4500.
UInt16 SteppedTempoScale(UInt16 scale, UInt16 tempo, SInt16 step);
// Records a tempo change while a recording with the tempo criterion runs.
void RecordTempoChange(UInt16 tempo);
