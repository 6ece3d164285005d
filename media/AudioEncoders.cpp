// Encoding working files into FLAC, Ogg Vorbis and MP3.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>
#include <vorbis/vorbisenc.h>

#include "media/AudioProbe.h"
#include "media/CompressedAudio.h"
#include "media/Mp3Encoder.h"
#include "platform/win32/WinKernel.h"
#include "shell/FileLayer.h"
#include "shell/ProgressWindow.h"

namespace {

constexpr SInt16 kExportingAudioMessage = 26;  // "Exporting Audio"

// The spec's name is a length byte followed by that many characters with no terminator, so the
// length must be passed on.
std::string PathOf(const FSSpec* spec) { return std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]); }

// The source's name without its folder and extension.
std::string TitleOf(const FSSpec* spec)
{
    // Only the last dot is cut, and not one that starts the name: "/Music/Take.1.wav" gives
    // "Take.1", while ".wav" stays ".wav".
    std::string leaf = PathOf(spec);
    if (const size_t slash = leaf.find_last_of('/'); slash != std::string::npos) leaf = leaf.substr(slash + 1);
    if (const size_t dot = leaf.find_last_of('.'); dot != std::string::npos && dot > 0) leaf.resize(dot);
    return leaf;
}

// The frames of a working file as 32-bit integers of full scale, interleaved: integer samples
// of any size and byte order, unsigned 8-bit samples and floats alike.
class PcmSource {
public:
    // Closing here covers the early returns of Open as well as those of the encoders.
    ~PcmSource()
    {
        if (file_ != kInvalidFileHandle) CloseFileHandle(file_);
    }

    // Must succeed before Read is called or the public fields are used. It fixes the sample
    // layout, the first byte to read and the number of frames to deliver; a source with no frames
    // in range is refused, so the encoders don't start on an empty one.
    OSErr Open(const FSSpec* spec, const PcmSpan* span)
    {
        if (!spec || spec->name[0] == 0) return kCodecNameErr;
        if (const OSErr e = OpenFileSpec(spec, kFileReadPermission, &file_); e != noErr) return e;
        AudioFormatInfo f{};
        SInt64 frames = 0;
        UInt32 offset = 0;
        float rate = 0;
        if (const OSErr e = SetFilePos64(file_, kFromStart, 0); e != noErr) return e;
        if (const OSErr e = ProbeAudioFile(file_, &f, &frames, &offset, &rate); e != noErr) return e;
        if (f.channels < 1 || f.channels > 8 || rate <= 0 || frames <= 0) return kCodecFormatErr;
        code_ = f.format;
        bits_ = f.bits;
        channels = f.channels;
        this->rate = rate;
        // The general classification comes first; the two format codes below then set their own
        // class when the sample size matches.
        sampleClass_ = SampleFormatClass(code_, bits_);
        if (code_ == kFormatIn32 && bits_ == 32) sampleClass_ = kSampleBigInteger;
        if (code_ == kFormatFl64 && bits_ == 64) sampleClass_ = kSampleBigFloat;
        if (sampleClass_ == kSampleUnsupported) return kCodecFormatErr;
        isFloat = sampleClass_ == kSampleBigFloat || sampleClass_ == kSampleLittleFloat;
        // Sizes round up to whole bytes, so 12 bits take 2 bytes and 24 bits take 3.
        sampleBytes_ = static_cast<UInt32>((bits_ + 7) / 8);
        // Sample can decode floats of 4 or 8 bytes only.
        if (isFloat && sampleBytes_ != 4 && sampleBytes_ != 8) return kCodecFormatErr;
        frameBytes_ = sampleBytes_ * static_cast<UInt32>(channels);
        UInt64 first = 0;
        UInt64 count = static_cast<UInt64>(frames);
        // The span is cut to what the file has: with 1000 frames, a span of 300 from frame 900
        // gives 100 frames. A start past the end leaves a count of 0, which is refused below.
        if (span) {
            first = std::min(span->firstFrame, count);
            count = std::min(span->frames, count - first);
        }
        if (count == 0) return kCodecFormatErr;
        // A byte position in the file: the header's size plus the skipped frames. Read hands it
        // over explicitly and moves it on itself.
        position_ = offset + first * frameBytes_;
        this->frames = count;
        framesLeft_ = count;
        // Floats report 32 whatever their real size; EncodeFlacFile picks its output width from
        // this together with isFloat.
        sourceBits = isFloat ? 32 : bits_;
        return noErr;
    }

