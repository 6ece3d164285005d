// The frame window procedure, window creation from 'WIND' templates and desktop scrolling.

#include "shell/FrameWindow.h"
#include "shell/AboutWindow.h"
#include "shell/HelpTags.h"
#include "shell/ShellControls.h"

#include "audio/RunControl.h"
#include "shell/DrawingUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editors/sequence/KeyCommands.h"
#include "editors/sequence/ClickDispatch.h"
#include "editors/sequence/EditTargets.h"
#include "editors/window_services.h"
#include "audio/engine_services.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/host_services.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/DocumentWindow.h"
#include "shell/MenuBar.h"
#include "shell/MenuCommands.h"
#include "shell/MenuState.h"
#include "shell/MessageLoop.h"
#include "shell/PendingOpens.h"
#include "shell/SkinnedControls.h"
#include "shell/Startup.h"
#include "shell/WindowOverview.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "midi/Engine.h"

// Runs the program's frame window: it registers and creates it, makes the windows inside it from
// templates, scrolls them as a desktop and answers the frame's messages. FrameWindowProc is the
// hub; it handles activation, painting and scrolling itself and passes keys and sideways wheel
// steps to DocumentWindowProc, while commands try the frame's controls before the menus. Files
// dropped or forwarded by another copy are put in a queue, which a posted command opens once
// start-up is complete. The globals here carry state between messages, such as the scroll offset,
// whether the program is in the background and when the system last resumed.
POINT gDesktopScroll{0, 0};
// Tick count of the last resume from suspend, 0 for none. LimitFramePositionChange holds windows
// in place for a while after it; a press on the frame's non-client area ends that early.
UInt32 gResumeStamp = 0;
UInt32 gRepositionStamp = 0;
bool gMenuLoop = false;
// While non-zero, position changes may not alter the window order or the activation. It is cleared
// by a change of the Jukebox window, by a new show state of the frame and when the application is
// deactivated.
UInt8 gClickNotTaken = 0;
UINT gFrameShowState = SW_SHOWNORMAL;
// 1 in the background, 0 in front. Both WM_ACTIVATEAPP and FollowFrameShowState write it, and each
// calls ApplicationActivationChanged only when the value really changes, so one switch is not
// handled twice.
UInt16 gAppInBackground = 0;
// Eight bits wide, so it goes from 255 back to 0.
UInt8 gDeviceChangeCount = 0;
bool gSystemSuspended = false;
bool gFrameScrollBarsEnabled = true;
bool gTransportShortcutKey = false;
// -1 when there is no sideways auto-scroll; otherwise the offset from kAutoScrollTimerBase of the
// first of its two timers.
SInt16 gHorizontalScrollButton = -1;

ATOM RegisterFrameWindowClass(HINSTANCE instance)
{
    // A missing icon leaves the class without one; it never stops start-up.
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = 0;
    wc.lpfnWndProc = FrameWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(108));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Windows takes a system colour index plus 1 in place of a brush handle. WM_PAINT recognises
    // such a small value and paints its own colour instead.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszMenuName = MAKEINTRESOURCEA(109);
    wc.lpszClassName = gFrameClassName;
    wc.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(120));
    return RegisterClassExA(&wc);
}

HWND CreateFrameWindow(HINSTANCE instance)
{
    gAppInstance = instance;
    HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(109));
    HWND hwnd = CreateWindowExA(0, gFrameClassName, gAppName, 0x06FF0000, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, instance, nullptr);
    if (!hwnd) return nullptr;
    SetPropA(hwnd, "MWID", reinterpret_cast<HANDLE>(static_cast<intptr_t>(kFrameKind)));
    // Set only after CreateWindowExA returns, so messages sent during creation do not find the new
    // frame here. The title call below needs it.
    gMainWindow = hwnd;
    BuildMenuBarHandles(GetMenu(hwnd));
    ShowDocumentTitle();
    return hwnd;
}

void ShowDocumentTitle()
{
    // gDocumentTitle starts with its length byte. A document "Song" shows as "Song" on the
    // Sections window and as "Song - " plus the program's name on the frame.
    const std::string title(reinterpret_cast<const char*>(gDocumentTitle + 1), gDocumentTitle[0]);
    if (gSectionsWindow && gSectionsWindow->window) SetWindowTextA(gSectionsWindow->window, title.c_str());
    if (gMainWindow) SetWindowTextA(gMainWindow, (title + " - " + gAppName).c_str());
}

