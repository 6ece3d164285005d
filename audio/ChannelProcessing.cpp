/*
 * Renders one engine channel for one buffer, from its source samples to its stereo output, sends
 * and direct-out target. ProcessEngineChannel decides which samples the fader reads, and
 * RunGainStage hands them to the 8-bit, 16-bit or float stage, which cuts the buffer into segments
 * at automation points and cycle ends so that a segment runs at one gain. Busses enter by
 * RenderBusChannel, monitored inputs by ProcessRecordInput, which then takes the same two steps.
 * The stages share their state through EngineChannel: position, automation cursor, gains, fade
 * state and outputValid, which tells whether an output half counts. ComputeLayoutCode and
 * MixStageOutput work on their arguments alone.
 */
#include "audio/ChannelProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/MixerValues.h"
#include "audio/PluginChannels.h"
#include "audio/RecordInput.h"
#include "audio/RunControl.h"

namespace {

// Set just around a hosted plug-in run, so that code called back on the same thread can find its
// channel; null at other times. Being per thread, it lets several render threads run different
// channels at once.
thread_local EngineChannel* tCurrentEngineChannel = nullptr;

// Clamps instead of wrapping: 30000 at a gain of 40000 gives 36621 after the shift, which becomes
// 32767 rather than a negative sample.
inline SInt16 Sat16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

// A range test that relies on the numeric order of the fade states: 5 to 8 are silent, and a state
// put between them would count as silent too.
inline bool InSilentFade(UInt8 state) { return state >= kFadeSilent1 && state <= kFadeWaitRestart; }
// The fade state is moved on by the render and set by the user-interface thread (a stop's
// fade-out): every access is a relaxed atomic one.
inline UInt8 FadeOf(EngineChannel* c) { return std::atomic_ref<UInt8>(c->fadeState).load(std::memory_order_relaxed); }
inline void SetFade(EngineChannel* c, UInt8 state) { std::atomic_ref<UInt8>(c->fadeState).store(state, std::memory_order_relaxed); }

const AutomationRecord* RecordAt(const UInt8* p) { return reinterpret_cast<const AutomationRecord*>(p); }
// The automation field points to a pointer, so the list's address is read afresh here rather than
// kept.
const AutomationRecord* ListFirst(const EngineChannel* c) { return reinterpret_cast<const AutomationRecord*>(*c->automation); }

// The automation walk shared by the three gain stages: applies the points at or before the
// position and gives the frames the next segment may run.
struct AutomationWalk {
    // The walk owns the automation lock for its whole lifetime. The cursor works on a local copy
    // and goes back to the channel only in the destructor, so the block a walk is declared in
    // decides how long the list stays locked.
    EngineChannel* c;
    const AutomationRecord* cursor = nullptr;  // null when the list is busy or absent
    bool locked = false;

