// Pop-up menus from the string table, the frame's size menu, the document path menu of the
// Sections window's caption and the shell layer's file icons and file manager requests, in the
// running program.

#include "platform/shell/ShellApi.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/WinBackend.h"
#include "notation/framework/NotationBridge.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/PStrings.h"
#include "shell/ShellControls.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowButtons.h"
#include "shell/WindowGeometry.h"
#include "shell/remote/RemoteEvents.h"
#include "shell/remote/RemoteWindow.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/WindowKinds.h"
#include "songdb/ExplorerReveal.h"
#include "tests/support/program_run.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using velto::test::OnProgramThread;
using velto::test::RunProgram;

namespace {

void Key(UINT vk)
{
    velto::win32::InjectKey(vk, true);
    velto::win32::InjectKey(vk, false);
}

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::string ItemText(HMENU menu, int position)
{
    char text[256] = {};
    GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    return text;
}

UINT ItemState(HMENU menu, int position)
{
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_FTYPE | MIIM_ID;
    GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info);
    return info.fState | info.fType;
}

}  // namespace

TEST(ShellLayer, FileUrisAndIcons)
{
    const std::pair<std::string, std::string> uris[] = {
        {"/home/me/song.vlt", "file:///home/me/song.vlt"},
        {"/a b/c,d/e%f", "file:///a%20b/c%2Cd/e%25f"},
        {"/Lieder/M\xC3\xBCller", "file:///Lieder/M%C3%BCller"},
    };
    for (const auto& [path, uri] : uris) EXPECT_EQ(FileUriOfPath(path), uri) << path;

    const fs::path home = velto::test::TestHome();
    fs::create_directories(home / "folder");
    std::ofstream(home / "folder" / "song.vlt").put('x');
    SHFILEINFOA info{};
    EXPECT_EQ(SHGetFileInfoA((home / "nothing here").c_str(), 0, &info, sizeof info, SHGFI_ICON), 0u);
    struct Case {
        std::string path;
        const char* type;
    } cases[] = {{(home / "folder").string(), "File folder"}, {(home / "folder" / "song.vlt").string(), "File"},
                 {"/", "Drive"}};
    std::vector<std::vector<std::uint32_t>> pictures;
    for (const Case& c : cases) {
        ASSERT_NE(SHGetFileInfoA(c.path.c_str(), 0, &info, sizeof info,
                                 SHGFI_ICON | SHGFI_SMALLICON | SHGFI_TYPENAME | SHGFI_DISPLAYNAME),
                  0u);
        EXPECT_STREQ(info.szTypeName, c.type);
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels;
        ASSERT_TRUE(velto::win32::IconArgbPixels(info.hIcon, &w, &h, &pixels));
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 16);
        pictures.push_back(pixels);
        DestroyIcon(info.hIcon);
    }
    EXPECT_STREQ(info.szDisplayName, "/");
    // Each kind has its own picture.
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);

    // Showing a file asks the file manager for a window of its folder with the file selected; a
    // file that is not there asks for nothing.
    std::vector<std::vector<std::string>> commands;
    SetShellCommandRecorder(&commands);
    EXPECT_TRUE(ShellShowInFolder((home / "folder" / "song.vlt").c_str()));
    EXPECT_FALSE(ShellShowInFolder((home / "gone.vlt").c_str()));
    SetShellCommandRecorder(nullptr);
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_GE(commands[0].size(), 7u);
    EXPECT_EQ(commands[0][0], "dbus-send");
    EXPECT_EQ(commands[0][5], "org.freedesktop.FileManager1.ShowItems");
    EXPECT_EQ(commands[0][6], "array:string:" + FileUriOfPath(fs::canonical(home / "folder" / "song.vlt").string()));
}

