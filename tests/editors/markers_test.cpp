// Markers: the records as the section stores them (read and written byte for byte, a damaged
// list left alone), their order, the selection-wide edits (delete, copy and paste, shift, the
// "Apply Changes To:" choices, track renumbering), the texts the window and the chapter copy
// write, and the edits of the current section as undoable steps, through the Marker dialog made
// from the program's own template and through the Markers window's Edit commands.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compose/ChordTable.h"
#include "compose/ScaleLists.h"
#include "editors/markers/MarkerDialogs.h"
#include "editors/markers/MarkerList.h"
#include "editors/markers/MarkersWindow.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/RangeEngines.h"
#include "midi/InputPorts.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "songdb/Conductor.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

Marker M(const char* name, UInt32 tick, UInt8 type = marker::kMarker, bool selected = false)
{
    Marker m = MakeMarker(name, tick, type, tick * 10);
    if (selected) m.flags |= marker::kSelected;
    return m;
}

std::vector<std::string> Names(const std::vector<Marker>& ms)
{
    std::vector<std::string> out;
    for (const Marker& m : ms) out.push_back(m.name);
    return out;
}

std::vector<UInt32> Ticks(const std::vector<Marker>& ms)
{
    std::vector<UInt32> out;
    for (const Marker& m : ms) out.push_back(m.tick);
    return out;
}

// A list as the song file leaves it in memory: a plain marker with an odd-length name, a full
// record whose composition bytes (22, 23, 25..35) are set, and the end record after them.
std::vector<UInt8> FixtureBytes()
{
    // Byte by byte: the optimised build's bounds check misreads an insert after a small vector.
    std::vector<UInt8> b;
    b.reserve(128);
    const UInt32 count = 2;
    for (size_t i = 0; i < 4; ++i) b.push_back(reinterpret_cast<const UInt8*>(&count)[i]);
    // Plain: tick 100, type 0, name "Abc" at +5, padded to 10 bytes.
    const UInt8 plain[] = {100, 0, 0, 0, 0, 3, 'A', 'b', 'c', 0};
    for (UInt8 x : plain) b.push_back(x);
    std::vector<UInt8> full(36 + 1 + 3, 0);
    const UInt32 tick = 500, time = 123456;
    std::memcpy(&full[0], &tick, 4);
    full[4] = marker::kLyric;
    full[5] = marker::kLocked | marker::kSelected;
    std::memcpy(&full[6], &time, 4);
    full[10] = 3;
    full[11] = 0x84;
    full[22] = 0x5A;
    full[23] = 0xA5;
    for (int i = 25; i < 36; ++i) full[size_t(i)] = static_cast<UInt8>(i);
    full[36] = 3;
    std::memcpy(&full[37], "la-", 3);
    for (UInt8 x : full) b.push_back(x);
    std::vector<UInt8> end(38, 0);
    const UInt32 endTick = marker::kEndTick;
    std::memcpy(end.data(), &endTick, 4);
    for (UInt8 x : end) b.push_back(x);
    return b;
}

}  // namespace

TEST(MarkerRecords, ReadAndWriteKeepEveryByteAndEvenOffsets)
{
    const std::vector<UInt8> bytes = FixtureBytes();
    MarkerList list;
    ASSERT_TRUE(ReadMarkerBytes(bytes.data(), Size(bytes.size()), &list));
    ASSERT_EQ(list.markers.size(), 2u);
    EXPECT_EQ(list.markers[0].type, marker::kPlain);
    EXPECT_EQ(list.markers[0].name, "Abc");
    EXPECT_FALSE(list.markers[0].locked());
    EXPECT_EQ(list.markers[1].name, "la-");
    EXPECT_TRUE(list.markers[1].locked());
    EXPECT_TRUE(list.markers[1].selected());
    EXPECT_EQ(list.markers[1].time, 123456u);
    EXPECT_EQ(list.markers[1].chordRoot, 0x84);
    EXPECT_EQ(WriteMarkerBytes(list), bytes);

    // A name that grows from 3 to 4 characters grows its record by two bytes, so that what
    // follows (here the end record) stays at an even offset; a plain record's odd name fills
    // its pad byte. The bytes the composition tools own travel with their record.
    list.markers[1].name = "la-l";
    list.markers[0].name = "Abcd";
    const std::vector<UInt8> grown = WriteMarkerBytes(list);
    ASSERT_EQ(grown.size(), bytes.size() + 2);
    const size_t endAt = 4 + 10 + 42;
    UInt32 endTick = 0;
    std::memcpy(&endTick, &grown[endAt], 4);
    EXPECT_EQ(endTick, marker::kEndTick);
    EXPECT_EQ(grown[4 + 10 + 22], 0x5A);
    EXPECT_EQ(grown[4 + 10 + 35], 35);
    MarkerList again;
    ASSERT_TRUE(ReadMarkerBytes(grown.data(), Size(grown.size()), &again));
    EXPECT_EQ(Names(again.markers), (std::vector<std::string>{"Abcd", "la-l"}));
    EXPECT_EQ(again.markers[1].raw[23], 0xA5);
}

