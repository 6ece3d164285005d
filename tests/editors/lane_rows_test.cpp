// The sequence window's lane rows: the kinds a row's pop-up offers, what a press on a row's
// title hits, the track a row shows and the kind its track remembers, closing and maximising
// rows, and the row table kept with the section and read from older files.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "editors/menu_services.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DataTypeField.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EventKindLane.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/LaneRows.h"
#include "shell/EditorPanes.h"
#include "shell/WindowGeometry.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

SInt16 S16(const UInt8* p)
{
    SInt16 v;
    std::memcpy(&v, p, 2);
    return v;
}

void SetS16(UInt8* p, SInt16 v) { std::memcpy(p, &v, 2); }

TrackRecord* Track(UInt8 number) { return GetTrackRecordByNumber(number); }

// A song with MIDI tracks 0 and 1 and audio track 2, and `rows` rows (top, track, kind).
class LaneRowsTest : public ::testing::Test {
protected:
    struct Row {
        SInt16 top;
        UInt8 track, kind;
        SInt16 controller = 0;
    };
    void SetUp() override
    {
        ResetSongForTest();
        for (UInt8 n : {0, 1, 2}) {
            SelectTrackNumber(n);
            ASSERT_TRUE(EnsureTrackRecord());
            RebuildTrackNumberMap();
        }
        ASSERT_NE(Track(2), nullptr);
        Track(2)->kind = 1;
        SelectTrackNumber(0);
        std::memset(gLaneRows, 0, kLaneRowTableSize);
        gSelectedLaneRows = 0;
    }
    void Rows(const std::vector<Row>& rows, int current = 0)
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            UInt8* r = PaneRow(static_cast<int>(i));
            SetS16(r + kPaneTop, rows[i].top);
            r[kPaneTrack] = rows[i].track;
            r[kPaneKind] = rows[i].kind;
            SetS16(r + kPaneController, rows[i].controller);
        }
        gLaneRowCount = static_cast<UInt8>(rows.size());
        gCurrentLaneRow = static_cast<UInt8>(current);
        SelectTrackNumber(PaneRow(current)[kPaneTrack]);
    }
};

}  // namespace

TEST(LaneRows, ThePopupOffersTheKindsTheSourceCanShow)
{
    const std::vector<UInt8> midi = {0, 1, 16, 17, 2, 3, 4, 5, 6, 7};
    const std::vector<UInt8> audio = {9, 10, 11, 13, 14};
    std::vector<UInt8> both = midi;
    both.insert(both.end(), audio.begin(), audio.end());
    struct Case {
        const char* what;
        LaneSource source;
        bool events;
        std::vector<UInt8> kinds;
    };
    const std::vector<Case> cases = {
        {"MIDI track", {0, false, false, 0, false}, true, midi},
        {"audio track", {0, false, false, 1, false}, true, audio},
        {"frozen audio track with events", {0, false, false, 1, true}, true, both},
        {"frozen audio track without events", {0, false, false, 1, true}, false, audio},
        {"instrument rendered to audio", {0, false, false, 3, false}, false, both},
        {"tempo row", {1, false, false, 0, false}, false, {8}},
        {"master row", {8, true, false, 0, false}, false, {15}},
        {"aux bus row", {6, false, false, 0, false}, false, {10, 11}},
    };
    for (const Case& c : cases) EXPECT_EQ(LaneKindMenuKinds(c.source, c.events), c.kinds) << c.what;
}