// Grows a client rectangle to the outer one using the window's actual styles; the rectangle stays
// as it was when the window's information cannot be read.
void AdjustRectForWindow(HWND hwnd, RECT* rect)
{
    WINDOWINFO info{};
    info.cbSize = sizeof info;
    if (GetWindowInfo(hwnd, &info))
        AdjustWindowRectEx(rect, info.dwStyle, GetMenu(hwnd) != nullptr, info.dwExStyle);
}

namespace {

// Reads a signed 16-bit number stored high byte first: 0x01 0x2C gives 300, 0xFF 0xF6 gives -10.
SInt16 BE(const UInt8* p) { return static_cast<SInt16>(p[0] << 8 | p[1]); }

}  // namespace

// Takes size and title from the 'WIND' resource, picks the style by template id, creates the
// window and gives it a port. Returns null when the template is absent or too short or the window
// cannot be created; record is then left as it was. bounds, when given, replaces the template's
// rectangle.
GrafPtr CreateWindowFromTemplate(SInt16 templateId, SInt16 kind, const Rect* bounds, WindowRecord* record,
                                      SIZE* outerSize, bool floating)
{
    Handle h = GetResource(FourCharCode("WIND"), templateId);
    Rect r{0, 0, 100, 100};
    char title[256] = "";
    DWORD style = 0x46C00000 | 0x00CF0000, exStyle = 0;
    HWND parent = gMainWindow;
    HMENU ownMenu = nullptr;
    if (!h) {
        // Plug-in editors may do without a template; for other kinds a missing one is a failure.
        if (kind != kPluginEditorKind && kind != kPluginEditorMenuKind) return nullptr;
        // A menu needs a window that is not a child, so this style differs from the plain plug-in
        // editor's.
        if (kind == kPluginEditorMenuKind) {
            ownMenu = CreateMenu();
            style = 0x06CC0000;
        } else {
            style = 0x46CC0000;
        }
    } else {
        Size size = GetHandleSize(h);
        const UInt8* p = reinterpret_cast<const UInt8*>(*h);
        // The title's length byte is at offset 18, so a shorter record cannot be read up to it.
        if (!p || size < 19) {
            ReleaseResource(h);
            return nullptr;
        }
        // The resource holds top, left, bottom, right, the order of Rect's own fields.
        r = Rect{BE(p), BE(p + 2), BE(p + 4), BE(p + 6)};
        UInt8 len = p[18];
        // A title running past the end of the resource is dropped and the window stays untitled. A
        // length of at most 255 always leaves room for the NUL.
        if (19 + len <= size) {
            std::memcpy(title, p + 19, len);
            title[len] = 0;
        }
        // p points into the resource, so nothing may be read through it after this.
        ReleaseResource(h);
        switch (templateId) {
        case 300: style = 0x40800000; break;
        case 353:
        case 355:
            exStyle = WS_EX_ACCEPTFILES;
            style = 0x46C00000 | 0x00CF0000;
            break;
        case 354:
        case 357:
        case 360:
        case 361:
        case 362: style = 0x46C00000 | 0x00EF0000; break;
        case 358: style = 0x46C00000 | 0x000C0000; break;
        case 1001:
            if (gNotationWindow) parent = gNotationWindow->window;
            break;
        default: break;
        }
    }
    if (bounds) r = *bounds;
    if (floating) {
        // A tool window of its own on the desktop, owned by the frame: it stays above it.
        style = (style & ~static_cast<DWORD>(WS_CHILD | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) | WS_POPUP;
        exStyle |= WS_EX_TOOLWINDOW;
    }
    // The rectangle is the client size, and only the size is taken from the grown one. If the
    // borders add 16 across and 38 down, a 100 by 100 client makes a 116 by 138 window whose outer
    // corner still sits at r.left, r.top. ToggleWindowFloating relies on this: it passes the old
    // outer corner with the old client size.
    RECT outer{r.left, r.top, r.right, r.bottom};
    AdjustWindowRectEx(&outer, style, ownMenu != nullptr, exStyle);
    if (outerSize) *outerSize = SIZE{outer.right - outer.left, outer.bottom - outer.top};
    // The menu argument has two meanings in Windows: a child window's identifier, or the menu of a
    // window that is not a child. Hence the template id is passed only for the windows with
    // neither a menu of their own nor the floating style.
    HWND hwnd = CreateWindowExA(exStyle, gDocumentClassName, title, style, r.left, r.top, outer.right - outer.left,
                                outer.bottom - outer.top, parent,
                                ownMenu  ? ownMenu
                                : floating ? nullptr
                                           : reinterpret_cast<HMENU>(static_cast<INT_PTR>(templateId)),
                                gAppInstance, nullptr);
    if (!hwnd) return nullptr;
    // Both plug-in editor kinds are marked as one on the window, so GetWindowKindOfWindow need not
    // tell them apart; the record below keeps the kind that was asked for.
    SInt16 mwid = kind == kPluginEditorMenuKind ? static_cast<SInt16>(kPluginEditorKind) : kind;
    SetPropA(hwnd, "MWID", reinterpret_cast<HANDLE>(static_cast<intptr_t>(mwid)));
    GrafPtr port = GetNativeWindowPort(hwnd);
    // A port is made only when the window does not have one yet.
    if (!port) port = CreatePortAssociation(hwnd, nullptr, IsNativelyPaintedKind(kind) ? 4 : 0);
    if (kind == kGraphicEditorKind) {
        // The back button (a left arrow): shown by the Sequence window inside a sub-section; its
        // press pops up the list of the sections.
        HWND button = CreateWindowExA(0, "Button", "\xE2\x86\x90", 0x4400C000, 2, 2, 25, 20, hwnd,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSectionButtonId)), gAppInstance,
                                      nullptr);
        // Made once and shared by later buttons. A control does not take ownership of a font set
        // with WM_SETFONT, so it must outlive them.
        static HFONT glyphs = CreateFontA(-17, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
        if (button) SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(glyphs), FALSE);
    }
    // Filled in last: messages that arrive while the window is being created do not find it
    // through the record yet.
    if (record) {
        record->window = hwnd;
        record->kind = kind;
        record->port = port;
    }
    return port;
}

