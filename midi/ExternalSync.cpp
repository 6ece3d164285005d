/*
 * Turns incoming MIDI clock, time code, audio position or movie time into one figure, gLateTicks,
 * by how many ticks the engine lags its source, and sends song position and Start or Continue to
 * synced outputs. Clock bytes build up a song position and an expected tick in ReceiveMidiClock,
 * which also derives the tempo to follow. Time code and the reference times are converted to
 * subframes after the SMPTE start and compared with the engine's own position in
 * MtcSyncToPosition. gSyncState records whether the source has started and been found running.
 * ResetExternalSync returns the clock and time code state to its initial values.
 */
#include "midi/ExternalSync.h"
#include "midi/Recording.h"

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/RunControl.h"
#include "audio/engine_services.h"
#include "media/media_services.h"
#include "platform/toolbox/MacEvents.h"

#include <algorithm>
#include <cstdlib>

#include "midi/MachineControl.h"
#include "midi/MidiClock.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

SyncState gSyncState;
SInt32 gSmpteStart = 0;
UInt8 gSendSongPosition = 1;
UInt8 gMtcLockCount = 2;
UInt8 gFollowTempo = 1;

namespace {

// Drop-frame lengths in subframes: an hour has 107892 frames, ten minutes 17982, the first of each
// ten minutes 1800 and the other nine 1798, since those skip frame numbers 0 and 1.
constexpr SInt64 kDropHour = 8631360;
constexpr SInt64 kDropTenMinutes = 1438560;
constexpr SInt64 kDropFirstMinute = 144000;
constexpr SInt64 kDropMinute = 143840;

SInt32 Ppq() { return gPPQ > 0 ? gPPQ : 384; }

SInt64 SubframesPerSecond()
{
    // Code 2 counts at the nominal 30 here; the drop-frame branches of the callers make up for the
    // skipped frame numbers. Codes above 3 are read as 3.
    static const SInt64 kFps[4] = {24, 25, 30, 30};
    return 80 * kFps[std::min<UInt8>(gSmpteRateIndex, 3)];
}

// Working values of the clock input.
std::atomic_flag gRealtimeBusy = ATOMIC_FLAG_INIT;
SInt32 gInSongPosition = 0;
// The countdown value with which the first clock after Start or Continue resumes; 12 is the
// beginning of an eighth note.
SInt32 gInPhase = 12;
// Clocks left in the current eighth note. Start leaves it at 0, so the next clock makes it
// negative, which marks that clock as the first of the run.
SInt32 gInCountdown = 0;
SInt32 gExpectedTick = 1;
SInt32 gMeasureTick = 0;
int gSppBytesLeft = 0;
UInt8 gSppLow = 0;

// Working values of the time code input.
bool gQuarterFrameArmed = false;
// 0 means that no position is known yet, and quarter frames before piece 7 are then ignored.
std::atomic<SInt64> gMtcPosition{0};
SmpteTime gMtcAssembly;
UInt8 gSysEx[16];
// Bytes collected so far, or -1 while no SysEx message is open.
int gSysExCount = -1;
int gJumpCount = 0;

void RaisePlayRequest() { gClockFlags.fetch_or(kClockPlayBit); }

void NothingToProvide() {}

}  // namespace

// ---- SMPTE arithmetic -------------------------------------------------------------------------

