/*
 * A header that one reader rejects is followed by a seek to 0 before the next tries, and a failed
 * seek returns its own error.
 */
#include "media/AudioProbe.h"

OSErr ProbeAudioFile(HANDLE file, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset, float* rate)
{
    *format = AudioFormatInfo{};
    if (ReadCafHeader(file, format, frames, dataOffset, rate, false) == noErr) return noErr;
    if (OSErr err = SeekFile(file, 0)) return err;
    if (ReadAiffHeader(file, format, frames, dataOffset, rate, nullptr) == noErr) return noErr;
    if (OSErr err = SeekFile(file, 0)) return err;
    return ProbeWavFile(file, format, frames, dataOffset, rate);
}
