// A Debian plug-in's own editor in a window of ours under Xvfb: the plug-in makes its X window
// inside ours at the size it reports, gets its idle calls, keeps its place through the stored
// chain, comes back in front in its stacking order, and closes with its window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginInstance.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "tests/support/services.h"

// Xlib defines None and Bool as macros, so it comes last.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

void PumpFor(DWORD ms)
{
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        IdlePluginEditors();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The X windows inside one of ours, with their sizes.
struct XChild {
    int width, height;
};
std::vector<XChild> ChildrenOf(Display* x, std::uintptr_t window)
{
    std::vector<XChild> out;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x, static_cast<::Window>(window), &root, &parent, &children, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a)) out.push_back({a.width, a.height});
    }
    if (children) XFree(children);
    return out;
}

SInt32 FindPlugin(const char* name)
{
    for (SInt32 i = 0; i < PluginCount(); ++i)
        if (PluginInfoName(PluginInfoAt(i)).find(name) != std::string::npos) return i;
    return -1;
}

TEST(PluginEditors, ADebianEditorOpensInOurWindowKeepsItsPlaceAndClosesWithIt)
{
    const fs::path folder = "/usr/lib/vst";
    if (!fs::exists(folder / "Nekobi-vst.so")) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    setenv("VST_PATH", folder.c_str(), 1);
    ASSERT_EQ(SearchPlugins(false), 0);
    const SInt32 nekobi = FindPlugin("Nekobi");
    ASSERT_GE(nekobi, 0);

    PluginInstance* chain = nullptr;
    ASSERT_EQ(LoadPlugin(&chain, nekobi, 0, 48000.0, kLoadSilent), 0);
    ASSERT_TRUE(chain->flags & 0x04) << "Nekobi has an editor of its own";
    ASSERT_EQ(OpenPluginEditor(chain, nullptr, nullptr, -1, true, false), noErr);
    PluginEditorWindow* record = EditorRecordOfInstance(chain);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->opened);
    EXPECT_TRUE(chain->flags & 0x01);
    const int width = record->rect[3] - record->rect[1], height = record->rect[2] - record->rect[0];
    EXPECT_GT(width, 100);
    EXPECT_GT(height, 50);
    HWND window = record->window;
    RECT bounds;
    GetWindowRect(window, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, width);
    EXPECT_EQ(bounds.bottom - bounds.top, height);
    // The plug-in's own X window lies inside ours, at its size; opening it again only shows it.
    const std::uintptr_t native = velto::win32::NativeWindowId(window);
    ASSERT_NE(native, 0u);
    const UInt32 idleBefore = gEditorIdleCalls;
    PumpFor(300);
    EXPECT_GT(gEditorIdleCalls, idleBefore);
    const std::vector<XChild> inside = ChildrenOf(x, native);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].width, width);
    EXPECT_EQ(inside[0].height, height);
    EXPECT_EQ(OpenPluginEditor(chain, nullptr, nullptr, -1, true, false), noErr);
    EXPECT_EQ(gPluginEditors.size(), 1u);

    // The stored chain keeps the window's place: the instance made from it opens there.
    SetWindowPos(window, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    PumpFor(100);
    Handle stored = SerializeChain(chain);
    ASSERT_NE(stored, nullptr);
    PluginInstance* again = InstantiateStoredChain(stored, 48000.0, 256, nullptr, true);
    ASSERT_NE(again, nullptr);
    PluginEditorWindow* restored = EditorRecordOfInstance(again);
    ASSERT_NE(restored, nullptr);
    EXPECT_FALSE(restored->opened) << "waits for OpenPendingEditors";
    EXPECT_EQ(restored->position[0], 200);
    EXPECT_EQ(restored->position[1], 300);
    HWND front = OpenPendingEditors();
    EXPECT_EQ(front, EditorRecordOfInstance(again)->window);
    EXPECT_TRUE(EditorRecordOfInstance(again)->opened);
    RECT placed;
    GetWindowRect(front, &placed);
    EXPECT_EQ(placed.left, 300);
    EXPECT_EQ(placed.top, 200);

    // Closing the window closes the editor and forgets it; releasing an instance closes its own.
    SendMessageA(window, WM_CLOSE, 0, 0);
    PumpFor(100);
    EXPECT_EQ(EditorRecordOfInstance(chain), nullptr);
    EXPECT_FALSE(chain->flags & 0x01);
    EXPECT_FALSE(IsWindow(window));
    while (again) again = RemoveChainItem(again, 0, nullptr, false);
    EXPECT_TRUE(gPluginEditors.empty());
    EXPECT_FALSE(IsWindow(front));

    // A place off the screen comes back at the screen's middle height, 25 from its left.
    const SInt16 off[2] = {5000, 4000};
    ASSERT_EQ(OpenPluginEditor(chain, off, nullptr, 3, false, false), noErr);
    ASSERT_NE(EditorRecordOfInstance(chain), nullptr);
    RECT moved;
    GetWindowRect(EditorRecordOfInstance(chain)->window, &moved);
    EXPECT_EQ(moved.left, 25);
    EXPECT_GT(moved.top, 200);
    EXPECT_LT(moved.top, 600);
    EXPECT_FALSE(EditorRecordOfInstance(chain)->opened) << "a stacking place waits for OpenPendingEditors";

    while (chain) chain = RemoveChainItem(chain, 0, nullptr, false);
    EXPECT_TRUE(gPluginEditors.empty());
    DisposeHandle(stored);

    // The rest of the editors' rules: no room refuses to open one, the floating option keeps it
    // over the program's windows, and an undo snapshot shows again what was shown and closes
    // what was not.
    const SInt32 mverb = FindPlugin("MVerb");
    ASSERT_GE(mverb, 0);
    PluginInstance* a = nullptr;
    PluginInstance* b = nullptr;
    ASSERT_EQ(LoadPlugin(&a, nekobi, 0, 48000.0, kLoadSilent), 0);
    ASSERT_EQ(LoadPlugin(&b, mverb, 0, 48000.0, kLoadSilent), 0);

    // Below 64 KB of room no editor opens.
    ToolboxTestSetFreeMemory(32 * 1024);
    EXPECT_EQ(OpenPluginEditor(a, nullptr, nullptr, -1, true, false), memFullErr);
    ToolboxTestSetFreeMemory(-1);
    ASSERT_NE(EditorRecordOfInstance(a), nullptr);
    EXPECT_FALSE(EditorRecordOfInstance(a)->opened);
    EXPECT_FALSE(a->flags & 0x01);
    ASSERT_EQ(OpenPluginEditor(a, nullptr, nullptr, -1, true, false), noErr);
    EXPECT_TRUE(EditorRecordOfInstance(a)->opened);
    EXPECT_FALSE(GetWindowLongA(EditorRecordOfInstance(a)->window, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // A plug-in with the floating option: its editor stays over the program's windows, centred
    // over the screen.
    PluginInfoAt(mverb)->flags |= kFloatingEditorOption;
    ASSERT_EQ(OpenPluginEditor(b, nullptr, nullptr, -1, true, false), noErr);
    HWND floating = EditorRecordOfInstance(b)->window;
    EXPECT_TRUE(GetWindowLongA(floating, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT r;
    GetWindowRect(floating, &r);
    EXPECT_NEAR((r.left + r.right) / 2, 640, 2);
    PumpFor(100);

    // A snapshot while both are shown; one hidden since is shown again. One taken while only the
    // first was shown closes the second.
    Handle both = SnapshotEditorWindows(nullptr);
    ASSERT_NE(both, nullptr);
    ShowWindow(floating, SW_HIDE);
    EXPECT_EQ(SnapshotEditorWindows(both), nullptr);
    EXPECT_TRUE(IsWindowVisible(floating));
    ShowWindow(floating, SW_HIDE);
    Handle first = SnapshotEditorWindows(nullptr);
    ShowWindow(floating, SW_SHOWNORMAL);
    SnapshotEditorWindows(first);
    PumpFor(100);
    EXPECT_EQ(EditorRecordOfInstance(b), nullptr);
    EXPECT_FALSE(IsWindow(floating));
    EXPECT_FALSE(b->flags & 0x01) << "the editor was closed with its window";
    ASSERT_NE(EditorRecordOfInstance(a), nullptr);
    EXPECT_TRUE(IsWindowVisible(EditorRecordOfInstance(a)->window));
    DisposeHandle(both);
    DisposeHandle(first);

    PluginInfoAt(mverb)->flags &= ~kFloatingEditorOption;
    while (a) a = RemoveChainItem(a, 0, nullptr, false);
    while (b) b = RemoveChainItem(b, 0, nullptr, false);
    EXPECT_TRUE(gPluginEditors.empty());
    DisposePluginDatabase();
    XCloseDisplay(x);
}

// Keys become the VST key codes: letters in lower case, the keys without a character by their
// virtual key, the modifiers as given.
TEST(PluginEditors, KeysBecomeTheVstKeyCodesThePlugInsRead)
{
    const struct {
        SInt32 character, key;
        UInt8 modifiers;
        VstInt32 vstCharacter;
        unsigned char virt;
    } kCases[] = {
        {'A', 0, 1, 'a', 0},         {'z', 0, 0, 'z', 0},        {'(', 0, 0, '(', 0},        {0x08, VK_BACK, 0, 0x08, 1},
        {0x0D, VK_RETURN, 8, 0x0D, 4}, {0x1B, VK_ESCAPE, 0, 0x1B, 6}, {' ', VK_SPACE, 2, ' ', 7},  {0, VK_LEFT, 0, 0, 11},
        {0, VK_UP, 0, 0, 12},        {0, VK_RIGHT, 0, 0, 13},    {0, VK_DOWN, 0, 0, 14},     {0, VK_PRIOR, 0, 0, 15},
        {0, VK_NEXT, 0, 0, 8},       {0, VK_HOME, 0, 0, 10},     {0, VK_END, 0, 0, 9},       {0, 0x2E, 0, 0, 22},
        {0, 0x60, 0, 0, 24},         {0, 0x70, 0, 0, 40},        {0, 0x7B, 0, 0, 51},        {0, 0x90, 0, 0, 52},
        {0, VK_MENU, 0, 0, 56},      {0, 'A', 0, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.character << " " << c.key);
        const VstKeyCode code = MakeVstKeyCode(c.character, c.key, c.modifiers);
        EXPECT_EQ(code.character, c.vstCharacter);
        EXPECT_EQ(code.virt, c.virt);
        EXPECT_EQ(code.modifier, c.modifiers);
    }
    PluginInstance closed;
    EXPECT_EQ(PluginEditKey(&closed, 'a', 0, 0), kEditorKeyNotTaken) << "a closed editor takes no keys";
}

}  // namespace
