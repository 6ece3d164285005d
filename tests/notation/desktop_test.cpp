// The desktop and the clipboard director: the order of the regular and floating windows and the
// frontmost of each, clicks with a modal-style window in front, and what the scrap says.

#include "notation/framework/CDirector.h"
#include "notation/framework/CSwitchboard.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelClipboard.h"
#include "notation/framework/CZelDesktop.h"
#include "notation/framework/FrameworkGlobals.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The window and part the next click finds.
CWindow* gClickedWindow = nullptr;
SInt16 gClickedPart = kInDesk;

SInt16 FindScriptedWindow(Point, CWindow** window)
{
    *window = gClickedWindow;
    return gClickedPart;
}

// A window that counts the clicks it receives.
class CountingWindow : public CWindow {
public:
    CountingWindow(CDirector* director, bool floating) : CWindow(director, floating) {}
    void DispatchClick(const EventRecord&) override { ++clicks; }
    int clicks = 0;
};

class Desktop : public testing::Test {
protected:
    void SetUp() override
    {
        desktop = MakeObject<CZelDesktop>();
        gScoreDesktop = desktop.get();
        owner = MakeObject<CDirectorOwner>(nullptr);
        CDesktop::SetFindWindowRoutine(FindScriptedWindow);
    }
    void TearDown() override
    {
        owner.reset();
        desktop.reset();
        gScoreDesktop = nullptr;
        gCommandTarget = nullptr;
        CDesktop::SetFindWindowRoutine(nullptr);
    }
    CountingWindow* NewWindow(bool floating = false)
    {
        auto* director = MakeAttached<CDirector>(owner.get());
        auto window = MakeObject<CountingWindow>(director, floating);
        CountingWindow* made = window.get();
        director->SetWindow(std::move(window));
        return made;
    }
    void Click(CWindow* window, SInt16 part)
    {
        gClickedWindow = window;
        gClickedPart = part;
        EventRecord e{};
        e.what = kScoreMouseDown;
        desktop->DispatchClick(e);
    }

    Owned<CZelDesktop> desktop;
    Owned<CDirectorOwner> owner;
};

TEST_F(Desktop, TheTopWindowIsAlwaysTheFirstVisibleOneOfItsList)
{
    CountingWindow* a = NewWindow();
    CountingWindow* b = NewWindow();
    CountingWindow* palette = NewWindow(true);
    EXPECT_EQ(desktop->GetTopWindow(), nullptr) << "nothing is shown yet";
    a->Show();
    b->Show();
    palette->Show();
    EXPECT_EQ(desktop->GetTopWindow(), a) << "regular windows join at the end";
    EXPECT_EQ(desktop->GetTopFloating(), palette);
    EXPECT_TRUE(a->IsActive());

    b->Select();
    EXPECT_EQ(desktop->GetTopWindow(), b);
    EXPECT_TRUE(b->IsActive());
    EXPECT_FALSE(a->IsActive()) << "the previous top is deactivated";

    // Hiding the top window makes the next visible regular window the top one.
    b->Hide();
    EXPECT_EQ(desktop->GetTopWindow(), a);
    EXPECT_TRUE(a->IsActive());
    EXPECT_FALSE(b->IsActive());
    a->Hide();
    EXPECT_EQ(desktop->GetTopWindow(), nullptr);
    EXPECT_EQ(desktop->GetTopFloating(), palette) << "floating windows keep their own order";
    EXPECT_EQ(desktop->CountWindows(), 3);
}

TEST_F(Desktop, AModalStyleWindowInFrontTakesTheClicksOfTheOthers)
{
    CountingWindow* document = NewWindow();
    CountingWindow* dialog = NewWindow();
    document->Show();
    dialog->SetModalStyle(true);
    dialog->Show();
    dialog->Select();
    ASSERT_EQ(desktop->GetTopWindow(), dialog);
    bool visible = false;
    EXPECT_EQ(desktop->FindModalWindow(&visible), dialog);
    EXPECT_TRUE(visible);

    const SInt32 beeps = desktop->BeepCount();
    Click(document, kInContent);
    EXPECT_EQ(document->clicks, 0);
    EXPECT_EQ(desktop->BeepCount(), beeps + 1) << "a click in another window's content beeps";
    Click(document, kInMenuBar);
    EXPECT_EQ(desktop->BeepCount(), beeps + 1) << "the menu bar does not";
    Click(dialog, kInContent);
    EXPECT_EQ(dialog->clicks, 1);

    // Without the modal window a click in a window behind brings it forward and goes to it.
    dialog->Hide();
    dialog->SetModalStyle(false);
    document->Deactivate();
    Click(document, kInContent);
    EXPECT_EQ(desktop->GetTopWindow(), document);
    EXPECT_EQ(document->clicks, 1);
    // Windows are moved by the shell: a drag only beeps.
    Click(document, kInDrag);
    EXPECT_EQ(desktop->BeepCount(), beeps + 2);
}

TEST_F(Desktop, TheClipboardKnowsWhoChangedTheScrapButReadsNothingFromIt)
{
    auto clipboard = MakeObject<CZelClipboard>(nullptr);
    clipboard->RememberScrap();
    EXPECT_EQ(clipboard->ScrapState(), kScrapUnchanged);
    Handle text = NewHandle(5);
    std::memcpy(*text, "notes", 5);
    clipboard->CopyData(kTextScrapType, text);
    DisposeHandle(text);
    EXPECT_EQ(clipboard->ScrapState(), kScrapChangedHere);
    // The text is on the program's clipboard for the others.
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE put = GetClipboardData(CF_TEXT);
    ASSERT_NE(put, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(put))), "notes");
    GlobalUnlock(put);
    CloseClipboard();
    clipboard->RememberScrap();
    EXPECT_EQ(clipboard->ScrapState(), kScrapUnchanged);
    ClearScrap();
    EXPECT_EQ(clipboard->ScrapState(), kScrapChangedElsewhere) << "cleared by someone else since it was seen";

    Handle found = nullptr;
    EXPECT_FALSE(clipboard->GetData(kTextScrapType, &found));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(clipboard->DataSize(kScoreScrapType), 0);
    // Without a viewer window showing does nothing, and closing never closes it.
    clipboard->Show();
    EXPECT_FALSE(clipboard->IsShown());
    EXPECT_TRUE(clipboard->Close(false));
}

}  // namespace