TEST_F(LaneRowsTest, APressOnATitleHitsItsFieldsAndTheDrumNameEdge)
{
    gEditorLineHeight = 13;
    gLaneAreaLeft = 96;
    Rows({{100, 0, kLaneNotes}, {200, 1, kLaneDrumStrikes}});
    const int right = 1000;
    struct Case {
        SInt16 h, v;
        int code, row;
    };
    // Fields from the left at L = 13: close 2..9, track 34..125, state buttons from 127 by 13,
    // measures 179..207, lane title 218..400, output 402..594, plug-ins 597..747, zoom 990..997.
    for (const Case& c : std::vector<Case>{{4, 105, kHeaderClose, 0},
                                           {50, 105, kHeaderTrack, 0},
                                           {128, 105, kHeaderRecord, 0},
                                           {142, 105, kHeaderMute, 0},
                                           {190, 105, kHeaderMeasures, 0},
                                           {300, 105, kHeaderLaneTitle, 0},
                                           {500, 105, kHeaderOutput, 0},
                                           {700, 105, kHeaderPlugins, 0},
                                           {850, 105, kHeaderTitle, 0},
                                           {992, 205, kHeaderZoom, 1},
                                           {1, 105, kHeaderLane, 0},
                                           {300, 150, kHeaderLane, 0},
                                           {93, 150, kHeaderLane, 0},         // a note row has no edge
                                           {93, 250, kHeaderDrumEdge, 1},     // 4 pixels left of the lanes
                                           {91, 250, kHeaderLane, 1},
                                           {300, 90, kHeaderNone, -1}}) {
        int row = 7;
        EXPECT_EQ(LaneHeaderHitTest(Point{c.v, c.h}, right, 600, &row), c.code) << c.h << "," << c.v;
        EXPECT_EQ(row, c.row) << c.h << "," << c.v;
    }
    // A row whose title lies below the pane area is out of sight.
    int row = 0;
    EXPECT_EQ(LaneHeaderHitTest(Point{205, 50}, right, 200, &row), kHeaderNone);
    EXPECT_EQ(row, -1);
    // A single row has no close box or zoom-pane button.
    gLaneRowCount = 1;
    EXPECT_EQ(LaneHeaderHitTest(Point{105, 4}, right, 600, &row), kHeaderTitle);
    EXPECT_EQ(LaneHeaderHitTest(Point{105, 992}, right, 600, &row), kHeaderTitle);
}

TEST_F(LaneRowsTest, ATrackRemembersItsKindOnlyWhileOneRowShowsIt)
{
    Rows({{100, 0, kLaneController, 7}, {200, 1, kLaneNotes}});
    Track(0)->laneKind = kLaneNotes;
    Track(0)->previousLaneKind = kLaneDrumBars;
    SetTrackLaneKind(kLaneController, -1);
    EXPECT_EQ(Track(0)->laneKind, kLaneController);
    EXPECT_EQ(Track(0)->previousLaneKind, kLaneNotes);
    // The same kind again keeps the one before it.
    SetTrackLaneKind(kLaneController, -1);
    EXPECT_EQ(Track(0)->previousLaneKind, kLaneNotes);
    // The conductor's kinds are never remembered.
    for (UInt8 kind : {kLaneTempo, kLaneMasterVolume}) {
        SetTrackLaneKind(kind, -1);
        EXPECT_EQ(Track(0)->laneKind, kLaneController);
        EXPECT_EQ(Track(0)->previousLaneKind, kLaneNotes);
    }
    // With two rows of the track neither row's kind is the track's.
    PaneRow(1)[kPaneTrack] = 0;
    SetTrackLaneKind(kLaneVelocity, -1);
    EXPECT_EQ(Track(0)->laneKind, kLaneController);
    // Closing one of them leaves the track with the kind of the other.
    gCurrentLaneRow = 1;
    RemoveCurrentLaneRow();
    EXPECT_EQ(gLaneRowCount, 1);
    EXPECT_EQ(gCurrentLaneRow, 0);
    EXPECT_EQ(Track(0)->laneKind, kLaneController);
    // The last row stays.
    RemoveCurrentLaneRow();
    EXPECT_EQ(gLaneRowCount, 1);
    // A track that no note row shows gets its remembered kind back; a note row keeps its kind.
    Track(0)->laneKind = kLaneVelocity;
    SetTrackLaneKind(kLaneController, 0);
    EXPECT_EQ(PaneKind(0), kLaneVelocity);
    Rows({{100, 0, kLaneNotes}, {200, 0, kLaneController, 7}}, 1);
    SetTrackLaneKind(kLaneController, 0);
    EXPECT_EQ(PaneKind(1), kLaneController);
}

