#pragma once
// Compressed audio: FLAC, Ogg Vorbis and MP3. Such files are never edited in place: an import
// decodes them into an AIFF working file in the audio folder, the jukebox decodes them block by
// block while it plays, and an export encodes a working file into one of them.
//
// Every decoder reads its bytes through an AudioByteSource, so the program (files) and the fuzz
// targets (memory) run the same code, and delivers interleaved little-endian signed integers of
// 16 or 24 bits at the stream's own rate and channel count.

#include <memory>

#include "media/AudioFileHeaders.h"
#include "media/AudioFileNames.h"
#include "platform/toolbox/MacFiles.h"

// Result codes of the codecs.
constexpr OSErr kCodecFormatErr = -4;         // a channel count or sample size the program cannot take
constexpr OSErr kCodecNoSpecErr = -37;        // no name for the output could be made
constexpr OSErr kCodecNameErr = -43;          // a spec without a name
constexpr OSErr kCodecDecoderErr = -50;       // the stream does not decode
constexpr OSErr kCodecMemoryErr = -108;       // the decoder cannot be made
constexpr OSErr kCodecNotStreamErr = -208;    // the bytes are not a stream of that kind
constexpr OSErr kCodecEncoderErr = -1;        // the MP3 encoder failed, or a short write

constexpr OSType kFileTypeFlac = FourCharCode("FLAC");
constexpr OSType kFileTypeOgg = FourCharCode("OggV");
constexpr OSType kFileTypeMp3 = FourCharCode("MP3 ");
constexpr OSType kFileTypeMp3Lower = FourCharCode("mp3 ");
constexpr OSType kFormatOgg = FourCharCode("OggV");

enum class CompressedKind { Flac, Ogg, Mp3 };

bool IsFlacFileType(OSType type);
bool IsOggFileType(OSType type);
bool IsMp3FileType(OSType type);

class CompressedDecoder {
public:
    virtual ~CompressedDecoder() = default;
    SInt16 Channels() const { return channels_; }
    SInt16 Bits() const { return bits_; }
    double Rate() const { return rate_; }
    // Frames of the whole stream (0 when the stream does not say).
    UInt64 Frames() const { return frames_; }
    // The bytes of one decoded frame.
    UInt32 FrameBytes() const { return static_cast<UInt32>(channels_) * static_cast<UInt32>(bits_ / 8); }
    // The little-endian sample code of the decoded frames: 'sowt' or '42ni'.
    OSType LittleEndianCode() const { return bits_ > 16 ? FourCharCode("42ni") : kFormatSowt; }
    // Decodes up to maxFrames frames into out; *got is 0 at the end of the stream.
    virtual OSErr Read(UInt8* out, UInt32 maxFrames, UInt32* got) = 0;
    // Moves to a frame of the stream (the next Read starts there).
    virtual OSErr SeekFrame(UInt64 frame) = 0;
    UInt64 NextFrame() const { return next_; }

protected:
    SInt16 channels_ = 0;
    SInt16 bits_ = 16;
    double rate_ = 0;
    UInt64 frames_ = 0;
    UInt64 next_ = 0;
};

// Opens a decoder over the bytes (which it keeps). FLAC refuses other than 1 or 2 channels and
// other than 16 or 24 bits with -4, and a damaged stream with -50; Ogg gives -208 for bytes
// that are not Ogg Vorbis; MP3 gives 105 when libmpg123 finds no stream it can decode.
OSErr OpenCompressedDecoder(CompressedKind kind, std::unique_ptr<AudioByteSource> bytes,
                            std::unique_ptr<CompressedDecoder>* decoder);
// The same over a file, which the decoder closes.
OSErr OpenCompressedFile(CompressedKind kind, const FSSpec* spec, std::unique_ptr<CompressedDecoder>* decoder);
// The kind of decoder a file type takes; false for none.
bool CompressedKindOfType(OSType type, CompressedKind* kind);

// Decodes a whole stream into an AIFF file at the file's position: the header (16-bit 'NONE'
// or 24-bit 'in24' written as 'NONE', the stream's channels and rate) with length 0, the
// samples big-endian, and the header again with the bytes written. A progress window follows
// it when `progress` is set.
OSErr DecodeToAiff(CompressedDecoder& decoder, HANDLE output, bool progress);

// Decodes a file into a new AIFF working file in the audio folder (named after the source,
// extension ".AIF", creator 'VLTx'), whose spec goes into `output`; the output is deleted on
// any error.
OSErr DecodeFlacToAiff(const FSSpec* source, AudioFileSpecRecord* output);
OSErr OggToAiffFile(const FSSpec* source, AudioFileSpecRecord* output);
OSErr DecodeMp3ToAiff(const FSSpec* source, AudioFileSpecRecord* output);
OSErr DecodeCompressedToAiff(CompressedKind kind, const FSSpec* source, AudioFileSpecRecord* output);

// Converts a WAV file of compressed samples into a new AIFF working file in the audio folder:
// a-law and mu-law samples into 16-bit ones, MP3 data through libmpg123. 105 for any other
// codec; the output is deleted on any error.
OSErr ConvertCompressedWav(const FSSpec* source, AudioFileSpecRecord* output);

// The tags of an Ogg Vorbis file: "Title", "Artist" and "Album" (at most 63 characters each)
// and "Year"; the total time in seconds and the bitrate in kbps.
struct OggTags {
    std::string title, artist, album;
    SInt32 year = 0;
    double seconds = 0;
    SInt32 kbps = 0;
};
OSErr ReadOggTags(const FSSpec* spec, OggTags* tags);
// The value of a comment "NAME=value" whose name matches (case ignored); false when it does not.
bool MatchVorbisComment(const char* comment, size_t length, const char* name, std::string* value);

// ---------------------------------------------------------------------------------------------
// Encoding a working file (CAF, AIFF or WAV of integer or float samples), whole or a span of
// its frames.

struct PcmSpan {
    UInt64 firstFrame = 0;
    UInt64 frames = 0;
};

// Encodes the source into FLAC at compression level 8 with verify, with a Vorbis comment block
// and 1234 bytes of padding. Without an output spec a unique ".flac" spec in the audio folder is
// made (-37 when none is). Integer sources keep their size (16 or 24 bits; 8-bit samples widen
// to 16, 32-bit and float samples become 24-bit).
OSErr EncodeFlacFile(const FSSpec* source, AudioFileSpecRecord* output, const PcmSpan* span = nullptr);
// Encodes the source into Ogg Vorbis at quality = the MP3 export bitrate (kbps) x 0.003125, with
// the comment "Track encoded by Velto" and the source's name as Title. Without an output spec a
// unique ".ogg" spec in the audio folder is made.
OSErr ExportOggVorbis(const FSSpec* source, AudioFileSpecRecord* output, const PcmSpan* span = nullptr);
// The Vorbis quality of an MP3 export bitrate.
float OggQualityForBitrate(UInt32 kbps);
// Encodes the source into MP3 at 44100 Hz (mono sources in mode 3, others joint stereo) with
// the MP3 export settings. Without an output spec a unique ".MP3" spec in the audio folder is made
// (-128 when none is).
OSErr EncodeMp3WithLame(const FSSpec* source, AudioFileSpecRecord* output, const PcmSpan* span = nullptr);
