#pragma once
// Turns the notation editor's Mac-style event records into calls on the desktop, the current
// command target and the application. Events are handed in from the sequencer side
// (DispatchEvent, HandleEvent); the switchboard never fetches any itself.

#include "notation/framework/CObject.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinTypes.h"

class CWindow;

// Event kinds of the notation editor's event records.
constexpr EventKind kScoreNullEvent = 0, kScoreMouseDown = 1, kScoreMouseUp = 2, kScoreKeyDown = 3,
                    kScoreKeyUp = 4, kScoreAutoKey = 5, kScoreUpdate = 6, kScoreDiskEvent = 7,
                    kScoreActivate = 8, kScoreOSEvent = 15, kScoreHighLevelEvent = 23;
// The top byte of an operating-system event's message.
constexpr UInt8 kSuspendResumeMessage = 1, kMouseMovedMessage = 0xFA;

class CSwitchboard : public CObject {
public:
    // The switchboard and its mouse region.
    CSwitchboard();
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    virtual void DoMouseDown(const EventRecord& event);
    virtual void DoMouseUp(const EventRecord& event);
    // Key down, key up and auto key go to the command target.
    virtual void DoKeyEvent(const EventRecord& event);
    virtual void DoDiskEvent(const EventRecord& event);
    // The window object of the native window given (or named by the message) redraws.
    virtual void DoUpdate(const EventRecord& event, HWND window);
    virtual void DoActivate(const EventRecord& event, HWND window);
    virtual void DoDeactivate(const EventRecord& event, HWND window);
    virtual void DoSuspend(const EventRecord& event);
    virtual void DoResume(const EventRecord& event);
    virtual void DoOtherEvent(const EventRecord& event);
    // The application's idle work.
    virtual void DoIdle(const EventRecord& event);
    // Readies the desktop and the cursor, then idles: there is never an event to fetch.
    virtual void ProcessEvent();
    virtual bool GetAnEvent(EventRecord* event);
    // Sends the event by its kind; `window` (may be null) is the native window it is for.
    virtual void DispatchEvent(const EventRecord& event, HWND window);
    virtual void DoHighLevelEvent(const EventRecord& event);
    // A null event readies the desktop and idles; any other is dispatched. Hands back the
    // mouse region and the idle wait; true when the user asks to cancel (command and period
    // held, and no other key with codes 32 to 63).
    virtual bool HandleEvent(const EventRecord* event, SInt32* sleep, RgnHandle* mouseRegion);

    RgnHandle GetMouseRegion() const { return mouseRegion_; }

protected:
    ~CSwitchboard() override;

private:
    CWindow* WindowOf(const EventRecord& event, HWND window) const;

    RgnHandle mouseRegion_;
};

// Whether the keys held ask to cancel (command-period).
bool UserAsksToCancel();

// How events find the window object of a native window. An event's message can name a window by
// the number WindowEventMessage gives for it.
void RegisterWindowObject(HWND native, CWindow* window);
void UnregisterWindowObject(HWND native);
CWindow* FindWindowObject(HWND native);
UInt32 WindowEventMessage(HWND native);
