/*
 * Opens the song at a play-order position, feeds it to the engine's file player and decides what
 * follows when it ends. PlayJukeboxEntry opens the song on player 0, or takes over the one readied
 * on player 1, and StartPlayerAt hands the engine RefillJukeboxHalf, which pulls bytes through
 * ReadSongBytes and converts them to the output rate. While the engine runs, the read position,
 * converter and decoder belong to the refill, so pausing, seeking and closing stop the engine
 * first. The refill reports back through the atomic emptyRefills, which JukeboxSongEnded polls.
 * Elapsed time is computed from the engine's frame counter, not from the read position, which runs
 * ahead.
 */
#include "media/JukeboxPlayer.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioDriver.h"
#include "audio/FilePlayer.h"
#include "audio/RegionStream.h"
#include "audio/RunControl.h"
#include "media/AudioFiles.h"
#include "media/AudioProbe.h"
#include "media/CompressedAudio.h"
#include "midi/Engine.h"
#include "plugins/MixerOperations.h"
#include "songdb/MixerTable.h"
#include "platform/movie/Movies.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "shell/ErrorReporter.h"
#include "shell/FileLayer.h"

JukeboxPlayer gJukeboxPlayer;
// Stopped, playing or paused. Paused also covers a song that was opened by a seek and has not
// sounded yet: in both cases player 0 holds an open song and startByte says where it starts.
SInt32 gJukeboxPlayState = kJukeboxStopped;
// A paused song is recognised by this path and not by its position, since shuffling or editing the
// list can move it to another place.
std::string gJukeboxCurrentPath;
SInt16 gJukeboxUserStop = 0;
SInt32 gJukeboxSleepSeconds = 0;
JukeboxOutput gJukeboxOutput;

