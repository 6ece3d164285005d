/*
 * Turns each way of changing the tempo into a new tempo scale and brings the section, the clock
 * and the Transport's drawing into line with it. A typed tempo and the slider go through
 * ScaleForTempo, the arrows through SteppedTempoScale, and the result is stored by SetTempoScale.
 * The scale is stored first because the clock's step and the drawing then take their tempo from
 * GetScaledTempo. The slider and the arrows do nothing under external sync.
 */
#include "midi/transport/TempoControl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "editors/markers/MarkerTempo.h"
#include "editors/sequence/EditorDrawing.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/Recording.h"
#include "midi/Transport.h"
#include "midi/transport/TransportDisplays.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/Windows.h"
#include "shell/WindowKinds.h"
#include "platform/toolbox/MacEvents.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

SInt16 gTempoSliderPosition = -1;

UInt16 SectionTempoScale()
{
    // The stored field is wider than the clock's 16-bit scale: 0 or a value above 65535 counts as
    // no scale and gives unity.
    if (!gCurrentSection) return kUnityTempoScale;
    const UInt32 stored = gCurrentSection->tempoScale;
    return stored >= 1 && stored <= 0xFFFF ? static_cast<UInt16>(stored) : kUnityTempoScale;
}

void TakeSectionTempoScale()
{
    gTempoScale = SectionTempoScale();
    // While the transport runs just the scale changes here; the tempo is not synced to the stopped
    // play position and the window is not redrawn.
    if (gTransportRunning) return;
    SyncTempoToPlayPosition();
    // The whole window is drawn again: its drawing forgets the values it drew last.
    if (gTransportWindow && gTransportWindow->window) InvalidateRect(gTransportWindow->window, nullptr, FALSE);
}

void SetTempoScale(UInt16 scale)
{
    // Zero becomes unity, so the section never receives from here a value that SectionTempoScale
    // would reject.
    if (scale == 0) scale = kUnityTempoScale;
    if (gCurrentSection) gCurrentSection->tempoScale = scale;
    gTempoScale = scale;
}

// Adding half the divisor rounds to the nearest scale unit: 1500 over a song tempo of 1200 gives
// (1500 * 2048 + 600) / 1200 = 2560, which is 1.25. A current tempo of 0 is taken as 1200, which
// also avoids a division by zero. The product fits 32 bits for every 16-bit tempo.
UInt16 ScaleForTempo(UInt16 tempo)
{
    gConductorState.scaledTempo = tempo;
    const UInt32 current = gCurrentTempo ? gCurrentTempo : 1200;
    // A tempo far above a slow song's would need more than 32 times the song tempo: the scale
    // stops at its largest value instead of wrapping to a wrong tempo.
    const UInt32 scale = (static_cast<UInt32>(tempo) * kUnityTempoScale + current / 2) / current;
    return static_cast<UInt16>(std::clamp<UInt32>(scale, 1, 0xFFFF));
}

void LoadTempoStepFromUI(UInt16 tempo)
{
    if (!IsClockRunning()) {
        LoadTempoStep(tempo);
        return;
    }
    // The wait is bounded so that the user interface cannot hang on the engine. A negative token
    // means that the lock was not obtained, so there is nothing to release.
    const SInt32 token = LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds);
    LoadTempoStep(tempo);
    if (token >= 0) UnlockEngine(&gEngineLock, token);
}

void RecordTempoChange(UInt16 tempo)
{
    ::RecordTempoChange(gCurrentTick.load(), tempo);
}

void SetScaledTempo(UInt16 tempo, bool)
{
    tempo = static_cast<UInt16>(std::clamp<int>(tempo, kMinTempo, kMaxTempo));
    // Comes before ScaleForTempo, whose result depends on the value of gCurrentTempo at that
    // moment.
    SyncTempoToPlayPosition();
    SetTempoScale(ScaleForTempo(tempo));
    DrawTempoControlInWindow();
    // The requested tempo is recorded as it is, while the clock's step uses GetScaledTempo, which
    // has gone through the scale's rounding.
    RecordTempoChange(tempo);
    LoadTempoStepFromUI(GetScaledTempo());
    SyncMarkersToTempo(true);
}

// For a scale that is already known: unlike SetScaledTempo it records no tempo change and does not
// sync the markers.
void ApplyTempoScale(UInt16 scale)
{
    SetTempoScale(scale);
    LoadTempoStepFromUI(GetScaledTempo());
    DrawTempoControlInWindow();
}

// ---- Texts -----------------------------------------------------------------------------------------

int InsertDecimalPoint(StringPtr buffer, long number)
{
    const bool negative = number < 0;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", std::labs(number));
    int n = 0;
    while (digits[n]) ++n;
    char text[32];
    int k = 0;
    if (negative) text[k++] = '-';
    for (int i = 0; i < n; ++i) {
        if (i == n - 1) text[k++] = '.';
        text[k++] = digits[i];
    }
    text[k] = 0;
    CToPString(text, buffer);
    // The sign is not counted: -1200 is written as "-120.0" and gives 0, 950 gives 1. More than
    // four digits give a negative result, which DrawTempoAt ignores.
    return 4 - n;
}

