/*
 * Runs a tree of directors, each with an optional window and a list of directors below it.
 * Activation travels from a window's director up through its owners, while suspending, resuming
 * and closing deal with the directors below first. The active_, closing_ and disposing_ flags tie
 * these paths together, because removing or activating one director calls back into its owner.
 * rememberedTarget_ keeps the bureaucrat that gets the command target when the director is next
 * activated.
 */
#include "notation/framework/CDirector.h"

#include "notation/framework/Collections.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelDesktop.h"


// ---- CDirectorOwner ---------------------------------------------------------------------------------

CDirectorOwner::CDirectorOwner(CBureaucrat* supervisor) : CBureaucrat(supervisor) {}
CDirectorOwner::~CDirectorOwner() = default;

void CDirectorOwner::DisposeDirectors()
{
    // Dispose has already set the flag, so the old value is put back instead of false; otherwise
    // the rest of a disposal would run with the flag cleared.
    bool wasDisposing = disposing_;
    disposing_ = true;
    DisposeListed(directors_);
    disposing_ = wasDisposing;
}

void CDirectorOwner::Dispose()
{
    disposing_ = true;
    DisposeDirectors();
    CBureaucrat::Dispose();
}

bool CDirectorOwner::IsMemberOf(std::string_view className) const
{
    return className == "CDirectorOwner" || CBureaucrat::IsMemberOf(className);
}

void CDirectorOwner::AddDirector(CDirector* director) { AddToList(directors_, director); }
void CDirectorOwner::RemoveDirector(CDirector* director) { RemoveFromList(directors_, director); }

void CDirectorOwner::DirectorActivated(CDirector* director)
{
    // Keeps the list in order of latest activation, the newest in front.
    if (directors_)
        directors_->BringToFront(director);
    // An owner counts as active when a director below it is, even if no window of its own is
    // active.
    active_ = true;
}

void CDirectorOwner::DirectorDeactivated(CDirector*) { active_ = false; }

// ---- CDirector -----------------------------------------------------------------------------------------

CDirector::CDirector(CDirectorOwner* supervisor) : CDirectorOwner(supervisor), owner_(supervisor), rememberedTarget_(this)
{
    if (owner_)
        owner_->AddDirector(this);
}

CDirector::~CDirector() = default;

void CDirector::Dispose()
{
    // Set first so that directors leaving during the disposal do not make RemoveDirector close
    // this one.
    disposing_ = true;
    // The window's views and the directors below hand the command target up to this director as
    // they go; then this director hands it to its owner and leaves.
    window_.reset();
    DisposeDirectors();
    CDirectorOwner* owner = owner_;
    // The local copy keeps the owner reachable for the removal below, while activation changes
    // during the departure no longer travel to it through owner_.
    owner_ = nullptr;
    LeaveChain();
    // An owner that is a director without a window may close itself when its last director goes,
    // so this waits until the chain has been left.
    if (owner)
        owner->RemoveDirector(this);
    CDirectorOwner::Dispose();
}

bool CDirector::IsMemberOf(std::string_view className) const
{
    return className == "CDirector" || CDirectorOwner::IsMemberOf(className);
}

void CDirector::RemoveDirector(CDirector* director)
{
    CDirectorOwner::RemoveDirector(director);
    // A director without a window has nothing left to run once its last director is gone, so it
    // closes too; one with a window stays.
    if (!disposing_ && !GetDirectors() && !window_)
        Close(false);
}

void CDirector::DirectorActivated(CDirector* director)
{
    CDirectorOwner::DirectorActivated(director);
    if (owner_)
        owner_->DirectorActivated(this);
}

void CDirector::DirectorDeactivated(CDirector* director)
{
    CDirectorOwner::DirectorDeactivated(director);
    if (owner_)
        owner_->DirectorDeactivated(this);
}

