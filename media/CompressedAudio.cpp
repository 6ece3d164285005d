/*
 * Decodes FLAC, Ogg Vorbis, MP3 and G.711 WAV audio to linear samples and writes them into AIFF
 * files. A decoder owns its byte source; the three library codecs reach it through callbacks on a
 * SourceCursor and must be opened successfully before they read or seek. A file spec becomes a
 * byte source, then a decoder, and DecodeToAiff pulls blocks from it, turns the little-endian
 * samples big-endian and writes the header twice, the second time with the real size. ReadOggTags
 * opens its file the same way but takes the comments and stream figures instead of samples.
 */
#include "media/CompressedAudio.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <FLAC++/decoder.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include "media/AudioFiles.h"
#include "shell/FileLayer.h"
#include "shell/ProgressWindow.h"

namespace {

constexpr SInt16 kImportingAudioMessage = 24;  // "Importing Audio"
// Tags are cut to this many bytes.
constexpr size_t kTagChars = 63;


// A file of the kernel layer that the byte source closes with itself.
class OwnedFileSource final : public AudioByteSource {
public:
    explicit OwnedFileSource(HANDLE file) : file_(file), bytes_(file) {}
    ~OwnedFileSource() override { CloseFileHandle(file_); }
    OSErr ReadAt(UInt64 pos, void* buffer, UInt32 n) override { return bytes_.ReadAt(pos, buffer, n); }
    UInt64 Length() const override { return bytes_.Length(); }
    OSErr Error() const { return bytes_.Error(); }

private:
    HANDLE file_;
    FileByteSource bytes_;
};

// The whole file of a spec as a byte source, read from its start.
OSErr OpenFileSource(const FSSpec* spec, std::unique_ptr<OwnedFileSource>* out)
{
    // The name is a Pascal string, so a first byte of 0 means it is empty.
    if (!spec || spec->name[0] == 0) return kCodecNameErr;
    FileHandle file = kInvalidFileHandle;
    if (const OSErr e = OpenFileSpec(spec, kFileReadPermission, &file); e != noErr) return e;
    // Until the OwnedFileSource exists the handle must be closed by hand; from then on its
    // destructor does it, also on the error return below.
    if (const OSErr e = SetFilePos64(file, kFromStart, 0); e != noErr) {
        CloseFileHandle(file);
        return e;
    }
    auto bytes = std::make_unique<OwnedFileSource>(file);
    if (const OSErr e = bytes->Error(); e != noErr) return e;
    *out = std::move(bytes);
    return noErr;
}

// The reading position over a byte source that the codecs' callbacks move.
struct SourceCursor {
    std::unique_ptr<AudioByteSource> bytes;
    UInt64 pos = 0;

    // Reads up to n bytes; the count read (0 at the end), or -1 on a read error.
    long long Read(void* out, size_t n)
    {
        const UInt64 length = bytes->Length();
        if (pos >= length || n == 0) return 0;
        // One call gives at most 1 MB, which also fits the 32-bit count of ReadAt. Callers have to
        // accept short reads and ask again.
        const auto take = static_cast<UInt32>(std::min<UInt64>({static_cast<UInt64>(n), length - pos, 1u << 20}));
        // A failed read leaves pos where it was.
        if (bytes->ReadAt(pos, out, take) != noErr) return -1;
        pos += take;
        return static_cast<long long>(take);
    }
    // whence as in fseek; false when the place is outside the bytes.
    bool Seek(long long offset, int whence)
    {
        const auto length = static_cast<long long>(bytes->Length());
        long long to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? static_cast<long long>(pos) + offset : length + offset;
        // The end itself is a valid place; a read there returns 0.
        if (to < 0 || to > length) return false;
        pos = static_cast<UInt64>(to);
        return true;
    }
};

// The low byte goes first: 0x123456 at 24 bits becomes 56 34 12. At 16 bits just the two low bytes
// are written.
void PutLittle(UInt8* out, SInt32 v, SInt16 bits)
{
    out[0] = static_cast<UInt8>(v);
    out[1] = static_cast<UInt8>(v >> 8);
    if (bits > 16) out[2] = static_cast<UInt8>(v >> 16);
}

// --- FLAC ---

// The FLAC++ stream decoder over the program's bytes: decoded frames wait in `pending` (the
// carry of a frame longer than what was asked for) until Read takes them.
class OurDecoder final : public FLAC::Decoder::Stream {
public:
    explicit OurDecoder(std::unique_ptr<AudioByteSource> bytes) { cursor_.bytes = std::move(bytes); }

