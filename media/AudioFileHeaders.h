#pragma once
// The headers of the uncompressed audio files the program reads and writes: CAF (its default
// working format), AIFF and AIFC, and WAV. Each reader walks the file's chunks from the file's
// current position and fills an AudioFormatInfo; each writer writes a fixed header at the
// current position, once before the samples (with a count of 0) and again at offset 0 when the
// count is final.
//
// Sizes taken from a file are checked against what the file holds: a reader never walks
// backwards, never loads more than the file has, and reports no more frames than the file
// holds after its data offset.

#include "media/AudioFileIO.h"
#include "media/SampleFormats.h"

constexpr OSErr kBadAudioFileErr = -2114;  // not a CAF, or a damaged header
constexpr OSErr kNotWavFileErr = -206;

constexpr OSType kFileTypeCaf = FourCharCode("caff");
constexpr OSType kFileTypeAiff = FourCharCode("AIFF");
constexpr OSType kFileTypeAifc = FourCharCode("AIFC");
constexpr OSType kFileTypeWave = FourCharCode("WAVE");
constexpr OSType kFileTypeWav = FourCharCode("WAV ");

// --- CAF ---

// Writes the 68-byte header; a byte count of 0 writes the data size -1 (to the end of file).
OSErr WriteCafHeader(HANDLE file, SInt16 channels, double rate, SInt16 bits, OSType code, UInt64 sampleBytes);
// 0, kBadAudioFileErr, or eofErr when the file ends before 'desc' and 'data'.
OSErr ReadCafHeader(HANDLE file, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset, float* rate,
                    bool waitForInfo);
OSErr ReadCafHeaderFrom(AudioByteSource& source, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset,
                        float* rate, bool waitForInfo);
// 'AIFF' writes the AIFF or AIFC header, 'caff' the CAF header; any other type gives unimpErr.
OSErr CreateAudioFile(HANDLE file, SInt16 channels, float rate, SInt16 bits, OSType code, UInt64 sampleBytes,
                      OSType fileType);

// --- AIFF and AIFC ---

// The tags of an 'ID3 ' chunk (version 2.2 frames), for the jukebox.
struct AudioFileTags {
    Str63 title = {};
    Str63 artist = {};
    Str63 album = {};
    SInt32 year = 0;
};

// Plain AIFF for big-endian integers, AIFC for little-endian and float samples.
OSErr WriteAiffHeader(HANDLE file, SInt16 channels, float rate, SInt16 bits, OSType code, UInt32 sampleBytes);
// 'in24' is written as 'NONE' with 24 bits.
OSErr CreateAiffFile(HANDLE file, SInt16 channels, float rate, SInt16 bits, OSType code, UInt32 sampleBytes);
OSErr ReadAiffHeader(HANDLE file, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset, float* rate,
                     AudioFileTags* tags);
OSErr ReadAiffHeaderFrom(AudioByteSource& source, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset,
                         float* rate, AudioFileTags* tags);

// --- WAV ---

// 'WAVE' writes the 44-byte WAV header; any other type goes to CreateAudioFile.
OSErr WriteAudioFileHeader(HANDLE file, SInt16 channels, float rate, SInt16 bits, OSType code, UInt64 sampleBytes,
                           OSType fileType);
// Fills the format, the data size and offset and the rate, and up to 18 bytes of the "fmt "
// chunk when formatBlock is given; leaves the file at the data. 0, kNotWavFileErr, or the
// read error. Only integer PCM (tag 1, or the extensible PCM sub-format) and IEEE float are
// read as samples; every other tag gives a compressed code ('alaw', 'ulaw', '.mp3') or 'unkn'.
OSErr ReadWavHeader(HANDLE file, AudioFormatInfo* format, UInt64* sampleBytes, UInt32* dataOffset, float* rate,
                    UInt8* formatBlock);
OSErr ReadWavHeaderFrom(AudioByteSource& source, AudioFormatInfo* format, UInt64* sampleBytes, UInt32* dataOffset,
                        float* rate, UInt8* formatBlock);
OSErr ProbeWavFile(HANDLE file, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset, float* rate);
bool IsWavFileType(OSType type);

// Stereo to mono (the average of each pair) or, with widen, mono to stereo (each sample
// twice; the buffer must hold twice byteCount) for 8, 16, 24 and 32-bit integers and 32-bit
// floats (sampleKind 33). Returns the new byte count.
UInt32 MixChannelsInPlace(void* buffer, SInt16 sampleKind, bool widen, UInt32 byteCount, bool bigEndian,
                          bool isFloat);
