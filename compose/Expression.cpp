/*
 * Turns notes and their gesture marks into controller, channel pressure and pitch bend events on
 * the current track. The ramp functions thin a line of values into single messages, which reach
 * the song through WriteMessage and AddGeneratedEvent. RenderBends opens and flushes the batch of
 * generated events itself; the other writers open none, so they rely on the caller's. NoteGesture
 * remembers each slot's last value, level and end tick in ExpressionSlots, so notes must come in
 * time order. The reset functions at the end send straight to the output and write no events.
 */
#include "compose/Expression.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorState.h"
#include "compose/PhraseFitting.h"
#include "compose/GeneratorToolbox.h"
#include "editors/sequence/DataLanes.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/PitchBendValues.h"
#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "songdb/MixerTable.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

// The tick is held at 1 or more because a tick of 0 ends an event list, as the loops in
// RenderBends show.
OSErr WriteMessage(SInt32 tick, UInt8 status, UInt8 data1, UInt8 data2)
{
    SeqEvent e{};
    e.tick = static_cast<UInt32>(std::max<SInt32>(tick, 1));
    e.status = status;
    e.data[0] = data1;
    e.data[1] = data2;
    return AddGeneratedEvent(8, &e);
}

// The step of a ramp: never 0, however small the resolution.
SInt32 RampStep(SInt32 divisor) { return std::max<SInt32>(1, SixteenthTicks() / divisor); }

UInt8 TrackChannel() { return gCurrentTrack ? static_cast<UInt8>(GetTrackMidiChannel(gCurrentTrack) & 0x0F) : 0; }

}  // namespace

// Gives -1 where a slot has no controller number: slot 1 and anything outside 0 to 7. Slots 6 and
// 7 are looked up in the settings at each call, so their answer follows the user's choice.
int SlotController(int slot)
{
    static const int kControllers[6] = {1, -1, 2, 7, 10, 11};
    if (slot >= 0 && slot < 6) return kControllers[slot];
    if (slot == 6 || slot == 7) return gGeneratorSettings->userControllers[slot - 6];
    return -1;
}

// Callers give values from 0 to 127, which are mapped onto the slot's own low and high limits.
// When start equals end the ramp part is skipped, so one message carrying `to` is written and
// `from` has no effect; single values are sent this way. Returns the number of messages, 0 for a
// bad slot or a reversed span.
int ControllerRamp(SInt32 start, SInt32 end, SInt32 from, SInt32 to, int slot, UInt8 status, UInt8 controller)
{
    if (slot < 0 || slot > 7 || end < start) return 0;
    const GeneratorSettings& s = *gGeneratorSettings;
    const SInt32 low = s.controllerLow[slot], high = s.controllerHigh[slot];
    // With limits 20 and 100, a value of 64 gives 20 + 64 * 80 / 127 = 60.
    auto scaled = [&](SInt32 v) { return low + std::clamp<SInt32>(v, 0, 127) * (high - low) / 127; };
    const bool pressure = (status & 0xF0) == 0xD0;
    auto write = [&](SInt32 tick, SInt32 value) {
        const UInt8 v = static_cast<UInt8>(std::clamp<SInt32>(value, 0, 127));
        // Channel pressure has a single data byte, so the value takes the place of the controller
        // number.
        WriteMessage(tick, status, pressure ? v : controller, pressure ? 0 : v);
    };
    from = std::clamp<SInt32>(from, 0, 127);
    to = std::clamp<SInt32>(to, 0, 127);
    int written = 0;
    // Lies outside the data range, so that a ramp of no length still differs from it below and
    // gets its message.
    SInt32 last = -1;
    if (end > start) {
        last = scaled(from);
        write(start, last);
        ++written;
        const SInt32 step = RampStep(16);
        for (SInt32 tick = start + step; tick < end; tick += step) {
            const SInt32 v = scaled(from + (to - from) * (tick - start) / (end - start));
            // Steps that round to the value already sent are dropped, so a slow ramp costs no more
            // messages than it has distinct values.
            if (v == last) continue;
            write(tick, v);
            last = v;
            ++written;
        }
    }
    if (scaled(to) != last) {
        write(end, scaled(to));
        ++written;
    }
    return written;
}

