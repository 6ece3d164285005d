// A groove of the user's own in the whole program on a real display, by clicks: a bar of notes
// selected in the Sequence window becomes a groove through Setup > Groove Quantize > Add
// Selection as Groove... under a typed name; the Quantize dialog's groove pop-up chooses it and
// OK moves another take onto its beats; Paste Groove puts the groove's notes into a later bar;
// Setup > Groove Quantize > Remove Groove takes it away.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editors/quantize/GrooveStore.h"
#include "editors/quantize/Quantize.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "platform/win32/WinMenus.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/MenuBar.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

using velto::test::ClickAt;
using velto::test::OnProgramThread;

bool Eventually(const std::function<bool()>& done) { return velto::test::WaitUntil(done, 20000); }

constexpr int kSetupTitle = 6;
constexpr int kGrooveQuantizeItem = 9;  // its position in the Setup menu

HWND ShownDialog(const char* title)
{
    HWND d = FindWindowA(nullptr, title);
    return d && IsWindowVisible(d) ? d : nullptr;
}

bool ClickItem(HWND dialog, int item)
{
    RECT r{};
    OnProgramThread([&] { GetWindowRect(GetDlgItem(dialog, item), &r); });
    return ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void SaveScreen(const char* name)
{
    const std::string out = (velto::test::TestHome() / name).string();
    const std::string command = "import -window root '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot %s\n", out.c_str());
}

// Clicks the item at `position` of the menu panel open at `depth` (items 24 pixels high,
// separators 9, below a 4-pixel edge).
bool ClickPanelItem(int depth, HMENU menu, int position)
{
    HWND panel = nullptr;
    if (!Eventually([&] { return (panel = TrackedMenuWindow(depth)) && IsWindowVisible(panel); })) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int y = 4;
    for (int i = 0; i < position; ++i) y += (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) ? 9 : 24;
    RECT r{};
    GetWindowRect(panel, &r);
    return ClickAt(r.left + 40, r.top + y + 12);
}

// Setup > Groove Quantize, then (with `click`) the item at `position` of that submenu.
bool ClickGrooveMenu(int position, bool click = true)
{
    RECT outer{};
    GetWindowRect(gMainWindow, &outer);
    const RECT t = MenuBarTitleRect(gMainWindow, kSetupTitle);
    if (!ClickAt(outer.left + (t.left + t.right) / 2, outer.top + (t.top + t.bottom) / 2)) return false;
    HMENU setup = GetSubMenu(GetMenu(gMainWindow), kSetupTitle);
    HMENU grooves = GetSubMenu(setup, kGrooveQuantizeItem);
    if (!ClickPanelItem(0, setup, kGrooveQuantizeItem)) return false;
    SaveScreen("groove_menu.png");
    return !click || ClickPanelItem(1, grooves, position);
}

bool ClickPopupItem(int item)
{
    PopupLayout layout{};
    if (!Eventually([&] {
            OnProgramThread([&] { layout = CurrentPopupLayout(); });
            return layout.running && gPopupWindow && gPopupWindow->window && IsWindowVisible(gPopupWindow->window);
        }))
        return false;
    if (!velto::test::WaitUntilOnScreen(gPopupWindow->window)) return false;
    RECT r{};
    GetWindowRect(gPopupWindow->window, &r);
    const int slot = item - layout.firstShown;
    const int column = slot / layout.itemsPerColumn, row = slot % layout.itemsPerColumn;
    return ClickAt(r.left + column * layout.columnWidth + 24, r.top + 4 + row * layout.rowHeight + layout.rowHeight / 2) &&
           Eventually([] {
               bool running = true;
               OnProgramThread([&] { running = CurrentPopupLayout().running; });
               return !running;
           });
}

std::vector<SInt32> Starts(UInt8 track)
{
    std::vector<SInt32> starts;
    OnProgramThread([&] {
        const UInt32 saved = gCurrentTrackNumber;
        SelectTrackNumber(track);
        for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e))
            if ((e->status & 0xF0) == 0x90) starts.push_back(SInt32(UInt32(e->tick)));
        SelectTrackNumber(saved);
    });
    return starts;
}

bool HasGroove(const std::string& name)
{
    bool found = false;
    OnProgramThread([&] {
        const std::vector<GrooveEntry> list = ListGrooves();
        found = std::any_of(list.begin(), list.end(), [&](const GrooveEntry& e) { return e.name == name; });
    });
    return found;
}

void SelectBars(UInt8 track, SInt32 from, SInt32 to)
{
    OnProgramThread([&] {
        SelectTrackNumber(track);
        ClearTrackSelection();
        SelectTrackRange(track, track);
        gSelectionStart.tick = static_cast<UInt32>(from);
        gSelectionEnd.tick = static_cast<UInt32>(to);
        RedrawSequenceWindowAndLanes();
    });
}

}  // namespace

