/*
 * Steps pitch-bend LFOs on the timer thread: a triangle for each mixer channel with a vibrato,
 * sent through that channel's routine, and one sine for the keyboard, fed into the MIDI input.
 * Other threads mostly leave requests in atomics, which RunPitchLfos picks up on its next pass.
 * SetUpChannelVibrato stores a channel's settings and then raises its version; StepChannelLfo
 * notices the new version and copies them into its own record. ChannelVibratoInput turns played
 * controllers into a wanted depth and played bends into a new centre. Both kinds of LFO share
 * StepPitchLfo, which yields a message only when the bend value changes.
 */
#include "midi/PitchLfo.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioDriver.h"
#include "midi/InputPorts.h"
#include "midi/OutputDialogs.h"
#include "midi/PortMenu.h"
#include "midi/Scheduler.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

namespace {

// The keyboard's LFO: the user-interface thread switches it and moves its centre, the timer
// thread steps it; the timer thread alone touches the record.
PitchLfoRecord gKeyboardLfo;
std::atomic<bool> gKeyboardLfoOn{false};
std::atomic<bool> gKeyboardLfoRestart{false};
std::atomic<bool> gKeyboardLfoReturn{false};  // switched off: the centre goes out once
std::atomic<UInt16> gKeyboardLfoCentre{8192};
std::atomic<UInt8> gKeyboardLfoChannel{0};

void PlayIntoInput(const UInt8 message[3]) { InjectInputMessage(message[0], message[1], message[2]); }

// A channel's vibrato. The user-interface thread sets it up (the fields under `version`), the
// players and the thru path steer it (`wantedDepth`, `centre`); the timer thread alone steps
// `lfo`, under the engine lock, which the players hold too.
struct ChannelLfo {
    std::atomic<bool> enabled{false};
    // Raised after the settings below are stored; a difference from `seenVersion` tells the timer
    // thread to copy them into `lfo`.
    std::atomic<UInt32> version{0};
    std::atomic<PortSendRoutine> routine{nullptr};
    std::atomic<UInt16> period{0};
    std::atomic<SInt16> periodChange{0};
    std::atomic<UInt16> maxDepth{0};
    std::atomic<UInt16> controller{1};
    std::atomic<UInt8> port{0};
    std::atomic<UInt8> channel{0};
    // In pitch-bend steps; 0 keeps an enabled vibrato at rest.
    std::atomic<UInt16> wantedDepth{0};
    std::atomic<UInt16> centre{8192};
    // The timer thread's.
    PitchLfoRecord lfo;
    UInt32 seenVersion = 0;
    bool live = false;  // its bends have left the centre since it last stopped
};

ChannelLfo gChannelLfos[kMaxMixerChannels];
// It only grows, so a channel whose vibrato was switched off is still stepped and can send its
// return to the centre.
std::atomic<UInt32> gChannelLfoTop{0};  // one past the last channel whose vibrato was ever on

// Converts cents to bend steps, rounded, with 8192 steps for the whole range of `bendRange`
// semitones: 50 cents at range 2 give (409600 + 100) / 200 = 2048. A range of 0 gives no depth
// instead of a division by zero.
UInt16 DepthInSteps(UInt16 cents, UInt8 bendRange)
{
    if (bendRange == 0) return 0;
    return static_cast<UInt16>(std::min<UInt32>(8192, (static_cast<UInt32>(cents) * 8192 + bendRange * 50u) / (bendRange * 100u)));
}

// The 14-bit value goes out low seven bits first, so the rest position 8192 is sent as 0, 64.
void SendBend(PortSendRoutine routine, UInt8 port, UInt8 channel, UInt16 value)
{
    if (routine)
        SendMidiMessage(routine, port, static_cast<UInt8>(0xE0 | (channel & 0x0F)), static_cast<UInt8>(value & 0x7F),
                        static_cast<UInt8>((value >> 7) & 0x7F));
}

// Back at the centre with the period it began with, its phase at the start.
void StopChannelLfo(ChannelLfo& c, bool send)
{
    PitchLfoRecord& l = c.lfo;
    const UInt16 centre = c.centre.load(std::memory_order_relaxed);
    l.phase = 0.0f;
    l.depth = 0;
    const UInt16 p = c.period.load(std::memory_order_relaxed);
    // StepPitchLfo may have changed the period, so it is loaded afresh here; 0 becomes 1 to keep
    // the triangle's half-width above zero.
    l.period = p > 0 ? p : 1.0f;
    l.halfWidth = l.period / 4.0f;
    l.centre = centre;
    // Uses the output held in the record, not the one in the atomics, so after a change of port
    // the centre still reaches the port that was bent.
    if (send && l.lastValue != centre) SendBend(l.send, l.port, l.channel, centre);
    l.lastValue = centre;
    c.live = false;
}

void StepChannelLfo(ChannelLfo& c)
{
    PitchLfoRecord& l = c.lfo;
    // The acquire pairs with the release in SetUpChannelVibrato: once the new version is seen, the
    // relaxed loads below see the settings stored before it.
    const UInt32 version = c.version.load(std::memory_order_acquire);
    if (version != c.seenVersion) {
        // Set up anew: the pitch goes back to the centre on the output it swung on, and the
        // swing starts over with the new settings.
        if (c.live) StopChannelLfo(c, true);
        l.send = c.routine.load(std::memory_order_relaxed);
        l.port = c.port.load(std::memory_order_relaxed);
        l.channel = c.channel.load(std::memory_order_relaxed);
        l.sine = false;
        l.periodChange = c.periodChange.load(std::memory_order_relaxed);
        // Nothing is sent: this only loads the new period and takes the centre as the last value,
        // so the first step on the new output is compared with it.
        StopChannelLfo(c, false);
        c.seenVersion = version;
    }
    const bool on = c.enabled.load(std::memory_order_acquire);
    // The wanted depth may have been scaled from a larger maximum before the settings changed, so
    // it is capped again here.
    const UInt16 want = on ? std::min(c.wantedDepth.load(std::memory_order_relaxed), c.maxDepth.load(std::memory_order_relaxed)) : 0;
    if (want == 0) {
        // Stopping clears both `live` and the depth, so the centre goes out at most once and later
        // idle passes end here.
        if (c.live || l.depth != 0) StopChannelLfo(c, true);
        return;
    }
    l.centre = c.centre.load(std::memory_order_relaxed);
    l.depth = want;
    UInt8 message[3];
    if (StepPitchLfo(&l, 1.0f, message)) {
        c.live = true;
        SendMidiMessage(l.send, l.port, message[0], message[1], message[2]);
    }
}

}  // namespace

