// The message loop, pre-translation and the idle routine.

#include "shell/MessageLoop.h"
#include "shell/ShellControls.h"

#include <cstring>
#include <strings.h>

#include "compose/PulsewrightWindow.h"
#include "editors/sequence/CursorShape.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/Tools.h"
#include "editors/window_services.h"
#include "editors/events/EventEditor.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/ThruRouting.h"
#include "midi/Transport.h"
#include "midi/PlayProcedures.h"
#include "midi/setup_services.h"
#include "midi/Engine.h"
#include "midi/keyboard/ComputerKeyboard.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/host_services.h"
#include "media/DocumentMovie.h"
#include "media/Overviews.h"
#include "shell/AppGlobals.h"
#include "audio/AudioSetup.h"
#include "shell/DocumentWindow.h"
#include "shell/FrameWindow.h"
#include "shell/HelpTags.h"
#include "shell/SkinnedControls.h"
#include "shell/WindowKinds.h"
#include "shell/WindowOverview.h"
#include "shell/remote/RemoteEvents.h"
#include "shell/remote/RemoteFeedback.h"
#include "shell/remote/RemoteWindow.h"
#include "songdb/KnownFiles.h"
#include "notation/framework/NotationBridge.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"

UInt8 gIdleRateOption = 0;
UInt8 gLastIdleRate = 255;
UInt8 gAutoRepeatMask = 0;
UInt32 gWatchdogTick = 0;
UInt32 gIdleHoldStamp = 0;
bool gGdiWarningGiven = false;
bool gMemoryWarningGiven = false;
bool gDragOverProgram = false;
UInt32 gIdleRoutineRuns = 0;

namespace {

struct KeyChar {
    UINT key;
    UInt8 ch;
};
constexpr KeyChar kKeyTable[11] = {{0x24, 0x01}, {0x23, 0x04}, {0x25, 0x1C}, {0x26, 0x1E},
                                   {0x27, 0x1D}, {0x28, 0x1F}, {0x21, 0x0B}, {0x22, 0x0C},
                                   {0xB1, 0x0D}, {0xB0, 0x04}, {0xB3, 0x60}};

}  // namespace

UInt8 KeyToCharacter(UINT virtualKey)
{
    for (const KeyChar& k : kKeyTable)
        if (k.key == virtualKey) return k.ch;
    return 0;
}

bool IsTextControl(HWND hwnd)
{
    if (!hwnd) return false;
    char cls[64] = "";
    GetClassNameA(hwnd, cls, sizeof cls);
    return strcasecmp(cls, "Edit") == 0 || strcasecmp(cls, "ComboBox") == 0 || std::strstr(cls, "RichEdit");
}

bool FocusIsTextControl() { return IsTextControl(GetFocus()); }

UINT MainTimerPeriod(UInt8 rate) { return 1000u / (rate ? rate : 30u); }

DWORD SetMainTimer(int stop, UINT_PTR id, UInt8 rate)
{
    if (!gMainWindow) return 0;
    if (!stop) {
        SetTimer(gMainWindow, id, MainTimerPeriod(rate), nullptr);
        return 0;
    }
    if (id && !KillTimer(gMainWindow, id)) return GetLastError();
    return 0;
}

void SetIdleRateForZoom(SInt16 zoom) { gIdleRateOption = zoom <= 2 ? 16 : 32; }

void StartAutoRepeat(HWND hwnd, int n)
{
    if (n < 0 || n > 7) return;
    SetCapture(hwnd);
    gAutoRepeatMask |= static_cast<UInt8>(1u << n);
    SetTimer(gMainWindow, kAutoScrollTimerBase + static_cast<UINT_PTR>(n), 1000 / 30, nullptr);
}

void StopAutoRepeat(int n)
{
    if (n < 0 || n > 7 || !(gAutoRepeatMask & (1u << n))) return;
    if (KillTimer(gMainWindow, kAutoScrollTimerBase + static_cast<UINT_PTR>(n)))
        gAutoRepeatMask &= static_cast<UInt8>(~(1u << n));
    ReleaseCapture();
}

void MakeEventFromMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, EventRecord* event)
{
    EventRecord e{};
    e.when = TickCount();
    POINT p;
    const bool mouse = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_LBUTTONDBLCLK ||
                       message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MOUSEMOVE;
    if (mouse && hwnd) {
        // Where the button went down, not where the pointer has got to by the time the message
        // is handled: on a busy machine a press followed at once by a drag would start late.
        p = POINT{static_cast<SInt16>(LOWORD(lParam)), static_cast<SInt16>(HIWORD(lParam))};
        ClientToScreen(hwnd, &p);
    } else {
        GetCursorPos(&p);
    }
    e.where = Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: e.what = kMouseDownEvent; break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: e.what = kMouseUpEvent; break;
    case WM_KEYDOWN:
    case WM_CHAR: e.what = kKeyDownEvent; break;
    case WM_KEYUP: e.what = kKeyUpEvent; break;
    default: e.what = kNullEvent; break;
    }
    if (GetKeyState(VK_SHIFT) < 0) e.modifiers |= 0x0200;
    if (GetKeyState(VK_CONTROL) < 0) e.modifiers |= kCommandModifier;
    if (GetKeyState(VK_MENU) < 0) e.modifiers |= kOptionModifier;
    e.message = static_cast<UInt32>(wParam);
    *(event ? event : &gCurrentEvent) = e;
}

void DispatchAppMessage(MSG* msg)
{
    HideHelpTagOnMessage(msg->message);
    if (OverviewTriggerFilter(msg)) return;
    HWND owner = msg->hwnd;
    WindowRecord* modeless = nullptr;
    for (HWND w = owner; w; w = GetParent(w)) {
        for (WindowRecord* r = gModelessListHead; r; r = r->nextModeless)
            if (r->window == w) modeless = r;
        if (modeless) {
            owner = gMainWindow;
            break;
        }
    }
    // The space bar and the keypad decimal key outside text fields belong to the frame (the
    // transport keys).
    // The Jukebox keeps its space bar: it plays and stops the jukebox.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_SPACE || msg->wParam == VK_DECIMAL) &&
        !FocusIsTextControl() && gMainWindow && !(modeless && modeless->kind == kJukeboxKind))
        msg->hwnd = gMainWindow;
    // Shift and Control change what a press over the editors would do: the cursor follows.
    if ((msg->message == WM_KEYDOWN && !(msg->lParam & 0x40000000)) || msg->message == WM_KEYUP)
        EditorModifierKeyChanged(msg->wParam, msg->message == WM_KEYDOWN);
    // While the computer keyboard plays, its keys are notes, not key commands.
    if (modeless && modeless->kind == kKeyboardKind && ComputerKeyboardTakesKey(msg->message, msg->wParam)) return;
    if (gMainWindow && gAccelerators && TranslateAcceleratorA(gMainWindow, gAccelerators, msg)) return;
    for (WindowRecord* r = gModelessListHead; r; r = r->nextModeless) {
        if (r != modeless) continue;
        if (msg->message == WM_LBUTTONDOWN) gClickedButton = 1;
        UInt8 ch = 0;
        bool handOn = false;
        if (msg->message == WM_KEYDOWN && (r->kind == kTransportKind || r->kind == kPulsewrightKind ||
                                           r->kind == kKeyboardKind)) {
            ch = KeyToCharacter(static_cast<UINT>(msg->wParam));
            if (!ch) ch = static_cast<UInt8>(MapVirtualKeyA(static_cast<UINT>(msg->wParam), MAPVK_VK_TO_CHAR));
            // The Keyboard window's fields (octave, velocity, steps, flam ...) type their keys
            // while the computer keyboard does not play.
            handOn = ch != 0 && !(r->kind == kKeyboardKind && !IsComputerKeyboardPolling() && FocusIsTextControl());
        } else if (msg->message == WM_CHAR && msg->wParam == '?') {
            ch = '?';
            handOn = true;
        }
        if (handOn) {
            FrameWindowProc(r->window, WM_CHAR, ch, msg->lParam);
            msg->wParam = 0;
            return;
        }
    }
    // A right click on the Sections window's caption shows where the song file lies.
    if (msg->message == WM_NCRBUTTONDOWN && msg->wParam == static_cast<WPARAM>(HTCAPTION) && gSectionsWindow &&
        msg->hwnd == gSectionsWindow->window) {
        ShowDocumentPathMenu(msg->hwnd);
        return;
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
}

std::atomic<UInt32> gMessageLoopRuns{0};

void RunMessageLoop()
{
    gLastIdleRate = 255;
    ++gMessageLoopRuns;
    MSG msg;
    while (!gQuitting) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) break;
        DispatchAppMessage(&msg);
        if (gIdleRateOption != gLastIdleRate) {
            gLastIdleRate = gIdleRateOption;
            SetMainTimer(0, kMainTimerId, gIdleRateOption);
        }
        if (gQuitting) break;
        if (gBusyFlag) {
            MessageBeep(0);
            gBusyFlag = 0;
        }
    }
}