    // Up to maxFrames frames; *got 0 at the end.
    OSErr Read(SInt32* out, UInt32 maxFrames, UInt32* got)
    {
        *got = 0;
        // The minimum is taken in 64 bits, since the frames left may not fit 32; the result never
        // exceeds maxFrames.
        const auto n = static_cast<UInt32>(std::min<UInt64>(maxFrames, framesLeft_));
        if (n == 0) return noErr;
        raw_.resize(static_cast<size_t>(n) * frameBytes_);
        // Goes in as the bytes wanted and is used afterwards as the bytes read, so a short read at
        // the end of the file still yields its frames.
        auto count = static_cast<SInt32>(raw_.size());
        const OSErr e = ReadFileBytesAt(file_, static_cast<SInt64>(position_), &count, raw_.data());
        if (e != noErr && e != eofErr) return e;
        // Only whole frames count. With 4-byte frames, 10 bytes give 2 frames and the position
        // moves by 8, so the odd bytes are never taken for a frame.
        const UInt32 frames = count > 0 ? static_cast<UInt32>(count) / frameBytes_ : 0;
        // A file shorter than its header promised ends like any other: no error and *got 0. The
        // caller may thus receive fewer frames than the frames field says.
        if (frames == 0) {
            framesLeft_ = 0;
            return noErr;
        }
        const bool little = sampleClass_ == kSampleLittleInteger || sampleClass_ == kSampleLittleFloat;
        const UInt8* p = raw_.data();
        for (UInt32 i = 0; i < frames * static_cast<UInt32>(channels); ++i, p += sampleBytes_) out[i] = Sample(p, little);
        position_ += static_cast<UInt64>(frames) * frameBytes_;
        framesLeft_ -= frames;
        *got = frames;
        return noErr;
    }

    // Set by Open and constant afterwards. channels is the interleave factor for the buffer given
    // to Read, which must hold maxFrames * channels values.
    SInt16 channels = 0;
    float rate = 0;
    UInt64 frames = 0;
    bool isFloat = false;
    SInt16 sourceBits = 16;

private:
    // Converts one stored sample to the full 32-bit range, so the encoders only have to shift or
    // scale and need not know the source format.
    SInt32 Sample(const UInt8* p, bool little) const
    {
        UInt64 v = 0;
        // Builds the value from the most significant byte down; little-endian data is indexed from
        // its last byte. The bytes 34 12 then give 0x1234, as 12 34 do in big-endian order.
        for (UInt32 b = 0; b < sampleBytes_; ++b) v = (v << 8) | p[little ? sampleBytes_ - 1 - b : b];
        if (isFloat) {
            double x = 0;
            if (sampleBytes_ == 4) {
                // The bits are copied, not converted: v holds the float's bit pattern, not its
                // numeric value.
                const auto bits = static_cast<UInt32>(v);
                float f;
                std::memcpy(&f, &bits, 4);
                x = f;
            } else {
                std::memcpy(&x, &v, 8);
            }
            // Only NaN differs from itself. It becomes silence, because clamp would let it through
            // and its conversion to an integer has no defined value.
            if (!(x == x)) x = 0;
            // The upper limit is one less than 2^31: a sample of 1.0 scales to 2147483648, which a
            // signed 32-bit integer can't hold.
            x = std::clamp(x * 2147483648.0, -2147483648.0, 2147483647.0);
            return static_cast<SInt32>(std::lrint(x));
        }
        const UInt32 width = sampleBytes_ * 8;
        // Flipping the top bit moves the midpoint to zero: 0x80 becomes 0, 0xFF becomes 0x7F000000
        // and 0x00 becomes the lowest negative value.
        if (sampleClass_ == kSampleUnsigned8) return static_cast<SInt32>((static_cast<UInt32>(v) ^ 0x80u) << 24);
        // Moving the sample to the top puts its sign bit in bit 31, so no separate sign extension
        // is needed: the 16-bit 0xFFFF, which is -1, becomes 0xFFFF0000, or -65536.
        return static_cast<SInt32>(static_cast<UInt32>(v << (32 - width)));
    }