// For the pressure slot the controller number is only a filler: ControllerRamp leaves it out when
// the status is 0xD0.
int ControllerRampForSlot(SInt32 start, SInt32 end, SInt32 from, SInt32 to, int slot)
{
    const int controller = SlotController(slot);
    const UInt8 status = static_cast<UInt8>((slot == kPressureSlot ? 0xD0 : 0xB0) | TrackChannel());
    return ControllerRamp(start, end, from, to, slot, status, static_cast<UInt8>(std::max(controller, 0)));
}

// 128 is clamped to 127, so the pressure sits at the slot's high limit; being flat, the ramp comes
// out as one message at start.
int PressureRamp(SInt32 start, SInt32 end) { return ControllerRampForSlot(start, end, 128, 128, kPressureSlot); }

// Works in cents and, unlike ControllerRamp, writes the end value even when it repeats the last
// one, so the bend is sure to be stated at the end tick. Returns the number of messages, 0 when
// the span is reversed after clipping to the section.
int PitchBendRamp(SInt32 start, SInt32 end, SInt32 fromCents, SInt32 toCents, SInt32 rangeCents, UInt8 channel)
{
    // A range of 0 asks for the track's own bend range, converted from semitones to cents.
    if (rangeCents == 0) rangeCents = 100 * LaneBendRange(gCurrentTrack);
    if (gCurrentSection && gCurrentSection->lengthTicks > 1)
        end = std::min<SInt32>(end, static_cast<SInt32>(gCurrentSection->lengthTicks) - 1);
    if (end < start) return 0;
    const UInt8 status = static_cast<UInt8>(0xE0 | (channel & 0x0F));
    auto write = [&](SInt32 tick, SInt32 cents) {
        UInt8 lo = 0, hi = 0;
        CentsToBend14(cents, rangeCents, &lo, &hi);
        WriteMessage(tick, status, lo, hi);
    };
    int written = 0;
    SInt32 last = fromCents;
    if (end > start) {
        write(start, fromCents);
        ++written;
        const SInt32 step = RampStep(32);
        for (SInt32 tick = start + step; tick < end; tick += step) {
            // The product is taken in 64 bits because cents times ticks can pass the 32-bit limit:
            // 2400 cents over 1,000,000 ticks is 2.4 billion.
            const SInt32 cents = fromCents + static_cast<SInt32>(static_cast<SInt64>(toCents - fromCents) * (tick - start) / (end - start));
            if (cents == last) continue;
            write(tick, cents);
            last = cents;
            ++written;
        }
    }
    write(end, toCents);
    return written + 1;
}

// Returns the value before scaling to the slot's limits, or -1 when the slot is off and nothing is
// written.
SInt32 InitialControllerValue(int slot)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    if (slot < 0 || slot > 7 || s.controllerChance[slot] == 0) return -1;
    // Slot 4 is controller 10, pan, whose resting place is the centre, 64; the other slots rest at
    // 0 unless mode 1 draws a random start.
    const SInt32 value = s.modType[slot] == 1 ? RandomIndex(128) : slot == 4 ? 64 : 0;
    const SInt32 tick = std::max<SInt32>(1, static_cast<SInt32>(gSelectionStart.tick));
    ControllerRampForSlot(tick, tick, value, value, slot);
    return value;
}

int AnyControllerEnabled()
{
    for (int k = 0; k < 8; ++k)
        if (gGeneratorSettings->controllerChance[k]) return k;
    return -1;
}