TEST_F(LaneRowsTest, ANoteRowTakesTheOldTracksDataRowsToTheNewTrack)
{
    // Track 0's note row, its volume and pan controller rows, a velocity row, and track 1's row.
    Rows({{100, 0, kLaneNotes}, {200, 0, kLaneController, 7}, {300, 0, kLaneController, 10}, {400, 0, kLaneVelocity},
          {500, 1, kLaneController, 7}});
    SelectTrackNumber(2);  // the audio track
    AssignTrackToCurrentRow(false);
    EXPECT_EQ(PaneRow(0)[kPaneTrack], 2);
    EXPECT_EQ(PaneKind(0), kLaneAudio);  // an audio track's note-like lane is its waveform
    EXPECT_EQ(PaneRow(1)[kPaneTrack], 2);
    EXPECT_EQ(PaneKind(1), kLaneAudioVolume);
    EXPECT_EQ(PaneKind(2), kLaneAudioPan);
    EXPECT_EQ(PaneRow(3)[kPaneTrack], 2);
    EXPECT_EQ(PaneKind(3), kLaneVelocity);
    EXPECT_EQ(PaneRow(4)[kPaneTrack], 1);  // another track's row stays
    EXPECT_EQ(PaneKind(4), kLaneController);
    // And back to a MIDI track: volume and pan become controllers 7 and 10 again.
    SelectTrackNumber(0);
    AssignTrackToCurrentRow(false);
    EXPECT_EQ(PaneKind(1), kLaneController);
    EXPECT_EQ(S16(PaneRow(1) + kPaneController), 7);
    EXPECT_EQ(PaneKind(2), kLaneController);
    EXPECT_EQ(S16(PaneRow(2) + kPaneController), 10);
    // With selectExisting a row that shows the track already becomes current instead.
    gCurrentLaneRow = 0;
    SelectTrackNumber(1);
    AssignTrackToCurrentRow(true);
    EXPECT_EQ(gCurrentLaneRow, 4);
    EXPECT_EQ(PaneRow(0)[kPaneTrack], 0);
}

TEST_F(LaneRowsTest, ARowWhoseTrackBecameAnAudioTrackShowsTheAudioLaneOnceSelectedAgain)
{
    // The import makes a new MIDI-kind track, shows it in the current row, and only then turns
    // it into an audio track: selecting it for editing again must bring the row to its lane.
    Rows({{100, 1, kLaneNotes}, {200, 1, kLaneController, 7}});
    Track(1)->kind = 1;
    SelectTrackNumber(1);
    AssignTrackToCurrentRow(false);
    EXPECT_EQ(PaneKind(0), kLaneAudio);
    EXPECT_EQ(gCurrentLaneKind, kLaneAudio);
    EXPECT_EQ(PaneKind(1), kLaneController);  // only the current row is re-validated
}

TEST_F(LaneRowsTest, MaximisingFoldsTheOtherRowsAndTheToggleGivesTheHeightsBack)
{
    Rows({{static_cast<SInt16>(PaneAreaTop()), 0, kLaneVelocity}, {static_cast<SInt16>(PaneAreaTop() + 90), 1, kLaneVelocity},
          {static_cast<SInt16>(PaneAreaTop() + 200), 0, kLaneController, 7}});
    const std::vector<SInt16> tops = {PaneTop(0), PaneTop(1), PaneTop(2)};
    ToggleMaximisedPane(1);
    EXPECT_TRUE(IsPaneMaximised());
    EXPECT_EQ(PaneRow(1)[kPaneFlags] & kPaneCollapsed, 0);
    EXPECT_NE(PaneRow(0)[kPaneFlags] & kPaneCollapsed, 0);
    EXPECT_NE(PaneRow(2)[kPaneFlags] & kPaneCollapsed, 0);
    EXPECT_EQ(PaneTop(1), PaneAreaTop());
    EXPECT_EQ(gCurrentLaneRow, 1);
    ToggleMaximisedPane(1);
    EXPECT_FALSE(IsPaneMaximised());
    EXPECT_EQ((std::vector<SInt16>{PaneTop(0), PaneTop(1), PaneTop(2)}), tops);
    // Closing a row of a maximised window gives the heights back first.
    ToggleMaximisedPane(2);
    RemoveCurrentLaneRow();
    EXPECT_FALSE(IsPaneMaximised());
    EXPECT_EQ(gLaneRowCount, 2);
    EXPECT_EQ((std::vector<SInt16>{PaneTop(0), PaneTop(1)}), (std::vector<SInt16>{tops[0], tops[1]}));
}

