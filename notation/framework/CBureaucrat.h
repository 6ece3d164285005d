#pragma once
// The supervisor chain: keys, commands, menu updates, idle time and finished edit tasks travel
// from the current command target up through each bureaucrat's supervisor to the application,
// each class handling what it knows and passing the rest on.

#include "notation/framework/CCollaborator.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"

class CTask;

// Command numbers that the framework itself answers.
constexpr SInt32 kQuitCommand = 1;
constexpr SInt32 kNewCommand = 2;
constexpr SInt32 kCloseCommand = 4;
constexpr SInt32 kShowClipboardCommand = 22;

class CBureaucrat : public CCollaborator {
public:
    explicit CBureaucrat(CBureaucrat* supervisor);
    // A command target hands the role to its supervisor first; then the links are cut.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    // The supervisor hears of the change first (DependencyChanged), then the dependents.
    void NotifyDependents(SInt32 reason, void* info) override;
    // Passed to the supervisor with the same provider.
    void DependencyChanged(CCollaborator* provider, SInt32 reason, void* info) override;

    // A finished edit task goes up the chain (the document keeps it for undo); with no one
    // above it is disposed.
    virtual void Notify(Owned<CTask> task);
    virtual void KeepTask(Owned<CTask> task);
    virtual void DoKeyDown(UInt8 character, UInt8 keyCode, const EventRecord& event);
    virtual void DoAutoKey(UInt8 character, UInt8 keyCode, const EventRecord& event);
    virtual void DoKeyUp(UInt8 character, UInt8 keyCode, const EventRecord& event);
    virtual void DoCommand(SInt32 command);
    // Nothing here; a class that wants idle time soon lowers the sleep (in ticks).
    virtual void DoIdle(SInt32& maxSleep);
    // Up the chain; each class enables the commands it handles on the way (EnableCommand).
    virtual void UpdateMenus();
    // Entering: makes this the command target when the old one agrees to resign (broadcasting
    // reason 1); leaving: broadcasts reason 2. Both clear the idle wait.
    virtual bool BecomeTarget(bool entering);
    virtual void ChainMessage(SInt32 message);
    // A bureaucrat below is being disposed: whoever remembers it forgets it. Passed up.
    virtual void ForgetBureaucrat(CBureaucrat* disposed);

    CBureaucrat* GetSupervisor() const { return supervisor_; }
    void SetSupervisor(CBureaucrat* supervisor) { supervisor_ = supervisor; }

protected:
    // Hands the command target role on and tells the chain above that this one goes; after it
    // the bureaucrat has no supervisor. Dispose runs it; a subclass that leaves its owner in its
    // own Dispose runs it first.
    void LeaveChain();

private:
    CBureaucrat* supervisor_;
};

// The commands that the last menu update enabled.
void ClearEnabledCommands();
void EnableCommand(SInt32 command);
bool IsCommandEnabled(SInt32 command);