    explicit AutomationWalk(EngineChannel* channel) : c(channel)
    {
        // The lock is tried last, so it is taken only when there is a list and a cursor to use. A
        // busy list does not hold up the render: the cursor stays null and the buffer runs with
        // the gains as they stand.
        if (c->automation && c->automationCursor && TryLockAutomation(c)) {
            locked = true;
            cursor = RecordAt(c->automationCursor);
        }
    }
    ~AutomationWalk()
    {
        if (!locked) return;
        // The cursor is stored before the unlock, while no other holder of the lock can change the
        // list under it.
        c->automationCursor = reinterpret_cast<const UInt8*>(cursor);
        UnlockAutomation(c);
    }
    // Wraps the position at a cycle or loop end; applies what is due; gives the segment length.
    UInt32 Segment(SInt64* p, UInt32 remaining)
    {
        // An end at or before the start means that no cycle is set.
        const bool cycling = c->cycleEnd > c->cycleStart;
        // Equality is enough for a position that began before the cycle end, because the limit
        // further down cuts the segment exactly there. The wrap then happens at the start of the
        // next call, within the same buffer.
        if (cycling && *p == c->cycleEnd) {
            *p = c->cycleStart;
            // The cursor has to jump along with the position, or the points of the cycle would not
            // be applied again on the next pass.
            if (cursor && c->automationCycleCursor) cursor = RecordAt(c->automationCycleCursor);
        } else if (c->looped && c->loopEnd > 0 && *p == c->loopEnd) {
            *p = 0;
            if (cursor) cursor = ListFirst(c);
        }
        if (cursor) {
            // Points on the position itself are due as well. With points at 900, 1000 and 1200, a
            // position of 1000 and 512 frames remaining, the first two are applied here and the
            // third limits the segment to 200 frames. The end mark is tested first, so the cursor
            // never steps past it.
            while (cursor->time < kAutomationEnd && static_cast<SInt64>(cursor->time) <= *p) {
                ApplyAutomationRecord(c, cursor, remaining);
                ++cursor;
            }
        }
        SInt64 limit = *p + remaining;
        if (cycling) limit = std::min(limit, c->cycleEnd);
        if (cursor && cursor->time < kAutomationEnd) {
            SInt64 next = cursor->time;
            if (c->looped && c->loopEnd > 0) next = std::min(next, c->loopEnd);
            limit = std::min(limit, next);
        }
        // A position already beyond the limit gives 0 instead of a huge unsigned count; the gain
        // stages leave their loop on 0.
        return static_cast<UInt32>(std::max<SInt64>(0, limit - *p));
    }
};

// The silence that opens the material: the position holds while it plays.
UInt32 SilenceSegment(EngineChannel* c, UInt32 remaining)
{
    // With 300 silent frames left and 512 remaining, 300 are silent and the caller fills the other
    // 212 from the material. Callers come here only while silenceFrames is not 0, so the result is
    // above 0 and their loop moves on.
    const UInt32 n = std::min(remaining, c->silenceFrames);
    c->silenceFrames -= n;
    // While the channel waits for its start the count is refilled each time it runs out, so the
    // silence goes on until waitingForStart is cleared.
    if (c->silenceFrames == 0 && c->waitingForStart) c->silenceFrames = c->silenceReload;
    return n;
}

// Pre-fader sends read the stage's input and post-fader sends its finished output, so this has to
// run after the gain loop and the fade step.
void MixSends16(EngineChannel* c, const SInt16* input, SInt32 channels, SInt32 r)
{
    for (const SendEntry& e : c->sends) {
        // Bus numbers start at 1, and the first entry with bus 0 ends the list: entries behind a
        // gap are not reached.
        if (!e.bus) break;
        if (!e.gainLeft && !e.gainRight) continue;
        EngineChannel* bus = gAuxBusChannels[e.bus - 1];
        if (e.postFader) {
            // An invalid output may still hold samples of an earlier buffer, so it must not be
            // mixed.
            if (c->outputValid[r].load(std::memory_order_relaxed))
                MixIntoTarget(c->output[r], bus, e.gainLeft, e.gainRight, 2, r, c->frames);
        } else {
            MixIntoTarget(input, bus, e.gainLeft, e.gainRight, channels, r, c->frames);
        }
    }
}

void MixSendsFloat(EngineChannel* c, const float* input, SInt32 channels, SInt32 r)
{
    for (const SendEntry& e : c->sends) {
        if (!e.bus) break;
        if (!e.gainLeft && !e.gainRight) continue;
        EngineChannel* bus = gAuxBusChannels[e.bus - 1];
        // The gains are kept as integers in 1/32768 steps, so 16384 becomes 0.5 here.
        const float gl = static_cast<float>(e.gainLeft) / 32768.0f, gr = static_cast<float>(e.gainRight) / 32768.0f;
        if (e.postFader) {
            if (c->outputValid[r].load(std::memory_order_relaxed))
                MixFloatIntoTarget(static_cast<const float*>(c->output[r]), bus, gl, gr, 2, r, c->frames);
        } else if (input) {
            // The input has not been through the gain stage, which folds wetScale into its gains,
            // so the factor is applied here. The post-fader branch leaves it out because the
            // output already contains it.
            MixFloatIntoTarget(input, bus, gl * c->wetScale, gr * c->wetScale, channels, r, c->frames);
        }
    }
}

}  // namespace

// Gives null unless the calling thread is inside a hosted plug-in run.
EngineChannel* CurrentEngineChannel() { return tCurrentEngineChannel; }

// Returns the samples the gain stage is to read, which may be the source pointer itself. The
// caller must therefore keep the source alive and unchanged until the gain stage is done.
const void* ProcessEngineChannel(EngineChannel* c, const void* source, void* output, UInt32 frames, SInt32 gain,
                                 UInt32 sourceHalf)
{
    (void)output;
    (void)frames;
    (void)gain;
    (void)sourceHalf;
    PluginStage* st = c->pluginStage;
    if (!st) return source;
    if (st->host) {
        tCurrentEngineChannel = c;
        const void* hosted = RunHostedStage(c, source, output, frames);
        tCurrentEngineChannel = nullptr;
        // When the host gives no buffer the channel plays its source unprocessed rather than
        // falling silent.
        return hosted ? hosted : source;
    }
    const SInt32 core = c->coreIndex;
    if (!gCoreScratch || core >= gCoreScratchCount || gCoreScratch[core].outputs < st->outputCount) return source;
    if (st->flags & 0x02) return source;  // ReWire sources play once a ReWire host exists
    tCurrentEngineChannel = c;
    // Without a plug-in chain the stage passes its source through; a chain's process routine
    // and its wet and dry levels come with the plug-in host, which mixes by the stage's layout
    // (MixStageOutput).
    tCurrentEngineChannel = nullptr;
    return source;
}

