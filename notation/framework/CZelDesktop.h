#pragma once
// The desktop: the root view that holds every window of the notation editor, keeps the regular
// and the floating windows in order (front first), knows the frontmost visible one of each,
// dispatches a click to the window under it and sets the cursor outside the windows.

#include "notation/framework/CObject.h"
#include "notation/framework/Views.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

class CList;
class CWindow;

// Window parts of a click (the platform's names).
constexpr SInt16 kInDesk = 0, kInMenuBar = 1, kInSysWindow = 2, kInContent = 3, kInDrag = 4, kInGrow = 5;

class CDesktop : public ThinkCView {
public:
    CDesktop();
    bool IsMemberOf(std::string_view className) const override;
    // The lists only forget their windows: each window belongs to its director, which ends it.
    void Dispose() override;

    LongRect GetFrame() const override;
    LongRect GetVisibleArea() const override;
    bool Contains(Point point) const override;
    bool IsTrulyVisible() const override { return visible_; }
    bool IsTrulyActive() const override { return active_; }
    void Show() override;
    void Hide() override;
    void Activate() override;
    void Deactivate() override;
    void DispatchClick(const EventRecord& event) override;
    // Clicks less than 5 pixels apart in both directions are near.
    bool IsNearLastClick(Point previous, Point current) override;
    void AdjustCursor(Point where, RgnHandle mouseRegion) override;
    void SetViewCursor(Point where, RgnHandle mouseRegion) override;
    // Forgets the drawing focus; the desktop's own port (the screen's) becomes current.
    void Prepare() override;

    // A floating window goes to the front of the floating ones, a regular one to the end of the
    // regular ones.
    virtual void AddWindow(CWindow* window);
    // A visible window is hidden first.
    virtual void RemoveWindow(CWindow* window);
    virtual void SelectWindow(CWindow* window);
    virtual void ShowWindow(CWindow* window);
    virtual void HideWindow(CWindow* window);
    // Windows are moved by the shell: only a beep.
    virtual void DragWindow(CWindow* window, Point where);
    // Every regular window with something to redraw, then every floating one.
    virtual void UpdateAllWindows();
    // The frontmost visible regular window, or none.
    CWindow* GetTopWindow() const { return topWindow_; }
    CWindow* GetTopFloating() const { return topFloating_; }
    // The last of the modal-style windows at the front of the regular ones (none when the front
    // window is not modal-style), and whether it is visible.
    CWindow* FindModalWindow(bool* visible) const;
    void FindTopFloating();
    SInt32 CountWindows() const;
    // The regular windows, front first.
    CList* GetWindows() const { return windows_.get(); }
    CList* GetFloatingWindows() const { return floatingWindows_.get(); }
    // The beeps the desktop gave (a click it drops, a drag it does not do).
    SInt32 BeepCount() const { return beeps_; }

    // The window part under a global point and the framework window there (none for another
    // native window or the desk); a test may give its own answer.
    using FindWindowRoutine = SInt16 (*)(Point where, CWindow** window);
    static void SetFindWindowRoutine(FindWindowRoutine routine);

protected:
    ~CDesktop() override;
    void Beep(UInt32 hertz, UInt32 milliseconds);

private:
    static CWindow* FirstVisible(const CList* list);
    void MoveToFront(CList* list, CWindow* window, SInt32 at);

    Rect bounds_{};
    bool active_ = true;
    Owned<CList> windows_;
    CWindow* topWindow_ = nullptr;
    Owned<CList> floatingWindows_;
    CWindow* topFloating_ = nullptr;
    SInt32 beeps_ = 0;
};

class CFWDesktop : public CDesktop {
public:
    bool IsMemberOf(std::string_view className) const override;
};

class CZelDesktop : public CFWDesktop {
public:
    bool IsMemberOf(std::string_view className) const override;
};
