#pragma once
// Directors and their owners. A director owner (the application, a director) owns the directors
// it lists: disposing the owner disposes those left. A director owns its window, remembers which
// bureaucrat becomes the command target when it is activated, and closes its own directors
// before itself.

#include "notation/framework/CBureaucrat.h"

class CDirector;
class CList;
class CWindow;
class ThinkCView;

class CDirectorOwner : public CBureaucrat {
public:
    explicit CDirectorOwner(CBureaucrat* supervisor);
    // Disposes the directors still listed, then as a bureaucrat.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    virtual void AddDirector(CDirector* director);
    virtual void RemoveDirector(CDirector* director);
    // Brings the director to the front of the list and marks the owner active.
    virtual void DirectorActivated(CDirector* director);
    virtual void DirectorDeactivated(CDirector* director);

    CList* GetDirectors() const { return directors_.get(); }
    bool HasActiveDirector() const { return active_; }

protected:
    ~CDirectorOwner() override;
    // Disposes the directors still listed (each leaves the list as it goes).
    void DisposeDirectors();

    // Set while one of the directors (or, for a director, itself) is active.
    bool active_ = false;
    // The owner's disposal is under way: a director leaving now closes nothing.
    bool disposing_ = false;

private:
    Owned<CList> directors_;
};

class CDirector : public CDirectorOwner {
public:
    // Joins the owner's directors; the owner disposes it.
    explicit CDirector(CDirectorOwner* supervisor);
    // Disposes its window, leaves its owner, disposes its own directors, then as a bureaucrat.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    // A director that loses its last director and has no window closes itself.
    void RemoveDirector(CDirector* director) override;
    void DirectorActivated(CDirector* director) override;
    void DirectorDeactivated(CDirector* director) override;
    // While active, a bureaucrat below that becomes the command target is remembered (a
    // director is not; a pane only when its window is this director's). Everything else goes up.
    void DependencyChanged(CCollaborator* provider, SInt32 reason, void* info) override;
    // Passes up, then enables Close (command 4) when there is a window or a director.
    void UpdateMenus() override;
    void ForgetBureaucrat(CBureaucrat* disposed) override;

    virtual void Suspend();
    virtual void Resume();
    virtual bool CloseForQuit();
    // Asks its directors to close, in order, and when all agree disposes itself; false (and
    // nothing closed beyond those that agreed) on a refusal or while already closing.
    virtual bool Close(bool quitting);
    // Gives the remembered command target the role (false when it refuses) and tells the owner.
    virtual bool Activate();
    virtual void Deactivate();
    virtual void WindowHook(CWindow* window);
    virtual void WindowActivated(CWindow* window);
    virtual void WindowDeactivated(CWindow* window);
    virtual bool IsActive() const { return active_; }
    // Marks the director active or not without activating it (the desktop's window order).
    void MarkActive(bool active) { active_ = active; }
    virtual bool OwnsWindow(const CWindow* window) const;
    virtual CWindow* GetWindow() const { return window_.get(); }
    // The window's view with that id, depth first; null without a window.
    virtual ThinkCView* FindViewById(SInt32 id) const;

    // The director takes the window; its previous window is disposed.
    void SetWindow(Owned<CWindow> window);
    CBureaucrat* GetRememberedTarget() const { return rememberedTarget_; }
    void SetRememberedTarget(CBureaucrat* target) { rememberedTarget_ = target; }
    CDirectorOwner* GetOwner() const { return owner_; }

protected:
    ~CDirector() override;

private:
    CDirectorOwner* owner_;
    bool wasActiveBeforeSuspend_ = false;
    Owned<CWindow> window_;
    CBureaucrat* rememberedTarget_;
    bool closing_ = false;
};
