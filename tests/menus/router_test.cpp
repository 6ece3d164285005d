// The program's menu bar from its resources, the route table and the command dispatcher.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "shell/ColorSchemes.h"
#include "shell/Win32Resources.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/MenuBar.h"
#include "shell/MenuCommands.h"
#include "shell/MenuState.h"
#include "shell/prefs_services.h"
#include "songdb/SongModel.h"
#include "tests/shell/shell_test_util.h"

namespace {

LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The program's menu bar, loaded from its fork, on a frame window, with the route table built.
class ProgramMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ResFileRefNum ref = OpenProgramForkCopy();
        ASSERT_NE(ref, kResFileNotOpened);
        programFork = ref;
        UseResFile(ref);
        ASSERT_GE(InstallWin32MenuTemplates(), 1);
        ASSERT_GE(InstallWin32AcceleratorTables(), 1);
        bar = LoadMenuA(nullptr, MAKEINTRESOURCEA(109));
        ASSERT_NE(bar, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = Plain;
        wc.lpszClassName = "ROUTERFRAME";
        RegisterClassA(&wc);
        gMainWindow = CreateWindowExA(0, "ROUTERFRAME", "Velto", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, bar,
                                      nullptr, nullptr);
        BuildMenuBarHandles(bar);
    }
    void TearDown() override
    {
        DestroyWindow(gMainWindow);
        gMainWindow = nullptr;
        // The fork takes the resource handles it handed out with it.
        if (programFork != kResFileNotOpened) CloseResFile(programFork);
    }
    static std::string ItemText(SInt16 menuId, SInt16 item)
    {
        char t[256] = "";
        GetMenuStringA(MenuHandleForId(menuId), static_cast<UINT>(item - 1), t, sizeof t, MF_BYPOSITION);
        return t;
    }
    HMENU bar = nullptr;
    ResFileRefNum programFork = kResFileNotOpened;
};

}  // namespace

TEST_F(ProgramMenus, EveryRoutedMenuIsFoundWithItsIdAndItemsMatchTheirIds)
{
    for (const MenuRoute& r : gMenuHandleTable) {
        ASSERT_NE(r.menu, nullptr) << r.menuId;
        EXPECT_EQ(GetMenuId(r.menu), r.menuId);
    }
    ASSERT_NE(HelpMenuHandle(), nullptr);
    EXPECT_EQ(GetMenuId(HelpMenuHandle()), kHelpMenuId);
    // Every plain item of a routed top-level menu carries first id + position.
    for (SInt16 id : {kFileMenuId, kEditMenuId, kOptionsMenuId, kWindowsMenuId, kSwitchesMenuId, kSpecialMenuId,
                      kSetupMenuId, kAudioMenuId, kVideoMenuId, kMidiMessagesMenuId}) {
        const MenuRoute* r = FindMenuRoute(id);
        int n = GetMenuItemCount(r->menu);
        for (int i = 0; i < n; ++i) {
            UINT cmd = GetMenuItemID(r->menu, i);
            if (cmd == static_cast<UINT>(-1) || cmd == 0) continue;  // pop-up entries and separators
            if (id == kFileMenuId && cmd == 105) continue;           // Quit has its own id
            EXPECT_EQ(cmd, r->firstId + static_cast<UINT>(i)) << id << " position " << i;
        }
    }
    struct Text {
        SInt16 menu, item;
        const char* text;
    };
    for (Text t : {Text{kFileMenuId, 13, "&Revert"}, Text{kFileMenuId, 31, "&Print...."},
                   Text{kWindowsMenuId, 10, "&Mixer\tCtrl+I"}, Text{kSpecialMenuId, 29, "Reset &Windows"},
                   Text{kSetupMenuId, 25, "MIDI &Setup...\tF2"}, Text{kAudioMenuId, 5, "Scale &Amplitube..."},
                   Text{kMidiMessagesMenuId, 7, "All Notes Off\tAlt+."}})
        EXPECT_EQ(ItemText(t.menu, t.item), t.text);
    // The Open item lives in the Open submenu but belongs to the File block.
    EXPECT_EQ(GetMenuItemID(MenuHandleForId(kRecentDocumentsMenuId), 0), 1001u);
}

