// Standard MIDI Files: files written by other programs import as midicsv reads them; hand-made
// files show the reader's rules; damaged files are refused and leave the song alone; a song
// exported and imported again keeps its events.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "editors/import_services.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MidiFile.h"
#include "songdb/MixerTable.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

namespace {

// One event as the song keeps it: notes with their duration and release velocity, 8-byte
// events with their two data bytes, SysEx with its bytes after F0.
struct Ev {
    SInt32 tick;
    UInt8 status;
    UInt8 d1, d2, release;
    UInt32 duration;
    std::vector<UInt8> sysex;
    auto key() const { return std::tie(tick, status, d1, d2, release, duration, sysex); }
    bool operator<(const Ev& o) const { return key() < o.key(); }
    bool operator==(const Ev& o) const { return key() == o.key(); }
};

std::ostream& operator<<(std::ostream& os, const Ev& e)
{
    os << "{" << e.tick << " " << std::hex << int(e.status) << std::dec << " " << int(e.d1) << " " << int(e.d2);
    if ((e.status & 0xF0) == 0x90) os << " rel " << int(e.release) << " dur " << e.duration;
    if (!e.sysex.empty()) os << " sysex " << e.sysex.size();
    return os << "}";
}

std::vector<Ev> EventsOfList(Handle h)
{
    std::vector<Ev> out;
    if (!h) return out;
    const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
    EXPECT_GT(bytes, 0u) << "damaged event list";
    for (UInt32 at = 0; at + kEndMarkerSize < bytes;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(*h + at);
        Ev ev{static_cast<SInt32>(UInt32(e->tick)), e->status, e->data[0], e->data[1], 0, 0, {}};
        if (e->status == 0x40) {
            const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
            const UInt8* data = reinterpret_cast<const UInt8*>(e) + 30;
            ev.sysex.assign(data, data + UInt32(x->dataLength));
            ev.d1 = ev.d2 = 0;
        } else if ((e->status & 0xF0) == 0x90) {
            ev.release = e->data[2];
            ev.duration = NoteDuration(e);
        }
        out.push_back(ev);
        at += EventSize(e);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Ev> TrackEvents(UInt16 record)
{
    TrackRecord* t = GetNthTrackRecord(record);
    return t ? EventsOfList(t->events.get()) : std::vector<Ev>{};
}

std::string TrackName(UInt16 record)
{
    TrackRecord* t = GetNthTrackRecord(record);
    std::string s(t->name, 32);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// (tick, value) of the tempo, meter (ticks per beat x 256 + beats) and key changes: the
// section's initial values at tick 1, then the conductor list.
using Changes = std::vector<std::pair<SInt32, UInt32>>;
Changes ConductorOf(UInt8 type)
{
    Changes out;
    if (type == kConductorTempo) out.push_back({1, gCurrentSection->tempo});
    if (type == kConductorMeter) out.push_back({1, UInt32(gCurrentSection->ticksPerBeat) * 256 + gCurrentSection->beatsPerBar});
    if (type == kConductorKey) out.push_back({1, gCurrentSection->key});
    for (ConductorEntry* e = GetConductorList(); e && e->type != kConductorEnd; ++e) {
        if (e->type != type) continue;
        if (type == kConductorMeter)
            out.push_back({e->tick, UInt32(UInt16(e->value)) * 256 + (e->flags & kMeterBeatsMask)});
        else
            out.push_back({e->tick, UInt16(e->value)});
    }
    return out;
}

// The current section's markers in order: tick, kind and text.
using Markers = std::vector<std::tuple<SInt32, UInt8, std::string>>;
Markers SectionMarkers()
{
    Markers out;
    SInt32 tick;
    UInt8 kind;
    Str255 name;
    for (UInt32 i = 0; GetMarkerInfo(i, &tick, &kind, name); ++i)
        out.emplace_back(tick, kind, std::string(reinterpret_cast<char*>(name + 1), name[0]));
    return out;
}

std::vector<UInt8> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------------------------
// The oracle: midicsv's reading of a file, turned into the events the song should hold by the
// import's rules (ticks at the song's resolution from 1, notes paired first in first out,
// SysEx packets joined, tempo and meter values as the conductor keeps them).

struct Oracle {
    int format = 0;
    int division = 0;
    std::map<int, std::vector<Ev>> tracks;  // by midicsv track number
    std::map<int, std::string> names;
    Changes tempo, meter, key;
    std::vector<std::pair<SInt32, std::string>> markers;
};

std::vector<std::string> SplitCsv(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.push_back(cur);
            cur.clear();
        } else if (!(c == ' ' && cur.empty() && !quoted)) {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

Oracle ReadWithMidicsv(const std::string& path, SInt32 ppq)
{
    Oracle o;
    std::string text;
    EXPECT_EQ(velto::test::RunCommand({"midicsv", path}, &text), 0) << "midicsv could not read " << path;
    std::istringstream lines(text);
    std::string line;
    std::map<int, std::map<int, std::vector<size_t>>> held;  // track -> channel*128+key -> FIFO
    std::map<int, int> sysexOpen;                              // track -> index of the open SysEx + 1
    std::map<int, SInt32> endTick;
    auto tickOf = [&](long t) { return static_cast<SInt32>((2LL * t * ppq + o.division) / (2LL * o.division) + 1); };
    while (std::getline(lines, line)) {
        auto f = SplitCsv(line);
        if (f.size() < 3) continue;
        const int track = std::stoi(f[0]);
        const long t = std::stol(f[1]);
        const std::string& type = f[2];
        if (type == "Header") {
            o.format = std::stoi(f[3]);
            o.division = std::stoi(f[5]);
            continue;
        }
        if (track < 1) continue;
        const SInt32 tick = o.division ? tickOf(t) : 1;
        auto& evs = o.tracks[track];
        auto num = [&](size_t i) { return std::stoi(f[i]); };
        auto closeSysex = [&] {
            if (int s = sysexOpen[track]) {
                auto& x = evs[size_t(s - 1)].sysex;
                if (x.empty() || x.back() != 0xF7) x.push_back(0xF7);
                sysexOpen[track] = 0;
            }
        };
        if (type == "Note_on_c" || type == "Note_off_c" || type == "Control_c" || type == "Program_c" ||
            type == "Pitch_bend_c" || type == "Channel_aftertouch_c" || type == "Poly_aftertouch_c")
            closeSysex();
        if (type == "Note_on_c" && num(5) > 0) {
            evs.push_back({tick, UInt8(0x90 | num(3)), UInt8(num(4)), UInt8(num(5)), 0, 0, {}});
            held[track][num(3) * 128 + num(4)].push_back(evs.size() - 1);
        } else if (type == "Note_on_c" || type == "Note_off_c") {
            auto& q = held[track][num(3) * 128 + num(4)];
            if (!q.empty()) {
                Ev& n = evs[q.front()];
                q.erase(q.begin());
                n.duration = static_cast<UInt32>(std::max<SInt32>(1, tick - n.tick));
                n.release = type == "Note_off_c" ? UInt8(num(5)) : 64;
            }
        } else if (type == "Control_c") {
            evs.push_back({tick, UInt8(0xB0 | num(3)), UInt8(num(4)), UInt8(num(5)), 0, 0, {}});
        } else if (type == "Program_c") {
            evs.push_back({tick, UInt8(0xC0 | num(3)), UInt8(num(4)), 0, 0, 0, {}});
        } else if (type == "Channel_aftertouch_c") {
            evs.push_back({tick, UInt8(0xD0 | num(3)), UInt8(num(4)), 0, 0, 0, {}});
        } else if (type == "Poly_aftertouch_c") {
            evs.push_back({tick, UInt8(0xA0 | num(3)), UInt8(num(4)), UInt8(num(5)), 0, 0, {}});
        } else if (type == "Pitch_bend_c") {
            evs.push_back({tick, UInt8(0xE0 | num(3)), UInt8(num(4) & 0x7F), UInt8(num(4) >> 7), 0, 0, {}});
        } else if (type == "System_exclusive" || type == "System_exclusive_packet") {
            const bool continues = type == "System_exclusive_packet" && sysexOpen[track];
            if (!continues) {
                closeSysex();
                evs.push_back({tick, 0x40, 0, 0, 0, 0, {}});
                sysexOpen[track] = static_cast<int>(evs.size());
            }
            auto& x = evs[size_t(sysexOpen[track] - 1)].sysex;
            const int n = num(3);
            for (int i = 0; i < n; ++i) x.push_back(UInt8(num(4 + size_t(i))));
            if (!x.empty() && x.back() == 0xF7) sysexOpen[track] = 0;
        } else if (type == "Tempo") {
            const long us = std::stol(f[3]);
            long tenths = (600000000L + us / 2) / us;
            if (tenths < 120) tenths = 1200;
            if (tenths > 4500) tenths = 4500;
            o.tempo.push_back({tick, UInt32(tenths)});
        } else if (type == "Time_signature") {
            o.meter.push_back({tick, UInt32((4 * ppq) >> num(4)) * 256 + UInt32(num(3))});
        } else if (type == "Key_signature") {
            const int sf = num(3);
            o.key.push_back({tick, UInt32(sf >= 0 ? sf : ((sf + 12) | 0x40))});
        } else if (type == "Title_t" && !o.names.count(track)) {
            o.names[track] = f[3];
        } else if (type == "Marker_t" || type == "Cue_point_t" || type == "Lyric_t" || type == "Copyright_t") {
            o.markers.push_back({tick, f[3]});
        } else if (type == "End_track") {
            closeSysex();
            endTick[track] = tick;
        }
    }
    // Notes still held at the end of their track end there.
    for (auto& [track, keys] : held)
        for (auto& [k, q] : keys)
            for (size_t i : q) {
                Ev& n = o.tracks[track][i];
                n.duration = static_cast<UInt32>(std::max<SInt32>(1, endTick[track] - n.tick));
                n.release = 64;
            }
    for (auto& [track, evs] : o.tracks) std::sort(evs.begin(), evs.end());
    // The section's initial values: the last change at tick 1, or the defaults.
    auto initial = [](Changes& c, UInt32 fallback) {
        UInt32 first = fallback;
        Changes rest;
        for (auto& [t, v] : c) {
            if (t <= 1)
                first = v;
            else
                rest.push_back({t, v});
        }
        rest.insert(rest.begin(), {1, first});
        c = rest;
    };
    initial(o.tempo, 1200);
    initial(o.meter, UInt32(ppq) * 256 + 4);
    initial(o.key, 0);
    return o;
}

class SmfTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSongForTest(); }
};

// ---------------------------------------------------------------------------------------------

TEST_F(SmfTest, FilesOfOtherProgramsImportAsMidicsvReadsThem)
{
    for (const char* name : {"csvmidi_events.mid", "abc2midi_jig.mid", "lilypond_waltz.mid"}) {
        SCOPED_TRACE(name);
        ResetSongForTest();
        const std::string path = velto::test::Fixture(std::string("smf/") + name).string();
        const std::vector<UInt8> bytes = ReadFile(path);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(ImportMidiBytes(bytes.data(), bytes.size(), path.c_str(), false, 0), noErr);
        const Oracle o = ReadWithMidicsv(path, gPPQ);
        ASSERT_EQ(o.format, 1);
        // midicsv's track 1 is the tempo track, whose channel events join the first track.
        const int tracks = static_cast<int>(o.tracks.size()) - 1;
        ASSERT_EQ(gCurrentSection->trackCount, tracks);
        for (int i = 0; i < tracks; ++i) {
            SCOPED_TRACE("track " + std::to_string(i));
            std::vector<Ev> want = o.tracks.at(i + 2);
            if (i == 0) {
                const auto& conductor = o.tracks.at(1);
                want.insert(want.end(), conductor.begin(), conductor.end());
                std::sort(want.begin(), want.end());
            }
            EXPECT_FALSE(want.empty());
            EXPECT_EQ(TrackEvents(static_cast<UInt16>(i)), want);
            if (o.names.count(i + 2)) {
                EXPECT_EQ(TrackName(static_cast<UInt16>(i)), o.names.at(i + 2).substr(0, 32));
            }
        }
        EXPECT_EQ(ConductorOf(kConductorTempo), o.tempo);
        EXPECT_EQ(ConductorOf(kConductorMeter), o.meter);
        EXPECT_EQ(ConductorOf(kConductorKey), o.key);
        EXPECT_EQ(GetMarkerCount(), o.markers.size());
    }
}

TEST_F(SmfTest, TempoTrackNamesTheSectionAndTextBecomesMarkers)
{
    const std::string path = velto::test::Fixture("smf/csvmidi_events.mid").string();
    const std::vector<UInt8> bytes = ReadFile(path);
    ASSERT_EQ(ImportMidiBytes(bytes.data(), bytes.size(), path.c_str(), false, 0), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gCurrentSection->name + 1), gCurrentSection->name[0]), "Fixture Song");
    // Copyright at 0, marker at 192, cue at 672 and the lyric at 150 (96 ticks per quarter in
    // the file, 384 here), in tick order, with their kinds.
    EXPECT_EQ(SectionMarkers(), (Markers{{1, kMarkerKindCopyright, "(c) Nobody"},
                                         {601, kMarkerKindLyric, "la"},
                                         {769, kMarkerKindText, "Verse"},
                                         {2689, kMarkerKindText, "Cue"}}));
    // The slowest tempo (8 BPM in the file) becomes 120 BPM; the tracks keep their channels.
    EXPECT_EQ(ConductorOf(kConductorTempo).back(), std::make_pair(SInt32(2689), UInt32(1200)));
    EXPECT_EQ(GetNthTrackRecord(1)->midiChannel, 9);
}

TEST_F(SmfTest, PlainMarkersAreShortRecordsAmongLongOnes)
{
    // A plain marker keeps its name right after its kind byte; the list is walked by each
    // record's own size, so the markers after it and an exported file read back whole.
    const auto P = [](const char* text) {
        static Str255 p;
        p[0] = static_cast<UInt8>(std::strlen(text));
        std::memcpy(p + 1, text, p[0]);
        return static_cast<ConstStr255Param>(p);
    };
    ASSERT_EQ(AddMarker(P("Intro"), 1, kMarkerKindText, false, 0), noErr);
    ASSERT_EQ(AddMarker(P("Plain"), 385, 0, false, 0), noErr);
    ASSERT_EQ(AddMarker(P(""), 577, 0, false, 0), noErr);
    ASSERT_EQ(AddMarker(P("Verse"), 769, kMarkerKindLyric, false, 0), noErr);
    ASSERT_EQ(AddMarker(P("Odd"), 193, 0, false, 0), noErr);
    const Markers want{{1, kMarkerKindText, "Intro"}, {193, 0, "Odd"}, {385, 0, "Plain"},
                       {577, 0, ""}, {769, kMarkerKindLyric, "Verse"}};
    EXPECT_EQ(SectionMarkers(), want);
    Handle list = gCurrentSection->markers.get();
    EXPECT_TRUE(MarkerListIsWhole(reinterpret_cast<UInt8*>(*list), GetHandleSize(list)));
}

// ---------------------------------------------------------------------------------------------
// Hand-made files.

void Put32(std::vector<UInt8>& v, UInt32 x)
{
    for (int s = 24; s >= 0; s -= 8) v.push_back(UInt8(x >> s));
}

std::vector<UInt8> Smf(UInt16 format, SInt16 division, const std::vector<std::vector<UInt8>>& tracks, int declared = -1)
{
    std::vector<UInt8> v = {'M', 'T', 'h', 'd'};
    Put32(v, 6);
    const UInt16 n = static_cast<UInt16>(declared < 0 ? tracks.size() : size_t(declared));
    for (UInt16 x : {format, n, static_cast<UInt16>(division)}) {
        v.push_back(UInt8(x >> 8));
        v.push_back(UInt8(x));
    }
    for (const auto& t : tracks) {
        v.insert(v.end(), {'M', 'T', 'r', 'k'});
        Put32(v, static_cast<UInt32>(t.size()));
        v.insert(v.end(), t.begin(), t.end());
    }
    return v;
}

OSErr Import(const std::vector<UInt8>& file)
{
    return ImportMidiBytes(file.data(), file.size(), "/tmp/hand.mid", false, 0);
}

TEST_F(SmfTest, ChannelBytesFollowTheInputParser)
{
    // Running status with delta times, a note-on of velocity 0 as note-off, an F7 escape that
    // becomes a SysEx message, a note cut off by the end of the track, a stray system byte.
    const std::vector<UInt8> track = {
        0x00, 0x90, 60, 100,        // tick 1
        0x60, 62, 100,              // running status, 96 later: tick 385
        0x60, 60, 0,                // note-off of 60 by velocity 0: tick 769
        0x00, 62, 0,
        0x10, 0xF7, 0x03, 0x43, 0x12, 0xF7,  // escape: SysEx 43 12 F7 at 16 -> tick 833
        0x00, 0xB0, 7, 90,
        0x00, 0xC0, 5,
        0x30, 0xF4, 0x01, 0x90, 64, 70,  // F4 and its data byte are stepped over; held to the end
        0x30, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(Import(Smf(0, 96, {track})), noErr);
    const std::vector<Ev> want = {
        {1, 0x90, 60, 100, 64, 768, {}},
        {385, 0x90, 62, 100, 64, 384, {}},
        {833, 0x40, 0, 0, 0, 0, {0x43, 0x12, 0xF7}},
        {833, 0xB0, 7, 90, 0, 0, {}},
        {833, 0xC0, 5, 0, 0, 0, {}},
        {1025, 0x90, 64, 70, 64, 192, {}}};
    EXPECT_EQ(TrackEvents(0), want);
    // A format-0 track is named after the file.
    EXPECT_EQ(TrackName(0), "hand");
    EXPECT_EQ(GetNthTrackRecord(0)->lengthTicks, 1217);
}

TEST_F(SmfTest, MetaEventsAreBoundedAndOddValuesSkipped)
{
    // Tempos of 0 microseconds or too short, a meter whose beat is shorter than a tick, a key
    // out of range: each is skipped; the good ones land.
    const std::vector<UInt8> track = {
        0x00, 0xFF, 0x51, 0x00,                          // no bytes
        0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,        // 0 microseconds
        0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1,              // two bytes
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 500000: 120 BPM
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x1F, 0x18, 0x08,  // 3/2^31: refused
        0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,  // 6/8
        0x00, 0xFF, 0x59, 0x02, 0x09, 0x00,              // 9 sharps: refused
        0x00, 0xFF, 0x59, 0x02, 0xFE, 0x00,              // two flats
        0x83, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // at 384: 60 BPM
        0x00, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(Import(Smf(0, 384, {track})), noErr);
    EXPECT_EQ(ConductorOf(kConductorTempo), (Changes{{1, 1200}, {385, 600}}));
    EXPECT_EQ(ConductorOf(kConductorMeter), (Changes{{1, 192 * 256 + 6}}));
    EXPECT_EQ(ConductorOf(kConductorKey), (Changes{{1, 10 | 0x40}}));
}

TEST_F(SmfTest, SmpteDivisionsConvertThroughTheTempo)
{
    // 25 frames of 40 ticks: 1000 file ticks a second. At 120 BPM and 384 PPQ a second is
    // 768 ticks; after the tempo halves at 1 s, a second is 384.
    const std::vector<UInt8> track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
        0x00, 0x90, 60, 100,
        0x87, 0x68, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 1000: 1 s
        0x00, 0x80, 60, 0,
        0x87, 0x68, 0x90, 62, 100,                       // 2 s
        0x87, 0x68, 0x80, 62, 0,                         // 3 s
        0x00, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(Import(Smf(0, static_cast<SInt16>(0xE728), {track})), noErr);
    const std::vector<Ev> want = {{1, 0x90, 60, 100, 0, 768, {}}, {1153, 0x90, 62, 100, 0, 384, {}}};
    EXPECT_EQ(TrackEvents(0), want);
    EXPECT_EQ(ConductorOf(kConductorTempo), (Changes{{1, 1200}, {769, 600}}));
}

TEST_F(SmfTest, DamagedFilesAreRefusedWithTheirResult)
{
    const std::vector<UInt8> end = {0x00, 0xFF, 0x2F, 0x00};
    std::vector<UInt8> truncated = Smf(1, 96, {end, end});
    truncated.resize(truncated.size() - 2);
    std::vector<UInt8> lying = Smf(1, 96, {end, end});
    lying[lying.size() - 5] = 0x40;  // the last chunk's length runs past the file
    const struct {
        const char* what;
        std::vector<UInt8> file;
        OSErr result;
    } cases[] = {
        {"no header", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 1, 2, 3, 4}, kNotMidiFileErr},
        {"empty", {}, kNotMidiFileErr},
        {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 1}, kMidiFileInvalidErr},
        {"missing track", Smf(1, 96, {end}, 3), kMidiFileInvalidErr},
        {"truncated track", truncated, kMidiFileInvalidErr},
        {"chunk past the end", lying, kMidiFileInvalidErr},
        {"SMPTE with no ticks per frame", Smf(0, static_cast<SInt16>(0xE700), {end}), kMidiFileInvalidErr},
        {"five-byte delta", Smf(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}}), kMidiFileInvalidErr},
        {"meta past its chunk", Smf(0, 96, {{0x00, 0xFF, 0x01, 0x40, 'a'}}), kMidiFileInvalidErr},
        {"SysEx past its chunk", Smf(0, 96, {{0x00, 0xF0, 0x7F, 0x01}}), kMidiFileInvalidErr},
        {"time past a song", Smf(0, 1, {{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1}}), kMidiFileInvalidErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSongForTest();
        InsertShortEvent(0xB0, 5, 0, 7, 99);
        const std::vector<Ev> before = TrackEvents(0);
        EXPECT_EQ(Import(c.file), c.result);
        // The song is as it was.
        EXPECT_EQ(gCurrentSection->trackCount, 1);
        EXPECT_EQ(TrackEvents(0), before);
    }
}

