/*
 * Turns presses and typed digits on the Transport counters into a new song position. A press is
 * matched to a counter part; moving the mouse sends values straight to SetCounterPart, while a
 * press released in place opens a number field that reaches the same function through CommitPart.
 * SetCounterPart rebuilds the whole time, converts it to a tick and moves the editors there; a new
 * bar also halts a running song and restarts it. The counters are hidden while a field is open, so
 * the ways out of it set kCountersShown again. Slider and position drags, cue points and the
 * record light follow.
 */
#include "editors/sequence/TransportEntry.h"

#include <algorithm>
#include <cstdlib>

#include "editors/markers/MarkerTempo.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/Recording.h"
#include "midi/RecordBuffer.h"
#include "midi/Transport.h"
#include "midi/undo_services.h"
#include "midi/transport/TempoControl.h"
#include "midi/transport/TransportDisplays.h"
#include "midi/transport/TransportWindow.h"
#include "platform/toolbox/MacEvents.h"
#include "shell/ColorSchemes.h"
#include "shell/FieldEntry.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

// A counter's text rectangle: the control's, shrunk by the scheme's inset and 3 pixels.
Rect CounterTextRect(bool smpte)
{
    Rect r = TransportControlRect(smpte ? kTransportSmpte : kTransportCounter);
    // The style byte is read as signed, so a scheme can cancel the 3 pixels: 0xFD is -3 and gives
    // an inset of 0.
    const int inset = static_cast<SInt8>(StyleByte(style::kCounterInset)) + 3;
    InsetRect(&r, static_cast<short>(inset), static_cast<short>(inset));
    return r;
}

SInt32 PlayTick() { return std::max<SInt32>(1, gPlayPosition.tick); }

// Set while the mouse drags a counter part: a play that a new bar halted stays silent until the
// button comes up, and then plays on from the bar where the drag left it.
bool gLocateDragging = false;
bool gHaltedWhileDragging = false;

// A new bar while the song plays: the run is halted and the Play request alone is left, so that
// the song plays on from the new bar as a new play. The halt keeps a plain play's audio engine
// running, and the run that follows moves its region streams to the new place.
bool HaltForNewBar()
{
    if (!gTransportRunning) return false;
    HaltPlayForLocate(gLocateDragging);
    // A plain store, not an OR: it drops the other request bits, recording included, so that the
    // later ReconcileTransport finds nothing but a request to play.
    gClockFlags.store(kClockPlayBit);
    return true;
}

// After the locate: the halted song plays on from the new position at once, or when the
// dragging mouse lets go.
void PlayOnAfterLocate(bool halted)
{
    if (!halted) return;
    if (gLocateDragging)
        gHaltedWhileDragging = true;
    else
        ReconcileTransport();
}

TransportPosition Shown() { return CurrentTransportPosition(); }

// The Tab order of the parts: the next with Tab, the previous with Shift+Tab.
int NextPart(int part, bool backwards)
{
    // Each counter is a ring of its own. Adding 2 modulo 3 steps back without a negative
    // remainder: from the bar (0) Shift+Tab gives 2, the clock. From the frames i is 3, and Tab
    // gives 0, the hours.
    if (part <= kCounterClock) return backwards ? (part + 2) % 3 : (part + 1) % 3;
    const int i = part - kCounterHours;
    return kCounterHours + (backwards ? (i + 3) % 4 : (i + 1) % 4);
}

void EntryDone(FieldEntry* e);

void CommitPart(FieldEntry* e)
{
    const int part = static_cast<int>(reinterpret_cast<intptr_t>(e->context));
    // An entry ended with Escape does not move the position through the bar part.
    if (part == kCounterBar && ((e->state & kFieldEndKeyMask) >> 8) == 27) {
        gTransportDisplayOptions |= kCountersShown;
        return;
    }
    SetCounterPart(part, e->value);
}

