#include "midi/PitchLfo.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioDriver.h"
#include "midi/InputPorts.h"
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

}  // namespace

bool StepPitchLfo(PitchLfoRecord* lfo, float step, UInt8 message[3])
{
    const float period = lfo->period > 0.0f ? lfo->period : 1.0f;
    float v = 0.0f;
    if (lfo->sine) {
        v = std::sin(lfo->phase * 2.0f * static_cast<float>(M_PI) / period) * lfo->depth;
    } else if (lfo->halfWidth > 0.0f) {
        const float h = lfo->halfWidth;
        float f = h + lfo->phase;
        if (f >= period) f -= period;
        v = ((f >= 2.0f * h ? period - f : f) * 2.0f / (2.0f * h) - 1.0f) * lfo->depth;
    } else {
        v = lfo->depth;
    }
    const UInt16 value = static_cast<UInt16>(std::clamp<long>(std::lround(v) + lfo->centre, 0, 16383));
    lfo->phase += step;
    if (lfo->phase >= period) {
        lfo->phase -= period;
        if (lfo->periodChange != 0 && lfo->period + lfo->periodChange > 0) {
            lfo->period += lfo->periodChange;
            lfo->halfWidth = lfo->period / 4.0f;
        }
    }
    if (value == lfo->lastValue) return false;
    lfo->lastValue = value;
    message[0] = static_cast<UInt8>(0xE0 | (lfo->channel & 0x0F));
    message[1] = static_cast<UInt8>(value & 0x7F);
    message[2] = static_cast<UInt8>((value >> 7) & 0x7F);
    return true;
}

void RunPitchLfos()
{
    if (gOfflineDriver) return;
    PitchLfoRecord& k = gKeyboardLfo;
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
        k.lastValue = 0xFFFF;
    }
    const SInt32 ppq = gPPQ > 0 ? gPPQ : 384;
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
    if (on) gKeyboardLfoRestart.store(true);
    else if (gKeyboardLfoOn.load()) gKeyboardLfoReturn.store(true);
    gKeyboardLfoOn.store(on, std::memory_order_release);
}

void SetKeyboardVibratoCentre(UInt16 centre) { gKeyboardLfoCentre.store(std::min<UInt16>(centre, 16383)); }

void SetKeyboardVibratoChannel(UInt8 channel) { gKeyboardLfoChannel.store(static_cast<UInt8>(channel & 0x0F)); }

bool KeyboardVibratoOn() { return gKeyboardLfoOn.load(); }
