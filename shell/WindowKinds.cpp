// Program windows by kind: records, lists, lookups and the dispatch of drawing, clicks,
// activation and closing.

#include "media/DocumentMovie.h"
#include "media/JukeboxWindow.h"
#include "shell/DropTarget.h"
#include "shell/WindowKinds.h"

#include "shell/remote/RemoteWindow.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowLayout.h"

#include "editors/conductor/ConductorList.h"
#include "editors/markers/MarkersWindow.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/ClickDispatch.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "midi/Engine.h"
#include "editors/events/EventEditor.h"
#include "editors/tracks/TracksWindow.h"
#include "editors/window_services.h"
#include "midi/transport/TransportWindow.h"
#include "notation/framework/NotationBridge.h"
#include "plugins/PluginEditors.h"
#include "plugins/host_services.h"
#include "shell/AppGlobals.h"
#include "shell/DrawingUtilities.h"
#include "shell/FrameWindow.h"
#include "shell/HelpTags.h"
#include "shell/SkinnedControls.h"
#include "songdb/SectionsWindow.h"

// Maps window kind numbers to records, global pointers, templates and menu positions through one
// table, keeps the records on two singly linked lists, and routes drawing, clicks, activation and
// hiding to the code of the kind. OpenWindowFromResource fills a record and appends it to the
// window list; later events arrive as a port or an HWND, are turned back into that record by
// walking the lists, and branch on its kind. Which window is in front is read from the frame's
// child order at the moment of asking, not stored. The visibility mask is shared with the layout
// code, so code that shows or hides a window has to update it too.
WindowRecord* gSectionsWindow = nullptr;
WindowRecord* gTransportWindow = nullptr;
WindowRecord* gGraphicEditorWindow = nullptr;
WindowRecord* gTracksWindow = nullptr;
WindowRecord* gMixerWindow = nullptr;
WindowRecord* gEventEditorWindow = nullptr;
WindowRecord* gSectionEventWindow = nullptr;
WindowRecord* gRemoteWindow = nullptr;
WindowRecord* gNotePadWindow = nullptr;
WindowRecord* gMarkersWindow = nullptr;
WindowRecord* gMovieWindow = nullptr;
WindowRecord* gPluginsWindow = nullptr;
WindowRecord* gEffectsWindow = nullptr;
WindowRecord* gNotationWindow = nullptr;
WindowRecord* gLyricsWindow = nullptr;
WindowRecord* gPulsewrightWindow = nullptr;
WindowRecord* gJukeboxWindow = nullptr;
WindowRecord* gKeyboardWindow = nullptr;
WindowRecord* gRecordLoopWindow = nullptr;
WindowRecord* gPopupWindow = nullptr;

UInt32 gWindowDirtyBits = 0;
UInt32 gActiveWindowBits = 0;
UInt32 gVisibleWindowMask = 0;
// Bit 0 is Transport, bit 1 Keyboard and bit 2 Pulsewright; HideWindowByKind clears them.
UInt8 gFloatingWindowsMask = 0;
bool gProgressWindowUp = false;
bool gPopupMenuTracking = false;
GrafPtr gActiveWindowPort = nullptr;

WindowRecord* gWindowListHead = nullptr;
WindowRecord* gWindowListTail = nullptr;
WindowRecord* gModelessListHead = nullptr;
WindowRecord* gModelessListTail = nullptr;