void SplitSmpteTime(SInt64 n, SmpteTime* out)
{
    // Times before zero are shown as zero once the start has been added.
    n += gSmpteStart;
    if (n < 0) n = 0;
    const SInt64 s = SubframesPerSecond();
    SInt64 hours, minutes = 0, seconds = 0, frames, sub;
    if (gSmpteRateIndex != 2) {
        hours = n / (3600 * s);
        SInt64 rest = n % (3600 * s);
        minutes = rest / (60 * s);
        rest %= 60 * s;
        seconds = rest / s;
        rest %= s;
        frames = rest / 80;
        sub = rest % 80;
    } else {
        hours = n / kDropHour;
        n %= kDropHour;
        const SInt64 tens = n / kDropTenMinutes;
        SInt64 m = n % kDropTenMinutes;
        bool dropped = false;
        if (m >= kDropFirstMinute) {
            // Past the full first minute, the rest divides into equal short minutes. With a start
            // of 0, n = 144000 leaves m = 0 in minute 1 and so becomes 0:01:00:02, the first frame
            // number that minute has.
            minutes = 1 + (m - kDropFirstMinute) / kDropMinute;
            m = (m - kDropFirstMinute) % kDropMinute;
            dropped = true;
            // The first second of a dropped minute holds 28 frames; from its end on the
            // seconds count as usual.
            if (m >= s - 160) {
                seconds = 1;
                m = m + 160 - s;
            }
        }
        seconds += m / s;
        m %= s;
        // Frame numbers 0 and 1 are missing only in second 0 of a dropped minute, so the count
        // there begins at 2.
        frames = m / 80 + (dropped && seconds == 0 ? 2 : 0);
        sub = m % 80;
        minutes += 10 * tens;
    }
    out->hours = static_cast<UInt8>(hours & 0x1F);
    out->minutes = static_cast<UInt8>(minutes);
    out->seconds = static_cast<UInt8>(seconds);
    out->frames = static_cast<UInt8>(frames);
    out->subframes = static_cast<UInt8>(sub);
}

SInt64 SmpteToSubframes(const SmpteTime& t)
{
    const SInt64 s = SubframesPerSecond();
    const SInt64 h = t.hours & 0x1F;
    if (gSmpteRateIndex != 2)
        return t.subframes + 80 * t.frames + s * t.seconds + 60 * s * t.minutes + 3600 * s * h;
    // Takes off two frames for each minute except every tenth. 0:01:00:02 gives 80 * (2 - 2) +
    // 144000 = 144000, the inverse of SplitSmpteTime when the start is 0.
    return t.subframes + 80 * (t.frames - 2 * t.minutes + 2 * (t.minutes / 10)) + s * t.seconds +
           60 * s * t.minutes + kDropHour * h;
}

// ---- Clock out --------------------------------------------------------------------------------

bool FollowsMidiClock() { return GetSyncMode() == 1; }

// Prepares the position and the phase that SendStartOrContinue uses, so it has to run first.
// Receivers can only be placed on a whole sixteenth, so a start between two is announced as the
// next one and the clock waits out the difference.
void SendSongPosition(SInt32 ticksPast, SInt32 sixteenths)
{
    const SInt32 perSixteenth = std::max<SInt32>(1, Ppq() / 4);
    if (gSendSongPosition) {
        if (ticksPast > 0) {
            ++sixteenths;
            // At 384 ticks per quarter a sixteenth has 96 ticks: 30 ticks past sixteenth 5
            // announces 6 with a phase of 66.
            gMidiClock.clockPhase = perSixteenth - ticksPast;
        } else {
            gMidiClock.clockPhase = 0;
        }
        gMidiClock.songPosition = static_cast<SInt16>(sixteenths);
        // Position 0 needs no message, because Start itself means the beginning.
        if (sixteenths != 0)
            SendMidiMessage(gClockOutRoutine, 0, 0xF2, static_cast<UInt8>(sixteenths & 0x7F),
                            static_cast<UInt8>((sixteenths >> 7) & 0x7F));
    } else {
        const SInt32 bar = 16 * perSixteenth;
        const SInt32 total = sixteenths * perSixteenth + ticksPast;
        gMidiClock.songPosition = 0;
        // Without song position the receivers can only start from the top, so the phase runs to
        // the next multiple of 16 sixteenths. At 384 ticks per quarter, 510 ticks give 1536 - 510
        // = 1026; the outer remainder turns a full 1536 into 0.
        gMidiClock.clockPhase = (bar - total % bar) % bar;
    }
    gMidiClock.clockOutCountdown = 127;
}

void SendStartOrContinue()
{
    SendMidiRealtime(gClockOutRoutine, gMidiClock.songPosition == 0 ? 0xFA : 0xFB);
    gMidiClock.clockOutCountdown = gMidiClock.clockPhase;
}

// ---- Clock in ---------------------------------------------------------------------------------

SInt32 ReceivedSongPosition() { return gInSongPosition; }