// Called once per buffer after the gains are applied. A null output leaves the samples alone but
// still moves the state on, so a muted channel gets through its fade in the same number of buffers
// as an audible one.
void RunFadeStep(EngineChannel* c, void* output, UInt32 n)
{
    const bool isFloat = IsFloatPath(c);
    auto scale = [&](auto factor) {
        for (UInt32 i = 0; i < n && output; ++i) {
            if (isFloat) {
                const float k = static_cast<float>(factor(i)) / static_cast<float>(n);
                static_cast<float*>(output)[2 * i] *= k;
                static_cast<float*>(output)[2 * i + 1] *= k;
            } else {
                auto* s = static_cast<SInt16*>(output);
                // Multiplied before dividing, because factor / n in integers would be 0 for every
                // factor below n.
                s[2 * i] = static_cast<SInt16>(s[2 * i] * static_cast<SInt32>(factor(i)) / static_cast<SInt32>(n));
                s[2 * i + 1] = static_cast<SInt16>(s[2 * i + 1] * static_cast<SInt32>(factor(i)) / static_cast<SInt32>(n));
            }
        }
    };
    const UInt8 state = FadeOf(c);
    switch (state) {
    case kFadeOut:
        // Falls linearly to exactly 0 on the last frame: with n = 4 the factors are 3/4, 2/4, 1/4
        // and 0, so the silent buffers that follow join without a step.
        scale([n](UInt32 i) { return n - 1 - i; });
        SetFade(c, kFadeSilent1);
        break;
    case kFadeOutThenWait:
        scale([n](UInt32 i) { return n - 1 - i; });
        SetFade(c, kFadeWaitRestart);
        break;
    case kFadeSilent1:
    // Counts on the numeric order of the states: 5 becomes 6 and 6 becomes 7, which stops the
    // streaming one buffer later. A kFadeOut thus runs 2, 5, 6, 7, 8, while kFadeOutThenWait goes
    // from 4 straight to 8.
    case kFadeSilent2: SetFade(c, static_cast<UInt8>(state + 1)); break;
    case kFadeStopStreaming:
        StopChannelStreaming(c);
        SetFade(c, kFadeWaitRestart);
        break;
    case kFadeIn1:
    case kFadeIn2:
        // Starts at exactly 0 and ends one step short of full level: with n = 4 the factors are 0,
        // 1/4, 2/4 and 3/4, and the next buffer plays at full level.
        scale([](UInt32 i) { return i; });
        SetFade(c, kFadeStreamAdvances);
        break;
    case kFadeStreamAdvances:
    case kFadeGainRamp: SetFade(c, kFadeNone); break;
    // kFadeWaitRestart and kFadeRecordPending stay as they are: the first is left only when other
    // code sets a new state, the second ends in ProcessRecordInput.
    default: break;
    }
}

// Works with two conditions. `unconditional` says that the channel has samples to play and governs
// the sends; `active` adds that the fader output is worth writing. A channel with its fader at
// zero can therefore still feed its pre-fader sends.
void GainStage16(EngineChannel* c, const void* samples, SInt32 r, bool callerActive, SInt32 channels)
{
    const UInt32 n = c->frames;
    SInt64 p = c->position;
    const bool unconditional = callerActive && (c->flags.load(std::memory_order_relaxed) & kChannelAudible) &&
                               !InSilentFade(FadeOf(c)) && samples;
    bool active = unconditional;
    auto* out = static_cast<SInt16*>(c->output[r]);
    const auto* in = static_cast<const SInt16*>(samples);
    // Taken before any gain, so its readers see the level ahead of the fader.
    if (c->preFaderCopy && in) std::memcpy(c->preFaderCopy, in, n * static_cast<UInt32>(channels) * sizeof(SInt16));
    {
        // The inner block ends the walk, and with it the automation lock, before the fade, the
        // direct out and the sends run.
        AutomationWalk walk(c);
        // Without the lock no point can raise the gain during this buffer, so a channel at zero on
        // both sides need not be computed. With the lock a point in mid-buffer may open the fader,
        // so the channel stays active.
        if (!walk.locked && c->automation)
            active = active && (c->gainLeft.load(std::memory_order_relaxed) || c->gainRight.load(std::memory_order_relaxed));
        if (!out) active = false;
        c->outputValid[r].store(active, std::memory_order_relaxed);
        UInt32 done = 0;
        // Runs for inactive channels too: position and automation have to advance while nothing is
        // written, or a muted channel would come back out of time.
        while (done < n) {
            UInt32 seg;
            bool silence = false;
            if (c->silenceFrames) {
                seg = SilenceSegment(c, n - done);
                silence = true;
            } else {
                seg = walk.Segment(&p, n - done);
            }
            if (seg == 0) break;
            if (active) {
                const SInt32 gl = c->gainLeft.load(std::memory_order_relaxed), gr = c->gainRight.load(std::memory_order_relaxed);
                SInt16* d = out + 2 * done;
                // Input and output share the offset `done`, so input frames that lie under opening
                // silence are passed over, not played later.
                const SInt16* s = in + static_cast<size_t>(channels) * done;
                if (silence) {
                    std::memset(d, 0, seg * 2 * sizeof(SInt16));
                } else if (gl == gr && gl >= kUnityGain) {
                    if (channels == 2) {
                        std::memcpy(d, s, seg * 2 * sizeof(SInt16));
                    } else {
                        for (UInt32 i = 0; i < seg; ++i) d[2 * i] = d[2 * i + 1] = s[i];
                    }
                } else if (channels == 2) {
                    for (UInt32 i = 0; i < seg; ++i) {
                        // The shift by 15 undoes the 1/32768 scale of the gains: a sample of 1000
                        // at gain 16384 gives 500.
                        d[2 * i] = static_cast<SInt16>((s[2 * i] * gl) >> 15);
                        d[2 * i + 1] = static_cast<SInt16>((s[2 * i + 1] * gr) >> 15);
                    }
                } else {
                    for (UInt32 i = 0; i < seg; ++i) {
                        d[2 * i] = static_cast<SInt16>((s[i] * gl) >> 15);
                        d[2 * i + 1] = static_cast<SInt16>((s[i] * gr) >> 15);
                    }
                }
            }
            // Opening silence fills the buffer but uses up no material, so the position stays
            // where it is.
            if (!silence) p += seg;
            done += seg;
        }
    }
    c->position = p;
    // Runs after the loop because it shapes the whole buffer in one go, whatever the segments
    // were.
    if (FadeOf(c)) RunFadeStep(c, active ? out : nullptr, n);
    if (active && c->directOut) {
        // The direct-out target receives the signal after fader and fade, hence unity gains.
        // Clearing outputValid then keeps this output from being counted a second time; post-fader
        // sends test the same flag and add nothing for such a channel.
        MixIntoTarget(out, c->directOut, kUnityGain, kUnityGain, 2, r, n);
        c->outputValid[r].store(0, std::memory_order_relaxed);
    }
    // Post-fader sends carry the fade applied above, while pre-fader sends take the untouched
    // input.
    if (unconditional) MixSends16(c, in, channels, r);
}