void DrawTempoAt(Point at, UInt16 tempo)
{
    Str255 text;
    const int missing = InsertDecimalPoint(text, std::min<UInt16>(tempo, 4500));
    MoveTo(at.h, at.v);
    // Missing digits keep their places, so that the point does not move between tempos.
    if (missing > 0) Move(static_cast<short>(missing * CharWidth('0')), 0);
    DrawString(text);
}

namespace {

constexpr int kTempoTextColour = 44, kTempoTextBack = 53, kKnobColour = 22;

void RestoreBackground(const Rect& r)
{
    if (gTransportWorld)
        CopyOffscreenToPort(gTransportWorld, &r, &r);
    else
        EraseRect(&r);
}

void DrawCentredTempo(const Rect& r, UInt16 tempo, int colour)
{
    Str255 text;
    InsertDecimalPoint(text, std::min<UInt16>(tempo, 4500));
    SetSchemeForeColor(colour);
    TextMode(srcOr);
    FontInfo fi;
    GetFontInfo(&fi);
    const short w = StringWidth(text);
    // The baseline is placed so that ascent and descent together are centred: in a height of 20
    // with ascent 11 and descent 3 it lies 14 below the top, leaving 3 pixels above and below.
    MoveTo(static_cast<short>(r.left + (r.right - r.left - w) / 2),
           static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2));
    DrawString(text);
}

// The position is the distance of the knob's centre from the track's left edge, so at either end
// half the knob lies outside the track. Without an icon the knob is 8 pixels wide and 4 higher
// than the track.
Rect KnobRect(SInt16 position)
{
    const Rect track = TransportControlRect(kTransportSlider);
    Rect knob{0, 0, 0, 0};
    if (gTransportIcon) GetColorIconBounds(gTransportIcon, &knob);
    const short w = knob.right > knob.left ? static_cast<short>(knob.right - knob.left) : 8;
    const short h = knob.bottom > knob.top ? static_cast<short>(knob.bottom - knob.top)
                                           : static_cast<short>(track.bottom - track.top + 4);
    const short x = static_cast<short>(track.left + position);
    const short y = static_cast<short>((track.top + track.bottom) / 2);
    return Rect{static_cast<SInt16>(y - h / 2), static_cast<SInt16>(x - w / 2), static_cast<SInt16>(y - h / 2 + h),
                static_cast<SInt16>(x - w / 2 + w)};
}

void DrawKnob(SInt16 position)
{
    const Rect knob = KnobRect(position);
    if (gTransportIcon) {
        PlotCIcon(&knob, gTransportIcon);
        return;
    }
    SetSchemeForeColor(kKnobColour);
    PaintRoundRect(&knob, 3, 3);
}

}  // namespace

SInt16 TempoSliderRange()
{
    const Rect track = TransportControlRect(kTransportSlider);
    return EmptyRect(&track) ? 0 : static_cast<SInt16>(track.right - track.left);
}

UInt16 TempoForSliderPosition(SInt16 position, SInt16 range)
{
    if (range <= 0) return 1200;
    position = std::clamp<SInt16>(position, 0, range);
    // The track spans 288 whole BPM above 12.0, rounded to the nearest: position 50 of 144 gives
    // (14400 + 72) / 144 = 100, so the tempo is 120 + 1000 = 1120.
    const SInt32 bpm = (static_cast<SInt32>(position) * 288 + range / 2) / range;
    return static_cast<UInt16>(120 + 10 * bpm);
}

SInt16 SliderPositionForTempo(UInt16 tempo, SInt16 range)
{
    if (range <= 0) return 0;
    // The inverse of TempoForSliderPosition, but rounded down: 1120 on a range of 144 gives 1000 *
    // 144 / 2880 = 50. Tempos above 3000 stay at the right end.
    const SInt32 p = (static_cast<SInt32>(tempo) - 120) * range / 2880;
    return static_cast<SInt16>(std::clamp<SInt32>(p, 0, range));
}

void DrawTempoField(UInt16 tempo)
{
    const Rect r = TransportControlRect(kTransportTempoField);
    if (EmptyRect(&r) || TransportTempoFieldBeingTyped()) return;
    RestoreBackground(r);
    UseTransportLabelFont();
    TextFace(bold);
    DrawCentredTempo(r, tempo, 22);
}