TEST(MarkerRecords, ADamagedListIsRefused)
{
    const std::vector<UInt8> good = FixtureBytes();
    struct Case {
        const char* what;
        std::function<void(std::vector<UInt8>&)> damage;
    } cases[] = {
        {"a count past the records", [](std::vector<UInt8>& b) { b[0] = 9; b.resize(4 + 10 + 40); }},
        {"a record cut short", [](std::vector<UInt8>& b) { b.resize(4 + 10 + 20); }},
        {"a marker at tick 0", [](std::vector<UInt8>& b) { b[4] = 0; }},
        {"the end record counted", [](std::vector<UInt8>& b) { b[0] = 3; }},
        {"three bytes", [](std::vector<UInt8>& b) { b.resize(3); }},
    };
    for (const Case& c : cases) {
        std::vector<UInt8> b = good;
        c.damage(b);
        MarkerList list;
        EXPECT_FALSE(ReadMarkerBytes(b.data(), Size(b.size()), &list)) << c.what;
    }
}

TEST(MarkerRecords, OrderDeleteAndTheCurrentMarker)
{
    std::vector<Marker> ms = {M("b", 200), M("a", 100), M("c", 200), M("d", 50)};
    SortMarkers(ms);
    EXPECT_EQ(Names(ms), (std::vector<std::string>{"d", "a", "b", "c"}));  // b before c: the tie keeps its order
    EXPECT_EQ(InsertMarkerInOrder(ms, M("e", 200)), 4u);                     // after every marker of its tick
    EXPECT_EQ(InsertMarkerInOrder(ms, M("f", 1)), 0u);

    // f d a b c e: delete d and b; the current marker c (index 4) stays on c.
    ms[1].flags |= marker::kSelected;
    ms[3].flags |= marker::kSelected;
    size_t current = 4;
    EXPECT_EQ(DeleteSelectedMarkers(ms, &current), 2u);
    EXPECT_EQ(Names(ms), (std::vector<std::string>{"f", "a", "c", "e"}));
    EXPECT_EQ(ms[current].name, "c");
    current = 3;
    ms[3].flags |= marker::kSelected;
    DeleteSelectedMarkers(ms, &current);
    EXPECT_EQ(current, 2u);  // the last one went: the one before it is current
}

TEST(MarkerRecords, CopyAndPasteKeepTheSpacingAndSelectWhatCameIn)
{
    std::vector<Marker> ms = {M("one", 100), M("two", 400, marker::kMarker, true), M("three", 700, marker::kPlain),
                              M("four", 1000, marker::kLyric, true)};
    ms[2].flags = 0;
    const MarkerClip clip = CopySelectedMarkers(ms);
    EXPECT_EQ(Names(clip.markers), (std::vector<std::string>{"two", "four"}));
    EXPECT_EQ(Ticks(clip.markers), (std::vector<UInt32>{0, 600}));

    const size_t first = PasteMarkers(ms, clip, 550);
    EXPECT_EQ(Names(ms), (std::vector<std::string>{"one", "two", "two", "three", "four", "four"}));
    EXPECT_EQ(Ticks(ms), (std::vector<UInt32>{100, 400, 550, 700, 1000, 1150}));
    EXPECT_EQ(first, 2u);
    std::vector<bool> selected;
    for (const Marker& m : ms) selected.push_back(m.selected());
    EXPECT_EQ(selected, (std::vector<bool>{false, false, true, false, false, true}));

    // Nothing selected copies nothing; a plain marker pasted comes in as a named one, which has
    // the flag byte that carries the selection.
    EXPECT_TRUE(CopySelectedMarkers({M("x", 5)}).markers.empty());
    std::vector<Marker> none;
    MarkerClip plain;
    plain.markers.push_back(M("p", 0, marker::kPlain));
    PasteMarkers(none, plain, 10);
    EXPECT_EQ(none[0].type, marker::kMarker);
    EXPECT_TRUE(none[0].selected());
}