// The result is compared with a slot's chance, and a gesture passes when it is below, so smaller
// means likelier. For controllers, long and high notes lower it.
SInt32 ShapeChance(SInt32 length, SInt32 pitch, bool forBend)
{
    SInt32 p = RandomIndex(100);
    if (forBend) {
        p -= 50;
    } else {
        const SInt32 quarter = std::max<SInt32>(1, QuarterTicks());
        const GeneratorSettings& s = *gGeneratorSettings;
        const SInt32 centre = std::max<SInt32>(1, (SInt32(s.insertLow) + SInt32(s.insertHigh)) / 2);
        const SInt32 byLength = static_cast<SInt32>(std::lround(60.0 * std::min<SInt32>(length, 2 * quarter) / quarter));
        const SInt32 byPitch = static_cast<SInt32>(std::lround(60.0 * pitch / centre));
        // A quarter note at the centre pitch gives 60 + 60 and leaves the draw alone; a half note
        // there gives 120 + 60 and takes 60 off. The cap of 99 lets a chance of 100 pass whatever
        // the note.
        p = std::min<SInt32>(99, p + 120 - byLength - byPitch);
    }
    return std::max<SInt32>(0, p);
}

// Without `last` this is a plain draw between a and b.
SInt32 RandomAwayFrom(SInt32 a, SInt32 b, SInt32* last)
{
    SInt32 v = RandomBetween(static_cast<SInt16>(a), static_cast<SInt16>(b));
    if (last && std::abs(v - *last) <= 2) {
        *last = a;
        v = b;
    }
    return v;
}

// With a span of 120 ticks the result is 90 for the longer form and 60 for the other.
SInt32 ShortSpan(bool longer)
{
    const SInt32 span = NoteValueTicks(16);
    return longer ? span * 3 / 4 : span / 2;
}