    // Taken from the stream's first STREAMINFO block and then fixed; write_callback holds later
    // frames to it.
    SInt16 channels = 0, bits = 0;
    double rate = 0;
    UInt64 totalFrames = 0;
    bool haveInfo = false;
    SInt16 error = noErr;  // the pending error
    std::vector<UInt8> pending;
    // Byte offset in pending of the first byte not yet taken.
    size_t pendingAt = 0;

protected:
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override
    {
        // The cursor may return fewer bytes than asked for. A count of 0 is reported as the end of
        // the stream and -1 as an abort, so a read error is not mistaken for a normal end.
        const long long got = cursor_.Read(buffer, *bytes);
        if (got < 0) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        *bytes = static_cast<size_t>(got);
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    ::FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 offset) override
    {
        return cursor_.Seek(static_cast<long long>(offset), SEEK_SET) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                       : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    ::FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* offset) override
    {
        *offset = cursor_.pos;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    ::FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* length) override
    {
        *length = cursor_.bytes->Length();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    bool eof_callback() override { return cursor_.pos >= cursor_.bytes->Length(); }

    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]) override
    {
        // Frames must match the stream's description: a frame of another shape would be
        // written as samples of the wrong layout.
        if (!haveInfo || static_cast<SInt16>(frame->header.channels) != channels ||
            static_cast<SInt16>(frame->header.bits_per_sample) != bits) {
            // The library reports only that decoding was aborted, so the reason is kept here for
            // FlacDecoder::Read to return.
            error = kCodecFormatErr;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const UInt32 n = frame->header.blocksize;
        const size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
        // Starts the buffer afresh once all of it has been taken; otherwise new frames go behind
        // those still waiting.
        if (pendingAt > 0 && pendingAt == pending.size()) {
            pending.clear();
            pendingAt = 0;
        }
        const size_t at = pending.size();
        pending.resize(at + n * frameBytes);
        UInt8* out = pending.data() + at;
        // The library gives one array per channel; the output is interleaved, left then right for
        // stereo.
        for (UInt32 i = 0; i < n; ++i)
            for (SInt16 c = 0; c < channels; ++c, out += bits / 8) PutLittle(out, buffer[c][i], bits);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    void metadata_callback(const ::FLAC__StreamMetadata* metadata) override
    {
        // A second STREAMINFO is ignored, since the buffer layout already depends on the first.
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || haveInfo) return;
        const auto& info = metadata->data.stream_info;
        channels = static_cast<SInt16>(info.channels);
        bits = static_cast<SInt16>(info.bits_per_sample);
        rate = info.sample_rate;
        // FLAC stores 0 here when the length is not known.
        totalFrames = info.total_samples;
        haveInfo = true;
    }
    void error_callback(::FLAC__StreamDecoderErrorStatus) override
    {
        // Damaged frames are skipped by the decoder and heard as a gap; a stream that ends in
        // errors ends the decoding.
    }

private:
    SourceCursor cursor_;
};

class FlacDecoder final : public CompressedDecoder {
public:
    explicit FlacDecoder(std::unique_ptr<AudioByteSource> bytes) : d_(std::move(bytes)) {}
    ~FlacDecoder() override { d_.finish(); }

    OSErr Open()
    {
        // The order matters: init connects the callbacks, then reading the metadata fills the
        // fields that are checked next.
        if (d_.init() != FLAC__STREAM_DECODER_INIT_STATUS_OK) return kCodecMemoryErr;
        if (!d_.process_until_end_of_metadata() || !d_.haveInfo) return kCodecDecoderErr;
        if (d_.channels < 1 || d_.channels > 2) return kCodecFormatErr;
        // Just the two widths for which bits / 8 and PutLittle agree on the bytes of a sample.
        if (d_.bits != 16 && d_.bits != 24) return kCodecFormatErr;
        if (d_.rate <= 0) return kCodecDecoderErr;
        channels_ = d_.channels;
        bits_ = d_.bits;
        rate_ = d_.rate;
        frames_ = d_.totalFrames;
        return noErr;
    }