TEST_F(LaneRowsTest, TheSectionKeepsTheRowsTheCurrentRowAndTheSelectedRows)
{
    Rows({{100, 0, kLaneNotes}, {200, 1, kLaneDrumBars}, {300, 0, kLaneController, 64}}, 2);
    gSelectedLaneRows = 0x05;
    PaneRow(1)[kPaneFlags] = kPaneKeepsScroll;
    gCurrentSection->laneRows.clear();  // the section has no block yet: it gets one
    SaveLaneRowsToSection();
    Handle kept = gCurrentSection->laneRows.get();
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(GetHandleSize(kept), kLaneRowTableSize);

    std::memset(gLaneRows, 0, kLaneRowTableSize);
    gSelectedLaneRows = 0;
    ApplyLaneRows(kept, false);
    EXPECT_EQ(gLaneRowCount, 3);
    EXPECT_EQ(gCurrentLaneRow, 2);
    EXPECT_EQ(gSelectedLaneRows, 0x05);
    EXPECT_EQ(PaneKind(1), kLaneDrumBars);
    EXPECT_EQ(PaneRow(1)[kPaneFlags] & kPaneKeepsScroll, 0);  // its new scroll bar starts at the top
    EXPECT_EQ(S16(PaneRow(2) + kPaneController), 64);
    EXPECT_EQ(gCurrentLaneKind, kLaneController);
}

TEST_F(LaneRowsTest, AKeptBlockKeepsTheSelectionOfTheLastRowsAndIsTakenForWhatRowsCanShow)
{
    std::vector<Row> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({static_cast<SInt16>(100 + 20 * i), 0, kLaneNotes});
    ten[3] = {160, 0, 200};                  // no such kind
    ten[4] = {180, 0, kLaneController, 500}; // no such controller
    Rows(ten, 9);
    PaneRow(5)[kPaneSource] = 4;             // no such source
    gSelectedLaneRows = 0x0201;              // rows 0 and 9
    SaveLaneRowsToSection();
    Handle kept = gCurrentSection->laneRows.get();
    ASSERT_NE(kept, nullptr);
    // A damaged file may also select rows that are not in use.
    (*kept)[3 * 44 + 13] |= 0x80;
    std::memset(gLaneRows, 0, kLaneRowTableSize);
    gSelectedLaneRows = 0;
    ApplyLaneRows(kept, false);
    EXPECT_EQ(gLaneRowCount, 10);
    EXPECT_EQ(gCurrentLaneRow, 9);
    EXPECT_EQ(gSelectedLaneRows, 0x0201);
    EXPECT_EQ(PaneKind(3), kLaneNotes);
    EXPECT_EQ(PaneKind(4), kLaneController);
    EXPECT_EQ(S16(PaneRow(4) + kPaneController), 1);
    EXPECT_EQ(PaneRow(5)[kPaneSource], 0);
}

