// The user's grooves: stored 'GRVE' sections of the three layouts and their refusals, a groove
// saved from a selection quantizing another take, a groove of another resolution, Paste Groove
// with Undo, and Remove Groove (also of a damaged groove), over a preferences resource file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "editors/quantize/GrooveStore.h"
#include "editors/quantize/Quantize.h"
#include "editors/sequence/EditTargets.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"
#include "shell/ResultCodes.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "shell/AppGlobals.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

struct Note {
    SInt32 tick;
    UInt8 velocity;
    UInt32 duration;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Note& n)
{
    return os << "{" << n.tick << ", " << int(n.velocity) << ", " << n.duration << "}";
}

std::vector<Note> NotesOf(UInt8 track)
{
    SelectTrackNumber(track);
    std::vector<Note> notes;
    for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90) notes.push_back(Note{SInt32(UInt32(e->tick)), e->data[1], NoteDuration(e)});
    return notes;
}

Str255 gName;
const UInt8* P(const char* s)
{
    gName[0] = static_cast<UInt8>(std::strlen(s));
    std::memcpy(gName + 1, s, gName[0]);
    return gName;
}

// A stored groove as it lies on disk: big-endian, the record at `recordAt`.
std::vector<UInt8> DiskGroove(size_t size, size_t recordAt, UInt32 ppq, SInt32 length, UInt16 eventsId)
{
    std::vector<UInt8> b(size, 0);
    PutBE16(b.data() + 30, 240);
    PutBE32(b.data() + recordAt + 4, ppq);
    PutBE32(b.data() + recordAt + 60, static_cast<UInt32>(length));
    PutBE16(b.data() + recordAt + 68, eventsId);
    return b;
}

// As the Resource Manager hands it out: the filter run over the disk bytes.
OSErr ReadAsLoaded(std::vector<UInt8> disk, GrooveSection* out)
{
    Handle h = NewHandle(static_cast<Size>(disk.size()));
    if (!disk.empty()) std::memcpy(*h, disk.data(), disk.size());
    OSErr err = FilterGRVE(h, false);
    if (err == noErr) err = ReadGrooveSection(reinterpret_cast<UInt8*>(*h), GetHandleSize(h), out);
    DisposeHandle(h);
    return err;
}

class Grooves : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegisterResourceFlippers(), noErr);
        ResetSongForTest();
        gPPQ = 240;
        DerivePpqLengths();
        DisposeDocumentData();
        NewEmptyDocument();
        gCurrentSection->ppq = 240;
        gCurrentSection->ticksPerBeat = 240;
        gCurrentSection->beatsPerBar = 4;
        gConductorState = ConductorState{};
        TrackSetClear(gTrackSelection);
        // The program's own grooves lie below the preferences file, as in the program.
        gAppResFile = OpenProgramForkCopy();
        ASSERT_NE(gAppResFile, kResFileNotOpened);
        ASSERT_TRUE(UsePrefsResFile());
        // Every test starts without grooves of its own.
        for (ResType type : {kGrooveType, kGrooveEventsType}) {
            SetResLoad(false);
            while (Handle h = Get1IndResource(type, 1)) {
                RemoveResource(h);
                DisposeHandle(h);
            }
            SetResLoad(true);
        }
        UpdateResFile(gPrefsResFile);
    }
    void TearDown() override
    {
        ClosePrefsFiles();
        CloseResFile(gAppResFile);
        gAppResFile = kResFileNotOpened;
    }

    static void Track(UInt8 number, const std::vector<Note>& notes)
    {
        gCurrentTrackNumber = number;
        if (!GetTrackRecordByNumber(number)) {
            CreateTrackRecord();
            RegisterTrackNumber();
        }
        SelectTrackNumber(number);
        for (const Note& n : notes) ASSERT_EQ(InsertNote(n.tick, 0, 60, n.velocity, n.duration), noErr);
    }
    static void Select(SInt32 from, SInt32 to)
    {
        gSelectionStart.tick = static_cast<UInt32>(from);
        gSelectionEnd.tick = static_cast<UInt32>(to);
    }
    static QuantizeSettings ToGroove(UInt16 id)
    {
        QuantizeSettings s;
        s.grid = 120;
        s.mode = kQuantizeGrooveMode;
        s.grooveId = id;
        s.apply = 1;
        return s;
    }
    static bool Listed(const std::string& name)
    {
        const std::vector<GrooveEntry> list = ListGrooves();
        return std::any_of(list.begin(), list.end(), [&](const GrooveEntry& e) { return e.name == name; });
    }
};

}  // namespace

