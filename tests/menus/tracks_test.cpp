// The track commands of the Edit menu and the menu state that follows the selected tracks, on
// the program's own menu bar and a small song.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "shell/Win32Resources.h"
#include "audio/OfflineRender.h"
#include "audio/menu_services.h"
#include "editors/edit_services.h"
#include "editors/menu_services.h"
#include "media/menu_services.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "plugins/menu_services.h"
#include "shell/AppGlobals.h"
#include "shell/CommandsNotBuilt.h"
#include "shell/DocumentWindow.h"
#include "shell/MenuBar.h"
#include "shell/MenuCommands.h"
#include "shell/MenuState.h"
#include "shell/Preferences.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

namespace {

LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }
// A pop-up that the keys did not end is closed, so that a failing test cannot hang.
void CALLBACK EndMenuLater(HWND, UINT, UINT_PTR, DWORD) { EndMenu(); }

struct TrackSpec {
    UInt8 number;
    bool selected;
    UInt8 playFlags = 0;
    UInt8 kindFlags = 0;
    UInt8 group = 0;
    bool events = false;
};

class TrackMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ref = OpenProgramForkCopy();
        ASSERT_NE(ref, kResFileNotOpened);
        UseResFile(ref);
        ASSERT_GE(InstallWin32MenuTemplates(), 1);
        bar = LoadMenuA(nullptr, MAKEINTRESOURCEA(109));
        ASSERT_NE(bar, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = Plain;
        wc.lpszClassName = "TRACKMENUSFRAME";
        RegisterClassA(&wc);
        gMainWindow = CreateWindowExA(0, "TRACKMENUSFRAME", "Velto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800,
                                      600, nullptr, bar, nullptr, nullptr);
        SetActiveWindow(gMainWindow);
        SetFocus(gMainWindow);
        SetTimer(nullptr, 0, 5000, EndMenuLater);
        BuildMenuBarHandles(bar);
        ResetSongForTest();
    }
    void TearDown() override
    {
        DestroyWindow(gMainWindow);
        gMainWindow = nullptr;
        if (ref != kResFileNotOpened) CloseResFile(ref);
    }

    static void MakeSong(std::initializer_list<TrackSpec> tracks)
    {
        ResetSongForTest();
        TrackSetClear(gTrackSelection);
        gTrackSelection.first = 255;
        gTrackSelection.last = 0;
        for (const TrackSpec& s : tracks) {
            if (!GetTrackRecordByNumber(s.number)) {
                gCurrentTrackNumber = s.number;
                ASSERT_TRUE(CreateTrackRecord());
                RegisterTrackNumber();
            }
            SelectTrackNumber(s.number);
            if (s.events) {
                ASSERT_EQ(EnsureTrackEventList(), noErr);
            }
            TrackRecord* t = GetTrackRecordByNumber(s.number);
            ASSERT_NE(t, nullptr);
            t->playFlags = s.playFlags;
            t->kindFlags = s.kindFlags;
            t->group = s.group;
            if (s.selected) {
                TrackSetAdd(gTrackSelection, s.number);
                if (s.number < gTrackSelection.first) gTrackSelection.first = s.number;
                if (s.number > gTrackSelection.last) gTrackSelection.last = s.number;
            }
        }
    }
    static TrackRecord* T(UInt8 number) { return GetTrackRecordByNumber(number); }
    static void Select(std::initializer_list<UInt8> numbers)
    {
        TrackSetClear(gTrackSelection);
        gTrackSelection.first = 255;
        for (UInt8 n : numbers) {
            TrackSetAdd(gTrackSelection, n);
            gTrackSelection.first = std::min(gTrackSelection.first, n);
            gTrackSelection.last = std::max(gTrackSelection.last, n);
        }
    }

    static uint32_t Enabled(SInt16 menuId, int items)
    {
        uint32_t mask = 0;
        for (int i = 1; i <= items; ++i)
            if (IsMenuItemEnabled(MenuHandleForId(menuId), static_cast<SInt16>(i))) mask |= 1u << (i - 1);
        return mask;
    }
    static uint32_t Checked(SInt16 menuId, int items)
    {
        uint32_t mask = 0;
        for (int i = 1; i <= items; ++i)
            if (IsMenuItemChecked(MenuHandleForId(menuId), static_cast<SInt16>(i))) mask |= 1u << (i - 1);
        return mask;
    }
    // What a menu offers of the items its state asks for: those whose commands are built (item
    // n of a menu is command firstId + n - 1).
    static uint32_t Offered(UInt16 firstId, uint32_t items)
    {
        for (int i = 1; i <= 32; ++i)
            if (IsCommandNotBuilt(static_cast<UInt16>(firstId + i - 1))) items &= ~(1u << (i - 1));
        return items;
    }
    static bool Built(UInt16 commandId) { return !IsCommandNotBuilt(commandId); }
    static constexpr uint32_t Items(std::initializer_list<int> items)
    {
        uint32_t m = 0;
        for (int i : items) m |= 1u << (i - 1);
        return m;
    }

    HMENU bar = nullptr;
    ResFileRefNum ref = kResFileNotOpened;
};

}  // namespace

