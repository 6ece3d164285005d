/*
 * Reads movies through FFmpeg, keeps their play clock, draws single frames, extracts sound and
 * writes new movies. Opening a movie scans its packets into a sorted table of frame times, and
 * drawing uses that table to turn a time into an index that is decoded and scaled to the caller's
 * pixels. MoviesTask moves the current time on from the real time elapsed, so it has to be called
 * repeatedly while a movie plays. Sound is read through a separate reader with its own file
 * position. A writer is created, fed frames and sound, and then closed, which completes or removes
 * the file.
 */
#include "platform/movie/Movies.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "platform/toolbox/MacErrors.h"

namespace {

// A movie whose visual track has no usable time base (or no visual track) counts in 600ths.
constexpr TimeScale kDefaultTimeScale = 600;
// Stepping forward by decoding beats a seek for this many frames.
constexpr size_t kForwardDecodeLimit = 48;

// The FFmpeg release functions take the address of the pointer and null it, so these deleters hand
// over the address of their own parameter copy.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Gives null when no decoder exists for the stream or it can't be opened; callers treat that as an
// unusable track. The context takes its settings from the stream's parameters, which must be
// copied before the decoder is opened.
std::unique_ptr<AVCodecContext, CodecCloser> OpenDecoder(AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    std::unique_ptr<AVCodecContext, CodecCloser> c(avcodec_alloc_context3(codec));
    if (!c || avcodec_parameters_to_context(c.get(), stream->codecpar) < 0) return nullptr;
    // Frame threading would hold back extra frames before giving the first one; a single thread
    // avoids that delay.
    c->thread_count = 1;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
    return c;
}

// Microseconds on a clock that never runs backwards, so a change of the system's time can't make a
// playing movie jump. Only differences between two calls mean anything.
SInt64 Now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// An open movie, owning its reader, decoder and scalers. A track index of -1 means the movie has
// no usable track of that kind; when videoIndex is set, video is open and both frame tables hold
// at least one entry.
struct MovieRecord {
    std::string path;
    std::unique_ptr<AVFormatContext, FormatCloser> format;  // the visual track's reader
    int videoIndex = -1, soundIndex = -1;
    std::unique_ptr<AVCodecContext, CodecCloser> video;
    TimeScale scale = kDefaultTimeScale;
    TimeValue duration = 0;
    SInt32 width = 0, height = 0;
    SInt64 startPts = 0;              // the visual track's first time, in its own units
    // This table and framePts have the same length and order: an index found here by time is used
    // in framePts to seek and to recognise the decoded frame.
    std::vector<TimeValue> frames;    // frame start times in movie units
    std::vector<SInt64> framePts;     // the same in the stream's units
    // The frame last decoded, its index and its pixels at the natural size.
    long decodedIndex = -1;
    // Four bytes a pixel in BGRA order, rows packed without padding. Kept between draws, so
    // drawing the same frame again at another size needs no decoding.
    std::vector<UInt8> image;
    // Two scaling steps: toImage turns a decoded frame into BGRA at its natural size, toSize fits
    // that image to the size asked for.
    SwsContext* toImage = nullptr;
    SwsContext* toSize = nullptr;
    bool decoderAtEnd = false;
    // Playing state.
    TimeValue time = 0;
    // 16.16 fixed point: 65536 is normal speed, 32768 half speed, 0 stopped, and a negative rate
    // runs backwards.
    Fixed rate = 0;
    // A duration of -1 means that no segment is set and the whole movie plays.
    TimeValue activeStart = 0, activeDuration = -1;
    bool looping = false;
    // The clock reading from which the next MoviesTask counts elapsed time.
    SInt64 lastTask = 0;

    ~MovieRecord()
    {
        sws_freeContext(toImage);
        sws_freeContext(toSize);
    }