TEST(MarkerRecords, RowAndChapterTexts)
{
    Marker lead = M("Solo", 10, marker::kLeadTrack);
    lead.leadTrack = 3;
    lead.method = marker::kMethodTrackSync;
    lead.flags |= marker::kDensitySet | marker::kUseMotif;
    lead.density = 50;
    Marker synced = M("Bridge", 20);
    synced.method = marker::kMethodTrackSync;
    synced.syncTrack = 2;
    const struct {
        Marker m;
        std::string text;
    } cases[] = {
        {M("Intro", 1), "Intro"},
        {M("Plain", 1, marker::kPlain), "Plain"},
        {lead, "Solo [Track:3 DrumSync Density=50 Motif]"},
        {synced, "Bridge [Sync to track:2]"},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkerRowText(c.m), c.text);

    EXPECT_EQ(MarkersChapterText({M("Intro", 1)}, [](const Marker&) { return std::string("1:01:000"); }),
              "[1:01:000]\r\nIntro\r\n");
}

TEST(MarkerRecords, ApplyChangesToTheChosenMarkers)
{
    auto list = [] {
        std::vector<Marker> ms = {M("edited", 10), M("same chord", 20, marker::kMarker, true), M("other chord", 30),
                                  M("plain", 40, marker::kPlain)};
        ms[0].chordType = ms[1].chordType = 5;
        ms[0].chordRoot = ms[1].chordRoot = 2;
        ms[0].scale = 7;
        ms[0].method = 4;
        ms[0].flags |= marker::kUseMotif;
        return ms;
    };
    const struct {
        MarkerApply to;
        std::vector<bool> took;  // which of markers 1 and 2 took the lead settings
    } cases[] = {
        {MarkerApply::kOnlyThis, {false, false}},
        {MarkerApply::kAll, {true, true}},
        {MarkerApply::kSameChord, {true, false}},
        {MarkerApply::kSelected, {true, false}},
    };
    for (const auto& c : cases) {
        std::vector<Marker> ms = list();
        ms[0].flags |= marker::kSelected;
        ApplyMarkerToOthers(ms, 0, c.to);
        for (size_t i = 1; i <= 2; ++i) {
            const bool took = ms[i].scale == 7 && ms[i].method == 4 && (ms[i].flags & marker::kUseMotif);
            EXPECT_EQ(took, c.took[i - 1]) << int(c.to) << " marker " << i;
            EXPECT_EQ(ms[i].name, list()[i].name);          // the name stays its own
            EXPECT_EQ(ms[i].chordType, list()[i].chordType);  // and so does the chord
        }
        EXPECT_EQ(EncodeMarkerRecord(ms[3]), EncodeMarkerRecord(list()[3]));  // a plain record has no such fields
    }
}

TEST(MarkerRecords, ShiftKeepsTheSelectedMarkersTheirDistanceInRealTime)
{
    // Two selected markers two seconds apart; 480 ticks a second until 4 s, 960 after.
    auto tickOf = +[](UInt32 us) -> SInt32 {
        const double s = us / 1e6;
        return 1 + SInt32(s <= 4 ? s * 480 : 4 * 480 + (s - 4) * 960);
    };
    std::vector<Marker> ms = {M("a", 1 + 480), M("still", 600), M("b", 1 + 3 * 480)};
    ms[0].time = 1000000;
    ms[2].time = 3000000;
    ms[0].flags |= marker::kSelected;
    ms[2].flags |= marker::kSelected | marker::kLocked;
    ShiftSelectedMarkers(ms, 2500000, tickOf);
    EXPECT_EQ(Names(ms), (std::vector<std::string>{"still", "a", "b"}));
    EXPECT_EQ(ms[2].time - ms[1].time, 2000000u);
    EXPECT_EQ(ms[1].tick, UInt32(1 + 3.5 * 480));
    EXPECT_EQ(ms[2].tick, UInt32(1 + 4 * 480 + 1.5 * 960));
    EXPECT_EQ(ms[0].tick, 600u);
    // Never before the section's start.
    ShiftSelectedMarkers(ms, -100000000, tickOf);
    EXPECT_EQ(ms[0].time, 0u);
    EXPECT_EQ(ms[0].tick, 1u);
}