void CDirector::DependencyChanged(CCollaborator* provider, SInt32 reason, void* info)
{
    // Reason 1 also means an insertion into a collection, so the provider's type has to tell the
    // two apart.
    auto* bureaucrat = dynamic_cast<CBureaucrat*>(provider);
    if (active_ && bureaucrat && reason == kChangeBecameTarget) {
        // Remembering a director would lose the view or other bureaucrat below it that should get
        // the role back.
        if (bureaucrat->IsMemberOf("CDirector"))
            return;
        if (bureaucrat->IsMemberOf("CPane")) {
            // A pane counts only when its window belongs to this director; one in another
            // director's window leaves the memory as it was.
            auto* view = dynamic_cast<ThinkCView*>(bureaucrat);
            if (view && OwnsWindow(view->GetWindow()))
                rememberedTarget_ = bureaucrat;
            return;
        }
        rememberedTarget_ = bureaucrat;
        return;
    }
    CDirectorOwner::DependencyChanged(provider, reason, info);
}

void CDirector::UpdateMenus()
{
    CDirectorOwner::UpdateMenus();
    if (window_ || GetDirectors())
        EnableCommand(kCloseCommand);
}

void CDirector::ForgetBureaucrat(CBureaucrat* disposed)
{
    // The pointer must not outlive its object; falling back to this director leaves Activate
    // something to make the target.
    if (rememberedTarget_ == disposed)
        rememberedTarget_ = this;
    CDirectorOwner::ForgetBureaucrat(disposed);
}

void CDirector::Suspend()
{
    for (CObject* director : ItemsOf(GetDirectors()))
        static_cast<CDirector*>(director)->Suspend();
    if (active_ && window_ && window_->IsActive()) {
        window_->Deactivate();
        // Deactivating the window can clear active_ through WindowDeactivated. It is set again
        // because Resume restores only a director that still counts as active.
        active_ = true;
        wasActiveBeforeSuspend_ = true;
    }
}

void CDirector::Resume()
{
    for (CObject* director : ItemsOf(GetDirectors()))
        static_cast<CDirector*>(director)->Resume();
    if (active_ && wasActiveBeforeSuspend_) {
        // Activate returns at once while active_ is set, so the flag is cleared to let the
        // window's activation run it in full.
        active_ = false;
        if (window_)
            window_->Activate();
        wasActiveBeforeSuspend_ = false;
    }
}

bool CDirector::CloseForQuit() { return Close(true); }

bool CDirector::Close(bool quitting)
{
    // Closing the last director below can call Close on this one again through RemoveDirector.
    // That inner call stops here, and the outer one goes on to Dispose.
    if (closing_)
        return false;
    closing_ = true;
    bool agreed = true;
    try {
        for (CObject* director : ItemsOf(GetDirectors())) {
            const CList* directors = GetDirectors();
            // Closing one director may remove others, so each is checked against the current list
            // before it is asked.
            if (directors && directors->Includes(director) && !static_cast<CDirector*>(director)->Close(quitting)) {
                agreed = false;
                break;
            }
        }
    } catch (const FrameworkFailure&) {
        agreed = false;
    }
    if (!agreed) {
        // Clearing the flag lets a later Close try again. Directors that closed before the refusal
        // stay closed.
        closing_ = false;
        return false;
    }
    try {
        // No member is used after this, since Dispose ends the object.
        Dispose();
    } catch (const FrameworkFailure&) {
    }
    return true;
}

bool CDirector::Activate()
{
    if (active_)
        return true;
    // Set before the target moves, because DependencyChanged remembers a new target only while
    // active_ is true.
    active_ = true;
    // A floating window leaves the command target where it is.
    if (window_ && !window_->IsFloating()) {
        if (rememberedTarget_ && !rememberedTarget_->BecomeTarget(true))
            return false;
        gIdleWait = 0;
    }
    if (owner_)
        owner_->DirectorActivated(this);
    return true;
}

void CDirector::Deactivate()
{
    if (!active_)
        return;
    active_ = false;
    // The role is handed up only when the director itself holds it; a target among its views is
    // left alone.
    if (gCommandTarget == this && owner_ && !owner_->BecomeTarget(true))
        return;
    if (owner_)
        owner_->DirectorDeactivated(this);
}

void CDirector::WindowHook(CWindow*) {}
void CDirector::WindowActivated(CWindow*) { Activate(); }
void CDirector::WindowDeactivated(CWindow*) { Deactivate(); }

bool CDirector::OwnsWindow(const CWindow* window) const { return window && window->GetSupervisor() == this; }

ThinkCView* CDirector::FindViewById(SInt32 id) const { return window_ ? window_->FindViewById(id) : nullptr; }

void CDirector::SetWindow(Owned<CWindow> window) { window_ = std::move(window); }