// The string-table menus: items, numbers, checks, columns and separators; the chosen item's
// text lands in the control.
TEST(ShellControls, StringTableMenus)
{
    int rc = RunProgram("", [] {
        OnProgramThread([] {
            HMENU m = BuildStringTableMenu(40100, 40103, 0, 2, 0);
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(GetMenuItemCount(m), 4);
            EXPECT_EQ(ItemText(m, 0), "640 x 480");
            EXPECT_EQ(ItemText(m, 3), "1920 x 1080 (HD)");
            for (int i = 0; i < 4; ++i) EXPECT_EQ(GetMenuItemID(m, i), static_cast<UINT>(i + 1));
            EXPECT_FALSE(ItemState(m, 0) & MFS_CHECKED);
            EXPECT_TRUE(ItemState(m, 1) & MFS_CHECKED);
            DestroyMenu(m);

            m = BuildStringTableMenu(40100, 40103, 2, 0b1001, kMenuNumbers | kMenuCurrentMask);
            EXPECT_EQ(ItemText(m, 0), "40100");
            EXPECT_EQ(ItemText(m, 2), "40102");
            const bool checks[] = {true, false, false, true};
            for (int i = 0; i < 4; ++i) EXPECT_EQ((ItemState(m, i) & MFS_CHECKED) != 0, checks[i]) << i;
            EXPECT_FALSE(ItemState(m, 1) & MFT_MENUBARBREAK);
            EXPECT_TRUE(ItemState(m, 2) & MFT_MENUBARBREAK);
            DestroyMenu(m);

            // The keys are waiting when the menu comes up: the third item is chosen and its text
            // becomes the control's.
            HWND field = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 10, 10, 120, 20, gMainWindow,
                                         nullptr, gAppInstance, nullptr);
            SetFocus(field);
            for (int i = 0; i < 3; ++i) Key(VK_DOWN);
            Key(VK_RETURN);
            EXPECT_EQ(PopUpMenuAt(field, POINT{0, 20}, nullptr, 40100, 40103, 0, 1, 0), 3);
            char text[64] = {};
            GetWindowTextA(field, text, sizeof text);
            EXPECT_STREQ(text, "1280 x 720 (HD)");
            // Dismissed: nothing chosen, the text stays.
            Key(VK_ESCAPE);
            EXPECT_EQ(PopUpMenuAt(field, POINT{0, 20}, nullptr, 40100, 40103, 0, 1, 0), 0);
            GetWindowTextA(field, text, sizeof text);
            EXPECT_STREQ(text, "1280 x 720 (HD)");
            // A menu of the caller's below a control is kept.
            HMENU own = CreatePopupMenu();
            AppendMenuA(own, MF_STRING, 7, "Seven");
            AppendMenuA(own, MF_STRING, 9, "Nine");
            Key(VK_DOWN);
            Key(VK_DOWN);
            Key(VK_RETURN);
            EXPECT_EQ(PopUpMenuBelowControl(field, own), 9);
            EXPECT_EQ(GetMenuItemCount(own), 2);
            GetWindowTextA(field, text, sizeof text);
            EXPECT_STREQ(text, "1280 x 720 (HD)");
            DestroyMenu(own);
            DestroyWindow(field);
        });
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
}

// The Remote Control window shows the first prepared menu, every other window the second; the
// choice comes back as its command, nothing chosen (or no menu prepared) as -1.
TEST(ShellControls, WindowsPopupOfTheWindowsKind)
{
    int rc = RunProgram("", [] {
        OnProgramThread([] {
            ASSERT_NE(gRemoteWindow, nullptr);
            ASSERT_NE(gTracksWindow, nullptr);
            EXPECT_EQ(ShowWindowsPopup(gTracksWindow->window, POINT{10, 10}), -1);  // none prepared
            HMENU remote = CreatePopupMenu();
            AppendMenuA(remote, MF_STRING, 21, "Remote one");
            AppendMenuA(remote, MF_STRING, 22, "Remote two");
            HMENU other = CreatePopupMenu();
            AppendMenuA(other, MF_STRING, 31, "Other one");
            AppendMenuA(other, MF_STRING, 32, "Other two");
            AppendMenuA(other, MF_STRING, 33, "Other three");
            gWindowsPopupMenus[0] = remote;
            gWindowsPopupMenus[1] = other;
            struct Case {
                WindowRecord* window;
                int downs;
                bool escape;
                int chosen;
            } cases[] = {
                {gRemoteWindow, 2, false, 22},
                {gTracksWindow, 3, false, 33},
                {gMixerWindow, 1, false, 31},
                {gRemoteWindow, 0, true, -1},
            };
            for (const Case& c : cases) {
                for (int i = 0; i < c.downs; ++i) Key(VK_DOWN);
                Key(c.escape ? VK_ESCAPE : VK_RETURN);
                EXPECT_EQ(ShowWindowsPopup(c.window->window, POINT{20, 20}), c.chosen) << c.chosen;
            }
            // The menus stay the preparer's.
            EXPECT_EQ(GetMenuItemCount(remote), 2);
            EXPECT_EQ(GetMenuItemCount(other), 3);
            gWindowsPopupMenus[0] = gWindowsPopupMenus[1] = nullptr;
            DestroyMenu(remote);
            DestroyMenu(other);
        });
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
}

// A right click on the Sections window's caption lists the song file, each folder above it and
// the root, each with its icon; choosing a folder shows it in the file manager.
TEST(ShellControls, DocumentPathMenuOfTheSectionsCaption)
{
    const fs::path folder = velto::test::TestHome() / "Songs" / "Live" / "2026";
    fs::create_directories(folder);
    const fs::path song = folder / "set list.vlt";
    std::ofstream(song).put('x');
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> items;
    int withPictures = 0;
    bool noMenuWithoutFile = false;
    int rc = RunProgram("", [&] {
        // A song without a file has no path to show.
        OnProgramThread([&] {
            gDocumentHasFile = false;
            ShowDocumentPathMenu(gSectionsWindow->window);
            noMenuWithoutFile = !IsMenuDropDownOpen();
            gDocumentHasFile = true;
            CToPString(song.c_str(), gDocumentSpec.name);
            ShowWindow(gSectionsWindow->window, SW_SHOW);
        });
        SetShellCommandRecorder(&commands);
        // The right button pressed on the middle of the caption, as the display delivers it.
        RECT wr{};
        GetWindowRect(gSectionsWindow->window, &wr);
        POINT caption{(wr.left + wr.right) / 2, wr.top + 6};
        ScreenToClient(gMainWindow, &caption);
        velto::win32::InjectMouse(gMainWindow, caption.x, caption.y, WM_RBUTTONDOWN);
        velto::win32::InjectMouse(gMainWindow, caption.x, caption.y, WM_RBUTTONUP);
        ASSERT_TRUE(WaitFor([] { return IsMenuDropDownOpen() && TrackedMenuWindow(0); }));
        // The menu and its window are the program thread's: read and pictured there, between
        // two of the menu's own messages.
        bool tracked = false;
        OnProgramThread([&] {
            int highlighted = 0;
            HMENU menu = TrackedMenuAt(0, &highlighted);
            tracked = menu != nullptr;
            for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
                items.push_back(ItemText(menu, i));
                MENUITEMINFOA info{};
                info.cbSize = sizeof info;
                info.fMask = MIIM_BITMAP;
                GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
                if (info.hbmpItem) ++withPictures;
            }
            velto::win32::SnapshotWindowPng(TrackedMenuWindow(0),
                                            (velto::test::TestHome() / "document-path-menu.png").string());
        });
        ASSERT_TRUE(tracked);
        Key(VK_DOWN);
        Key(VK_DOWN);
        Key(VK_RETURN);
        ASSERT_TRUE(WaitFor([&] { return !IsMenuDropDownOpen(); }));
        OnProgramThread([] {});
        SetShellCommandRecorder(nullptr);
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(noMenuWithoutFile);
    // The file, then its folders upwards (at most 16 rows), the last the root.
    std::vector<std::string> expected;
    for (fs::path p = song; !p.empty(); p = p.parent_path()) {
        expected.push_back(p == p.root_path() ? "/" : p.filename().string());
        if (p == p.root_path() || expected.size() == 16) break;
    }
    EXPECT_EQ(items, expected);
    EXPECT_EQ(withPictures, static_cast<int>(items.size()));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].back(), "string:");
    EXPECT_EQ(commands[0][6], "array:string:" + FileUriOfPath(fs::canonical(folder).string()));
}

// Showing a song's file that has gone reports it and asks the file manager for nothing.
TEST(ShellControls, RevealingAMissingFileIsReported)
{
    std::vector<std::vector<std::string>> commands;
    OSErr result = noErr;
    static std::vector<std::string> shown;
    int rc = RunProgram("", [&] {
        SetShellCommandRecorder(&commands);
        SetErrorDialogProc([](ConstStr255Param text) { shown.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]); });
        OnProgramThread([&] {
            FSSpec spec{};
            CToPString((velto::test::TestHome() / "gone.vlt").c_str(), spec.name);
            result = RevealFileInExplorer(&spec);
        });
        SetShellCommandRecorder(nullptr);
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(result, fnfErr);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(commands.empty());
}

// The window buttons come from their 'CNTL' resources: the style of each procedure id, the
// Mixer's and the Remote Control window's buttons as start-up made them, a missing resource
// reported by its bit, and a click that reaches the group's handler through the frame.
TEST(ShellControls, WindowButtonsFromTheirResources)
{
    struct Style {
        SInt16 procedure, minimum;
        DWORD style;
    } styles[] = {{32, 0, 0x50001003},  {33, 0, 0x5000000C},  {47, 0, 0x50001003}, {368, 0, 0x50001000},
                  {377, 0, 0x50000003}, {409, 89, 0x5000500C}, {409, 0, 0x50001000}, {400, 89, 0x50001000},
                  {0, 0, 0x50001000},   {1008, 5, 0x50001000}};
    for (const Style& s : styles)
        EXPECT_EQ(ButtonStyleForProcedure(s.procedure, s.minimum), s.style) << s.procedure << " " << s.minimum;

    int rc = RunProgram("", [] {
        OnProgramThread([] {
            struct Button {
                HWND* table;
                int index;
                WindowRecord* owner;
                const char* title;
                DWORD style;
                RECT bounds;
            } buttons[] = {
                {gMixerButtons, 0, gMixerWindow, "Notes Off", 0x50001000, {168, 4, 230, 24}},
                {gMixerButtons, 2, gMixerWindow, "Play", 0x50001003, {72, 4, 112, 24}},
                {gMixerButtons, 6, gMixerWindow, "+ Aux", 0x50001000, {392, 4, 438, 24}},
                {gRemoteButtons, 0, gRemoteWindow, "Disable", 0x50001000, {8, 4, 58, 20}},
                {gRemoteButtons, 3, gRemoteWindow, "Insert", 0x5000500C, {340, 4, 440, 20}},
                {gRemoteButtons, 4, gRemoteWindow, "Persistent Events", 0x5000500C, {490, 4, 620, 20}},
            };
            for (const Button& b : buttons) {
                HWND w = b.table[b.index];
                ASSERT_NE(w, nullptr) << b.title;
                EXPECT_EQ(GetParent(w), b.owner->window) << b.title;
                char text[64] = "";
                GetWindowTextA(w, text, sizeof text);
                EXPECT_STREQ(text, b.title);
                const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(w, GWL_STYLE));
                EXPECT_EQ(style & 0xF000FFFF, b.style) << b.title;
                RECT r{};
                GetWindowRect(w, &r);
                MapWindowPoints(nullptr, b.owner->window, reinterpret_cast<POINT*>(&r), 2);
                EXPECT_EQ(r.left, b.bounds.left) << b.title;
                EXPECT_EQ(r.top, b.bounds.top) << b.title;
                EXPECT_EQ(r.right - r.left, b.bounds.right - b.bounds.left) << b.title;
                EXPECT_EQ(r.bottom - r.top, b.bounds.bottom - b.bounds.top) << b.title;
                ButtonHandler found;
                ASSERT_TRUE(FindButtonHandler(w, &found)) << b.title;
                EXPECT_EQ(found.index, b.index);
                EXPECT_EQ(found.table, b.table);
                EXPECT_EQ(found.owner, b.owner->window);
            }
            ButtonHandler zoom;
            ASSERT_TRUE(FindButtonHandler(gTracksZoomButtons[3], &zoom));
            EXPECT_EQ(zoom.index, 3);
            EXPECT_FALSE(FindButtonHandler(gMainWindow, &zoom));

            // 7017 and 7018 exist, 7019 does not: only its bit is set.
            HWND made[3] = {};
            EXPECT_EQ(CreateWindowButtons(gMixerWindow, 7017, 3, made), 0b100u);
            EXPECT_EQ(made[2], nullptr);
            for (HWND m : made)
                if (m) DestroyWindow(m);
            EXPECT_EQ(CreateButtonFromResource(gRemoteWindow, 20100), nullptr);
            EXPECT_EQ(CreateButtonFromResource(nullptr, 5050), nullptr);

            // Disable, clicked, disables the selected event of the shown list.
            gRemoteView = 1;
            ASSERT_EQ(InsertRemoteTemplate(1), noErr);
            Handle list = CurrentRemoteEventList();
            const size_t last = RemoteEventCount(list) - 1;
            EXPECT_EQ(RemoteEvents(list)[last].flags & kRemoteDisabled, 0);
            SendMessageA(gRemoteButtons[0], BM_CLICK, 0, 0);
            list = CurrentRemoteEventList();
            EXPECT_NE(RemoteEvents(list)[last].flags & kRemoteDisabled, 0);
            SendMessageA(gRemoteButtons[1], BM_CLICK, 0, 0);
            list = CurrentRemoteEventList();
            EXPECT_EQ(RemoteEvents(list)[last].flags & kRemoteDisabled, 0);
        });
    });
    EXPECT_EQ(rc, 0);
}

// A table of four-byte entries keeps the entries that fit its new count; new entries are zero,
// and a negative count leaves it as it was.
TEST(ShellControls, LongTableKeepsTheEntriesThatFit)
{
    Handle table = nullptr;
    ASSERT_EQ(ResizeLongTable(&table, 4), noErr);
    auto entries = [&] {
        std::vector<SInt32> out(static_cast<size_t>(GetHandleSize(table) / 4));
        if (!out.empty()) std::memcpy(out.data(), *table, out.size() * 4);
        return out;
    };
    EXPECT_EQ(entries(), (std::vector<SInt32>{0, 0, 0, 0}));
    for (SInt32 i = 0; i < 4; ++i) reinterpret_cast<SInt32*>(*table)[i] = i + 1;
    struct Case {
        SInt32 count;
        OSErr result;
        std::vector<SInt32> entries;
    } cases[] = {
        {6, noErr, {1, 2, 3, 4, 0, 0}},
        {2, noErr, {1, 2}},
        {-1, memFullErr, {1, 2}},
        {3, noErr, {1, 2, 0}},
        {0, noErr, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResizeLongTable(&table, c.count), c.result) << c.count;
        EXPECT_EQ(entries(), c.entries) << c.count;
    }
    DisposeHandle(table);
}

// The windows that share the Notation window's activation start the notation editor, but the
// Notation window stays hidden behind them (its score would show in their gaps); shown from the
// Windows menu, it comes with its score.
TEST(ShellControls, ListWindowsBroughtForwardLeaveTheNotationWindowHidden)
{
    int rc = RunProgram("", [] {
        OnProgramThread([] {
            ASSERT_NE(gNotationWindow, nullptr);
            // Windows menu items: Tracks, Event Editor, Section Event Editor, Mixer, Remote Control.
            for (SInt16 item : {6, 8, 9, 10, 16}) {
                ShowWindowOfMenuItem(item);
                EXPECT_TRUE(IsScoreReady()) << item;
                EXPECT_FALSE(IsWindowVisible(gNotationWindow->window)) << item;
            }
            ShowWindowOfMenuItem(13);
            EXPECT_TRUE(IsWindowVisible(gNotationWindow->window));
            EXPECT_TRUE(IsScoreReady());
            EXPECT_NE(CurrentScoreDocument(), nullptr);
        });
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
}
