// Help: what the Help menu opens, the help option word, help tags shown after the pointer rests
// and hidden when it moves, and the About window's version text and loop.

#include "midi/keyboard/KeyboardWindow.h"
#include "platform/shell/ShellApi.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AboutWindow.h"
#include "shell/AppGlobals.h"
#include "shell/HelpTags.h"
#include "shell/Preferences.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int gErrorsShown = 0;
void CountError(const unsigned char*) { ++gErrorsShown; }

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class Help : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        const fs::path exe = velto::test::TestHome() / "velto";
        std::ofstream(exe).put('x');
        fs::copy_file(velto::test::BinDir() / "velto.#res", exe.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(exe.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        ASSERT_NE(fork_, kResFileNotOpened);
        commands_.clear();
        SetShellCommandRecorder(&commands_);
        SetErrorDialogProc(CountError);
        gErrorsShown = 0;
        gHelpOptions = 0;
    }
    void TearDown() override
    {
        DestroyHelpTagWindow();
        SetShellCommandRecorder(nullptr);
        SetErrorDialogProc(nullptr);
        ForgetPreferencesFile();
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    std::string LastOpened() const { return commands_.empty() ? "" : commands_.back().back(); }

    ResFileRefNum fork_ = kResFileNotOpened;
    std::vector<std::vector<std::string>> commands_;
};

}  // namespace

TEST_F(Help, TopicsOpenTheLocalManualOrTheWebHelpPage)
{
    const std::string web = HelpTopicTarget(0, false, "/opt/velto");
    EXPECT_NE(web.find("/cgi-bin/apphelp.pl?page=help"), std::string::npos);
    EXPECT_EQ(web.substr(web.size() - 10), "?page=help");
    const struct {
        UInt32 topic;
        bool local;
        std::string expected;
    } cases[] = {
        {0, true, web},  // the general page has no local file
        {2, false, web + "2"},
        {5003, false, web + "5003"},
        {2, true, "/opt/velto/Manual/VeltoManual.html"},
        {5003, true, "/opt/velto/Manual/Manual/Help5003.shtml"},
    };
    for (const auto& c : cases) EXPECT_EQ(HelpTopicTarget(c.topic, c.local, "/opt/velto"), c.expected) << c.topic;
    EXPECT_EQ(ContextHelpTopic(kTracksKind), 5004u);
    EXPECT_EQ(ContextHelpTopic(kKeyboardKind), 5025u);
    EXPECT_EQ(ContextHelpTopic(kSplashKind), 0u);
}

TEST_F(Help, TheHelpMenuOpensPagesAndTogglesItsTwoOptions)
{
    // The items' topics come from the 'MhmI' resources named by their texts: Help Center has
    // none (the general page), Online Manual the manual's start page.
    HMENU menu = CreatePopupMenu();
    for (const char* text : {"&About Velto...", "", "Help &Center", "Online &Manual"})
        AppendMenuA(menu, *text ? MF_STRING : MF_SEPARATOR, 1, text);
    EXPECT_EQ(HelpMenuItemTopic(menu, 3), 0u);
    EXPECT_EQ(HelpMenuItemTopic(menu, 4), 2u);
    EXPECT_EQ(HelpMenuItemTopic(menu, 1), 0u);
    DestroyMenu(menu);
    // With local help off both open the web page, the manual's with its topic.
    DoHelpMenuCommand(3);
    EXPECT_EQ(LastOpened(), HelpTopicTarget(0, false, ""));
    EXPECT_EQ(commands_.back().front(), "xdg-open");
    OpenHelpTopic(2);
    EXPECT_EQ(LastOpened(), HelpTopicTarget(2, false, ""));

    // The two options toggle their own bits and are kept in the preferences file at once.
    DoHelpMenuCommand(6);
    EXPECT_EQ(gHelpOptions, kHelpTagsOnBit);
    DoHelpMenuCommand(7);
    EXPECT_EQ(gHelpOptions, kHelpTagsOnBit | kLocalHelpOnBit);
    ForgetPreferencesFile();
    ResetPreferenceValues();
    ASSERT_EQ(ReadPreferences(), 1);
    EXPECT_EQ(gHelpOptions, kHelpTagsOnBit | kLocalHelpOnBit);

    // Local help with no manual beside the program: an error, and nothing is opened.
    const size_t opened = commands_.size();
    OpenHelpTopic(2);
    EXPECT_EQ(commands_.size(), opened);
    EXPECT_EQ(gErrorsShown, 1);
    DoHelpMenuCommand(6);
    EXPECT_EQ(gHelpOptions, kLocalHelpOnBit);
}

TEST_F(Help, TagsArePlacedBesideTheirItemOnTheScreen)
{
    const RECT item{100, 200, 180, 220};
    const SIZE tag{150, 30};
    const struct {
        SInt16 placement;
        RECT item;
        int right;
        POINT expected;
    } cases[] = {
        {0, item, 1000, {100, 165}},                    // above: the tag's height plus 5
        {kTagBelow, item, 1000, {100, 224}},            // 4 below the bottom
        {kTagCentred, item, 1000, {65, 195}},           // centred both ways
        {0, item, 200, {50, 165}},                      // pulled in at the screen's right edge
        {0, RECT{100, 10, 180, 30}, 1000, {100, 34}},   // no room above: below instead
    };
    for (const auto& c : cases) {
        const POINT at = PlaceHelpTag(c.item, c.placement, tag, c.right);
        EXPECT_EQ(at.x, c.expected.x) << c.placement << " " << c.right;
        EXPECT_EQ(at.y, c.expected.y) << c.placement << " " << c.right;
    }
    EXPECT_EQ(HashPString(""), 5381u);
    EXPECT_EQ(HashPString("a"), 5381u * 33 + 'a');
}