void EntryDone(FieldEntry* e)
{
    // Set before Tab is handled, because BeginCounterEntry clears the flag again for the next
    // field; the other order would show the counter's text while that field is open.
    gTransportDisplayOptions |= kCountersShown;
    const int part = static_cast<int>(reinterpret_cast<intptr_t>(e->context));
    const UInt8 key = FieldEntryEndKey();
    if (key == 9) BeginCounterEntry(NextPart(part, GetKeyState(VK_SHIFT) < 0));
    RefreshTransportCounter(0);
}

}  // namespace

Rect CounterPartRect(int part)
{
    const bool smpte = part >= kCounterHours;
    const Rect text = CounterTextRect(smpte);
    const int right = text.right;
    Rect r = text;
    if (!smpte) {
        // The text is right-aligned, so a part is placed by the width of what follows it. With 28
        // for ":000", 49 for ":00:000" and a right edge at 200, the clock takes 172 to 200, the
        // beat 151 to 172 and the bar what is left.
        const int clockW = CounterTextWidth(":000"), beatClockW = CounterTextWidth(":00:000");
        if (part == kCounterClock) r.left = static_cast<SInt16>(right - clockW);
        if (part == kCounterBeat) {
            r.left = static_cast<SInt16>(right - beatClockW);
            r.right = static_cast<SInt16>(right - clockW);
        }
        if (part == kCounterBar) r.right = static_cast<SInt16>(right - beatClockW);
        return r;
    }
    const int restW = CounterTextWidth(":00:00:00"), partW = CounterTextWidth(":00");
    // With 63 for the three trailing groups, 21 for one and a right edge at 200, the hours end at
    // 137 and the seconds (k = 1) run from 158 to 179.
    const int hoursEnd = right - restW;
    if (part == kCounterHours) {
        r.right = static_cast<SInt16>(hoursEnd);
        return r;
    }
    const int k = part - kCounterMinutes;
    r.left = static_cast<SInt16>(hoursEnd + k * partW);
    r.right = static_cast<SInt16>(hoursEnd + (k + 1) * partW);
    return r;
}

int CounterPartAt(Point where, bool smpte)
{
    const int first = smpte ? kCounterHours : kCounterBar, last = smpte ? kCounterFrames : kCounterClock;
    for (int part = first; part <= last; ++part) {
        Rect r = CounterPartRect(part);
        const Rect outer = TransportControlRect(smpte ? kTransportSmpte : kTransportCounter);
        r.top = outer.top;
        r.bottom = outer.bottom;
        // The first part also reaches to the control's left edge; the last is not extended to the
        // right.
        if (part == first) r.left = outer.left;
        if (PtInRect(where, &r)) return part;
    }
    return -1;
}

void CounterPartRange(int part, SInt32* minimum, SInt32* maximum, SInt32* value)
{
    const TransportPosition p = Shown();
    SInt32 bar = 0, beat = 0, clock = 0;
    ConductorState state;
    if (gCurrentSection) TicksToBarBeatTickIn(PlayTick(), gCurrentSection, &state, &bar, &beat, &clock);
    // At least 1 beat, tick and frame, so that no maximum falls below its minimum: std::clamp in
    // the drag needs ordered limits.
    const SInt32 beats = static_cast<SInt32>(std::max<UInt32>(1, state.beatsPerBar));
    const SInt32 ticksPerBeat = static_cast<SInt32>(std::max<UInt32>(1, state.ticksPerBeat));
    const SInt32 fps = static_cast<SInt32>(std::max<UInt16>(1, gMidiClock.framesPerSecond));
    switch (part) {
    // Bars and beats count from 0 inside and from 1 on the counter. With 4 beats of 480 ticks the
    // beat runs from 1 to 4 and the clock from 0 to 479.
    case kCounterBar: *minimum = 1; *maximum = 9999; *value = bar + 1; break;
    case kCounterBeat: *minimum = 1; *maximum = beats; *value = beat + 1; break;
    // The clock part runs within its beat, as it reads.
    case kCounterClock: *minimum = 0; *maximum = ticksPerBeat - 1; *value = clock; break;
    case kCounterHours: *minimum = 0; *maximum = 99; *value = p.hours; break;
    case kCounterMinutes: *minimum = 0; *maximum = 59; *value = p.minutes; break;
    case kCounterSeconds: *minimum = 0; *maximum = 59; *value = p.seconds; break;
    default: *minimum = 0; *maximum = fps - 1; *value = p.frames; break;
    }
}