TEST_F(Grooves, StoredLayoutsReadAlikeAndOthersAreRefused)
{
    struct Case {
        const char* what;
        std::vector<UInt8> disk;
        OSErr err;
    };
    const Case cases[] = {
        {"current layout", DiskGroove(788, 404, 384, 1537, 300), noErr},
        {"current header, short record", DiskGroove(548, 404, 384, 1537, 300), noErr},
        {"old header, short record", DiskGroove(362, 218, 384, 1537, 300), noErr},
        {"empty", {}, kResourceTooShortErr},
        {"one byte short of the old layout", std::vector<UInt8>(361, 0), kResourceTooShortErr},
        {"between the layouts", std::vector<UInt8>(600, 0), kResourceTooShortErr},
        {"one byte past the current layout", std::vector<UInt8>(789, 0), kResourceTooShortErr},
        {"no resolution", DiskGroove(788, 404, 0, 1537, 300), paramErr},
        {"a length that repeats every 0 ticks", DiskGroove(788, 404, 384, 1, 300), paramErr},
    };
    for (const Case& c : cases) {
        GrooveSection s;
        ASSERT_EQ(ReadAsLoaded(c.disk, &s), c.err) << c.what;
        if (c.err != noErr) continue;
        EXPECT_EQ(s.block.size(), size_t(kGrooveBlockSize)) << c.what;
        EXPECT_EQ(s.ppq, 384) << c.what;
        EXPECT_EQ(s.length, 1537) << c.what;
        EXPECT_EQ(s.eventsId, 300) << c.what;
    }
    // The expanded block holds no handle of the stored one.
    std::vector<UInt8> slots = DiskGroove(788, 404, 384, 1537, 300);
    std::fill(slots.begin() + 356, slots.begin() + 404, UInt8(0xAB));
    GrooveSection s;
    ASSERT_EQ(ReadAsLoaded(slots, &s), noErr);
    EXPECT_TRUE(std::all_of(s.block.begin() + 356, s.block.begin() + 364, [](UInt8 b) { return b == 0; }));

    // Event lists: a note (big-endian) reads; a list without an end, or with an unknown kind, not.
    std::vector<UInt8> list(14 + kEndMarkerSize, 0);
    PutBE32(list.data(), 25);
    list[5] = 0x90;
    list[6] = 60;
    list[7] = 100;
    PutBE16(list.data() + 12, 30);
    std::vector<UInt8> events;
    ASSERT_EQ(ReadGrooveEventList(list.data(), static_cast<Size>(list.size()), &events), noErr);
    EXPECT_EQ(GrooveNotesOf(events).size(), 1u);
    EXPECT_EQ(GrooveNotesOf(events)[0].tick, 25);
    EXPECT_EQ(GrooveNotesOf(events)[0].duration, 30);
    EXPECT_NE(ReadGrooveEventList(list.data(), 14, &events), noErr);
    list[5] = 0x00;
    EXPECT_NE(ReadGrooveEventList(list.data(), static_cast<Size>(list.size()), &events), noErr);
    EXPECT_TRUE(events.empty());
}

TEST_F(Grooves, ASavedGrooveQuantizesAnotherTakeUntilItIsRemoved)
{
    // A laid-back feel: the beats of a bar played late, with their own velocities.
    Track(0, {{11, 100, 100}, {259, 70, 50}, {491, 110, 100}, {733, 60, 50}, {5000, 1, 1}});
    Select(1, 961);
    ResID id = 0;
    ASSERT_EQ(SaveSelectionAsGroove(P("Laid Back"), &id), noErr);
    EXPECT_GE(id, 128);
    EXPECT_TRUE(Listed("Laid Back"));
    EXPECT_EQ(GrooveNameOf(static_cast<UInt16>(id)), "Laid Back");

    // On disk: 788 bytes, big-endian; the header and the track both a bar long.
    UseResFile(gPrefsResFile);
    SetResLoad(false);
    Handle stored = Get1Resource(kGrooveType, id);
    SetResLoad(true);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(GetResourceSizeOnDisk(stored), 788);
    Groove g;
    ASSERT_TRUE(LoadGroove(static_cast<UInt16>(id), 240, &g));
    EXPECT_EQ(g.length, 961);
    ASSERT_EQ(g.notes.size(), 4u);  // the note past the selection is not in it
    EXPECT_EQ(g.notes[1].tick, 259);

    // Another take, on the straight beats and a little off, moves onto the groove's beats, in the
    // next bar too (the groove repeats every bar).
    Track(1, {{5, 90, 40}, {245, 90, 40}, {480, 90, 40}, {965, 90, 40}, {1200, 90, 40}});
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, 1);
    gTrackSelection.first = gTrackSelection.last = 1;
    Select(1, 1921);
    QuantizeSettings s = ToGroove(static_cast<UInt16>(id));
    s.velocity = 100;
    ASSERT_EQ(QuantizeSelectedTracks(s), 0);
    EXPECT_EQ(NotesOf(1), (std::vector<Note>{{11, 100, 40}, {259, 70, 40}, {491, 110, 40}, {971, 100, 40}, {1219, 70, 40}}));

    // Removed: gone from the list, the file and its events with it, and quantize has nothing.
    ASSERT_EQ(RemoveGrooveNamed(P("Laid Back")), noErr);
    EXPECT_FALSE(Listed("Laid Back"));
    EXPECT_FALSE(LoadGroove(static_cast<UInt16>(id), 240, &g));
    UseResFile(gPrefsResFile);
    EXPECT_EQ(Count1Resources(kGrooveEventsType), 0);
    EXPECT_EQ(QuantizeSelectedTracks(s), 34);
    EXPECT_EQ(RemoveGrooveNamed(P("Laid Back")), resNotFound);
}