// Ticks count from 1. The phase gives the clocks past the sixteenth, folded to one sixteenth
// because gInSongPosition already counts those. At 384 ticks per quarter, position 5 with phase 8
// is 5 * 96 + 4 * 16 + 1 = 545.
SInt32 SongPositionToTicks()
{
    SInt32 k = 12 - gInPhase;
    if (k >= 6) k -= 6;
    return gInSongPosition * (Ppq() / 4) + k * (Ppq() / 24) + 1;
}

void ReceiveMidiClock(UInt8 byte)
{
    // Only data bytes are taken here, so a real-time byte between the two halves of a song
    // position is still handled below and the second half stays awaited.
    if (gSppBytesLeft > 0 && byte < 0x80) {
        if (gSppBytesLeft == 2) {
            gSppLow = byte;
            gSppBytesLeft = 1;
            return;
        }
        gSppBytesLeft = 0;
        // The low seven bits come first: 5 then 1 gives 133 sixteenths.
        gInSongPosition = (byte << 7) | gSppLow;
        gInPhase = 12;
        // The engine is moved only while the source is stopped; during a run the new position is
        // just noted.
        if (!gSyncState.started.load()) {
            gExpectedTick = SongPositionToTicks();
            gCurrentTick.store(gExpectedTick);
        }
        return;
    }
    if (byte == 0xF2) {
        gSppBytesLeft = 2;
        return;
    }
    if (byte < 0xF8) return;
    // A real-time byte that arrives while another is being handled is dropped, not waited for. The
    // cases must leave by break: a return would keep the flag set and drop every later real-time
    // byte.
    if (gRealtimeBusy.test_and_set()) return;
    const SInt32 perClock = std::max<SInt32>(1, Ppq() / 24);
    switch (byte) {
    case 0xF8: {
        gExpectedTick += perClock;
        gLateTicks.store(static_cast<SInt16>(std::clamp<SInt32>(gExpectedTick - gCurrentTick.load(), -32767, 32767)));
        --gInCountdown;
        // The first clock after Start or Continue marks the position itself. It sets the baseline
        // for the expected tick and the tempo measurement instead of counting as elapsed time.
        if (gInCountdown < 0) {
            gLateTicks.store(0);
            gExpectedTick = SongPositionToTicks();
            gInCountdown = gInPhase;
            gMeasureTick = gCurrentTick.load();
            gSyncState.running.store(true);
        } else if (gSyncState.running.load()) {
            // Counted down after each clock: a sixteenth every six clocks, a measurement every
            // twelve (an eighth note).
            if (gInCountdown == 6 || gInCountdown == 0) ++gInSongPosition;
            if (gInCountdown == 0) {
                const SInt32 now = gCurrentTick.load();
                const SInt32 played = now - gMeasureTick;
                gMeasureTick = now;
                // After a stall the engine may have played nothing: keep the last tempo.
                if (gFollowTempo && played > 0) {
                    // Twelve clocks are half a quarter note. At 384 ticks per quarter they are
                    // worth 192 ticks, so an engine at tempo 1200 that played 200 ticks was too
                    // fast: (1200 * 192 + 100) / 200 = 1152, rounded to nearest.
                    const SInt64 t = (static_cast<SInt64>(gCurrentTempo) * (Ppq() / 2) + played / 2) / played;
                    const UInt16 followed = static_cast<UInt16>(std::clamp<SInt64>(t, kMinTempo, kMaxTempo));
                    // A recording that takes tempo changes keeps each new one at its tick.
                    if (followed != gMidiClock.followedTempo) RecordExternalTempoChange(gExpectedTick, followed);
                    gMidiClock.followedTempo = followed;
                }
                gInCountdown = 12;
            }
        }
        break;
    }
    case 0xFA:
    case 0xFB:
        if (byte == 0xFA) {
            gInSongPosition = 0;
            gInPhase = 12;
        }
        gSyncState.started.store(true);
        gInCountdown = 0;
        // One clock early, because the first clock adds perClock before anything else.
        gExpectedTick = SongPositionToTicks() - perClock;
        if (!(gClockFlags.load() & kClockRecordBit)) RaisePlayRequest();
        break;
    case 0xFC:
        gSyncState.started.store(false);
        gSyncState.running.store(false);
        if (gInCountdown == 0 || gInCountdown == 6) ++gInSongPosition;
        RequestPlaybackStop();
        // Kept so that a Continue without a new song position resumes inside the eighth note; a
        // song position or Start puts it back to 12.
        gInPhase = gInCountdown;
        break;
    default: break;
    }
    gRealtimeBusy.clear();
}