void SetCounterPart(int part, SInt32 v)
{
    SInt32 tick = PlayTick();
    bool halted = false;
    if (part <= kCounterClock) {
        SInt32 bar = 0, beat = 0, clock = 0;
        TicksToBarBeatTick(tick, &bar, &beat, &clock);
        // The halt comes after the old position has been read and before the editors move; the
        // result is kept so that the end of the function knows whether to play on.
        if (part == kCounterBar) halted = HaltForNewBar();
        if (part == kCounterBar) bar = v - 1;
        if (part == kCounterBeat) beat = v - 1;
        if (part == kCounterClock) clock = v;
        // The untouched parts are kept: 5:3:120 with a new bar 9 becomes 9:3:120.
        tick = BarBeatTickToTicks(bar, beat, clock);
    } else {
        const TransportPosition p = Shown();
        SmpteTime t;
        t.hours = p.hours;
        t.minutes = p.minutes;
        t.seconds = p.seconds;
        t.frames = p.frames;
        if (part == kCounterHours) t.hours = static_cast<UInt8>(v);
        if (part == kCounterMinutes) t.minutes = static_cast<UInt8>(v);
        if (part == kCounterSeconds) t.seconds = static_cast<UInt8>(v);
        if (part == kCounterFrames) t.frames = static_cast<UInt8>(v);
        // The counter's time includes gSmpteStart, so that is taken off first. A time before it
        // gives a negative difference, which is held at 0.
        const SInt64 subframes = SmpteToSubframes(t) - gSmpteStart;
        tick = SubframesToTicks(static_cast<SInt32>(std::max<SInt64>(0, subframes)));
        // The conversion lands on the tick before the time; a time past the start is one on.
        if (tick > 1) ++tick;
        tick = std::max<SInt32>(1, tick);
    }
    gCounterDrawnKey = -1;
    RefreshEditorWindows(kEditorWindowKindsMask, tick);
    gTransportDisplayOptions |= kCountersShown;
    RefreshTransportCounter(tick);
    if (gTransportWindow && gTransportWindow->window) InvalidateRect(gTransportWindow->window, nullptr, FALSE);
    // Comes last, because the restarted song has to begin from the position set above.
    PlayOnAfterLocate(halted);
}

void BeginCounterEntry(int part)
{
    if (!gTransportWindow || !gTransportWindow->port) return;
    SInt32 minimum = 0, maximum = 0, value = 0;
    CounterPartRange(part, &minimum, &maximum, &value);
    // Digits allowed, indexed by part: four for a bar up to 9999, three for the clock, two for the
    // others.
    static const UInt8 kDigits[7] = {4, 2, 3, 2, 2, 2, 2};
    Rect r = CounterPartRect(part);
    r.top = static_cast<SInt16>(r.top + 1);
    BeginNumberField(gTransportWindow->port, r, 1, value, minimum, maximum, kDigits[part], kNumberRight, CommitPart,
                     reinterpret_cast<void*>(static_cast<intptr_t>(part)));
    gFieldEntry.done = EntryDone;
    RGBColor fore{0x5B00, 0xD300, 0xF000}, back{0x1E00, 0x2500, 0x2E00};
    SchemeColor(22, &fore);
    SchemeColor(3, &back);
    gFieldEntry.fore = fore;
    gFieldEntry.back = back;
    Str255 name;
    StyleString(style::kCounterFontName, name);
    short font = 0;
    if (name[0]) GetFNum(name, &font);
    gFieldEntry.font = font;
    gFieldEntry.size = static_cast<SInt16>(StyleByte(style::kCounterFontSize) ? StyleByte(style::kCounterFontSize) : 14);
    // The entry's own text stands in the counter until it gives a value.
    gTransportDisplayOptions &= static_cast<UInt8>(~kCountersShown);
    DrawFieldEntry();
    SetFocus(gTransportWindow->window);
}