TEST_F(Grooves, AGrooveIsScaledToTheSongsResolution)
{
    // Saved at 384 ticks a quarter, used at 480: every time scales by 480 / 384 from tick 1.
    gCurrentSection->ppq = 384;
    Track(0, {{1, 100, 96}, {289, 80, 96}});
    Select(1, 1537);
    ResID id = 0;
    ASSERT_EQ(SaveSelectionAsGroove(P("At 384"), &id), noErr);
    Groove g;
    ASSERT_TRUE(LoadGroove(static_cast<UInt16>(id), 480, &g));
    EXPECT_EQ(g.ppq, 480);
    EXPECT_EQ(g.length, 1921);
    ASSERT_EQ(g.notes.size(), 2u);
    EXPECT_EQ(g.notes[0].tick, 1);
    EXPECT_EQ(g.notes[1].tick, 361);
    EXPECT_EQ(g.notes[1].duration, 120);
    // Built-in grooves are still there, and a user's groove never takes their ids.
    EXPECT_TRUE(LoadGroove(8, 480, &g));
    EXPECT_TRUE(Listed("Downbeat"));
}

TEST_F(Grooves, PasteReplacesTheSpanItCoversAndUndoes)
{
    Track(0, {{1, 100, 60}, {481, 90, 60}});
    Select(1, 961);
    ASSERT_EQ(SaveSelectionAsGroove(P("Two"), nullptr), noErr);
    // Track 1 has notes inside the bar at 961 and one on the next bar's first tick.
    Track(1, {{100, 50, 10}, {1000, 50, 10}, {1500, 50, 10}, {1921, 50, 10}});
    TrackSetClear(gTrackSelection);
    Select(961, 1921);
    const std::vector<Note> before = NotesOf(1);
    ASSERT_EQ(PasteGrooveNamed(P("Two")), noErr);
    EXPECT_EQ(NotesOf(1), (std::vector<Note>{{100, 50, 10}, {961, 100, 60}, {1441, 90, 60}, {1921, 50, 10}}));
    EXPECT_EQ(GetUndoKind(), 4);
    UndoCommand();
    EXPECT_EQ(NotesOf(1), before);
    EXPECT_EQ(PasteGrooveNamed(P("No such groove")), resNotFound);
}

TEST_F(Grooves, ADamagedGrooveIsRefusedButCanBeRemoved)
{
    UseResFile(gPrefsResFile);
    Handle bad = NewHandle(600);
    std::memset(*bad, 0, 600);
    AddResource(bad, kGrooveType, 200, P("Broken"));
    ASSERT_EQ(ResError(), noErr);
    EXPECT_TRUE(Listed("Broken"));
    Groove g;
    EXPECT_FALSE(LoadGroove(200, 240, &g));
    Track(0, {{10, 90, 10}});
    Select(1, 961);
    gTrackSelection.first = gTrackSelection.last = 0;
    TrackSetAdd(gTrackSelection, 0);
    EXPECT_EQ(QuantizeSelectedTracks(ToGroove(200)), 34);
    EXPECT_EQ(NotesOf(0), (std::vector<Note>{{10, 90, 10}}));
    ASSERT_EQ(RemoveGrooveNamed(P("Broken")), noErr);
    EXPECT_FALSE(Listed("Broken"));
}

