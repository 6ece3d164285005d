// Quantize: where the grid puts a tick (swing, triplets, bar lines, strength), the grid, chord
// and release quantize of a track's selected notes, the groove and reference-track quantize,
// the refusals, and the dialog's Preview, Cancel and OK with Undo, run headless over the
// program's resource fork.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <vector>

#include "editors/edit_services.h"
#include "editors/quantize/GrooveStore.h"
#include "editors/quantize/Quantize.h"
#include "shell/ResourceAccess.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

namespace {

struct Note {
    SInt32 tick;
    UInt8 key;
    UInt8 velocity;
    UInt32 duration;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Note& n)
{
    return os << "{" << n.tick << ", " << int(n.key) << ", " << int(n.velocity) << ", " << n.duration << "}";
}

std::vector<Note> NotesOf(UInt8 track)
{
    SelectTrackNumber(track);
    std::vector<Note> notes;
    SeqEvent* e = GetTrackEvents();
    for (; e && UInt32(e->tick) != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90) notes.push_back(Note{SInt32(UInt32(e->tick)), e->data[0], e->data[1], NoteDuration(e)});
    return notes;
}

class Quantize : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        // 240 ticks a quarter, 4/4: a bar of 960 ticks from tick 1.
        gPPQ = 240;
        DerivePpqLengths();
        DisposeDocumentData();
        NewEmptyDocument();
        gCurrentSection->ppq = 240;
        gCurrentSection->ticksPerBeat = 240;
        gCurrentSection->beatsPerBar = 4;
        gConductorState = ConductorState{};
        TrackSetClear(gTrackSelection);
        gChordWindow = 48;
        Select(1, 100000);
    }

    // A track of notes of key 60 (the first argument a bar tick: 0 is tick 1).
    void Track(UInt8 number, const std::vector<Note>& notes)
    {
        gCurrentTrackNumber = number;
        if (!GetTrackRecordByNumber(number)) {
            CreateTrackRecord();
            RegisterTrackNumber();
        }
        SelectTrackNumber(number);
        for (const Note& n : notes) InsertNote(n.tick, 0, n.key, n.velocity, n.duration);
        Choose(number);
    }

    // Adds a track to the track selection.
    static void Choose(UInt8 number)
    {
        const bool empty = gTrackSelection.first == 0 && gTrackSelection.last == 0 && !TrackSetContains(gTrackSelection, 0);
        gTrackSelection.first = empty ? number : std::min(gTrackSelection.first, number);
        gTrackSelection.last = empty ? number : std::max(gTrackSelection.last, number);
        TrackSetAdd(gTrackSelection, number);
    }

    static void Select(SInt32 from, SInt32 to)
    {
        gSelectionStart.tick = static_cast<UInt32>(from);
        gSelectionEnd.tick = static_cast<UInt32>(to);
    }

    static QuantizeSettings Grid(SInt32 grid, SInt16 swing = 50, SInt16 strength = 100)
    {
        QuantizeSettings s;
        s.grid = grid;
        s.swing = swing;
        s.strength = strength;
        return s;
    }
};

}  // namespace