namespace {

// Filled in by StartFilePlayer through the address it is given. Non-null means that the jukebox
// started the engine's current run; the stop and pause code tests it so as not to halt a run that
// belongs to something else.
EngineChannel* gJukeboxChannel = nullptr;
// Frames per second of the output. It must be set before StartPlayerAt, which derives the
// conversion ratio from it; 48000 stands in when the driver gives no rate.
double gOutputRate = 48000.0;
// The song's time played: what was played before the last change of speed, and the engine's
// frame at that change; the speed the engine worker reads.
double gElapsedBase = 0;
// The place the next song was last made ready for (a failure is not tried again and again).
SInt32 gJukeboxPrepareTried = -1;
SInt64 gSegmentStart = 0;
// Atomic because the controls change it while the refill reads it. The refill's relaxed load is
// enough, as no other data is published along with the speed.
std::atomic<float> gSpeed{1.0f};

// Gives 0 when the file player is not running. With gSegmentStart also 0, a paused song's elapsed
// time is then just gElapsedBase.
SInt64 EngineFrames() { return FilePlayerRunning() ? gEngineSamplePosition.load() : 0; }

const MixerChannel* OutputStrip()
{
    // The stored index may be out of date once the mixer has fewer channels, so it is checked
    // against the count at each use; -1 and stale indexes both give null.
    const SInt32 s = gJukeboxOutput.strip;
    return s >= 0 && static_cast<UInt32>(s) < gMainChannelCount ? MixerChannelAt(static_cast<UInt32>(s)) : nullptr;
}

// The driver of the output strip, else the current one.
AudioDriver* OutputDriver()
{
    if (const MixerChannel* strip = OutputStrip())
        if (AudioDriver* d = GetChannelAudioDriver(strip)) return d;
    return CurrentAudioDriver();
}

// A song has either an open file (PCM) or a decoder, so one of the two is enough.
bool HasSong(const JukeboxPlayer& p) { return p.file || p.decoder; }

// Gives up the file or decoder and resets the counters; on an empty player it closes nothing. The
// engine has to be off the player beforehand, because the refill uses these same fields. The
// format, rate and converter keep their old values until the next open overwrites them.
void ClosePlayer(JukeboxPlayer& p)
{
    if (p.file) CloseFileHandle(static_cast<FileHandle>(p.file));
    p.file = nullptr;
    p.decoder.reset();
    p.decoded.clear();
    p.decodedStart = 0;
    p.state = 0;
    p.byteCount = p.dataStart = p.startByte = p.position = 0;
    p.startFrame = 0;
    p.emptyRefills.store(0);
}

// Starts the engine on player 0 from a byte of the song's audio.
OSErr StartPlayerAt(UInt32 byte)
{
    JukeboxPlayer& p = gJukeboxPlayer;
    AudioDriver* d = OutputDriver();
    if (!d) return 121;
    // The converter goes back to its initial position with no carried or leftover samples.
    // Otherwise the first frames after a seek would be blended with audio from the old place.
    const SampleStream fresh{};
    p.converter.position = fresh.position;
    p.converter.carryCount = 0;
    p.converter.leftoverCount = 0;
    p.converter.sourceFrame = 0;
    // Song frames consumed per output frame: a 44100 song on a 48000 output gives 0.91875.
    p.baseRatio = static_cast<float>(p.sampleRate / gOutputRate);
    p.position = std::min(byte, p.byteCount);
    p.startByte = p.position;
    p.emptyRefills.store(0);
    const UInt32 frameBytes = std::max<UInt32>(1, SourceFrameBytes(p.converter));
    // The time base follows from the byte position, so a start in mid-song shows the right time:
    // byte 441000 with 4-byte frames at 44100 is frame 110250, or 2.5 seconds. The segment start
    // is 0 because the engine's frames are counted from the start of this run.
    gElapsedBase = p.sampleRate > 0 ? static_cast<double>(p.position / frameBytes) / p.sampleRate : 0;
    gSegmentStart = 0;
    return StartFilePlayer(d, RefillJukeboxHalf, p.converter.channels, &gJukeboxChannel, OutputStrip() ? gJukeboxOutput.strip : -1);
}

bool IsPlayablePcm(const AudioFormatInfo& f)
{
    if (f.channels < 1) return false;
    // These two pairs are accepted by name before SampleFormatClass is asked; whatever it does not
    // support is refused.
    if ((f.format == kFormatIn32 && f.bits == 32) || (f.format == kFormatFl64 && f.bits == 64)) return true;
    return SampleFormatClass(f.format, f.bits) != kSampleUnsupported;
}

// Reads up to *count bytes of the song's audio at pos: of the file, or of the decoded samples
// of a compressed song (decoded ahead, so the frames the converter leaves over are not decoded
// twice; a place outside what was decoded moves the decoder).
OSErr ReadSongBytes(JukeboxPlayer& p, UInt32 pos, SInt32* count, UInt8* out)
{
    // The sum is made in 64 bits, so a large data offset plus a large position cannot wrap.
    if (!p.decoder) return ReadFileBytesAt(static_cast<FileHandle>(p.file), SInt64(p.dataStart) + pos, count, out);
    CompressedDecoder& d = *p.decoder;
    const UInt32 frameBytes = d.FrameBytes();
    std::vector<UInt8>& ahead = p.decoded;
    // The end of the buffer counts as inside: reading on from there is plain continuation and
    // needs no seek. With 4-byte frames, decodedStart 4000 and 800 bytes ahead, position 4800
    // decodes onward, while 4804 seeks to frame 1201.
    if (pos < p.decodedStart || pos > p.decodedStart + ahead.size()) {
        ahead.clear();
        p.decodedStart = pos / frameBytes * frameBytes;
        if (const OSErr e = d.SeekFrame(pos / frameBytes); e != noErr) {
            *count = 0;
            return e;
        }
    }
    // Bytes before pos have been consumed and are dropped; those after it were read but not used
    // by the converter, and are served again. After a seek the buffer is empty, and a pos on a
    // frame boundary makes the distance 0.
    ahead.erase(ahead.begin(), ahead.begin() + (pos - p.decodedStart));
    p.decodedStart = pos;
    const auto wanted = static_cast<size_t>(std::max<SInt32>(*count, 0));
    while (ahead.size() < wanted) {
        const size_t have = ahead.size();
        // Rounded up to whole frames, so the buffer may end up holding slightly more than was
        // asked; the surplus waits for the next call.
        const UInt32 frames = static_cast<UInt32>((wanted - have + frameBytes - 1) / frameBytes);
        ahead.resize(have + static_cast<size_t>(frames) * frameBytes);
        UInt32 got = 0;
        const OSErr e = d.Read(ahead.data() + have, frames, &got);
        // Cut back to what the decoder really delivered, so that no zero bytes from the resize are
        // played as audio. A short read just goes round again; only a read of nothing ends the
        // loop.
        ahead.resize(have + static_cast<size_t>(got) * frameBytes);
        if (e != noErr) {
            *count = 0;
            return e;
        }
        if (got == 0) break;
    }
    const size_t n = std::min(ahead.size(), wanted);
    if (n) std::memcpy(out, ahead.data(), n);
    *count = static_cast<SInt32>(n);
    // End of file is reported only when there is nothing at all to give. A short last piece comes
    // back as noErr with a smaller count.
    return n == 0 ? eofErr : noErr;
}

}  // namespace