void DrawTempoControl()
{
    const UInt16 scaled = GetScaledTempo();
    // Noted here so that DrawTransportDisplays does not draw the control again for the same tempo.
    gScaledTempoDrawn = scaled;
    // The scaled-tempo text.
    const Rect r = TransportControlRect(kTransportScaledTempo);
    if (!EmptyRect(&r) && !TransportTempoFieldBeingTyped()) {
        RestoreBackground(r);
        if (ColourLevel() > 2 && gCurrentStyle) {
            SetSchemeBackColor(kTempoTextBack);
        }
        UseTransportLabelFont();
        DrawCentredTempo(r, scaled, kTempoTextColour);
    }
    // The slider's knob.
    const SInt16 range = TempoSliderRange();
    if (range <= 0) return;
    const SInt16 position = SliderPositionForTempo(scaled, range);
    // The old knob's own rectangle is restored as well as the track's, because the knob can reach
    // beyond the track. A position of -1 means that no knob has been drawn yet.
    if (position != gTempoSliderPosition && gTempoSliderPosition >= 0) {
        Rect old = KnobRect(gTempoSliderPosition);
        RestoreBackground(old);
    }
    const Rect track = TransportControlRect(kTransportSlider);
    if (gTransportWorld) CopyOffscreenToPort(gTransportWorld, &track, &track);
    gTempoSliderPosition = position;
    DrawKnob(position);
}

void MoveTempoSlider(SInt16 position)
{
    if (gExternalSync) return;
    const SInt16 range = TempoSliderRange();
    position = std::clamp<SInt16>(position, 0, range);
    if (position == gTempoSliderPosition) return;
    const UInt16 tempo = TempoForSliderPosition(position, range);
    SetTempoScale(ScaleForTempo(tempo));
    RecordTempoChange(tempo);
    LoadTempoStepFromUI(GetScaledTempo());
    DrawTempoControl();
    // DrawTempoControl has just set the position computed back from the tempo, which can differ by
    // rounding: on a range of 100, position 33 gives 1070, and 1070 gives 32. Storing the dragged
    // position lets the test above skip a repeated call for the same pixel.
    gTempoSliderPosition = position;
    GdiFlush();
}

// One scale unit is worth tempo / 2048 tenths, so at 300 it can take seven units to reach the next
// tenth, while at 3000 a single unit passes more than one. The search therefore compares the
// scaled tempo after each unit. The size of the step matters just for the range check; its sign
// gives the direction.
UInt16 SteppedTempoScale(UInt16 scale, UInt16 tempo, SInt16 step)
{
    const UInt32 base = tempo ? tempo : 1200;
    auto scaled = [base](UInt32 s) { return static_cast<SInt32>(ScaleTempo(static_cast<SInt16>(base), static_cast<UInt16>(s))); };
    const SInt32 now = static_cast<SInt32>((base * scale + 1024) >> 11);
    if (now + step < kMinTempo || now + step > kMaxTempo) return scale;
    UInt32 s = scale;
    for (int guard = 0; guard < 0x10000; ++guard) {
        if (step > 0 ? s >= 0xFFFF : s <= 1) break;
        s = step > 0 ? s + 1 : s - 1;
        const SInt32 t = scaled(s);
        if (step > 0 ? t >= now + 1 : t <= now - 1) return static_cast<UInt16>(s);
    }
    return scale;
}

SInt16 TempoArrowsClick(Point where)
{
    if (gExternalSync) return 0;
    const Rect down = TransportControlRect(kTransportArrowDown), up = TransportControlRect(kTransportArrowUp);
    const SInt16 step = PtInRect(where, &up) ? 1 : (PtInRect(where, &down) ? -1 : 0);
    if (step == 0) return 0;
    const Rect arrow = step > 0 ? up : down;
    const bool inverted = StyleFlag(style::kTransportLayoutFlags, style::kInvertedTempoArrows);
    bool changed = false;
    bool shown = false;
    auto show = [&](bool on) {
        // Acting on changes alone matters for the inverted style, where a second InvertRect would
        // undo the first.
        if (on == shown) return;
        shown = on;
        if (inverted) {
            InvertRect(&arrow);
        } else if (on) {
            SetSchemeForeColor(kKnobColour);
            PaintRect(&arrow);
        } else {
            RestoreBackground(arrow);
        }
        GdiFlush();
    };
    // The first step comes at once, the second after 20 ticks and the rest 3 ticks apart, for as
    // long as the button is held. With the pointer off the arrow the stepping pauses and the
    // highlight goes away.
    UInt32 next = TickCount();
    UInt32 delay = 20;
    do {
        Point p;
        GetMouse(&p);
        const bool inside = PtInRect(p, &arrow);
        show(inside);
        if (inside && TickCount() >= next) {
            const UInt16 before = gTempoScale;
            const UInt16 after = SteppedTempoScale(before, gCurrentTempo, step);
            if (after != before) {
                SetTempoScale(after);
                RecordTempoChange(GetScaledTempo());
                LoadTempoStepFromUI(GetScaledTempo());
                DrawTempoControl();
                changed = true;
            }
            next = TickCount() + delay;
            delay = 3;
        }
        Delay(1, nullptr);
    } while (IsMouseStillDown());
    show(false);
    // Done once after the button is released, not for each step of the repeat.
    if (changed) {
        MarkDocumentDirty();
        SyncMarkersToTempo(true);
    }
    return changed ? step : 0;
}