TEST_F(SmfTest, LargeFilesStopAtTheTrackLimitAndTempoTrackEventsMove)
{
    std::vector<std::vector<UInt8>> tracks(121, {0x00, 0xFF, 0x2F, 0x00});
    tracks[0] = {0x00, 0xB0, 7, 100, 0x10, 0xC0, 3, 0x00, 0xFF, 0x2F, 0x00};
    for (size_t i = 1; i < tracks.size(); ++i) tracks[i] = {0x00, UInt8(0x90 | (i % 16)), 60, 1, 0x01, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(Import(Smf(1, 96, tracks)), noErr);
    EXPECT_EQ(gCurrentSection->trackCount, kMaxImportTracks);
    const std::vector<Ev> first = TrackEvents(0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[1], (Ev{1, 0xB0, 7, 100, 0, 0, {}}));
    EXPECT_EQ(first[2], (Ev{65, 0xC0, 3, 0, 0, 0, {}}));
}

TEST_F(SmfTest, KaraokeTextIsLyricsAndTheSmpteOffsetStartsTheSection)
{
    // An SMPTE offset of 1:02:03:04 and 50 hundredths at 25 frames, a karaoke file's tag and
    // two syllables.
    const std::vector<UInt8> track = {
        0x00, 0xFF, 0x54, 0x05, 0x21, 2, 3, 4, 50,
        0x00, 0xFF, 0x01, 0x05, '@', 'K', 'M', 'I', 'D',
        0x00, 0xFF, 0x01, 0x03, 'H', 'e', 'l',
        0x60, 0xFF, 0x01, 0x03, 'l', 'o', ' ',
        0x00, 0xFF, 0x2F, 0x00};
    const std::vector<UInt8> file = Smf(0, 96, {track});
    ASSERT_NE(gSmpteRateIndex, 1);
    ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), "/tmp/song.kar", false, 0), noErr);
    EXPECT_EQ(SectionMarkers(), (Markers{{1, kMarkerKindLyric, "Hel"}, {385, kMarkerKindLyric, "lo"}}));
    // The fraction is kept in eightieths of a frame; the song takes the file's frame rate.
    EXPECT_EQ(std::vector<UInt8>(gCurrentSection->smpteStart, gCurrentSection->smpteStart + 5),
              (std::vector<UInt8>{1, 2, 3, 4, 40}));
    EXPECT_EQ(gSmpteRateIndex, 1);
    EXPECT_EQ(gCurrentSection->smpteRate, 1);
    // In a plain MIDI file the text events are no lyrics.
    ResetSongForTest();
    ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), "/tmp/song.mid", false, 0), noErr);
    EXPECT_EQ(SectionMarkers(), Markers{});
}