    FileHandle file_ = kInvalidFileHandle;
    OSType code_ = 0;
    SInt16 bits_ = 0;
    SampleClass sampleClass_ = kSampleUnsupported;
    UInt32 sampleBytes_ = 0;
    UInt32 frameBytes_ = 0;
    UInt64 position_ = 0;
    UInt64 framesLeft_ = 0;
    std::vector<UInt8> raw_;
};

// The output's spec: the one given, else a new one in the audio folder.
OSErr SettleOutput(const FSSpec* source, AudioFileSpecRecord* output, const unsigned char* extension, OSType type,
                   OSErr noSpec, AudioFileSpecRecord* made)
{
    // A named output is used as it is; otherwise the name is derived from the source's. The caller
    // picks the error for the case where no spec can be made.
    if (output && output->spec.name[0]) {
        *made = *output;
    } else if (!MakeFileSpecInAudioFolder(made, extension, source->name, true)) {
        return noSpec;
    }
    // The file exists with its type and creator before the encoder writes into it.
    const OSErr e = FSpCreate(&made->spec, FourCharCode("VLTx"), type, -1);
    // An existing file is accepted; the encoders replace its contents.
    if (e != noErr && e != dupFNErr) return e;
    made->made = 1;
    // The caller learns the name that was chosen.
    if (output) *output = *made;
    return noErr;
}

// Ties the progress window to a scope, so it closes on normal end, error and Stop alike. The total
// is at least 1, which keeps the window's range from being empty.
class Progress {
public:
    Progress(const FSSpec* out, UInt64 total) : total_(std::max<UInt64>(total, 1))
    {
        SetProgressTitleFromSpec(out);
        OpenProgressWindow(kExportingAudioMessage, 0, static_cast<SInt64>(total_), nullptr, 15, 0, nullptr);
    }
    ~Progress()
    {
        CloseProgressWindow();
        SetProgressTitleFromSpec(nullptr);
    }
    // userCanceledErr once Stop was pressed.
    OSErr Advance(UInt64 frames)
    {
        // Counts frames since the start, not a position; the value shown is capped at the total.
        done_ += frames;
        return SetProgressPosition(static_cast<SInt64>(std::min(done_, total_))) == kProgressStopped ? userCanceledErr : noErr;
    }

private:
    UInt64 total_;
    UInt64 done_ = 0;
};

// Adds nothing to the library's class, which opens the path given to init and does its own
// writing. EncodeFlacFile therefore has no output handle to close.
class OurEncoder final : public FLAC::Encoder::File {
public:
    ~OurEncoder() override = default;
};

}  // namespace

// The factor is 1/320: 128 kbps gives 0.4 and 320 gives 1.0. Higher rates pass 1.0, so
// EncodeOggVorbis clamps the result.
float OggQualityForBitrate(UInt32 kbps) { return static_cast<float>(kbps) * 0.003125f; }