    // Counts from the track's first frame, so that frame is at 0 whatever its stamp. With a time
    // base of 1001/30000 and a scale of 600, the stamp 3 after a start of 0 becomes 3 * 1001 * 600
    // / 30000 = 60.06, rounded to 60. Needs a valid videoIndex, and startPts set beforehand.
    TimeValue ToMovie(SInt64 pts) const
    {
        const AVRational tb = format->streams[videoIndex]->time_base;
        return static_cast<TimeValue>(av_rescale_q(pts - startPts, tb, AVRational{1, scale}));
    }
};

// The movie is handed out only on success; until then out stays null and the local owner frees
// everything on an early return. A missing file gives fnfErr, something that can't be read as a
// movie noMovieFound, and a container without a usable track invalidMovie.
OSErr OpenMovieAtPath(const char* path, Movie* out)
{
    *out = nullptr;
    if (!path) return paramErr;
    struct stat st {};
    if (stat(path, &st) != 0) return fnfErr;
    if (!S_ISREG(st.st_mode)) return noMovieFound;
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path, nullptr, nullptr) < 0) return noMovieFound;
    auto m = std::make_unique<MovieRecord>();
    m->path = path;
    // From here the record owns the reader, so the returns below close it.
    m->format.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return noMovieFound;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* s = raw->streams[i];
        const AVCodecParameters* p = s->codecpar;
        const bool decodable = avcodec_find_decoder(p->codec_id) != nullptr;
        // The first decodable track of each kind wins. Attached pictures, such as cover art, are
        // stored as video streams but are no moving track, so they are passed over.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && m->videoIndex < 0 && decodable && p->width > 0 && p->height > 0 &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            m->videoIndex = static_cast<int>(i);
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && m->soundIndex < 0 && decodable && p->sample_rate > 0 &&
            p->ch_layout.nb_channels > 0)
            m->soundIndex = static_cast<int>(i);
    }
    if (m->videoIndex < 0 && m->soundIndex < 0) return invalidMovie;
    if (m->videoIndex >= 0) {
        AVStream* s = raw->streams[m->videoIndex];
        // A movie of one visual track counts in that track's units.
        if (s->time_base.num == 1 && s->time_base.den >= 1 && s->time_base.den <= 1000000) m->scale = s->time_base.den;
        m->video = OpenDecoder(s);
        if (!m->video) {
            // A visual track that won't open is dropped rather than failing the whole movie, which
            // can still be used for its sound.
            m->videoIndex = -1;
        } else {
            m->width = s->codecpar->width;
            m->height = s->codecpar->height;
            // The frame times come from the packets, read once without decoding.
            std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());
            while (pkt && av_read_frame(raw, pkt.get()) >= 0) {
                if (pkt->stream_index == m->videoIndex) {
                    // Some containers give no presentation time for a packet; the decoding time
                    // then stands in for it.
                    const SInt64 pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                    if (pts != AV_NOPTS_VALUE) m->framePts.push_back(pts);
                }
                // The packet is reused for the next read, so its data has to be released on each
                // pass, for packets of other tracks as well.
                av_packet_unref(pkt.get());
            }
            // Packets come in decoding order, which differs from display order where frames refer
            // to later ones. The searches by time need a sorted table, and dropping equal stamps
            // gives each displayed time one index.
            std::sort(m->framePts.begin(), m->framePts.end());
            m->framePts.erase(std::unique(m->framePts.begin(), m->framePts.end()), m->framePts.end());
            if (m->framePts.empty()) {
                m->videoIndex = -1;
                m->video.reset();
            } else {
                // Must be set before the loop below, since ToMovie subtracts it.
                m->startPts = m->framePts.front();
                for (SInt64 pts : m->framePts) m->frames.push_back(m->ToMovie(pts));
                // The scan left the reader at the end of the file; this takes it back to the first
                // frame.
                av_seek_frame(raw, m->videoIndex, m->startPts, AVSEEK_FLAG_BACKWARD);
            }
        }
    }
    if (m->videoIndex < 0 && m->soundIndex < 0) return invalidMovie;
    // The duration: the container's, else the end of the last frame.
    SInt64 duration = 0;
    // The container counts in AV_TIME_BASE units, which are microseconds, and the result is in
    // movie units.
    if (raw->duration > 0 && raw->duration != AV_NOPTS_VALUE)
        duration = av_rescale_q(raw->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, m->scale});
    if (m->frames.size() >= 2) {
        // The last frame is taken to last as long as the one before it: frames at 0, 20 and 40 end
        // at 40 + 20 = 60. A longer container duration, perhaps from the sound, is kept.
        const SInt64 last = m->frames.back() + (m->frames.back() - m->frames[m->frames.size() - 2]);
        duration = std::max(duration, last);
    } else if (m->frames.size() == 1 && duration <= m->frames.back()) {
        // A lone frame has no neighbour to measure by, so it gets a twenty-fifth of a second: 600
        // / 25 = 24 units at a scale of 600.
        duration = m->frames.back() + m->scale / 25;
    }
    m->duration = static_cast<TimeValue>(std::clamp<SInt64>(duration, 0, 0x7FFFFFFF));
    *out = m.release();
    return noErr;
}

void DisposeMovie(Movie movie) { delete movie; }

// Opens the same path again instead of sharing the reader, so each copy decodes and plays
// independently. The copy starts with fresh state: time 0, stopped, no segment and no looping. It
// fails if the file has gone from its path since.
OSErr CopyMovie(Movie movie, Movie* copy)
{
    *copy = nullptr;
    if (!movie) return paramErr;
    return OpenMovieAtPath(movie->path.c_str(), copy);
}

TimeScale GetMovieTimeScale(Movie m) { return m ? m->scale : 0; }
TimeValue GetMovieDuration(Movie m) { return m ? m->duration : 0; }

void GetMovieNaturalSize(Movie m, SInt32* width, SInt32* height)
{
    *width = m ? m->width : 0;
    *height = m ? m->height : 0;
}

bool MovieHasVideo(Movie m) { return m && m->videoIndex >= 0; }
bool MovieHasSound(Movie m) { return m && m->soundIndex >= 0; }