// The shortest of the three stages: it walks silence, automation and position as the others do and
// writes the output, but makes no pre-fader copy and feeds neither sends nor a direct out.
void GainStage8(EngineChannel* c, const void* samples, SInt32 r, bool callerActive, SInt32 channels)
{
    const UInt32 n = c->frames;
    const bool active = callerActive && (c->flags.load(std::memory_order_relaxed) & kChannelAudible) && samples &&
                        c->output[r] && !InSilentFade(FadeOf(c));
    SInt64 p = c->position;
    AutomationWalk walk(c);
    c->outputValid[r].store(active, std::memory_order_relaxed);
    const auto* in = static_cast<const UInt8*>(samples);
    auto* out = static_cast<SInt8*>(c->output[r]);
    UInt32 done = 0;
    while (done < n) {
        bool silence = false;
        UInt32 seg;
        if (c->silenceFrames) {
            seg = SilenceSegment(c, n - done);
            silence = true;
        } else {
            seg = walk.Segment(&p, n - done);
        }
        if (seg == 0) break;
        if (active) {
            const SInt32 gl = c->gainLeft.load(std::memory_order_relaxed), gr = c->gainRight.load(std::memory_order_relaxed);
            for (UInt32 i = 0; i < seg; ++i) {
                SInt8* d = out + 2 * (done + i);
                if (silence) {
                    d[0] = d[1] = 0;
                } else if (channels == 1) {
                    // Takes the offset off first, so that the gain scales around silence: an input
                    // of 192 is +64, and gain 16384 makes it 32.
                    const SInt32 s = in[done + i] - 128;
                    d[0] = static_cast<SInt8>(((s * gl) >> 15));
                    d[1] = static_cast<SInt8>(((s * gr) >> 15));
                } else {
                    d[0] = static_cast<SInt8>(((in[2 * (done + i)] - 128) * gl) >> 15);
                    d[1] = static_cast<SInt8>(((in[2 * (done + i) + 1] - 128) * gr) >> 15);
                }
            }
        }
        if (!silence) p += seg;
        done += seg;
    }
    c->position = p;
}

