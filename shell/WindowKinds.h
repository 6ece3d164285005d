#pragma once
// Program windows: the window record, the kinds, the window list and the modeless-window list,
// lookups between windows, ports, records and kinds, and the dispatch by kind.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/Windows.h"

// The current drawing port, and the window of a port (null for an offscreen world).
inline GrafPtr CurrentPort()
{
    GrafPtr port = nullptr;
    GetPort(&port);
    return port;
}
inline HWND PortWindow(GrafPtr port) { return port ? static_cast<HWND>(GetPortNativeWindow(port)) : nullptr; }

// Event kinds of the program's event record.
constexpr EventKind kNullEvent = 0, kMouseDownEvent = 1, kMouseUpEvent = 2, kKeyDownEvent = 3, kKeyUpEvent = 4,
                    kAutoKeyEvent = 5, kUpdateEvent = 6, kActivateEvent = 8;
// Modifier bits used by the window procedures.
constexpr EventModifiers kActiveFlagModifier = 0x0001, kCommandModifier = 0x0100, kOptionModifier = 0x0800,
                         kControlModifier = 0x1000;

struct WindowRecord {
    GrafPtr port = nullptr;
    HWND window = nullptr;
    HWND sizeGrip = nullptr;
    WindowRecord* nextModeless = nullptr;
    void* dropTarget = nullptr;
    HWND verticalScrollBar = nullptr;
    HWND horizontalScrollBar = nullptr;
    WindowRecord* nextWindow = nullptr;
    SInt16 kind = 0;
    UInt8 flag = 0;
};

enum WindowKind : SInt16 {
    kSectionsKind = 2,
    kTransportKind = 3,
    kGraphicEditorKind = 4,
    kTracksKind = 5,
    kMixerKind = 6,
    kEventEditorKind = 7,
    kSectionEventKind = 8,
    kRemoteKind = 9,
    kNotePadKind = 10,
    kMarkersKind = 11,
    kMovieKind = 12,
    kPluginsKind = 13,
    kEffectsKind = 14,
    kNotationKind = 15,
    kLyricsKind = 16,
    kSplashKind = 17,
    kProgressActivationKind = 18,
    kPulsewrightKind = 20,
    kMovieTextKind = 21,
    kJukeboxKind = 22,
    kKeyboardKind = 23,
    kKeyboardPanelKind = 24,
    kRecordLoopKind = 25,
    kFrameKind = 25,  // the frame window's "MWID"
    kProgressKind = 150,
    kPluginEditorKind = 666,
    kPluginEditorMenuKind = 667,
    kPopupKind = 706,
    kNotationChildKind = 1001,
};

extern WindowRecord* gSectionsWindow;
extern WindowRecord* gTransportWindow;
extern WindowRecord* gGraphicEditorWindow;
extern WindowRecord* gTracksWindow;
extern WindowRecord* gMixerWindow;
extern WindowRecord* gEventEditorWindow;
extern WindowRecord* gSectionEventWindow;
extern WindowRecord* gRemoteWindow;
extern WindowRecord* gNotePadWindow;
extern WindowRecord* gMarkersWindow;
extern WindowRecord* gMovieWindow;
extern WindowRecord* gPluginsWindow;
extern WindowRecord* gEffectsWindow;
extern WindowRecord* gNotationWindow;
extern WindowRecord* gLyricsWindow;
extern WindowRecord* gPulsewrightWindow;
extern WindowRecord* gJukeboxWindow;
extern WindowRecord* gKeyboardWindow;
extern WindowRecord* gRecordLoopWindow;
extern WindowRecord* gPopupWindow;

// The static record of each kind that has one (null for the others).
WindowRecord* StaticRecordForKind(SInt16 kind);
WindowRecord** PointerGlobalForKind(SInt16 kind);
// The 'WIND' template of a document window kind (0 when it is not made from one).
SInt16 TemplateForKind(SInt16 kind);

extern UInt32 gWindowDirtyBits;
extern UInt32 gActiveWindowBits;  // bit 0 Sections, 3 Markers, 4 Effects/Synths, 5 editor keeps its deactivation
extern UInt32 gVisibleWindowMask;  // bit k-1: window kind k is visible
extern UInt8 gFloatingWindowsMask;
extern bool gProgressWindowUp;
extern bool gPopupMenuTracking;

extern WindowRecord* gWindowListHead;
extern WindowRecord* gWindowListTail;
extern WindowRecord* gModelessListHead;
extern WindowRecord* gModelessListTail;
void AppendToWindowList(WindowRecord* record);
void AddModelessRecord(WindowRecord* record);
// Creates a modeless window from a dialog template in the frame and gives it `record` of the
// kind, tagged and on the modeless list; false when the template makes no window.
bool CreateModelessKindWindow(int templateId, DLGPROC proc, SInt16 kind, WindowRecord* record);
void RemoveModelessRecord(WindowRecord* record);
WindowRecord* FindModelessRecordOfWindow(HWND hwnd);

SInt16 GetWindowKindOfWindow(HWND hwnd);
WindowRecord* WindowForKind(SInt16 kind);
WindowRecord* WindowRecordForPort(GrafPtr port);
WindowRecord* WindowRecordForWindow(HWND hwnd);
SInt16 GetWindowKind(const WindowRecord* record);
SInt16 ActivationKind(GrafPtr port);
SInt16 GetWindowMenuItem(GrafPtr port);
bool IsWindowRecordVisible(const WindowRecord* record);

// The front program window (the top visible child of the frame that is a program window).
WindowRecord* FrontWindowRecord();
GrafPtr FrontWindowPort();
// The Notation window is in front and the notation editor runs in it.
bool NotationWindowIsFront();

void OpenWindowFromResource(WindowRecord** pointerGlobal, SInt16 templateId, WindowRecord* record, SInt16 kind,
                            UInt8 flag);
SInt16 DrawWindowByKind(GrafPtr port, SInt16 kind);
SInt16 DispatchContentClick(GrafPtr port, EventRecord* event);
SInt16 ActivateWindowByKind(EventRecord* event, GrafPtr port);
SInt16 DeactivateWindowByKind(EventRecord* event, GrafPtr port);
void HideWindowByKind(GrafPtr port, bool all);
void RelayoutWindowByKind(WindowRecord* record);
void GetWindowSizeLimits(const WindowRecord* record, RECT* limits);  // min in left/top, max in right/bottom
// Brings a record's window to the front of the frame's children and shows it.
void SelectWindowRecord(WindowRecord* record);

// The active window port (the window last activated).
extern GrafPtr gActiveWindowPort;

// Kinds that never take activation by a click, and those whose click acts while not in front.
constexpr UInt32 kNoClickActivationMask = 0x402048;
constexpr UInt32 kClickThroughMask = 0x40607C;
inline bool KindInMask(SInt16 kind, UInt32 mask) { return kind >= 0 && kind < 32 && ((mask >> kind) & 1); }
bool IsNativelyPaintedKind(SInt16 kind);
