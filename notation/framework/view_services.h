#pragma once
// The least of the desktop, clipboard and tool bar that the object core and the notation
// application call: the desktop that lists the windows; the clipboard director without a viewer
// window; the tool bar's key handling. The desktop, clipboard and tool bar proper replace this
// file.

#include "notation/framework/CDirector.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/Views.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinTypes.h"

class CList;

class CDesktop : public ThinkCView {
public:
    CDesktop();
    bool IsMemberOf(std::string_view className) const override;
    // Makes the desktop ready for drawing and hit tests.
    virtual void Prepare();
    virtual void AdjustCursor(Point where, RgnHandle mouseRegion);
    virtual void DispatchClick(const EventRecord& event);
    void AddWindow(CWindow* window);
    void RemoveWindow(CWindow* window);
    // The frontmost visible window, or none.
    CWindow* GetTopWindow() const;
    SInt32 CountWindows() const;
    // The windows, front first (floating ones included).
    CList* GetWindows() const { return windows_.get(); }

protected:
    ~CDesktop() override;

private:
    Owned<CList> windows_;
};

class CZelDesktop : public CDesktop {
public:
    bool IsMemberOf(std::string_view className) const override;
    // Clicks less than 5 pixels apart in both directions are near.
    bool IsNearLastClick(Point previous, Point current) override;
};

// The notation clipboard director: made without a viewer window, so showing it does nothing,
// and it never closes.
class CZelClipboard : public CDirector {
public:
    explicit CZelClipboard(CDirectorOwner* supervisor);
    bool IsMemberOf(std::string_view className) const override;
    bool Close(bool quitting) override;
    virtual void Show();
};

// The tool bar's keyboard shortcuts (none until the tool bar exists).
void ToolBarKeyDown(UInt8 character, UInt8 keyCode, const EventRecord& event);