TEST(LaneRows, OlderRowBlocksWidenTo44ByteRows)
{
    UInt8 out[704];
    // 32-byte rows (a 256-byte block): each row keeps its first 32 bytes, the 4 bytes after the
    // top are cleared, the rest of the row is zero.
    std::vector<UInt8> block(256, 0xEE);
    for (int r = 0; r < 8; ++r) {
        block[32 * r + 0] = static_cast<UInt8>(r);
        block[32 * r + 6] = static_cast<UInt8>(10 + r);   // track
        block[32 * r + 14] = kLaneController;              // kind
        block[32 * r + 15] = static_cast<UInt8>(20 + r);   // the old controller byte
    }
    ASSERT_TRUE(WidenLaneRowBlock(block.data(), 256, out));
    for (int r = 0; r < 8; ++r) {
        const UInt8* row = out + 44 * r;
        EXPECT_EQ(row[0], r);
        for (int i = 2; i < 6; ++i) EXPECT_EQ(row[i], 0) << r;
        EXPECT_EQ(row[6], 10 + r);
        EXPECT_EQ(row[14], kLaneController);
        EXPECT_EQ(row[15], 20 + r);
        EXPECT_EQ(row[31], 0xEE);
        for (int i = 32; i < 44; ++i) EXPECT_EQ(row[i], 0) << r;
    }
    for (int i = 44 * 8; i < 704; ++i) ASSERT_EQ(out[i], 0);
    // 16-byte rows (a block below 256 bytes): each row's 16 bytes lead a 32-byte row.
    std::vector<UInt8> oldest(128, 0);
    for (int r = 0; r < 8; ++r) {
        oldest[16 * r + 6] = static_cast<UInt8>(r + 1);
        oldest[16 * r + 14] = kLaneVelocity;
        oldest[16 * r + 15] = 0xFF;
    }
    ASSERT_TRUE(WidenLaneRowBlock(oldest.data(), 128, out));
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(out[44 * r + 6], r + 1);
        EXPECT_EQ(out[44 * r + 14], kLaneVelocity);
        for (int i = 16; i < 44; ++i) EXPECT_EQ(out[44 * r + i], 0) << r;
    }
    // Sizes no version wrote.
    EXPECT_FALSE(WidenLaneRowBlock(block.data(), 8, out));
    std::vector<UInt8> big(705, 0);
    EXPECT_FALSE(WidenLaneRowBlock(big.data(), 705, out));
}