    OSErr Read(UInt8* out, UInt32 maxFrames, UInt32* got) override
    {
        *got = 0;
        if (atEnd_) return noErr;
        const size_t frameBytes = FrameBytes();
        int idle = 0;
        while (*got < maxFrames) {
            // With 4096 frames waiting and 1000 asked for, 1000 are copied and pendingAt moves on
            // by that much; the other 3096 serve later calls without any decoding.
            const size_t ready = (d_.pending.size() - d_.pendingAt) / frameBytes;
            if (ready > 0) {
                const size_t take = std::min<size_t>(ready, maxFrames - *got);
                std::memcpy(out + *got * frameBytes, d_.pending.data() + d_.pendingAt, take * frameBytes);
                d_.pendingAt += take * frameBytes;
                *got += static_cast<UInt32>(take);
                idle = 0;
                continue;
            }
            // Everything has been handed out at this point, so the buffer can be emptied before
            // the next block is decoded into it.
            d_.pending.clear();
            d_.pendingAt = 0;
            if (d_.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM) break;
            if (!d_.process_single()) {
                if (*got > 0) break;  // what was decoded is delivered first
                return d_.error != noErr ? d_.error : kCodecDecoderErr;
            }
            if (d_.error != noErr) return d_.error;
            // Each step reads on through the bytes; this only bounds a stream of empty steps.
            if (d_.pending.empty() && ++idle > 65536) break;
        }
        // next_ counts frames delivered to the caller, not those decoded ahead into pending.
        next_ += *got;
        return noErr;
    }

    OSErr SeekFrame(UInt64 frame) override
    {
        // Waiting frames belong to the old position. They have to go before the seek, because
        // seek_absolute itself delivers the target's samples through write_callback.
        d_.pending.clear();
        d_.pendingAt = 0;
        // A seek to or past a known end succeeds, and Read then returns 0 frames. With an unknown
        // length, frames_ is 0 and the seek goes to the decoder.
        atEnd_ = frames_ && frame >= frames_;
        next_ = frame;
        if (atEnd_) return noErr;
        if (!d_.seek_absolute(frame)) {
            // A failed seek leaves the decoder needing a flush before it decodes again.
            d_.flush();
            return kCodecDecoderErr;
        }
        return noErr;
    }

private:
    OurDecoder d_;
    bool atEnd_ = false;
};

// --- Ogg Vorbis ---

size_t OggRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* c = static_cast<SourceCursor*>(source);
    // Also guards the division by size below.
    if (size == 0 || count == 0) return 0;
    // Whole elements only.
    const long long got = c->Read(ptr, size * count / size * size);
    if (got < 0) {
        // vorbisfile expects the manner of fread: 0 alone means the end of the data, 0 with errno
        // set means an error.
        errno = EIO;
        return 0;
    }
    return static_cast<size_t>(got) / size;
}

int OggSeek(void* source, ogg_int64_t offset, int whence)
{
    return static_cast<SourceCursor*>(source)->Seek(offset, whence) ? 0 : -1;
}

// The cursor is a member of the decoder, so there is nothing to release when vorbisfile closes its
// source.
int OggClose(void*) { return 0; }

long OggTell(void* source) { return static_cast<long>(static_cast<SourceCursor*>(source)->pos); }

const ov_callbacks kOggCallbacks = {OggRead, OggSeek, OggClose, OggTell};

// Opens vorbisfile with the callbacks over the program's bytes.
int OpenOggFile(SourceCursor* cursor, OggVorbis_File* vf) { return ov_open_callbacks(cursor, vf, nullptr, 0, kOggCallbacks); }

class OggDecoder final : public CompressedDecoder {
public:
    explicit OggDecoder(std::unique_ptr<AudioByteSource> bytes) { cursor_.bytes = std::move(bytes); }
    ~OggDecoder() override
    {
        // vf_ is cleared only if vorbisfile managed to open it.
        if (open_) ov_clear(&vf_);
    }

    OSErr Open()
    {
        if (OpenOggFile(&cursor_, &vf_) < 0) return kCodecNotStreamErr;
        // Set before the checks that follow, so the destructor clears vf_ even when one of them
        // fails.
        open_ = true;
        const vorbis_info* info = ov_info(&vf_, -1);
        if (!info || info->channels < 1 || info->rate <= 0) return kCodecNotStreamErr;
        channels_ = static_cast<SInt16>(info->channels);
        // Vorbis has no bit depth of its own; 16 matches the word size that Read asks of ov_read.
        bits_ = 16;
        rate_ = static_cast<double>(info->rate);
        const ogg_int64_t total = ov_pcm_total(&vf_, -1);
        // ov_pcm_total is negative when the length cannot be told; 0 stands for that here.
        frames_ = total > 0 ? static_cast<UInt64>(total) : 0;
        return noErr;
    }