// The value is taken at the current phase before the phase advances, so an LFO starting at phase 0
// begins at its centre.
bool StepPitchLfo(PitchLfoRecord* lfo, float step, UInt8 message[3])
{
    const float period = lfo->period > 0.0f ? lfo->period : 1.0f;
    float v = 0.0f;
    if (lfo->sine) {
        v = std::sin(lfo->phase * 2.0f * static_cast<float>(M_PI) / period) * lfo->depth;
    } else if (lfo->halfWidth > 0.0f) {
        const float h = lfo->halfWidth;
        // Shifting by h makes the triangle start at its middle. With period 96 and h 24, phase 0
        // gives f = 24 and 0, phase 24 gives f = 48 and +depth, phase 48 gives 0 again, and phase
        // 72 wraps f to 0 and gives -depth.
        float f = h + lfo->phase;
        if (f >= period) f -= period;
        v = ((f >= 2.0f * h ? period - f : f) * 2.0f / (2.0f * h) - 1.0f) * lfo->depth;
    } else {
        v = lfo->depth;
    }
    // A centre near either end flattens the swing there: 16000 + 512 is held at 16383.
    const UInt16 value = static_cast<UInt16>(std::clamp<long>(std::lround(v) + lfo->centre, 0, 16383));
    lfo->phase += step;
    if (lfo->phase >= period) {
        lfo->phase -= period;
        // The half-width must follow the period, or the triangle would no longer fit it. A change
        // that would bring the period to zero or below is skipped.
        if (lfo->periodChange != 0 && lfo->period + lfo->periodChange > 0) {
            lfo->period += lfo->periodChange;
            lfo->halfWidth = lfo->period / 4.0f;
        }
    }
    // The phase has already moved on, so an unchanged value saves a message without slowing the
    // swing.
    if (value == lfo->lastValue) return false;
    lfo->lastValue = value;
    message[0] = static_cast<UInt8>(0xE0 | (lfo->channel & 0x0F));
    message[1] = static_cast<UInt8>(value & 0x7F);
    message[2] = static_cast<UInt8>((value >> 7) & 0x7F);
    return true;
}