TEST_F(SmfTest, AnImportIsOneUndoStep)
{
    gUndoLevels = 48;
    SetUndoLevels(48);
    ResetUndoTask();
    InsertShortEvent(0xB0, 5, 0, 7, 99);
    const std::vector<Ev> before = TrackEvents(0);
    const std::vector<UInt8> part = Smf(0, 96, {{0x00, 0x90, 60, 100, 0x60, 60, 0, 0x00, 0xFF, 0x2F, 0x00}});
    const std::string path = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    const std::vector<UInt8> waltz = ReadFile(path);
    // Into the track, and as the section's tracks: Undo gives the track back as it was.
    for (bool intoTrack : {true, false}) {
        SCOPED_TRACE(intoTrack ? "into the track" : "as the section");
        const std::vector<UInt8>& file = intoTrack ? part : waltz;
        ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), path.c_str(), intoTrack, 1), noErr);
        const UInt16 tracks = gCurrentSection->trackCount;
        ASSERT_NE(TrackEvents(0), before);
        EXPECT_EQ(GetUndoKind(), 59);
        ASSERT_TRUE(CanUndo());
        UndoCommand();
        SelectSection(0);
        ReselectCurrentTrack();
        EXPECT_EQ(gCurrentSection->trackCount, 1);
        EXPECT_EQ(TrackEvents(0), before);
        ASSERT_TRUE(CanRedo());
        RedoCommand();
        SelectSection(0);
        ReselectCurrentTrack();
        EXPECT_EQ(gCurrentSection->trackCount, tracks);
        UndoCommand();
        SelectSection(0);
        ReselectCurrentTrack();
    }
    DisposeUndoRing();
}