bool MidiClockSyncFilter(const MidiMessage& m)
{
    const UInt8 s = m.data[0];
    if (s == 0xF8 || s == 0xFA || s == 0xFB || s == 0xFC) {
        ReceiveMidiClock(s);
        return true;
    }
    // Song position arrives as one message and is fed on as three bytes, as the parser expects.
    if (s == 0xF2) {
        ReceiveMidiClock(0xF2);
        ReceiveMidiClock(m.data[1]);
        ReceiveMidiClock(m.data[2]);
        return true;
    }
    return false;
}

// ---- Time code in -----------------------------------------------------------------------------

SInt64 LastMtcPosition() { return gMtcPosition.load(); }

namespace {
std::atomic<int> gIncomingRate{-1};
}  // namespace

int IncomingTimeCodeRate() { return gIncomingRate.load(); }

void StartMtcLock()
{
    gJumpCount = 0;
    gLateTicks.store(-1000);
    gSyncState.started.store(true);
    gSyncState.running.store(true);
}

// Compares a source position with the engine's, both in subframes after the SMPTE start. It
// measures only once the source counts as running; before that the lateness stays at -1000.
void MtcSyncToPosition(SInt64 p)
{
    if (!gSyncState.running.load()) {
        gLateTicks.store(-1000);
        return;
    }
    const SInt64 current = static_cast<SInt64>(gRealTimePosition >> 32);
    SInt64 d = p - current;
    if (d == 0) {
        gJumpCount = 0;
        gLateTicks.store(0);
        return;
    }
    // Half a frame or more counts as a jump and is followed only when it comes gMtcLockCount times
    // in a row, so one stray position does not move the engine. With 2 the first is skipped and
    // the second followed; a smaller difference clears the count.
    if (std::llabs(d) >= 40) {
        if (++gJumpCount < gMtcLockCount) return;
    }
    gJumpCount = 0;
    d = std::clamp<SInt64>(d, -32767, 32767);
    // In 16.16 subframes per tick, so that a tick shorter than a subframe still divides.
    const SInt64 step = std::max<UInt32>(gMidiClock.subframeStep, 1);
    // With a step of 204800 (3.125 subframes per tick), 25 subframes are 8 ticks.
    const SInt64 late = d * 65536 / step;
    gLateTicks.store(static_cast<SInt16>(std::clamp<SInt64>(late, -32767, 32767)));
}