// Returns false, with nothing written and the slot's state untouched, when the note gets no
// gesture. Modes 3, 4 and 6 are refused here; RenderBends handles mode 4 where it meets a pulse
// mark.
bool NoteGesture(int slot, SInt32 start, SInt32 length, SInt32 key, UInt8 eventFlags, bool partner, ExpressionSlots& slots)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    if (slot < 0 || slot > 7 || s.controllerChance[slot] == 0 || length <= 0) return false;
    const int mode = s.modType[slot];
    if (mode == 3 || mode == 4 || mode == 6) return false;
    const SInt32 end = start + length;
    // A shape may start only after the slot's previous one has ended, which keeps two ramps on one
    // controller from interleaving.
    const bool after = start > slots.shapeEnd[slot];
    bool forced = false;
    if (mode == 1 || mode == 2) {
        if (!after) return false;
    } else {
        if (!after) return false;
        forced = mode == 0 && ((eventFlags & kGestureLegato) || partner);
        // Notes under a fifth of a second are too short for a shape, unless mode 0 has been forced
        // by a legato mark or a partner.
        if (!forced && length * SecondsPerTick(GetScaledTempo()) < 0.2) return false;
    }
    SInt32 p = ShapeChance(length, key, false);
    if (mode == 0 && !forced) {
        if (partner)
            p = 100;
        else if ((eventFlags & kGestureContinues) && RandomIndex(after ? 4 : 3) != 0)
            p = 100;
    }
    if (eventFlags & kGestureLegato) p = 100;
    // Mode 2 follows the pitch on every note that gets this far, so its chance only switches it
    // on.
    if (mode != 2 && p >= s.controllerChance[slot]) return false;

    SInt32& last = slots.lastValue[slot];
    const SInt32 quarter = std::max<SInt32>(1, QuarterTicks());
    switch (mode) {
    case 0:
        if (length >= 4 * quarter * 2 / 3 && ThreeIn4()) {
            // A staircase: a first value, rest, a higher one, a higher still, rest.
            const SInt32 a = RandomBetween(1, 32);
            const SInt32 b = RandomBetween(static_cast<SInt16>(a + 1), 64);
            const SInt32 c = RandomBetween(static_cast<SInt16>(b + 1), 127);
            ControllerRampForSlot(start, start, a, a, slot);
            ControllerRampForSlot(start + length / 4, start + length / 4, 0, 0, slot);
            ControllerRampForSlot(start + length / 2, start + length / 2, b, b, slot);
            ControllerRampForSlot(start + 3 * length / 4, start + 3 * length / 4, c, c, slot);
            ControllerRampForSlot(end, end, 0, 0, slot);
            last = 0;
        } else {
            const SInt32 from = start + RandomIndex(length);
            // The draw may pass 127, and ControllerRamp then clamps it to full. Long notes are
            // lifted out of the weak range (20 becomes 52) and short ones brought down (100
            // becomes 68).
            SInt32 peak = RandomBetween(7, 156);
            if (length > quarter && peak <= 32) peak += 32;
            if (length <= quarter / 2 && peak > 32) peak -= 32;
            const SInt32 middle = from + (end - from) / 2;
            ControllerRampForSlot(from, middle, last, peak, slot);
            ControllerRampForSlot(middle, end, peak, 0, slot);
            last = 0;
        }
        break;
    case 1: {
        // A wandering line: each ramp starts where the last one ended, so the controller doesn't
        // jump between notes.
        const SInt32 target = RandomIndex(128);
        ControllerRampForSlot(start, end, last, target, slot);
        last = target;
        break;
    }
    case 2: {
        // The level follows the pitch around the middle of the insert range; long notes keep it.
        const SInt32 centre = (SInt32(s.insertLow) + SInt32(s.insertHigh)) / 2;
        const SInt32 half = std::max<SInt32>(1, (SInt32(s.insertHigh) - SInt32(s.insertLow)) / 2);
        // With an insert range of 48 to 72, centre 60 and half 12, key 66 gives 6 * 128 / 12 = 64.
        // From level 0 a note shorter than a sixteenth adds all 64 and reaches a target of 96; a
        // longer one adds 8 and reaches 68.
        const SInt32 relative = std::clamp<SInt32>((key - centre) * 128 / half, -128, 128);
        RefreshNoteValueTicks();
        SInt32& level = slots.level[slot];
        if (length < SixteenthTicks())
            level += relative;
        else if (length < gNoteValueTicks[10])
            level += relative / 8;
        level = std::clamp<SInt32>(level, -128, 128);
        const SInt32 target = 64 + level / 2;
        ControllerRampForSlot(start, end, last, target, slot);
        // The target can be 128 at the top level, so the stored value is clamped to match what was
        // sent.
        last = std::clamp<SInt32>(target, 0, 127);
        break;
    }
    default: {  // a swell over the note and back
        const SInt32 middle = start + length / 2;
        ControllerRampForSlot(start, middle, 32, 96, slot);
        ControllerRampForSlot(middle, end, 96, 32, slot);
        last = 32;
        break;
    }
    }
    slots.shapeEnd[slot] = end;
    return true;
}

namespace {

// The slide limit of a pass in cents: kept once raised.
SInt32 gSlideLimit = 0;

// Picks the last context in the array that starts at or before the tick, so the array should be in
// time order. Null when the tick comes before them all.
const ChordContext* ContextAt(const ChordContext* first, const ChordContext* end, SInt32 tick)
{
    const ChordContext* found = nullptr;
    for (const ChordContext* c = first; c && c < end; ++c)
        if (c->start <= tick) found = c;
    return found;
}

}  // namespace