void GetMovieSoundFormat(Movie m, SInt32* rate, SInt32* channels)
{
    *rate = *channels = 0;
    if (!MovieHasSound(m)) return;
    const AVCodecParameters* p = m->format->streams[m->soundIndex]->codecpar;
    *rate = p->sample_rate;
    *channels = p->ch_layout.nb_channels;
}

// Refers to the movie's own table, so the result must not be used after the movie is disposed of.
// A null movie gives a shared empty table.
const std::vector<TimeValue>& GetMovieFrameTimes(Movie m)
{
    static const std::vector<TimeValue> none;
    return m ? m->frames : none;
}

// Strictly after or before the given time, or -1 when there is no such frame. With frames at 0, 20
// and 40, time 20 gives 40 forward and 0 backward, while time 30 gives 40 and 20.
TimeValue GetMovieNextFrameTime(Movie m, TimeValue time, bool forward)
{
    if (!m || m->frames.empty()) return -1;
    if (forward) {
        auto it = std::upper_bound(m->frames.begin(), m->frames.end(), time);
        return it == m->frames.end() ? -1 : *it;
    }
    auto it = std::lower_bound(m->frames.begin(), m->frames.end(), time);
    return it == m->frames.begin() ? -1 : *(it - 1);
}

double GetMovieAverageFrameDuration(Movie m, int count)
{
    if (!m || m->frames.size() < 2 || count < 1) return 0;
    // N intervals need N + 1 frames, so the count is capped at one less than the table's size.
    // Frames at 0, 20, 40 and 60 with a count of 2 give (40 - 0) / 2 = 20.
    const size_t last = std::min<size_t>(m->frames.size() - 1, static_cast<size_t>(count));
    return static_cast<double>(m->frames[last] - m->frames[0]) / static_cast<double>(last);
}

TimeValue GetMovieTime(Movie m) { return m ? m->time : 0; }

void SetMovieTimeValue(Movie m, TimeValue time)
{
    if (!m) return;
    m->time = std::clamp<TimeValue>(time, 0, m->duration);
    // Restarts the elapsed-time count, so the next MoviesTask doesn't add time that passed before
    // the jump.
    m->lastTask = Now();
}

Fixed GetMovieRate(Movie m) { return m ? m->rate : 0; }

void SetMovieRate(Movie m, Fixed rate)
{
    if (!m) return;
    m->rate = rate;
    // Time that passed under the old rate, or while stopped, must not be counted at the new one.
    m->lastTask = Now();
}

void SetMovieActiveSegment(Movie m, TimeValue start, TimeValue duration)
{
    if (!m) return;
    // A negative duration clears the segment, whatever the start.
    if (duration < 0) {
        m->activeStart = 0;
        m->activeDuration = -1;
        return;
    }
    // The start is fixed first because the room left for the duration depends on it: in a movie of
    // 1000 units, a start of 900 with a duration of 300 is cut to 100.
    m->activeStart = std::clamp<TimeValue>(start, 0, m->duration);
    m->activeDuration = std::min<TimeValue>(duration, m->duration - m->activeStart);
}

void GetMovieActiveSegment(Movie m, TimeValue* start, TimeValue* duration)
{
    *start = m ? m->activeStart : 0;
    *duration = m ? m->activeDuration : -1;
}

void SetMovieLooping(Movie m, bool loop)
{
    if (m) m->looping = loop;
}

void MoviesTask(Movie m)
{
    if (!m) return;
    const SInt64 now = Now();
    const SInt64 elapsed = now - m->lastTask;
    // Taken even while stopped, so a pause never turns into a jump.
    m->lastTask = now;
    if (m->rate == 0 || elapsed <= 0) return;
    const SInt64 start = m->activeDuration < 0 ? 0 : m->activeStart;
    const SInt64 end = m->activeDuration < 0 ? m->duration : m->activeStart + m->activeDuration;
    // Microseconds become movie units, then the fixed-point rate is applied: half a second at
    // scale 600 is 300 units, or 150 at a rate of 32768.
    SInt64 t = m->time + elapsed * m->scale / 1000000 * m->rate / 65536;
    if (m->looping && end > start) {
        // Carries the overshoot round instead of restarting at the edge. With a segment from 100
        // to 400, time 450 becomes 100 + 350 % 300 = 150, and running backwards 50 becomes 400 -
        // 50 % 300 = 350. An empty segment is excluded, as the remainder would divide by zero.
        if (t >= end) t = start + (t - start) % (end - start);
        if (t < start) t = end - (start - t) % (end - start);
    }
    // Without looping the time stops at the segment's edge; the rate stays as it was set.
    m->time = static_cast<TimeValue>(std::clamp<SInt64>(t, start, end));
}