namespace {

// Callers store the new position first. Time code has no Start message, so the first usable
// position is what locks and requests the run; while a stop is pending it does neither.
void PositionKnown()
{
    gSyncState.timeCodeSeen.store(true);
    if (gClockFlags.load() & kClockStopBit) return;
    if (!gSyncState.running.load()) {
        // Under machine control the program starts its runs itself, with the slave; the slave's
        // code only locks a run that waits for it, so that the code still arriving after a stop
        // does not start the run again.
        if (GetSyncMode() == kMachineControlSyncMode) {
            if (gSyncState.playing.load()) StartMtcLock();
            return;
        }
        StartMtcLock();
        RaisePlayRequest();
    }
}

// Each message carries four bits of the time, low half before high half, and only piece 7
// completes it. Between completions the position advances by 20 subframes, a quarter of a frame,
// for each piece.
void QuarterFrame(UInt8 data)
{
    const UInt8 piece = (data >> 4) & 7;
    const UInt8 v = data & 0x0F;
    SmpteTime& t = gMtcAssembly;
    switch (piece) {
    case 0: t.frames = static_cast<UInt8>((t.frames & 0xF0) | v); break;
    case 1: t.frames = static_cast<UInt8>((t.frames & 0x0F) | ((v & 1) << 4)); break;
    case 2: t.seconds = static_cast<UInt8>((t.seconds & 0xF0) | v); break;
    case 3: t.seconds = static_cast<UInt8>((t.seconds & 0x0F) | ((v & 3) << 4)); break;
    case 4: t.minutes = static_cast<UInt8>((t.minutes & 0xF0) | v); break;
    case 5: t.minutes = static_cast<UInt8>((t.minutes & 0x0F) | ((v & 3) << 4)); break;
    case 6: t.hours = static_cast<UInt8>((t.hours & 0xF0) | v); break;
    case 7:
        // The last piece mixes two things: bit 0 is the top bit of the hours, bits 1 and 2 the
        // rate. A value of 6 means rate 3 with the hour bit clear.
        t.hours = static_cast<UInt8>((t.hours & 0x0F) | ((v & 1) << 4));
        gIncomingRate.store((v >> 1) & 3);
        break;
    }
    if (piece < 7) {
        if (gMtcPosition.load() == 0) return;
        gMtcPosition.fetch_add(20);
    } else {
        SmpteTime time = t;
        time.hours &= 0x1F;
        time.subframes = 0;
        // The assembled time is that of piece 0, and seven quarter frames of 20 subframes have
        // passed since. At 30 frames per second with a start of 0, 01:00:00:00 becomes 8640000 +
        // 140.
        gMtcPosition.store(SmpteToSubframes(time) + 140 - gSmpteStart);
    }
    MtcSyncToPosition(gMtcPosition.load());
    PositionKnown();
}

void FullFrame()
{
    // F0 7F dd 01 01 hh mm ss ff F7
    if (gSysExCount != 10 || gSysEx[1] != 0x7F || gSysEx[3] != 0x01 || gSysEx[4] != 0x01) return;
    SmpteTime t;
    t.hours = gSysEx[5] & 0x1F;
    gIncomingRate.store((gSysEx[5] >> 5) & 3);
    t.minutes = gSysEx[6];
    t.seconds = gSysEx[7];
    t.frames = gSysEx[8];
    const SInt64 p = SmpteToSubframes(t) - gSmpteStart;
    if (gSyncState.playing.load() && gSyncState.running.load()) {
        const SInt64 current = static_cast<SInt64>(gRealTimePosition >> 32);
        const SInt64 d = p - current;
        // During a run, code up to four frames behind the engine or half a frame ahead is taken as
        // the same place; anything else is a relocation and stops playback.
        if (d >= -4 * 80 && d <= 40) return;
        RequestPlaybackStop();
    }
    gMtcPosition.store(p);
    PositionKnown();
}

}  // namespace

void ReceiveMTC(UInt8 byte)
{
    if (gQuarterFrameArmed && byte < 0x80) {
        gQuarterFrameArmed = false;
        QuarterFrame(byte);
        return;
    }
    if (byte == 0xF1) {
        gQuarterFrameArmed = true;
        return;
    }
    if (byte == 0xF0) {
        gSysExCount = 0;
        gSysEx[gSysExCount++] = byte;
        return;
    }
    if (gSysExCount >= 0) {
        // Bytes beyond 16 are dropped but the end is still recognised. An overlong message then
        // fails the length test of FullFrame, and the test of its last stored byte keeps it from
        // machine control.
        if (gSysExCount < 16) gSysEx[gSysExCount++] = byte;
        if (byte == 0xF7) {
            FullFrame();
            if (gSysExCount <= 16 && gSysEx[gSysExCount - 1] == 0xF7) ReceiveMachineControl(gSysEx, gSysExCount);
            gSysExCount = -1;
        }
    }
}

// Takes quarter frames only; full frames are SysEx and have to reach ReceiveMTC byte by byte.
bool MtcSyncFilter(const MidiMessage& m)
{
    if (m.data[0] != 0xF1) return false;
    ReceiveMTC(0xF1);
    ReceiveMTC(m.data[1]);
    return true;
}

bool ExternalSyncFilter(const MidiMessage& m)
{
    if (GetSyncMode() == 1) return MidiClockSyncFilter(m);
    // Under machine control the slave's time code comes back as MTC.
    if (GetSyncMode() == 2 || GetSyncMode() == 4) return MtcSyncFilter(m);
    return false;
}

namespace {
SInt64 gLastReference = -1;
int gBackwardJumps = 0;
SInt64 gAudioStartMs = 0;  // 16.16 milliseconds of the start tick
}  // namespace

void SetSyncStartTime(SInt64 milliseconds1616) { gAudioStartMs = milliseconds1616; }