TEST_F(ProgramMenus, CommandIdsResolveToTheirMenuAndItem)
{
    struct Case {
        UInt16 id;
        SInt16 menu, item;  // menu 0: no block holds the id
    };
    const Case cases[] = {
        {1000, kFileMenuId, 1},       {1001, kFileMenuId, 2},        {1030, kFileMenuId, 31},
        {118, kWindowsMenuId, 1},     {140, kWindowsMenuId, 23},     {141, 0, 0},
        {105, 0, 0},                  {104, 0, 0},                   {1126, kEditMenuId, 27},
        {1127, 0, 0},                 {1130, kTrackOperationMenuId, 1}, {1137, kTrackOperationMenuId, 8},
        {1164, kAudioMenuId, 15},     {1165, kVideoMenuId, 1},       {1167, kVideoMenuId, 3},
        {1168, 0, 0},                 {1170, kExpandMenuId, 1},      {1180, kMidiMessagesMenuId, 1},
        {1197, kMidiMessagesMenuId, 18}, {1200, kOptionsMenuId, 1},  {1298, kSpecialMenuId, 1},
        {1326, kSpecialMenuId, 29},   {1360, kRestoreCueMenuId, 1},  {1363, kRestoreCueMenuId, 4},
        {1364, kSetCueMenuId, 1},     {1402, kSwitchesMenuId, 3},    {1472, kQuantizeModeMenuId, 3},
        {1524, kSetupMenuId, 25},     {1550, kColorSchemesMenuId, 1}, {1560, kRewireMenuId, 1},
        {1572, kHelpMenuId, 3},       {1576, kHelpMenuId, 7},        {1577, 0, 0},
        {2100, kPluginsMenuId, 1},    {2101, 0, 0},                  {6000, kRecentDocumentsMenuId, 1},
    };
    for (const Case& c : cases) {
        SInt16 menu = 0, item = 0;
        bool found = ResolveMenuCommand(c.id, &menu, &item);
        EXPECT_EQ(found, c.menu != 0) << c.id;
        EXPECT_EQ(menu, c.menu) << c.id;
        EXPECT_EQ(item, c.item) << c.id;
    }
}

TEST_F(ProgramMenus, ABlockNeverTakesTheFirstCommandOfTheNext)
{
    // Color Schemes grows with the schemes; with twelve of them its block reaches past 1560, the
    // first id of the Rewire menu, which is still Rewire's.
    HMENU schemes = MenuHandleForId(kColorSchemesMenuId);
    DeleteMenuItemsFrom(schemes, 0);
    gMenuCommandIdCounter = 1550;
    for (int i = 0; i < 12; ++i) {
        std::string name = "Scheme " + std::to_string(i);
        unsigned char p[256];
        p[0] = static_cast<unsigned char>(name.size());
        std::memcpy(p + 1, name.data(), name.size());
        AppendMenuItemString(schemes, p, 0);
    }
    SInt16 menu = 0, item = 0;
    ASSERT_TRUE(ResolveMenuCommand(1561, &menu, &item));
    EXPECT_EQ(menu, kColorSchemesMenuId);  // 1561 is the twelfth scheme: Color Schemes is tried first
    ASSERT_TRUE(ResolveMenuCommand(1559, &menu, &item));
    EXPECT_EQ(menu, kColorSchemesMenuId);
    EXPECT_EQ(item, 10);

    // The last id of a block plus one is refused by the block itself.
    HMENU audio = MenuHandleForId(kAudioMenuId);
    EXPECT_TRUE(DispatchMenuRange(kAudioMenuId, 1150, audio, 1164));
    EXPECT_FALSE(DispatchMenuRange(kAudioMenuId, 1150, audio, 1165));
    EXPECT_FALSE(DispatchMenuRange(kAudioMenuId, 1150, audio, 1149));
    EXPECT_FALSE(DispatchMenuRange(kAudioMenuId, 1150, nullptr, 1150));
}

