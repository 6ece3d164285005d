// The Sections window's times on a real display: a song of three sections plays with
// the advance button down, the total remaining time counts down and the play moves on from
// section to section; Section Timing Options, opened from the window, turns the column to
// remaining times; the tile style colours the rows; the right-click menu's Clear deletes a
// section and Ctrl+Z gives it back. Each step is kept as a screenshot.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "midi/Engine.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DocumentWindow.h"
#include "shell/DrawingUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SectionCopy.h"
#include "songdb/SectionFollow.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

using velto::test::WaitUntil;
using velto::test::Xdotool;

std::string NameAt(SInt32 slot)
{
    Handle* h = GetSectionSlot(slot);
    if (!h || !*h || !**h) return "";
    const auto* s = reinterpret_cast<const SectionHeader*>(**h);
    return std::string(reinterpret_cast<const char*>(s->name + 1), s->name[0]);
}

bool WaitOnProgram(const std::function<bool()>& test, int ms = 8000)
{
    return WaitUntil([&] {
        bool r = false;
        velto::test::OnProgramThread([&] { r = test(); });
        return r;
    }, ms);
}

void Snapshot(const std::string& name)
{
    const std::string path = (velto::test::TestHome() / name).string();
    velto::test::OnProgramThread([&] { velto::win32::SnapshotWindowPng(gMainWindow, path); });
}

POINT HeaderPoint(int part)
{
    POINT p{};
    velto::test::OnProgramThread([&] {
        const Rect r = SectionsHeaderPartRect(part);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gSectionsWindow->window, &p);
    });
    return p;
}

std::string TimeAt(SInt32 index)
{
    std::string out;
    velto::test::OnProgramThread([&] {
        Str255 t;
        SectionTimeText(index, t);
        out.assign(reinterpret_cast<const char*>(t + 1), t[0]);
    });
    return out;
}

// Three sections of two seconds each, named, the total remaining time shown; kept as a song file
// in the test's home for walks by hand.
void MakeThreeSections()
{
    const char* names[] = {"Intro", "Verse", "Outro"};
    for (SInt32 i = 2; i >= 0; --i) {
        SelectSectionRow(i);
        Str255 n;
        n[0] = static_cast<UInt8>(std::strlen(names[i]));
        std::memcpy(n + 1, names[i], n[0]);
        RenameCurrentSection(n);
        SetSectionLength(1 + SubframesToTicks(static_cast<SInt32>(2 * DocumentSubframesPerSecond())));
    }
    SelectOnlySection(0);
    SectionTiming t;
    t.timeColumn = 1;
    t.flags = kShowTotalRemaining;
    SetSectionTiming(t);
    FSSpec spec;
    const std::string path = (velto::test::TestHome() / "three-sections.bysq").string();
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    WriteSongFile(&spec);
    RedrawSectionsWindow();
}

}  // namespace