// Opens the source before settling the output, so an unreadable source leaves no new file behind.
// Once the encoder is set up, any error or a press of Stop deletes the output.
OSErr EncodeFlacFile(const FSSpec* source, AudioFileSpecRecord* output, const PcmSpan* span)
{
    PcmSource in;
    if (const OSErr e = in.Open(source, span); e != noErr) return e;
    // FLAC keeps integers of 16 and 24 bits as they are; narrower samples widen to 16 bits,
    // wider and float samples narrow to 24.
    const SInt16 bits = in.isFloat || in.sourceBits > 16 ? 24 : 16;
    AudioFileSpecRecord made;
    static const unsigned char kExtension[] = "\5.flac";
    if (const OSErr e = SettleOutput(source, output, kExtension, kFileTypeFlac, kCodecNoSpecErr, &made); e != noErr) return e;
    const std::string path = PathOf(&made.spec);

    OurEncoder enc;
    // The encoder decodes its own output and compares it with the input; a mismatch shows up as a
    // failure of process_interleaved or finish. These settings have to be made before init.
    enc.set_verify(true);
    enc.set_compression_level(8);
    enc.set_channels(static_cast<uint32_t>(in.channels));
    enc.set_bits_per_sample(static_cast<uint32_t>(bits));
    enc.set_sample_rate(static_cast<uint32_t>(std::lround(in.rate)));
    enc.set_total_samples_estimate(in.frames);

    // One Vorbis comment block and one padding block; without them the file is still written.
    FLAC__StreamMetadata* metadata[2] = {FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT),
                                         FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING)};
    bool tagged = metadata[0] && metadata[1];
    if (tagged) {
        char year[16];
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        std::snprintf(year, sizeof year, "%d", utc.tm_year + 1900);
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        // The false argument hands the entry's memory to the comment block without a copy, so
        // deleting the block frees it too.
        tagged = FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "ARTIST", "Velto") &&
                 FLAC__metadata_object_vorbiscomment_append_comment(metadata[0], entry, false);
        tagged = tagged && FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "YEAR", year) &&
                 FLAC__metadata_object_vorbiscomment_append_comment(metadata[0], entry, false);
        // Room in bytes for later tag changes without rewriting the audio.
        metadata[1]->length = 1234;
        // The encoder keeps pointers to these blocks, so they must live until finish has run.
        tagged = tagged && enc.set_metadata(metadata, 2);
    }
    if (!tagged) std::fputs("ERROR: out of memory or tag error\n", stderr);

    OSErr err = noErr;
    const FLAC__StreamEncoderInitStatus init = enc.init(path.c_str());
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // Relies on the library's order of status values: the ones for a bad channel count, sample
        // width and sample rate are neighbours. They mean the stream can't be FLAC; other failures
        // get the general error.
        err = init >= FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS &&
                      init <= FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE
                  ? kCodecNotStreamErr
                  : kCodecDecoderErr;
    } else {
        Progress progress(&made.spec, in.frames);
        constexpr UInt32 kChunkFrames = 16384;
        std::vector<SInt32> samples(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(in.channels));
        // Samples arrive at 32-bit full scale: for 16 bits the shift is 16 and 0x12340000 becomes
        // 0x1234; for 24 bits it is 8.
        const int shift = 32 - bits;
        for (;;) {
            UInt32 got = 0;
            if ((err = in.Read(samples.data(), kChunkFrames, &got)) != noErr || got == 0) break;
            for (size_t i = 0; i < static_cast<size_t>(got) * static_cast<size_t>(in.channels); ++i) samples[i] >>= shift;
            // The count is in frames, not in single samples.
            if (!enc.process_interleaved(samples.data(), got)) {
                err = kCodecDecoderErr;
                break;
            }
            if ((err = progress.Advance(got)) != noErr) break;
        }
        // Runs after an error or Stop as well, since it ends the stream and closes the file, which
        // may be deleted below. Its own failure doesn't replace an earlier error.
        if (!enc.finish() && err == noErr) err = kCodecDecoderErr;
    }
    for (FLAC__StreamMetadata* m : metadata)
        if (m) FLAC__metadata_object_delete(m);
    if (err != noErr) FSpDelete(&made.spec);
    return err;
}