namespace {

// A press on a part: dragging moves it up and down; released in place, it is typed into.
void DragCounterPart(int part, Point start)
{
    SInt32 minimum = 0, maximum = 0, value = 0;
    // Limits and starting value are taken once, at the press; the drag counts from them although
    // SetCounterPart changes the position meanwhile.
    CounterPartRange(part, &minimum, &maximum, &value);
    const SInt32 first = value;
    bool moved = false;
    gLocateDragging = true;
    gHaltedWhileDragging = false;
    while (IsMouseStillDown()) {
        Point p;
        GetMouse(&p);
        const SInt32 dy = start.v - p.v;
        // Once 3 pixels are reached the press stays a drag, even if the pointer comes back.
        if (std::abs(dy) >= 3) moved = true;
        if (moved) {
            // Three pixels make one step, measured from the press and not from the last pass: 10
            // pixels up from bar 5 gives 5 + 10 / 3 = 8, and returning to the press gives 5 again.
            const SInt32 v = std::clamp<SInt32>(first + dy / 3, minimum, maximum);
            if (v != value) {
                value = v;
                SetCounterPart(part, v);
            }
        }
        Delay(1, nullptr);
    }
    gLocateDragging = false;
    // One restart serves the whole drag, however many bars it went through.
    if (gHaltedWhileDragging) ReconcileTransport();
    gHaltedWhileDragging = false;
    if (!moved) BeginCounterEntry(part);
}

}  // namespace

void CounterClick(Point where)
{
    const int part = CounterPartAt(where, false);
    if (part >= 0) DragCounterPart(part, where);
}

void SmpteCounterClick(Point where)
{
    const int part = CounterPartAt(where, true);
    if (part >= 0) DragCounterPart(part, where);
}

void LocateBarAndEditBar()
{
    SInt32 bar = 0, intoBar = 0;
    TicksToBarAndRemainder(PlayTick(), &bar, &intoBar);
    // The remainder is dropped, so 5:3:120 becomes 5:1:0. This precedes the entry, because the
    // field takes its first value from the current position.
    SetPlayPosition(BarToTicks(bar));
    BeginCounterEntry(kCounterBar);
}

void DragTempoSlider()
{
    const Rect track = TransportControlRect(kTransportSlider);
    SetCapture(gTransportWindow ? gTransportWindow->window : nullptr);
    // The body runs before the button is tested, so a quick click also moves the slider.
    do {
        Point p;
        GetMouse(&p);
        MoveTempoSlider(static_cast<SInt16>(std::clamp<int>(p.h - track.left, 0, TempoSliderRange())));
        Delay(1, nullptr);
    } while (IsMouseStillDown());
    ReleaseCapture();
    // The markers follow once, after the last tempo, rather than during the drag.
    SyncMarkersToTempo(true);
}

void DragSongPositionBar()
{
    const Rect bar = TransportControlRect(kTransportSongPosition);
    const SInt32 length = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 1;
    const int width = std::max(1, bar.right - bar.left);
    do {
        Point p;
        GetMouse(&p);
        // The product needs 64 bits in a long song. With length 1921 and width 200, 50 pixels in
        // gives 1920 * 50 / 200 + 1 = 481; the right end gives 1921 and is held to 1920. Without a
        // section the result is 1.
        const SInt32 tick = std::clamp<SInt32>(
            static_cast<SInt32>((static_cast<SInt64>(length - 1) * (p.h - bar.left)) / width + 1), 1,
            std::max<SInt32>(1, length - 1));
        if (tick != PlayTick()) {
            RefreshEditorWindows(kEditorWindowKindsMask, tick);
            RefreshTransportCounter(tick);
        }
        Delay(1, nullptr);
    } while (IsMouseStillDown());
    if (gTransportWindow && gTransportWindow->window) InvalidateRect(gTransportWindow->window, nullptr, FALSE);
}

bool IsCuePointStored(int slot)
{
    return slot >= 0 && slot < 4 && gLocatePoints[2 * slot].tick != 0;
}