TEST(SectionsTimesXvfb, PlayingCountsTheRemainingTimeDownAndAdvancesFromSectionToSection)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool shown = false, timed = false, advancing = false, counted = false, moved = false, ended = false,
         dialog = false, remaining = false, tiled = false, cleared = false, restored = false;
    SInt64 before = 0, after = 0;
    // A first start offers the audio setup before the message loop runs: it is accepted as it
    // stands.
    velto::test::AudioSetupAnswer setup(IDOK);
    velto::test::RunProgram("", [&] {
        setup.Stop();
        shown = velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "ctrl+y"}) &&
                WaitOnProgram([] { return gSectionsWindow && IsWindowVisible(gSectionsWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gSectionsWindow->window);
        if (!shown) return;
        velto::test::OnProgramThread(MakeThreeSections);
        timed = TimeAt(0) == "0:02" && TimeAt(2) == "0:02";
        velto::test::WaitUntilOnScreen(gSectionsWindow->window);
        Snapshot("sections-times-1-stopped.png");

        const POINT advance = HeaderPoint(kAdvancePlayButton);
        advancing = velto::test::ClickAt(advance.x, advance.y) && WaitOnProgram([] { return SectionAdvanceMode() == 1; });
        // The space bar plays, with the Sections window in front.
        velto::test::OnProgramThread([&] { before = TotalRemainingSubframes(); });
        counted = advancing && velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "space"}) &&
                  WaitOnProgram([] { return gTransportRunning != 0; }) &&
                  WaitOnProgram([&] { return (after = TotalRemainingSubframes()) < before; });
        moved = counted && WaitOnProgram([] { return gTransportRunning && gCurrentSectionIndex == 1; }, 8000);
        Snapshot("sections-times-2-playing.png");
        // The last section plays too and ends the chain; the window has moved on round to the
        // first section again.
        ended = moved && WaitOnProgram([] { return gTransportRunning && gCurrentSectionIndex == 2; }, 8000) &&
                WaitOnProgram([] { return !gTransportRunning && gCurrentSectionIndex == 0; }, 8000);

        // Section Timing Options: the remaining-times column.
        const POINT timing = HeaderPoint(kTimingButton);
        velto::test::ClickAt(timing.x, timing.y);
        HWND d = nullptr;
        dialog = WaitUntil([&] {
            d = FindWindowA(nullptr, "Section Timing Options");
            return d && IsWindowVisible(d);
        });
        if (!dialog) return;
        velto::test::WaitUntilOnScreen(d);
        Snapshot("sections-times-3-dialog.png");
        POINT radio{}, ok{};
        velto::test::OnProgramThread([&] {
            RECT r{};
            GetWindowRect(GetDlgItem(d, 14), &r);
            radio = POINT{r.left + 6, (r.top + r.bottom) / 2};
            GetWindowRect(GetDlgItem(d, IDOK), &r);
            ok = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        });
        velto::test::ClickAt(radio.x, radio.y);
        velto::test::ClickAt(ok.x, ok.y);
        remaining = WaitOnProgram([] { return GetSectionTiming().timeColumn == 2; });
        velto::test::WaitUntilOnScreen(gSectionsWindow->window);
        Snapshot("sections-times-4-remaining.png");

        // The tile style: each section's row carries a tile of its hue-wheel colour.
        POINT tile{};
        long want = 0;
        velto::test::OnProgramThread([&] {
            gDisplayOptionByte = static_cast<UInt8>(gDisplayOptionByte | kDisplayHueWheel);
            UInt8 rgba[4];
            SectionIndexColour(1, rgba);
            want = (long(rgba[0]) << 16) | (long(rgba[1]) << 8) | rgba[2];
            tile = POINT{8, kSectionsHeaderHeight + kSectionsRowHeight + 3};
            ClientToScreen(gSectionsWindow->window, &tile);
            RedrawSectionsWindow();
        });
        tiled = WaitUntil([&] { return velto::test::ScreenPixel(tile.x, tile.y) == want; });
        Snapshot("sections-times-5-tiles.png");
        velto::test::OnProgramThread([] {
            gDisplayOptionByte = static_cast<UInt8>(gDisplayOptionByte & ~kDisplayHueWheel);
            RedrawSectionsWindow();
        });

        // The right-click menu's Clear deletes the row's section; Ctrl+Z gives it back.
        POINT verse{};
        velto::test::OnProgramThread([&] {
            verse = POINT{150, kSectionsHeaderHeight + kSectionsRowHeight + kSectionsRowHeight / 2};
            ClientToScreen(gSectionsWindow->window, &verse);
        });
        velto::test::WaitUntilOnScreen(gSectionsWindow->window);
        PopupLayout layout{};
        const bool menu = Xdotool({"mousemove", std::to_string(verse.x), std::to_string(verse.y)}) &&
                          Xdotool({"click", "3"}) && WaitOnProgram([&] {
                              layout = CurrentPopupLayout();
                              return layout.running;
                          });
        if (menu) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Snapshot("sections-times-6-menu.png");
        cleared = menu && velto::test::ClickAt(verse.x + 20, verse.y + layout.rowHeight * 3 / 2) &&
                  WaitOnProgram([] { return *GetSectionSlot(1) == nullptr && gCurrentSectionIndex == 0; });
        restored = cleared && velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "ctrl+z"}) &&
                   WaitOnProgram([] { return NameAt(1) == "Verse"; });
    }, false);
    setup.Join();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(timed);
    EXPECT_TRUE(advancing);
    EXPECT_TRUE(counted) << before << " then " << after;
    EXPECT_TRUE(moved);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(remaining);
    EXPECT_TRUE(tiled);
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(restored);
}