TEST(MarkerRecords, TrackReferencesFollowMovedTracks)
{
    std::vector<Marker> ms = {M("lead", 1, marker::kLeadTrack), M("drums", 2)};
    ms[0].leadTrack = 1;  // track 0
    ms[0].syncTrack = 3;  // track 2
    ms[1].syncTrack = 0;  // the drums: no track
    // Track 0 moves to 2: 1 and 2 move down.
    RenumberMarkerTracks(ms, [](SInt32 n) { return n == 0 ? 2 : n <= 2 ? n - 1 : n; });
    EXPECT_EQ(ms[0].leadTrack, 3);
    EXPECT_EQ(ms[0].syncTrack, 2);
    EXPECT_EQ(ms[1].syncTrack, 0);
}

// ---- Edits of the current section ----------------------------------------------------------------

namespace {

class MarkerEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        gUndoLevels = 8;
        SetUndoLevels(8);
        ResetUndoTask();
        gCurrentSection->tempo = 1200;
        gCurrentSection->lengthTicks = 1;
        gCurrentSection->minLength = 1;
    }

    static std::vector<UInt8> ListBytes()
    {
        Handle h = gCurrentSection->markers.get();
        if (!h) return {};
        return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    }
    static std::vector<Marker> Now()
    {
        MarkerList l;
        EXPECT_TRUE(ReadCurrentMarkers(&l));
        return l.markers;
    }
    static void Add(const Marker& m)
    {
        MarkerList l;
        ReadCurrentMarkers(&l);
        InsertMarkerInOrder(l.markers, m);
        ASSERT_EQ(StoreCurrentMarkers(l), noErr);
    }
    static SInt32 Bar(int n) { return BarBeatTickToTicks(n - 1, 0, 0); }
};

// Runs dialog steps headless, over the program's resource fork so that the dialogs are made from
// their real templates.
struct Steps {
    std::vector<std::function<void(HWND)>> steps;
    int ran = 0;
};
void RunSteps(HWND dialog, UINT, void* data)
{
    auto* s = static_cast<Steps*>(data);
    for (auto& step : s->steps) step(dialog);
    ++s->ran;
}
void Click(HWND d, int item) { SendMessageA(d, WM_COMMAND, MAKEWPARAM(item, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, item))); }

class ResourceFork {
public:
    ResourceFork()
    {
        velto::win32::UseHeadlessDisplay();
        std::filesystem::path app = velto::test::TestHome() / "velto";
        if (std::FILE* f = std::fopen(app.c_str(), "wb")) std::fclose(f);
        std::filesystem::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res",
                                   std::filesystem::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        gAppResFile = fork_;
    }
    ~ResourceFork()
    {
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        CloseResFile(fork_);
        gAppResFile = kResFileNotOpened;
    }
    bool ok() const { return fork_ != kResFileNotOpened; }

private:
    SInt16 fork_ = kResFileNotOpened;
};

}  // namespace

TEST_F(MarkerEdits, AnEditIsOneUndoableStepThatLengthensTheSection)
{
    Add(M("first", 100));
    const std::vector<UInt8> before = ListBytes();
    ASSERT_TRUE(EditCurrentMarkers([](MarkerList& l) {
        l.markers.push_back(M("late", 5000));
        return true;
    }));
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"first", "late"}));
    EXPECT_EQ(Now()[1].time, TickToMicroseconds(gCurrentSection, 5000));  // the stored time follows the tick
    EXPECT_GE(SInt32(gCurrentSection->lengthTicks), 5001);
    EXPECT_EQ(GetUndoKind(), 48);
    UndoCommand();
    EXPECT_EQ(ListBytes(), before);
    RedoCommand();
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"first", "late"}));

    // An edit that declines leaves no step; a damaged list is not edited.
    UndoCommand();
    EXPECT_FALSE(EditCurrentMarkers([](MarkerList&) { return false; }));
    std::memset(*gCurrentSection->markers.get(), 0x40, 4);  // a count far past the records
    const std::vector<UInt8> damaged = ListBytes();
    EXPECT_FALSE(EditCurrentMarkers([](MarkerList& l) {
        l.markers.clear();
        return true;
    }));
    EXPECT_EQ(ListBytes(), damaged);
}