// Works in three steps: reset bend and controllers, bend the selected notes, then clear the marks
// and centre the bend. Returns the number of notes bent, without counting pulses.
int RenderBends(const ChordContext* first, const ChordContext* end)
{
    if (!gCurrentTrack || !gCurrentTrack->events.get() || BeginGeneratedEvents() != noErr) return 0;
    const GeneratorSettings& s = *gGeneratorSettings;
    const UInt8 channel = TrackChannel();
    const SInt32 from = std::max<SInt32>(1, static_cast<SInt32>(gSelectionStart.tick));
    const SInt32 to = static_cast<SInt32>(gSelectionEnd.tick);
    const SInt32 range = 100 * LaneBendRange(gCurrentTrack);
    RefreshNoteValueTicks();
    const SInt32 sixteenth = SixteenthTicks(), sixtyFourth = std::max<SInt32>(1, gNoteValueTicks[17]);

    // Before the pass: the bend in the middle, the controller slots at their start values.
    PitchBendRamp(from, from, 0, 0, range, channel);
    EnsureControllerRange();
    for (int slot = 0; slot < 8; ++slot) InitialControllerValue(slot);
    // The limit is the upper end of a draw that starts at 48, so it must not be lower than that.
    if (gSlideLimit < 48) gSlideLimit = 57;

    // A copy of what the pass needs from each note. The event list lives in a handle whose block
    // can move, so no event pointer is kept while new events are added.
    struct Note {
        SInt32 tick, duration;
        UInt8 key, velocity, flags;
        SInt8 amount;
    };
    std::vector<Note> notes;
    Handle list = gCurrentTrack->events.get();
    for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*list); UInt32(e->tick) != 0; e = NextEventPtr(e)) {
        const SInt32 tick = static_cast<SInt32>(UInt32(e->tick));
        if (tick < from || tick >= to || (e->status & 0xF0) != 0x90 || (e->status & 0x0F) != channel) continue;
        notes.push_back({tick, static_cast<SInt32>(NoteDuration(e)), e->data[0], e->data[1], e->flags, static_cast<SInt8>(e->data[2])});
    }

    int gestures = 0, slides = 0;
    for (size_t n = 0; n < notes.size(); ++n) {
        const Note& note = notes[n];
        // An entry with velocity 0 is no sounding note: as a pulse its key field holds the slot,
        // which is set at its tick and returned to 0 after its duration.
        if (note.velocity == 0) {
            if ((note.flags & kGesturePulse) && note.key < 8 && s.controllerChance[note.key]) {
                const SInt32 value = s.modType[note.key] == 4 ? RandomIndex(128) : 127;
                ControllerRampForSlot(note.tick, note.tick, value, value, note.key);
                ControllerRampForSlot(note.tick + note.duration, note.tick + note.duration, 0, 0, note.key);
            }
            continue;
        }
        const Note* previous = n > 0 ? &notes[n - 1] : nullptr;
        // The stored amount is signed and counts quarters of a semitone: 4 is 100 cents up, -2 is
        // 50 down.
        SInt32 target = note.amount * 25;
        // After a pair mark the interval from the previous note is added: amount 4 with keys 60
        // then 62 gives 100 + 200 = 300 cents.
        if (previous && (previous->flags & kGesturePair) && note.amount != 0) target += (note.key - previous->key) * 100;
        if (std::abs(target) > range) continue;  // beyond the bend range: no bend
        const ChordContext* ctx = ContextAt(first, end, note.tick);
        SInt32 fromCents = 0;
        if (target == 0 && !(note.flags & kGestureContinues)) {
            // No more than two of these slides up from below are made in a pass.
            if (slides >= 2) continue;
            ++slides;
            fromCents = -RandomBetween(48, static_cast<SInt16>(gSlideLimit));
        } else if (target == 0 && ctx && !(note.flags & kGestureHammer) && AvoidDegree(note.key, ctx, ctx->scaleRoot, false)) {
            // A continuing note on an avoided degree stays unbent for draws 0 to 39, rises a full
            // semitone for 40 to 65, and moves 50 to 99 cents either way for 66 to 99.
            const SInt32 draw = RandomIndex(100);
            if (draw < 40) continue;
            target = draw > 65 ? (RandomBit() ? 1 : -1) * RandomBetween(50, 99) : 100;
        }
        if (note.flags & kGestureHammer) {
            // From the tone below in the bend's mask.
            UInt16 mask = ctx ? ctx->scaleMask : 0xFFF;
            SInt32 root = ctx ? ctx->scaleRoot : 0;
            if (ctx && IsSymmetricChord(ctx->chordMask)) {
                mask = ctx->chordMask;
                root = ctx->chordRoot;
            }
            SInt32 below = note.key - 1;
            while (below > note.key - 12 && !ChordMemberTest(below, mask, root)) --below;
            // If the next tone below key 64 is 62, the note starts at -200 cents and rises to
            // pitch, never starting lower than the bend range can reach.
            fromCents = std::max<SInt32>(-range, (below - note.key) * 100);
            target = 0;
        }
        // Inside the note: an onset and a ramp, each below u plus a little.
        const SInt32 u = std::max<SInt32>(1, std::min(sixteenth, note.duration / 4));
        const SInt32 extra = std::min(sixtyFourth, note.duration / 8);
        const SInt32 onset = RandomIndex(u) + extra;
        const SInt32 ramp = RandomIndex(u) + extra;
        const SInt32 startTick = note.tick + std::min(onset, std::max<SInt32>(0, note.duration - 2));
        const SInt32 endTick = std::min(startTick + std::max<SInt32>(1, ramp), note.tick + note.duration - 1);
        // Happens for a note of no duration, whose last tick falls before its start.
        if (endTick < startTick) continue;
        PitchBendRamp(startTick, endTick, fromCents, target, range, channel);
        // The bend returns to the middle before the next note.
        if (target != 0) PitchBendRamp(note.tick + note.duration - 1, note.tick + note.duration - 1, 0, 0, range, channel);
        ++gestures;
    }
    // After the pass: the gesture marks go, the bend ends in the middle.
    for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*list); UInt32(e->tick) != 0; e = NextEventPtr(e))
        if (!(e->flags & kGesturePulse)) e->flags &= static_cast<UInt8>(~(kGestureContinues | kGestureLegato));
    const SInt32 last = gCurrentSection && gCurrentSection->lengthTicks > 1 ? static_cast<SInt32>(gCurrentSection->lengthTicks) - 1 : to - 1;
    PitchBendRamp(last, last, 0, 0, range, channel);
    for (int slot : {2, 3})
        if (s.controllerChance[slot]) ControllerRampForSlot(last, last, 0, 0, slot);
    FlushGeneratedEvents();
    return gestures;
}