TEST_F(Help, ATagShowsAfterTheRestAndGoesWhenThePointerMoves)
{
    // A Keyboard-kind window with its Computer Keyboard switch (item 21).
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "HelpTagHost";
    RegisterClassA(&wc);
    HWND host = CreateWindowExA(0, "HelpTagHost", "Keyboard", WS_POPUP | WS_VISIBLE, 100, 300, 400, 200, nullptr,
                                nullptr, nullptr, nullptr);
    SetPropA(host, "MWID", reinterpret_cast<HANDLE>(static_cast<intptr_t>(kKeyboardKind)));
    HWND control = CreateWindowExA(0, "Button", "Computer Keyboard", WS_CHILD | WS_VISIBLE, 20, 80, 120, 20, host,
                                   reinterpret_cast<HMENU>(static_cast<LONG_PTR>(21)), nullptr, nullptr);
    ASSERT_TRUE(control);
    CreateHelpTagWindow();
    ASSERT_TRUE(HelpTagWindow());
    const std::string expected = "Computer Keyboard\nPlay notes from the computer's keyboard";

    // Off: no tag however long the pointer rests.
    SetCursorPos(150, 390);
    for (UInt32 t : {1000u, 1200u, 1400u}) UpdateHelpTag(t);
    EXPECT_EQ(ShownHelpTagText(), "");

    gHelpOptions = kHelpTagsOnBit;
    UpdateHelpTag(2000);  // the pointer's place is noted
    UpdateHelpTag(2000 + kHelpTagRestTicks - 1);
    EXPECT_EQ(ShownHelpTagText(), "");
    UpdateHelpTag(2000 + kHelpTagRestTicks);
    EXPECT_EQ(ShownHelpTagText(), expected);
    EXPECT_TRUE(IsWindowVisible(HelpTagWindow()));
    RECT tag;
    GetWindowRect(HelpTagWindow(), &tag);
    EXPECT_EQ(tag.left, 120);                          // the item's left edge
    EXPECT_EQ(tag.bottom, 380 - 5);                    // above the item

    // Moving within the item keeps the tag; moving off every item hides it.
    SetCursorPos(160, 392);
    UpdateHelpTag(2200);
    EXPECT_EQ(ShownHelpTagText(), expected);
    SetCursorPos(300, 450);
    UpdateHelpTag(2201);
    EXPECT_EQ(ShownHelpTagText(), "");
    EXPECT_FALSE(IsWindowVisible(HelpTagWindow()));

    // Back over the item it needs a new rest; a click hides it again.
    SetCursorPos(150, 390);
    UpdateHelpTag(3000);
    UpdateHelpTag(3000 + kHelpTagRestTicks);
    EXPECT_EQ(ShownHelpTagText(), expected);
    HideHelpTagOnMessage(WM_MOUSEMOVE);
    EXPECT_EQ(ShownHelpTagText(), expected);
    HideHelpTagOnMessage(WM_LBUTTONDOWN);
    EXPECT_EQ(ShownHelpTagText(), "");
    DestroyWindow(host);
}

TEST_F(Help, TheVersionTextHasTwoToFourParts)
{
    const struct {
        const char* name;
        UInt16 word;
        UInt32 release;
        bool compact;
        const char* expected;
    } cases[] = {
        {"Velto", 0x0712, 345, false, "Velto x86 7.1.2.345 "},
        {"Velto", 0x0710, 0, false, "Velto x86 7.1 "},
        {"Velto", 0x0700, 5, false, "Velto x86 7.0.0.5 "},
        {"Velto", 0x0713, 0, false, "Velto x86 7.1.3 "},
        {"Velto Studio", 0x0710, 0, true, "Studio x86 7.1 "},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildVersionText(c.name, c.word, c.release, c.compact), c.expected);
}

TEST_F(Help, TheAboutWindowStaysThroughMovesAndAClickOnAHotSpotOpensIt)
{
    std::snprintf(gAppName, sizeof gAppName, "Velto");
    CreateSplashWindow();
    HWND about = AboutWindow();
    ASSERT_TRUE(about);
    EXPECT_EQ(GetWindowKindOfWindow(about), kSplashKind);
    // The loop takes what is queued: a move and a timer leave it up, the click on the orders
    // address ends it and opens a mail to it.
    RECT orders{};
    for (int y = 0; y < 400 && IsRectEmpty(&orders); ++y)
        if (AboutItemAt(POINT{300, y}, false) == kAboutOrders) orders = RECT{300, y, 301, y + 1};
    ASSERT_FALSE(IsRectEmpty(&orders));
    PrepareAboutWindow();
    velto::win32::InjectMouse(about, 10, 10, WM_MOUSEMOVE);
    PostMessageA(about, WM_TIMER, 1, 0);
    velto::win32::InjectMouse(about, orders.left, orders.top, WM_LBUTTONDOWN);
    RunAboutWindow();
    velto::win32::InjectMouse(about, orders.left, orders.top, WM_LBUTTONUP);
    EXPECT_FALSE(AboutWindowShowing());
    EXPECT_EQ(LastOpened(), "mailto:orders@velto.example");

    // A click off the hot spots only closes it; so does a key.
    commands_.clear();
    PrepareAboutWindow();
    velto::win32::InjectMouse(about, 10, 10, WM_LBUTTONDOWN);
    RunAboutWindow();
    velto::win32::InjectMouse(about, 10, 10, WM_LBUTTONUP);
    EXPECT_FALSE(AboutWindowShowing());
    EXPECT_TRUE(commands_.empty());
    PrepareAboutWindow();
    velto::win32::InjectKey('A', true);
    RunAboutWindow();
    velto::win32::InjectKey('A', false);
    EXPECT_FALSE(AboutWindowShowing());
    EXPECT_TRUE(commands_.empty());
}