// Follows the 16-bit stage, with wetScale folded into the gains and a ramp over the buffer when
// the gain differs from that of the buffer before.
void GainStageFloat(EngineChannel* c, const void* samples, SInt32 r, bool callerActive, SInt32 channels)
{
    const UInt32 n = c->frames;
    SInt64 p = c->position;
    const bool unconditional = callerActive && (c->flags.load(std::memory_order_relaxed) & kChannelAudible) &&
                               !InSilentFade(FadeOf(c)) && samples;
    bool active = unconditional;
    auto* out = static_cast<float*>(c->output[r]);
    const auto* in = static_cast<const float*>(samples);
    const size_t inSamples = static_cast<size_t>(n) * static_cast<size_t>(channels);
    if (c->preFaderCopy) {
        // Zeroed when the channel does not play, so that readers of the copy find silence and not
        // the last buffer that played.
        if (in && unconditional) std::memcpy(c->preFaderCopy, in, inSamples * sizeof(float));
        else std::memset(c->preFaderCopy, 0, inSamples * sizeof(float));
    }
    // -1 stands for no ramp; real gains are taken to be 0 or more.
    SInt32 rampFromLeft = -1, rampFromRight = -1;
    {
        AutomationWalk walk(c);
        if (!walk.locked && c->automation)
            active = active && (c->gainLeft.load(std::memory_order_relaxed) || c->gainRight.load(std::memory_order_relaxed));
        if (!out) active = false;
        c->outputValid[r].store(active, std::memory_order_relaxed);
        UInt32 done = 0;
        while (done < n) {
            bool silence = false;
            UInt32 seg;
            if (c->silenceFrames) {
                seg = SilenceSegment(c, n - done);
                silence = true;
            } else {
                seg = walk.Segment(&p, n - done);
            }
            if (seg == 0) break;
            if (active) {
                float* d = out + 2 * done;
                if (silence) {
                    std::memset(d, 0, seg * 2 * sizeof(float));
                } else {
                    const float gl = static_cast<float>(c->gainLeft.load(std::memory_order_relaxed)) * c->wetScale / 32768.0f;
                    const float gr = static_cast<float>(c->gainRight.load(std::memory_order_relaxed)) * c->wetScale / 32768.0f;
                    const float* s = in + static_cast<size_t>(channels) * done;
                    if (channels == 2) {
                        // Four frames per turn; the loop behind it takes the 0 to 3 frames left
                        // over. Both must compute the same thing, or the sound would depend on the
                        // segment length.
                        UInt32 i = 0;
                        for (; i + 4 <= seg; i += 4) {
                            d[2 * i] = s[2 * i] * gl;
                            d[2 * i + 1] = s[2 * i + 1] * gr;
                            d[2 * i + 2] = s[2 * i + 2] * gl;
                            d[2 * i + 3] = s[2 * i + 3] * gr;
                            d[2 * i + 4] = s[2 * i + 4] * gl;
                            d[2 * i + 5] = s[2 * i + 5] * gr;
                            d[2 * i + 6] = s[2 * i + 6] * gl;
                            d[2 * i + 7] = s[2 * i + 7] * gr;
                        }
                        for (; i < seg; ++i) {
                            d[2 * i] = s[2 * i] * gl;
                            d[2 * i + 1] = s[2 * i + 1] * gr;
                        }
                    } else {
                        for (UInt32 i = 0; i < seg; ++i) {
                            d[2 * i] = s[i] * gl;
                            d[2 * i + 1] = s[i] * gr;
                        }
                    }
                }
            }
            if (!silence) p += seg;
            done += seg;
        }
        // A gain that changed since the last buffer is ramped over this one, so that fader
        // moves and automation steps do not click.
        const SInt32 gl = c->gainLeft.load(std::memory_order_relaxed), gr = c->gainRight.load(std::memory_order_relaxed);
        // A negative previous gain means there is no earlier buffer to ramp from. While a fade
        // runs no ramp is laid over it, since the fade step already shapes the same buffer.
        if (c->previousGainRight >= 0 && FadeOf(c) == kFadeNone && (c->previousGainLeft != gl || c->previousGainRight != gr)) {
            rampFromLeft = c->previousGainLeft;
            rampFromRight = c->previousGainRight;
        }
        // Stored for inactive buffers as well, so a channel that becomes audible again ramps from
        // its latest gain and not from one of long ago.
        c->previousGainLeft = gl;
        c->previousGainRight = gr;
        if (active && rampFromRight >= 0) {
            // From previous / current up to 1.0 across the buffer; a channel at gain 0 ends silent.
            const float fl = gl ? static_cast<float>(rampFromLeft) / static_cast<float>(gl) : 0.0f;
            // The samples already carry the current gain, so the ramp only corrects them. Going
            // from 8192 to 16384, the factor starts at 0.5, which is the old level, and rises
            // towards 1.0. The test for 0 avoids a division by zero.
            const float fr = gr ? static_cast<float>(rampFromRight) / static_cast<float>(gr) : 0.0f;
            const float step = n ? 1.0f / static_cast<float>(n) : 0.0f;
            for (UInt32 i = 0; i < n; ++i) {
                const float t = static_cast<float>(i) * step;
                out[2 * i] *= fl + (1.0f - fl) * t;
                out[2 * i + 1] *= fr + (1.0f - fr) * t;
            }
        }
    }
    c->position = p;
    if (FadeOf(c)) RunFadeStep(c, active ? out : nullptr, n);
    if (active && c->directOut) {
        // Unity again, as fader, ramp and fade are already in the output; the flag is cleared as
        // in the 16-bit stage.
        MixFloatIntoTarget(out, c->directOut, 1.0f, 1.0f, 2, r, n);
        c->outputValid[r].store(0, std::memory_order_relaxed);
    }
    if (unconditional) MixSendsFloat(c, in, channels, r);
}

// A leader and its members share one source block, in which their samples lie one after the other.
// The leader, taken at m = -1, uses the channel count passed in; members use their own
// streamChannels. The first empty member slot ends the list.
void RunGainStage(EngineChannel* c, const void* samples, SInt32 r, bool active, SInt32 channels)
{
    if (c->leaderSection) return;  // a member is run by its leader
    const auto* p = static_cast<const UInt8*>(samples);
    EngineChannel* ch = c;
    for (int m = -1; m < kMaxMemberChannels; ++m) {
        if (m >= 0) {
            ch = c->members[m];
            if (!ch) break;
            channels = ch->streamChannels;
        }
        // An idle channel is not processed, but the source pointer still moves over its part
        // below, or the following members would play the wrong samples.
        if (!ch->idle.load(std::memory_order_relaxed)) {
            if (ch->processBits <= 8) GainStage8(ch, p, r, active, channels);
            else if (ch->processBits <= 16) GainStage16(ch, p, r, active, channels);
            else GainStageFloat(ch, p, r, active, channels);
        }
        // The step is frames x bytes per sample x channels: 512 stereo frames of 16 bits put the
        // next member 2048 bytes further on. A null source stays null, and the members still run
        // so that their positions advance.
        if (p) p += static_cast<size_t>(ch->frames) * BytesPerSampleForBits(ch->processBits) * static_cast<size_t>(channels);
    }
}

// Clears the meters too, since no further buffer would bring them down. The result is the fade
// state that fits a stopped channel; it is only returned, and storing it is up to the caller.
UInt8 StopChannelStreaming(EngineChannel* c)
{
    c->streaming = 0;
    c->peakLeft.store(0, std::memory_order_relaxed);
    c->peakRight.store(0, std::memory_order_relaxed);
    return kFadeWaitRestart;
}

