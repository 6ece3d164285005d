// Velocity, Limit and Thin Data over the selection.

#include "editors/options/Velocity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editors/options/TrackEdit.h"
#include "editors/sequence/EditTargets.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"

// These hold the settings last accepted in each dialog and are what the dialogs open with next
// time.
VelocitySettings gVelocitySettings;
LimitSettings gLimitSettings;
ThinSettings gThinSettings;

// The half is added away from zero before cutting: 2.5 gives floor(3.0) = 3, -2.5 gives ceil(-3.0)
// = -3, and -2.4 gives ceil(-2.9) = -2.
SInt64 RoundHalfAway(double value) { return static_cast<SInt64>(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5)); }

namespace {

// With no filter set nothing is accepted, so the edit leaves the events alone.
bool Accepts(EventFilter filter, const SeqEvent* e) { return filter && filter(e); }

}  // namespace

// Rewrites one velocity byte of each selected note in place; no event changes size or moves, so
// the body can be edited while it is being walked.
void VelocityTrack(const VelocitySettings& s)
{
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    // A note keeps its attack velocity in data[1] and its release velocity in data[2].
    const int valueIndex = (s.flags & kVelocityRelease) ? 2 : 1;
    EditTrackBody([&](std::vector<UInt8>& body) {
        ForEachBodyEvent(body, [&](SeqEvent* e) {
            const SInt32 t = SInt32(e->tick);
            if ((e->status & 0xF0) != 0x90 || !InEditSelection(e) || !Accepts(gEditNoteFilter, e)) return;
            UInt8& byte = e->data[valueIndex];
            // The calculation uses the low seven bits only, so a random-velocity mark in bit 7
            // does not count as 128.
            const SInt64 v = byte & 0x7F;
            SInt64 value = v;
            switch (s.flags & kVelocityModeMask) {
            case kVelocitySet: value = s.setTo; break;
            case kVelocityAdd: value = v + s.add; break;
            // Adding 0.5 before the cut rounds to nearest: 65 at 50 percent is 32.5, which becomes
            // 33.
            case kVelocityScale: value = static_cast<SInt64>(v * double(s.scalePercent) / 100.0 + 0.5); break;
            // Dividing by the length less one makes the last tick inside the selection reach
            // rampTo. From 20 to 120 over ticks 0 to 100, with the end at 101, tick 50 gives 70
            // and tick 100 gives 120.
            case kVelocityRamp:
                // A selection of one or two ticks has no room for a ramp: its notes take the start value.
                value = end - start - 1 > 0
                            ? s.rampFrom + RoundHalfAway(double(t - start) * (s.rampTo - s.rampFrom) / double(end - start - 1))
                            : s.rampFrom;
                break;
            // The percentage is interpolated and rounded first, then applied to the note's own
            // velocity. From 75 to 125 over 100 ticks, tick 25 gives 75 + 13 = 88 percent, so a
            // velocity of 100 becomes 88.
            case kVelocityRampPercent: {
                const SInt64 percent =
                    s.rampFromPercent +
                    RoundHalfAway(double(t - start) * (SInt32(s.rampToPercent) - SInt32(s.rampFromPercent)) / double(end - start));
                value = RoundHalfAway(double(v) * double(percent) / 100.0);
                break;
            }
            default: break;
            }
            // The result is held to 0..127 so that it cannot spill into bit 7, whose old state is
            // kept: 100 + 60 is stored as 127.
            byte = static_cast<UInt8>((byte & 0x80) | std::clamp<SInt64>(value, 0, 127));
            // The mark sits in the attack byte even when the release velocity is being edited.
            // Without kVelocityChangeMark it stays as it was.
            if (s.flags & kVelocityChangeMark)
                e->data[1] = static_cast<UInt8>((s.flags & kVelocityMarkRandom) ? (e->data[1] | kRandomVelocityMark)
                                                                               : (e->data[1] & ~kRandomVelocityMark));
        });
    });
}

void LimitTrack(const LimitSettings& s)
{
    // Expects low <= high, which the Limit dialog ensures by swapping. With 20 to 100, a 5 becomes
    // 20 and a marked 64, which is 192 as a byte, becomes 100.
    const auto clampByte = [&](UInt8& byte) { byte = std::min(s.high, std::max(s.low, byte)); };
    EditTrackBody([&](std::vector<UInt8>& body) {
        ForEachBodyEvent(body, [&](SeqEvent* e) {
            if (!InEditSelection(e) || !Accepts(gEditEventFilter, e)) return;
            const UInt8 kind = e->status & 0xF0;
            // The whole byte is clamped: a random-velocity mark goes with it.
            switch (s.mode) {
            case kLimitVelocities:
                if (kind == 0x90) clampByte(e->data[1]);
                break;
            case kLimitReleaseVelocities:
                if (kind == 0x90) clampByte(e->data[2]);
                break;
            case kLimitAftertouch:
                // Channel aftertouch has a single data byte, so its value is in data[0]; a
                // controller has its number there and its value in data[1].
                if (kind == 0xD0) clampByte(e->data[0]);
                break;
            case kLimitControllers:
                if (kind == 0xB0 && (!s.onlyController || e->data[0] == s.controller)) clampByte(e->data[1]);
                break;
            default: break;
            }
        });
    });
}