// Fits both scroll bars to the visible program windows. With a client 800 wide and windows from
// -100 to 900, scrolled is 100, the range 0 to 1000, the page 800 and the position 100. When the
// windows fit and nothing is scrolled, the range ends at 799 with a page of 800, which leaves
// Windows nothing to scroll.
void UpdateDesktopScrollRange()
{
    if (!gMainWindow || !gFrameScrollBarsEnabled) return;
    RECT extent{0, 0, 0, 0};
    bool any = false;
    for (HWND w = GetWindow(gMainWindow, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (!IsWindowVisible(w)) continue;
        SInt16 kind = GetWindowKindOfWindow(w);
        WindowRecord* r = WindowRecordForWindow(w);
        // Counts windows that have a kind and are the current window of their record, and plug-in
        // editors even without a record; the frame's own controls do not widen the desktop.
        if (!(kind && ((r && r->window == w) || kind == kPluginEditorKind))) continue;
        RECT wr;
        GetWindowRect(w, &wr);
        if (!any) extent = wr; else UnionRect(&extent, &extent, &wr);
        any = true;
    }
    RECT client;
    GetClientRect(gMainWindow, &client);
    POINT tl{extent.left, extent.top}, br{extent.right, extent.bottom};
    ScreenToClient(gMainWindow, &tl);
    ScreenToClient(gMainWindow, &br);
    // Without a window the extent is meaningless, even more so after the conversion to client
    // coordinates, so it is reset to zero.
    if (!any) tl = br = POINT{0, 0};
    for (int bar = SB_HORZ; bar <= SB_VERT; ++bar) {
        int lo = bar == SB_HORZ ? tl.x : tl.y;
        int hi = bar == SB_HORZ ? br.x : br.y;
        int page = bar == SB_HORZ ? client.right : client.bottom;
        // A window left of or above the client's origin shows how far the desktop has been
        // scrolled.
        int scrolled = std::max(0, -lo);
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        si.nMax = std::max(page - 1, hi) + scrolled;
        si.nPage = static_cast<UINT>(std::max(page, 0));
        si.nPos = scrolled;
        SetScrollInfo(gMainWindow, bar, &si, TRUE);
        if (bar == SB_HORZ) gDesktopScroll.x = scrolled; else gDesktopScroll.y = scrolled;
    }
}

// amount is a position for the thumb requests and a distance in pixels for request -1; the line
// and page requests ignore it.
void ScrollDesktop(HWND hwnd, int bar, int request, int amount)
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(hwnd, bar, &si)) return;
    int pos = si.nPos;
    switch (request) {
    case SB_LINEUP: pos -= 8; break;
    case SB_LINEDOWN: pos += 8; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = amount; break;
    case -1: pos += amount; break;  // a pixel amount (the wheel)
    default: return;
    }
    // The last position still showing a full page: with range 0 to 1000 and page 800 it is 1000 -
    // 799 = 201. A page of 0 takes nothing off.
    int maxPos = std::max(si.nMin, si.nMax - std::max(0, static_cast<int>(si.nPage) - 1));
    pos = std::clamp(pos, si.nMin, maxPos);
    int delta = pos - si.nPos;
    // At either end of the range nothing moves, so the windows are not repositioned for nothing.
    if (!delta) return;
    for (HWND w = GetWindow(hwnd, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        // Children without a kind, such as the frame's controls, stay put. Hidden program windows
        // do move, so they are in the right place when shown again.
        if (!GetWindowKindOfWindow(w)) continue;
        RECT wr;
        GetWindowRect(w, &wr);
        POINT p{wr.left, wr.top};
        ScreenToClient(hwnd, &p);
        // The windows go against the scroll: from position 100 to 120 they move 20 pixels left or
        // up.
        if (bar == SB_HORZ) p.x -= delta; else p.y -= delta;
        SetWindowPos(w, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, TRUE);
    if (bar == SB_HORZ) gDesktopScroll.x = pos; else gDesktopScroll.y = pos;
}

// Edits a pending position change before Windows carries it out, so the flags added here decide
// what the change may still do.
void LimitFramePositionChange(HWND hwnd, WINDOWPOS* pos)
{
    if (!pos) return;
    if (hwnd == gMainWindow) {
        bool byTheSystem = gOSVersionCode >= 0x62 ? (pos->flags & 0xFF8000) != 0
                                                   : (pos->flags == 0x53 || pos->flags == 0x14);
        if (byTheSystem) gRepositionStamp = TickCount();
    }
    if (gClickNotTaken) {
        if (gJukeboxWindow && hwnd == gJukeboxWindow->window)
            gClickNotTaken = 0;
        else
            pos->flags |= 0x214;
    }
    // The unsigned difference stays right when the tick count wraps. During the 1200 ticks after a
    // resume the change is stopped entirely: place, size, order and activation.
    bool resuming = gResumeStamp && TickCount() - gResumeStamp < 1200;
    if (resuming || (pos->flags & SWP_ASYNCWINDOWPOS)) pos->flags |= 0x217;
}

// Show commands under which the application counts as in the background: hidden (0),
// minimised (2, 6, 7) and forced minimised (11).
bool IsBackgroundShowCommand(UINT show) { return show < 32 && ((0x8C5u >> show) & 1); }

// Works from the frame's actual placement, so minimising and restoring are noticed however they
// came about.
void FollowFrameShowState()
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(gMainWindow, &wp)) return;
    if (wp.showCmd != gFrameShowState) {
        gFrameShowState = wp.showCmd;
        gClickNotTaken = 0;
    }
    const UInt16 background = IsBackgroundShowCommand(wp.showCmd) ? 1 : 0;
    // During a suspend the stored state is left alone, so the handler does not run for changes the
    // system makes by itself.
    if (!gSystemSuspended && !gClickNotTaken && background != gAppInBackground) {
        gAppInBackground = background;
        if (gStartupComplete) ApplicationActivationChanged();
    }
}

