#pragma once
// A time stretcher and pitch shifter for interleaved float samples, over Debian's SoundTouch
// library. Only this file's source sees the library; its exceptions never leave it.

#include <memory>
#include <string>

#include "platform/toolbox/MacTypes.h"

class SoundStretcher {
public:
    SoundStretcher();
    ~SoundStretcher();
    SoundStretcher(const SoundStretcher&) = delete;
    SoundStretcher& operator=(const SoundStretcher&) = delete;

    // The rate, the channel count, the tempo change in percent (positive plays faster, so the
    // result is shorter) and the pitch shift in semitones. False, with the library's message, for
    // what it refuses (a channel count outside 1..16, for one).
    bool Configure(float rate, SInt32 channels, double tempoPercent, double semitones, std::string* error);
    // Interleaved frames in; up to `maxFrames` frames out (the count given back).
    bool Put(const float* frames, SInt64 count, std::string* error);
    SInt64 Receive(float* frames, SInt64 maxFrames);
    // The frames still held inside are pushed out (Receive then gives them).
    void Flush();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