TEST_F(MarkerEdits, TheMarkersWindowsEditCommandsWorkOnTheSelectedMarkers)
{
    enum : SInt16 { kCut = 4, kCopy = 5, kPaste = 7, kClear = 8, kSelectAll = 26 };
    Add(M("a", 100, marker::kMarker, true));
    Add(M("b", 300));
    Add(M("c", 500, marker::kMarker, true));
    gPlayPosition.tick = 1000;
    EXPECT_TRUE(MarkersEditCommand(kCopy));
    EXPECT_TRUE(MarkersEditCommand(kPaste));
    EXPECT_EQ(Ticks(Now()), (std::vector<UInt32>{100, 300, 500, 1000, 1400}));
    EXPECT_TRUE(MarkersEditCommand(kClear));  // the pasted ones are the selection now
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"a", "b", "c"}));
    UndoCommand();
    EXPECT_EQ(Ticks(Now()), (std::vector<UInt32>{100, 300, 500, 1000, 1400}));
    UndoCommand();
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"a", "b", "c"}));

    // Select All takes no undo step; Cut then takes them all away in one.
    const SInt32 kindBefore = GetUndoKind();
    EXPECT_TRUE(MarkersEditCommand(kSelectAll));
    EXPECT_EQ(GetUndoKind(), kindBefore);
    EXPECT_TRUE(MarkersEditCommand(kCut));
    EXPECT_TRUE(Now().empty());
    EXPECT_EQ(Names(gMarkerClipboard.markers), (std::vector<std::string>{"a", "b", "c"}));
    UndoCommand();
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(MarkersEditCommand(6));  // Duplicate is not the window's
}

TEST_F(MarkerEdits, TheMarkerDialogNamesMovesLocksAndDeletesMarkers)
{
    ResourceFork fork;
    ASSERT_TRUE(fork.ok());
    // A new marker named in the dialog, at the tick it was opened for.
    Steps name{{[](HWND d) {
        SetDlgItemTextA(d, 4, "Verse");
        Click(d, IDOK);
    }}};
    velto::win32::SetModalDialogHook(RunSteps, &name);
    ASSERT_TRUE(RunNewMarkerDialog(Bar(2)));
    ASSERT_EQ(name.ran, 1);
    ASSERT_EQ(Now().size(), 1u);
    EXPECT_EQ(Now()[0].name, "Verse");
    EXPECT_EQ(SInt32(Now()[0].tick), Bar(2));
    EXPECT_TRUE(Now()[0].selected());

    // Moved by typing a bar; Cancel changes nothing.
    Add(M("Chorus", UInt32(Bar(3))));
    Steps move{{[](HWND d) {
        SetDlgItemInt(d, 5, 5, FALSE);
        Click(d, IDOK);
    }}};
    velto::win32::SetModalDialogHook(RunSteps, &move);
    ASSERT_TRUE(RunMarkerDialog(0));
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"Chorus", "Verse"}));
    EXPECT_EQ(SInt32(Now()[1].tick), Bar(5));
    const std::vector<UInt8> moved = ListBytes();
    Steps cancel{{[](HWND d) {
        SetDlgItemTextA(d, 4, "Nope");
        Click(d, IDCANCEL);
    }}};
    velto::win32::SetModalDialogHook(RunSteps, &cancel);
    EXPECT_FALSE(RunMarkerDialog(1));
    EXPECT_EQ(ListBytes(), moved);
    UndoCommand();
    EXPECT_EQ(SInt32(Now()[0].tick), Bar(2));
    RedoCommand();

    // Locking shows the marker's time as SMPTE (bar 5 at 120 BPM is 8 seconds in) and keeps it
    // there when the tempo doubles.
    Steps lock{{[](HWND d) {
        SendMessageA(GetDlgItem(d, 38), BM_SETCHECK, BST_CHECKED, 0);
        Click(d, 38);
        EXPECT_EQ(GetDlgItemInt(d, 11, nullptr, FALSE), 8u);
        Click(d, IDOK);
    }}};
    velto::win32::SetModalDialogHook(RunSteps, &lock);
    ASSERT_TRUE(RunMarkerDialog(1));
    EXPECT_TRUE(Now()[1].locked());
    EXPECT_EQ(Now()[1].time, 8000000u);

    // Delete removes the marker the dialog shows, as one more step.
    Steps del{{[](HWND d) { Click(d, 3); }}};
    velto::win32::SetModalDialogHook(RunSteps, &del);
    ASSERT_TRUE(RunMarkerDialog(0));
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"Verse"}));
    UndoCommand();
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"Chorus", "Verse"}));
}

