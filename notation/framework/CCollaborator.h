#pragma once
// Dependency links between notation objects, and the broadcasts that travel along them.
//
// A collaborator has providers (the objects it depends on) and dependents (the objects that
// depend on it). The links are symmetric at all times: AddDependency and RemoveDependency change
// both sides together, and Dispose cuts every link before the object goes. NotifyDependents
// calls DependencyChanged on every dependent with a reason and a pointer to a reason-specific
// record; a null record arrives as the address of a null pointer-sized word, never as null.

#include "notation/framework/CObject.h"
#include "platform/toolbox/MacTypes.h"

class CList;

// Reasons of NotifyDependents and DependencyChanged. Several numbers are shared by unrelated
// senders; the sender tells them apart.
constexpr SInt32 kChangeBecameTarget = 1;     // a bureaucrat became the command target (no record)
constexpr SInt32 kChangeInserted = 1;         // a collection inserted an element (1-based SInt32 index)
constexpr SInt32 kChangeResignedTarget = 2;   // a bureaucrat stopped being the command target
constexpr SInt32 kChangeDeleted = 2;          // a collection deleted an element (1-based SInt32 index)
constexpr SInt32 kChangeMoved = 3;            // a collection moved an element (two SInt32: old, new)
constexpr SInt32 kChangeScrollValue = 3;      // a scroll bar's value was set (the new value)
constexpr SInt32 kChangeReplaced = 4;         // a collection replaced or swapped an element (index)
constexpr SInt32 kChangeRunLength = 5;        // a run array's length changed (SInt32 new length)
constexpr SInt32 kChangeRunValue = 6;         // a run array's value was set (SInt32 index, SInt32 value)

class CCollaborator : public CObject {
public:
    CCollaborator();
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    // AddProvider(provider) on this, then AddDependent(this) on the provider; the removal in the
    // same order.
    virtual void AddDependency(CCollaborator* provider);
    virtual void RemoveDependency(CCollaborator* provider);
    // A new object like this one; the base gives a new collaborator without links.
    virtual Owned<CCollaborator> Copy() const;
    // DependencyChanged(this, reason, info) on every dependent, in list order.
    virtual void NotifyDependents(SInt32 reason, void* info);
    virtual void DependencyChanged(CCollaborator* provider, SInt32 reason, void* info);
    // One side of a link each. The lists are made on first use and disposed when they empty.
    virtual void AddDependent(CCollaborator* dependent);
    virtual void RemoveDependent(CCollaborator* dependent);
    virtual void AddProvider(CCollaborator* provider);
    virtual void RemoveProvider(CCollaborator* provider);

    CList* GetDependents() const { return dependents_.get(); }
    CList* GetProviders() const { return providers_.get(); }

protected:
    ~CCollaborator() override;

    // The record pointer that a broadcast delivers for `info`.
    static void* DeliveredInfo(void* info);

private:
    Owned<CList> providers_;
    Owned<CList> dependents_;
};
