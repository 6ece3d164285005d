// Application start-up.

#include "shell/AppInit.h"
#include "shell/MenuBar.h"

#include <algorithm>

#include "editors/window_services.h"
#include "midi/clock_services.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/host_services.h"
#include "shell/AppGlobals.h"
#include "shell/AppState.h"
#include "shell/FrameWindow.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"

namespace {

struct DocumentWindowStep {
    WindowRecord** global;
    SInt16 templateId;
    SInt16 kind;
};

void Open(WindowRecord** global, SInt16 templateId, SInt16 kind)
{
    WindowRecord* record = StaticRecordForKind(kind);
    if (!record) return;
    UInt8 flag = (kind == kTransportKind || kind == kMovieKind) ? 0 : 1;
    OpenWindowFromResource(global, templateId, record, kind, flag);
}

}  // namespace

void ApplySetupRecord()
{
    // The Setup record lives in the preferences file, which this program does not read yet:
    // without it the defaults stay and nothing is written back at quit.
    gSetupRecordPresent = false;
}

void LayoutInitialWindows()
{
    gVisibleWindowMask = (1u << kTransportKind) | (1u << kGraphicEditorKind) | (1u << kTracksKind);
    RECT c;
    GetClientRect(gMainWindow, &c);
    InflateRect(&c, -4, -4);
    int caption = GetSystemMetrics(SM_CYCAPTION);
    int width = c.right - c.left, height = c.bottom - c.top - caption;
    if (width >= 641 && height >= 481 && gTransportWindow && gTracksWindow && gGraphicEditorWindow) {
        RECT t;
        GetWindowRect(gTransportWindow->window, &t);
        int th = t.bottom - t.top;
        SetWindowPos(gTransportWindow->window, nullptr, c.left, c.top, width, th, SWP_NOZORDER | SWP_NOACTIVATE);
        int rest = c.bottom - (c.top + th + 4);
        int tracksH = rest / 4 + 40;
        SetWindowPos(gTracksWindow->window, nullptr, c.left, c.top + th + 4, width, tracksH,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        int editorTop = c.top + th + 4 + tracksH + 4;
        SetWindowPos(gGraphicEditorWindow->window, nullptr, c.left, editorTop, width,
                     std::max(80, static_cast<int>(c.bottom - editorTop)), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (SInt16 kind : {kGraphicEditorKind, kTracksKind, kTransportKind})
        if (WindowRecord* r = WindowForKind(kind)) SelectWindowRecord(r);
}

void AppInitialize()
{
    if (!gScrollBarWidth) gScrollBarWidth = 15;
    gAppResFile = CurResFile();
    NewEmptyDocument();
    Open(&gGraphicEditorWindow, 355, kGraphicEditorKind);
    ResetPlayProcedureStack();
    LoadPluginDatabase();
    Open(&gTransportWindow, 350, kTransportKind);
    Open(&gTracksWindow, 353, kTracksKind);
    Open(&gSectionsWindow, 354, kSectionsKind);
    Open(&gMixerWindow, 359, kMixerKind);
    Open(&gEventEditorWindow, 357, kEventEditorKind);
    Open(&gSectionEventWindow, 360, kSectionEventKind);
    Open(&gMarkersWindow, 362, kMarkersKind);
    Open(&gRemoteWindow, 361, kRemoteKind);
    Open(&gNotePadWindow, 358, kNotePadKind);
    Open(&gPluginsWindow, 364, kPluginsKind);
    Open(&gEffectsWindow, 365, kEffectsKind);
    Open(&gNotationWindow, 366, kNotationKind);
    Open(&gLyricsWindow, 367, kLyricsKind);
    if (!gTransportWindow || !gTransportWindow->port || !gGraphicEditorWindow->port || !gTracksWindow->port)
        FatalResourceError(-192);
    // Movie Text never exists: its Windows menu item stays disabled.
    if (HMENU bar = GetMenu(gMainWindow))
        if (HMENU windows = GetSubMenu(bar, 3)) EnableMenuItem(windows, 20, MF_BYPOSITION | MF_GRAYED);
    // Forwarded command lines and drops are opened as documents when their queue is worked off.
    SetPendingOpenProc([](const FSSpec* spec) { OpenDocumentFile(spec); });
    InitMidiClock();
    ApplySetupRecord();
    BuildGrooveMenus();
    BuildProgressionMenus();
    RefillColorSchemeMenu();
    StartMidiClockIdle();
    ResetToNewDocument(false, false, false);
    LayoutInitialWindows();
    gFatalInProgress = false;
    ShowWindow(gMainWindow, SW_SHOW);
    RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_FRAME);
    gStartupComplete = true;
}