int CheckMemoryLow()
{
    if (gMemoryWarningGiven) return IDNO;
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return IDNO;
    BOOL wow = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow);
    unsigned long long limit = wow ? 3700000000ull : 2700000000ull;
    if (pmc.PagefileUsage <= limit) return IDNO;
    gMemoryWarningGiven = true;
    char caption[64];
    std::snprintf(caption, sizeof caption, "%s Warning", gAppName);
    return MessageBoxA(gMainWindow,
                       "Memory is very low.\nIf you do not save and quit soon you may not be able to save at all. "
                       "Quit now?",
                       caption, MB_YESNO | MB_ICONERROR | MB_SYSTEMMODAL);
}

void RunIdleTasks()
{
    ResFileRefNum resFile = CurResFile();
    if (gSystemSuspended) return;
    ++gIdleRoutineRuns;
    GrafPtr savedPort = CurrentPort();
    // Overviews the worker finished are stored before the windows they redraw.
    DeliverOverviewResults();
    for (int kind = 2; kind < 32 && gWindowDirtyBits; ++kind) {
        if (!(gWindowDirtyBits & (1u << kind))) continue;
        gWindowDirtyBits &= ~(1u << kind);
        if (WindowRecord* r = WindowForKind(static_cast<SInt16>(kind)))
            if (r->window) InvalidateRect(r->window, nullptr, FALSE);
    }
    // A file queued to open once the program is in front.
    RunQueuedOpen();
    PluginHostIdle();
    MixerIdle();
    TracksWindowIdle();
    EventEditorIdle();
    // What the remote control events asked for, before the transport reconciles its requests.
    RunQueuedRemoteActions();
    RemoteFeedbackIdle();
    RemoteWindowIdle();
    TransportIdle();  // reconciles the transport requests, then runs the top play procedure
    MovieWindowIdle();
    MonitorThruTargets();
    PulsewrightIdle();
    StepEntryIdle();
    ScoreIdle();
    MidiHousekeeping();
    // Sound devices that came or went are looked at once they have settled.
    PollDeviceRescan(false);
    // A locate by hand holds the playing view for four seconds after the button is up.
    ReleaseFollowHoldWhenDue(Button());
    // The pointer may have left a program-drawn control without a cursor update.
    UpdateHoverStates();
    SetPort(savedPort);
    if (CurResFile() != resFile) UseResFile(resFile);
}

bool ModalLoopRunning() { return gModalLevel != 0 || gModalFileDialogUp; }

void IdleWork()
{
    UInt32 now = TickCount();
    if (ModalLoopRunning() || gFatalInProgress || gBusyFlag) {
        if ((gTransportRunning) && !gBusyFlag) {
            GrafPtr saved = CurrentPort();
            RunPlayProcedure(0);
            MixerIdle();
            SetPort(saved);
        }
        return;
    }
    if (gQuitting) return;
    if (gDeviceChangeCount) {
        gDeviceChangeCount = 0;
        RescanMidiDevices();
    }
    if (gScrollStamp && !ScrollSettlePending() && GetKeyState(VK_LBUTTON) >= 0) FinishDeferredScroll();
    if (!gCurrentSection || gDragOverProgram) return;
    if (now - gIdleHoldStamp <= 60 && gIdleHoldStamp) return;
    gIdleHoldStamp = 0;
    RunIdleTasks();
    if (now - gWatchdogTick >= 1800) {
        bool answeredNo = true;
        DWORD objects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
        if (!gGdiWarningGiven && objects > 9500) {
            gGdiWarningGiven = true;
            int a = MessageBoxA(gMainWindow,
                                "A graphic display objects leak has been discovered.\nThis is a bug either in the "
                                "program or (more likely) in a plugin.\nPlease restart the program before strange "
                                "display anomalies appear. Quit now?",
                                "Error", MB_YESNO | MB_ICONERROR | MB_SYSTEMMODAL);
            if (a == IDYES) {
                PostMessageA(gMainWindow, WM_COMMAND, kQuitCommand, 0);
                answeredNo = false;
            }
        }
        if (answeredNo && CheckMemoryLow() == IDYES) PostMessageA(gMainWindow, WM_COMMAND, kQuitCommand, 0);
        gWatchdogTick = now;
    }
}