// Writes a complete stream to out, which the caller has opened and emptied and will close. The
// first error stops all further writing, and the library states are still cleared at the end.
static OSErr EncodeOggVorbis(PcmSource& in, HANDLE out, const FSSpec* outSpec, const std::vector<std::pair<const char*, std::string>>& tags)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    // The encoder's quality scale runs from -0.1 to 1.0. The bitrate comes from the MP3 export
    // settings.
    const float quality = std::clamp(OggQualityForBitrate(GetMp3ExportSettings().encoder.bitrate), -0.1f, 1.0f);
    if (vorbis_encode_init_vbr(&vi, in.channels, std::lround(in.rate), quality) != 0) {
        vorbis_info_clear(&vi);
        return kCodecNotStreamErr;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add(&vc, "Track encoded by Velto");
    for (const auto& [name, value] : tags) vorbis_comment_add_tag(&vc, name, value.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The serial number identifies this logical stream; a random one makes a clash unlikely when
    // Ogg streams are joined.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ogg_stream_init(&os, std::rand());

    OSErr err = noErr;
    // Does nothing once err is set, so a failed header isn't followed by its body.
    auto writePage = [&](const ogg_page& og) {
        if (err == noErr) err = WriteAll(out, og.header, static_cast<UInt32>(og.header_len));
        if (err == noErr) err = WriteAll(out, og.body, static_cast<UInt32>(og.body_len));
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    // The three header packets must go in first and in this order, as a decoder needs them before
    // any audio.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Flushing forces the headers out even though their pages aren't full, so the audio begins on
    // a fresh page.
    ogg_page og;
    while (err == noErr && ogg_stream_flush(&os, &og) != 0) writePage(og);

    {
        Progress progress(outSpec, in.frames);
        const double gain = 1.0 / 2147483648.0;
        // Sized so a chunk of 4-byte samples takes 16 KB: 4096 frames for mono, 2048 for stereo,
        // 512 for eight channels.
        const UInt32 chunkFrames = std::max<UInt32>(1, 16384 / (static_cast<UInt32>(in.channels) * 4));
        std::vector<SInt32> samples(static_cast<size_t>(chunkFrames) * static_cast<size_t>(in.channels));
        bool eos = false;
        while (err == noErr && !eos) {
            UInt32 got = 0;
            if ((err = in.Read(samples.data(), chunkFrames, &got)) != noErr) break;
            if (got == 0) {
                // Zero frames tells the encoder the input is over; the loop below then drains the
                // blocks it still holds and the last packet carries the end mark.
                vorbis_analysis_wrote(&vd, 0);
            } else {
                // The library's buffer has one array per channel, so the interleaved samples are
                // separated here. The call to vorbis_analysis_wrote then says how many were filled
                // in.
                float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(got));
                for (UInt32 i = 0; i < got; ++i)
                    for (SInt16 c = 0; c < in.channels; ++c)
                        buffer[c][i] = static_cast<float>(samples[static_cast<size_t>(i) * in.channels + c] * gain);
                vorbis_analysis_wrote(&vd, static_cast<int>(got));
                err = progress.Advance(got);
            }
            // One chunk may yield no block or several, because the encoder gathers input until a
            // block is full.
            while (err == noErr && vorbis_analysis_blockout(&vd, &vb) == 1) {
                vorbis_analysis(&vb, nullptr);
                vorbis_bitrate_addblock(&vb);
                ogg_packet op;
                while (err == noErr && vorbis_bitrate_flushpacket(&vd, &op)) {
                    ogg_stream_packetin(&os, &op);
                    // Gives out a page only when enough data has gathered; the rest waits for
                    // later packets.
                    while (err == noErr && ogg_stream_pageout(&os, &og) != 0) {
                        writePage(og);
                        if (ogg_page_eos(&og)) eos = true;
                    }
                }
            }
            if (got == 0 && !eos) {
                // Whatever the stream still holds ends it.
                while (err == noErr && ogg_stream_flush(&os, &og) != 0) writePage(og);
                eos = true;
            }
        }
    }
    // Each state is cleared before the one it was built on: the block before the dsp state, and
    // vorbis_info last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return err;
}

OSErr ExportOggVorbis(const FSSpec* source, AudioFileSpecRecord* output, const PcmSpan* span)
{
    PcmSource in;
    if (const OSErr e = in.Open(source, span); e != noErr) return e;
    AudioFileSpecRecord made;
    static const unsigned char kExtension[] = "\4.ogg";
    if (const OSErr e = SettleOutput(source, output, kExtension, kFileTypeOgg, kCodecNoSpecErr, &made); e != noErr) return e;
    FileHandle out = kInvalidFileHandle;
    OSErr err = OpenFileSpec(&made.spec, kFileReadWritePermission, &out);
    // An accepted existing file may be longer than the new stream, and its old tail would remain.
    if (err == noErr) err = SetFileEOF64(out, 0);
    if (err == noErr) err = EncodeOggVorbis(in, out, &made.spec, {{"Title", TitleOf(source)}});
    if (out != kInvalidFileHandle) {
        // The handle is closed before any deletion, and a failed close counts as a failed export.
        const OSErr closed = CloseFileHandle(out);
        if (err == noErr) err = closed;
    }
    if (err != noErr) FSpDelete(&made.spec);
    return err;
}

// Feeds 16-bit samples to the LAME library chunk by chunk. From beInitStream on, errors don't
// return at once but fall through to the end, so the stream and the file are both closed.
OSErr EncodeMp3WithLame(const FSSpec* source, AudioFileSpecRecord* output, const PcmSpan* span)
{
    const Mp3Library* lame = LoadLameLibrary(true);
    if (!lame) return kCodecEncoderErr;
    PcmSource in;
    if (const OSErr e = in.Open(source, span); e != noErr) return e;
    if (in.channels < 1 || in.channels > 2) return kCodecDecoderErr;

    // The MP3 is always 44100 Hz: the encoder resamples the source's rate.
    Mp3EncoderConfig config = GetMp3ExportSettings().encoder;
    config.sampleRate = static_cast<UInt32>(std::lround(in.rate));
    config.resampleRate = 44100;
    config.mode = in.channels == 1 ? 3 : 1;
    UInt32 chunkSamples = 0, outputBytes = 0;
    Mp3Stream stream = nullptr;
    // The stream is opened before the output is settled, so a refused configuration creates no
    // file. The library also reports its chunk size and the output buffer it needs.
    if (const UInt32 e = lame->beInitStream(&config, &chunkSamples, &outputBytes, &stream); e != 0) {
        std::fprintf(stderr, "Error opening encoding stream (%lu)\n", static_cast<unsigned long>(e));
        return kCodecEncoderErr;
    }

    AudioFileSpecRecord made;
    static const unsigned char kExtension[] = "\4.MP3";
    OSErr err = SettleOutput(source, output, kExtension, kFileTypeMp3, userCanceledErr, &made);
    FileHandle out = kInvalidFileHandle;
    if (err == noErr) err = OpenFileSpec(&made.spec, kFileReadWritePermission, &out);
    if (err == noErr) err = SetFileEOF64(out, 0);
    if (err == noErr) {
        Progress progress(&made.spec, in.frames);
        // chunkSamples counts the samples of all channels together: 2304 means 1152 frames of
        // stereo.
        const UInt32 chunkFrames = std::max<UInt32>(1, chunkSamples / static_cast<UInt32>(in.channels));
        std::vector<SInt32> samples(static_cast<size_t>(chunkFrames) * static_cast<size_t>(in.channels));
        std::vector<SInt16> pcm(samples.size());
        std::vector<UInt8> mp3(std::max<UInt32>(outputBytes, 8192));
        for (;;) {
            UInt32 got = 0;
            if ((err = in.Read(samples.data(), chunkFrames, &got)) != noErr || got == 0) break;
            const size_t n = static_cast<size_t>(got) * static_cast<size_t>(in.channels);
            // Keeps the top 16 bits; lower bits of wider sources are cut off without rounding.
            for (size_t i = 0; i < n; ++i) pcm[i] = static_cast<SInt16>(samples[i] >> 16);
            UInt32 written = 0;
            if (lame->beEncodeChunk(stream, static_cast<UInt32>(n), pcm.data(), mp3.data(), &written) != 0) {
                err = kCodecEncoderErr;
                break;
            }
            if (written && WriteAll(out, mp3.data(), written) != noErr) {
                err = kCodecEncoderErr;
                break;
            }
            if ((err = progress.Advance(got)) != noErr) break;
        }
    }
    if (stream) {
        std::vector<UInt8> last(8192);
        UInt32 written = 0;
        // Ends the stream after a failure too, but the last bytes it hands back are written only
        // if all went well so far.
        if (const UInt32 e = lame->beDeinitStream(stream, last.data(), &written); e != 0) {
            std::fprintf(stderr, "beExitStream failed (%lu)\n", static_cast<unsigned long>(e));
            if (err == noErr) err = kCodecEncoderErr;
        } else if (err == noErr && written && WriteAll(out, last.data(), written) != noErr) {
            err = kCodecEncoderErr;
        }
        lame->beCloseStream(stream);
    }
    if (out != kInvalidFileHandle) {
        const OSErr closed = CloseFileHandle(out);
        if (err == noErr) err = closed;
    }
    // The header is written by path, so it has to wait until our handle is closed. After an error
    // the file goes instead, provided SettleOutput got as far as having one.
    if (err == noErr) {
        const std::string path = PathOf(&made.spec);
        lame->beWriteVBRHeader(path.c_str());
    } else if (made.made) {
        FSpDelete(&made.spec);
    }
    return err;
}
