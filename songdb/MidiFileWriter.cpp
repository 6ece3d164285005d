// Standard MIDI File writing: the current section as a format-1 file at the song's resolution.
// A song tick t is the file time t - 1, so the import gives every event its tick back.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editors/import_services.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/PStrings.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentFile.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/KnownFiles.h"
#include "songdb/MidiFile.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"

namespace {

constexpr OSType kMidiFileType = 0x4D696469;  // 'Midi'
constexpr SInt16 kNavigationTitles = 169;

// A variable-length number (at most four bytes for the 28 bits a file time has) at `w`; gives
// the byte after it.
UInt8* VarLen(UInt8* w, UInt32 v)
{
    v &= 0x0FFFFFFF;
    if (v >= (1u << 21)) *w++ = static_cast<UInt8>(0x80 | (v >> 21));
    if (v >= (1u << 14)) *w++ = static_cast<UInt8>(0x80 | ((v >> 14) & 0x7F));
    if (v >= (1u << 7)) *w++ = static_cast<UInt8>(0x80 | ((v >> 7) & 0x7F));
    *w++ = static_cast<UInt8>(v & 0x7F);
    return w;
}

// One message of a track at its file time: up to three bytes of its own, or a meta event or
// SysEx message whose bytes (after the status and length) lie in the writer's payload. At one
// time note-offs go first, then the other messages in the order they were added.
struct Message {
    UInt32 time;
    UInt32 sequence;
    UInt8 order;  // 0 note-off, 1 anything else
    UInt8 count;  // bytes in b
    UInt8 b[3];   // status and data; 0xFF type for meta events, 0xF0 for SysEx
    UInt32 payload;
    UInt32 length;
};

bool Before(const Message& a, const Message& b)
{
    if (a.time != b.time) return a.time < b.time;
    if (a.order != b.order) return a.order < b.order;
    return a.sequence < b.sequence;
}

class TrackWriter {
public:
    // Starts a new track; the room of the last one is kept, so that writing track after track
    // touches no fresh memory.
    void Reset(size_t expected = 0)
    {
        messages_.clear();
        offs_.clear();
        payload_.clear();
        sequence_ = 0;
        if (messages_.capacity() < expected) messages_.reserve(expected);
    }
    // Messages other than note-offs come in time order, except where a caller says not.
    void Add(SInt32 tick, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 count)
    {
        Message m{TimeOf(tick), sequence_++, 1, count, {b0, b1, b2}, 0, 0};
        Push(m);
    }
    void AddOff(SInt32 tick, UInt8 b0, UInt8 b1, UInt8 b2)
    {
        offs_.push_back({TimeOf(tick), sequence_++, 0, 3, {b0, b1, b2}, 0, 0});
        std::push_heap(offs_.begin(), offs_.end(), Later);
    }
    void AddBlock(SInt32 tick, UInt8 status, UInt8 type, const UInt8* data, UInt32 length)
    {
        Message m{TimeOf(tick), sequence_++, 1, static_cast<UInt8>(status == 0xFF ? 2 : 1), {status, type, 0},
                  static_cast<UInt32>(payload_.size()), length};
        payload_.insert(payload_.end(), data, data + length);
        Push(m);
    }
    void Meta(SInt32 tick, UInt8 type, const UInt8* data, UInt32 length) { AddBlock(tick, 0xFF, type, data, length); }
    void Text(SInt32 tick, UInt8 type, const std::string& text)
    {
        Meta(tick, type, reinterpret_cast<const UInt8*>(text.data()), static_cast<UInt32>(text.size()));
    }
    // The chunk, ended at endTick (or the last message, when later).
    void Write(std::vector<UInt8>* out, SInt32 endTick)
    {
        while (!offs_.empty()) PopOff();
        if (!std::is_sorted(messages_.begin(), messages_.end(), Before))
            std::stable_sort(messages_.begin(), messages_.end(), Before);
        // Written through a pointer into room made beforehand: at most 4 bytes of delta time and
        // 3 of message, or 6 of header and the payload, per message.
        // A gap longer than a delta time can say is bridged by empty text events.
        size_t fillers = 0;
        UInt32 last = 0;
        for (const Message& m : messages_) {
            fillers += (m.time - last) / kMaxDelta;
            last = m.time;
        }
        fillers += (std::max(last, TimeOf(endTick)) - last) / kMaxDelta + 1;
        const size_t at = out->size();
        out->resize(at + 8 + messages_.size() * 10 + payload_.size() + fillers * 7 + 8);
        UInt8* const base = out->data() + at;
        UInt8* w = base + 8;
        UInt32 now = 0;
        UInt8 running = 0;
        for (const Message& m : messages_) {
            w = Delta(w, m.time - now);
            now = m.time;
            const UInt8 status = m.b[0];
            if (status < 0xF0) {
                // Channel messages use running status; meta and SysEx cancel it.
                if (status != running) *w++ = status;
                running = status;
                for (UInt8 i = 1; i < m.count; ++i) *w++ = m.b[i];
                continue;
            }
            running = 0;
            for (UInt8 i = 0; i < m.count; ++i) *w++ = m.b[i];
            w = VarLen(w, m.length);
            if (m.length) std::memcpy(w, payload_.data() + m.payload, m.length);
            w += m.length;
        }
        const UInt32 end = std::max<UInt32>(now, TimeOf(endTick));
        w = Delta(w, end - now);
        *w++ = 0xFF;
        *w++ = 0x2F;
        *w++ = 0x00;
        const UInt32 length = static_cast<UInt32>(w - base - 8);
        std::memcpy(base, "MTrk", 4);
        PutBE32(base + 4, length);
        out->resize(at + 8 + length);
    }

private:
    static constexpr UInt32 kMaxDelta = 0x0FFFFFFF;
    static UInt8* Delta(UInt8* w, UInt32 delta)
    {
        while (delta > kMaxDelta) {
            w = VarLen(w, kMaxDelta);
            *w++ = 0xFF;
            *w++ = 0x01;
            *w++ = 0x00;
            delta -= kMaxDelta;
        }
        return VarLen(w, delta);
    }
    static UInt32 TimeOf(SInt32 tick) { return tick > 1 ? static_cast<UInt32>(tick - 1) : 0; }
    static bool Later(const Message& a, const Message& b) { return Before(b, a); }
    void PopOff()
    {
        std::pop_heap(offs_.begin(), offs_.end(), Later);
        messages_.push_back(offs_.back());
        offs_.pop_back();
    }
    void Push(const Message& m)
    {
        // The note-offs due by now go first.
        while (!offs_.empty() && offs_.front().time <= m.time) PopOff();
        messages_.push_back(m);
    }