TEST_F(MarkerEdits, NextStoresTheMarkerAndGoesOnToTheFollowingOne)
{
    ResourceFork fork;
    ASSERT_TRUE(fork.ok());
    Add(M("one", 100));
    Add(M("two", 200));
    int step = 0;
    Steps next{{[&](HWND d) {
        SetDlgItemTextA(d, 4, "First");
        Click(d, 46);
        char text[32] = "";
        GetDlgItemTextA(d, 4, text, sizeof text);
        EXPECT_STREQ(text, "two");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 46)));  // no marker after the last
        SetDlgItemTextA(d, 4, "Second");
        Click(d, IDOK);
        ++step;
    }}};
    velto::win32::SetModalDialogHook(RunSteps, &next);
    RunMarkerDialog(0);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(MarkerEdits, ShiftMarkersMovesTheSelectionToTheTypedStart)
{
    ResourceFork fork;
    ASSERT_TRUE(fork.ok());
    Add(M("stay", UInt32(Bar(2))));
    Add(M("go", UInt32(Bar(3)), marker::kMarker, true));
    Add(M("too", UInt32(Bar(4)), marker::kMarker, true));
    EditCurrentMarkers([](MarkerList&) { return true; });  // the stored times follow the ticks
    Steps shift{{[](HWND d) {
        SetDlgItemInt(d, 9, 6, FALSE);
        SetDlgItemInt(d, 10, 1, FALSE);
        SetDlgItemInt(d, 11, 0, FALSE);
        Click(d, IDOK);
    }}};
    velto::win32::SetModalDialogHook(RunSteps, &shift);
    ASSERT_TRUE(RunShiftMarkersDialog());
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"stay", "go", "too"}));
    EXPECT_EQ(SInt32(Now()[1].tick), Bar(6));
    EXPECT_EQ(SInt32(Now()[2].tick), Bar(7));
    EXPECT_EQ(SInt32(Now()[0].tick), Bar(2));
}

TEST(MarkerRecords, TimeEditsMoveAndRemoveUnlockedMarkers)
{
    const UInt32 bar = 1536;  // 4/4 at 384 ticks a quarter; bar 2 starts at tick 1 + bar
    auto list = [&] {
        std::vector<Marker> ms = {M("before", 1 + bar / 2), M("inside", 1 + bar + 10), M("held", 1 + bar + 20),
                                  M("edge", 1 + 2 * bar), M("later", 1 + 3 * bar)};
        ms[2].flags |= marker::kLocked;
        return ms;
    };
    // Delete Time from bar 2 to bar 3: "inside" goes, the markers from bar 3 on move a bar
    // earlier, the locked one stays where it was.
    std::vector<Marker> ms = list();
    ShiftMarkersForTimeEdit(ms, 1 + bar, -SInt32(bar));
    EXPECT_EQ(Names(ms), (std::vector<std::string>{"before", "edge", "held", "later"}));
    EXPECT_EQ(Ticks(ms), (std::vector<UInt32>{1 + bar / 2, 1 + bar, 1 + bar + 20, 1 + 2 * bar}));
    // Insert Time of a bar at bar 2: everything unlocked from there on moves a bar later.
    ms = list();
    ShiftMarkersForTimeEdit(ms, 1 + bar, SInt32(bar));
    EXPECT_EQ(Names(ms), (std::vector<std::string>{"before", "held", "inside", "edge", "later"}));
    EXPECT_EQ(Ticks(ms), (std::vector<UInt32>{1 + bar / 2, 1 + bar + 20, 1 + 2 * bar + 10, 1 + 3 * bar, 1 + 4 * bar}));
}