TEST_F(TrackMenus, ArchiveAndUnarchiveTouchOnlyTheSelectedTracksAndCanBeUndone)
{
    MakeSong({{0, true, kTrackSolo}, {1, false}, {2, true}});
    DoMenuCommand(kTrackOperationMenuId, 1);
    EXPECT_EQ(T(0)->playFlags, kTrackSolo | kTrackSilenced);  // the archived bit joins the other flags
    EXPECT_EQ(T(1)->playFlags, 0);
    EXPECT_EQ(T(2)->playFlags, kTrackSilenced);
    EXPECT_TRUE(gDocumentDirty);
    ASSERT_TRUE(CanUndo());
    EXPECT_EQ(GetUndoKind(), 53);
    UndoCommand();
    EXPECT_EQ(T(0)->playFlags, kTrackSolo);
    EXPECT_EQ(T(2)->playFlags, 0);

    DoMenuCommand(kTrackOperationMenuId, 1);
    Select({2});
    DoMenuCommand(kTrackOperationMenuId, 2);
    EXPECT_EQ(T(0)->playFlags, kTrackSolo | kTrackSilenced);
    EXPECT_EQ(T(2)->playFlags, 0);
}

// Edit > Undo and Edit > Redo, chosen as commands of the menu bar, take back and bring again
// every track operation that records an undo: Archive, Unarchive and Thaw (which changes only
// what the audio engine thaws, so its record holds the same flags on both sides).
TEST_F(TrackMenus, EditUndoAndRedoTakeBackEveryRecordedTrackOperation)
{
    struct Case {
        SInt16 item;
        UInt8 before, after;
        SInt32 kind;
    };
    for (const Case& c : {Case{1, 0x04, 0x14, 53}, Case{2, 0x14, 0x04, 53}, Case{5, 0x04, 0x04, 56}}) {
        MakeSong({{0, true, c.before, c.item == 5 ? UInt8{0x08} : UInt8{0}}, {1, false, 0x04}});
        ResetUndoTask();
        ASSERT_TRUE(RouteMenuCommand(gMainWindow, 1130 + c.item - 1, 0)) << c.item;
        EXPECT_EQ(T(0)->playFlags, c.after) << c.item;
        ASSERT_TRUE(CanUndo()) << c.item;
        EXPECT_EQ(GetUndoKind(), c.kind);
        ASSERT_TRUE(RouteMenuCommand(gMainWindow, 1100, 0));  // Edit > Undo
        EXPECT_EQ(T(0)->playFlags, c.before) << c.item;
        EXPECT_EQ(T(1)->playFlags, 0x04);
        EXPECT_FALSE(CanUndo());
        ASSERT_TRUE(CanRedo()) << c.item;
        ASSERT_TRUE(RouteMenuCommand(gMainWindow, 1101, 0));  // Edit > Redo
        EXPECT_EQ(T(0)->playFlags, c.after) << c.item;
        EXPECT_TRUE(CanUndo());
        EXPECT_FALSE(CanRedo());
    }
}

