#pragma once
// A window of the notation editor: the root view of a native window, with its size limits,
// moving, zooming, showing and hiding, the place of floating windows, and the redrawing of the
// invalid part of its content. The native window carries the window kind 1001 and the window
// object (RegisterWindowObject), by which events find it.

#include "notation/framework/Views.h"
#include "platform/win32/WinTypes.h"
#include "shell/WindowKinds.h"

class CDesktop;
class CDirector;

constexpr SInt16 kNotationObjectWindowKind = 1001;
constexpr SInt16 kZoomInPart = 7, kZoomOutPart = 8;  // toward the user state, toward the standard state

class CWindow : public ThinkCView {
public:
    // A window of the desktop whose director owns it (CDirector::SetWindow); it has no native
    // window until CreateFromTemplate (or SetNativeWindow).
    explicit CWindow(CDirector* director, bool floating = false, SInt16 frameKind = 0);
    // The native window from the 'WIND' template (made hidden; shown at once when the template
    // says visible), its kind and object, the size limits (100 x 100 up to the screen), no
    // remembered location, the saved floating position (40, 40), wanting clicks.
    void CreateFromTemplate(SInt16 templateId);
    // Hidden first; disposes its views, leaves the desktop and the window registry, and
    // destroys a native window it made itself.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    bool IsTrulyVisible() const override;
    void GetOrigin(SInt32* h, SInt32* v) const override;
    LongRect GetFrame() const override;
    LongRect GetInterior() const override;
    LongRect GetVisibleArea() const override;
    bool Contains(Point windowPoint) const override;
    void Show() override;
    void Hide() override;
    void Activate() override;
    void Deactivate() override;
    bool IsActive() const { return windowActive_; }
    // The event's global point in window coordinates, then as a view.
    void DispatchClick(const EventRecord& event) override;
    void AdjustCursor(Point globalPoint, RgnHandle mouseRegion) override;
    SInt16 GetWindowWord() const override { return windowWord_; }
    void Prepare() override;
    void FrameToGlobalRect(const LongRect& frame, Rect* global) const override;
    Point GetGlobalOrigin() const override;
    CWindow* GetWindow() override { return this; }

    // Makes the native window from the template through the shell's window layer; a failure
    // raises -109.
    virtual void MakeNativeWindow(SInt16 templateId);
    // Tells the director the window closes (WindowHook).
    virtual void TellDirector();
    bool IsFloating() const { return floating_; }
    // A window that says it is modal-style, or whose frame kind is 1 to 5.
    bool IsModalStyle() const { return modalStyle_ || (frameKind_ >= 1 && frameKind_ <= 5); }
    bool FloatingWindowsWanted() const { return floatingWanted_; }
    void SetModalStyle(bool modal) { modalStyle_ = modal; }
    void SetTitle(ConstStr255Param title);
    void GetTitle(Str255 title) const;
    void SetUserFlag(bool flag) { userFlag_ = flag; }
    bool GetUserFlag() const { return userFlag_; }
    // (minimum height, minimum width, maximum height, maximum width); the zoomed state shrinks to
    // the maximum.
    void SetSizeLimits(const Rect& limits);
    Rect GetSizeLimits() const { return sizeLimits_; }
    void SetStandardState(const Rect& state) { standardState_ = state; }
    Rect GetStandardState() const { return standardState_; }
    Rect GetUserState() const { return userState_; }
    void SetUserState(const Rect& state) { userState_ = state; }
    void SetWindowWord(SInt16 word) { windowWord_ = word; }
    void ShowNow();
    void ShowAtRememberedLocation();
    void HideRememberingLocation();
    void SetShown(bool shown);
    void RestoreFloatingPosition();
    void SaveFloatingPosition();
    void SetSavedPosition(Point position);
    virtual void Select();
    // Whether a click that brings the window to the front also goes to it.
    virtual bool TakesFirstClick() const { return takesFirstClick_; }
    void SetTakesFirstClick(bool takes) { takesFirstClick_ = takes; }
    // The grow box was pressed at the global point (the shell sizes program windows).
    virtual void Grow(Point where) {}
    // The native window alone is shown or hidden (the desktop keeps the order).
    void ShowNative(bool show);
    virtual void WindowHook82() {}
    // Erases the content and zooms to the standard state (part 8) or back to the user state.
    virtual void Zoom(SInt16 part);
    // The content's top left corner to (h, v), global.
    virtual void Move(SInt16 h, SInt16 v);
    // Clamped to the size limits unless flag bit 0; the native window is resized unless flag
    // bit 1; the views follow; the window redraws at once. A call made while one runs only
    // writes "recursed in ChangeSize".
    virtual void ChangeSize(SInt16 width, SInt16 height, SInt16 flags);
    void MoveToDesktopPlace();
    // Redraws the invalid part of the content: erased, then every view that meets it.
    virtual void Update();

    // The content rectangle (global) and the whole window with its frame.
    Rect GetContentRect() const;
    virtual Rect GetStructureRect() const;
    // Binds a native window (registered so that events naming it find this object).
    void SetNativeWindow(HWND native, bool owned = false);
    HWND GetNativeWindow() const { return native_; }
    SInt16 Width() const { return width_; }
    SInt16 Height() const { return height_; }

protected:
    ~CWindow() override;
    // The client size read from the native window.
    void ReadClientSize();

    bool floating_;
    SInt16 frameKind_;

private:
    bool floatingWanted_ = false;
    bool modalStyle_ = false;
    bool userFlag_ = false;
    bool windowActive_ = false;
    bool takesFirstClick_ = true;
    Rect sizeLimits_{100, 100, 32767, 32767};
    Point rememberedLocation_{32767, 32767};
    Point savedFloatingPosition_{40, 40};
    SInt16 windowWord_ = 128;
    SInt16 height_ = 300, width_ = 400;
    Point place_{40, 4};  // the content's top left when there is no native window
    Rect standardState_{0, 0, 0, 0};
    Rect userState_{0, 0, 0, 0};
    HWND native_ = nullptr;
    bool ownsNative_ = false;
    WindowRecord record_{};
};
