#pragma once
// The least of the views, windows, desktop, clipboard and tool bar that the object core and the
// notation application call: a view with its enclosure, subviews and id; a window that its
// director owns, kept in the desktop's list, with a place, a size and its activation; the
// desktop that lists the windows; the clipboard director without a viewer window; the tool
// bar's key handling. The views, windows, desktop, clipboard and tool bar proper replace this
// file.

#include "notation/framework/CDirector.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinTypes.h"

class CList;

class ThinkCView : public CBureaucrat {
public:
    // Joins the enclosure's subviews (the enclosure disposes it) when there is one.
    ThinkCView(ThinkCView* enclosure, CBureaucrat* supervisor);
    // Disposes the subviews, leaves the enclosure, and is forgotten as the last view clicked.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    // The window that encloses the view (itself for a window).
    virtual CWindow* GetWindow();
    // True in the base: the view accepts the distance between two clicks as a double click.
    virtual bool IsNearLastClick(Point previous, Point current);
    virtual void DoMouseUp(const EventRecord& event);
    // The subview with that id, depth first (the view itself when it has it).
    ThinkCView* FindSubview(SInt32 id);

    SInt32 GetId() const { return id_; }
    void SetId(SInt32 id) { id_ = id; }
    ThinkCView* GetEnclosure() const { return enclosure_; }
    void AddSubview(ThinkCView* view);
    void RemoveSubview(ThinkCView* view);

protected:
    ~ThinkCView() override;

private:
    ThinkCView* enclosure_;
    Owned<CList> subviews_;
    SInt32 id_ = 0;
};

class CPane : public ThinkCView {
public:
    using ThinkCView::ThinkCView;
    bool IsMemberOf(std::string_view className) const override;
};

class CWindow : public ThinkCView {
public:
    // A window of the desktop whose director owns it (CDirector::SetWindow).
    explicit CWindow(CDirector* director, bool floating = false, SInt16 frameKind = 0);
    // Hidden first; leaves the desktop and the window registry.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;
    CWindow* GetWindow() override { return this; }

    // Marks the window active and tells its director (WindowActivated), and back.
    virtual void Activate();
    virtual void Deactivate();
    bool IsActive() const { return active_; }
    // Redraws the invalid part of its content.
    virtual void Update();
    virtual void Show();
    virtual void Hide();
    bool IsVisible() const { return visible_; }
    bool IsFloating() const { return floating_; }
    // A window that says it is modal-style, or whose frame kind is 1 to 5.
    bool IsModalStyle() const { return modalStyle_ || (frameKind_ >= 1 && frameKind_ <= 5); }
    void SetModalStyle(bool modal) { modalStyle_ = modal; }
    // Moves the content's top left corner to (h, v), global.
    virtual void Move(SInt16 h, SInt16 v);
    virtual void ChangeSize(SInt16 width, SInt16 height, SInt16 mode);
    Rect GetContentRect() const { return content_; }
    // The content with the frame around it (a 20-pixel title bar and one pixel on the sides).
    Rect GetStructureRect() const;
    // Binds the native window (registered so that events naming it find this object).
    void SetNativeWindow(HWND native);
    HWND GetNativeWindow() const { return native_; }

protected:
    ~CWindow() override;

private:
    bool floating_;
    SInt16 frameKind_;
    bool modalStyle_ = false;
    bool active_ = false;
    bool visible_ = false;
    Rect content_{40, 4, 340, 404};
    HWND native_ = nullptr;
};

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

// Forgets the view that drawing was last focused on, so that the next drawing focuses afresh
// (nothing to forget until the views keep a focus).
void ForgetPreparedView();
