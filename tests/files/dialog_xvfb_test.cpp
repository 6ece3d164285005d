// The file dialog on a real display, typed into and clicked by xdotool as a person does: the
// name field edits like every other field, the proposed name is replaced by what is typed, the
// file types open as a list, Enter saves and Escape cancels.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <strings.h>
#include <thread>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "tests/files/files_test_util.h"
#include "tests/support/screen.h"

using namespace files_test;
using velto::test::ClickAt;
using velto::test::WaitUntil;
using velto::test::Xdotool;

namespace {

const char kFilter[] = "Songs\0*.bysq;*.msd\0MIDI\0*.mid;*.midi;*.kar\0All Files\0*.*\0";

HWND ShownDialog()
{
    HWND d = FindWindowA("VeltoFileDialog", nullptr);
    return d && IsWindowVisible(d) ? d : nullptr;
}

// The dialog once the screen shows it as it is drawn and the keys go to it.
HWND DialogReady()
{
    if (!WaitUntil([] { return ShownDialog() != nullptr; }))
        return nullptr;
    HWND d = ShownDialog();
    return d && velto::test::WaitUntilOnScreen(d) && velto::test::WaitUntilKeyboardIn(d) ? d : nullptr;
}

// A point of the dialog's client area on the screen.
POINT OnScreen(HWND dialog, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(dialog, &p);
    return p;
}

bool Keys(std::initializer_list<const char*> keys)
{
    for (const char* k : keys) {
        if (!Xdotool({"key", k})) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return true;
}

bool Type(const std::string& text) { return Xdotool({"type", "--delay", "40", text}); }

// The name field: x 100..470, y 352..374 of the client area; the file types 384..406.
constexpr int kNameLeft = 100, kNameY = 363, kTypesX = 300, kTypesY = 395;

}  // namespace

TEST(FileDialogXvfb, TheNameFieldEditsAndTheFileTypesOpenAsAList)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);
    const fs::path folder = Home() / "Songs";
    WriteText(folder / "groove.mid", "m");

    char file[260] = "Old Name.bysq";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    const std::string start = folder.string();
    ofn.lpstrInitialDir = start.c_str();
    ofn.lpstrDefExt = "bysq";

    // Each key's effect shows in the name that is saved in the end.
    std::atomic<bool> typed{false};
    std::thread hand([&] {
        HWND d = DialogReady();
        if (!d) return;
        const POINT fieldStart = OnScreen(d, kNameLeft + 3, kNameY);
        bool ok = Type("Fresh") &&                                   // replaces the proposed name
                  Keys({"Home"}) && Type("A") &&                     // AFresh
                  Keys({"End"}) && Type("Z") &&                      // AFreshZ
                  Keys({"Left", "Left"}) && Type("-") &&             // AFres-hZ
                  Keys({"Right"}) && Type("+") &&                    // AFres-h+Z
                  Keys({"shift+Home"}) && Type("Q") &&               // QZ
                  Keys({"shift+Left", "shift+Left"}) && Type("Tu") &&  // TuZ
                  Keys({"ctrl+a"}) && Type("Tune") &&                // Tune
                  ClickAt(fieldStart.x, fieldStart.y) && Type("B") &&  // BTune
                  Keys({"Return"});
        typed = ok;
    });
    const BOOL saved = GetSaveFileNameA(&ofn);
    hand.join();
    EXPECT_TRUE(typed);
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::string(file), (folder / "BTune.bysq").string());

    // The file types: a click opens their list and leaves the choice as it was; a click on a
    // row chooses it. Opening the MIDI file shown then returns its filter.
    std::atomic<bool> listShown{false}, unchanged{false}, chosen{false};
    std::strcpy(file, "");
    hand = std::thread([&] {
        HWND d = DialogReady();
        if (!d) return;
        const POINT types = OnScreen(d, kTypesX, kTypesY);
        if (!ClickAt(types.x, types.y)) return;
        HWND list = nullptr;
        listShown = WaitUntil([&] {
            list = FindWindowA("ComboLBox", nullptr);
            return list && IsWindowVisible(list);
        });
        if (!listShown) return;
        HWND combo = GetWindow(d, GW_CHILD);
        for (; combo; combo = GetWindow(combo, GW_HWNDNEXT)) {
            char cls[32] = "";
            GetClassNameA(combo, cls, sizeof cls);
            if (!strcasecmp(cls, "ComboBox")) break;
        }
        unchanged = combo && SendMessageA(combo, CB_GETCURSEL, 0, 0) == 0;
        RECT r{};
        GetWindowRect(list, &r);
        const int row = (r.bottom - r.top - 2) / 3;
        if (!velto::test::WaitUntilOnScreen(list) || !ClickAt(r.left + 40, r.top + 1 + row + row / 2))
            return;  // the second row: MIDI
        chosen = WaitUntil([&] { return !IsWindowVisible(list) || !IsWindow(list); }) &&
                 velto::test::WaitUntilOnScreen(d);
        const POINT field = OnScreen(d, kNameLeft + 40, kNameY);
        ClickAt(field.x, field.y);
        Type("groove.mid");
        Keys({"Return"});
    });
    const BOOL opened = GetOpenFileNameA(&ofn);
    hand.join();
    EXPECT_TRUE(listShown);
    EXPECT_TRUE(unchanged);
    EXPECT_TRUE(chosen);
    ASSERT_TRUE(opened);
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    EXPECT_EQ(std::string(file), (folder / "groove.mid").string());

    // Escape cancels.
    hand = std::thread([&] {
        if (DialogReady()) Keys({"Escape"});
    });
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    hand.join();
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}