TEST(GrooveRoad, ASelectionBecomesAGrooveThatQuantizesAnotherTakeIsPastedAndIsRemoved)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool started = false, added = false, opened = false, chosen = false, quantized = false, pasted = false, removed = false;
    std::vector<SInt32> pastedStarts;
    std::string buttonText;
    std::vector<SInt32> after;
    SInt32 ppq = 0;
    velto::test::RunProgram("", [&] {
        started = Eventually([] {
            bool ok = false;
            OnProgramThread([&] { ok = gStartupComplete && gCurrentTrack && gCurrentSection; });
            return ok;
        });
        if (!started) return;
        // Track 1 plays the beats of a bar late; track 2 is another take, nearly straight.
        OnProgramThread([&] {
            ppq = gCurrentSection->ppq;
            SelectTrackNumber(0);
            EnsureTrackEventList();
            for (SInt32 beat = 0; beat < 4; ++beat) InsertNote(1 + beat * ppq + ppq / 24 * (beat + 1), 0, 60, 100, ppq / 2);
            if (!GetTrackRecordByNumber(1)) {
                gCurrentTrackNumber = 1;
                CreateTrackRecord();
                RegisterTrackNumber();
            }
            SelectTrackNumber(1);
            EnsureTrackEventList();
            for (SInt32 beat = 0; beat < 8; ++beat) InsertNote(1 + beat * ppq + 3, 0, 64, 90, ppq / 4);
        });
        // Windows > Graphic Editor shows the Sequence window with the first bar of track 1 selected.
        velto::test::ClickMenuCommand(gMainWindow, 3, 124);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        SelectBars(0, 1, 1 + 4 * ppq);

        // Setup > Groove Quantize > Add Selection as Groove...: the name prompt, a name typed, OK.
        if (ClickGrooveMenu(0) && Eventually([] { return ShownDialog("Name") != nullptr; })) {
            HWND prompt = ShownDialog("Name");
            velto::test::WaitUntilOnScreen(prompt);
            velto::test::Xdotool({"type", "--delay", "40", "Laid Back"});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            SaveScreen("groove_name.png");
            added = ClickItem(prompt, IDOK) && Eventually([] { return ShownDialog("Name") == nullptr; }) &&
                    Eventually([] { return HasGroove("Laid Back"); });
        }
        if (!added) return;

        // Options > Quantize... over track 2's two bars: the groove pop-up, "Laid Back", OK.
        SelectBars(1, 1, 1 + 8 * ppq);
        opened = velto::test::ClickMenuCommand(gMainWindow, 2, 1200) &&
                 Eventually([] { return ShownDialog("Quantize") != nullptr; }) &&
                 velto::test::WaitUntilOnScreen(ShownDialog("Quantize"));
        if (!opened) return;
        HWND dialog = ShownDialog("Quantize");
        int index = -1;
        OnProgramThread([&] {
            const std::vector<GrooveEntry> list = ListGrooves();
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].name == "Laid Back") index = static_cast<int>(i);
        });
        chosen = ClickItem(dialog, 17) && ClickPopupItem(index) && Eventually([&] {
                     char text[128] = {};
                     OnProgramThread([&] { GetDlgItemTextA(dialog, 17, text, sizeof text); });
                     buttonText = text;
                     return buttonText == "Laid Back";
                 });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SaveScreen("groove_quantize_dialog.png");
        quantized = ClickItem(dialog, IDOK) && Eventually([] { return ShownDialog("Quantize") == nullptr; }) &&
                    Eventually([&] {
                        after = Starts(1);
                        return !after.empty() && after.front() != 4;
                    });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        SaveScreen("groove_quantized.png");

        // Setup > Groove Quantize > Paste Groove > Laid Back puts the groove's notes into bar 3 of
        // track 1.
        SelectBars(0, 1 + 8 * ppq, 1 + 12 * ppq);
        HMENU paste = nullptr;
        int pasteIndex = -1;
        OnProgramThread([&] {
            // The program's own grooves are listed too, by name.
            paste = MenuHandleForId(kPasteGrooveMenuId);
            for (int i = 0; paste && i < GetMenuItemCount(paste); ++i) {
                char text[128] = {};
                GetMenuStringA(paste, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
                if (std::string(text) == "Laid Back") pasteIndex = i;
            }
        });
        pasted = pasteIndex >= 0 && ClickGrooveMenu(1) && ClickPanelItem(2, paste, pasteIndex) && Eventually([&] {
                     pastedStarts = Starts(0);
                     return pastedStarts.size() == 8;
                 });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        SaveScreen("groove_pasted.png");

        // Setup > Groove Quantize > Remove Groove > Laid Back, by the keys (R opens Remove Groove
        // with its one groove highlighted, Return takes it).
        HMENU remove = nullptr;
        OnProgramThread([&] { remove = MenuHandleForId(kRemoveGrooveMenuId); });
        if (ClickGrooveMenu(0, false)) {
            velto::test::Xdotool({"key", "r"});
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            SaveScreen("groove_remove_menu.png");
            removed = velto::test::Xdotool({"key", "Return"}) && Eventually([] { return !HasGroove("Laid Back"); });
        }
    }, false);
    ASSERT_TRUE(started);
    EXPECT_TRUE(added);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(chosen) << buttonText;
    EXPECT_TRUE(quantized);
    // Each straight note of the take moves onto the late beat of the groove nearest it, in both
    // bars.
    std::vector<SInt32> expected;
    for (SInt32 beat = 0; beat < 8; ++beat) expected.push_back(1 + beat * ppq + ppq / 24 * (beat % 4 + 1));
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(pasted);
    // The groove's bar again, from bar 3.
    std::vector<SInt32> twice(expected.begin(), expected.begin() + 4);
    for (SInt32 k = 0; k < 4; ++k) twice.push_back(expected[static_cast<size_t>(k)] + 8 * ppq);
    EXPECT_EQ(pastedStarts, twice);
    EXPECT_TRUE(removed);
}
