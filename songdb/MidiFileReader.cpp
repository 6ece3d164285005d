// Standard MIDI File reading: chunks, delta times, meta events and SysEx packets. The channel
// bytes of each track go through the byte-stream parser of the first input port.
//
// Every read is checked against the end of its chunk: a variable-length number has at most
// four bytes, and a meta event's or SysEx packet's length must fit in what is left of the
// chunk. A file that breaks either rule, or whose times run past what a song holds, is refused
// with 71.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "midi/RecordBuffer.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/EventList.h"
#include "songdb/MidiFile.h"
#include "songdb/SongRecords.h"

namespace {

constexpr UInt32 kImportPort = 0;
// The last tick an imported event may have: far beyond any song, far from overflowing.
constexpr SInt64 kMaxImportTick = 0x3FFFFFFF;
constexpr int kTrackNameLength = 32;
constexpr int kSectionNameLength = 31;
constexpr int kMarkerTextLength = 255;
constexpr int kInstrumentNameLength = 16;

struct Chunk {
    const UInt8* data = nullptr;
    UInt32 length = 0;
};

// Finds the next chunk of `type` from `*pos`, stepping over chunks of other types. 1: found;
// 0: the file ends first; -1: a chunk runs past the end of the file.
int FindChunk(const UInt8* bytes, size_t size, size_t* pos, const char* type, Chunk* out)
{
    while (size - *pos >= 8) {
        const UInt8* h = bytes + *pos;
        const UInt32 length = GetBE32(h + 4);
        const bool match = std::memcmp(h, type, 4) == 0;
        if (length > size - *pos - 8) return match ? -1 : 0;
        *pos += 8 + static_cast<size_t>(length);
        if (match) {
            out->data = h + 8;
            out->length = length;
            return 1;
        }
    }
    return 0;
}

// A variable-length number of at most four bytes, inside [p, end).
bool ReadVarLen(const UInt8** p, const UInt8* end, UInt32* value)
{
    UInt32 v = 0;
    for (int i = 0; i < 4; ++i) {
        if (*p >= end) return false;
        const UInt8 b = *(*p)++;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Text of a meta event: at most `limit` characters, without trailing blanks and control
// characters.
std::string MetaText(const UInt8* data, UInt32 length, size_t limit)
{
    size_t n = std::min<size_t>(length, limit);
    while (n > 0 && data[n - 1] <= 0x20) --n;
    return std::string(reinterpret_cast<const char*>(data), n);
}

class Reader {
public:
    Reader(const MidiImportOptions& options, MidiImport* out) : opt_(options), out_(out) {}

    OSErr Read(const UInt8* bytes, size_t size);

private:
    OSErr ReadTrack(const Chunk& chunk, bool conductorTrack, MidiImportTrack* track, Handle* events);
    void Meta(UInt8 type, const UInt8* data, UInt32 length, UInt64 time, SInt32 tick, bool conductorTrack,
              MidiImportTrack* track, bool* endOfTrack);
    // The tick of a file time (1 is the file's time 0); false past what a song holds.
    bool TicksOf(UInt64 time, SInt32* tick);
    void AddTempo(UInt64 time, SInt32 tick, UInt16 tenths);

    const MidiImportOptions& opt_;
    MidiImport* out_;
    bool smpte_ = false;
    double ticksPerSecondDivision_ = 0;  // file time units per second (SMPTE division)
    SInt64 division_ = 1;
    SInt64 ratio_ = 0;  // the song's ticks per file tick, when whole
    // The tempo map as far as it is read, for SMPTE divisions: from `seconds` on, `tick` plus
    // the ticks of the tempo.
    struct TempoSegment {
        double seconds;
        double tick;
        UInt16 tenths;
    };
    std::vector<TempoSegment> segments_;
};

bool Reader::TicksOf(UInt64 time, SInt32* tick)
{
    SInt64 t;
    if (!smpte_) {
        if (time > (UInt64(1) << 40)) return false;
        if (ratio_) {
            t = static_cast<SInt64>(time) * ratio_ + 1;
            if (t > kMaxImportTick) return false;
            *tick = static_cast<SInt32>(t);
            return true;
        }
        // time x PPQ / d, rounded half away from zero (all values are positive).
        const SInt64 num = static_cast<SInt64>(time) * opt_.ppq;
        t = (2 * num + division_) / (2 * division_);
    } else {
        const double seconds = static_cast<double>(time) / ticksPerSecondDivision_;
        // The last segment that starts at or before the time (the first starts at 0).
        auto it = std::upper_bound(segments_.begin(), segments_.end(), seconds,
                                   [](double v, const TempoSegment& seg) { return v < seg.seconds; });
        const TempoSegment* s = it == segments_.begin() ? &segments_.front() : &*(it - 1);
        const double ticksPerSecond = opt_.ppq * (s->tenths / 10.0) / 60.0;
        const double v = s->tick + (seconds - s->seconds) * ticksPerSecond;
        if (!(v < static_cast<double>(kMaxImportTick))) return false;
        t = static_cast<SInt64>(std::floor(v + 0.5));
    }
    t += 1;
    if (t > kMaxImportTick) return false;
    *tick = static_cast<SInt32>(t);
    return true;
}

void Reader::AddTempo(UInt64 time, SInt32 tick, UInt16 tenths)
{
    if (!smpte_) return;
    const double seconds = static_cast<double>(time) / ticksPerSecondDivision_;
    // A tempo change earlier than the map read so far (a later track's) does not move the
    // times already converted.
    if (seconds < segments_.back().seconds) return;
    segments_.push_back({seconds, static_cast<double>(tick - 1), tenths});
}

void Reader::Meta(UInt8 type, const UInt8* data, UInt32 length, UInt64 time, SInt32 tick, bool conductorTrack,
                  MidiImportTrack* track, bool* endOfTrack)
{
    switch (type) {
    case 0x01:
        if (opt_.karaoke && !(length > 0 && data[0] == '@')) {
            // Karaoke files carry their syllables as text events.
            out_->markers.push_back({tick, kMarkerKindLyric, MetaText(data, length, kMarkerTextLength)});
        } else if (!conductorTrack && !track->named && track->name.empty()) {
            track->name = MetaText(data, length, kTrackNameLength);
        }
        break;
    case 0x02:
    case 0x05:
        out_->markers.push_back({tick, type == 0x02 ? kMarkerKindCopyright : kMarkerKindLyric,
                                 MetaText(data, length, kMarkerTextLength)});
        break;
    case 0x03:
        if (conductorTrack) {
            if (out_->sectionName.empty()) out_->sectionName = MetaText(data, length, kSectionNameLength);
        } else {
            track->name = MetaText(data, length, kTrackNameLength);
            track->named = true;
        }
        break;
    case 0x04:
        if (!conductorTrack) track->instrument = MetaText(data, length, kInstrumentNameLength);
        break;
    case 0x06:
    case 0x07:
        out_->markers.push_back({tick, kMarkerKindText, MetaText(data, length, kMarkerTextLength)});
        break;
    case 0x2F: *endOfTrack = true; break;
    case 0x51: {
        // A tempo needs its three bytes and cannot be 0 microseconds long.
        if (length < 3 || !opt_.keepTempo) break;
        const UInt32 us = GetBE24(data);
        if (us == 0) break;
        UInt32 tenths = (600000000u + us / 2) / us;
        if (tenths < 120) tenths = 1200;
        if (tenths > 4500) tenths = 4500;
        out_->conductor.push_back({kConductorTempo, tick, static_cast<UInt16>(tenths), 0});
        AddTempo(time, tick, static_cast<UInt16>(tenths));
        break;
    }
    case 0x54:
        if (opt_.intoTrack || length < 5) break;
        out_->hasSmpteOffset = true;
        out_->smpteStart[0] = data[0] & 0x1F;
        out_->smpteStart[1] = data[1];
        out_->smpteStart[2] = data[2];
        out_->smpteStart[3] = data[3];
        out_->smpteStart[4] = static_cast<UInt8>(std::min<UInt32>(79, (data[4] * 80u + 50) / 100));
        out_->smpteRate = static_cast<UInt8>((data[0] >> 5) & 0x03);
        break;
    case 0x58: {
        if (opt_.intoTrack || length < 2) break;
        const UInt8 nn = data[0];
        const UInt8 dd = data[1];
        // A meter needs its beats (which the conductor keeps in 7 bits) and a beat of at
        // least one tick; the whole bar must fit the conductor's 16-bit field.
        if (nn == 0 || nn > 127 || dd == 0 || dd > 16) break;
        const SInt64 perBeat = (SInt64(4) * opt_.ppq) >> dd;
        if (perBeat < 1 || perBeat * nn > 0xFFFF) break;
        out_->conductor.push_back({kConductorMeter, tick, static_cast<UInt16>(perBeat), nn});
        break;
    }
    case 0x59: {
        if (length < 1) break;
        const SInt8 sf = static_cast<SInt8>(data[0]);
        if (sf < -7 || sf > 7) break;
        const UInt8 key = sf >= 0 ? static_cast<UInt8>(sf) : static_cast<UInt8>((sf + 12) | 0x40);
        out_->conductor.push_back({kConductorKey, tick, key, 0});
        break;
    }
    default: break;
    }
}

OSErr Reader::ReadTrack(const Chunk& chunk, bool conductorTrack, MidiImportTrack* track, Handle* events)
{
    *events = nullptr;
    // Recorded events take about twice the bytes of the file's messages.
    OSErr err = AllocateRecordBuffer(kImportPort, chunk.length * 2 + 64);
    if (err != noErr) return err;
    const UInt32 savedFlags = gRecordFlags;
    // Every class but tempo changes, which come from the meta events.
    gRecordFlags = kRecordAllClasses & ~(1u << 6);
    const UInt8* p = chunk.data;
    const UInt8* const end = chunk.data + chunk.length;
    UInt64 time = 0;
    SInt32 tick = 1;
    SInt32 lastTick = 1;
    bool endOfTrack = false;
    while (p < end && err == noErr && !endOfTrack) {
        UInt32 delta;
        if (!ReadVarLen(&p, end, &delta)) {
            err = kMidiFileInvalidErr;
            break;
        }
        time += delta;
        if (!TicksOf(time, &tick)) {
            err = kMidiFileInvalidErr;
            break;
        }
        lastTick = tick;
        if (p >= end) break;
        UInt8 b = *p;
        if (b >= 0xF1 && b != 0xF7 && b != 0xFF) {
            // Bytes that start no message here are stepped over up to the next status that
            // does.
            while (p < end && !(*p >= 0x80 && *p <= 0xA0)) ++p;
            if (p >= end) break;
            b = *p;
        }
        if (b < 0xF0) {
            if (b < 0x80 && !ParserRunningStatus(kImportPort) && !IsSysExOpen(kImportPort)) {
                ++p;  // a data byte without a status to run on
                continue;
            }
            p += ParseMidiInputRun(p, static_cast<size_t>(end - p), kImportPort, tick);
            continue;
        }
        ++p;
        if (b == 0xFF) {
            if (p >= end) {
                err = kMidiFileInvalidErr;
                break;
            }
            const UInt8 type = *p++;
            UInt32 length;
            if (!ReadVarLen(&p, end, &length) || length > static_cast<UInt32>(end - p)) {
                err = kMidiFileInvalidErr;
                break;
            }
            Meta(type, p, length, time, tick, conductorTrack, track, &endOfTrack);
            p += length;
            continue;
        }
        // A SysEx packet: F0 starts a message; F7 continues the open one, or outside a message
        // is an escape whose bytes become a message of their own.
        if (b == 0xF0 || !IsSysExOpen(kImportPort)) ParseMidiInputBytes(0xF0, kImportPort, tick);
        UInt32 length;
        if (!ReadVarLen(&p, end, &length) || length > static_cast<UInt32>(end - p)) {
            err = kMidiFileInvalidErr;
            break;
        }
        for (UInt32 i = 0; i < length; ++i) ParseMidiInputBytes(p[i], kImportPort, tick);
        p += length;
    }
    gRecordFlags = savedFlags;
    if (err == noErr && RecordBufferOverflowed(kImportPort)) err = memFullErr;
    if (err != noErr) {
        ReleaseRecordBuffer(kImportPort);
        return err;
    }
    err = FinishRecordBuffer(kImportPort, lastTick, events);
    if (err != noErr) return err;
    track->endTick = lastTick;
    return noErr;
}

OSErr Reader::Read(const UInt8* bytes, size_t size)
{
    size_t pos = 0;
    Chunk header;
    if (FindChunk(bytes, size, &pos, "MThd", &header) != 1) return kNotMidiFileErr;
    if (header.length < 6) return kMidiFileInvalidErr;
    out_->format = GetBE16(header.data);
    out_->fileTracks = GetBE16(header.data + 2);
    out_->division = static_cast<SInt16>(GetBE16(header.data + 4));
    const SInt16 d = out_->division;
    if (d >= 0) {
        division_ = d == 0 ? 1 : d;
        if (opt_.ppq % division_ == 0) ratio_ = opt_.ppq / division_;
    } else {
        // SMPTE: frames per second in the negated high byte (29 is 29.97), ticks per frame in
        // the low byte. Neither may be 0.
        const int fps = -static_cast<SInt8>(static_cast<UInt8>(d >> 8));
        const int perFrame = d & 0xFF;
        if (fps <= 0 || perFrame == 0) return kMidiFileInvalidErr;
        smpte_ = true;
        ticksPerSecondDivision_ = (fps == 29 ? 29.97 : fps) * perFrame;
        segments_.push_back({0.0, 0.0, opt_.initialTempo});
    }
    int count = out_->fileTracks;
    if (out_->format != 0) --count;
    if (count < 1) count = 1;
    if (count > kMaxImportTracks) count = kMaxImportTracks;
    const bool conductor = out_->format != 0 && !opt_.intoTrack;
    const int chunks = count + (out_->format != 0 ? 1 : 0);
    for (int i = 0; i < chunks; ++i) {
        Chunk chunk;
        if (FindChunk(bytes, size, &pos, "MTrk", &chunk) != 1) return kMidiFileInvalidErr;
        const bool first = out_->format != 0 && i == 0;
        MidiImportTrack track;
        Handle events = nullptr;
        const OSErr err = ReadTrack(chunk, first && conductor, &track, &events);
        if (err != noErr) return err;
        if (first) {
            // The tempo track's channel events go into the first track.
            out_->conductorEvents = events;
        } else {
            track.events = events;
            out_->tracks.push_back(std::move(track));
        }
    }
    return noErr;
}

}  // namespace

MidiImport::~MidiImport()
{
    for (MidiImportTrack& t : tracks) DisposeHandle(t.events);
    DisposeHandle(conductorEvents);
}

OSErr ParseMidiFile(const UInt8* bytes, size_t size, const MidiImportOptions& options, MidiImport* out)
{
    Reader reader(options, out);
    const OSErr err = reader.Read(bytes, size);
    if (err != noErr) {
        for (MidiImportTrack& t : out->tracks) DisposeHandle(t.events);
        out->tracks.clear();
        DisposeHandle(out->conductorEvents);
        out->conductorEvents = nullptr;
        out->conductor.clear();
        out->markers.clear();
    }
    return err;
}