TEST_F(Quantize, GridTargetsOfTicksInABar)
{
    struct Case {
        const char* what;
        QuantizeSettings s;
        SInt32 barTick;  // ticks into the first bar
        SInt32 target;   // into the bar
    };
    QuantizeSettings triplets = Grid(120);
    triplets.flags2 = kQuantizeTriplets;
    const Case cases[] = {
        {"below half a step goes back", Grid(120), 59, 0},
        {"half a step goes forward (away from zero)", Grid(120), 60, 120},
        {"past an odd step", Grid(120), 181, 240},
        {"swing 66 moves odd eighths 38 later", Grid(120, 66), 110, 158},
        {"swing 66 leaves even eighths", Grid(120, 66), 230, 240},
        {"swing 0 moves odd eighths a step earlier", Grid(120, 0), 130, 0},
        {"triplets: 85 is nearer 80 than 120", triplets, 85, 80},
        {"triplets: a tie goes to the later candidate, the triplet", triplets, 100, 80},
        {"strength 50 moves halfway, rounded away from zero", Grid(120, 50, 50), 45, 22},
        {"strength 50 backwards", Grid(120, 50, 50), 75, 98},
        {"the bar line is nearest at the end of a bar", Grid(360), 900, 960},
    };
    for (const Case& c : cases) {
        const SInt32 w = SwingOffset(c.s.grid, c.s.swing);
        EXPECT_EQ(GridTarget(c.s, 1 + c.barTick, w) - 1, c.target) << c.what;
        // The same place in a later bar.
        EXPECT_EQ(GridTarget(c.s, 1 + 960 * 3 + c.barTick, w) - 1 - 960 * 3, c.target) << c.what << " (bar 4)";
    }
    EXPECT_EQ(SwingOffset(120, 66), 38);
    EXPECT_EQ(SwingOffset(120, 100), 120);
    EXPECT_EQ(SwingOffset(120, 0), -120);
}

TEST_F(Quantize, GridFollowsMeterChanges)
{
    // A 3/4 bar from bar 2: its bar lines lie 720 apart from tick 961.
    gConductorState.ticksPerBar = 720;
    gConductorState.beatsPerBar = 3;
    ASSERT_EQ(SetMeterFromState(961), noErr);
    const QuantizeSettings s = Grid(360);
    // The grid counts from the 3/4 bar's own start, and its bar line (720 in) is a candidate.
    EXPECT_EQ(GridTarget(s, 961 + 500, 0), 961 + 360);
    EXPECT_EQ(GridTarget(s, 961 + 700, 0), 961 + 720);
    EXPECT_EQ(GridTarget(s, 1681 + 200, 0), 1681 + 360);
}

TEST_F(Quantize, AttacksReleasesAndChordsOfTheSelectedNotes)
{
    Track(0, {{60, 60, 90, 100}, {181, 62, 90, 50}, {400, 64, 90, 10}, {2000, 65, 90, 30}});
    Select(1, 1000);  // the note at 2000 lies outside
    QuantizeSettings s = Grid(120);
    s.flags = kQuantizeAttacks | kQuantizeReleases;
    ASSERT_EQ(QuantizeSelectedTracks(s), 0);
    // Starts and ends on the grid; an end that the grid folds onto the start keeps one tick.
    EXPECT_EQ(NotesOf(0), (std::vector<Note>{{1, 60, 90, 120}, {241, 62, 90, 1}, {361, 64, 90, 1}, {2000, 65, 90, 30}}));

    // Releases only: the starts stay.
    SetUp();
    Track(0, {{10, 60, 90, 100}, {300, 62, 90, 2}});
    s.flags = kQuantizeReleases;
    ASSERT_EQ(QuantizeSelectedTracks(s), 0);
    EXPECT_EQ(NotesOf(0), (std::vector<Note>{{10, 60, 90, 111}, {300, 62, 90, 61}}));

    // Chords: the group moves as a whole so that its mean start lands on the grid; lengths stay.
    SetUp();
    Track(0, {{100, 60, 90, 50}, {120, 64, 90, 40}, {140, 67, 90, 30}, {250, 70, 90, 20}});
    s.flags = kQuantizeChords | kQuantizeAttacks;
    ASSERT_EQ(QuantizeSelectedTracks(s), 0);
    // Mean of 100, 120, 140 is 120 (bar tick 119) -> 121: every note one tick later.
    EXPECT_EQ(NotesOf(0), (std::vector<Note>{{101, 60, 90, 50}, {121, 64, 90, 40}, {141, 67, 90, 30}, {241, 70, 90, 20}}));
}