    OSErr Read(UInt8* out, UInt32 maxFrames, UInt32* got) override
    {
        *got = 0;
        const UInt32 frameBytes = FrameBytes();
        int holes = 0;
        while (*got < maxFrames) {
            int section = 0;
            // ov_read may give less than the room offered, so the loop asks until maxFrames is
            // reached or the data ends.
            const UInt32 room = std::min<UInt32>((maxFrames - *got) * frameBytes, 1u << 16);
            // The arguments 0, 2, 1 ask for little-endian, 2-byte, signed samples.
            const long n = ov_read(&vf_, reinterpret_cast<char*>(out + *got * frameBytes), static_cast<int>(room), 0, 2, 1, &section);
            if (n == 0) break;
            if (n == OV_HOLE && ++holes < 64) continue;  // a gap in the data: the stream goes on
            if (n < 0) {
                // Frames already read are delivered first, and the call counts as a success.
                if (*got > 0) break;
                return kCodecDecoderErr;
            }
            // A chained stream whose next link has another channel count is cut there.
            const vorbis_info* info = ov_info(&vf_, section);
            // Leaves before *got is raised, so the samples of the other layout are not counted.
            if (!info || info->channels != channels_) break;
            *got += static_cast<UInt32>(n) / frameBytes;
        }
        next_ += *got;
        return noErr;
    }

    OSErr SeekFrame(UInt64 frame) override
    {
        if (ov_pcm_seek(&vf_, static_cast<ogg_int64_t>(frame)) != 0) return kCodecDecoderErr;
        next_ = frame;
        return noErr;
    }

    // Lets ReadOggTags query the open stream; the pointer is good only as long as the decoder
    // lives.
    OggVorbis_File* File() { return &vf_; }

private:
    SourceCursor cursor_;
    OggVorbis_File vf_{};
    bool open_ = false;
};

// --- MP3 ---

ssize_t Mp3Read(void* source, void* out, size_t n)
{
    // The cursor's -1 on failure is passed on, as mpg123 expects the result of a POSIX read.
    const long long got = static_cast<SourceCursor*>(source)->Read(out, n);
    return static_cast<ssize_t>(got);
}

off_t Mp3Seek(void* source, off_t offset, int whence)
{
    auto* c = static_cast<SourceCursor*>(source);
    // Unlike OggSeek, which answers 0, this returns the new position in the manner of lseek.
    return c->Seek(offset, whence) ? static_cast<off_t>(c->pos) : -1;
}

class Mp3Decoder final : public CompressedDecoder {
public:
    explicit Mp3Decoder(std::unique_ptr<AudioByteSource> bytes) { cursor_.bytes = std::move(bytes); }
    ~Mp3Decoder() override
    {
        // Open may have failed before a handle existed.
        if (h_) {
            mpg123_close(h_);
            mpg123_delete(h_);
        }
    }