// Returns 1 when the file was taken and 0 when it was refused, so the sending copy knows whether
// it must deal with the file itself.
LRESULT TakeForwardedCommandLine(const COPYDATASTRUCT* cds)
{
    if (!cds || cds->dwData != kForwardTag || gProgressWindowUp) return 0;
    // The text is bounded by the byte count, never by a NUL the sender may have left out.
    std::string line;
    if (cds->lpData && cds->cbData > 0) {
        const char* p = static_cast<const char*>(cds->lpData);
        size_t n = std::min<size_t>(cds->cbData, 4096);
        // Copied because the sender's data is valid only while this message is handled. Ten bytes
        // that begin with "a.sng" and a NUL give a line of 5 characters.
        line.assign(p, strnlen(p, n));
    }
    FSSpec spec{};
    if (!ParseCommandLinePath(line.c_str(), &spec)) return 0;
    // Only a file this copy can open is taken: a relative path would be read against this
    // copy's folder, not the sender's, and for anything else the sender says what is wrong.
    if (spec.name[1] != '/' || CheckFileToOpen(&spec) != noErr) return 0;
    QueuePendingOpen(2, &spec);
    // A copy that is still starting keeps the request; the queue is opened once the loop runs.
    if (gStartupComplete) PostMessageA(gMainWindow, WM_COMMAND, kOpenPendingCommand, 0);
    return 1;
}

