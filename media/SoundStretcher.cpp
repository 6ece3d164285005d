/*
 * Passes frames through one SoundTouch object kept behind a private Impl: Put feeds it and Receive
 * takes what is ready. Configure has to come before the first Put, which needs the channel count,
 * and Flush after the last, with Receive called again for the rest.
 */
#include "media/SoundStretcher.h"

#include <soundtouch/SoundTouch.h>

#include <exception>

static_assert(sizeof(soundtouch::SAMPLETYPE) == sizeof(float), "the library is built for float samples");

struct SoundStretcher::Impl {
    soundtouch::SoundTouch touch;
};

SoundStretcher::SoundStretcher() : impl_(std::make_unique<Impl>()) {}
SoundStretcher::~SoundStretcher() = default;

bool SoundStretcher::Configure(float rate, SInt32 channels, double tempoPercent, double semitones, std::string* error)
{
    try {
        auto& t = impl_->touch;
        t.setSampleRate(static_cast<unsigned>(rate > 0 ? rate : 44100));
        // A negative count becomes 0, which the library refuses; cast as it is, it would turn into
        // a huge number.
        t.setChannels(static_cast<unsigned>(channels < 0 ? 0 : channels));
        t.setTempoChange(tempoPercent);
        t.setPitchSemiTones(semitones);
        t.setRateChange(0);
        t.setSetting(SETTING_USE_QUICKSEEK, 0);
        t.setSetting(SETTING_USE_AA_FILTER, 1);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool SoundStretcher::Put(const float* frames, SInt64 count, std::string* error)
{
    try {
        if (count > 0) impl_->touch.putSamples(frames, static_cast<unsigned>(count));
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

SInt64 SoundStretcher::Receive(float* frames, SInt64 maxFrames)
{
    if (maxFrames <= 0) return 0;
    return impl_->touch.receiveSamples(frames, static_cast<unsigned>(maxFrames));
}

void SoundStretcher::Flush()
{
    // There is no way to report an error here, so an exception ends in this method.
    try {
        impl_->touch.flush();
    } catch (const std::exception&) {
    }
}
