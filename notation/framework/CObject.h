#pragma once
// The root of the notation editor's objects, and how they are owned.
//
// Every framework object lives on the heap and ends through Dispose: a class first cuts what
// links it to other objects (while the whole object, with its overrides, is still alive), then
// passes the call to its base; CObject::Dispose frees the object. An override must not touch
// its members after calling its base's Dispose. The destructors are protected, so an object can
// only be ended this way.
//
// Ownership is explicit: an Owned<T> (made by MakeObject) owns its object and disposes it when
// it goes; a plain pointer never owns. An object that its constructor hands to an owner (a
// director to its director owner, a view to its enclosure) is made with MakeAttached, and its
// owner disposes it.

#include <memory>
#include <string_view>
#include <utility>

class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Ends the object (see above). Disposing a null pointer is the caller's no-op: use
    // DisposeObject.
    virtual void Dispose();
    // True when the name is the object's class name or one of its bases' ("CObject" included);
    // exact and case-sensitive. Each class answers its own name and otherwise asks its base.
    virtual bool IsMemberOf(std::string_view className) const;

protected:
    virtual ~CObject() = default;
};

// Disposes the object when there is one.
inline void DisposeObject(CObject* object)
{
    if (object)
        object->Dispose();
}

struct ObjectDisposer {
    void operator()(CObject* object) const { DisposeObject(object); }
};

template <class T>
using Owned = std::unique_ptr<T, ObjectDisposer>;

template <class T, class... Args>
Owned<T> MakeObject(Args&&... args)
{
    return Owned<T>(new T(std::forward<Args>(args)...));
}

// Makes an object whose constructor hands it to its owner; the owner disposes it.
template <class T, class... Args>
T* MakeAttached(Args&&... args)
{
    return MakeObject<T>(std::forward<Args>(args)...).release();
}
