/*
 * Turns the pointer's position during a drag into a signed speed and steers the playing channel
 * with it. BeginScrub fills the ScrubState and, with the transport stopped, starts a run of its
 * own; ScrubStep then gets a speed from NextScrubSpeed and ramps the drivers to it; EndScrub
 * restores normal speed and ends a run the scrub started. The drivers are given the speed without
 * its sign, so a change of direction restarts the channel's region stream.
 */
#include "audio/Scrub.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/RegionStream.h"
#include "audio/RunControl.h"
#include "media/TrackRegions.h"
#include "midi/Engine.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/Preferences.h"
#include "songdb/SongModel.h"

SInt16 gScrubMode = 1;
bool gScrubStartFailed = false;

namespace {

// The option's byte in the preferences (bit 0).
constexpr Size kPrefScrubbing = 137;

int Sign(double v) { return (v > 0) - (v < 0); }

// The channel of the engine that plays the current track's regions.
EngineChannel* ScrubChannel()
{
    if (!gCurrentTrack) return nullptr;
    for (SInt32 i = 0; i < std::min<SInt32>(gEngineChannelCount, kMaxEngineChannels); ++i) {
        EngineChannel* c = gEngineChannels[i];
        if (c && c->regionStream && c->section == gCurrentSectionHandle && c->trackNumber == gCurrentTrack->number) return c;
    }
    return nullptr;
}

}  // namespace

bool ScrubbingOn() { return (PrefU8(kPrefScrubbing) & 1) != 0; }

void ToggleScrubbing() { SetPrefU8(kPrefScrubbing, static_cast<UInt8>(PrefU8(kPrefScrubbing) ^ 1)); }

bool CanScrubAudio() { return !gScrubStartFailed && ScrubbingOn() && CurrentTrackHasAudio(); }

// Works on magnitudes in 16.16 fixed point, where 65536 is speed 1. The floor of 0.00001 gives the
// multiplication something to grow from, and the least target of 1 lets the way down end. From 1
// to 2 the drivers get 81920, 102400, 128000 and then 131072, the last step cut to the target.
void RampPlaybackSpeed(float from, float to)
{
    double value = std::max<double>(std::abs(from), 0.00001);
    const double target = std::max(65536.0 * std::abs(to), 1.0);
    if (value <= std::abs(to)) {
        while (65536.0 * value < target) {
            value *= 1.25;
            SetAllDriversPlaybackSpeed(static_cast<SInt32>(std::min(65536.0 * value, target)));
        }
    } else {
        while (65536.0 * value > target) {
            value *= 0.75;
            SetAllDriversPlaybackSpeed(static_cast<SInt32>(std::max(65536.0 * value, target)));
        }
    }
    SetAllDriversPlaybackSpeed(static_cast<SInt32>(target));
}

void BeginScrub(ScrubState* s, SInt64 frame, bool jog)
{
    *s = ScrubState{};
    s->moved = 1;
    if (jog) gScrubMode = 2;
    if (!gTransportRunning) {
        TimeRecord start{}, end{};
        start.tick = RegionTickOfFrame(frame, AudioBlockRate(GetActiveTrackAudioData()));
        end.tick = 0x7FFFFFFF;
        if (StartAudioEngine(&start, &end, false, nullptr, kRunTransport) != noErr || !AudioEngineRunning()) {
            // The state's audio flag stays false here, so ScrubStep gives 0 and EndScrub leaves
            // the engine alone.
            gScrubStartFailed = true;
            SetAudioEngineMode(0, false);
            return;
        }
        s->ownRun = true;
        gStreamsPlayWithoutTransport.store(true);
        SetAllDriversPlaybackSpeed(65536);
        StartAudioDrivers();
    } else {
        SetAllDriversPlaybackSpeed(65536);
    }
    s->audio = true;
    s->speed = 0;
    s->lastPosition = frame;
    if (gScrubMode != 2) s->lastUpdate = TickCount();
    s->lastClock = gPlayPosition.tick;
    s->rate = static_cast<float>(gEngineSampleRate > 0 ? gEngineSampleRate : 48000.0);
}