// Works in place on a buffer that other channels have already mixed into, so the channels feeding
// this bus must be rendered first. The order is automation, plug-in stage, volume and pan, then a
// strip's post-fader sends.
void RenderBusChannel(EngineChannel* b, SInt32 r)
{
    // Only a strip, or a bus whose first send names the bus itself, applies its own volume here;
    // the output of others is left as mixed.
    const bool selfRoute = b->stripOf != 0 || b->sends[0].bus == b->auxBus;
    const UInt32 n = b->frames;
    // Stands before the test for a missing buffer, so that a bus without output keeps its
    // automation in time.
    AdvanceAutomationWithoutAudio(b, n);
    void* out = b->output[r];
    if (!out) return;
    if (b->pluginStage) {
        if (b->stripOf) {
            // A strip's pre-fader sends leave here, ahead of both its plug-in stage and its
            // volume.
            for (const SendEntry& e : b->sends) {
                if (!e.bus) break;
                if (e.postFader || !b->outputValid[r].load(std::memory_order_relaxed)) continue;
                if (IsFloatPath(b))
                    MixFloatIntoTarget(static_cast<const float*>(out), gAuxBusChannels[e.bus - 1], e.gainLeft / 32768.0f,
                                       e.gainRight / 32768.0f, 2, r, n);
                else MixIntoTarget(out, gAuxBusChannels[e.bus - 1], e.gainLeft, e.gainRight, 2, r, n);
            }
        }
        if (b->latencyAlign) b->latencyAlign = 0;
        // A stage with inputs is run even when nothing was mixed into the bus. The buffer is
        // cleared and marked valid first, so that the stage reads silence instead of old samples.
        if (!b->outputValid[r].load(std::memory_order_relaxed) && b->pluginStage->inputCount) {
            std::memset(out, 0, n * b->bytesPerOutputFrame);
            b->outputValid[r].store(1, std::memory_order_relaxed);
        }
        b->halfValid[0].store(1, std::memory_order_relaxed);
        ProcessEngineChannel(b, out, out, n, kUnityGain, 0);
    }
    if (!selfRoute || !b->outputValid[r].load(std::memory_order_relaxed)) return;
    // The bus's own volume and pan, applied in place.
    const SInt32 gl = b->gainLeft.load(std::memory_order_relaxed), gr = b->gainRight.load(std::memory_order_relaxed);
    if (IsFloatPath(b)) {
        auto* d = static_cast<float*>(out);
        const float fl = gl / 32768.0f, fr = gr / 32768.0f;
        for (UInt32 i = 0; i < n; ++i) {
            d[2 * i] *= fl;
            d[2 * i + 1] *= fr;
        }
    } else if (gl != kUnityGain || gr != kUnityGain) {
        auto* d = static_cast<SInt16*>(out);
        for (UInt32 i = 0; i < n; ++i) {
            d[2 * i] = Sat16((d[2 * i] * gl) >> 15);
            d[2 * i + 1] = Sat16((d[2 * i + 1] * gr) >> 15);
        }
    }
    if (b->stripOf) {
        for (const SendEntry& e : b->sends) {
            if (!e.bus) break;
            // Only now does the buffer carry the strip's volume and pan, which post-fader sends
            // must include.
            if (!e.postFader) continue;
            if (IsFloatPath(b))
                MixFloatIntoTarget(static_cast<const float*>(out), gAuxBusChannels[e.bus - 1], e.gainLeft / 32768.0f,
                                   e.gainRight / 32768.0f, 2, r, n);
            else MixIntoTarget(out, gAuxBusChannels[e.bus - 1], e.gainLeft, e.gainRight, 2, r, n);
        }
    }
}

// Plays one block of a recording input through the channel. A block taken from the stream has to
// be released again on the way out; when none is ready there is nothing to release, and the output
// is marked invalid so that old samples are not heard.
void ProcessRecordInput(EngineChannel* c, RecordStream* rs, SInt32 r)
{
    const void* block = TakeMonitorBlock(rs);
    if (!block) {
        c->outputValid[r].store(0, std::memory_order_relaxed);
        return;
    }
    const UInt32 n = std::min<UInt32>(c->frames, rs->blockFrames);
    const void* input = block;
    SInt32 channels = rs->channels;
    // The conversion writes to the channel's own buffer and leaves the stream's block as it was.
    // Without that buffer the block goes on unconverted, together with the stream's own channel
    // count.
    if (rs->channels != c->streamChannels && c->inputBuffer) {
        // Stereo to mono takes the left sample; mono to stereo doubles it.
        const bool wide = rs->sampleBits > 16;
        for (UInt32 i = 0; i < n; ++i) {
            if (c->streamChannels == 1) {
                if (wide) static_cast<float*>(c->inputBuffer)[i] = static_cast<const float*>(block)[2 * i];
                else static_cast<SInt16*>(c->inputBuffer)[i] = static_cast<const SInt16*>(block)[2 * i];
            } else if (wide) {
                static_cast<float*>(c->inputBuffer)[2 * i] = static_cast<float*>(c->inputBuffer)[2 * i + 1] =
                    static_cast<const float*>(block)[i];
            } else {
                static_cast<SInt16*>(c->inputBuffer)[2 * i] = static_cast<SInt16*>(c->inputBuffer)[2 * i + 1] =
                    static_cast<const SInt16*>(block)[i];
            }
        }
        input = c->inputBuffer;
        channels = c->streamChannels;
    }
    // The first block that arrives ends the wait for the input.
    if (FadeOf(c) == kFadeRecordPending) SetFade(c, kFadeNone);
    // The gain stage plays only channels with this flag, so it is raised for the length of the
    // call. The old flags tell whether it was already set; it is cleared again only if it was not,
    // and the atomic bit operations keep changes that other threads make to other bits.
    const UInt32 was = c->flags.fetch_or(kChannelAudible, std::memory_order_relaxed);
    const void* s = ProcessEngineChannel(c, input, c->pluginOutput[r], n, kUnityGain, 0);
    RunGainStage(c, s, r, true, channels);
    if (!(was & kChannelAudible)) c->flags.fetch_and(~kChannelAudible, std::memory_order_relaxed);
    // Comes after the gain stage, because `s` may still point into the block.
    ReleaseMonitorBlock(rs);
    if (!gInputClipWatch) return;
    // The right peak counts only for a stereo stream.
    const bool clip = rs->peakLeft.load(std::memory_order_relaxed) >= 32767 ||
                      (rs->channels == 2 && rs->peakRight.load(std::memory_order_relaxed) >= 32767);
    // Counts frames of clipping without a break; one block below full scale sets it back to 0.
    // With a limit of 1000 and blocks of 512 the count goes 512, 1024, and the input is detached
    // on the second block.
    c->clipFrames = clip ? c->clipFrames + n : 0;
    if (c->clipFrames > c->clipLimit) {
        AttachRecordStream(c, nullptr);
        SetSystemWarning(4);
    }
}