TEST_F(Quantize, RefusalsChangeNothing)
{
    Track(0, {{60, 60, 90, 100}});
    const std::vector<Note> before = NotesOf(0);
    QuantizeSettings s = Grid(120);
    s.flags = 0;
    EXPECT_EQ(QuantizeSelectedTracks(s), 35);  // "No note types selected for quantize!"
    s = Grid(0);
    EXPECT_EQ(QuantizeSelectedTracks(s), 0);   // a grid of 0 does nothing
    s = Grid(120);
    s.mode = kQuantizeTrackMode;
    s.track = 5;                               // a track that does not exist
    EXPECT_EQ(QuantizeSelectedTracks(s), 34);  // "Nothing to Quantize to in specified groove."
    EXPECT_EQ(NotesOf(0), before);
    // A looped groove of one tick repeats every 0 ticks: refused, not divided by.
    Groove one;
    one.notes = {{1, 100, 10}};
    one.length = 1;
    SelectTrackNumber(0);
    EXPECT_FALSE(GrooveQuantizeTrack(s, true, one, 0));
    EXPECT_EQ(NotesOf(0), before);
}

TEST_F(Quantize, TowardAReferenceTrackWithVelocityAndDuration)
{
    Track(1, {{1, 40, 100, 60}, {241, 40, 40, 20}});
    gCurrentTrack->lengthTicks = 481;  // repeats every 480 ticks when looped
    Track(0, {{20, 60, 80, 100}, {200, 62, 80, 100}, {500, 64, 80, 100}});
    TrackSetClear(gTrackSelection);
    Choose(0);
    QuantizeSettings s = Grid(120);
    s.mode = kQuantizeTrackMode;
    s.track = 1;
    s.apply = 1;
    s.velocity = 50;
    s.duration = 100;
    ASSERT_EQ(QuantizeSelectedTracks(s), 0);
    // Not looped: 500 is nearest 241. Velocity halfway to the reference, duration all the way.
    EXPECT_EQ(NotesOf(0), (std::vector<Note>{{1, 60, 90, 60}, {241, 62, 60, 20}, {241, 64, 60, 20}}));

    // Looped, the reference repeats: 500 goes to the second pass's first note (481).
    SetUp();
    Track(1, {{1, 40, 100, 60}, {241, 40, 40, 20}});
    gCurrentTrack->lengthTicks = 481;
    gCurrentTrack->playFlags |= kTrackLooped;
    Track(0, {{500, 64, 80, 100}});
    TrackSetClear(gTrackSelection);
    Choose(0);
    s.velocity = s.duration = 0;
    ASSERT_EQ(QuantizeSelectedTracks(s), 0);
    EXPECT_EQ(NotesOf(0), (std::vector<Note>{{481, 64, 80, 100}}));
}

TEST_F(Quantize, GroovesComeAtTheSongsResolution)
{
    // The program's own grooves are resources of its fork, ids 1..26.
    ASSERT_EQ(RegisterResourceFlippers(), noErr);
    const SInt16 fork = OpenProgramForkCopy();
    ASSERT_NE(fork, kResFileNotOpened);
    gAppResFile = fork;
    const std::vector<GrooveEntry> listed = ListGrooves();
    static const char* const kNames[] = {
        "16th Triplet", "32nd Notes", "8th Triplet", "AC Guitar Groove", "Build Up", "Dotted Sixteenths",
        "DottedEighths", "Downbeat", "Hard Shuffle I", "Hard Snare", "Human Groove 1", "Late Snare",
        "Medium Shuffle I", "Medium Shuffle II", "Mellow Out", "New Jack Swing - Hard", "New Jack Swing - Light",
        "New Jack Swing - Medium", "New Jack Swing - Medium Hard", "New Jack Swing - Medium Light", "ReggaeEighths",
        "Soft Shuffle I", "Soft Shuffle II", "Swing I", "Swing II", "Upbeat"};
    ASSERT_EQ(listed.size(), std::size(kNames));
    for (UInt16 id = 1; id <= std::size(kNames); ++id) {
        EXPECT_EQ(GrooveNameOf(id), kNames[id - 1]);
        Groove g;
        ASSERT_TRUE(LoadGroove(id, 480, &g)) << id;
        EXPECT_FALSE(g.notes.empty()) << kNames[id - 1];
        EXPECT_EQ(g.length, 1921) << kNames[id - 1];
        for (const QuantizeGrooveNote& n : g.notes) EXPECT_TRUE(n.tick >= 1 && n.tick < g.length) << kNames[id - 1];
    }
    Groove g;
    EXPECT_FALSE(LoadGroove(0, 480, &g));
    EXPECT_FALSE(LoadGroove(27, 480, &g));
    // "Downbeat" quantizes onto the quarters, the groove repeating every bar.
    Track(0, {{200, 60, 90, 10}, {1000, 60, 90, 10}});
    QuantizeSettings s = Grid(120);
    s.mode = kQuantizeGrooveMode;
    s.grooveId = 8;
    s.apply = 1;
    ASSERT_EQ(QuantizeSelectedTracks(s), 0);
    EXPECT_EQ(NotesOf(0), (std::vector<Note>{{241, 60, 90, 10}, {961, 60, 90, 10}}));
    CloseResFile(fork);
    gAppResFile = kResFileNotOpened;
}