TEST_F(SmfTest, ImportedTracksGoToAMidiOutput)
{
    const std::string path = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    const std::vector<UInt8> bytes = ReadFile(path);
    // New tracks' default output: a kind that carries no MIDI gives way to a MIDI device; the
    // movie port stays. The default itself is as it was afterwards.
    for (const auto& [kind, want] : {std::pair<UInt8, UInt8>{11, kPortKindMidiDevice}, {127, 127}}) {
        SCOPED_TRACE(int(kind));
        ResetSongForTest();
        gDefaultOutputKind = kind;
        ASSERT_EQ(ImportMidiBytes(bytes.data(), bytes.size(), path.c_str(), false, 0), noErr);
        ASSERT_EQ(gCurrentSection->trackCount, 2);
        EXPECT_EQ(GetNthTrackRecord(0)->portKind, want);
        EXPECT_EQ(GetNthTrackRecord(1)->portKind, want);
        EXPECT_EQ(gDefaultOutputKind, kind);
    }
    gDefaultOutputKind = kPortKindMidiDevice;
}

TEST_F(SmfTest, AnEmptyTrackAFileIsImportedIntoTakesTheOutputOfNewTracks)
{
    // The current track has no events and plays to an output that carries no MIDI.
    SelectTrackRecord(0);
    gCurrentTrack->portKind = 11;
    gDefaultOutputKind = 11;
    const std::vector<UInt8> file = Smf(0, 96, {{0x00, 0x90, 60, 100, 0x60, 60, 0, 0x00, 0xFF, 0x2F, 0x00}});
    ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), "/tmp/part.mid", true, 1), noErr);
    EXPECT_EQ(gCurrentSection->trackCount, 1);
    EXPECT_EQ(GetNthTrackRecord(0)->portKind, kPortKindMidiDevice);
    EXPECT_EQ(TrackEvents(0).size(), 1u);
    gDefaultOutputKind = kPortKindMidiDevice;
}