float NextScrubSpeed(ScrubState* s, SInt64 frame, UInt32 now, SInt64 bufferFrames, SInt16 mode, bool sKey)
{
    const SInt64 change = frame - s->lastPosition;
    SInt64 distance = change;
    if (change != 0) s->moved = 1;
    // Movement of up to one buffer counts as standing still: with 256 frames, a change of 200
    // gives distance 0.
    if (std::abs(distance) <= bufferFrames || !s->moved) distance = 0;
    const UInt32 interval = mode == 2 ? 30 : 1;
    float speed = s->speed;
    bool turn = false;
    if (distance != 0 && speed != 0 && Sign(static_cast<double>(distance)) != Sign(speed)) {
        if ((mode == 2 || change != 0) && Sign(static_cast<double>(change)) == -Sign(speed)) {
            turn = true;
        } else {
            speed = 0;
            distance = 0;
            s->moved = 0;
        }
    }
    const UInt32 elapsed = now - s->lastUpdate;
    if (turn || elapsed >= interval) {
        s->lastPosition = frame;
        if (turn && speed != 0) {
            // A turn starts at normal speed or less: 3 becomes -1, and 0.5 becomes -0.5.
            speed = -std::clamp(speed, -1.0f, 1.0f);
        } else if (elapsed > 0 && distance != 0 && std::abs(s->lastDistance) < std::abs(distance)) {
            const double rate = s->rate > 0 ? s->rate : 48000.0;
            // Jog measures the pointer's own speed, at 60 ticks a second: 48000 frames in 30 ticks
            // at rate 48000 give 2. Otherwise the distance in seconds is added, so 4800 frames
            // raise 0.5 to 0.6.
            speed = mode == 2 ? static_cast<float>(distance * 60.0 / (elapsed * rate))
                              : static_cast<float>(distance / rate + speed);
        }
        s->lastUpdate = now;
        s->lastDistance = distance;
    }
    // Without movement the speed halves on each pass (1, 0.5, 0.25), while jog holds it.
    if (distance == 0 && mode != 2) speed /= 2;
    if (sKey) gScrubMode = 0;
    if (gScrubMode == 0 && speed != 0) speed = speed > 0 ? 1.0f : -1.0f;
    return std::clamp(speed, -8.0f, 8.0f);
}

float ScrubStep(ScrubState* s, SInt64 frame, UInt32 now, bool sKey)
{
    if (!s->audio) return 0;
    EngineChannel* c = ScrubChannel();
    const SInt64 buffer = c && c->frames ? c->frames : 256;
    const float speed = NextScrubSpeed(s, frame, now, buffer, gScrubMode, sKey);
    if (speed == s->speed) return speed;
    // The play turns round: down to a standstill, the channel restarted the other way from
    // where the pointer is, and up again.
    const bool backwards = speed < 0;
    // A speed of 0 has no direction, so a pause leaves the channel as it is.
    if (speed != 0 && backwards != s->reversed) {
        RampPlaybackSpeed(s->speed, 0);
        if (c && s->rate > 0) {
            const float trackRate = AudioBlockRate(GetActiveTrackAudioData());
            // The pointer's frame counts at the track's rate, the stream at the engine's: frame
            // 44100 of a 44100 Hz track is 48000 in a 48000 Hz engine.
            const SInt64 at = static_cast<SInt64>(static_cast<double>(frame) * s->rate / trackRate);
            RestartRegionStreamAt(c, at, backwards);
        }
        s->reversed = backwards;
        RampPlaybackSpeed(0, speed);
    } else {
        RampPlaybackSpeed(s->speed, speed);
    }
    s->speed = speed;
    return speed;
}

SInt64 EndScrub(ScrubState* s)
{
    const SInt64 at = s->lastPosition;
    if (s->audio) {
        // The speed is set on the drivers, not on the run, so it must be put back even when the
        // transport plays on.
        SetAllDriversPlaybackSpeed(65536);
        if (s->reversed && !s->ownRun)
            if (EngineChannel* c = ScrubChannel()) RestartRegionStreamAt(c, at, false);
        if (s->ownRun) {
            // As the transport's stop: an armed track's input monitoring starts again.
            EndAudioRun();
            gStreamsPlayWithoutTransport.store(false);
        }
    }
    if (s->preview) {
        DisposeHandle(s->preview);
        s->preview = nullptr;
    }
    s->audio = false;
    return at;
}
