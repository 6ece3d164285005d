#pragma once
// Links held in the four-byte slots of score records. Score records are copied, moved and stored
// as raw bytes and keep their layouts on a 64-bit system, so a slot that names a block, an object
// or another record holds a link number instead of an address: 0 for none, else an entry of one
// table for the whole program. An object link names a block or object that some record owns (a
// bar's item buffer, a line's staff array); it lives until it is released. An element link names
// the element of an array by its index, so it stays valid while the array's block moves; the
// same array and index always give the same link, which lives as long as the array.
//
// A stored record never carries a link: its slots are written as 0 and rebuilt after loading.

#include "notation/framework/CStdArray.h"
#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <cstring>

using RecordLink = UInt32;

// A new link to the object (0 for a null object).
RecordLink LinkObject(void* object);
// The object of every object link by link number - 1 (null for free and element links), kept by
// the link table; every walk of a bar's buffer asks for it, so it is read inline.
extern void* const* gLinkedObjects;
extern size_t gLinkedObjectCount;

// The object of an object link; null for 0, for a released link or for an element link.
inline void* LinkedObject(RecordLink link)
{
    return link != 0 && link <= gLinkedObjectCount ? gLinkedObjects[link - 1] : nullptr;
}
// Ends an object link (0 and unknown links are ignored).
void ReleaseLink(RecordLink link);

// The link to element `index` of the array (0 for a null array or a negative index).
RecordLink LinkElement(const CStdArray* array, SInt32 index);
// The array and index of every link by link number - 1 (no array for object links and free
// ones), kept by the link table; a bar finds its line and a line its page through them at every
// edit, so they are read inline.
struct LinkedElementRef {
    const CStdArray* array;
    SInt32 index;
};
extern const LinkedElementRef* gLinkedElements;
extern size_t gLinkedElementCount;
// The element of an element link: null for 0, for a link whose array is gone, or when the index
// is no longer below the array's count.
inline void* LinkedElement(RecordLink link)
{
    if (link == 0 || link > gLinkedElementCount)
        return nullptr;
    const LinkedElementRef& ref = gLinkedElements[link - 1];
    if (!ref.array || ref.index >= ref.array->GetCount())
        return nullptr;
    return ref.array->ElementAt(ref.index);
}
// Ends every element link of the array; its destructor calls this.
void ForgetElementLinks(const CStdArray* array);

// Reads and writes a link slot of a record (four bytes, any alignment).
inline RecordLink GetLinkSlot(const void* slot)
{
    RecordLink link;
    std::memcpy(&link, slot, sizeof link);
    return link;
}
void SetLinkSlot(void* slot, RecordLink link);
