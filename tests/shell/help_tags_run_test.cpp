// Help tags in the running program: the Tracks window names each part of its header and rows;
// Help > Help Tags turns the tags on, the pointer resting over a part of the Tracks, Sections and
// Mixer windows shows that part's tag, moving away hides it,
// and unchecking the item stops them.

#include "editors/tracks/TracksWindow.h"
#include "platform/win32/WinBackend.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/AppGlobals.h"
#include "shell/HelpTags.h"
#include "shell/MenuBar.h"
#include "shell/WindowKinds.h"
#include "songdb/SectionsWindow.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using velto::test::OnProgramThread;
using velto::test::RunProgram;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 6000)
{
    for (int i = 0; i < ms / 20; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string Shown()
{
    std::string text;
    OnProgramThread([&] { text = ShownHelpTagText(); });
    return text;
}

// The first screen point of a window's client area where `tagAt` gives a text, or {-1, -1}.
POINT FindTagPoint(WindowRecord* record, const std::function<std::string(Point)>& tagAt)
{
    RECT c;
    GetClientRect(record->window, &c);
    for (int y = 0; y < c.bottom; y += 3)
        for (int x = 0; x < c.right; x += 3)
            if (!tagAt(Point{static_cast<SInt16>(y), static_cast<SInt16>(x)}).empty()) {
                POINT p{x, y};
                ClientToScreen(record->window, &p);
                return p;
            }
    return POINT{-1, -1};
}

}  // namespace

TEST(HelpTagsRun, TheTagOfWhatThePointerRestsOnShowsAndGoes)
{
    int rc = RunProgram("", [] {
        bool on = false;
        OnProgramThread([&] {
            PostMessageA(gMainWindow, WM_COMMAND, 1575, 0);  // Help > Help Tags
        });
        OnProgramThread([&] { on = HelpTagsOn() && IsMenuItemChecked(HelpMenuHandle(), 6); });
        ASSERT_TRUE(on);

        struct Spot {
            const char* what;
            POINT at;
            const char* expected;
        };
        std::vector<Spot> spots;
        // The Tracks window names each part of its header and of a track's row.
        OnProgramThread([&] {
            Rect hot{};
            for (SInt16 b = 0; b < 3; ++b) {
                const Rect r = TracksHeaderButton(b);
                const Point p{static_cast<SInt16>((r.top + r.bottom) / 2), static_cast<SInt16>((r.left + r.right) / 2)};
                EXPECT_EQ(TracksHelpTag(p, &hot), b);
                EXPECT_EQ(hot.left, r.left);
            }
            const struct {
                TrackCell cell;
                SInt16 tag;
            } cells[] = {
                {kCellSolo, 6},   {kCellMute, 7},       {kCellRecord, 8},     {kCellLoop, 9},      {kCellOutputs, 10},
                {kCellBank, 12},  {kCellProgram, 13},   {kCellBars, 14},      {kCellTranspose, 15}, {kCellVelocity, 16},
                {kCellInput, 17}, {kCellQuantize, 18},  {kCellNumber, 19},    {kCellPlugins, 20},  {kCellName, 21},
            };
            int named = 0;
            for (const auto& c : cells) {
                const Rect r = TrackCellRect(0, c.cell);
                if (r.right - r.left < 6) continue;  // a hidden column
                ++named;
                // Clear of the divider at a column's right edge.
                const Point p{static_cast<SInt16>((r.top + r.bottom) / 2), static_cast<SInt16>(r.left + 2)};
                EXPECT_EQ(TracksHelpTag(p, &hot), c.tag) << c.cell;
            }
            EXPECT_GE(named, 10);
            // A column divider below the header's first line; the overview names nothing.
            const SInt16* e = TracksColumnEdges();
            const SInt16 row = static_cast<SInt16>(TrackRowTop(0) + 2);
            EXPECT_EQ(TracksHelpTag(Point{row, static_cast<SInt16>(e[0] - 1)}, &hot), 3);
            EXPECT_EQ(hot.bottom - hot.top, 18);
            EXPECT_EQ(TracksHelpTag(Point{row, static_cast<SInt16>(e[9] + 20)}, &hot), -1);
        });
        OnProgramThread([&] {
            SelectWindowRecord(gSectionsWindow);
            SelectWindowRecord(gMixerWindow);
            SelectWindowRecord(gTracksWindow);
            const Rect mute = TrackCellRect(0, kCellMute);
            POINT p{(mute.left + mute.right) / 2, (mute.top + mute.bottom) / 2};
            ClientToScreen(gTracksWindow->window, &p);
            spots.push_back({"Tracks", p, "Mute"});
        });
        // The Sections and Mixer windows, each in front when its part is looked for.
        OnProgramThread([&] {
            SelectWindowRecord(gSectionsWindow);
            const POINT p = FindTagPoint(gSectionsWindow, [](Point at) {
                Str255 text{};
                return SectionsHelpTag(at, text) == kTagAdvancePlay ? std::string("x") : std::string();
            });
            spots.push_back({"Sections", p, "Advance and play sections"});
        });
        for (const Spot& s : spots) {
            ASSERT_GE(s.at.x, 0) << s.what;
            OnProgramThread([&] {
                if (std::string(s.what) == "Tracks") SelectWindowRecord(gTracksWindow);
                else SelectWindowRecord(gSectionsWindow);
                SetCursorPos(s.at.x, s.at.y);
            });
            EXPECT_TRUE(WaitFor([&] { return Shown() == s.expected; })) << s.what << ": " << Shown();
            // Away from every part: the tag goes at once.
            OnProgramThread([] { SetCursorPos(2, 2); });
            EXPECT_TRUE(WaitFor([] { return Shown().empty(); }, 1000)) << s.what;
        }

        // The Mixer: the master strip's fader cap names its channel.
        POINT fader{-1, -1};
        OnProgramThread([&] {
            SelectWindowRecord(gMixerWindow);
            fader = FindTagPoint(gMixerWindow, [](Point at) {
                const std::string t = MixerHelpTag(at);
                return t == "Master" ? t : std::string();
            });
            SetCursorPos(fader.x, fader.y);
        });
        ASSERT_GE(fader.x, 0);
        EXPECT_TRUE(WaitFor([] { return Shown() == "Master"; })) << Shown();

        // Unchecked: the tag goes and no other comes.
        OnProgramThread([] { PostMessageA(gMainWindow, WM_COMMAND, 1575, 0); });
        EXPECT_TRUE(WaitFor([] { return Shown().empty(); }, 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_EQ(Shown(), "");
    });
    EXPECT_EQ(rc, 0);
}