namespace {

// Decodes until the frame of index `index` is in m->image.
OSErr DecodeFrame(MovieRecord* m, size_t index)
{
    // The image still holds this frame, so neither the reader nor the decoder is touched.
    if (static_cast<long>(index) == m->decodedIndex) return noErr;
    AVFormatContext* f = m->format.get();
    // Decoding onwards works only from a known earlier frame. From frame 10, frame 58 is 48 ahead
    // and is reached by decoding, while frame 59, or any earlier frame, takes a seek.
    const bool forward = m->decodedIndex >= 0 && static_cast<long>(index) > m->decodedIndex &&
                         index - static_cast<size_t>(m->decodedIndex) <= kForwardDecodeLimit && !m->decoderAtEnd;
    if (!forward) {
        // Lands on a key frame at or before the wanted one, since decoding can't start in the
        // middle of a group. If that fails, the track's start is tried.
        if (av_seek_frame(f, m->videoIndex, m->framePts[index], AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(f, m->videoIndex, m->startPts, AVSEEK_FLAG_BACKWARD) < 0)
            return invalidMovie;
        // The decoder still holds frames and references from the old position, which would
        // otherwise mix with the new ones.
        avcodec_flush_buffers(m->video.get());
        m->decoderAtEnd = false;
    }
    const SInt64 want = m->framePts[index];
    std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!pkt || !frame) return memFullErr;
    bool flushing = false;
    for (;;) {
        // Frames are taken out before more packets go in: one packet may yield no frame yet, and
        // the decoder may hold several.
        const int got = avcodec_receive_frame(m->video.get(), frame.get());
        if (got == 0) {
            SInt64 pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) pts = frame->pts;
            // Frames between the key frame and the wanted one have to be decoded because later
            // ones build on them, but they are not converted. A frame without any time can't be
            // matched and is dropped too.
            if (pts == AV_NOPTS_VALUE || pts < want) {
                av_frame_unref(frame.get());
                continue;
            }
            // The frame shown from `want` on (a stream that skips it shows the next one).
            if (!m->toImage || frame->width != m->width || frame->height != m->height) {
                sws_freeContext(m->toImage);
                // The decoded size replaces the one from the stream's parameters, so the buffer
                // and strides below, and the natural size reported from now on, follow the real
                // picture.
                m->width = frame->width;
                m->height = frame->height;
                m->toImage = nullptr;
            }
            // Reuses the scaler when sizes and pixel format are unchanged, and otherwise frees it
            // and makes a new one.
            m->toImage = sws_getCachedContext(m->toImage, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), m->width, m->height,
                                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!m->toImage) return memFullErr;
            m->image.assign(static_cast<size_t>(m->width) * static_cast<size_t>(m->height) * 4, 0);
            UInt8* dst[4] = {m->image.data(), nullptr, nullptr, nullptr};
            int dstStride[4] = {m->width * 4, 0, 0, 0};
            sws_scale(m->toImage, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            // Set only once the image is complete, as a later call for the same index trusts it
            // without looking at the stream.
            m->decodedIndex = static_cast<long>(index);
            return noErr;
        }
        if (got == AVERROR_EOF) {
            m->decoderAtEnd = true;
            // Forgetting the position makes the next request seek, which also flushes the decoder
            // out of its drained state.
            m->decodedIndex = -1;
            return invalidMovie;
        }
        if (got != AVERROR(EAGAIN)) return invalidMovie;
        // After the end was signalled the decoder must give frames or finish; asking for more
        // input then would loop forever.
        if (flushing) return invalidMovie;
        const int read = av_read_frame(f, pkt.get());
        if (read < 0) {
            flushing = true;
            // A null packet tells the decoder that no input follows, so it releases the frames it
            // held back for reordering.
            avcodec_send_packet(m->video.get(), nullptr);
            continue;
        }
        if (pkt->stream_index == m->videoIndex) avcodec_send_packet(m->video.get(), pkt.get());
        av_packet_unref(pkt.get());
    }
}

// Writes opaque black in BGRA order. Rows start rowBytes apart, and any padding beyond the width
// is left untouched.
void FillBlack(SInt32 width, SInt32 height, UInt8* pixels, SInt32 rowBytes)
{
    for (SInt32 y = 0; y < height; ++y) {
        UInt8* row = pixels + static_cast<ptrdiff_t>(y) * rowBytes;
        for (SInt32 x = 0; x < width; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
            row[4 * x + 3] = 0xFF;
        }
    }
}

}  // namespace