TEST_F(SmfTest, ATrackNamingItsInstrumentPlaysThroughTheMixerChannelOfThatName)
{
    auto track = [](const std::string& instrument, UInt8 channel) {
        std::string t = {'\x00', '\xFF', '\x04', static_cast<char>(instrument.size())};
        t += instrument;
        for (UInt8 b : {0x00, 0x90 | channel, 60, 100, 0x60, 60, 0, 0x00, 0xFF, 0x2F, 0x00}) t += static_cast<char>(b);
        return std::vector<UInt8>(t.begin(), t.end());
    };
    // MIDI channel 1 naming "Strings"; channel 2 naming an instrument no channel is named after
    // (it plays through the channel of its output); "String", a name's beginning only.
    const std::vector<UInt8> file =
        Smf(1, 96, {{0x00, 0xFF, 0x2F, 0x00}, track("Strings", 0), track("Brass", 1), track("String", 5)});
    const struct {
        bool intoTrack;
        UInt16 first;  // the record of the file's first track
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intoTrack ? "into a track" : "as the section");
        ResetSongForTest();
        // The start-up mixer has a channel for each MIDI channel of the first output; the
        // fourth is named "Strings".
        const std::string name = "Strings";
        MixerChannelAt(3)->name[0] = static_cast<UInt8>(name.size());
        std::memcpy(MixerChannelAt(3)->name + 1, name.data(), name.size());
        // A later channel plays MIDI channel 2 of the same output too: the first one takes it.
        MixerChannelAt(6)->layerChannel[0] = 1;
        if (c.intoTrack) InsertShortEvent(0xB0, 5, 0, 7, 99);
        ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), "/tmp/band.mid", c.intoTrack, 1), noErr);
        ASSERT_EQ(gCurrentSection->trackCount, c.first + 3);
        const UInt16 want[] = {3, 1, 5};
        for (UInt16 i = 0; i < 3; ++i) {
            const TrackRecord* t = GetNthTrackRecord(static_cast<UInt16>(c.first + i));
            if (c.intoTrack && i > 0) {
                // Into a track, only the instrument's name binds a track.
                EXPECT_FALSE(t->playFlags & kTrackBound) << i;
                continue;
            }
            ASSERT_TRUE(t->playFlags & kTrackBound) << i;
            EXPECT_EQ(UInt16(t->outputLayers[0]) >> 8, want[i]) << i;
        }
    }
}