void StoreOrRecallCuePoint(int slot, bool store)
{
    if (slot < 0 || slot > 3) return;
    if (store) {
        // Storing ends the set-cue mode and marks the slot: slot 2 sets the bit of value 4.
        gCuePointMask = static_cast<UInt8>((gCuePointMask & ~kSetCueMode) | (1u << slot));
        gLocatePoints[2 * slot] = gCueStart;
        gLocatePoints[2 * slot + 1] = gCueEnd;
        if (gCurrentSection) {
            for (int k = 0; k < 2; ++k) {
                const TimeRecord& t = gLocatePoints[2 * slot + k];
                RangePoint& r = gCurrentSection->ranges[2 * slot + k];
                r.tick = static_cast<UInt32>(t.tick);
                r.sampleLow = static_cast<UInt32>(t.samples);
                r.rate = t.rate;
            }
            MarkDocumentDirty();
        }
        RedrawTransportControl(kTransportSetCue);
        RedrawTransportControl(kTransportCueLight1 + slot);
        return;
    }
    // Recalling an empty slot moves nothing; it clears the slot's bit and redraws its light to
    // match.
    if (!IsCuePointStored(slot)) {
        gCuePointMask = static_cast<UInt8>(gCuePointMask & ~(1u << slot));
        RedrawTransportControl(kTransportCueLight1 + slot);
        return;
    }
    const TimeRecord start = gLocatePoints[2 * slot], end = gLocatePoints[2 * slot + 1];
    SetTimeSelection(start.tick, end.tick);
    LocatePlayPosition(0);
    // SetTimeSelection was given ticks alone; the full records, with samples and rate, go into the
    // cue range after it.
    gCueStart = start;
    gCueEnd = end;
    RefreshEditorWindows(kEditorWindowKindsMask, start.tick);
    // The cue range is the selection now; no event stays picked from before.
    DeselectAllEventsInPanes();
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
    RedrawTransportControl(kTransportCueLight1 + slot);
}

void RedrawTransportButton(int button) { RedrawTransportControl(kTransportButton1 + button); }

namespace {
SInt32 gBlinkPhase = -1;
UInt32 gBlinkStamp = 0;
}  // namespace

void BlinkRecordLight()
{
    if (!(gClockFlags.load() & (kClockRecordBit | kClockAudioRecordBit))) return;
    if (gRecordFlags & kRecordStartedBit) {
        if (!(gRecordFlags & kRecordPausedBit)) {
            // The flag remembers that the light has been turned on for good, so the idle pass
            // redraws it once and not every time.
            if (!(gPunchFlags & kPunchLightSteady)) {
                gPunchFlags |= kPunchLightSteady;
                gTransportLightsOff &= static_cast<UInt8>(~kRecordLight);
                RedrawTransportButton(2);
            }
            return;
        }
        // A paused recording blinks; with the flag dropped, going on turns the light steady anew.
        gPunchFlags &= static_cast<UInt8>(~kPunchLightSteady);
    }
    SInt32 phase = 0;
    if (gExternalSync) {
        // The clock waits for the source: the light keeps the song's beat by the wall clock.
        const UInt32 now = TickCount();
        // TickCount runs at about 60 a second: a gCurrentTempo of 1200 gives 36000 / 1200 = 30
        // ticks, half a second. A tempo of 0 counts as 1.
        const UInt32 beat = 36000u / std::max<UInt32>(gCurrentTempo, 1);
        phase = gBlinkPhase;
        if (now - gBlinkStamp > beat) {
            gBlinkStamp = now;
            phase = gBlinkPhase + 1;
        }
    } else {
        const SInt16 perBeat = std::max<SInt16>(gMidiClock.ticksPerBeat, 1);
        // Two phases a beat: with 480 ticks per beat, tick 300 of beat 2 gives 2 * 2 + 1 = 5.
        phase = 2 * SInt32(gMidiClock.beatInBar) + (gMidiClock.tickInBeat >= perBeat / 2 ? 1 : 0);
    }
    if (phase == gBlinkPhase) return;
    gBlinkPhase = phase;
    // The light is flipped, not set from the phase number, so any change of phase will do.
    gTransportLightsOff ^= kRecordLight;
    gPunchFlags &= static_cast<UInt8>(~kPunchLightSteady);
    RedrawTransportButton(2);
}