namespace {

// Drives dialog 500 headless: each step runs when the dialog has opened (or after the one
// before), with the dialog's window.
struct Steps {
    std::vector<std::function<void(HWND)>> steps;
};

void RunSteps(HWND dialog, UINT, void* data)
{
    auto* s = static_cast<Steps*>(data);
    for (auto& step : s->steps) step(dialog);
}

void Click(HWND dialog, int item) { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(item, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, item))); }

}  // namespace

TEST_F(Quantize, PreviewAndCancelPutEveryTrackBackAndOkIsOneUndoableEdit)
{
    // The program's resource fork, so that the dialog is made from its real template.
    velto::win32::UseHeadlessDisplay();
    std::filesystem::path app = velto::test::TestHome() / "velto";
    {
        std::FILE* f = std::fopen(app.c_str(), "wb");
        if (f) std::fclose(f);
    }
    std::filesystem::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res",
                               std::filesystem::copy_options::overwrite_existing);
    FSSpec spec{};
    NativePathNameToFSSpec(app.c_str(), &spec, 0);
    const SInt16 fork = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(fork, kResFileNotOpened);
    gAppResFile = fork;
    Track(0, {{60, 60, 90, 100}});
    Track(1, {{181, 62, 90, 50}});
    const std::vector<Note> before0 = NotesOf(0), before1 = NotesOf(1);
    gQuantizeSettings = Grid(120);

    // Preview changes both tracks; Cancel puts both back.
    Steps preview{{[](HWND d) { Click(d, 31); },
                   [&](HWND) {
                       EXPECT_EQ(NotesOf(0)[0].tick, 1);
                       EXPECT_EQ(NotesOf(1)[0].tick, 241);
                   },
                   [](HWND d) { Click(d, IDCANCEL); }}};
    velto::win32::SetModalDialogHook(RunSteps, &preview);
    QuantizeCommand();
    EXPECT_EQ(NotesOf(0), before0);
    EXPECT_EQ(NotesOf(1), before1);

    // Preview twice with strength 50, then OK: the notes move halfway once, not three times.
    Steps ok{{[](HWND d) { SetDlgItemInt(d, 13, 50, FALSE); },
              [](HWND d) { Click(d, 31); },
              [](HWND d) { Click(d, 31); },
              [](HWND d) { Click(d, IDOK); }}};
    velto::win32::SetModalDialogHook(RunSteps, &ok);
    QuantizeCommand();
    velto::win32::SetModalDialogHook(nullptr, nullptr);
    EXPECT_EQ(gQuantizeSettings.strength, 50);
    EXPECT_EQ(NotesOf(0)[0].tick, 30);   // 60 halfway to 1: 29.5 back, rounded away from zero
    EXPECT_EQ(NotesOf(1)[0].tick, 211);  // 181 halfway to 241
    EXPECT_EQ(GetUndoKind(), 3);
    UndoCommand();
    EXPECT_EQ(NotesOf(0), before0);
    EXPECT_EQ(NotesOf(1), before1);
    CloseResFile(fork);
}
