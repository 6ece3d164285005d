/*
 * Sends keys, commands, menu updates and finished tasks from one bureaucrat to its supervisor
 * until an override answers them or the chain ends, where they are dropped. The global
 * gCommandTarget marks where the chain starts; BecomeTarget moves it and LeaveChain gives it up.
 * The enabled commands sit apart from the chain, in one set that all bureaucrats share.
 */
#include "notation/framework/CBureaucrat.h"

#include "notation/framework/FrameworkGlobals.h"
#include "notation/tasks/DragTask.h"

#include <set>

namespace {
std::set<SInt32>& EnabledCommands()
{
    // Built on the first call, so the set exists whichever of the three functions below runs
    // first.
    static std::set<SInt32> commands;
    return commands;
}
}  // namespace

void ClearEnabledCommands() { EnabledCommands().clear(); }
void EnableCommand(SInt32 command) { EnabledCommands().insert(command); }
bool IsCommandEnabled(SInt32 command) { return EnabledCommands().count(command) != 0; }

CBureaucrat::CBureaucrat(CBureaucrat* supervisor) : supervisor_(supervisor) {}

void CBureaucrat::LeaveChain()
{
    // The role has to move while supervisor_ is still set. Without a supervisor the command target
    // becomes null.
    if (gCommandTarget == this) {
        if (supervisor_)
            supervisor_->BecomeTarget(true);
        // A target that refuses to resign while it goes leaves the role all the same.
        if (gCommandTarget == this)
            gCommandTarget = supervisor_;
    }
    if (supervisor_)
        supervisor_->ForgetBureaucrat(this);
    // CDirector::Dispose runs LeaveChain itself and reaches it again through the base Dispose;
    // with the link cleared, the second run tells no supervisor again.
    supervisor_ = nullptr;
}

void CBureaucrat::Dispose()
{
    LeaveChain();
    CCollaborator::Dispose();
}

bool CBureaucrat::IsMemberOf(std::string_view className) const
{
    return className == "CBureaucrat" || CCollaborator::IsMemberOf(className);
}

void CBureaucrat::NotifyDependents(SInt32 reason, void* info)
{
    // The supervisor is called directly, not through the base broadcast, so a null record has to
    // be converted here as well.
    if (supervisor_)
        supervisor_->DependencyChanged(this, reason, DeliveredInfo(info));
    CCollaborator::NotifyDependents(reason, info);
}

void CBureaucrat::DependencyChanged(CCollaborator* provider, SInt32 reason, void* info)
{
    if (supervisor_)
        supervisor_->DependencyChanged(provider, reason, info);
}

void CBureaucrat::Notify(Owned<CTask> task)
{
    if (supervisor_)
        supervisor_->Notify(std::move(task));
}

void CBureaucrat::KeepTask(Owned<CTask> task)
{
    if (supervisor_)
        supervisor_->KeepTask(std::move(task));
}

void CBureaucrat::DoKeyDown(UInt8 character, UInt8 keyCode, const EventRecord& event)
{
    if (supervisor_)
        supervisor_->DoKeyDown(character, keyCode, event);
}

void CBureaucrat::DoAutoKey(UInt8 character, UInt8 keyCode, const EventRecord& event)
{
    if (supervisor_)
        supervisor_->DoAutoKey(character, keyCode, event);
}

void CBureaucrat::DoKeyUp(UInt8 character, UInt8 keyCode, const EventRecord& event)
{
    if (supervisor_)
        supervisor_->DoKeyUp(character, keyCode, event);
}

void CBureaucrat::DoCommand(SInt32 command)
{
    if (supervisor_)
        supervisor_->DoCommand(command);
}

// Unlike the other messages, idle time is not passed to the supervisor by this default.
void CBureaucrat::DoIdle(SInt32&) {}

void CBureaucrat::UpdateMenus()
{
    if (supervisor_)
        supervisor_->UpdateMenus();
}

bool CBureaucrat::BecomeTarget(bool entering)
{
    gIdleWait = 0;
    if (!entering) {
        NotifyDependents(kChangeResignedTarget, nullptr);
        return true;
    }
    // Asking again changes nothing and broadcasts nothing.
    if (gCommandTarget == this)
        return true;
    CBureaucrat* old = gCommandTarget;
    // The global changes before the old target resigns, so whoever hears the resignation already
    // sees the new target. If B takes over from A, gCommandTarget becomes B, A broadcasts reason
    // 2, then B broadcasts reason 1. A refusal by A puts the global back, and B broadcasts
    // nothing.
    gCommandTarget = this;
    if (old && !old->BecomeTarget(false)) {
        gCommandTarget = old;
        return false;
    }
    NotifyDependents(kChangeBecameTarget, nullptr);
    return true;
}

void CBureaucrat::ChainMessage(SInt32 message)
{
    if (supervisor_)
        supervisor_->ChainMessage(message);
}

void CBureaucrat::ForgetBureaucrat(CBureaucrat* disposed)
{
    if (supervisor_)
        supervisor_->ForgetBureaucrat(disposed);
}