namespace {

// A templateId of 0 means the kind is not made from a template, and a null global means it has
// neither a pointer variable nor a static record. menuItem counts from 1, so 0 can stand for "no
// item".
struct KindInfo {
    SInt16 kind;
    SInt16 templateId;
    SInt16 menuItem;
    WindowRecord** global;
};

// Indexed by the kind number itself, so a kind with a global in kKinds must stay below 32; the
// highest now is 25.
WindowRecord sRecords[32];

const KindInfo kKinds[] = {
    {kSectionsKind, 354, 5, &gSectionsWindow},       {kTransportKind, 350, 1, &gTransportWindow},
    {kGraphicEditorKind, 355, 7, &gGraphicEditorWindow}, {kTracksKind, 353, 6, &gTracksWindow},
    {kMixerKind, 359, 10, &gMixerWindow},            {kEventEditorKind, 357, 8, &gEventEditorWindow},
    {kSectionEventKind, 360, 9, &gSectionEventWindow}, {kRemoteKind, 361, 16, &gRemoteWindow},
    {kNotePadKind, 358, 19, &gNotePadWindow},        {kMarkersKind, 362, 11, &gMarkersWindow},
    {kMovieKind, 363, 20, &gMovieWindow},            {kPluginsKind, 364, 22, &gPluginsWindow},
    {kEffectsKind, 365, 23, &gEffectsWindow},        {kNotationKind, 366, 13, &gNotationWindow},
    {kLyricsKind, 367, 14, &gLyricsWindow},          {kPulsewrightKind, 0, 18, &gPulsewrightWindow},
    {kMovieTextKind, 0, 21, nullptr},                {kJukeboxKind, 0, 2, &gJukeboxWindow},
    {kKeyboardKind, 0, 3, &gKeyboardWindow},         {kRecordLoopKind, 0, 17, &gRecordLoopWindow},
};

// Linear search that gives null for kinds without a row, such as kPluginEditorKind (666); the
// callers turn that into null or 0.
const KindInfo* Info(SInt16 kind)
{
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

}  // namespace

WindowRecord* StaticRecordForKind(SInt16 kind)
{
    const KindInfo* k = Info(kind);
    // Requiring a table row also guards the array: 666 or 1001 has no row and so never becomes an
    // index. kMovieTextKind has a row but a null global, and gets null.
    return (k && k->global) ? &sRecords[kind] : nullptr;
}

WindowRecord** PointerGlobalForKind(SInt16 kind)
{
    const KindInfo* k = Info(kind);
    return k ? k->global : nullptr;
}

SInt16 TemplateForKind(SInt16 kind)
{
    const KindInfo* k = Info(kind);
    return k ? k->templateId : 0;
}

bool IsNativelyPaintedKind(SInt16 kind)
{
    return kind == kNotePadKind || kind == kMovieKind || kind == kPluginsKind || kind == kJukeboxKind ||
           kind == kPluginEditorKind;
}

// Appends at the tail and leaves a record that is already listed where it is, so opening a window
// again with the same record cannot make the list circular. The list only links records; it does
// not own them.
void AppendToWindowList(WindowRecord* record)
{
    if (!record) return;
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow)
        if (r == record) return;
    record->nextWindow = nullptr;
    if (gWindowListTail)
        gWindowListTail->nextWindow = record;
    else
        gWindowListHead = record;
    gWindowListTail = record;
}

// The dialog procedure gets WM_INITDIALOG inside CreateDialogParamA, before the record is filled
// and before the window has its "MWID" tag, so it cannot rely on either there. The record is reset
// as a whole, links included, and must therefore not be on a list when this is called.
bool CreateModelessKindWindow(int templateId, DLGPROC proc, SInt16 kind, WindowRecord* record)
{
    HWND w = CreateDialogParamA(gAppInstance, MAKEINTRESOURCEA(templateId), gMainWindow, proc, 0);
    if (!w) return false;
    *record = WindowRecord{};
    record->window = w;
    record->kind = kind;
    SetPropA(w, "MWID", reinterpret_cast<HANDLE>(static_cast<intptr_t>(kind)));
    AddModelessRecord(record);
    return true;
}

// Same rule as AppendToWindowList: duplicates are ignored. The comparison with the tail only saves
// the walk when the newest record is added again.
void AddModelessRecord(WindowRecord* record)
{
    if (!record || record == gModelessListTail) return;
    for (WindowRecord* r = gModelessListHead; r; r = r->nextModeless)
        if (r == record) return;
    record->nextModeless = nullptr;
    if (gModelessListTail)
        gModelessListTail->nextModeless = record;
    else
        gModelessListHead = record;
    gModelessListTail = record;
}

// Walks pointers to links rather than records, so removing the head needs no special case. The
// record must not be null; one that is not listed leaves the list as it was and only has its own
// link cleared.
void RemoveModelessRecord(WindowRecord* record)
{
    WindowRecord** link = &gModelessListHead;
    while (*link && *link != record) link = &(*link)->nextModeless;
    if (*link) *link = record->nextModeless;
    record->nextModeless = nullptr;
    // The list has no back links, so the tail is found again by walking to the end; it stays null
    // when the list is now empty.
    gModelessListTail = nullptr;
    for (WindowRecord* r = gModelessListHead; r; r = r->nextModeless) gModelessListTail = r;
}

// Climbs from hwnd, itself included, to the nearest window that WindowRecordForWindow knows, so a
// control inside a window leads to the window's record. GetParent also returns the owner of a
// pop-up, so the climb continues through owners.
WindowRecord* FindModelessRecordOfWindow(HWND hwnd)
{
    for (HWND w = hwnd; w; w = GetParent(w))
        if (WindowRecord* r = WindowRecordForWindow(w)) return r;
    return nullptr;
}