TEST_F(SmfTest, OpeningADamagedFileKeepsTheSong)
{
    InsertShortEvent(0xB0, 5, 0, 7, 99);
    const std::string path = (velto::test::TestHome() / "broken.mid").string();
    std::vector<UInt8> file = Smf(1, 96, {{0x00, 0xFF, 0x2F, 0x00}}, 2);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    FSSpec spec{};
    ASSERT_EQ(NativePathNameToFSSpec(path.c_str(), &spec, 0), noErr);
    EXPECT_EQ(OpenMidiFileAsDocument(&spec), kMidiFileInvalidErr);
    EXPECT_EQ(ImportMidiFileAsSection(&spec), kMidiFileInvalidErr);
    EXPECT_EQ(gCurrentSectionIndex, 0);
    EXPECT_EQ(gCurrentSection->trackCount, 1);
    EXPECT_EQ(TrackEvents(0).size(), 1u);
}

TEST_F(SmfTest, AFileDroppedOnAUsedSectionGoesIntoANewOne)
{
    InsertShortEvent(0xB0, 5, 0, 7, 99);
    const std::string path = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    FSSpec spec{};
    ASSERT_EQ(NativePathNameToFSSpec(path.c_str(), &spec, 0), noErr);
    ASSERT_EQ(ImportMidiFileAsSection(&spec), noErr);
    EXPECT_EQ(gCurrentSectionIndex, 1);
    EXPECT_EQ(gCurrentSection->trackCount, 2);
    SelectSection(0);
    ReselectCurrentTrack();
    EXPECT_EQ(TrackEvents(0).size(), 1u);
}