int QueueDroppedFiles(HDROP drop)
{
    int queued = 0;
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char path[256] = "";
        // The length asked for excludes the NUL: 255 characters still fit in path, and a longer
        // name is skipped instead of being opened cut short.
        if (DragQueryFileA(drop, i, nullptr, 0) >= sizeof path) continue;
        if (DragQueryFileA(drop, i, path, sizeof path) == 0) continue;
        FSSpec spec{};
        if (NativePathNameToFSSpec(path, &spec, 0) != noErr) continue;
        QueuePendingOpen(0, &spec);
        ++queued;
    }
    // Frees the drop's memory, so the handle may not be queried after this.
    DragFinish(drop);
    if (queued && gMainWindow) {
        SetForegroundWindow(gMainWindow);
        // A copy that is still starting opens the queue once start-up is complete.
        if (gStartupComplete) PostMessageA(gMainWindow, WM_COMMAND, kOpenPendingCommand, 0);
    }
    return queued;
}

UInt8 TransportKeyOfCommand(WORD id)
{
    static const UInt8 kTransportKeys[8] = {0xA9, 0xBD, 0xCA, 0x8D, 0xA7, 0xB5, 0xA8, 0xA9};
    // Ids 93 to 100 pick entries 0 to 7, so 95 gives 0xCA. 0 means "not a transport command" to
    // the caller, so the table may not hold a 0.
    return id >= 93 && id <= 100 ? kTransportKeys[id - 93] : 0;
}

// Returns true when the command has been dealt with; false lets WM_COMMAND go on to the menus.
bool HandleFrameControlCommand(HWND hwnd, WORD id, WORD code, LPARAM lParam)
{
    switch (id) {
    case kAboutCommand: RunAboutWindow(); return true;
    // Goes through WM_CLOSE, so quitting from the menu takes the same path as the close box.
    case kQuitCommand: FrameWindowProc(hwnd, WM_CLOSE, 0, 0); return true;
    case kOpenPendingCommand: OpenPendingDocuments(); return true;
    default: break;
    }
    if (id >= 87 && id <= 90) {
        // The arrow keys with Alt: odd ids step down, even ids up.
        const WPARAM ch = (id & 1) ? 0x1F : 0x1E;
        // Bit 29 of a keyboard message's lParam says that Alt is down.
        DocumentWindowProc(hwnd, WM_CHAR, ch, 0x20000000, true);
        return true;
    }
    if (const UInt8 key = TransportKeyOfCommand(id)) {
        // Ids 93 and 100 send the same key; this flag is what sets the shortcut apart, and it is
        // raised only while the transport stands still.
        if (id == 100 && !gTransportRunning) gTransportShortcutKey = true;
        TransportKeyCommand(key);
        return true;
    }
    // The frame's own controls and the windows' pop-up buttons take their commands, so that
    // none of them reaches the menus; the pane-drag notification belongs to the frame.
    if (HandleFrameChildCommand(hwnd, id, code, lParam)) return true;
    if (id == kWindowOverviewCommand) {
        RunWindowOverview(lParam == 1);
        return true;
    }
    return false;
}