// Fills the caller's BGRA buffer with the frame showing at the given time, stretched to the given
// size. It doesn't use or change the movie's play time. A movie without a visual track draws black
// and succeeds; a frame that can't be decoded draws black and gives the error.
OSErr DrawMovieFrame(Movie m, TimeValue time, SInt32 width, SInt32 height, UInt8* pixels, SInt32 rowBytes)
{
    if (!m || width <= 0 || height <= 0 || !pixels || rowBytes < width * 4) return paramErr;
    if (!MovieHasVideo(m)) {
        FillBlack(width, height, pixels, rowBytes);
        return noErr;
    }
    // The frame showing is the last one that starts at or before the time: with frames at 0, 20
    // and 40, time 30 finds 40 and steps back to index 1. A time before the first frame shows the
    // first.
    auto it = std::upper_bound(m->frames.begin(), m->frames.end(), time);
    const size_t index = it == m->frames.begin() ? 0 : static_cast<size_t>(it - m->frames.begin()) - 1;
    OSErr err = DecodeFrame(m, index);
    if (err != noErr) {
        // A damaged stream: the reader starts over from the frame's key frame once.
        m->decodedIndex = -1;
        err = DecodeFrame(m, index);
    }
    if (err != noErr) {
        FillBlack(width, height, pixels, rowBytes);
        return err;
    }
    m->toSize = sws_getCachedContext(m->toSize, m->width, m->height, AV_PIX_FMT_BGRA, width, height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m->toSize) return memFullErr;
    const UInt8* src[4] = {m->image.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {m->width * 4, 0, 0, 0};
    UInt8* dst[4] = {pixels, nullptr, nullptr, nullptr};
    int dstStride[4] = {rowBytes, 0, 0, 0};
    sws_scale(m->toSize, src, srcStride, 0, m->height, dst, dstStride);
    // The result is made opaque whatever alpha the scaler wrote.
    for (SInt32 y = 0; y < height; ++y)
        for (SInt32 x = 0; x < width; ++x) pixels[static_cast<ptrdiff_t>(y) * rowBytes + 4 * x + 3] = 0xFF;
    return noErr;
}

// A sound track being read as interleaved 16-bit samples at the caller's rate and channel count.
// The decoder, resampler, end flags and skip count describe one position in the stream, so a seek
// has to reset them together.
struct MovieSoundReaderRecord {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder;
    std::unique_ptr<AVPacket, PacketCloser> packet;
    std::unique_ptr<AVFrame, FrameCloser> frame;
    SwrContext* resampler = nullptr;
    int stream = -1;
    SInt32 rate = 0, channels = 0;
    bool flushing = false, ended = false;
    SInt64 skip = 0;  // frames still to drop after a seek, to land on the frame asked for
    std::vector<SInt16> out;

    ~MovieSoundReaderRecord() { swr_free(&resampler); }

    // Hands over what the resampler makes of `inFrames` frames (null: what it still holds),
    // less the frames a seek drops. False when the sink wants no more.
    bool Deliver(const UInt8** in, int inFrames, const std::function<bool(const SInt16*, SInt32)>& sink, SInt64* made)
    {
        // An upper bound that counts the samples the resampler already holds, so the buffer is
        // large enough for the conversion; the number really made comes from swr_convert.
        const int room = swr_get_out_samples(resampler, inFrames);
        if (room <= 0) return true;
        out.resize(static_cast<size_t>(room) * static_cast<size_t>(channels));
        UInt8* dst[1] = {reinterpret_cast<UInt8*>(out.data())};
        int n = swr_convert(resampler, dst, room, in, inFrames);
        if (n < 0) return false;
        const SInt16* first = out.data();
        // With 896 frames to skip and 1024 made, the first 896 are passed over and 128 delivered.
        // With fewer made than skipped, nothing is delivered and the remainder waits for the next
        // block.
        if (skip > 0) {
            const int dropped = static_cast<int>(std::min<SInt64>(skip, n));
            skip -= dropped;
            first += static_cast<size_t>(dropped) * static_cast<size_t>(channels);
            n -= dropped;
        }
        if (n == 0) return true;
        *made += n;
        return sink(first, n);
    }
};

// Rate and channels describe the output and needn't match the track; only mono and stereo are
// accepted. The reader keeps no pointer to the movie, so the movie may be disposed of first.
OSErr OpenMovieSoundReader(Movie m, SInt32 rate, SInt32 channels, MovieSoundReader* out)
{
    *out = nullptr;
    if (!m || rate <= 0 || channels < 1 || channels > 2) return paramErr;
    if (m->soundIndex < 0) return invalidMovie;
    auto r = std::make_unique<MovieSoundReaderRecord>();
    // A reader of its own, so the visual track's position stays where it is.
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, m->path.c_str(), nullptr, nullptr) < 0) return fnfErr;
    r->format.reset(raw);
    // The file is opened afresh, so the index found earlier is checked against the streams it has
    // now.
    if (avformat_find_stream_info(raw, nullptr) < 0 || m->soundIndex >= static_cast<int>(raw->nb_streams)) return invalidMovie;
    r->stream = m->soundIndex;
    r->decoder = OpenDecoder(raw->streams[r->stream]);
    if (!r->decoder) return invalidMovie;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, channels);
    if (swr_alloc_set_opts2(&r->resampler, &outLayout, AV_SAMPLE_FMT_S16, rate, &r->decoder->ch_layout,
                            r->decoder->sample_fmt, r->decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(r->resampler) < 0)
        return invalidMovie;
    r->packet.reset(av_packet_alloc());
    r->frame.reset(av_frame_alloc());
    if (!r->packet || !r->frame) return memFullErr;
    r->rate = rate;
    r->channels = channels;
    *out = r.release();
    return noErr;
}

void CloseMovieSoundReader(MovieSoundReader r) { delete r; }