TEST_F(TrackMenus, GroupJoinsTheWholeSelectedRangeUnderAFreshNumber)
{
    // Track 5 already uses group 1; tracks 0 and 3 are selected, so 0 to 3 join a new group,
    // every one taking the first track's solo and mute bits.
    MakeSong({{0, true, kTrackMute}, {1, false, kTrackSolo}, {2, false, kTrackLooped}, {3, true, kTrackSilenced},
              {5, false, 0, 0, 1}});
    DoMenuCommand(kTrackOperationMenuId, 7);
    for (UInt8 n : {0, 1, 2, 3}) EXPECT_EQ(T(n)->group, 2) << int(n);
    EXPECT_EQ(T(5)->group, 1);
    EXPECT_EQ(T(0)->playFlags, kTrackMute);
    EXPECT_EQ(T(1)->playFlags, kTrackMute);
    EXPECT_EQ(T(2)->playFlags, kTrackMute | kTrackLooped);
    EXPECT_EQ(T(3)->playFlags, kTrackMute | kTrackSilenced);
    for (UInt8 n : {0, 1, 2, 3}) EXPECT_TRUE(TrackSetContains(gTrackSelection, n));

    // Ungroup clears the group of the selected tracks only.
    Select({1, 5});
    DoMenuCommand(kTrackOperationMenuId, 8);
    EXPECT_EQ(T(1)->group, 0);
    EXPECT_EQ(T(5)->group, 0);
    EXPECT_EQ(T(0)->group, 2);
}

TEST_F(TrackMenus, TrackTypeSetsOnlyTheSetupBit)
{
    MakeSong({{0, true, 0, kTrackFrozen}, {1, false}});
    DoMenuCommand(kTrackTypeMenuId, 2);
    EXPECT_EQ(T(0)->kindFlags, kTrackFrozen | kTrackSetup);
    EXPECT_EQ(T(1)->kindFlags, 0);
    DoMenuCommand(kTrackTypeMenuId, 1);
    EXPECT_EQ(T(0)->kindFlags, kTrackFrozen);  // frozen stays
    DoMenuCommand(kTrackTypeMenuId, 3);
    EXPECT_EQ(T(0)->kindFlags, kTrackFrozen);
}

TEST_F(TrackMenus, TrackOperationAndExpandItemsFollowTheSelectedTracks)
{
    // Track Operation items: 1 Archive, 2 Unarchive, 4 Freeze, 5 Thaw, 7 Group, 8 Ungroup.
    struct Case {
        const char* what;
        std::initializer_list<TrackSpec> tracks;
        uint32_t operations;
        uint32_t expand;
    };
    const Case cases[] = {
        {"nothing selected", {{0, false, 0, 0, 0, true}}, 0, 0},
        {"one plain track with events", {{0, true, 0, 0, 0, true}}, Items({1, 4}), Items({2})},
        {"archived and plain", {{0, true, kTrackSilenced}, {1, true}}, Items({1, 2, 4, 7}), 0},
        {"only archived", {{0, true, kTrackSilenced}}, Items({2, 4}), 0},
        {"grouped", {{0, true, 0, 0, 3}}, Items({1, 4, 8}), 0},
        // A frozen grouped track greys both group commands; its events do not count for Expand.
        {"frozen grouped with events", {{0, true, 0, kTrackFrozen, 3, true}, {1, true}}, Items({1, 4, 5}), 0},
    };
    for (const Case& c : cases) {
        MakeSong(c.tracks);
        UpdateMenuState();
        // Items 3 and 6 are separators.
        EXPECT_EQ(Enabled(kTrackOperationMenuId, 8) & Items({1, 2, 4, 5, 7, 8}), Offered(1130, c.operations)) << c.what;
        EXPECT_EQ(Enabled(kExpandMenuId, 4), Offered(1170, c.expand)) << c.what;
    }
    // A drum lane in the Graphic Editor offers Drums for a track with events.
    MakeSong({{0, true, 0, 0, 0, true}});
    gCurrentLaneKind = 16;
    UpdateMenuState();
    EXPECT_EQ(Enabled(kExpandMenuId, 4), Offered(1170, Items({2, 4})));
    gCurrentLaneKind = 0;
}