    std::vector<Message> messages_;
    std::vector<Message> offs_;  // a heap of the note-offs still to come
    std::vector<UInt8> payload_;
    UInt32 sequence_ = 0;
};

void AddTempo(TrackWriter* w, SInt32 tick, UInt32 tenths)
{
    if (tenths == 0) return;
    const UInt32 us = (600000000u + tenths / 2) / tenths;
    UInt8 b[3];
    PutBE24(b, us);
    w->Meta(tick, 0x51, b, 3);
}

void AddMeter(TrackWriter* w, SInt32 tick, UInt32 beats, UInt32 ticksPerBeat)
{
    // The beat as a power of two of the whole note; a beat that is none is written in
    // quarters over the bar's length.
    for (UInt8 dd = 0; dd <= 16; ++dd) {
        if ((static_cast<UInt32>(4 * gPPQ) >> dd) == ticksPerBeat && (static_cast<UInt32>(4 * gPPQ) % (1u << dd)) == 0) {
            const UInt8 b[4] = {UInt8(beats), dd, 24, 8};
            w->Meta(tick, 0x58, b, 4);
            return;
        }
    }
    const UInt32 quarters = std::max<UInt32>(1, (beats * ticksPerBeat + static_cast<UInt32>(gPPQ) / 2) / static_cast<UInt32>(gPPQ));
    const UInt8 b[4] = {UInt8(std::min<UInt32>(quarters, 255)), 2, 24, 8};
    w->Meta(tick, 0x58, b, 4);
}

void AddKey(TrackWriter* w, SInt32 tick, UInt8 key)
{
    const SInt8 sf = (key & kKeyFlatBit) ? static_cast<SInt8>((key & kKeyPositionMask) - 12)
                                       : static_cast<SInt8>(key & kKeyPositionMask);
    const UInt8 b[2] = {static_cast<UInt8>(sf), 0};
    w->Meta(tick, 0x59, b, 2);
}

std::string PString(const UInt8* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string TrackNameOf(const TrackRecord* t)
{
    std::string s(t->name, 32);
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}

void WriteConductorTrack(std::vector<UInt8>* out, TrackWriter& w)
{
    w.Reset();
    SectionHeader* s = gCurrentSection;
    if (s->name[0]) w.Text(1, 0x03, PString(s->name));
    AddTempo(&w, 1, s->tempo);
    AddMeter(&w, 1, s->beatsPerBar, s->ticksPerBeat);
    AddKey(&w, 1, s->key);
    SInt32 last = 1;
    for (ConductorEntry* e = GetConductorList(); e && e->type != kConductorEnd; ++e) {
        const SInt32 tick = e->tick;
        if (tick < 1 || tick >= kConductorEndTick) continue;
        switch (e->type) {
        case kConductorTempo: AddTempo(&w, tick, UInt16(e->value)); break;
        case kConductorMeter: AddMeter(&w, tick, e->flags & kMeterBeatsMask, UInt16(e->value)); break;
        case kConductorKey: AddKey(&w, tick, static_cast<UInt8>(UInt16(e->value))); break;
        default: continue;
        }
        last = std::max(last, tick);
    }
    const UInt32 markers = GetMarkerCount();
    for (UInt32 i = 0; i < markers; ++i) {
        SInt32 tick;
        UInt8 kind;
        Str255 name;
        if (!GetMarkerInfo(i, &tick, &kind, name)) break;
        const UInt8 type = kind == kMarkerKindLyric ? 0x05 : kind == kMarkerKindCopyright ? 0x02 : 0x06;
        w.Text(tick, type, PString(name));
        last = std::max(last, tick);
    }
    w.Write(out, std::max<SInt32>(last, s->lengthTicks));
}

bool IsExportedTrack(const TrackRecord* t)
{
    if (t->kind != 0) return false;
    Handle h = t->events.get();
    return h && GetHandleSize(h) > static_cast<Size>(kEndMarkerSize);
}

void WriteEventTrack(std::vector<UInt8>* out, const TrackRecord* t, TrackWriter& w)
{
    Handle h = t->events.get();
    const UInt32 bytes = static_cast<UInt32>(GetHandleSize(h));
    // A note of 14 bytes gives two messages.
    w.Reset(bytes / 7 + 4);
    const std::string name = TrackNameOf(t);
    if (!name.empty()) w.Text(1, 0x03, name);
    SInt32 last = 1;
    // The walk ends at the end marker, or where a damaged list would lead it outside itself.
    for (UInt32 at = 0; at + 8 <= bytes;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(*h + at);
        const UInt32 size = EventSize(e);
        if (UInt32(e->tick) == 0 || size < 8 || size > bytes - at) break;
        at += size;
        const SInt32 tick = static_cast<SInt32>(UInt32(e->tick));
        const UInt8 status = e->status;
        const UInt8 kind = status & 0xF0;
        if (status == 0x40) {
            const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
            const UInt32 n = x->dataLength;
            w.AddBlock(tick, 0xF0, 0, reinterpret_cast<const UInt8*>(e) + 30, n);
        } else if (kind == 0x90) {
            const UInt32 duration = std::max<UInt32>(1, NoteDuration(e));
            w.Add(tick, status, e->data[0], e->data[1], 3);
            w.AddOff(static_cast<SInt32>(tick + duration), UInt8(0x80 | (status & 0x0F)), e->data[0], e->data[2]);
            last = std::max<SInt32>(last, static_cast<SInt32>(tick + duration));
            continue;
        } else if (kind == 0xC0 || kind == 0xD0) {
            w.Add(tick, status, e->data[0], 0, 2);
        } else if (kind >= 0xA0) {
            w.Add(tick, status, e->data[0], e->data[1], 3);
        } else {
            continue;  // section plays, held notes and kinds of other Parts have no MIDI form
        }
        last = std::max(last, tick);
    }
    w.Write(out, std::max<SInt32>(last, t->lengthTicks));
}

}  // namespace

OSErr WriteMidiFileBytes(std::vector<UInt8>* out)
{
    out->clear();
    if (!gCurrentSection) return paramErr;
    std::vector<UInt16> records;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (const TrackRecord* t = GetNthTrackRecord(i); t && IsExportedTrack(t)) records.push_back(i);
    // Room for the whole file: no event takes more bytes in the file than in its list.
    size_t expected = 1024;
    for (UInt16 i : records) expected += static_cast<size_t>(GetHandleSize(GetNthTrackRecord(i)->events.get())) + 64;
    out->reserve(expected);
    out->insert(out->end(), {'M', 'T', 'h', 'd'});
    AppendBE(out, 4, 6);
    AppendBE(out, 2, 1);
    AppendBE(out, 2, static_cast<UInt32>(records.size() + 1));
    AppendBE(out, 2, static_cast<UInt32>(std::min<SInt32>(gPPQ, 0x7FFF)));
    TrackWriter w;
    WriteConductorTrack(out, w);
    for (UInt16 i : records) WriteEventTrack(out, GetNthTrackRecord(i), w);
    return noErr;
}

namespace {

OSErr WriteExportBody(void* argument)
{
    const auto* bytes = static_cast<const std::vector<UInt8>*>(argument);
    return WriteDocumentBytes(bytes->data(), static_cast<UInt32>(bytes->size()));
}

}  // namespace

OSErr ExportMidiFile(const FSSpec* spec)
{
    std::vector<UInt8> bytes;
    const OSErr err = WriteMidiFileBytes(&bytes);
    if (err != noErr) return err;
    return WriteNewFile(spec, kMidiFileType, WriteExportBody, &bytes);
}

void ExportMidiFileCommand()
{
    static const OSType kTypes[] = {kMidiFileType};
    Str255 name;
    std::string base = gCurrentSection && gCurrentSection->name[0] ? PString(gCurrentSection->name) : "Untitled";
    for (char& c : base)
        if (c == '/') c = '-';
    base += ".mid";
    name[0] = static_cast<UInt8>(std::min<size_t>(base.size(), 255));
    std::memcpy(name + 1, base.data(), name[0]);
    // The dialog starts in the folder of the last export and is titled as exports are.
    Str255 title;
    GetIndString(title, kNavigationTitles, kKnownExport);
    FSSpec folder{};
    if (const FSSpec* last = KnownFile(kKnownExport)) folder = *last;
    FileDialogReply reply;
    if (!RunFileDialog(true, kTypes, 1, title, name, &reply, folder.name[0] ? &folder : nullptr)) return;
    RememberKnownFile(&reply.spec, kKnownExport);
    ExportMidiFile(&reply.spec);
}