// Fills one half of the player's buffer on the engine's side. It loops because one pass may yield
// less than a half: raw is limited in size and the converter may stop early. It returns noErr in
// every case; trouble ends the song by moving position to byteCount, and JukeboxSongEnded then
// sees the empty refills.
OSErr RefillJukeboxHalf(EngineChannel* c, UInt32 half, void* buffer, UInt8 valid)
{
    (void)valid;
    JukeboxPlayer& p = gJukeboxPlayer;
    const UInt32 frames = FilePlayerHalfFrames(c);
    const bool floats = IsFloatPath(c);
    const UInt32 channels = static_cast<UInt32>(c->streamChannels);
    const UInt32 sampleBytes = floats ? 4 : 2;
    SampleStream& k = p.converter;
    // Read anew for each half, so a speed change is heard from the next refill on, without a
    // restart.
    k.ratio = p.baseRatio * gSpeed.load(std::memory_order_relaxed);
    UInt32 filled = 0;
    UInt8 raw[16384];
    const UInt32 bpf = std::max<UInt32>(1, SourceFrameBytes(k));
    while (filled < frames && HasSong(p) && p.position < p.byteCount) {
        const UInt32 room = frames - filled;
        // Song frames needed for the room left, cut to a whole number, plus two spare ones. For
        // 512 output frames at ratio 0.91875 that is 470 + 2 = 472 frames, or 1888 bytes at 4
        // bytes a frame.
        UInt32 want = static_cast<UInt32>(room * k.ratio) + 2;
        // Both limits are rounded down to whole frames, so the converter never gets a split one;
        // 6-byte frames use 16380 of the 16384 bytes. A tail shorter than a frame makes want 0 and
        // ends the loop.
        want = std::min<UInt32>(want * bpf, static_cast<UInt32>(sizeof raw) / bpf * bpf);
        want = std::min(want, (p.byteCount - p.position) / bpf * bpf);
        if (want == 0) break;
        SInt32 count = static_cast<SInt32>(want);
        const OSErr err = ReadSongBytes(p, p.position, &count, raw);
        if (count <= 0) {
            // Reaching the end is normal and stays quiet; only real read errors are posted. Either
            // way the song counts as finished.
            if (err != noErr && err != eofErr) PostEngineError(err);
            p.position = p.byteCount;
            break;
        }
        const SInt64 taken = ConvertIntoEngineBuffer(k, raw, static_cast<UInt32>(count), buffer, filled, room, channels,
                                                     floats);
        if (taken < 0) {
            p.position = p.byteCount;
            break;
        }
        const auto consumed = static_cast<UInt32>(taken);
        // Advances by what the converter consumed, not by what was read; the remaining bytes are
        // asked for again on the next pass.
        p.position += std::min(consumed * bpf, p.byteCount - p.position);
        filled += k.outputFrames;
        // A pass that neither consumes nor produces would repeat forever, so it ends the song.
        if (consumed == 0 && k.outputFrames == 0) p.position = p.byteCount;
    }
    // The unfilled rest becomes silence. With 300 of 512 stereo 16-bit frames filled, clearing
    // starts at byte 1200 and covers 848 bytes.
    if (filled < frames)
        std::memset(static_cast<UInt8*>(buffer) + static_cast<size_t>(filled) * channels * sampleBytes, 0,
                    static_cast<size_t>(frames - filled) * channels * sampleBytes);
    // A half with even one song frame counts as valid. The release store comes after the samples
    // are written, so a reader that acquires the flag also sees them.
    c->halfValid[half].store(filled ? 1 : 0, std::memory_order_release);
    // Only halves with no song audio count. The half holding the song's last frames does not, so
    // the count reaches two only after two further, wholly silent halves.
    if (filled == 0) p.emptyRefills.fetch_add(1);
    return noErr;
}