    OSErr Open()
    {
        int err = MPG123_OK;
        h_ = mpg123_new(nullptr, &err);
        if (!h_) return kCodecMemoryErr;
        mpg123_param(h_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // The reader functions must be in place before the handle is opened. No cleanup function
        // is given, since cursor_ belongs to this object.
        if (mpg123_replace_reader_handle(h_, Mp3Read, Mp3Seek, nullptr) != MPG123_OK) return kConversionComponentErr;
        if (mpg123_open_handle(h_, &cursor_) != MPG123_OK) return kConversionComponentErr;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(h_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 || channels > 2)
            return kConversionComponentErr;
        // The output is signed 16-bit at the stream's own rate and channels: the header written
        // for it then describes what was decoded.
        mpg123_format_none(h_);
        // With every other format cleared first, this one is the sole output mpg123 can choose.
        if (mpg123_format(h_, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return kConversionComponentErr;
        channels_ = static_cast<SInt16>(channels);
        bits_ = 16;
        rate_ = static_cast<double>(rate);
        // The scan goes through the whole stream to give an exact length. If it fails, the file
        // can still be decoded and frames_ keeps its initial value.
        if (mpg123_scan(h_) == MPG123_OK) {
            const off_t length = mpg123_length(h_);
            frames_ = length > 0 ? static_cast<UInt64>(length) : 0;
        }
        return noErr;
    }

    OSErr Read(UInt8* out, UInt32 maxFrames, UInt32* got) override
    {
        *got = 0;
        const UInt32 frameBytes = FrameBytes();
        while (*got < maxFrames && !done_) {
            size_t n = 0;
            // Bytes can arrive together with a result other than MPG123_OK, so they are counted
            // before r is looked at.
            const int r = mpg123_read(h_, out + *got * frameBytes, static_cast<size_t>(maxFrames - *got) * frameBytes, &n);
            *got += static_cast<UInt32>(n / frameBytes);
            if (r == MPG123_DONE) {
                done_ = true;
                break;
            }
            if (r == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(h_, &rate, &channels, &encoding);
                // The message also comes when the format is the one already set, and reading then
                // goes on. A real change ends the audio here, as the header describes a single
                // layout.
                if (channels != channels_ || static_cast<double>(rate) != rate_ || encoding != MPG123_ENC_SIGNED_16) {
                    done_ = true;
                    break;
                }
                continue;
            }
            if (r != MPG123_OK) {
                // After a partial read the error ends the audio instead of failing: this call
                // delivers its frames and the next returns 0. An error before the first frame of a
                // call is returned.
                if (*got > 0) {
                    done_ = true;
                    break;
                }
                return kCodecDecoderErr;
            }
            // Success without data would otherwise repeat for ever.
            if (n == 0) {
                done_ = true;
                break;
            }
        }
        next_ += *got;
        return noErr;
    }

    OSErr SeekFrame(UInt64 frame) override
    {
        const off_t at = mpg123_seek(h_, static_cast<off_t>(frame), SEEK_SET);
        if (at < 0) return kCodecDecoderErr;
        // Makes reading possible again after the end was reached. next_ takes the place mpg123
        // reports, not the one asked for.
        done_ = false;
        next_ = static_cast<UInt64>(at);
        return noErr;
    }

private:
    SourceCursor cursor_;
    mpg123_handle* h_ = nullptr;
    bool done_ = false;
};

// A stretch of another source's bytes (the data chunk of a WAV file).
class ByteRange final : public AudioByteSource {
public:
    // Start and length are cut to what the source holds: start 44 and length 1000 in 500 bytes
    // leave 456.
    ByteRange(std::unique_ptr<AudioByteSource> bytes, UInt64 start, UInt64 length)
        : bytes_(std::move(bytes)), start_(std::min(start, bytes_->Length())),
          length_(std::min(length, bytes_->Length() - start_))
    {
    }
    OSErr ReadAt(UInt64 pos, void* buffer, UInt32 n) override
    {
        // Compared by subtraction, so a large pos cannot overflow a sum.
        if (pos > length_ || n > length_ - pos) return eofErr;
        return bytes_->ReadAt(start_ + pos, buffer, n);
    }
    UInt64 Length() const override { return length_; }

private:
    std::unique_ptr<AudioByteSource> bytes_;
    // Kept after bytes_ and in this order: members are initialised as declared, start_ needs
    // bytes_, and length_ needs start_.
    UInt64 start_, length_;
};

// G.711: one 8-bit a-law or mu-law code as a 16-bit sample.
SInt16 AlawSample(UInt8 a)
{
    // A-law codes are stored with every other bit inverted, which this undoes. Code 0xD5 becomes
    // 0x80 and gives 8; code 0xAA becomes 0xFF and gives (240 + 0x108) << 6 = 32256.
    a ^= 0x55;
    int t = (a & 0x0f) << 4;
    const int segment = (a & 0x70) >> 4;
    // Adds half a step to land in the middle of the interval; segments above 0 also have an
    // implied leading bit, 0x100.
    t += segment == 0 ? 8 : 0x108;
    if (segment > 1) t <<= segment - 1;
    return static_cast<SInt16>((a & 0x80) ? t : -t);
}

SInt16 UlawSample(UInt8 u)
{
    // Mu-law codes are stored inverted. Code 0xFF becomes 0 and gives 0x84 - 0x84 = 0; code 0x80
    // becomes 0x7F and gives (252 << 7) - 132 = 32124.
    u = static_cast<UInt8>(~u);
    int t = ((u & 0x0f) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<SInt16>((u & 0x80) ? 0x84 - t : t - 0x84);
}

// The samples of a G.711 WAV data chunk as a decoder.
class G711Decoder final : public CompressedDecoder {
public:
    G711Decoder(std::unique_ptr<AudioByteSource> bytes, SInt16 channels, double rate, bool alaw)
        : bytes_(std::move(bytes)), alaw_(alaw)
    {
        channels_ = channels;
        bits_ = 16;
        rate_ = rate;
        // A sample is one byte, so 5 bytes of stereo hold 2 frames and the odd byte is left out.
        // channels must not be 0, which ConvertCompressedWav checks beforehand.
        frames_ = bytes_->Length() / static_cast<UInt64>(channels);
    }
    OSErr Read(UInt8* out, UInt32 maxFrames, UInt32* got) override
    {
        *got = static_cast<UInt32>(std::min<UInt64>({maxFrames, frames_ - std::min(next_, frames_), 1u << 16}));
        // *got is already limited to the frames left and to 65536; at the end it is 0 and no read
        // takes place.
        const UInt32 n = *got * static_cast<UInt32>(channels_);
        codes_.resize(n);
        if (n && bytes_->ReadAt(next_ * static_cast<UInt64>(channels_), codes_.data(), n) != noErr) {
            *got = 0;
            return ioErr;
        }
        // Each one-byte code turns into two output bytes, hence the offset i * 2.
        for (UInt32 i = 0; i < n; ++i) PutLittle(out + i * 2, alaw_ ? AlawSample(codes_[i]) : UlawSample(codes_[i]), 16);
        next_ += *got;
        return noErr;
    }
    OSErr SeekFrame(UInt64 frame) override
    {
        next_ = std::min(frame, frames_);
        return noErr;
    }

private:
    std::unique_ptr<AudioByteSource> bytes_;
    bool alaw_;
    std::vector<UInt8> codes_;
};

// Decodes into a new AIFF named after the source in the audio folder.
OSErr DecodeIntoNewAiff(CompressedDecoder& decoder, const FSSpec* source, AudioFileSpecRecord* output)
{
    // A Pascal string: the first byte is the length of the four characters.
    static const unsigned char kExtension[] = "\4.AIF";
    if (!MakeFileSpecInAudioFolder(output, kExtension, source->name, true)) return kCodecNoSpecErr;
    if (const OSErr e = FSpCreate(&output->spec, FourCharCode("VLTx"), kFileTypeAiff, -1); e != noErr) return e;
    FileHandle file = kInvalidFileHandle;
    OSErr err = OpenFileSpec(&output->spec, kFileReadWritePermission, &file);
    if (err == noErr) {
        err = DecodeToAiff(decoder, file, true);
        // Closed before a failed file is deleted. A close error counts only if decoding went well,
        // so the first cause is the one returned.
        const OSErr closed = CloseFileHandle(file);
        if (err == noErr) err = closed;
    }
    // No half-written file stays behind, and made is cleared so that the record no longer speaks
    // of one.
    if (err != noErr) {
        FSpDelete(&output->spec);
        output->made = 0;
    }
    return err;
}

template <class D>
OSErr OpenAs(std::unique_ptr<AudioByteSource> bytes, std::unique_ptr<CompressedDecoder>* decoder)
{
    auto d = std::make_unique<D>(std::move(bytes));
    // *decoder is set only after Open has succeeded; a decoder that fails is destroyed here
    // together with its bytes.
    if (const OSErr e = d->Open(); e != noErr) return e;
    *decoder = std::move(d);
    return noErr;
}

void SwapToBigEndian(UInt8* p, size_t bytes, SInt16 bits)
{
    if (bits > 16) {
        // Three bytes 56 34 12 become 12 34 56; the middle one stays. The loop bounds leave an
        // incomplete last sample alone.
        for (size_t i = 0; i + 2 < bytes; i += 3) std::swap(p[i], p[i + 2]);
    } else {
        for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(p[i], p[i + 1]);
    }
}

std::string Lower(std::string s)
{
    // tolower is undefined for negative values, which a plain char above 127 can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool IsFlacFileType(OSType type) { return type == FourCharCode("FLAC") || type == FourCharCode("FLA "); }
bool IsOggFileType(OSType type) { return type == kFileTypeOgg; }
bool IsMp3FileType(OSType type) { return type == kFileTypeMp3 || type == kFileTypeMp3Lower; }

bool CompressedKindOfType(OSType type, CompressedKind* kind)
{
    if (IsFlacFileType(type)) *kind = CompressedKind::Flac;
    else if (IsOggFileType(type)) *kind = CompressedKind::Ogg;
    else if (IsMp3FileType(type)) *kind = CompressedKind::Mp3;
    else return false;
    return true;
}

// The byte source is consumed whether or not opening succeeds; on failure *decoder stays empty.
OSErr OpenCompressedDecoder(CompressedKind kind, std::unique_ptr<AudioByteSource> bytes,
                            std::unique_ptr<CompressedDecoder>* decoder)
{
    decoder->reset();
    switch (kind) {
    case CompressedKind::Flac: return OpenAs<FlacDecoder>(std::move(bytes), decoder);
    case CompressedKind::Ogg: return OpenAs<OggDecoder>(std::move(bytes), decoder);
    case CompressedKind::Mp3: return OpenAs<Mp3Decoder>(std::move(bytes), decoder);
    }
    return paramErr;
}

OSErr OpenCompressedFile(CompressedKind kind, const FSSpec* spec, std::unique_ptr<CompressedDecoder>* decoder)
{
    decoder->reset();
    std::unique_ptr<OwnedFileSource> bytes;
    if (const OSErr e = OpenFileSource(spec, &bytes); e != noErr) return e;
    return OpenCompressedDecoder(kind, std::move(bytes), decoder);
}

OSErr DecodeToAiff(CompressedDecoder& decoder, HANDLE output, bool progress)
{
    const SInt16 bits = decoder.Bits();
    const OSType code = bits > 16 ? kFormatIn24 : kFormatNone;
    const auto rate = static_cast<float>(decoder.Rate());
    // The place of the header is kept for writing it again at the end, as output need not start at
    // 0.
    SInt64 start = 0;
    if (const OSErr e = GetFilePos64(output, &start); e != noErr) return e;
    // A first header with size 0 reserves the space. The last call overwrites it, so the two must
    // agree in everything but the size.
    if (const OSErr e = CreateAiffFile(output, decoder.Channels(), rate, bits, code, 0); e != noErr) return e;
    const UInt32 frameBytes = decoder.FrameBytes();
    const UInt64 total = decoder.Frames() * frameBytes;
    if (progress) OpenProgressWindow(kImportingAudioMessage, 0, static_cast<SInt64>(std::max<UInt64>(total, 1)), nullptr, 15, 0, nullptr);
    // About 64 KB in whole frames: 24-bit stereo has 6 bytes per frame, which gives 10922.
    const UInt32 blockFrames = std::max<UInt32>(1, 65536 / frameBytes);
    std::vector<UInt8> block(static_cast<size_t>(blockFrames) * frameBytes);
    UInt64 written = 0;
    OSErr err = noErr;
    for (;;) {
        UInt32 got = 0;
        // No frames and no error is the normal end; err is then noErr.
        if ((err = decoder.Read(block.data(), blockFrames, &got)) != noErr || got == 0) break;
        const UInt32 bytes = got * frameBytes;
        // The size fields of an AIFF are 32-bit.
        if (written + bytes > 0xFFFFFF00u - 256) {
            err = kCodecFormatErr;
            break;
        }
        SwapToBigEndian(block.data(), bytes, bits);
        // Written only after the limit test above, so written still fits the 32-bit size of the
        // final header.
        if ((err = WriteAll(output, block.data(), bytes)) != noErr) break;
        written += bytes;
        // The position is capped at total, since the stream can hold more than it announced, or
        // announce nothing.
        if (progress && SetProgressPosition(static_cast<SInt64>(std::min(written, total))) == kProgressStopped) {
            err = userCanceledErr;
            break;
        }
    }
    // Reached on every way out of the loop, so the window closes after errors and a stop as well.
    if (progress) CloseProgressWindow();
    if (err != noErr) return err;
    if ((err = SeekFile(output, static_cast<UInt64>(start))) != noErr) return err;
    return CreateAiffFile(output, decoder.Channels(), rate, bits, code, static_cast<UInt32>(written));
}

OSErr DecodeCompressedToAiff(CompressedKind kind, const FSSpec* source, AudioFileSpecRecord* output)
{
    *output = AudioFileSpecRecord{};
    std::unique_ptr<CompressedDecoder> decoder;
    if (const OSErr e = OpenCompressedFile(kind, source, &decoder); e != noErr) return e;
    return DecodeIntoNewAiff(*decoder, source, output);
}

OSErr ConvertCompressedWav(const FSSpec* source, AudioFileSpecRecord* output)
{
    *output = AudioFileSpecRecord{};
    std::unique_ptr<OwnedFileSource> bytes;
    if (const OSErr e = OpenFileSource(source, &bytes); e != noErr) return e;
    AudioFormatInfo format{};
    UInt64 sampleBytes = 0;
    UInt32 offset = 0;
    float rate = 0;
    // The header has to be read before the source is moved into the range below.
    if (const OSErr e = ReadWavHeaderFrom(*bytes, &format, &sampleBytes, &offset, &rate, nullptr); e != noErr) return e;
    // Narrows the source to the sample data, so that the decoder sees position 0 as the first
    // sample byte.
    auto data = std::make_unique<ByteRange>(std::move(bytes), offset, sampleBytes);
    std::unique_ptr<CompressedDecoder> decoder;
    if ((format.format == kFormatAlaw || format.format == kFormatUlaw) && format.bits == 8 && format.channels >= 1 &&
        format.channels <= 2 && rate > 0) {
        decoder = std::make_unique<G711Decoder>(std::move(data), format.channels, rate, format.format == kFormatAlaw);
    } else if (format.format == kFormatMp3) {
        // Whatever libmpg123 cannot decode has no other decoder here.
        if (OpenCompressedDecoder(CompressedKind::Mp3, std::move(data), &decoder) != noErr) return kConversionComponentErr;
    } else {
        // Other compressed formats, and G.711 data of another width or channel count, are turned
        // down.
        return kConversionComponentErr;
    }
    return DecodeIntoNewAiff(*decoder, source, output);
}

OSErr DecodeFlacToAiff(const FSSpec* source, AudioFileSpecRecord* output)
{
    return DecodeCompressedToAiff(CompressedKind::Flac, source, output);
}

OSErr OggToAiffFile(const FSSpec* source, AudioFileSpecRecord* output)
{
    return DecodeCompressedToAiff(CompressedKind::Ogg, source, output);
}

OSErr DecodeMp3ToAiff(const FSSpec* source, AudioFileSpecRecord* output)
{
    return DecodeCompressedToAiff(CompressedKind::Mp3, source, output);
}

bool MatchVorbisComment(const char* comment, size_t length, const char* name, std::string* value)
{
    const size_t n = std::strlen(name);
    // The length is tested first, so comment[n] is within the text. "TITLE=Abc" against "Title"
    // has n = 5 and yields "Abc"; "TITLE=" matches with an empty value.
    if (length <= n || comment[n] != '=') return false;
    if (Lower(std::string(comment, n)) != Lower(name)) return false;
    *value = std::string(comment + n + 1, length - n - 1);
    return true;
}

OSErr ReadOggTags(const FSSpec* spec, OggTags* tags)
{
    *tags = OggTags{};
    std::unique_ptr<CompressedDecoder> d;
    if (const OSErr e = OpenCompressedFile(CompressedKind::Ogg, spec, &d); e != noErr) return e;
    // The cast holds because the Ogg kind opens an OggDecoder. d must stay alive for as long as vf
    // is used.
    OggVorbis_File* vf = static_cast<OggDecoder*>(d.get())->File();
    const double seconds = ov_time_total(vf, -1);
    // vorbisfile answers with negative codes when it cannot tell the time or the bitrate; both are
    // then given as 0.
    tags->seconds = seconds > 0 ? seconds : 0;
    const long bitrate = ov_bitrate(vf, -1);
    tags->kbps = bitrate > 0 ? static_cast<SInt32>(bitrate / 1000) : 0;
    if (const vorbis_comment* vc = ov_comment(vf, -1)) {
        for (int i = 0; i < vc->comments; ++i) {
            const char* c = vc->user_comments[i];
            // The text is taken by its stored length, not up to a terminating zero.
            const auto length = static_cast<size_t>(std::max(0, vc->comment_lengths[i]));
            std::string value;
            // When a tag occurs more than once, the last one wins.
            if (MatchVorbisComment(c, length, "Title", &value)) tags->title = value.substr(0, kTagChars);
            else if (MatchVorbisComment(c, length, "Artist", &value)) tags->artist = value.substr(0, kTagChars);
            else if (MatchVorbisComment(c, length, "Album", &value)) tags->album = value.substr(0, kTagChars);
            else if (MatchVorbisComment(c, length, "Year", &value)) tags->year = std::atoi(value.c_str());
        }
    }
    return noErr;
}