TEST_F(SmfTest, ExportThenImportGivesTheSameEvents)
{
    for (const char* name : {"csvmidi_events.mid", "abc2midi_jig.mid", "lilypond_waltz.mid"}) {
        SCOPED_TRACE(name);
        ResetSongForTest();
        const std::string path = velto::test::Fixture(std::string("smf/") + name).string();
        const std::vector<UInt8> bytes = ReadFile(path);
        ASSERT_EQ(ImportMidiBytes(bytes.data(), bytes.size(), path.c_str(), false, 0), noErr);
        std::vector<std::vector<Ev>> tracks;
        std::vector<std::string> names;
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
            tracks.push_back(TrackEvents(i));
            names.push_back(TrackName(i));
        }
        const Changes tempo = ConductorOf(kConductorTempo), meter = ConductorOf(kConductorMeter),
                      key = ConductorOf(kConductorKey);
        const UInt32 markers = GetMarkerCount();
        std::vector<UInt8> exported;
        ASSERT_EQ(WriteMidiFileBytes(&exported), noErr);
        ResetSongForTest();
        ASSERT_EQ(ImportMidiBytes(exported.data(), exported.size(), path.c_str(), false, 0), noErr);
        ASSERT_EQ(gCurrentSection->trackCount, tracks.size());
        for (UInt16 i = 0; i < tracks.size(); ++i) {
            EXPECT_EQ(TrackEvents(i), tracks[i]) << "track " << i;
            EXPECT_EQ(TrackName(i), names[i]);
        }
        EXPECT_EQ(ConductorOf(kConductorTempo), tempo);
        EXPECT_EQ(ConductorOf(kConductorMeter), meter);
        EXPECT_EQ(ConductorOf(kConductorKey), key);
        EXPECT_EQ(GetMarkerCount(), markers);
        // midicsv reads the exported file too.
        const std::string out = (velto::test::TestHome() / "exported.mid").string();
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(exported.data()), std::streamsize(exported.size()));
        std::string text;
        EXPECT_EQ(velto::test::RunCommand({"midicsv", out}, &text), 0);
    }
}

}  // namespace