TEST_F(ProgramMenus, AcceleratorTableHasEveryKey)
{
    HACCEL table = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(109));
    ASSERT_NE(table, nullptr);
    ACCEL entries[100];
    int n = CopyAcceleratorTableA(table, entries, 100);
    // Alt+F is no accelerator: it opens the File menu.
    ASSERT_EQ(n, 74);
    auto find = [&](BYTE flags, WORD key) {
        for (int i = 0; i < n; ++i)
            if (entries[i].fVirt == flags && entries[i].key == key) return static_cast<int>(entries[i].cmd);
        return -1;
    };
    EXPECT_EQ(find(FVIRTKEY | FCONTROL, VK_OEM_PERIOD), 100);
    EXPECT_EQ(find(FVIRTKEY | FALT | FSHIFT, VK_DOWN), 87);
    EXPECT_EQ(find(FVIRTKEY | FALT, VK_DOWN), 89);
    EXPECT_EQ(find(FALT, '/'), 128);
    EXPECT_EQ(find(FVIRTKEY | FCONTROL | FALT, 'J'), 119);
    EXPECT_EQ(find(FVIRTKEY, VK_F2), 1524);
    EXPECT_EQ(find(FVIRTKEY | FCONTROL, '8'), 1367);
    EXPECT_EQ(find(FVIRTKEY | FALT, 'F'), -1);
    DestroyAcceleratorTable(table);
}

TEST_F(ProgramMenus, DispatcherKeepsTheBusyFlagAndIgnoresUnknownMenus)
{
    for (UInt8 before : {UInt8{0}, UInt8{1}}) {
        gBusyFlag = before;
        EXPECT_EQ(DoMenuCommand(1234, 1), kUnknownMenuResult);
        EXPECT_EQ(gBusyFlag, before);
        EXPECT_EQ(DoMenuCommand(kSetupMenuId, 13), 0);
        EXPECT_EQ(gBusyFlag, before);
    }
    // Font and menu 84 do nothing and succeed.
    EXPECT_EQ(DoMenuCommand(kFontMenuId, 3), 0);
    EXPECT_EQ(DoMenuCommand(84, 1), 0);
}

TEST_F(ProgramMenus, AcceleratorOnlyCommands)
{
    // An accelerator (code 1) clears the modifier word first; Alt+Left and Alt+Right set bit 0x800.
    gAcceleratorModifiers = 0x0001;
    EXPECT_TRUE(RouteMenuCommand(gMainWindow, MAKEWPARAM(91, 1), 0));
    EXPECT_EQ(gAcceleratorModifiers, 0x800);
    gAcceleratorModifiers = 0x0001;
    EXPECT_TRUE(RouteMenuCommand(gMainWindow, MAKEWPARAM(93, 0), 0));
    EXPECT_EQ(gAcceleratorModifiers, 0x0001);  // a menu command leaves it

    // Ctrl+period marks the next key event only while the transport is stopped.
    gTransportRunning = 0;
    gCommandPeriodFlag = false;
    EXPECT_TRUE(RouteMenuCommand(gMainWindow, MAKEWPARAM(100, 1), 0));
    EXPECT_TRUE(gCommandPeriodFlag);
    gTransportRunning = 1;
    EXPECT_TRUE(RouteMenuCommand(gMainWindow, MAKEWPARAM(100, 1), 0));
    EXPECT_FALSE(gCommandPeriodFlag);
    gTransportRunning = 0;

    // Ids that no block holds go back to the default window procedure.
    EXPECT_FALSE(RouteMenuCommand(gMainWindow, MAKEWPARAM(1127, 0), 0));
    EXPECT_FALSE(RouteMenuCommand(gMainWindow, MAKEWPARAM(3000, 0), 0));
    EXPECT_TRUE(RouteMenuCommand(gMainWindow, MAKEWPARAM(1165, 0), 0));
}