// Delivers decoded blocks until at least the asked number of frames has been made. Blocks are
// never split, so the sink may get more than that in total and must take the count from each call.
// A sink that returns false stops the read with userCanceledErr.
OSErr ReadMovieSound(MovieSoundReader r, SInt32 frames, const std::function<bool(const SInt16*, SInt32)>& sink, bool* ended)
{
    *ended = false;
    if (!r) return paramErr;
    SInt64 made = 0;
    while (!r->ended && made < frames) {
        const int got = avcodec_receive_frame(r->decoder.get(), r->frame.get());
        if (got == 0) {
            const bool go = r->Deliver(const_cast<const UInt8**>(r->frame->extended_data), r->frame->nb_samples, sink, &made);
            av_frame_unref(r->frame.get());
            if (!go) return userCanceledErr;
            continue;
        }
        // The decoder has nothing more to give: it reported something other than a need for input,
        // or input has already run out.
        if (got != AVERROR(EAGAIN) || r->flushing) {
            // What the resampler still holds ends the stream.
            r->ended = true;
            if (!r->Deliver(nullptr, 0, sink, &made)) return userCanceledErr;
            break;
        }
        if (av_read_frame(r->format.get(), r->packet.get()) < 0) {
            // The file is at its end, but the decoder may still hold frames; the loop goes on to
            // collect them before ending.
            r->flushing = true;
            avcodec_send_packet(r->decoder.get(), nullptr);
            continue;
        }
        if (r->packet->stream_index == r->stream) avcodec_send_packet(r->decoder.get(), r->packet.get());
        av_packet_unref(r->packet.get());
    }
    *ended = r->ended;
    return noErr;
}