SInt16 GetWindowKindOfWindow(HWND hwnd)
{
    if (!hwnd) return 0;
    // GetPropA gives null for a window without the tag, which comes out as kind 0.
    return static_cast<SInt16>(reinterpret_cast<intptr_t>(GetPropA(hwnd, "MWID")));
}

// Null both for a kind without a pointer global and for a window that has not been opened yet.
WindowRecord* WindowForKind(SInt16 kind)
{
    WindowRecord** g = PointerGlobalForKind(kind);
    return g ? *g : nullptr;
}

WindowRecord* WindowRecordForPort(GrafPtr port)
{
    // Records made by CreateModelessKindWindow start with a null port, so without this test a null
    // port would match one of them.
    if (!port) return nullptr;
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow)
        if (r->port == port) return r;
    for (WindowRecord* r = gModelessListHead; r; r = r->nextModeless)
        if (r->port == port) return r;
    return nullptr;
}

WindowRecord* WindowRecordForWindow(HWND hwnd)
{
    // A record is listed even when its window could not be made, so a null handle must not be
    // compared with the records.
    if (!hwnd) return nullptr;
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow)
        if (r->window == hwnd) return r;
    return nullptr;
}

SInt16 GetWindowKind(const WindowRecord* record) { return record ? record->kind : 0; }

// While the progress window is up, activation of whatever port is treated as that of the progress
// kind, so the window's own activation code does not run.
SInt16 ActivationKind(GrafPtr port)
{
    if (gProgressWindowUp) return kProgressActivationKind;
    return GetWindowKind(WindowRecordForPort(port));
}

SInt16 GetWindowMenuItem(GrafPtr port)
{
    WindowRecord* r = WindowRecordForPort(port);
    if (!r) return 0;
    const KindInfo* k = Info(r->kind);
    return k ? k->menuItem : 0;
}

// IsWindowVisible also looks at the parents, so a child window counts as not visible while the
// frame is hidden.
bool IsWindowRecordVisible(const WindowRecord* record)
{
    return record && record->port && record->window && IsWindowVisible(record->window);
}