// `dataBytes` counts the status byte too: 3 for a bend or controller, 2 for pressure. Nothing is
// sent when the track is not bound or has no main mixer channel, and gCurrentChannel is put back
// on both ways out after the selection.
void SendControllerReset(UInt8 status, UInt8 data1, UInt8 data2, int dataBytes)
{
    if (!gCurrentTrack || !(gCurrentTrack->playFlags & kTrackBound)) return;
    // The track's main channel becomes current, so that the message takes its layer's route.
    const UInt32 current = gCurrentChannel;
    MixerChannel* channel = SelectTrackMainMixerChannel();
    if (!channel) {
        gCurrentChannel = current;
        return;
    }
    MidiMessage m;
    m.data[0] = static_cast<UInt8>(status & 0xF0);  // the channel is the output layer's
    m.data[1] = data1;
    m.data[2] = data2;
    SendChannelMessage(&m, channel, static_cast<UInt8>(dataBytes));
    gCurrentChannel = current;
}

void ResetExpression(int slot)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    // Tested before the range check below, so the bend slot's number need not lie within 0 to 7.
    if (slot == kBendSlot) {
        // The middle of the 14-bit bend range is 0x2000: data bytes 0x00 and 0x40.
        if (s.pitchbendChance) SendControllerReset(0xE0, 0x00, 0x40, 3);
        return;
    }
    // Mode 1 slots keep their value, since their line carries on from note to note.
    if (slot < 0 || slot > 7 || s.controllerChance[slot] == 0 || s.modType[slot] == 1) return;
    if (slot == kPressureSlot)
        SendControllerReset(0xD0, 0, 0, 2);
    else
        SendControllerReset(0xB0, static_cast<UInt8>(std::max(SlotController(slot), 0)), 0, 3);
}