TEST_F(MarkerEdits, DeletingTimeFromEveryTrackTakesTheMarkersAlongAndUndoes)
{
    Add(M("intro", 1));
    Add(M("gone", UInt32(Bar(2) + 5)));
    Add(M("chorus", UInt32(Bar(4))));
    EditCurrentMarkers([](MarkerList&) { return true; });
    const std::vector<UInt8> before = ListBytes();
    SetTimeSelection(Bar(2), Bar(3));
    DeleteTime(true);
    EXPECT_EQ(Names(Now()), (std::vector<std::string>{"intro", "chorus"}));
    EXPECT_EQ(SInt32(Now()[1].tick), Bar(3));
    EXPECT_EQ(Now()[1].time, TickToMicroseconds(gCurrentSection, Bar(3)));
    UndoCommand();
    EXPECT_EQ(ListBytes(), before);
}

TEST_F(MarkerEdits, TheSpinStepsTheFieldLastTypedIntoWithinItsRange)
{
    ResourceFork fork;
    ASSERT_TRUE(fork.ok());
    Add(M("one", UInt32(Bar(2))));
    std::vector<UInt32> seen;
    Steps spin{{[&](HWND d) {
        auto step = [&](int delta) {
            NMUPDOWN nm{};
            nm.hdr.hwndFrom = GetDlgItem(d, 8);
            nm.hdr.idFrom = 8;
            nm.hdr.code = UDN_DELTAPOS;
            nm.iDelta = delta;
            SendMessageA(d, WM_NOTIFY, 8, reinterpret_cast<LPARAM>(&nm));
        };
        step(1);  // the bar at first
        seen.push_back(GetDlgItemInt(d, 5, nullptr, FALSE));
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(6, EN_SETFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(d, 6)));
        step(-1);  // the beat, not below 1
        seen.push_back(GetDlgItemInt(d, 6, nullptr, FALSE));
        for (int i = 0; i < 6; ++i) step(1);  // and not past the meter's 4
        seen.push_back(GetDlgItemInt(d, 6, nullptr, FALSE));
        Click(d, IDOK);
    }}};
    velto::win32::SetModalDialogHook(RunSteps, &spin);
    ASSERT_TRUE(RunMarkerDialog(0));
    EXPECT_EQ(seen, (std::vector<UInt32>{3, 1, 4}));
    EXPECT_EQ(SInt32(Now()[0].tick), BarBeatTickToTicks(2, 3, 0));
}

TEST_F(MarkerEdits, AChordHeldOnTheMidiInputBecomesTheMarkersChordAndName)
{
    ResourceFork fork;
    ASSERT_TRUE(fork.ok());
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    EnsureMidiInputPorts();
    MidiInputPort* port = FirstInputPort();
    ASSERT_NE(port, nullptr);
    std::string shown;
    Steps hold{{[&](HWND d) {
        for (int key : {57, 60, 64, 67}) port->thru.held[key] = 1;  // A C E G
        SendMessageA(d, WM_TIMER, 1, 0);  // first seen: not yet steady
        char text[32] = "";
        GetDlgItemTextA(d, 4, text, sizeof text);
        EXPECT_STREQ(text, "");
        SendMessageA(d, WM_TIMER, 1, 0);  // still held a look later: taken
        GetDlgItemTextA(d, 4, text, sizeof text);
        shown = text;
        for (int key : {57, 60, 64, 67}) port->thru.held[key] = 0;
        Click(d, IDOK);
    }}};
    velto::win32::SetModalDialogHook(RunSteps, &hold);
    ASSERT_TRUE(RunNewMarkerDialog(Bar(1)));
    EXPECT_EQ(shown, "Am7");
    ASSERT_EQ(Now().size(), 1u);
    EXPECT_EQ(Now()[0].name, "Am7");
    EXPECT_STREQ(ChordNameOfId(Now()[0].chordType), "m7");
    EXPECT_EQ(Now()[0].chordRoot, 3);  // A on the circle of fifths
}