// ---- Mix layouts of the plug-in stage ----------------------------------------------------------

SInt32 ComputeLayoutCode(SInt32 sourceChannels, SInt32 chainOutputs, SInt32 sampleBits, bool diskChannel,
                         bool floatFile, bool bus, SInt16 runMode, bool multiOutput)
{
    sourceChannels = std::max<SInt32>(1, sourceChannels);
    // Gives 0 for mono to mono, 1 for mono to stereo, 2 for stereo to mono and 3 for stereo to
    // stereo. Chains with more than two outputs count as two.
    SInt32 code = 2 * sourceChannels - 3 + std::min<SInt32>(chainOutputs, 2);
    if (sampleBits > 16) {
        if (diskChannel && !floatFile) {
            code += sampleBits < 25 ? 18 : 12;
        } else {
            code += 6;
            // A stereo float bus with a one-output chain comes to 2 + 6 = 8 and is moved to 11,
            // the layout that adds the single wet output to both sides and keeps the result
            // stereo.
            if (bus && chainOutputs == 1) code = code == 6 ? 7 : code == 8 ? 11 : code;
        }
    }
    if (!IsBusRunMode(runMode)) {
        // Moves the layouts whose output width differs from the source: for 16-bit samples 1
        // becomes 4, which stays mono, and 2 becomes 5, which stays stereo.
        if (code > 0 && (code % 6 == 1 || code % 6 == 2)) code += 3;
    } else if (multiOutput) {
        code += 24;
    }
    return code;
}