LRESULT FrameWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return 0;
    case WM_DESTROY:
        SetMainTimer(1, kMainTimerId, 0);
        // The functions that test gMainWindow do nothing from here on.
        if (hwnd == gMainWindow) gMainWindow = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        UpdateDesktopScrollRange();
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_NCPAINT: {
        // The default painting comes first because the menu bar is drawn over it.
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        PaintMenuBar(hwnd);
        return r;
    }
    case WM_SETFOCUS:
        if (!gQuitting && !gFatalInProgress) {
            WindowRecord* front = FrontWindowRecord();
            if (front && front->port != gActiveWindowPort) {
                // The old window is deactivated before the new one is activated, and
                // gActiveWindowPort changes last, so during both calls it still names the old
                // window.
                if (gActiveWindowPort) DeactivateWindowByKind(nullptr, gActiveWindowPort);
                ActivateWindowByKind(nullptr, front->port);
                gActiveWindowPort = front->port;
            }
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT c;
        GetClientRect(hwnd, &c);
        // The desktop behind the windows: the class's brush, which the colour scheme sets.
        if (!PaintOverviewBuffer(dc, c)) {
            HBRUSH scheme = reinterpret_cast<HBRUSH>(GetClassLongPtrA(hwnd, GCLP_HBRBACKGROUND));
            // A value up to 64 is a system colour number, such as the COLOR_WINDOW + 1 (6) set at
            // registration, and gets a brush made here and deleted after use. A larger value is a
            // real brush of the colour scheme, which must not be deleted.
            HBRUSH bg = reinterpret_cast<UINT_PTR>(scheme) > 64 ? nullptr : CreateSolidBrush(RGB(226, 229, 234));
            FillRect(dc, &c, bg ? bg : scheme);
            if (bg) DeleteObject(bg);
        }
        PaintOverviewChoice(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // WM_PAINT covers the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    // Not passed on to DefWindowProcA, which would destroy the window at once; RequestQuit
    // decides.
    case WM_CLOSE: RequestQuit(); return 0;
    case WM_QUERYENDSESSION: StopAudioEngine(); return 1;
    case WM_ENDSESSION:
        // wParam is zero when the session goes on after all. The autosave has to be written before
        // the application quits.
        if (wParam) {
            SaveAutosaveForShutdown();
            QuitApplication(1);
        }
        return 0;
    case WM_ACTIVATEAPP:
        if (!wParam) gClickNotTaken = 0;
        if (!gQuitting && gSetupRecordPresent && !gBusyFlag) {
            gRepositionStamp = 0;
            // The stored word still says the opposite of this change: it follows, and the
            // application's activation handler runs once per real change.
            if (gAppInBackground == static_cast<UInt16>(wParam ? 1 : 0)) {
                gAppInBackground = wParam ? 0 : 1;
                ApplicationActivationChanged();
            }
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_ACTIVATE:
        // The focus has not moved yet: a floating window's field keeps the Edit items.
        if (LOWORD(wParam) != WA_INACTIVE) RememberFocusOnFrameActivation(GetFocus());
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_WINDOWPOSCHANGING:
        LimitFramePositionChange(hwnd, reinterpret_cast<WINDOWPOS*>(lParam));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_WINDOWPOSCHANGED:
        if (hwnd == gMainWindow && !gQuitting) FollowFrameShowState();
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_SETCURSOR: {
        const int hit = static_cast<SInt16>(LOWORD(lParam));
        // The cast to SInt16 keeps negative hit codes negative, so they fail this test and get the
        // default handling.
        if (gStartupComplete && !ModalLoopRunning() && !gFatalInProgress && !gBusyFlag && hit >= 0 && hit <= 2) {
            MakeEventFromMessage(hwnd, message, wParam, lParam, &gCurrentEvent);
            POINT p;
            GetCursorPos(&p);
            // A Mac Point holds the vertical coordinate first.
            gCurrentEvent.where = Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
            const SInt16 set = EditorsAdjustCursor(&gCurrentEvent);
            UpdateHoverStates();
            if (!set) SetCursor(LoadCursorA(nullptr, IDC_ARROW));
            return set;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_MOUSEACTIVATE: {
        const int hit = static_cast<SInt16>(LOWORD(lParam));
        // Pressing the close box does not bring the frame forward first; the other non-client
        // parts do.
        if (hit != HTCLIENT) return hit == HTCLOSE ? MA_NOACTIVATE : MA_ACTIVATE;
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd, &p);
        HWND child = ChildWindowFromPointEx(hwnd, p, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
        // A click on the frame's own background activates it; a click on a program window is
        // that window's to handle.
        return (!child || child == hwnd) ? MA_ACTIVATE : MA_NOACTIVATE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == kNotePadTextId && header->code == EN_MSGFILTER) {
            const auto* filter = reinterpret_cast<const MSGFILTER*>(lParam);
            // GW_CHILD gives the topmost child. When the Note Pad is not on top, the click only
            // brings it forward: returning 1 makes the text control ignore it, so the caret does
            // not move.
            if ((filter->msg == WM_LBUTTONDOWN || filter->msg == WM_RBUTTONDOWN) && gNotePadWindow &&
                gNotePadWindow->window && GetWindow(hwnd, GW_CHILD) != gNotePadWindow->window) {
                SelectWindowRecord(gNotePadWindow);
                return 1;
            }
        }
        return 0;
    }
    case WM_DISPLAYCHANGE: return OnDisplayChange();
    case WM_NCACTIVATE: return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_RBUTTONDOWN:
        FrameSizeMenu(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_DROPFILES: QueueDroppedFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_COPYDATA: return TakeForwardedCommandLine(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_NCLBUTTONDOWN:
        gResumeStamp = 0;
        if (wParam == static_cast<WPARAM>(HTMENU)) {
            RECT wr;
            GetWindowRect(hwnd, &wr);
            // The position arrives in screen coordinates and the menu bar lies outside the client
            // area, so it is taken relative to the window's outer corner.
            POINT p{GET_X_LPARAM(lParam) - wr.left, GET_Y_LPARAM(lParam) - wr.top};
            int title = MenuBarTitleAt(hwnd, p);
            if (title >= 0) OpenMenuBarDropDown(hwnd, title);
            // Returned even when no title was hit, which keeps Windows from starting its own menu
            // tracking.
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: return DocumentWindowProc(hwnd, message, wParam, lParam, true);
    case WM_TIMER: {
        if (gQuitting) return 0;
        // The two horizontal auto-scroll timers step the wheel sideways; every other timer is
        // the idle timer.
        if (gHorizontalScrollButton >= 0) {
            // With gHorizontalScrollButton at 3, timer base + 3 steps left and base + 4 steps
            // right.
            const UINT_PTR first = kAutoScrollTimerBase + static_cast<UINT_PTR>(gHorizontalScrollButton);
            if (wParam == first || wParam == first + 1) {
                const SInt16 delta = wParam == first ? -WHEEL_DELTA : WHEEL_DELTA;
                // The wheel delta belongs in the high word. Going through UInt16 turns -120 into
                // 0xFF88 without carrying its sign into the bits above.
                DocumentWindowProc(hwnd, WM_MOUSEHWHEEL, static_cast<WPARAM>(static_cast<UInt16>(delta)) << 16, 0,
                                   false);
                return 0;
            }
        }
        UpdateHelpTag(TickCount());
        IdleWork();
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // The desktop scrolls 8 pixels per wheel unit; Shift turns the wheel sideways.
        int units = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        int bar = (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) ? SB_HORZ : SB_VERT;
        if (units) ScrollDesktop(hwnd, bar, -1, -8 * units);
        return 0;
    }
    // The high word holds a position only for the thumb requests, which are the ones for which
    // ScrollDesktop reads it.
    case WM_HSCROLL: ScrollDesktop(hwnd, SB_HORZ, LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_VSCROLL: ScrollDesktop(hwnd, SB_VERT, LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_CTLCOLORSTATIC: return 0;
    case WM_ENTERMENULOOP: gMenuLoop = true; return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_EXITMENULOOP: gMenuLoop = false; return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMSUSPEND) {
            gSystemSuspended = true;
            return 1;
        }
        if (wParam == PBT_APMRESUMEAUTOMATIC) {
            gSystemSuspended = false;
            gResumeStamp = TickCount();
            return 1;
        }
        return 0;
    case WM_DEVICECHANGE:
        if (!gQuitting && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVNODES_CHANGED)) ++gDeviceChangeCount;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_HOTKEY: return 0;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_MOUSEHWHEEL:
    case WM_CAPTURECHANGED: return DocumentWindowProc(hwnd, message, wParam, lParam, false);
    case WM_COMMAND: {
        WORD id = LOWORD(wParam);
        // The frame's controls come first, then the menus, and last the default handling.
        if (HandleFrameControlCommand(hwnd, id, HIWORD(wParam), lParam)) return 0;
        switch (id) {
        case kAboutCommand: return 0;
        case kQuitCommand: FrameWindowProc(hwnd, WM_CLOSE, 0, 0); return 0;
        case kOpenPendingCommand: OpenPendingDocuments(); return 0;
        default: break;
        }
        if (RouteMenuCommand(hwnd, wParam, lParam)) return 0;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_INITMENU: {
        // The menu bar is brought up to date before it opens, unless a progress window or a
        // modal operation is running.
        if (reinterpret_cast<HMENU>(wParam) == GetMenu(hwnd) && !gProgressWindowUp && !ModalLoopRunning())
            UpdateMenuState();
        return 0;
    }
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