void RunPitchLfos()
{
    // Leaving before the flags are read keeps a pending keyboard return or restart for the first
    // pass after the offline run.
    if (gOfflineDriver) return;
    const UInt32 top = gChannelLfoTop.load(std::memory_order_acquire);
    for (UInt32 i = 0; i < top; ++i) StepChannelLfo(gChannelLfos[i]);
    PitchLfoRecord& k = gKeyboardLfo;
    // Handled before the on test, because switching off has already cleared that flag. The centre
    // goes to the channel of the last step, which is the one left bent even if the keyboard
    // channel has changed since.
    if (gKeyboardLfoReturn.exchange(false)) {
        const UInt16 centre = gKeyboardLfoCentre.load();
        const UInt8 back[3] = {static_cast<UInt8>(0xE0 | (k.channel & 0x0F)), static_cast<UInt8>(centre & 0x7F),
                               static_cast<UInt8>((centre >> 7) & 0x7F)};
        k.lastValue = centre;
        PlayIntoInput(back);
    }
    if (!gKeyboardLfoOn.load(std::memory_order_acquire)) return;
    if (gKeyboardLfoRestart.exchange(false)) {
        k.phase = 0.0f;
        k.sine = true;
        k.depth = kKeyboardVibratoDepth;
        k.periodChange = 0;
        // No 14-bit value equals 0xFFFF, so the first step after a restart sends its bend even at
        // the centre.
        k.lastValue = 0xFFFF;
    }
    const SInt32 ppq = gPPQ > 0 ? gPPQ : 384;
    // Recomputed on each pass to follow the resolution: 384 ticks per quarter give a period of
    // 128. The floor of 3 keeps it usable at tiny resolutions.
    k.period = static_cast<float>(std::max<SInt32>(3, ppq / 3));
    k.channel = gKeyboardLfoChannel.load();
    k.centre = gKeyboardLfoCentre.load();
    UInt8 message[3];
    if (k.depth > 0 && StepPitchLfo(&k, 1.0f, message)) PlayIntoInput(message);
}

void SetKeyboardVibrato(bool on, UInt8 channel, UInt16 centre)
{
    gKeyboardLfoChannel.store(static_cast<UInt8>(channel & 0x0F));
    gKeyboardLfoCentre.store(std::min<UInt16>(centre, 16383));
    // The restart request is stored before the on flag, so a pass that sees the LFO newly on also
    // finds the request. Switching off asks for a return only if it was on.
    if (on) gKeyboardLfoRestart.store(true);
    else if (gKeyboardLfoOn.load()) gKeyboardLfoReturn.store(true);
    gKeyboardLfoOn.store(on, std::memory_order_release);
}

void SetKeyboardVibratoCentre(UInt16 centre) { gKeyboardLfoCentre.store(std::min<UInt16>(centre, 16383)); }

void SetKeyboardVibratoChannel(UInt8 channel) { gKeyboardLfoChannel.store(static_cast<UInt8>(channel & 0x0F)); }

bool KeyboardVibratoOn() { return gKeyboardLfoOn.load(); }

// A null record, or an index beyond the main channels, leaves `on` false and so switches a running
// vibrato off.
void SetUpChannelVibrato(UInt32 index, const MixerChannel* channel)
{
    if (index >= kMaxMixerChannels) return;
    ChannelLfo& c = gChannelLfos[index];
    bool on = false;
    PortSendRoutine routine = nullptr;
    UInt8 port = 0, midiChannel = 0;
    UInt16 period = 0, depth = 0, controller = 1;
    SInt16 change = 0;
    if (channel && index < std::min(gMainChannelCount, MixerRecordCount())) {
        const ChannelVibrato v = GetChannelVibrato(channel);
        const UInt8 kind = channel->layerPortKind[0];
        depth = DepthInSteps(v.depth, channel->bendRange);
        routine = MixerLayerRoutine(index, 0);
        port = channel->layerPort[0];
        midiChannel = channel->layerChannel[0] & 0x0F;
        period = v.duration;
        change = v.delta;
        controller = std::clamp<UInt16>(v.controller, 1, kVibratoPressure);
        // Audio drivers' channels play no MIDI; a vibrato of no period or no depth never swings.
        on = (v.resetFlags & 0x90) == 0x90 && period > 0 && depth > 0 && routine && kind != kPortKindOff &&
             !FindAudioDriverById(kind);
    }
    const bool was = c.enabled.load();
    // A channel that was off and stays off must not raise `gChannelLfoTop`.
    if (!on && !was) return;
    // Set up as it was: it swings on undisturbed.
    if (on && was && c.routine.load() == routine && c.port.load() == port && c.channel.load() == midiChannel &&
        c.period.load() == period && c.periodChange.load() == change && c.maxDepth.load() == depth &&
        c.controller.load() == controller)
        return;
    if (on) {
        c.routine.store(routine, std::memory_order_relaxed);
        c.port.store(port, std::memory_order_relaxed);
        c.channel.store(midiChannel, std::memory_order_relaxed);
        c.period.store(period, std::memory_order_relaxed);
        c.periodChange.store(change, std::memory_order_relaxed);
        c.maxDepth.store(depth, std::memory_order_relaxed);
        c.controller.store(controller, std::memory_order_relaxed);
        // A vibrato switched on waits for its controller, around the bend's rest.
        if (!was) {
            c.wantedDepth.store(0, std::memory_order_relaxed);
            c.centre.store(8192, std::memory_order_relaxed);
        }
    }
    // Raised for switching off too, which makes the next step return a live vibrato to its centre.
    c.version.fetch_add(1, std::memory_order_release);
    c.enabled.store(on, std::memory_order_release);
    UInt32 top = gChannelLfoTop.load();
    // A failed exchange reloads `top`, so the loop ends as soon as the mark covers this index,
    // whoever raised it.
    while (index + 1 > top && !gChannelLfoTop.compare_exchange_weak(top, index + 1)) {}
}