TEST_F(LaneRowsTest, TheSelectedRowsAreVisitedWithTheirTracksCurrentAndTheRowRestored)
{
    // Rows 0..3 show tracks 0, 1, 1 and the tempo; row 1 is current.
    Rows({{60, 0, kLaneNotes}, {160, 1, kLaneNotes}, {260, 1, kLaneController, 7}, {360, 0, kLaneTempo}}, 1);
    PaneRow(3)[kPaneSource] = 1;
    struct Seen {
        std::vector<int> rows;
        std::vector<UInt32> tracks;
        std::vector<UInt8> kinds;
        int stopAfter = 99;
    };
    auto visit = [](int row, void* c) {
        auto* s = static_cast<Seen*>(c);
        s->rows.push_back(row);
        s->tracks.push_back(gCurrentTrackNumber);
        s->kinds.push_back(gCurrentLaneKind);
        return static_cast<int>(s->rows.size()) < s->stopAfter;
    };
    // The mask holds rows 0 and 3; the current row counts as selected too.
    gSelectedLaneRows = 0x09;
    Seen all;
    ForEachSelectedLaneRow(visit, &all, true);
    ASSERT_EQ(all.rows, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(all.tracks[0], 0u);
    EXPECT_EQ(all.tracks[1], 1u);
    EXPECT_EQ(all.kinds[2], kLaneTempo);
    EXPECT_EQ(gCurrentLaneRow, 1);
    EXPECT_EQ(gCurrentTrackNumber, 1u);

    // Without allTracks a track row counts only while its track is selected; the tempo row
    // always does.
    ClearTrackSelection();
    SelectTrackRange(0, 0);
    Seen selected;
    ForEachSelectedLaneRow(visit, &selected, false);
    EXPECT_EQ(selected.rows, (std::vector<int>{0, 3}));
    EXPECT_EQ(gCurrentLaneRow, 1);
    EXPECT_EQ(gCurrentTrackNumber, 1u);

    // The routine stops the walk.
    Seen first;
    first.stopAfter = 1;
    ForEachSelectedLaneRow(visit, &first, true);
    EXPECT_EQ(first.rows, (std::vector<int>{0}));
    EXPECT_EQ(gCurrentLaneRow, 1);
}

TEST_F(LaneRowsTest, APressOnATitleSelectsItsRowAndShiftAddsIt)
{
    Rows({{60, 0, kLaneNotes}, {160, 1, kLaneNotes}, {260, 1, kLaneController, 7}}, 0);
    SelectLaneRow(2, false);
    EXPECT_EQ(gSelectedLaneRows, 0x04);
    EXPECT_EQ(gCurrentLaneRow, 2);
    EXPECT_FALSE(IsLaneRowSelected(0));
    // Shift keeps the row current before and adds the pressed one.
    SelectLaneRow(1, true);
    EXPECT_EQ(gSelectedLaneRows, 0x06);
    EXPECT_EQ(gCurrentLaneRow, 1);
    EXPECT_TRUE(IsLaneRowSelected(2));
    EXPECT_FALSE(IsLaneRowSelected(0));
    SelectLaneRow(0, false);
    EXPECT_EQ(gSelectedLaneRows, 0x01);
    // A row outside the table changes nothing.
    SelectLaneRow(7, true);
    EXPECT_EQ(gSelectedLaneRows, 0x01);
    EXPECT_EQ(gCurrentLaneRow, 0);
}

TEST_F(LaneRowsTest, SwitchingTheEditedTrackSelectsItAloneAndGoesToTheRowShowingIt)
{
    // Track 1 in rows 1 and 2, selected together; track 0 in row 0, current.
    Rows({{60, 0, kLaneNotes}, {160, 1, kLaneNotes}, {260, 1, kLaneController, 7}}, 0);
    gSelectedLaneRows = 0x06;
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, 0);
    TrackSetAdd(gTrackSelection, 2);
    SelectTrackForEditing(1, false);
    EXPECT_EQ(gCurrentSection->currentTrackNumber, 1);
    EXPECT_EQ(gCurrentLaneRow, 1) << "the row already showing the track";
    EXPECT_TRUE(TrackSetContains(gTrackSelection, 1));
    EXPECT_FALSE(TrackSetContains(gTrackSelection, 0));
    EXPECT_FALSE(TrackSetContains(gTrackSelection, 2));
    EXPECT_EQ(gSelectedLaneRows, 0x06) << "a track in two rows keeps its rows selected together";
    // Track 0 shows in one row only: the rows selected together are let go.
    SelectTrackForEditing(0, false);
    EXPECT_EQ(gCurrentLaneRow, 0);
    EXPECT_EQ(gSelectedLaneRows, 0);
    // With redraw the current row takes the track instead.
    SelectTrackForEditing(2, true);
    EXPECT_EQ(gCurrentLaneRow, 0);
    EXPECT_EQ(PaneRow(0)[kPaneTrack], 2);
    EXPECT_EQ(PaneKind(0), kLaneAudio);
}