void FollowReferenceTime(SInt32 limit, SInt64 reference, bool movie)
{
    // The reference is in 16.16 milliseconds.
    if (gLastReference >= 0 && reference < gLastReference) {
        // While playing or recording, a backward step makes MtcSyncToPosition more reluctant: from
        // then on ten jumps in a row are needed.
        if (gClockFlags.load() & (kClockPlayBit | kClockRecordBit | kClockAudioRecordBit)) gMtcLockCount = 10;
        if (gLastReference - reference > (static_cast<SInt64>(limit) << 16)) {
            if (++gBackwardJumps >= 2) {
                RequestPlaybackStop();
                gBackwardJumps = 0;
            }
        }
        // gLastReference is left alone, so later values are still measured against the furthest
        // time reached, until the reference gets there again.
        return;
    }
    gBackwardJumps = 0;
    gLastReference = reference;
    // Milliseconds to subframes: subframes per second / 1000 per millisecond.
    const SInt64 perSecond10 = gSmpteRateIndex == 2 ? 23976 : 10LL * SubframesPerSecond();
    // The rate is held times ten so that the 2397.6 subframes per second of drop-frame stay whole.
    // One second, 1000 << 16, gives 2397 there and 2000 at 25 frames.
    const SInt64 subframes = (reference * perSecond10) / (10000LL << 16) - gSmpteStart;
    MtcSyncToPosition(subframes);
    (void)movie;  // a movie slave's rate is trimmed by the movie side, which is not built here
}

void ResetReferenceFollowing()
{
    gLastReference = -1;
    gBackwardJumps = 0;
}

void AudioSyncTick()
{
    const double rate = gEngineSampleRate > 0 ? gEngineSampleRate : 44100.0;
    // Samples to 16.16 milliseconds: 44100 samples at 44100 Hz are 1000 << 16, counted from the
    // start tick.
    const SInt64 ms1616 = static_cast<SInt64>(static_cast<double>(gEngineSamplePosition.load()) * 65536000.0 / rate) + gAudioStartMs;
    if (gMidiClock.countOffWait) {
        gLateTicks.store(-1000);
        return;
    }
    const SInt64 offset = static_cast<SInt64>(gAudioOutputOffsetMs) << 16;
    // Nothing is followed until the output offset has elapsed, so the reference never lies before
    // the start time.
    if (ms1616 >= gAudioStartMs + offset) FollowReferenceTime(125, ms1616 - offset, false);
}

void BeginAudioSync()
{
    gLateTicks.store(-1000);
    StartAudioDrivers();
    // Replaces itself as provider, so the drivers are started by the first tick only and later
    // ticks go to AudioSyncTick.
    gSyncTickProvider = AudioSyncTick;
}

void QuickTimeSyncTick()
{
    // 600 ticks of the 60 Hz system counter are ten seconds without user activity.
    if (TickCount() - gLastUserActivityTicks >= 600) gPostedEngineError.store(47);
    SInt64 time = 0;
    if (!GetMovieTimeBase(&time)) return;
    if (!(gClockFlags.load() & kClockTempoHoldBit)) FollowReferenceTime(250, time, true);
}

// Forgets the last reference first; otherwise a run that starts earlier than the previous one
// ended would look like a backward jump. The result is never null: modes without a reference, and
// mode 5 without a movie time, get a routine that does nothing.
TickRoutine SelectSyncTickProvider(UInt32 mode, bool followAudio)
{
    ResetReferenceFollowing();
    SInt64 unused = 0;
    if ((mode == 2 || mode == 4) && followAudio) return BeginAudioSync;
    if (mode == 6) return AudioSyncTick;
    if (mode == 5 && GetMovieTimeBase(&unused)) return QuickTimeSyncTick;
    return NothingToProvide;
}

// The incoming rate, the jump tolerance and the reference following keep their values; the last
// has its own reset.
void ResetExternalSync()
{
    gSyncState.started.store(false);
    gSyncState.running.store(false);
    gSyncState.playing.store(false);
    gSyncState.timeCodeSeen.store(false);
    gMtcPosition.store(0);
    gMtcAssembly = SmpteTime{};
    gQuarterFrameArmed = false;
    gSysExCount = -1;
    gJumpCount = 0;
    gInSongPosition = 0;
    gInPhase = 12;
    gInCountdown = 0;
    gExpectedTick = 1;
    gSppBytesLeft = 0;
}