// The frame counts at the reader's output rate, not the track's own. A seek also revives a reader
// that had reached its end.
OSErr SeekMovieSound(MovieSoundReader r, SInt64 frame)
{
    if (!r || frame < 0) return paramErr;
    AVStream* st = r->format->streams[r->stream];
    // Back to the nearest place at or before the frame; the frames between are decoded and
    // dropped, so the next read starts on the very frame asked for.
    const SInt64 target = av_rescale_q(frame, AVRational{1, r->rate}, st->time_base);
    if (av_seek_frame(r->format.get(), r->stream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(r->format.get(), r->stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return invalidMovie;
    avcodec_flush_buffers(r->decoder.get());
    // The resampler's held frames belong to the old place.
    swr_free(&r->resampler);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, r->channels);
    // Built again with the same settings as when the reader was opened.
    if (swr_alloc_set_opts2(&r->resampler, &outLayout, AV_SAMPLE_FMT_S16, r->rate, &r->decoder->ch_layout,
                            r->decoder->sample_fmt, r->decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(r->resampler) < 0)
        return invalidMovie;
    r->flushing = r->ended = false;
    // Where the demuxer landed: the first packet of the track tells, read again after the seek.
    SInt64 landed = 0;
    while (av_read_frame(r->format.get(), r->packet.get()) >= 0) {
        if (r->packet->stream_index == r->stream) {
            const SInt64 pts = r->packet->pts != AV_NOPTS_VALUE ? r->packet->pts : r->packet->dts;
            const SInt64 start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            if (pts != AV_NOPTS_VALUE) landed = av_rescale_q(pts - start, st->time_base, AVRational{1, r->rate});
            // This packet was read to learn the position, but it is also the first sound after the
            // seek, so it goes to the decoder rather than being lost.
            avcodec_send_packet(r->decoder.get(), r->packet.get());
            av_packet_unref(r->packet.get());
            break;
        }
        av_packet_unref(r->packet.get());
    }
    // Asked for frame 48000 after landing on 47104, the next reads drop 896 frames. Landing beyond
    // the wanted frame drops none.
    r->skip = std::max<SInt64>(0, frame - std::max<SInt64>(0, landed));
    return noErr;
}

// Runs a temporary reader over the whole sound track, handing it to the sink in pieces. The reader
// is closed however the loop ends.
OSErr ExtractMovieSound(Movie m, SInt32 rate, SInt32 channels,
                        const std::function<bool(const SInt16*, SInt32)>& sink)
{
    MovieSoundReader r = nullptr;
    if (const OSErr e = OpenMovieSoundReader(m, rate, channels, &r); e != noErr) return e;
    bool ended = false;
    OSErr err = noErr;
    while (err == noErr && !ended) err = ReadMovieSound(r, 65536, sink, &ended);
    CloseMovieSoundReader(r);
    return err;
}

// ---------------------------------------------------------------------------------------------
// Writing.

struct MovieWriterRecord {
    std::string path;
    AVFormatContext* format = nullptr;
    std::unique_ptr<AVCodecContext, CodecCloser> video, sound;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    std::unique_ptr<AVFrame, FrameCloser> frame, soundFrame;
    SwsContext* fromPixels = nullptr;
    // Counters that serve as time stamps: the video encoder's time base is one frame and the sound
    // encoder's one sample, so each stamp is simply the count so far.
    SInt64 nextFrame = 0, nextSample = 0;
    SInt32 width = 0, height = 0, channels = 0;
    // Interleaved samples that don't yet fill a block; closing the writer sends them as a shorter
    // last block.
    std::vector<SInt16> pendingSound;
    bool headerWritten = false;

    ~MovieWriterRecord()
    {
        sws_freeContext(fromPixels);
        if (format) {
            // The output file is closed first, because freeing the context doesn't close it.
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

namespace {

// Writes out the packets the encoder has ready. Needing more input and being finished both count
// as success, so the same loop serves after each frame and after the final flush.
OSErr Drain(MovieWriterRecord* w, AVCodecContext* c, AVStream* s)
{
    std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());
    if (!pkt) return memFullErr;
    for (;;) {
        const int got = avcodec_receive_packet(c, pkt.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return noErr;
        if (got < 0) return movieEncodeErr;
        // Writing the header may change a stream's time base, so stamps are converted from the
        // encoder's units to the stream's.
        av_packet_rescale_ts(pkt.get(), c->time_base, s->time_base);
        pkt->stream_index = s->index;
        // Takes over the packet's data and leaves it blank for the next pass. Packets of the two
        // tracks are held and ordered by time here.
        if (av_interleaved_write_frame(w->format, pkt.get()) < 0) return movieEncodeErr;
    }
}

OSErr SendSoundBlock(MovieWriterRecord* w, const SInt16* samples, int frames)
{
    AVFrame* f = w->soundFrame.get();
    f->nb_samples = frames;
    // Allocates by the frame's format, layout and sample count, so these must be set before the
    // call.
    if (av_frame_get_buffer(f, 0) < 0) return memFullErr;
    std::memcpy(f->data[0], samples, static_cast<size_t>(frames) * static_cast<size_t>(w->channels) * 2);
    f->pts = w->nextSample;
    w->nextSample += frames;
    const int sent = avcodec_send_frame(w->sound.get(), f);
    av_frame_unref(f);
    // Releasing the frame also reset its description, which the next block's allocation needs.
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = w->sound->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &w->sound->ch_layout);
    if (sent < 0) return movieEncodeErr;
    return Drain(w, w->sound.get(), w->soundStream);
}

}  // namespace

// Makes a QuickTime file with MPEG-4 video and, for 1 or 2 channels, 16-bit PCM sound; another
// channel count gives a silent movie. Both encoders and streams have to be set up before the
// header is written, since the header describes them.
OSErr CreateMovieWriter(const char* path, SInt32 width, SInt32 height, SInt32 frameRate, SInt32 soundRate,
                        SInt32 channels, MovieWriter* out, SInt32 quality)
{
    *out = nullptr;
    if (!path || width <= 0 || height <= 0 || width > 8192 || height > 8192 || frameRate <= 0 || frameRate > 240)
        return paramErr;
    av_log_set_level(AV_LOG_QUIET);
    auto w = std::make_unique<MovieWriterRecord>();
    w->path = path;
    // Even sizes, as the frame format asks.
    w->width = width & ~1;
    // Clearing the lowest bit rounds down: 641 becomes 640, and a size of 1 becomes 0, which is
    // refused below.
    w->height = height & ~1;
    if (w->width == 0 || w->height == 0) return paramErr;
    if (avformat_alloc_output_context2(&w->format, nullptr, "mov", path) < 0 || !w->format) return cantCreateMovieErr;
    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!vcodec) return cantCreateMovieErr;
    w->video.reset(avcodec_alloc_context3(vcodec));
    w->videoStream = avformat_new_stream(w->format, nullptr);
    if (!w->video || !w->videoStream) return memFullErr;
    AVCodecContext* v = w->video.get();
    v->width = w->width;
    v->height = w->height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = AVRational{1, frameRate};
    v->framerate = AVRational{frameRate, 1};
    v->gop_size = 12;
    v->flags |= AV_CODEC_FLAG_QSCALE;
    // Constant quality rather than a fixed bit rate: 1 is the finest and 31 the coarsest, and
    // values outside are clamped.
    v->global_quality = FF_QP2LAMBDA * std::clamp<SInt32>(quality, 1, 31);
    // Some containers keep the codec's setup data in the file header instead of in the stream; the
    // encoder must know this before it is opened.
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(v, vcodec, nullptr) < 0) return cantCreateMovieErr;
    avcodec_parameters_from_context(w->videoStream->codecpar, v);
    w->videoStream->time_base = v->time_base;
    if (channels == 1 || channels == 2) {
        if (soundRate <= 0 || soundRate > 384000) return paramErr;
        const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!acodec) return cantCreateMovieErr;
        w->sound.reset(avcodec_alloc_context3(acodec));
        w->soundStream = avformat_new_stream(w->format, nullptr);
        if (!w->sound || !w->soundStream) return memFullErr;
        AVCodecContext* a = w->sound.get();
        a->sample_fmt = AV_SAMPLE_FMT_S16;
        a->sample_rate = soundRate;
        av_channel_layout_default(&a->ch_layout, channels);
        a->time_base = AVRational{1, soundRate};
        if (avcodec_open2(a, acodec, nullptr) < 0) return cantCreateMovieErr;
        avcodec_parameters_from_context(w->soundStream->codecpar, a);
        w->soundStream->time_base = a->time_base;
        w->channels = channels;
        w->soundFrame.reset(av_frame_alloc());
        if (!w->soundFrame) return memFullErr;
        w->soundFrame->format = AV_SAMPLE_FMT_S16;
        w->soundFrame->sample_rate = soundRate;
        av_channel_layout_copy(&w->soundFrame->ch_layout, &a->ch_layout);
    }
    if (avio_open(&w->format->pb, path, AVIO_FLAG_WRITE) < 0) return cantCreateMovieErr;
    if (avformat_write_header(w->format, nullptr) < 0) {
        avio_closep(&w->format->pb);
        std::remove(path);
        return cantCreateMovieErr;
    }
    w->headerWritten = true;
    w->frame.reset(av_frame_alloc());
    if (!w->frame) return memFullErr;
    w->frame->format = AV_PIX_FMT_YUV420P;
    w->frame->width = w->width;
    w->frame->height = w->height;
    if (av_frame_get_buffer(w->frame.get(), 0) < 0) return memFullErr;
    w->fromPixels = sws_getContext(w->width, w->height, AV_PIX_FMT_BGRA, w->width, w->height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!w->fromPixels) return memFullErr;
    *out = w.release();
    return noErr;
}

// Each call adds one frame lasting one tick of the frame rate. The pixels are BGRA rows at least
// as wide as the writer's evened width; an odd last column or row is left out.
OSErr WriteMovieFrame(MovieWriter w, const UInt8* pixels, SInt32 rowBytes)
{
    if (!w || !pixels || rowBytes < w->width * 4) return paramErr;
    // The encoder may still refer to the buffer of the previous frame, so it is copied if shared
    // before being overwritten.
    if (av_frame_make_writable(w->frame.get()) < 0) return memFullErr;
    const UInt8* src[4] = {pixels, nullptr, nullptr, nullptr};
    const int srcStride[4] = {rowBytes, 0, 0, 0};
    sws_scale(w->fromPixels, src, srcStride, 0, w->height, w->frame->data, w->frame->linesize);
    w->frame->pts = w->nextFrame++;
    if (avcodec_send_frame(w->video.get(), w->frame.get()) < 0) return movieEncodeErr;
    return Drain(w, w->video.get(), w->videoStream);
}

OSErr WriteMovieSound(MovieWriter w, const SInt16* samples, SInt32 frames)
{
    if (!w || frames < 0 || (frames > 0 && !samples)) return paramErr;
    // A writer without a sound track accepts sound and ignores it, so callers needn't check.
    if (!w->sound) return noErr;
    // Blocks of a fixed size keep the sound packets small.
    constexpr int kBlock = 4096;
    w->pendingSound.insert(w->pendingSound.end(), samples, samples + static_cast<size_t>(frames) * w->channels);
    size_t done = 0;
    const size_t blockSamples = static_cast<size_t>(kBlock) * w->channels;
    // With 10000 frames pending, two blocks of 4096 go out and 1808 frames wait for the next call.
    // The sent part is erased once after the loop, not block by block.
    while (w->pendingSound.size() - done >= blockSamples) {
        if (const OSErr e = SendSoundBlock(w, w->pendingSound.data() + done, kBlock); e != noErr) return e;
        done += blockSamples;
    }
    w->pendingSound.erase(w->pendingSound.begin(), w->pendingSound.begin() + static_cast<ptrdiff_t>(done));
    return noErr;
}

// Frees the writer whatever the result, so the handle must not be used again. Without finish, or
// after an error, the file is removed and no partial movie stays behind.
OSErr CloseMovieWriter(MovieWriter w, bool finish)
{
    if (!w) return paramErr;
    std::unique_ptr<MovieWriterRecord> owned(w);
    OSErr err = noErr;
    if (finish) {
        // The order matters: leftover sound is sent first, then each encoder is told that its
        // input has ended and is drained, and the trailer comes last because it indexes the
        // packets written.
        if (w->sound && !w->pendingSound.empty())
            err = SendSoundBlock(w, w->pendingSound.data(), static_cast<int>(w->pendingSound.size() / w->channels));
        if (err == noErr && avcodec_send_frame(w->video.get(), nullptr) >= 0)
            err = Drain(w, w->video.get(), w->videoStream);
        if (err == noErr && w->sound && avcodec_send_frame(w->sound.get(), nullptr) >= 0)
            err = Drain(w, w->sound.get(), w->soundStream);
        if (err == noErr && av_write_trailer(w->format) < 0) err = movieEncodeErr;
    }
    // Closing writes out buffered data, so a failure here means an incomplete file; an earlier
    // error is kept as the one reported.
    if (w->format->pb && avio_closep(&w->format->pb) < 0 && err == noErr) err = ioErr;
    if (!finish || err != noErr) std::remove(w->path.c_str());
    return err;
}