TEST_F(LaneRowsTest, AnEventShownFromAnotherWindowBringsItsKindToTheCurrentRow)
{
    Rows({{60, 0, kLaneNotes}});
    SeqEvent controller{};
    controller.status = 0xB3;
    controller.data[0] = 10;
    ShowEventKindInLane(&controller, LaneKindOfEvent(&controller));
    EXPECT_EQ(PaneKind(0), kLaneController);
    EXPECT_EQ(S16(PaneRow(0) + kPaneController), 10) << "the event's controller, not the first one used";
    EXPECT_EQ(Track(0)->laneKind, kLaneController) << "a track in one row remembers the kind";
    SeqEvent poly{};
    poly.status = 0xA0;
    poly.data[0] = 61;
    ShowEventKindInLane(&poly, LaneKindOfEvent(&poly));
    EXPECT_EQ(PaneKind(0), kLanePolyAfterTouch);
    EXPECT_EQ(S16(PaneRow(0) + kPaneController), 61);
    // A note brings a data row back to the notes and leaves a note row as it is.
    SeqEvent note{};
    note.status = 0x90;
    ShowEventKindInLane(&note, LaneKindOfEvent(&note));
    EXPECT_EQ(PaneKind(0), kLaneNotes);
    SeqEvent program{};
    program.status = 0xC0;
    EXPECT_EQ(LaneKindOfEvent(&program), kLaneProgram);
}

TEST(DataTypeField, TheControllerPopupListsFavouritesUsedAndTheCurrentOne)
{
    UInt8 favourites[16] = {};
    favourites[0] = 0x02;  // 1 Modulation
    favourites[1] = 0x80;  // 15
    bool used[128] = {};
    used[7] = used[15] = true;
    struct Case {
        int current;
        bool showAll;
        std::vector<int> numbers;
        std::vector<bool> marked;
    } cases[] = {
        // The current one (74) joins the list in its place; a used favourite is listed once.
        {74, false, {1, 7, 15, 74}, {false, true, true, false}},
        {7, false, {1, 7, 15}, {false, true, true}},
    };
    for (const Case& c : cases) {
        const auto items = ControllerMenuItems(favourites, used, c.current, c.showAll);
        std::vector<int> numbers;
        std::vector<bool> marked;
        for (const ControllerItem& i : items) numbers.push_back(i.number), marked.push_back(i.used);
        EXPECT_EQ(numbers, c.numbers) << "current " << c.current;
        EXPECT_EQ(marked, c.marked) << "current " << c.current;
    }
    // Show-all: every controller, no marks.
    const auto all = ControllerMenuItems(favourites, used, 7, true);
    ASSERT_EQ(all.size(), 128u);
    EXPECT_EQ(all[7].number, 7);
    EXPECT_FALSE(all[7].used);
    // The item's text is the controller's name (or its number), a used one marked with "*".
    EXPECT_EQ(ControllerItemText(ControllerItem{7, true}, false), ControllerName(7) + "*");
    EXPECT_FALSE(ControllerName(7).empty());
    EXPECT_EQ(ControllerItemText(ControllerItem{7, true}, true), ControllerName(7));
    for (int n = 0; n < 128; ++n)
        if (ControllerName(n).empty()) {
            EXPECT_EQ(ControllerItemText(ControllerItem{n, false}, false), std::to_string(n));
            break;
        }
}

TEST_F(LaneRowsTest, TheDataTypeFieldLiesRightOfTheKindsNameOnControllerAndKeyRows)
{
    Rows({{60, 0, kLaneController, 7}, {160, 0, kLanePolyAfterTouch, 60}, {260, 0, kLaneVelocity}});
    const Rect title{60, 200, 76, 382};
    EXPECT_EQ(DataTypeText(0), "7." + ControllerName(7));
    EXPECT_FALSE(DataTypeText(1).empty());
    EXPECT_EQ(DataTypeText(2), "");
    const Rect controller = DataTypeFieldRect(0, title, 60);
    EXPECT_EQ(controller.left, 200 + 4 + 60);
    EXPECT_EQ(controller.right, title.right);
    // A long name leaves the field its least width at the right end.
    EXPECT_EQ(DataTypeFieldRect(0, title, 400).left, title.right - 20);
    EXPECT_EQ(DataTypeFieldRect(1, title, 400).left, title.right - 40);
    const Rect none = DataTypeFieldRect(2, title, 60);
    EXPECT_GE(none.left, none.right);
    // A row whose kind offers no choice answers -9874 at once.
    EXPECT_EQ(DataTypeFieldClick(2, 0, 0, false), -9874);
}