void ThinTrack(const ThinSettings& s)
{
    // Each kind of data is thinned on its own: pitch bend, channel aftertouch, all poly
    // aftertouch together, and each controller number.
    struct Slot {
        SInt32 lastValue = -1;
        SInt32 lastTime = 0;
    };
    // The slots are local, so every track is thinned without regard to the one before it.
    Slot bend, pressure, poly, controllers[128];
    const bool byValue = s.kinds & kThinByValue, byTime = s.kinds & kThinByTime;
    // With neither way chosen, as in the default kinds of 0x0F, no event could be removed, so the
    // track is not opened for editing.
    if (!byValue && !byTime) return;
    EditTrackBody([&](std::vector<UInt8>& body) {
        // The survivors are collected in a second buffer, because erasing from the body would move
        // the events still to be read.
        std::vector<UInt8> kept;
        kept.reserve(body.size());
        for (size_t at = 0; at < body.size();) {
            auto* e = reinterpret_cast<SeqEvent*>(body.data() + at);
            const UInt32 size = EventSize(e);
            // An event of size 0 would keep the loop from advancing, and one running past the end
            // cannot be read whole. The rest of the body is then copied as it stands.
            if (size == 0 || at + size > body.size()) {
                kept.insert(kept.end(), body.begin() + static_cast<std::ptrdiff_t>(at), body.end());
                break;
            }
            const SInt32 t = SInt32(e->tick);
            const UInt8 kind = e->status & 0xF0;
            // An event that gets no slot, being outside the selection, filtered out or of a kind
            // not chosen, is kept and does not affect the comparisons.
            Slot* slot = nullptr;
            SInt32 value = 0;
            if (InTimeSelection(t) && Accepts(gEditEventFilter, e)) {
                if (kind == 0xE0 && (s.kinds & kThinPitchBend)) slot = &bend, value = e->data[1] & 0x7F;
                if (kind == 0xD0 && (s.kinds & kThinAftertouch)) slot = &pressure, value = e->data[0] & 0x7F;
                if (kind == 0xA0 && (s.kinds & kThinPolyAftertouch)) slot = &poly, value = e->data[1] & 0x7F;
                if (kind == 0xB0 && (s.kinds & kThinControllers) && (!s.onlyController || e->data[0] == s.controller))
                    slot = &controllers[e->data[0] & 0x7F], value = e->data[1] & 0x7F;
            }
            bool remove = false;
            if (slot) {
                bool closeInTime = false;
                bool keptByTime = false;
                if (byTime) {
                    if (t - slot->lastTime > 254 || t - slot->lastTime >= s.timeThreshold) {
                        // Far enough in time: kept, and the next events are measured from it,
                        // in value too.
                        slot->lastTime = t;
                        slot->lastValue = value;
                        keptByTime = true;
                    } else {
                        closeInTime = true;
                    }
                }
                // With both ways on, an event goes only if it is close in time and in value. With
                // thresholds of 10 and the last one at tick 100, value 64, an event at 105 with 70
                // is removed. One at 106 with 80 stays and becomes the value to compare with,
                // while time is still measured from 100.
                if (byValue && !keptByTime) {
                    const SInt32 difference = std::abs(value - slot->lastValue);
                    if (difference < 255 && difference < s.valueThreshold)
                        remove = true;
                    else
                        slot->lastValue = value;
                } else if (!byValue && closeInTime) {
                    // By time alone, closeness in time is enough and the value is not looked at.
                    remove = true;
                }
            }
            if (!remove) kept.insert(kept.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                                     body.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size;
        }
        body.swap(kept);
    });
}

namespace {
// Carries the settings to the per-track callbacks, which capture nothing. It is set only while an
// Apply function runs, so these runs must not be nested.
const void* gRun = nullptr;
}

void ApplyVelocity(const VelocitySettings& s)
{
    gRun = &s;
    // The settings are passed by address, so the caller's object must stay alive and unchanged
    // until all the tracks are done.
    RunOverSelectedTracks(kUndoKindVelocity, [](void*) { VelocityTrack(*static_cast<const VelocitySettings*>(gRun)); },
                          nullptr, false);
    gRun = nullptr;
}

void ApplyLimit(const LimitSettings& s)
{
    gRun = &s;
    RunOverSelectedTracks(kUndoKindLimit, [](void*) { LimitTrack(*static_cast<const LimitSettings*>(gRun)); }, nullptr,
                          false);
    gRun = nullptr;
}

void ApplyThin(const ThinSettings& s)
{
    gRun = &s;
    RunOverSelectedTracks(kUndoKindThin, [](void*) { ThinTrack(*static_cast<const ThinSettings*>(gRun)); }, nullptr,
                          false);
    gRun = nullptr;
}