TEST_F(TrackMenus, AudioVideoSpecialAndSetupItemsFollowTheirState)
{
    MakeSong({{0, true}});
    T(0)->kind = 1;  // audio
    gAudioMenuMask = Items({1, 4});
    gMovieMenuFacts = MovieMenuFacts{};
    gMovieMenuFacts.movieTrackSelected = true;
    gMovieMenuFacts.toolboxVersion = 0x03000000;
    gMovieMenuFacts.captureOpen = true;
    gReWireMenuFacts = ReWireMenuFacts{};
    UpdateMenuState();
    // Define Silence (12) is always offered; the others as the audio state says.
    EXPECT_EQ(Enabled(kAudioMenuId, 15), Offered(1150, Items({1, 4, 12})));
    EXPECT_TRUE(IsMenuItemEnabled(MenuHandleForId(kEditMenuId), 13));
    EXPECT_EQ(IsMenuItemEnabled(MenuHandleForId(kFileMenuId), 16), Built(1015));
    // An old movie toolbox offers no effects or rendering; without a movie no scrolling text.
    EXPECT_EQ(Enabled(kVideoMenuId, 3), 0u);
    EXPECT_EQ(IsMenuItemEnabled(MenuHandleForId(kSetupMenuId), 21), Built(1520));
    // ReWire off: only the mark of On is clear and Connect Transports is greyed.
    EXPECT_EQ(Checked(kRewireMenuId, 4), 0u);
    EXPECT_FALSE(IsMenuItemEnabled(MenuHandleForId(kRewireMenuId), 2));

    T(0)->kind = 0;
    gMovieMenuFacts.toolboxVersion = 0x04000000;
    gMovieMenuFacts.captureOpen = false;
    gReWireMenuFacts.on = true;
    gReWireMenuFacts.allChannelsShown = true;
    gTransportRunning = 1;
    gRecordGrooveFlag = true;
    UpdateMenuState();
    gTransportRunning = 0;
    gRecordGrooveFlag = false;
    EXPECT_FALSE(IsMenuItemEnabled(MenuHandleForId(kEditMenuId), 13));
    EXPECT_FALSE(IsMenuItemEnabled(MenuHandleForId(kFileMenuId), 16));
    EXPECT_EQ(Enabled(kVideoMenuId, 3), Offered(1165, Items({1, 3})));
    EXPECT_FALSE(IsMenuItemEnabled(MenuHandleForId(kSetupMenuId), 21));
    // Groove Quantize is greyed while a groove records during playback; so is Restore Outputs.
    EXPECT_FALSE(IsMenuItemEnabled(MenuHandleForId(kSetupMenuId), 10));
    EXPECT_FALSE(IsMenuItemEnabled(MenuHandleForId(kSpecialMenuId), 10));
    EXPECT_EQ(Checked(kRewireMenuId, 4), Items({1, 3}));
    EXPECT_EQ(IsMenuItemEnabled(MenuHandleForId(kRewireMenuId), 2), Built(1561));
    gReWireMenuFacts = ReWireMenuFacts{};
    gMovieMenuFacts = MovieMenuFacts{};
    gAudioMenuMask = 0x7FFF;
}

TEST_F(TrackMenus, TracksZoomButtonsStepTheRowHeightAndTheZoomWithinTheirRanges)
{
    gTracksRowHeight = 18;
    SetPrefU32(kPrefTracksZoom, 9);
    gDocumentDirty = 0;
    EXPECT_TRUE(HandleFrameChildCommand(gMainWindow, 709, 0, 0));
    EXPECT_EQ(gTracksRowHeight, 26);
    EXPECT_TRUE(gDocumentDirty);
    TracksZoomButton(0, true);
    EXPECT_EQ(gTracksRowHeight, 25);
    gTracksRowHeight = 5;
    TracksZoomButton(0, false);
    EXPECT_EQ(gTracksRowHeight, kTracksRowHeightMin);  // never below what a layout keeps

    EXPECT_TRUE(HandleFrameChildCommand(gMainWindow, 710, 0, 0));
    EXPECT_EQ(PrefU32(kPrefTracksZoom), 10u);
    TracksZoomButton(2, false);  // past 10: nothing
    EXPECT_EQ(PrefU32(kPrefTracksZoom), 10u);
    SetPrefU32(kPrefTracksZoom, 1);
    gDocumentDirty = 0;
    TracksZoomButton(3, false);
    EXPECT_EQ(PrefU32(kPrefTracksZoom), 1u);
    EXPECT_FALSE(gDocumentDirty);
    // Only a click (code 0) zooms; the other frame ids are taken, unknown ones are not.
    EXPECT_TRUE(HandleFrameChildCommand(gMainWindow, 711, 5, 0));
    EXPECT_EQ(PrefU32(kPrefTracksZoom), 1u);
    EXPECT_TRUE(HandleFrameChildCommand(gMainWindow, 7015, 0, 0));
    EXPECT_FALSE(HandleFrameChildCommand(gMainWindow, 712, 0, 0));
    EXPECT_FALSE(HandleFrameChildCommand(gMainWindow, 1000, 0, 0));
}

