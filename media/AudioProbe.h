#pragma once
// The format probe that every reader of audio data uses: CAF, then AIFF, then WAV.

#include "media/AudioFileHeaders.h"

// Tries the CAF reader from the file's current position, then the AIFF and WAV readers from
// offset 0; the first success, else the WAV reader's error. For WAV, frames = sample bytes /
// (channels x bits / 8), 0 when that is 0.
OSErr ProbeAudioFile(HANDLE file, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset, float* rate);
