/*
 * Takes one event record at a time and routes it by kind to a Do method, which passes it on to the
 * desktop, a view, the command target, a window or the application. HandleEvent treats null events
 * as idle time and sends the others through DispatchEvent. Window events find their object in a
 * registry shared by the whole program, which CWindow fills and clears as it gains and loses its
 * native window. The global receivers may be absent, and an event without its receiver is dropped.
 */
#include "notation/framework/CSwitchboard.h"
#include "notation/framework/FrameworkHelpers.h"

#include "notation/framework/CZelApp.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelDesktop.h"
#include "platform/toolbox/Endian.h"
#include "shell/WindowKinds.h"

#include <vector>

namespace {

// The window pointer is not owned, so an entry has to be removed before its object goes away;
// CWindow::Dispose does this.
struct RegisteredWindow {
    HWND native;
    CWindow* window;
    UInt32 number;
};

// Built on first use, so a window can register whatever the order in which other globals are set
// up.
std::vector<RegisteredWindow>& Registry()
{
    static std::vector<RegisteredWindow> registry;
    return registry;
}

UInt32 gNextWindowNumber = 1;

// The key map's word of key codes 32 to 63 with only the command key (55) and the period (47).

Point MouseNow()
{
    Point where{0, 0};
    GetMouse(&where);
    LocalToGlobal(&where);
    return where;
}

}  // namespace

void RegisterWindowObject(HWND native, CWindow* window)
{
    if (!native)
        return;
    for (RegisteredWindow& entry : Registry())
        if (entry.native == native) {
            // Registering a native window again changes the object but keeps the number, so an
            // event message that already carries the number still finds the window.
            entry.window = window;
            return;
        }
    Registry().push_back({native, window, gNextWindowNumber++});
}

void UnregisterWindowObject(HWND native)
{
    std::erase_if(Registry(), [native](const RegisteredWindow& entry) { return entry.native == native; });
}

CWindow* FindWindowObject(HWND native)
{
    for (const RegisteredWindow& entry : Registry())
        if (entry.native == native)
            return entry.window;
    return nullptr;
}

// Numbers start at 1, so 0 can stand for a window that is not registered.
UInt32 WindowEventMessage(HWND native)
{
    for (const RegisteredWindow& entry : Registry())
        if (entry.native == native)
            return entry.number;
    return 0;
}

bool UserAsksToCancel() { return IsCommandPeriod(); }

CSwitchboard::CSwitchboard() : mouseRegion_(NewRgn()) {}
CSwitchboard::~CSwitchboard() = default;

// The region is released here and not in the destructor, so a switchboard has to be ended through
// Dispose.
void CSwitchboard::Dispose()
{
    DisposeRgn(mouseRegion_);
    mouseRegion_ = nullptr;
    CObject::Dispose();
}

bool CSwitchboard::IsMemberOf(std::string_view className) const
{
    return className == "CSwitchboard" || CObject::IsMemberOf(className);
}

// A native window, when given, decides alone: if it is not registered the answer is null and the
// message is not tried.
CWindow* CSwitchboard::WindowOf(const EventRecord& event, HWND window) const
{
    if (window)
        return FindWindowObject(window);
    for (const RegisteredWindow& entry : Registry())
        if (entry.number == event.message)
            return entry.window;
    return nullptr;
}

void CSwitchboard::DoMouseDown(const EventRecord& event)
{
    if (gScoreDesktop) {
        gScoreDesktop->AdjustCursor(event.where, mouseRegion_);
        gScoreDesktop->DispatchClick(event);
    }
    // Stored after the dispatch, so while a click is being handled the global still holds the
    // press before it.
    gLastMouseDown = event;
}

void CSwitchboard::DoMouseUp(const EventRecord& event)
{
    // The release goes to the view that took the press, even if the pointer has since left it.
    if (gLastViewClicked)
        gLastViewClicked->DoMouseUp(event);
    gLastMouseUp = event;
}

void CSwitchboard::DoKeyEvent(const EventRecord& event)
{
    if (!gCommandTarget)
        return;
    // The lowest byte of the message is the character and the next one the key code: 0x2F2E gives
    // character 0x2E, a period, and key code 47.
    auto character = static_cast<UInt8>(event.message & 0xFF);
    auto keyCode = static_cast<UInt8>((event.message >> 8) & 0xFF);
    switch (event.what) {
    case kScoreKeyDown: gCommandTarget->DoKeyDown(character, keyCode, event); break;
    case kScoreKeyUp: gCommandTarget->DoKeyUp(character, keyCode, event); break;
    case kScoreAutoKey: gCommandTarget->DoAutoKey(character, keyCode, event); break;
    default: break;
    }
}

