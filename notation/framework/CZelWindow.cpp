/*
 * Puts the notation editor's window on screen over a native window that already exists, or over
 * one of its own, and fills it with its panes. MakeWindow drives the setup: it creates the window,
 * gives it to the director, attaches the panes one after another and leaves borrowed pointers to
 * them in the document. Which native window is used depends on two globals and the lyric port,
 * which must be set before MakeNativeWindow runs. Zooming and placing first correct the rectangles
 * against the main screen's bounds and then let the base class act on them.
 */
#include "notation/framework/CZelWindow.h"

#include "notation/framework/CDirector.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/NativeWindow.h"
#include "notation/framework/ScrollPane.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/PageView.h"
#include "notation/framework/ToolBar.h"
#include "platform/win32/Windows.h"

#include <algorithm>

GrafPtr gNotationWindowPort = nullptr;
bool gLyricWindBuilding = false;

namespace {

// The title bar's room below the menu bar on a screen other than the main one.
SInt16 OtherScreenAllowance() { return gSystemVersion >= 0x0800 ? 20 : 16; }

bool IsMainScreen(const Rect& screen) { return screen.left == gMainScreenBounds.left; }

// The screen that holds most of the rectangle (the main screen: the only one the display has).
Rect ScreenOf(const Rect&) { return gMainScreenBounds; }

}  // namespace

CZelWindow::CZelWindow(CDirector* director) : CWindow(director, false, 0) {}

bool CZelWindow::IsMemberOf(std::string_view className) const
{
    return className == "CZelWindow" || CWindow::IsMemberOf(className);
}

void CZelWindow::MakeNativeWindow(SInt16 templateId)
{
    // A port without a native window is treated like a null port: CWindow makes the window from
    // the template, and port_ isn't set here.
    GrafPtr adopted = gLyricWindBuilding ? gLyricWindowPort : gNotationWindowPort;
    HWND native = adopted ? static_cast<HWND>(GetPortNativeWindow(adopted)) : nullptr;
    if (!native) {
        CWindow::MakeNativeWindow(templateId);
        return;
    }
    port_ = adopted;
    SetNativeWindow(native, false);
}

void CZelWindow::TellDirector() { SetShown(false); }

void CZelWindow::Select() { ScoreBeep(); }

Rect CZelWindow::GetStructureRect() const
{
    Rect structure{0, 0, 0, 0};
    // A hidden window, or one without a native window, yields the all-zero rectangle, so callers
    // must cope with an empty result. Otherwise each side moves in by one: 100 by 50 becomes 98 by
    // 48.
    if (!visible_ || !GetNativeWindow())
        return structure;
    structure = CWindow::GetStructureRect();
    InsetRect(&structure, 1, 1);
    return structure;
}

SInt16 CZelWindow::AdjustZoomStates(SInt16 part)
{
    Rect user = GetUserState();
    const Rect standard = GetStandardState();
    const Rect screen = ScreenOf(GetStructureRect());
    gMenuBarHeight = gMainScreenBounds.top;
    const SInt16 mainTop = gMainScreenBounds.top;
    // Shifts the whole rectangle, so its height is kept, and leaves it alone when it is low
    // enough. With a main top of 20 and a title bar of 18 the allowed top is 38, and a user top of
    // 10 moves down by 28.
    auto raiseTo = [&user](SInt16 allowed) {
        if (user.top < allowed)
            OffsetRect(&user, 0, static_cast<short>(allowed - user.top));
    };
    if (IsMainScreen(screen)) {
        const auto allowed = static_cast<SInt16>(mainTop + gTitleBarHeight);
        if (user.top < mainTop) {
            raiseTo(allowed);
            if (standard.top < mainTop)
                part = kZoomOutPart;
        } else if (standard.top < mainTop) {
            part = kZoomOutPart;
            raiseTo(allowed);
        } else {
            // Equal tops lower than the allowed line turn the request into zooming out, whichever
            // part was asked for; at the line exactly, the part stays as given.
            if (standard.top == user.top && user.top > allowed)
                part = kZoomOutPart;
            raiseTo(allowed);
        }
    } else {
        const auto allowed = static_cast<SInt16>(mainTop + OtherScreenAllowance());
        user.bottom = std::min(user.bottom, screen.bottom);
        raiseTo(allowed);
    }
    SetUserState(user);
    return part;
}