namespace {

TEST_F(SmfTest, IntoATrackAFormatZeroFileJoinsItAtTheTick)
{
    InsertShortEvent(0xB0, 5, 0, 7, 99);
    const std::vector<UInt8> track = {0x00, 0x90, 60, 100, 0x60, 60, 0, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                                      0x00, 0xFF, 0x2F, 0x00};
    const std::vector<UInt8> file = Smf(0, 96, {track});
    ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), "/tmp/part.mid", true, 385), noErr);
    const std::vector<Ev> want = {{5, 0xB0, 7, 99, 0, 0, {}}, {385, 0x90, 60, 100, 64, 384, {}}};
    EXPECT_EQ(gCurrentSection->trackCount, 1);
    EXPECT_EQ(TrackEvents(0), want);
    // The song's own tempo stays: its track was not empty.
    EXPECT_EQ(ConductorOf(kConductorTempo).size(), 1u);
    EXPECT_EQ(TrackName(0), "part");
    // A file of several tracks gives each its own new track.
    const std::string path = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    const std::vector<UInt8> bytes = ReadFile(path);
    ASSERT_EQ(ImportMidiBytes(bytes.data(), bytes.size(), path.c_str(), true, 1), noErr);
    EXPECT_EQ(gCurrentSection->trackCount, 3);
    EXPECT_EQ(TrackEvents(0), want);
}

}  // namespace
