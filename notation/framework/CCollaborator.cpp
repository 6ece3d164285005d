/*
 * Stores each link twice, in the provider's dependents_ and in the dependent's providers_, and
 * walks dependents_ to broadcast. The public pair AddDependency and RemoveDependency edits both
 * lists through the one-sided methods, and Dispose uses those same methods to take the object out
 * of its neighbours' lists.
 */
#include "notation/framework/CCollaborator.h"

#include "notation/framework/Collections.h"


namespace {

// The null word whose address a broadcast without a record delivers.
void* gNullInfoWord = nullptr;


}  // namespace

CCollaborator::CCollaborator() = default;
CCollaborator::~CCollaborator() = default;

void* CCollaborator::DeliveredInfo(void* info)
{
    if (info)
        return info;
    // All broadcasts without a record share this word and receivers get a writable pointer to it,
    // so it is cleared before each delivery.
    gNullInfoWord = nullptr;
    return &gNullInfoWord;
}

void CCollaborator::Dispose()
{
    // Each call edits the dependent's providers_, not the list being walked here; the object's own
    // list is dropped whole afterwards.
    for (CObject* dependent : ItemsOf(dependents_.get()))
        static_cast<CCollaborator*>(dependent)->RemoveProvider(this);
    dependents_.reset();
    for (CObject* provider : ItemsOf(providers_.get()))
        static_cast<CCollaborator*>(provider)->RemoveDependent(this);
    providers_.reset();
    CObject::Dispose();
}

bool CCollaborator::IsMemberOf(std::string_view className) const
{
    return className == "CCollaborator" || CObject::IsMemberOf(className);
}

void CCollaborator::AddDependency(CCollaborator* provider)
{
    if (!provider)
        return;
    AddProvider(provider);
    provider->AddDependent(this);
}

void CCollaborator::RemoveDependency(CCollaborator* provider)
{
    if (!provider)
        return;
    RemoveProvider(provider);
    provider->RemoveDependent(this);
}

Owned<CCollaborator> CCollaborator::Copy() const { return MakeObject<CCollaborator>(); }

// The null test on dependents_ is needed inside the loop too: when a dependent cuts the last link
// during its call, the emptied list is disposed.
void CCollaborator::NotifyDependents(SInt32 reason, void* info)
{
    // A dependent may cut its link (or another's) while it is told, so each one is asked only
    // while it is still a dependent.
    for (CObject* dependent : ItemsOf(dependents_.get()))
        if (dependents_ && dependents_->Includes(dependent))
            static_cast<CCollaborator*>(dependent)->DependencyChanged(this, reason, DeliveredInfo(info));
}

void CCollaborator::DependencyChanged(CCollaborator*, SInt32, void*) {}

void CCollaborator::AddDependent(CCollaborator* dependent) { AddToList(dependents_, dependent); }
void CCollaborator::RemoveDependent(CCollaborator* dependent) { RemoveFromList(dependents_, dependent); }
void CCollaborator::AddProvider(CCollaborator* provider) { AddToList(providers_, provider); }
void CCollaborator::RemoveProvider(CCollaborator* provider) { RemoveFromList(providers_, provider); }