void CSwitchboard::DoDiskEvent(const EventRecord&) {}

void CSwitchboard::DoUpdate(const EventRecord& event, HWND window)
{
    if (CWindow* object = WindowOf(event, window))
        object->Update();
}

void CSwitchboard::DoActivate(const EventRecord& event, HWND window)
{
    if (CWindow* object = WindowOf(event, window))
        object->Activate();
}

void CSwitchboard::DoDeactivate(const EventRecord& event, HWND window)
{
    // A front window of a negative kind belongs to the system: the application takes the
    // event, and ignores it.
    if (WindowRecord* front = FrontWindowRecord(); front && front->kind < 0)
        return;
    if (CWindow* object = WindowOf(event, window))
        object->Deactivate();
}

void CSwitchboard::DoSuspend(const EventRecord&)
{
    if (gScoreApplication)
        gScoreApplication->Suspend();
}

void CSwitchboard::DoResume(const EventRecord&)
{
    if (gScoreApplication)
        gScoreApplication->Resume();
}

void CSwitchboard::DoOtherEvent(const EventRecord&) {}

void CSwitchboard::DoIdle(const EventRecord&)
{
    if (gScoreApplication)
        gScoreApplication->Idle();
}

bool CSwitchboard::GetAnEvent(EventRecord*) { return false; }

// GetAnEvent answers false here, so this comes down to idling unless a subclass overrides it to
// supply events.
void CSwitchboard::ProcessEvent()
{
    Point where = MouseNow();
    if (gScoreDesktop) {
        gScoreDesktop->Prepare();
        gScoreDesktop->AdjustCursor(where, mouseRegion_);
    }
    EventRecord event{};
    if (GetAnEvent(&event))
        DispatchEvent(event, nullptr);
    else
        DoIdle(event);
}

void CSwitchboard::DispatchEvent(const EventRecord& event, HWND window)
{
    switch (event.what) {
    case kScoreMouseDown: DoMouseDown(event); break;
    case kScoreMouseUp: DoMouseUp(event); break;
    case kScoreKeyDown:
    case kScoreKeyUp:
    case kScoreAutoKey: DoKeyEvent(event); break;
    case kScoreUpdate: DoUpdate(event, window); break;
    case kScoreDiskEvent: DoDiskEvent(event); break;
    case kScoreActivate:
        // Activation and deactivation share one event kind; the lowest modifier bit tells them
        // apart.
        if (event.modifiers & 1)
            DoActivate(event, window);
        else
            DoDeactivate(event, window);
        break;
    case kScoreOSEvent:
        // The top byte picks the message and bit 0 the direction: 0x01000001 resumes and
        // 0x01000000 suspends.
        switch (event.message >> 24) {
        case kSuspendResumeMessage:
            if (event.message & 1)
                DoResume(event);
            else
                DoSuspend(event);
            break;
        case kMouseMovedMessage: DoIdle(event); break;
        default: break;
        }
        break;
    case kScoreHighLevelEvent: DoHighLevelEvent(event); break;
    // A null event passed straight to DispatchEvent also lands here and does not idle; HandleEvent
    // sorts those out beforehand.
    default: DoOtherEvent(event); break;
    }
}

void CSwitchboard::DoHighLevelEvent(const EventRecord&) {}

bool CSwitchboard::HandleEvent(const EventRecord* event, SInt32* sleep, RgnHandle* mouseRegion)
{
    if (event && event->what != kScoreNullEvent) {
        DispatchEvent(*event, nullptr);
    } else {
        EventRecord idle = event ? *event : EventRecord{};
        // A null event that was passed in keeps its own position; the mouse is asked only when
        // there is no record at all.
        if (!event)
            idle.where = MouseNow();
        if (gScoreDesktop) {
            gScoreDesktop->Prepare();
            gScoreDesktop->AdjustCursor(idle.where, mouseRegion_);
        }
        DoIdle(idle);
    }
    // The caller gets the handle itself, not a copy. It still belongs to the switchboard, which
    // releases it in Dispose.
    if (mouseRegion)
        *mouseRegion = mouseRegion_;
    if (sleep)
        *sleep = gIdleWait;
    // Asked last, so the event has been handled even when the answer is to cancel.
    return UserAsksToCancel();
}