namespace {

// A movie's sound track as a stream of 16-bit samples at the track's own rate (one or two
// channels), decoded as it plays.
class MovieSongDecoder final : public CompressedDecoder {
public:
    ~MovieSongDecoder() override
    {
        // The reader was opened on the movie, so it goes first.
        CloseMovieSoundReader(reader_);
        DisposeMovie(movie_);
    }
    // Opens the movie and a 16-bit reader on its sound. An error part way leaves what was opened
    // to the destructor.
    OSErr Open(const std::string& path)
    {
        if (const OSErr e = OpenMovieAtPath(path.c_str(), &movie_); e != noErr) return e;
        if (!MovieHasSound(movie_)) return invalidMovie;
        SInt32 rate = 0, channels = 0;
        GetMovieSoundFormat(movie_, &rate, &channels);
        if (rate <= 0) return invalidMovie;
        // A track with more than two channels is requested as two, the most the converter plays.
        channels = std::clamp<SInt32>(channels, 1, 2);
        if (const OSErr e = OpenMovieSoundReader(movie_, rate, channels, &reader_); e != noErr) return e;
        channels_ = static_cast<SInt16>(channels);
        bits_ = 16;
        rate_ = rate;
        const TimeScale scale = GetMovieTimeScale(movie_);
        // Movie time units turned into sample frames, multiplying before dividing to keep
        // precision: duration 1200 at scale 600 and rate 44100 gives 88200 frames. Without a time
        // scale the result is 0, which OpenDecoderSong takes as an unknown length.
        frames_ = scale > 0 ? static_cast<UInt64>(GetMovieDuration(movie_)) * static_cast<UInt64>(rate) / static_cast<UInt64>(scale) : 0;
        return noErr;
    }
    // Samples pass through pending_, since the reader may hand over more than was requested; new
    // ones join at the back and output is taken from the front. At the end of the sound it returns
    // noErr with fewer frames, finally 0, which ReadSongBytes takes as the end.
    OSErr Read(UInt8* out, UInt32 maxFrames, UInt32* got) override
    {
        *got = 0;
        const size_t want = static_cast<size_t>(maxFrames) * static_cast<size_t>(channels_);
        bool ended = false;
        while (pending_.size() < want && !ended) {
            const auto missing = static_cast<SInt32>((want - pending_.size()) / static_cast<size_t>(channels_));
            const OSErr e = ReadMovieSound(reader_, missing, [&](const SInt16* s, SInt32 n) {
                pending_.insert(pending_.end(), s, s + static_cast<size_t>(n) * static_cast<size_t>(channels_));
                return true;
            }, &ended);
            if (e != noErr) return e;
        }
        const size_t n = std::min(want, pending_.size());
        // Little-endian samples, as the stream's code says.
        for (size_t i = 0; i < n; ++i) {
            // Made unsigned so that the shift simply splits the bits: -2 becomes 0xFFFE and is
            // written as FE, FF.
            const auto v = static_cast<UInt16>(pending_[i]);
            out[2 * i] = static_cast<UInt8>(v);
            out[2 * i + 1] = static_cast<UInt8>(v >> 8);
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        *got = static_cast<UInt32>(n / static_cast<size_t>(channels_));
        next_ += *got;
        return noErr;
    }
    OSErr SeekFrame(UInt64 frame) override
    {
        // Samples still waiting belong to the old place and would be heard before the new one.
        pending_.clear();
        if (const OSErr e = SeekMovieSound(reader_, static_cast<SInt64>(frame)); e != noErr) return e;
        next_ = frame;
        return noErr;
    }

private:
    Movie movie_ = nullptr;
    MovieSoundReader reader_ = nullptr;
    std::vector<SInt16> pending_;
};

OSErr OpenDecoderSong(JukeboxPlayer& p, JukeboxEntry& e, CompressedKind codec, const FSSpec* spec)
{
    // The decoder stays local until it has opened and passed the channel and rate checks, so a
    // failure leaves the player without a song.
    std::unique_ptr<CompressedDecoder> d;
    if (e.kind == kJukeboxKindMovie) {
        auto movie = std::make_unique<MovieSongDecoder>();
        if (const OSErr err = movie->Open(e.path); err != noErr) return err;
        d = std::move(movie);
    } else if (const OSErr err = OpenCompressedFile(codec, spec, &d); err != noErr) {
        return err;
    }
    // The converter plays one or two channels.
    if (d->Channels() < 1 || d->Channels() > 2 || d->Rate() <= 0) return kCodecFormatErr;
    // A movie's sound is read from the movie itself as it plays.
    p.state = e.kind == kJukeboxKindMovie ? 4 : 2;
    p.format = AudioFormatInfo{};
    p.format.format = d->LittleEndianCode();
    p.format.bits = d->Bits();
    p.format.channels = d->Channels();
    p.format.rate = RateToFixed(d->Rate());
    p.sampleRate = static_cast<float>(d->Rate());
    p.dataStart = 0;
    SampleStream& k = p.converter;
    k = SampleStream{};
    k.sourceFormat = p.format.format;
    k.sourceBits = p.format.bits;
    k.channels = d->Channels();
    // A stream that does not tell its length plays until the decoder ends it.
    const UInt64 bytes = d->Frames() ? d->Frames() * d->FrameBytes() : 0xFFFFFFFFu;
    // Positions are 32-bit, so longer songs are capped, and the cap is rounded to whole frames:
    // with 4-byte frames it is 4294967292.
    p.byteCount = static_cast<UInt32>(std::min<UInt64>(bytes, 0xFFFFFFFFu) / d->FrameBytes() * d->FrameBytes());
    if (d->Frames()) SetEntryDuration(e, static_cast<double>(d->Frames()) / d->Rate());
    p.decoded.reserve(65536);
    p.decoder = std::move(d);
    return noErr;
}

}  // namespace

namespace {

// Index and disabled flag are checked before ClosePlayer, so those refusals leave the player's
// present song alone. A later failure leaves the player empty.
OSErr OpenPlayer(JukeboxPlayer& p, JukeboxList& list, SInt32 index)
{
    if (index < 0 || index >= EntryCount(list)) return paramErr;
    JukeboxEntry& e = list.entries[static_cast<size_t>(index)];
    if (e.flags & kJukeboxDisabled) return fnfErr;
    ClosePlayer(p);
    p.fileKind = e.kind;
    CompressedKind codec = CompressedKind::Mp3;
    switch (e.kind) {
    case kJukeboxKindPcm:
    case kJukeboxKindWav: break;
    case kJukeboxKindOgg: codec = CompressedKind::Ogg; break;
    case kJukeboxKindFlac: codec = CompressedKind::Flac; break;
    case kJukeboxKindDecoder:
    case kJukeboxKindMp3Movie: codec = CompressedKind::Mp3; break;
    case kJukeboxKindMovie: break;  // through the movie layer
    default: return kConversionComponentErr;
    }
    FSSpec spec{};
    if (OSErr err = toolbox::SpecFromPath(e.path, &spec); err != noErr) return err;
    if (e.kind != kJukeboxKindPcm && e.kind != kJukeboxKindWav) return OpenDecoderSong(p, e, codec, &spec);
    FileHandle file = kInvalidFileHandle;
    if (OSErr err = OpenFileSpec(&spec, kFileReadPermission, &file); err != noErr) return err;
    AudioFormatInfo format{};
    SInt64 frames = 0;
    UInt32 dataOffset = 0;
    float rate = 0;
    OSErr err = ProbeAudioFile(file, &format, &frames, &dataOffset, &rate);
    // A rate of 0 must not get through: the duration below divides by it, and the conversion ratio
    // depends on it.
    if (err == noErr && (!IsPlayablePcm(format) || rate <= 0)) err = kUnsupportedCompressedErr;
    if (err != noErr) {
        CloseFileHandle(file);
        return err;
    }
    // From here the player owns the handle and ClosePlayer closes it; up to this point the error
    // path above had to.
    p.file = file;
    p.state = 2;
    p.format = format;
    p.sampleRate = rate;
    p.dataStart = dataOffset;
    SampleStream& k = p.converter;
    k = SampleStream{};
    k.sourceFormat = format.format;
    k.sourceBits = format.bits;
    k.channels = static_cast<SInt16>(std::clamp<SInt16>(format.channels, 1, 2));
    const UInt64 bytes = static_cast<UInt64>(frames) * SourceFrameBytes(k);
    p.byteCount = static_cast<UInt32>(std::min<UInt64>(bytes, 0xFFFFFFFFu));
    SetEntryDuration(e, static_cast<double>(frames) / rate);
    return noErr;
}

// Player 1's song becomes player 0's.
void TakePreparedPlayer()
{
    // Copied field by field because the atomic counter makes the struct non-copyable. That counter
    // is not taken over; closing the target has already reset it.
    JukeboxPlayer& to = gJukeboxPlayer;
    JukeboxPlayer& from = gJukeboxNextPlayer;
    ClosePlayer(to);
    to.state = from.state;
    to.byteCount = from.byteCount;
    to.dataStart = from.dataStart;
    to.startByte = from.startByte;
    to.sampleRate = from.sampleRate;
    to.file = from.file;
    to.decoder = std::move(from.decoder);
    to.decoded = std::move(from.decoded);
    to.decodedStart = from.decodedStart;
    to.fileKind = from.fileKind;
    to.format = from.format;
    to.startFrame = from.startFrame;
    to.converter = from.converter;
    to.baseRatio = from.baseRatio;
    to.position = from.position;
    // The handle now belongs to player 0; without this, the ClosePlayer below would close the file
    // about to be played.
    from.file = nullptr;
    ClosePlayer(from);
}

}  // namespace

JukeboxPlayer gJukeboxNextPlayer;
SInt32 gJukeboxPreload = 0;
std::string gJukeboxPreparedPath;

OSErr OpenJukeboxPlayer(JukeboxList& list, SInt32 index) { return OpenPlayer(gJukeboxPlayer, list, index); }

OSErr PrepareJukeboxEntry(JukeboxList& list, SInt32 position)
{
    const SInt32 index = position >= 0 && position < list.visible ? EntryOfPosition(list, position) : -1;
    if (index < 0) return paramErr;
    const JukeboxEntry& e = list.entries[static_cast<size_t>(index)];
    // The program's own readers open at once when the song starts: nothing to prepare.
    if (e.kind == kJukeboxKindPcm || e.kind == kJukeboxKindOgg || e.kind == kJukeboxKindFlac || e.kind == kJukeboxKindDecoder)
        return userCanceledErr;
    StopJukeboxPlayback(2);
    // The value 1 marks an opening in progress. PlayJukeboxEntry takes the prepared song only at
    // 2, and a failure returns the state to 0.
    gJukeboxPreload = 1;
    const OSErr err = OpenPlayer(gJukeboxNextPlayer, list, index);
    if (err != noErr) {
        StopJukeboxPlayback(2);
        return err;
    }
    gJukeboxPreparedPath = e.path;
    gJukeboxPreload = 2;
    return noErr;
}

void StopJukeboxPlayback(UInt8 mask)
{
    if (mask & 1) {
        // The engine stops before the song is closed, because the refill may be reading the file
        // or decoder.
        if (gJukeboxChannel && FilePlayerRunning()) SetAudioEngineMode(0, true);
        gJukeboxChannel = nullptr;
        ClosePlayer(gJukeboxPlayer);
        gJukeboxPlayState = kJukeboxStopped;
        gJukeboxCurrentPath.clear();
    }
    if (mask & 2) {
        ClosePlayer(gJukeboxNextPlayer);
        gJukeboxPreload = 0;
        gJukeboxPreparedPath.clear();
    }
}

void PauseJukebox()
{
    if (gJukeboxPlayState != kJukeboxPlaying) return;
    JukeboxPlayer& p = gJukeboxPlayer;
    // Taken before the engine stops: afterwards EngineFrames gives 0 and the time of this run
    // would be lost.
    const double elapsed = JukeboxElapsedSeconds();
    if (gJukeboxChannel && FilePlayerRunning()) SetAudioEngineMode(0, true);
    gJukeboxChannel = nullptr;
    if (!HasSong(p)) {
        StopJukeboxPlayback();
        return;
    }
    // The song goes on from the frame that was heard last, not from where the engine worker
    // had read ahead to.
    const UInt32 frameBytes = std::max<UInt32>(1, SourceFrameBytes(p.converter));
    // Negative time is raised to 0 before the cast to unsigned. 2.5 seconds at 44100 is frame
    // 110250, byte 441000 with 4-byte frames; the limit below keeps the place within the last
    // whole frame.
    const auto frame = static_cast<UInt64>(std::max(0.0, elapsed) * p.sampleRate);
    p.startByte = static_cast<UInt32>(std::min<UInt64>(frame * frameBytes, p.byteCount / frameBytes * frameBytes));
    gElapsedBase = elapsed;
    gSegmentStart = 0;
    gJukeboxPlayState = kJukeboxPaused;
}

OSErr PlayJukeboxEntry(JukeboxList& list, SInt32 position)
{
    // The transport's run has the engine.
    if (gTransportRunning) return noErr;
    gJukeboxUserStop = 0;
    const SInt32 index = position >= 0 && position < list.visible ? EntryOfPosition(list, position) : -1;
    // The song that was paused goes on where it stopped.
    if (gJukeboxPlayState == kJukeboxPaused && index >= 0 && HasSong(gJukeboxPlayer) &&
        list.entries[static_cast<size_t>(index)].path == gJukeboxCurrentPath) {
        SetCurrentPosition(list, position);
        const OSErr err = StartPlayerAt(gJukeboxPlayer.startByte);
        if (err != noErr) {
            StopJukeboxPlayback();
            return err;
        }
        gJukeboxPlayState = kJukeboxPlaying;
        return noErr;
    }
    // Only player 0 is stopped here; player 1 may hold the very song wanted and is looked at next.
    StopJukeboxPlayback(1);
    SetCurrentPosition(list, position);
    if (index < 0) return noErr;
    // The next song made ready while the last one played starts without being opened again; a
    // song made ready for another place is let go.
    OSErr err = noErr;
    if (gJukeboxPreload == 2 && list.entries[static_cast<size_t>(index)].path == gJukeboxPreparedPath) TakePreparedPlayer();
    else err = OpenJukeboxPlayer(list, index);
    // Lets go of a prepared song that was not wanted. After a takeover it finds player 1 empty and
    // just clears the preload state and path.
    StopJukeboxPlayback(2);
    AudioDriver* d = OutputDriver();
    if (err == noErr && !d) err = 121;
    if (err == noErr) {
        gOutputRate = d->sampleRate > 0 ? d->sampleRate : 48000.0;
        err = StartPlayerAt(0);
    }
    if (err != noErr) {
        StopJukeboxPlayback();
        SetCurrentPosition(list, position);
        return err;
    }
    gJukeboxCurrentPath = list.entries[static_cast<size_t>(index)].path;
    gJukeboxPlayState = kJukeboxPlaying;
    return noErr;
}

// Time up to the last change of speed plus the frames since, scaled by the present speed: base 10,
// 96000 frames at 48000 and speed 2 give 14 seconds.
double JukeboxElapsedSeconds()
{
    if (gJukeboxPlayState == kJukeboxStopped || gOutputRate <= 0) return 0;
    return gElapsedBase + static_cast<double>(EngineFrames() - gSegmentStart) / gOutputRate * gSpeed.load();
}

void SetJukeboxSpeed(float speed)
{
    // Closes the stretch played at the old speed before storing the new one; in the other order,
    // the time already played would be rescaled.
    gElapsedBase = JukeboxElapsedSeconds();
    gSegmentStart = EngineFrames();
    gSpeed.store(speed);
}

namespace {

// A seek while nothing plays: the current song is opened without the engine and left paused at
// the place asked, so that Play starts it there. A song that cannot be opened is left to be
// opened (and its error reported) when it is played.
OSErr PrepareJukeboxSeek(JukeboxList& list, SInt32 percent)
{
    if (gTransportRunning) return noErr;
    const SInt32 index = list.current >= 0 && list.current < list.visible ? EntryOfPosition(list, list.current) : -1;
    if (index < 0) return noErr;
    JukeboxPlayer& p = gJukeboxPlayer;
    const std::string& path = list.entries[static_cast<size_t>(index)].path;
    if (!(gJukeboxPlayState == kJukeboxPaused && HasSong(p) && path == gJukeboxCurrentPath)) {
        StopJukeboxPlayback();
        if (OpenJukeboxPlayer(list, index) != noErr) {
            StopJukeboxPlayback();
            return noErr;
        }
        // Play resumes a paused song without setting the output rate, so it is set here.
        if (AudioDriver* d = OutputDriver(); d && d->sampleRate > 0) gOutputRate = d->sampleRate;
        gJukeboxCurrentPath = path;
    }
    const UInt32 frameBytes = std::max<UInt32>(1, SourceFrameBytes(p.converter));
    // Multiplied in 64 bits, as byteCount times 100 can exceed 32. For 4004 bytes, 33 percent is
    // 1321, rounded down to 1320 so that playback starts on a whole frame.
    const UInt64 byte = static_cast<UInt64>(p.byteCount) * static_cast<UInt64>(percent) / 100;
    p.startByte = static_cast<UInt32>(byte / frameBytes * frameBytes);
    gElapsedBase = p.sampleRate > 0 ? static_cast<double>(p.startByte / frameBytes) / p.sampleRate : 0;
    gSegmentStart = 0;
    gJukeboxPlayState = kJukeboxPaused;
    return noErr;
}

}  // namespace

OSErr SeekJukebox(JukeboxList& list, SInt32 percent)
{
    JukeboxPlayer& p = gJukeboxPlayer;
    percent = std::clamp<SInt32>(percent, 0, 100);
    if (gJukeboxPlayState != kJukeboxPlaying) return PrepareJukeboxSeek(list, percent);
    if (!HasSong(p)) return noErr;
    // The engine stops reading the file before its place moves.
    SetAudioEngineMode(0, true);
    gJukeboxChannel = nullptr;
    const UInt32 frameBytes = std::max<UInt32>(1, SourceFrameBytes(p.converter));
    const UInt64 byte = static_cast<UInt64>(p.byteCount) * static_cast<UInt64>(percent) / 100;
    // At 100 percent of a song with whole frames this equals byteCount: the refills find nothing,
    // and the song ends by the usual path.
    const UInt32 start = static_cast<UInt32>(byte / frameBytes * frameBytes);
    const OSErr err = StartPlayerAt(start);
    if (err != noErr) StopJukeboxPlayback();
    return err;
}

void StepJukebox(JukeboxList& list, SInt32 delta, bool select)
{
    if (list.visible <= 0) return;
    const bool playing = gJukeboxPlayState == kJukeboxPlaying;
    SInt32 from = list.current;
    if (select || (from < 0 && !playing)) from = FirstMarkedPosition(list);
    if (from < 0) from = 0;
    // Previous restarts the song that has played for four seconds.
    if (delta < 0 && !select && playing && JukeboxElapsedSeconds() > 3.99) {
        if (const OSErr e = PlayJukeboxEntry(list, from); e != noErr) ReportError(e);
        return;
    }
    // A paused song that has played goes back to its beginning.
    if (delta < 0 && !select && gJukeboxPlayState == kJukeboxPaused && from == list.current && JukeboxElapsedSeconds() > 0) {
        // The song stays paused. Both values are reset because Play starts from startByte, while
        // the time shown comes from gElapsedBase.
        gJukeboxPlayer.startByte = 0;
        gElapsedBase = 0;
        return;
    }
    SInt32 to = from;
    for (SInt32 tries = 0; tries < list.visible; ++tries) {
        // A remainder keeps the sign of the dividend in C++, so visible is added before the second
        // one: from 0 with delta -1 and 5 songs, -1 becomes 4. Disabled songs are passed over only
        // when not selecting, and the loop ends after one lap even if all are disabled.
        to = ((to + delta) % list.visible + list.visible) % list.visible;
        if (select || !(list.entries[static_cast<size_t>(EntryOfPosition(list, to))].flags & kJukeboxDisabled)) break;
    }
    if (select) {
        MarkOnlyPosition(list, to);
        return;
    }
    if (playing) {
        if (const OSErr e = PlayJukeboxEntry(list, to); e != noErr) ReportError(e);
    } else {
        SetCurrentPosition(list, to);
        MarkOnlyPosition(list, to);
    }
}

SInt32 JukeboxNextAfterSong(JukeboxList& list, bool overallLoop, bool reshuffle, bool sleepTimer, bool* sleep)
{
    *sleep = false;
    if (sleepTimer && gJukeboxSleepSeconds > 0) {
        const SInt32 index = list.current >= 0 && list.current < list.visible ? EntryOfPosition(list, list.current) : -1;
        if (index >= 0) {
            const JukeboxEntry& e = list.entries[static_cast<size_t>(index)];
            // The song's full listed length is subtracted, however much of it was heard. With 300
            // seconds left, a song of 3:20 leaves 100; a second one brings it below 0, which is
            // set to 0 and stops the list.
            gJukeboxSleepSeconds -= e.minutes * 60 + e.seconds;
        }
        if (gJukeboxSleepSeconds <= 0) {
            gJukeboxSleepSeconds = 0;
            *sleep = true;
            return -1;
        }
    }
    SInt32 next = list.current + 1;
    // The reshuffle comes before next becomes 0, so a looping list begins with the first song of
    // the new order.
    if (next >= list.visible) {
        // A shuffled list is shuffled anew once its last song has played.
        if (reshuffle) SortPlayOrder(list, true, false);
        if (!overallLoop) {
            // The list's end is where the Sleep Timer puts the computer to sleep.
            *sleep = sleepTimer;
            return -1;
        }
        next = 0;
    }
    return next;
}

JukeboxEnd JukeboxSongEnded(JukeboxList& list, bool overallLoop, bool reshuffle, bool sleepTimer)
{
    if (gJukeboxPlayState != kJukeboxPlaying) return kJukeboxNotEnded;
    // Another run took the engine, or the transport plays: the jukebox stops where it is.
    if (!FilePlayerRunning() || gTransportRunning) {
        StopJukeboxPlayback();
        return kJukeboxStoppedAtEnd;
    }
    // Two refills found nothing more to read: the last audio has been played. (The refill's
    // place in the file belongs to the engine worker while the song plays.)
    if (gJukeboxPlayer.emptyRefills.load() < 2) {
        // While the song plays, the next one is made ready (only once for a place).
        const SInt32 next = list.current + 1;
        // State 4 is a movie song, and nothing is opened ahead while one plays. The place is noted
        // before the attempt: a refused or failed song leaves the preload state at 0, and this
        // often-called function would otherwise try it again each time.
        if (gJukeboxPreload == 0 && next < list.visible && gJukeboxPlayer.state < 4 && next != gJukeboxPrepareTried) {
            gJukeboxPrepareTried = next;
            PrepareJukeboxEntry(list, next);
        }
        return kJukeboxNotEnded;
    }
    // Cleared at the end of the song, so that the same place can be prepared again on a later lap.
    gJukeboxPrepareTried = -1;
    bool sleep = false;
    const SInt32 next = JukeboxNextAfterSong(list, overallLoop, reshuffle, sleepTimer, &sleep);
    if (next < 0) {
        StopJukeboxPlayback();
        return sleep ? kJukeboxGoesToSleep : kJukeboxStoppedAtEnd;
    }
    if (const OSErr e = PlayJukeboxEntry(list, next); e != noErr) ReportError(e);
    return kJukeboxNextStarted;
}

SInt32 FindJukeboxOutputStrip()
{
    const JukeboxOutput& o = gJukeboxOutput;
    // The output is remembered by driver, port and channel; the index is only the present result
    // of the search and has to be looked up again when the mixer's channels change.
    gJukeboxOutput.strip = o.set ? FindMixerChannelForOutput(o.driver, o.port, o.channel, 0) : -1;
    return gJukeboxOutput.strip;
}

void AttachJukeboxOutput()
{
    FindJukeboxOutputStrip();
    // A song that plays moves over: it goes on from where it is, through the strip.
    if (gJukeboxPlayState != kJukeboxPlaying || !HasSong(gJukeboxPlayer)) return;
    // Pausing stores the heard position in startByte, using the old output rate. Only then may
    // gOutputRate change, and it must do so before StartPlayerAt works out the new ratio.
    PauseJukebox();
    if (AudioDriver* d = OutputDriver(); d && d->sampleRate > 0) gOutputRate = d->sampleRate;
    const OSErr err = StartPlayerAt(gJukeboxPlayer.startByte);
    if (err != noErr) {
        StopJukeboxPlayback();
        ReportError(err);
        return;
    }
    gJukeboxPlayState = kJukeboxPlaying;
}

void SetJukeboxOutputStrip(SInt32 strip)
{
    const MixerChannel* c = strip >= 0 && static_cast<UInt32>(strip) < gMainChannelCount
                                ? MixerChannelAt(static_cast<UInt32>(strip)) : nullptr;
    // Checked before anything is stored, so an unusable strip leaves the former output in force.
    if (!c || !GetChannelAudioDriver(c)) return;
    gJukeboxOutput.driver = c->layerPortKind[0];
    gJukeboxOutput.port = c->layerPort[0];
    gJukeboxOutput.channel = c->layerChannel[0];
    gJukeboxOutput.set = true;
    AttachJukeboxOutput();
}
