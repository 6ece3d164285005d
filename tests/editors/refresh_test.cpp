// The song windows brought up to date after an edit: which windows a refresh paints again,
// the list windows' scroll ranges, and the Tracks window's section caption.

#include <gtest/gtest.h>

#include <cstring>

#include "editors/edit_services.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/tracks/TracksWindow.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "editors/import_services.h"
#include "songdb/SongModel.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(hwnd, m, w, l); }

// Stand-ins for the program's windows: plain top-level windows with a port and a vertical
// scroll bar, shown or hidden, nothing waiting to be painted.
class SongRefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "REFRESHTEST";
        // Runs again for each test. Once the name is registered, a repeat call just fails and the
        // first registration still serves, so the result is not checked.
        RegisterClassA(&wc);
        // The program's strings.
        gAppResFile = OpenProgramForkCopy();
        ASSERT_NE(gAppResFile, kResFileNotOpened);
        ResetSongForTest();
        // The track number is selected before the record is ensured, since EnsureTrackRecord is
        // given no number. The caption test later writes through gCurrentTrack.
        SelectTrackNumber(0);
        ASSERT_TRUE(EnsureTrackRecord());
        RebuildTrackNumberMap();
        // The globals are about to point into records_, which dies with the fixture, so the old
        // pointers are kept for TearDown. Slot i of saved_ and of records_ stands for the same
        // window.
        saved_[0] = gGraphicEditorWindow, saved_[1] = gTracksWindow, saved_[2] = gEventEditorWindow,
        saved_[3] = gMarkersWindow, saved_[4] = gSectionsWindow;
        gGraphicEditorWindow = Make(&records_[0], kGraphicEditorKind);
        gTracksWindow = Make(&records_[1], kTracksKind);
        gEventEditorWindow = Make(&records_[2], kEventEditorKind);
        gMarkersWindow = Make(&records_[3], kMarkersKind);
        gSectionsWindow = Make(&records_[4], kSectionsKind);
        // The column widths outlive a single test, and the overview column's left edge is checked
        // below, so each test starts from the defaults.
        SInt16 widths[kTrackColumnWidths];
        DefaultColumnWidths(widths);
        SetTracksColumnWidths(widths);
        // Newly shown windows may already have areas to paint. Clearing them here means Pending
        // reports only what a test causes.
        ValidateAll();
    }
    void TearDown() override
    {
        gGraphicEditorWindow = saved_[0], gTracksWindow = saved_[1], gEventEditorWindow = saved_[2],
        gMarkersWindow = saved_[3], gSectionsWindow = saved_[4];
        for (WindowRecord& r : records_)
            if (r.window) DestroyWindow(r.window);
    }
    // Fills the caller's record and hands back the same pointer, so the record must outlive the
    // global it is assigned to.
    static WindowRecord* Make(WindowRecord* r, SInt16 kind)
    {
        r->kind = kind;
        r->window = CreateWindowExA(0, "REFRESHTEST", "", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 0, 0, 800,
                                    400, nullptr, nullptr, nullptr, nullptr);
        r->port = CreatePortAssociation(r->window, nullptr, 0);
        return r;
    }
    void ValidateAll()
    {
        for (WindowRecord& r : records_) ValidateRect(r.window, nullptr);
    }
    // Asks without erasing or validating, so the same window can be queried repeatedly. With
    // nothing pending, `area` comes back as an empty rectangle.
    static bool Pending(const WindowRecord* r, RECT* area = nullptr)
    {
        RECT u{};
        const bool pending = GetUpdateRect(r->window, &u, FALSE) != FALSE;
        if (area) *area = u;
        return pending;
    }
    WindowRecord records_[5];
    WindowRecord* saved_[5] = {};
};

}  // namespace

TEST_F(SongRefreshTest, AnEditPaintsTheLanesTheListsAndOnlyTheTracksOverviewUnlessAskedForMore)
{
    RefreshSongViews(false);
    EXPECT_TRUE(Pending(gGraphicEditorWindow));
    EXPECT_TRUE(Pending(gEventEditorWindow));
    RECT tracks{};
    ASSERT_TRUE(Pending(gTracksWindow, &tracks));
    // Only the overview column, from its left edge down the rows.
    EXPECT_EQ(tracks.left, TrackCellRect(0, kCellOverview).left);
    EXPECT_EQ(tracks.top, TracksRowsTop());
    EXPECT_FALSE(Pending(gMarkersWindow));
    // The Sections window only while it shows the sections' times.
    EXPECT_FALSE(Pending(gSectionsWindow));

    // Update areas add up until validated. Without this, the first refresh's overview area would
    // still count as pending.
    ValidateAll();
    RefreshSongViews(true);
    ASSERT_TRUE(Pending(gTracksWindow, &tracks));
    EXPECT_EQ(tracks.left, 0);
    EXPECT_EQ(tracks.top, 0);
}

TEST_F(SongRefreshTest, AListWindowTakesItsScrollRangeFromItsItemsOnlyWhileShown)
{
    // Markers at ticks 1, 97, 193 and so on up to 5665, each with a one-letter Pascal string as
    // its name.
    for (SInt32 i = 0; i < 60; ++i)
        ASSERT_EQ(AddMarker(reinterpret_cast<ConstStr255Param>("\x01m"), 1 + 96 * i, 0, false, 0), noErr);
    ShowWindow(gMarkersWindow->window, SW_HIDE);
    // A recognisable old maximum, above the marker count, read back rather than assumed. A
    // recalculation while hidden would change it.
    SetScrollBarMax(gMarkersWindow, nullptr, false, 99);
    const SInt32 before = GetScrollBarMax(gMarkersWindow, nullptr, false);
    ValidateAll();
    RefreshMarkersWindow();
    EXPECT_FALSE(Pending(gMarkersWindow));
    EXPECT_EQ(GetScrollBarMax(gMarkersWindow, nullptr, false), before);

    // Showing the window can itself leave it waiting to be painted, so that is cleared before the
    // refresh under test.
    ShowWindow(gMarkersWindow->window, SW_SHOW);
    ValidateAll();
    RefreshMarkersWindow();
    RECT area{};
    ASSERT_TRUE(Pending(gMarkersWindow, &area));
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.left, 0);
    // Sixty markers do not fit: the range reaches the last page, less than the count.
    const SInt32 last = GetScrollBarMax(gMarkersWindow, nullptr, false);
    EXPECT_GT(last, 0);
    // The 99 set earlier would fail here, so passing also shows that the range was recalculated.
    EXPECT_LT(last, 60);
}

TEST_F(SongRefreshTest, TheCaptionNamesTheSubSectionOrCountsTheTracksSubSections)
{
    EXPECT_EQ(SubSectionCountText(1), "1 SubSection");
    EXPECT_EQ(SubSectionCountText(3), "3 SubSections");
    // Six bytes: the length byte 5 and five letters, without the literal's closing zero.
    std::memcpy(gCurrentSection->name, "\x05Verse", 6);
    SectionCaption c = CurrentSectionCaption();
    EXPECT_EQ(c.text, "Verse");
    EXPECT_FALSE(c.boxed);
    // Only the count changes; no sub-sections are added behind it. It goes back to 0 at the end so
    // that nothing later looks for two.
    gCurrentTrack->subCount = 2;
    c = CurrentSectionCaption();
    EXPECT_EQ(c.text, "2 SubSections");
    EXPECT_FALSE(c.boxed);
    gCurrentTrack->subCount = 0;
}