namespace {

// Big-endian 24-bit samples.
inline SInt32 Read24(const UInt8* p) { return static_cast<SInt32>((static_cast<UInt32>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8)) >> 8; }
// Stores the high byte first and reports whether the value had to be limited: 8388608 is written
// as 8388607 and gives true.
inline bool Write24(UInt8* p, SInt64 v)
{
    const bool clip = v > 8388607 || v < -8388608;
    const auto s = static_cast<SInt32>(std::clamp<SInt64>(v, -8388608, 8388607));
    p[0] = static_cast<UInt8>(s >> 16);
    p[1] = static_cast<UInt8>(s >> 8);
    p[2] = static_cast<UInt8>(s);
    return clip;
}
// Only ever sets the flag, so one flag gathers the clipping of a whole block; the caller has to
// clear it beforehand. The cast drops the fraction towards zero.
inline SInt16 Clip16(float v, UInt8* clipped)
{
    if (v > 32767.0f || v < -32768.0f) *clipped = 1;
    return static_cast<SInt16>(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace

bool MixStageOutput(SInt32 layout, const void* dry, const float* const* wet, SInt32 wetOutputs, void* output,
                    UInt32 frames, const StageLevels& lv, UInt8* clipped)
{
    // A dry level of 128 gives 0.5; 256 is full level.
    const float dryScale = static_cast<float>(lv.dryLevel) / 256.0f;
    const auto* d16 = static_cast<const SInt16*>(dry);
    const auto* df = static_cast<const float*>(dry);
    const auto* d24 = static_cast<const UInt8*>(dry);
    auto* o16 = static_cast<SInt16*>(output);
    auto* of = static_cast<float*>(output);
    auto* o24 = static_cast<UInt8*>(output);
    const float wg = lv.wetGain;
    // Wet samples are floats, so a 16-bit output takes wetGain as it is, while a float output
    // needs it divided: 32768 becomes 1.0.
    const float wgf = lv.wetGain / 32768.0f;
    // An output the chain does not have reads as 0, so the layouts may ask for a second output, or
    // the odd half of a pair, without checking.
    auto w = [&](SInt32 k, UInt32 i) { return k < wetOutputs && wet[k] ? wet[k][i] : 0.0f; };
    switch (layout) {
    case 0:
    case 4:
        for (UInt32 i = 0; i < frames; ++i) o16[i] = Clip16(d16[i] * dryScale + w(0, i) * wg, clipped);
        return true;
    case 1:
        for (UInt32 i = 0; i < frames; ++i) {
            // The shortcuts give what the full sum would with a part left out: no dry input at dry
            // level 0, and the dry sample alone on both sides when the wet gain is next to
            // nothing.
            if (lv.dryLevel == 0) {
                o16[2 * i] = Clip16(w(0, i) * wg, clipped);
                o16[2 * i + 1] = Clip16(w(1, i) * wg, clipped);
            } else if (wg <= 0.01f) {
                o16[2 * i] = o16[2 * i + 1] = Clip16(d16[i] * dryScale, clipped);
            } else {
                o16[2 * i] = Clip16(d16[i] * dryScale + w(0, i) * wg, clipped);
                o16[2 * i + 1] = Clip16(d16[i] * dryScale + w(1, i) * wg, clipped);
            }
        }
        return true;
    case 2:
        for (UInt32 i = 0; i < frames; ++i)
            o16[i] = Clip16((d16[2 * i] * dryScale + d16[2 * i + 1] * dryScale) / 2.0f + w(0, i) * wg, clipped);
        return true;
    case 3:
        // Output pairs lie one after the other, each with frames x 2 interleaved samples: with 6
        // wet outputs and 512 frames they start at samples 0, 1024 and 2048. At least one pair is
        // written even for a chain with fewer than two outputs, so the output buffer must have
        // room for it.
        for (SInt32 pair = 0; pair * 2 < std::max<SInt32>(wetOutputs, 2); ++pair) {
            SInt16* o = o16 + static_cast<size_t>(pair) * frames * 2;
            const float ds = pair == 0 ? dryScale : 0.0f;  // the dry signal goes to the first outputs only
            for (UInt32 i = 0; i < frames; ++i) {
                o[2 * i] = Clip16(d16[2 * i] * ds + w(2 * pair, i) * wg, clipped);
                o[2 * i + 1] = Clip16(d16[2 * i + 1] * ds + w(2 * pair + 1, i) * wg, clipped);
            }
        }
        return true;
    case 5:
        for (UInt32 i = 0; i < frames; ++i) {
            // The single wet output is shared between the sides at half level each.
            const float half = w(0, i) * wg / 2.0f;
            o16[2 * i] = Clip16(d16[2 * i] * dryScale + half, clipped);
            o16[2 * i + 1] = Clip16(d16[2 * i + 1] * dryScale + half, clipped);
        }
        return true;
    case 6:
        for (UInt32 i = 0; i < frames; ++i) of[i] = w(0, i) * wgf + (lv.dryLevel ? df[i] * lv.dryFactor : 0.0f);
        return true;
    case 8:
        for (UInt32 i = 0; i < frames; ++i) {
            // Passes the plug-in output on unchanged when there is no dry part and the wet gain is
            // unity.
            if (lv.dryFactor == 0.0f && wgf == 1.0f) of[i] = w(0, i);
            else of[i] = (df[2 * i] + df[2 * i + 1]) * 0.5f * lv.dryFactor + w(0, i) * wgf;
        }
        return true;
    case 9:
        // The float form of layout 3, with the same order of pairs and the dry signal in the first
        // pair only.
        for (SInt32 pair = 0; pair * 2 < std::max<SInt32>(wetOutputs, 2); ++pair) {
            float* o = of + static_cast<size_t>(pair) * frames * 2;
            const float dk = pair == 0 ? lv.dryFactor : 0.0f;
            for (UInt32 i = 0; i < frames; ++i) {
                o[2 * i] = df[2 * i] * dk + w(2 * pair, i) * wgf;
                o[2 * i + 1] = df[2 * i + 1] * dk + w(2 * pair + 1, i) * wgf;
            }
        }
        return true;
    case 10:
        for (UInt32 i = 0; i < frames; ++i)
            of[i] = (w(0, i) + w(1, i)) * wgf * 0.5f + (df[2 * i] + df[2 * i + 1]) * 0.5f * lv.dryFactor;
        return true;
    case 11:
        for (UInt32 i = 0; i < frames; ++i) {
            // Both sides take the single wet output at its full gain, unlike layout 5, which
            // halves it.
            of[2 * i] = df[2 * i] * lv.dryFactor + w(0, i) * wgf;
            of[2 * i + 1] = df[2 * i + 1] * lv.dryFactor + w(0, i) * wgf;
        }
        return true;
    case 18:
    case 22:
        for (UInt32 i = 0; i < frames; ++i) {
            const SInt64 dv = layout == 18 ? Read24(d24 + 3 * i)
                                           : (static_cast<SInt64>(Read24(d24 + 6 * i)) + Read24(d24 + 6 * i + 3)) / 2;
            // The factor 256 lifts the wet part from 16-bit to 24-bit scale: 0.5 at a gain of
            // 32768 gives 4194304. The dry part stays in integers, so 1000 at dry level 128 adds
            // 500. The 64-bit sum cannot wrap before Write24 limits it.
            const auto v = static_cast<SInt64>(static_cast<double>(w(0, i)) * wg * 256.0) + dv * lv.dryLevel / 256;
            if (Write24(o24 + 3 * i, v)) *clipped = 1;
        }
        return true;
    case 23:
        for (UInt32 i = 0; i < frames; ++i)
            for (int k = 0; k < 2; ++k) {
                const SInt64 dv = Read24(d24 + 6 * i + 3 * k);
                const auto v = static_cast<SInt64>(static_cast<double>(w(k, i)) * wg * 256.0) + dv * lv.dryLevel / 256;
                if (Write24(o24 + 6 * i + 3 * k, v)) *clipped = 1;
            }
        return true;
    // Output and clip flag are untouched here, so the caller must act on false or the buffer keeps
    // what it held before.
    default: return false;
    }
}
