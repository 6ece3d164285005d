#pragma once
// Converting audio files: a PCM file (AIFF, AIFC, CAF or WAV) written again with another rate,
// depth, channel count, sample code or file type, and the conversion of any readable song into
// a file type, compressed sources decoded and FLAC and Ogg Vorbis targets encoded from an
// intermediate CAF.

#include "media/AudioFileNames.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "shell/FileLayer.h"

// What a caller asks of a conversion; zeros take the source's.
struct ConversionTarget {
    SInt32 rate = 0;          // Hz
    OSType fileType = 0;      // 'WAVE', 'AIFF', 'caff', and for ConvertAudioToType 'FLAC' or 'OggV'
    OSType formatCode = 0;    // the output's sample code (0: from the bits and the file type)
    SInt16 sourceBits = 0;    // written back
    SInt16 bits = 0;
    UInt8 channels = 0;
    UInt8 askForName = 0;     // ConvertAudioToType asks for the output file
    UInt8 sourceChannels = 0; // written back; on entry to ConvertAudioToType non-zero: the caller's name is used
};

// Writes the samples of a PCM source into `output` (open for writing, at its start) as a file
// of `outputType`: 16 bits without a target, else the target's rate (linear interpolation
// between the source's frames), bits, channels (stereo to mono averages the pair, mono to stereo
// doubles it) and code. 8-bit samples are unsigned in WAV and signed elsewhere; integer output
// is clipped. The header is written first with no length and again at the end. The target gets
// the source's bits and channels. 105 for a source the program's readers do not take as PCM.
OSErr ConvertAudioFile(const FSSpec* source, FileHandle output, OSType outputType, ConversionTarget* target);

// The source (PCM, FLAC, Ogg Vorbis or MP3) as a new file of the target's type (AIFF without a
// target) in the audio folder, named from the source (or as the Save dialog asks with
// askForName), its spec in `output`; FLAC and Ogg Vorbis are encoded from an intermediate CAF.
// On any error no file is left behind.
OSErr ConvertAudioToType(const FSSpec* source, AudioFileSpecRecord* output, OSType sourceType, ConversionTarget* target);
