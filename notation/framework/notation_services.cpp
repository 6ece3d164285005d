/*
 * Starts, runs and ends the notation editor over two window ports handed in by the caller. One
 * state number drives it: OpenScoreWindows raises it from 0 through 1 to 2 as the application,
 * document and window come into being, and CloseScore brings it back to 0. Messages, zoom steps
 * and requests for the document are answered in state 2 alone.
 */
#include "notation/framework/notation_services.h"

#include "notation/framework/CDirector.h"
#include "notation/framework/CSwitchboard.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/CZelWindow.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/ScrollPane.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/page_services.h"
#include "platform/win32/Windows.h"

#include <memory>

UInt32 gScoreInvalidations = 0;

void InvalidateScoreWindows(UInt8 reason)
{
    (void)reason;
    ++gScoreInvalidations;
}

Handle gNotationDocumentData = nullptr;

namespace {

// 0 not started, 1 the application exists, 2 the document and its window exist too.
int gScoreState = 0;
std::unique_ptr<CZelDoc> gDocument;
CDirector* gDocumentDirector = nullptr;
HWND gDocumentNative = nullptr;

}  // namespace

bool IsScoreReady() { return gScoreState == 2; }

// During a start the document object already exists, but callers get null until its window is
// there too.
CZelDoc* CurrentScoreDocument() { return IsScoreReady() ? gDocument.get() : nullptr; }

bool OpenScoreWindows(GrafPtr lyricsPort, GrafPtr notationPort)
{
    // A start under way (its window, being shown, is activated) is not started again.
    if (gScoreState != 0)
        return IsScoreReady();
    if (!lyricsPort || !notationPort)
        return false;
    if (!StartScoreApplication(lyricsPort))
        return false;
    // Set before the window is made: a nested call then returns false, and CloseScore knows from
    // it that the application has to be ended.
    gScoreState = 1;
    gNotationWindowPort = notationPort;
    gDocument = std::make_unique<CZelDoc>();
    gDocumentDirector = MakeAttached<CDirector>(gScoreApplication);
    const NotationWindowParts parts = MakeWindow(gDocumentDirector, *gDocument);
    if (!parts.window || !parts.mainPane) {
        // Nothing is left half made: the next opening starts afresh.
        CloseScore();
        return false;
    }
    gDocumentNative = parts.window->GetNativeWindow();
    gScoreState = 2;
    return true;
}

void CloseScore()
{
    // The director goes before the document, because panes such as CPagePane hold a plain
    // reference to the document.
    if (gDocumentDirector)
        gDocumentDirector->Close(true);
    gDocumentDirector = nullptr;
    gDocument.reset();
    gDocumentNative = nullptr;
    gNotationWindowPort = nullptr;
    if (gScoreState > 0)
        EndScoreApplication();
    gScoreState = 0;
}

bool HandleScoreWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsScoreReady() || window != gDocumentNative)
        return false;
    CWindow* object = FindWindowObject(window);
    if (!object)
        return false;
    switch (message) {
    case WM_PAINT: object->Update(); return true;
    case WM_HSCROLL:
    case WM_VSCROLL: return DispatchScrollBarMessage(message, wParam, lParam);
    // The low word is the width and the high word the height: 0x012C0190 means 400 by 300.
    case WM_SIZE:
        // The native window has its new size already: only the views follow.
        object->ChangeSize(static_cast<SInt16>(LOWORD(lParam)), static_cast<SInt16>(HIWORD(lParam)), 2);
        return true;
    default: return false;
    }
}

void ScoreZoom(bool in)
{
    if (IsScoreReady())
        gDocument->ZoomStep(in);
}