// GW_CHILD gives the topmost child and GW_HWNDNEXT the ones below it, so the first match is the
// front one. Only children of the frame are seen: a floating window, which is a pop-up owned by
// the frame, is not found here.
WindowRecord* FrontWindowRecord()
{
    if (!gMainWindow) return nullptr;
    for (HWND w = GetWindow(gMainWindow, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (!IsWindowVisible(w)) continue;
        if (WindowRecord* r = WindowRecordForWindow(w))
            if (r->port) return r;
    }
    return nullptr;
}

bool NotationWindowIsFront()
{
    const WindowRecord* front = FrontWindowRecord();
    return front && front->kind == kNotationKind && IsScoreReady();
}

GrafPtr FrontWindowPort()
{
    WindowRecord* r = FrontWindowRecord();
    return r ? r->port : nullptr;
}

void OpenWindowFromResource(WindowRecord** pointerGlobal, SInt16 templateId, WindowRecord* record, SInt16 kind,
                            UInt8 flag)
{
    // Cleared before the window is made, so that no scroll bar handle from an earlier use of the
    // record is left while CreateWindowFromTemplate runs.
    record->verticalScrollBar = nullptr;
    record->horizontalScrollBar = nullptr;
    GrafPtr port = CreateWindowFromTemplate(templateId, kind, nullptr, record, nullptr);
    // The global and the list entry are set even when port is null, so a non-null global does not
    // prove that a window exists; callers also test port or window.
    if (pointerGlobal) *pointerGlobal = record;
    record->port = port;
    AppendToWindowList(record);
    record->flag = flag;
    record->kind = kind;
    // Every document window but the Event Editor takes the program's own drags.
    if (port && record->window && kind != kEventEditorKind && !record->dropTarget)
        record->dropTarget = RegisterDropTarget(record->window);
    // The new port stays current on return; the caller's port is not restored.
    if (port) SetPort(port);
}

// Returns 1 for the kinds drawn blank with 34 and 0 for all others, including the cases where
// nothing is drawn. The caller's port and drawing state are put back before returning.
SInt16 DrawWindowByKind(GrafPtr port, SInt16 kind)
{
    if (!port) return 0;
    // After a fatal error has begun only the Transport is still drawn.
    if (gFatalInProgress && kind != kTransportKind) return 0;
    GrafPtr saved = CurrentPort();
    SetPort(port);
    DrawingState state;
    SaveDrawingState(&state);
    SInt16 result = 0;
    switch (kind) {
    case kSectionsKind: DrawSectionsWindow(port); break;
    case kTransportKind: DrawTransportWindow(port); break;
    case kGraphicEditorKind: DrawSequenceWindow(port); break;
    case kTracksKind: DrawTracksWindow(port); break;
    case kEventEditorKind: DrawEventEditor(port); break;
    case kSectionEventKind: DrawConductorList(port); break;
    case kNotePadKind: DrawNotePadWindow(port); break;
    case kMarkersKind: DrawMarkersWindow(port); break;
    case kMixerKind: DrawMixerWindow(port); break;
    case kRemoteKind: DrawRemoteWindow(port); break;
    case kPluginsKind: DrawPluginsWindow(port); break;
    case kEffectsKind: DrawEffectsWindow(port); break;
    case kMovieKind: DrawMovieWindow(port); break;
    case kNotationKind:
    case kLyricsKind:
    case kPulsewrightKind:
    case kJukeboxKind:
    case kRecordLoopKind:
        DrawBlankWindow(port, 34);
        result = 1;
        break;
    case kMovieTextKind: break;
    default: DrawBlankWindow(port, 27); break;
    }
    RestoreDrawingState(&state);
    // Follows the content, so that the content is not painted over the controls.
    RedrawWindowControls(port);
    SetPort(saved);
    return result;
}

// Returns 0 when the port has no record or the kind's handler says so, otherwise 1. Two masks
// decide about a window that is not in front: Markers (11) is in neither, so the click only brings
// it forward; Tracks (5) is in the click-through mask, so it comes forward and the click acts;
// Transport (3) is in both, so the click acts without activation.
SInt16 DispatchContentClick(GrafPtr port, EventRecord* event)
{
    WindowRecord* r = WindowRecordForPort(port);
    if (!r) return 0;
    SInt16 kind = r->kind;
    if (FrontWindowPort() != port) {
        if (!KindInMask(kind, kNoClickActivationMask)) {
            // The old front window has to be deactivated before the selection, because afterwards
            // FrontWindowPort would already name the new one.
            DeactivateWindowByKind(nullptr, FrontWindowPort());
            SelectWindowRecord(r);
            ActivateWindowByKind(nullptr, port);
        }
        if (!KindInMask(kind, kClickThroughMask)) return 1;
    }
    GrafPtr saved = CurrentPort();
    SetPort(port);
    // Program-drawn controls get the click first; once one has taken it, the window's own handler
    // must not see it.
    if (TrackSkinnedControl()) {
        SetPort(saved);
        return 1;
    }
    SInt16 result = 1;
    switch (kind) {
    case kTransportKind: result = TransportWindowClick(event); break;
    case kMixerKind: result = MixerClick(event); break;
    case kPluginsKind: result = PluginsWindowClick(event); break;
    case kEffectsKind: result = EffectsWindowClick(event); break;
    case kJukeboxKind: result = 1; break;
    case kNotePadKind:
    case kMovieKind:
    case kMovieTextKind: break;
    default: EditorWindowClick(kind, event); break;
    }
    SetPort(saved);
    return result;
}

namespace {

// Returns -9874 when nothing was activated: during pop-up menu tracking, for a null port, or when
// the default case finds no plug-in editor for the window.
SInt16 ChangeActivation(EventRecord* event, GrafPtr port, bool activate)
{
    if (gPopupMenuTracking) return -9874;
    if (!port) return -9874;
    EventRecord local{};
    if (!event) {
        local.what = kActivateEvent;
        local.modifiers = activate ? 1 : 0;
        event = &local;
    }
    // Windows sends activation to top-level windows only, so a child of the frame has to be told
    // by hand to draw its caption as active or inactive.
    SendMessageA(PortWindow(port), WM_NCACTIVATE, activate ? 1 : 0, 0);
    GrafPtr saved = CurrentPort();
    SetPort(port);
    SInt16 result = 0;
    switch (ActivationKind(port)) {
    case kSectionsKind:
        if (activate) gActiveWindowBits |= 1; else gActiveWindowBits &= ~1u;
        InvalidateRect(PortWindow(port), nullptr, FALSE);
        break;
    case kMarkersKind:
        if (activate) gActiveWindowBits |= 8; else gActiveWindowBits &= ~8u;
        InvalidateRect(PortWindow(port), nullptr, FALSE);
        break;
    case kEffectsKind:
        if (activate) gActiveWindowBits |= 16; else gActiveWindowBits &= ~16u;
        InvalidateRect(PortWindow(port), nullptr, FALSE);
        break;
    case kGraphicEditorKind:
        // Deactivation repaints the sequence window only while bit 5 (32) is clear; activation
        // repaints it in either case.
        if (activate || !(gActiveWindowBits & 32)) InvalidateRect(PortWindow(port), nullptr, FALSE);
        break;
    case kTransportKind:
    case kMovieTextKind:
    case kMovieKind:
        break;
    case kTracksKind:
    case kMixerKind:
    case kEventEditorKind:
    case kSectionEventKind:
    case kRemoteKind:
    case kNotationKind:
        // The notation editor starts when a window of this group is first brought forward; a
        // Notation window that is hidden stays hidden (its score is made when it shows).
        if (activate && gNotationWindow && gLyricsWindow) OpenScoreWindows(gLyricsWindow->port, gNotationWindow->port);
        // Brought forward while the song plays, the score follows it.
        if (activate && ActivationKind(port) == kNotationKind && gTransportRunning) SelectPlayCursorWindow();
        EditorWindowActivation(ActivationKind(port), activate);
        break;
    case kPluginsKind:
        // Its search field shows once the window does.
        if (activate) LayoutPluginsList();
        EditorWindowActivation(ActivationKind(port), activate);
        break;
    case kNotePadKind:
    case kLyricsKind:
    case kProgressActivationKind:
    case kPulsewrightKind:
    case kKeyboardKind:
        EditorWindowActivation(ActivationKind(port), activate);
        break;
    case kJukeboxKind:
        // Its search field shows once the window does.
        if (activate) PlaceJukeboxSearchField();
        EditorWindowActivation(ActivationKind(port), activate);
        break;
    default:
        // Kinds without a case of their own, and ports without a record (kind 0), are offered to
        // the plug-in editors.
        result = PluginEditorActivation(PortWindow(port), activate) ? 0 : -9874;
        break;
    }
    // Program-drawn bars can be used only in the front window: their look follows it.
    RedrawWindowControls(port);
    SetPort(saved);
    (void)event;
    return result;
}

}  // namespace

SInt16 ActivateWindowByKind(EventRecord* event, GrafPtr port)
{
    HideHelpTag(false);
    return ChangeActivation(event, port, true);
}
SInt16 DeactivateWindowByKind(EventRecord* event, GrafPtr port) { return ChangeActivation(event, port, false); }

// Hides one window, or, with `all` set and Alt held down, goes on with whichever window is then in
// front. Alt is read once, so releasing it midway does not stop the run.
void HideWindowByKind(GrafPtr port, bool all)
{
    bool alt = GetKeyState(VK_MENU) < 0;
    // The loop ends when no window is left in front or when the front one is the window just
    // hidden; the guard bounds it at 64 windows in any case.
    for (int guard = 0; port && guard < 64; ++guard) {
        WindowRecord* r = WindowRecordForPort(port);
        SInt16 item = GetWindowMenuItem(port);
        if (item > 0 && gMainWindow)
            if (HMENU windows = GetSubMenu(GetMenu(gMainWindow), 3))
                CheckMenuItem(windows, static_cast<UINT>(item - 1), MF_BYPOSITION | MF_UNCHECKED);
        ShowWindow(PortWindow(port), SW_HIDE);
        if (r) {
            if (r->kind == kTransportKind) gFloatingWindowsMask &= ~1u;
            if (r->kind == kKeyboardKind) gFloatingWindowsMask &= ~2u;
            if (r->kind == kPulsewrightKind) gFloatingWindowsMask &= ~4u;
            gVisibleWindowMask &= ~KindBit(r->kind);
        }
        if (!(all && alt)) break;
        GrafPtr next = FrontWindowPort();
        if (next == port) break;
        port = next;
    }
}

void RelayoutWindowByKind(WindowRecord* record)
{
    if (!record || !record->window) return;
    // The bars are laid out before the Plugins list.
    RelayoutWindowScrollBars(record);
    if (record->kind == kPluginsKind) LayoutPluginsList();
    InvalidateRect(record->window, nullptr, FALSE);
}

// The rectangle holds four limits, not a place. Sections may be 170 to 440 wide and at least 80
// high, and keeps the general greatest height of 4096; a null record gets the general limits.
void GetWindowSizeLimits(const WindowRecord* record, RECT* limits)
{
    limits->left = 63;
    limits->top = 63;
    limits->right = 4096;
    limits->bottom = 4096;
    if (!record) return;
    if (record->kind == kSectionsKind) {
        limits->left = 170;
        limits->top = 80;
        limits->right = 440;
    }
}

// Shows and raises without activating: the activation code is not run here, so
// DispatchContentClick calls ActivateWindowByKind afterwards.
void SelectWindowRecord(WindowRecord* record)
{
    if (!record || !record->window) return;
    ShowWindow(record->window, SW_SHOWNA);
    SetWindowPos(record->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    gVisibleWindowMask |= KindBit(record->kind);
}