TEST_F(TrackMenus, StringListPopUpsHonourTheRightButtonAndTheirMenuId)
{
    EventRecord down{};
    down.what = 1;
    gClickedButton = 1;
    PopUpPointRecord at{&down, Point{10, 10}, gMainWindow};
    EXPECT_FALSE(IsRightButtonDown(&down));
    EXPECT_EQ(PopUpMenuFromStrings(nullptr, 128, &at, true), -1);
    gClickedButton = 2;
    EXPECT_TRUE(IsRightButtonDown(&down));
    down.what = 2;
    EXPECT_FALSE(IsRightButtonDown(&down));

    // A given menu: Return picks its first item; a menu with another id gives 0.
    HMENU mine = NewPopupMenuWithId(static_cast<SInt16>(kTempPopupMenuId));
    AppendMenuItemLiteral(mine, "One");
    AppendMenuItemLiteral(mine, "Two");
    auto choose = [&](HMENU menu, std::initializer_list<WPARAM> keys) {
        for (WPARAM k : keys) {
            velto::win32::InjectKey(static_cast<UINT>(k), true);
            velto::win32::InjectKey(static_cast<UINT>(k), false);
        }
        return PopUpMenuFromStrings(menu, 0, &at, false);
    };
    EXPECT_EQ(choose(mine, {VK_DOWN, VK_DOWN, VK_RETURN}), 2);
    EXPECT_EQ(choose(mine, {VK_ESCAPE}), 0);
    EXPECT_TRUE(IsMenu(mine));  // the caller's menu is kept
    SetMenuId(mine, 77);
    EXPECT_EQ(choose(mine, {VK_DOWN, VK_RETURN}), 0);
    DisposeTempMenu(mine);
    EXPECT_FALSE(IsMenu(mine));
    // No menu and no string list: the program's own pop-up chooses nothing.
    EXPECT_EQ(PopUpMenuFromStrings(nullptr, 32000, &at, false), 0);
}

TEST_F(TrackMenus, SaveIncrementingTakesTheNextFreeNumberAndMovesTheDocumentThere)
{
    namespace fs = std::filesystem;
    const fs::path dir = velto::test::TestHome() / "songs";
    fs::create_directories(dir);
    std::ofstream(dir / "Take 3.bysq").put('x');
    struct Case {
        const char* from;
        const char* to;
    };
    for (Case c : {Case{"Song.bysq", "Song 2.bysq"}, Case{"Take 2.bysq", "Take 4.bysq"}, Case{"Take 12", "Take 13"},
                   Case{"My Song.v2.bysq", "My Song.v2 2.bysq"}, Case{"Mix 1234567.bysq", "Mix 1234567 2.bysq"}})
        EXPECT_EQ(IncrementedDocumentPath((dir / c.from).string()), (dir / c.to).string()) << c.from;

    ResetSongForTest();
    FSSpec spec{};
    const fs::path song = dir / "Song.bysq";
    NativePathNameToFSSpec(song.c_str(), &spec, 0);
    SetDocumentFile(&spec);
    gDocumentDirty = 1;
    DoMenuCommand(kFileMenuId, 8);
    EXPECT_TRUE(fs::exists(dir / "Song 2.bysq"));
    EXPECT_FALSE(fs::exists(song)) << "the old name is left alone";
    char path[300] = "";
    FSSpecToNativePathName(&gDocumentFile.spec, path, sizeof path, kFullNativePath);
    EXPECT_EQ(std::string(path), (dir / "Song 2.bysq").string());
    EXPECT_FALSE(gDocumentDirty);
}