void SetUpChannelVibratos()
{
    const UInt32 main = std::min(gMainChannelCount, MixerRecordCount());
    // Goes past the main channels up to the old mark: with 8 channels and a mark of 12, indexes 8
    // to 11 get a null record and are switched off.
    const UInt32 top = std::max(gChannelLfoTop.load(), std::min<UInt32>(main, kMaxMixerChannels));
    for (UInt32 i = 0; i < top && i < kMaxMixerChannels; ++i) SetUpChannelVibrato(i, i < main ? MixerChannelAt(i) : nullptr);
}

VibratoAnswer ChannelVibratoInput(UInt32 index, UInt8 status, UInt8 data1, UInt8 data2, bool onTimerThread, UInt16* centre)
{
    if (index >= kMaxMixerChannels) return kVibratoPass;
    ChannelLfo& c = gChannelLfos[index];
    if (!c.enabled.load(std::memory_order_acquire)) return kVibratoPass;
    const UInt8 kind = status & 0xF0;
    if (kind == 0xE0) {
        // The vibrato swings around where the bend puts the pitch; the bend itself is heard.
        c.centre.store(static_cast<UInt16>((data1 & 0x7F) | (data2 & 0x7F) << 7), std::memory_order_relaxed);
        return kVibratoPass;
    }
    const UInt16 controller = c.controller.load(std::memory_order_relaxed);
    UInt8 value;
    if (kind == 0xB0 && controller < kVibratoPressure && (data1 & 0x7F) == controller) value = data2 & 0x7F;
    else if (kind == 0xD0 && controller == kVibratoPressure) value = data1 & 0x7F;
    else return kVibratoPass;
    // Controller 127 gives the full depth; 64 with a maximum of 2048 gives 131072 / 127 = 1032.
    c.wantedDepth.store(static_cast<UInt16>(value * c.maxDepth.load(std::memory_order_relaxed) / 127), std::memory_order_relaxed);
    // Off the timer thread `lfo` must not be touched, so a 0 is only stored and StepChannelLfo
    // makes the stop.
    if (value != 0 || !onTimerThread) return kVibratoTaken;
    // Stopped where the controller came: the centre goes out in its place when the pitch is off it.
    const bool away = c.lfo.lastValue != c.centre.load(std::memory_order_relaxed);
    // `away` had to be read first, since this sets the last value to the centre. It sends nothing
    // because the caller is told to send the bend.
    StopChannelLfo(c, false);
    if (!away) return kVibratoTaken;
    if (centre) *centre = c.lfo.lastValue;
    return kVibratoCentre;
}

bool ChannelVibratoOn(UInt32 index) { return index < kMaxMixerChannels && gChannelLfos[index].enabled.load(); }

UInt16 ChannelVibratoDepth(UInt32 index)
{
    if (!ChannelVibratoOn(index)) return 0;
    const ChannelLfo& c = gChannelLfos[index];
    // Capped just as StepChannelLfo caps it, so both agree after the maximum was lowered.
    return std::min(c.wantedDepth.load(), c.maxDepth.load());
}