TEST(MacMenus, ItemsByNumberWithSeparatorsDataAndSubmenus)
{
    HMENU m = NewPopupMenuWithId(kTempPopupMenuId);
    EXPECT_EQ(GetMenuId(m), kTempPopupMenuId);
    gMenuCommandIdCounter = 300;
    unsigned char one[] = {3, 'O', 'n', 'e'}, dash[] = {1, '-'}, two[] = {3, 'T', 'w', 'o'};
    AppendMenuItemString(m, one, 0);
    AppendMenuItemString(m, dash, 0);  // a separator still takes an id
    AppendMenuItemString(m, two, 0);
    EXPECT_EQ(gMenuCommandIdCounter, 303);
    EXPECT_EQ(GetMenuItemID(m, 2), 302u);
    EXPECT_NE(GetMenuState(m, 1, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_EQ(AppendMenuItemLiteral(m, "Literal & more"), 4);
    Str255 text;
    GetMenuItemString(m, 4, text);
    EXPECT_EQ(Text(text), "Literal & more");
    GetMenuItemString(m, 9, text);
    EXPECT_EQ(text[0], 0);

    SetMenuItemEnable(m, 0, false);  // item 0 does nothing
    SetMenuItemEnable(m, 3, false);
    EXPECT_FALSE(IsMenuItemEnabled(m, 3));
    EXPECT_TRUE(IsMenuItemEnabled(m, 1));
    EXPECT_FALSE(IsMenuItemEnabled(m, 9));
    SetMenuItemChecked(m, 1, true);
    EXPECT_TRUE(IsMenuItemChecked(m, 1));
    EXPECT_EQ(SetMenuItemData(m, 3, 4711), noErr);
    EXPECT_EQ(GetMenuItemData(m, 3), 4711);
    EXPECT_EQ(GetMenuItemData(m, 9), -50);
    EXPECT_EQ(SetMenuItemData(m, 9, 1), -50);

    HMENU sub = CreatePopupMenu();
    EXPECT_EQ(AttachSubmenu(m, 3, 75, sub), noErr);
    EXPECT_EQ(GetSubMenu(m, 2), sub);
    EXPECT_EQ(GetMenuId(sub), 75);
    EXPECT_EQ(AttachSubmenu(m, 9, 75, sub), -50);

    DeleteMenuItemsFrom(m, 1);
    EXPECT_EQ(GetMenuItemCount(m), 1);
    EXPECT_FALSE(IsMenu(sub));  // deleted with its item
    EXPECT_EQ(DisposeMenuTree(m), noErr);
    EXPECT_FALSE(IsMenu(m));
    EXPECT_EQ(DisposeMenuTree(m), noErr);  // not a menu any more: nothing happens
}

namespace {

Handle Bytes(const std::vector<UInt8>& bytes)
{
    Handle h = nullptr;
    PtrToHand(bytes.data(), &h, static_cast<long>(bytes.size()));
    return h;
}

// A resource file of the test's own, current while the test runs.
ResFileRefNum ScratchResFile(const char* name)
{
    std::string path = (velto::test::TestHome() / name).string();
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    FSpCreateResFile(&spec, 0, 0, smSystemScript);
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    UseResFile(ref);
    return ref;
}

// A Mac 'MENU' resource: id, enable flags and title, then items of text, icon, key, mark, style.
std::vector<UInt8> MacMenu(UInt32 enable, const std::vector<std::tuple<std::string, UInt8, UInt8>>& items)
{
    std::vector<UInt8> b(10, 0);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<UInt8>(enable >> s));
    b.push_back(4);
    for (char c : std::string("Menu")) b.push_back(static_cast<UInt8>(c));
    for (auto& [text, key, mark] : items) {
        b.push_back(static_cast<UInt8>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
        b.insert(b.end(), {0, key, mark, 0});
    }
    b.push_back(0);
    return b;
}

}  // namespace

TEST(MacMenus, ResourceNamesAreSortedWithoutCaseWithConsecutiveIds)
{
    ResFileRefNum ref = ScratchResFile("grooves");
    ASSERT_NE(ref, kResFileNotOpened);
    const char* names[] = {"swing 16", "Basic", "-Dash", "shuffle", "basic"};
    SInt16 id = 128;
    for (const char* n : names) {
        PStr p(n);
        AddResource(Bytes({1, 2}), FourCharCode("GRVE"), id++, p);
    }
    HMENU menu = nullptr;
    gMenuCommandIdCounter = 1700;
    ASSERT_EQ(NewResourceNameMenu(&menu, kPasteGrooveMenuId, FourCharCode("GRVE")), noErr);
    ASSERT_EQ(GetMenuItemCount(menu), 5);
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        char t[64];
        GetMenuStringA(menu, static_cast<UINT>(i), t, sizeof t, MF_BYPOSITION);
        order.push_back(t);
        EXPECT_EQ(GetMenuItemID(menu, i), 1700u + static_cast<UINT>(i));
    }
    // "Basic" and "basic" compare equal: they stand together, in the order the sort leaves them;
    // a name beginning with "-" is an item, not a separator.
    EXPECT_EQ(order[0], "-Dash");  // '-' sorts before letters
    EXPECT_TRUE((order[1] == "Basic" && order[2] == "basic") || (order[1] == "basic" && order[2] == "Basic"));
    EXPECT_EQ(order[3], "shuffle");
    EXPECT_EQ(order[4], "swing 16");
    EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    CloseResFile(ref);
}

TEST(MacMenus, MenuFromMacResourceTakesAnIdPerItemAndGreysDisabledOnes)
{
    ResFileRefNum ref = ScratchResFile("menus");
    ASSERT_NE(ref, kResFileNotOpened);
    // Items 1 and 3 enabled (bit 0 is the whole menu), item 2 a separator, item 4 disabled.
    AddResource(Bytes(MacMenu(0x0B, {{"Cut", 0, 0}, {"-", 0, 0}, {"Paste", 0, 0}, {"Clear", 0, 0}})),
                FourCharCode("MENU"), 506, nullptr);
    // A truncated one ends its list where the damage starts.
    std::vector<UInt8> cut = MacMenu(0xFF, {{"One", 0, 0}, {"Two", 0, 0}});
    cut.resize(cut.size() - 6);
    AddResource(Bytes(cut), FourCharCode("MENU"), 507, nullptr);

    HMENU m = NewMenuFromResource(506, 1200);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetMenuId(m), 506);
    ASSERT_EQ(GetMenuItemCount(m), 4);
    EXPECT_NE(GetMenuState(m, 1, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_EQ(GetMenuItemID(m, 2), 1202u);  // the separator used up 1201
    EXPECT_EQ(gMenuCommandIdCounter, 1204);
    EXPECT_TRUE(IsMenuItemEnabled(m, 1));
    EXPECT_TRUE(IsMenuItemEnabled(m, 3));
    EXPECT_FALSE(IsMenuItemEnabled(m, 4));

    HMENU damaged = NewMenuFromResource(507, 0);
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(GetMenuItemCount(damaged), 1);
    EXPECT_EQ(NewMenuFromResource(999, 0), nullptr);
    CloseResFile(ref);
}

TEST_F(ProgramMenus, RepeatLastKeepsItsWordingAndNamesTheLastPlugin)
{
    SetRepeatLastText();
    EXPECT_EQ(ItemText(kPluginsMenuId, 1), "&Repeat Last...");
    EXPECT_FALSE(IsMenuItemEnabled(MenuHandleForId(kPluginsMenuId), 1));
    for (const char* name : {"Reverb", "Delay"}) {
        std::snprintf(gLastAppliedPluginName, sizeof gLastAppliedPluginName, "%s", name);
        SetRepeatLastText();
        EXPECT_EQ(ItemText(kPluginsMenuId, 1), std::string("&Repeat Last... ") + name);
        EXPECT_TRUE(IsMenuItemEnabled(MenuHandleForId(kPluginsMenuId), 1));
    }
}

TEST_F(ProgramMenus, ModeMenusSetTheirValues)
{
    struct Case {
        SInt16 menu, item;
        UInt8* value;
        UInt8 expected;
    };
    gNoteEditorQuantize = 1;  // on: it follows the quantize mode
    const Case cases[] = {
        {kQuantizeModeMenuId, 3, &gQuantizeMode, 3},    {kQuantizeModeMenuId, 3, &gNoteEditorQuantize, 3},
        {kZeroCrossingMenuId, 1, &gZeroCrossingMode, 0}, {kZeroCrossingMenuId, 4, &gZeroCrossingMode, 3},
        {kChordTypeMenuId, 10, &gChordType, 9},         {kChordEntryMenuId, 4, &gChordEntryMethod, 4},
        {kStyleMenuId, 3, &gFrontTextStyle, 0x02},      {kStyleMenuId, 2, &gFrontTextStyle, 0x03},
        {kStyleMenuId, 3, &gFrontTextStyle, 0x01},      {kStyleMenuId, 1, &gFrontTextStyle, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DoMenuCommand(c.menu, c.item), 0);
        EXPECT_EQ(*c.value, c.expected) << c.menu << " item " << c.item;
    }
    UInt8 quantize = gQuantizeMode;
    DoMenuCommand(kQuantizeModeMenuId, 6);
    EXPECT_EQ(gSnapExternalDragsToMeasures, 1);
    EXPECT_EQ(gQuantizeMode, quantize);  // item 6 is the snap toggle, not a mode
    DoMenuCommand(kQuantizeModeMenuId, 6);
    EXPECT_EQ(gSnapExternalDragsToMeasures, 0);
}

TEST_F(ProgramMenus, ColorSchemeItemsNameTheirSchemes)
{
    ResFileRefNum ref = ScratchResFile("schemes");
    ASSERT_NE(ref, kResFileNotOpened);
    PStr light("Light"), dark("Dark");
    AddResource(Bytes(std::vector<UInt8>(768, 0)), FourCharCode("MSTL"), 141, light);
    AddResource(Bytes(std::vector<UInt8>(768, 0)), FourCharCode("MSTL"), 140, dark);
    RefillColorSchemeMenu();
    // The two beside the shipped schemes, sorted by name.
    ASSERT_EQ(ItemText(kColorSchemesMenuId, 1), "Dark");
    ASSERT_EQ(ItemText(kColorSchemesMenuId, 2), "Golden");
    ASSERT_EQ(ItemText(kColorSchemesMenuId, 3), "Light");
    ASSERT_EQ(ItemText(kColorSchemesMenuId, 4), "LowTech");
    ASSERT_EQ(ItemText(kColorSchemesMenuId, 5), "Tweed");
    EXPECT_EQ(GetMenuItemID(MenuHandleForId(kColorSchemesMenuId), 1), 1551u);
    gCurrentSchemeId = 140;
    gDocumentDirty = 0;
    UseResFile(ref);
    DoMenuCommand(kColorSchemesMenuId, 3);
    EXPECT_EQ(gCurrentSchemeId, 141);
    EXPECT_EQ(gDocumentDirty, 1);
    // Choosing the scheme in force changes nothing.
    gDocumentDirty = 0;
    UseResFile(ref);
    DoMenuCommand(kColorSchemesMenuId, 3);
    EXPECT_EQ(gDocumentDirty, 0);
    CloseResFile(ref);
}