void CZelWindow::Zoom(SInt16 part)
{
    // The corrected user state must be stored before the base zoom runs, and the returned part
    // replaces the one asked for. A supervisor that is no CDirector gets no command, but the zoom
    // still happens.
    part = AdjustZoomStates(part);
    if (auto* director = dynamic_cast<CDirector*>(GetSupervisor()))
        director->DoCommand(10180);
    CWindow::Zoom(part);
}

void CZelWindow::PlaceOnScreen(const Rect& rect)
{
    if (EmptyRect(&rect))
        return;
    Rect r = rect;
    const Rect screen = ScreenOf(r);
    // Each later shift wins over the earlier one, so a rectangle too big for the screen keeps its
    // left and top edges visible. On a screen from 0 to 1000, a span of 300 to 1500 first becomes
    // -200 to 1000, then 0 to 1200.
    if (r.right > screen.right)
        OffsetRect(&r, static_cast<short>(screen.right - r.right), 0);
    if (r.left < screen.left)
        OffsetRect(&r, static_cast<short>(screen.left - r.left), 0);
    if (r.bottom > screen.bottom)
        OffsetRect(&r, 0, static_cast<short>(screen.bottom - r.bottom));
    if (r.top < gMainScreenBounds.top)
        OffsetRect(&r, 0, static_cast<short>(gMainScreenBounds.top - r.top));
    Move(r.left, r.top);
    ChangeSize(static_cast<SInt16>(r.right - r.left), static_cast<SInt16>(r.bottom - r.top), 0);
}

NotationWindowParts MakeWindow(CDirector* director, CZelDoc& doc)
{
    NotationWindowParts parts;
    Owned<CZelWindow> made = MakeObject<CZelWindow>(director);
    made->CreateFromTemplate(kNotationWindowTemplate);
    made->SetUserFlag(false);
    // The plain pointer is taken before ownership moves to the director; the document and the
    // returned parts only borrow the window.
    parts.window = made.get();
    director->SetWindow(std::move(made));
    doc.window = parts.window;
    parts.window->SetShown(true);

    parts.scrollPane = MakeAttached<ThinkCScrollPane>(parts.window, director, kNotationScrollPaneTemplate);
    parts.scrollPane->FitToEnclosureFrame(true, true);
    if (ThinkCScrollBar* bar = parts.scrollPane->HorizontalBar()) {
        // Narrowing by the status bar's width and then moving right by the same amount keeps the
        // bar's right end in place and frees its left end.
        bar->ChangeSize({0, 0, 0, -kStatusBarWidth}, false);
        bar->Offset(kStatusBarWidth, 0, false);
    }
    parts.statusBar = MakeAttached<CStatusBar>(parts.window, director, doc);
    doc.statusBar = parts.statusBar;
    parts.mainPane = MakeAttached<CMainPane>(parts.scrollPane, director, doc);
    doc.mainPane = parts.mainPane;
    parts.mainPane->FitToEnclosureInterior(true, true);
    parts.scrollPane->InstallPanorama(parts.mainPane);
    parts.scrollPane->ChangeSize({kToolBarHeight, 0, 0, 0}, false);
    parts.toolBar = MakeAttached<CToolBar>(parts.window, director);
    parts.toolBar->SetToolBarDocument(&doc);
    // Sizing waits until the panes exist and the document holds its pointers to them, and comes
    // before the final Show.
    doc.SizeWindowToPage();
    parts.window->Show();
    director->SetRememberedTarget(director);
    return parts;
}
