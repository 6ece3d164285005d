/*
 * Keeps fixed-size elements in one resizable memory block and builds object lists and a run-length
 * coded number array on top of it. Positions count from 1, and the block has one slot more than
 * its capacity, used as scratch room when items trade places. Inserts, deletes, moves and
 * replacements go through CArray, which tells dependents after the data has changed. Walks that
 * call back into other code hold a change lock, under which inserts and deletes are silently
 * ignored. CCluster and CList store bare object pointers, so removing an item doesn't dispose of
 * the object; CRunArray stores runs of equal values and counts the items they stand for
 * separately.
 */
#include "notation/framework/Collections.h"

#include "notation/framework/FrameworkFailure.h"
#include "notation/score/ScoreFailure.h"
#include "platform/toolbox/MacMemory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Locks a collection against inserts and deletes for the length of a walk.
class ChangeLock {
public:
    // Remembers the earlier setting instead of simply unlocking at the end, so a walk started
    // inside another walk leaves the outer one protected. The destructor also restores it when a
    // callback throws.
    explicit ChangeLock(CArray& array) : array_(array), previous_(array.SetLockChanges(true)) {}
    ~ChangeLock() { array_.SetLockChanges(previous_); }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

private:
    CArray& array_;
    bool previous_;
};

}  // namespace

// ---- CCollection -------------------------------------------------------------------------------------

bool CCollection::IsMemberOf(std::string_view className) const
{
    return className == "CCollection" || CCollaborator::IsMemberOf(className);
}

// ---- CArray -------------------------------------------------------------------------------------------

CArray::CArray(SInt32 elementSize) : elementSize_(std::max<SInt32>(elementSize, 0))
{
    // Room for one element is needed even with no capacity, because the scratch slot lies just
    // past the last usable one.
    block_ = NewHandle(elementSize_);
    FailNIL(block_);
}

CArray::~CArray() { DisposeHandle(block_); }

bool CArray::IsMemberOf(std::string_view className) const
{
    return className == "CArray" || CCollection::IsMemberOf(className);
}

Owned<CCollaborator> CArray::Copy() const
{
    auto copy = MakeObject<CArray>(elementSize_);
    DuplicateInto(*copy);
    return copy;
}

// Copies the capacity and the scratch slot along with the items, but not the change lock or the
// dependents. The block is resized before its address is read, since resizing can move it.
// Elements are copied byte by byte, so pointers in them lead to the same objects in both arrays.
void CArray::DuplicateInto(CArray& copy) const
{
    copy.ResizeBlock(slots_);
    std::memcpy(*copy.block_, *block_, static_cast<size_t>((slots_ + 1) * elementSize_));
    copy.count_ = count_;
    copy.blockSize_ = blockSize_;
    copy.slots_ = slots_;
}

void CArray::KeepBlockLocked()
{
    keepLocked_ = true;
    HLock(block_);
}

// At least 1, because MoreSlots grows by this amount; with 0 a full array would not grow and an
// insert would run past its capacity.
void CArray::SetBlockSize(SInt16 slots) { blockSize_ = std::max<SInt16>(slots, 1); }

void CArray::ResizeBlock(SInt32 slots)
{
    Size bytes = static_cast<Size>(slots + 1) * elementSize_;
    // A locked block can't move and so may fail to grow, hence the unlocking around the resize.
    // Addresses taken earlier are stale afterwards, even for an array that keeps its block locked.
    if (keepLocked_)
        HUnlock(block_);
    SetHandleSize(block_, bytes);
    // Must be read before HLock, which sets the memory error itself. Locking again comes before
    // the failure is raised, so the block is back in its usual state either way.
    OSErr err = MemError();
    if (keepLocked_)
        HLock(block_);
    if (err != noErr)
        FailOSErr(memFullErr);
}

void CArray::Resize(SInt32 slots)
{
    // The capacity can't fall below the items held, so code that empties the array has to set
    // count_ to 0 before calling this. slots_ changes only after the block was resized, and
    // whatever lay in the scratch slot is given up.
    slots = std::max(slots, count_);
    ResizeBlock(slots);
    slots_ = slots;
    spareInUse_ = false;
}

void CArray::MoreSlots() { Resize(slots_ + blockSize_); }

void CArray::InsertAtIndex(const void* element, SInt32 index)
{
    if (lockChanges_)
        return;
    // The element may lie in this block, which can move as it grows.
    std::vector<char> kept;
    const char* data = *block_;
    const char* from = static_cast<const char*>(element);
    if (from >= data && from < data + (slots_ + 1) * elementSize_) {
        kept.assign(from, from + elementSize_);
        element = kept.data();
    }
    if (count_ >= slots_)
        MoreSlots();
    // Out-of-range positions are pulled in, not refused: with 3 items, 0 inserts at 1 and 99 at 4.
    // Inserting at 3 among 5 items then moves three elements up, from 3 to 5 into 4 to 6. Growing
    // comes first, because the slot addresses depend on where the block ends up.
    index = std::clamp(index, SInt32{1}, count_ + 1);
    std::memmove(SlotAddress(index + 1), SlotAddress(index), static_cast<size_t>((count_ - index + 1) * elementSize_));
    std::memcpy(SlotAddress(index), element, static_cast<size_t>(elementSize_));
    ++count_;
    SInt32 at = index;
    NotifyDependents(kChangeInserted, &at);
}

void CArray::DeleteItem(SInt32 index)
{
    if (lockChanges_ || !IndexInRange(index))
        return;
    std::memmove(SlotAddress(index), SlotAddress(index + 1), static_cast<size_t>((count_ - index) * elementSize_));
    --count_;
    // Gives memory back only when more than one block of slots is free, so adding and removing
    // around a boundary doesn't resize each time. With blocks of 4 and 12 slots, falling to 8
    // items changes nothing; falling to 7 shrinks the array to 8 slots.
    if (count_ + blockSize_ < slots_)
        Resize(slots_ - blockSize_);
    SInt32 at = index;
    NotifyDependents(kChangeDeleted, &at);
}

// Parks the item in the scratch slot, closes the gap by shifting the items between, then stores it
// at its new place. From 2 to 5, items 3 to 5 slide down to 2 to 4. The count doesn't change, and
// the change lock isn't consulted.
void CArray::MoveItemToIndex(SInt32 from, SInt32 to)
{
    if (from == to || !IndexInRange(from) || !IndexInRange(to))
        return;
    StoreTemp(from);
    if (from < to)
        std::memmove(SlotAddress(from), SlotAddress(from + 1), static_cast<size_t>((to - from) * elementSize_));
    else
        std::memmove(SlotAddress(to + 1), SlotAddress(to), static_cast<size_t>((from - to) * elementSize_));
    RetrieveTemp(to);
    SInt32 moved[2] = {from, to};
    NotifyDependents(kChangeMoved, moved);
}

void CArray::SetItem(const void* element, SInt32 index)
{
    if (!IndexInRange(index))
        return;
    CopyToSlot(element, index);
    SInt32 at = index;
    NotifyDependents(kChangeReplaced, &at);
}

// Leaves the destination untouched when the index is out of range, so callers must give it a
// default first, as RunAt does.
void CArray::GetItem(void* destination, SInt32 index) const
{
    if (IndexInRange(index))
        CopyFromSlot(destination, index);
}

void CArray::Swap(SInt32 a, SInt32 b)
{
    if (!IndexInRange(a) || !IndexInRange(b))
        return;
    StoreTemp(a);
    std::memmove(SlotAddress(a), SlotAddress(b), static_cast<size_t>(elementSize_));
    RetrieveTemp(b);
    SInt32 at = a;
    NotifyDependents(kChangeReplaced, &at);
    at = b;
    NotifyDependents(kChangeReplaced, &at);
}

// Tries the items in order and returns the 1-based position of the first for which compare gives
// 0, or -1. The block is locked because compare receives an address inside it, which would go
// stale if the block moved.
SInt32 CArray::Search(const void* key, const CompareFunction& compare)
{
    ChangeLock lock(*this);
    SignedByte state = HGetState(block_);
    HLock(block_);
    SInt32 found = -1;
    try {
        for (SInt32 i = 1; i <= count_ && found < 0; ++i)
            if (compare(key, SlotAddress(i)) == 0)
                found = i;
    } catch (...) {
        // Restores the saved state instead of unlocking, so a block that was locked before the
        // search stays locked, also when compare throws.
        HSetState(block_, state);
        throw;
    }
    HSetState(block_, state);
    return found;
}

bool CArray::SetLockChanges(bool locked)
{
    bool previous = lockChanges_;
    lockChanges_ = locked;
    return previous;
}

// Neither checks the index nor tells dependents; callers do both where needed. Together with
// CopyFromSlot it also serves the scratch slot at slots_ + 1, which a range check against the
// count would reject.
void CArray::CopyToSlot(const void* element, SInt32 index)
{
    std::memmove(SlotAddress(index), element, static_cast<size_t>(elementSize_));
}

void CArray::CopyFromSlot(void* destination, SInt32 index) const
{
    std::memmove(destination, SlotAddress(index), static_cast<size_t>(elementSize_));
}

void CArray::StoreTemp(SInt32 index)
{
    CopyFromSlot(SlotAddress(slots_ + 1), index);
    spareInUse_ = true;
}

void CArray::RetrieveTemp(SInt32 index)
{
    CopyToSlot(SlotAddress(slots_ + 1), index);
    spareInUse_ = false;
}

// ---- CCluster ---------------------------------------------------------------------------------------------

CCluster::CCluster() : CArray(static_cast<SInt32>(sizeof(CObject*)))
{
    KeepBlockLocked();
}

bool CCluster::IsMemberOf(std::string_view className) const
{
    return className == "CCluster" || CArray::IsMemberOf(className);
}

Owned<CCollaborator> CCluster::Copy() const
{
    auto copy = MakeObject<CCluster>();
    DuplicateInto(*copy);
    return copy;
}

// The index isn't checked here, so callers must stay within 1 and the count; CList::NthItem is the
// checked way in.
CObject* CCluster::ObjectAt(SInt32 index) const
{
    CObject* object = nullptr;
    CopyFromSlot(&object, index);
    return object;
}

void CCluster::DisposeAll()
{
    DisposeItems();
    Dispose();
}

void CCluster::DisposeItems()
{
    // The slot is cleared before its object is disposed of, so an object that looks itself up or
    // removes itself meanwhile isn't found, and the items behind it don't shift under the loop.
    // The count stays as it was until all are gone.
    for (SInt32 i = 1; i <= count_; ++i) {
        CObject* object = ObjectAt(i);
        CObject* none = nullptr;
        CopyToSlot(&none, i);
        DisposeObject(object);
        SInt32 at = i;
        NotifyDependents(kChangeDeleted, &at);
    }
    count_ = 0;
    Resize(GetBlockSize());
}

void CCluster::Add(CObject* object) { InsertAtIndex(&object, count_ + 1); }

// Takes out only the first occurrence and returns the 1-based position it had, or -1 when the
// object isn't listed. Add accepts duplicates, so the same object may still be listed afterwards.
SInt32 CCluster::Remove(CObject* object)
{
    SInt32 index = FindIndex0(object);
    if (index < 0)
        return -1;
    DeleteItem(index + 1);
    return index + 1;
}

bool CCluster::Includes(const CObject* object) const { return FindIndex0(object) >= 0; }

void CCluster::DoForEach(const ObjectFunction& function)
{
    ChangeLock lock(*this);
    for (SInt32 i = 1; i <= count_; ++i)
        function(ObjectAt(i));
}

void CCluster::DoForEach1(const ObjectFunctionWith& function, void* data)
{
    DoForEach([&](CObject* object) { function(object, data); });
}

// Returns the first match, or null. A FrameworkFailure thrown by the predicate ends the search as
// if nothing matched; other exceptions pass through to the caller.
CObject* CCluster::FindItem(const ObjectPredicate& predicate)
{
    ChangeLock lock(*this);
    try {
        for (SInt32 i = 1; i <= count_; ++i)
            if (CObject* object = ObjectAt(i); predicate(object))
                return object;
    } catch (const FrameworkFailure&) {
    }
    return nullptr;
}

CObject* CCluster::FindItem1(const ObjectPredicateWith& predicate, void* data)
{
    return FindItem([&](CObject* object) { return predicate(object, data); });
}

// Counts from 0, unlike the rest of the collection, with -1 for absent; CList::FindIndex adds 1,
// which makes absent 0.
SInt32 CCluster::FindIndex0(const CObject* object) const
{
    for (SInt32 i = 1; i <= count_; ++i)
        if (ObjectAt(i) == object)
            return i - 1;
    return -1;
}

// ---- CList ----------------------------------------------------------------------------------------------------

bool CList::IsMemberOf(std::string_view className) const
{
    return className == "CList" || CCluster::IsMemberOf(className);
}

Owned<CCollaborator> CList::Copy() const
{
    auto copy = MakeObject<CList>();
    DuplicateInto(*copy);
    return copy;
}

void CList::Append(CObject* object) { InsertAtIndex(&object, count_ + 1); }
void CList::Prepend(CObject* object) { InsertAtIndex(&object, 1); }

void CList::InsertAfter(CObject* object, const CObject* after)
{
    SInt32 index = FindIndex(after);
    // An absent `after` counts as the first item, so among three items the new one becomes the
    // second. In an empty list the insert pulls position 2 back to 1.
    InsertAtIndex(&object, (index > 0 ? index : 1) + 1);
}

void CList::InsertAt(CObject* object, SInt32 index) { InsertAtIndex(&object, index); }

void CList::BringToFront(CObject* object)
{
    // Position 1 is the front. The test skips an item already there as well as an absent one,
    // whose index is 0; the other moving methods rely on the same 0.
    if (SInt32 index = FindIndex(object); index > 1)
        MoveItemToIndex(index, 1);
}

void CList::SendToBack(CObject* object)
{
    if (SInt32 index = FindIndex(object); index > 0 && index < count_)
        MoveItemToIndex(index, count_);
}

void CList::MoveForward(CObject* object)
{
    if (SInt32 index = FindIndex(object); index > 1)
        MoveItemToIndex(index, index - 1);
}

void CList::MoveBackward(CObject* object)
{
    if (SInt32 index = FindIndex(object); index > 0 && index < count_)
        MoveItemToIndex(index, index + 1);
}

void CList::MoveToIndex(CObject* object, SInt32 index)
{
    if (SInt32 at = FindIndex(object); at > 0)
        MoveItemToIndex(at, std::clamp(index, SInt32{1}, count_));
}

CObject* CList::First() const { return NthItem(1); }
CObject* CList::Last() const { return NthItem(count_); }

CObject* CList::NthItem(SInt32 n) const { return IndexInRange(n) ? ObjectAt(n) : nullptr; }

SInt32 CList::FindIndex(const CObject* object) const { return FindIndex0(object) + 1; }

// Takes a snapshot, so a caller can change the list while going through the result. A null list
// gives an empty vector.
std::vector<CObject*> ItemsOf(const CList* list)
{
    std::vector<CObject*> items;
    if (list)
        for (SInt32 i = 1; i <= list->GetCount(); ++i)
            items.push_back(list->NthItem(i));
    return items;
}

void AddToList(Owned<CList>& list, CObject* object)
{
    if (!list)
        list = MakeObject<CList>();
    list->Append(object);
}

// A list held this way exists only while it has items: AddToList creates it on first use and
// removing the last item frees it. Pointers to the list must not be kept across this call.
void RemoveFromList(Owned<CList>& list, CObject* object)
{
    if (!list)
        return;
    list->Remove(object);
    if (list->IsEmpty())
        list.reset();
}

void DisposeListed(Owned<CList>& list)
{
    while (list && list->GetCount() > 0) {
        CObject* first = list->First();
        // Disposing of an object may take it off the list, and even free the list, so both are
        // checked again before the entry is removed here. Without that removal, an object that
        // stays listed would keep the loop going forever.
        first->Dispose();
        if (list && list->First() == first)
            RemoveFromList(list, first);
    }
}

CObject* CList::LastItemThat(const ObjectPredicate& predicate)
{
    ChangeLock lock(*this);
    try {
        for (SInt32 i = count_; i >= 1; --i)
            if (CObject* object = ObjectAt(i); predicate(object))
                return object;
    } catch (const FrameworkFailure&) {
    }
    return nullptr;
}

CObject* CList::LastItemThat1(const ObjectPredicateWith& predicate, void* data)
{
    return LastItemThat([&](CObject* object) { return predicate(object, data); });
}

// ---- CRunArray ------------------------------------------------------------------------------------------------

CRunArray::CRunArray() : CArray(static_cast<SInt32>(sizeof(Run))) {}

bool CRunArray::IsMemberOf(std::string_view className) const
{
    return className == "CRunArray" || CArray::IsMemberOf(className);
}

Owned<CCollaborator> CRunArray::Copy() const
{
    auto copy = MakeObject<CRunArray>();
    DuplicateInto(*copy);
    // DuplicateInto copies only the runs; without the item count the copy would treat every index
    // as out of range.
    copy->total_ = total_;
    return copy;
}

CRunArray::Run CRunArray::RunAt(SInt32 position) const
{
    Run run{0, 0};
    GetItem(&run, position);
    return run;
}

void CRunArray::SetRun(SInt32 position, Run run) { CopyToSlot(&run, position); }

// Gives the run's position counted from 0 and the index of its first item, or -1 for both when the
// index is outside 1 to total_. With runs of 3 and 2 items, index 4 gives run 1 and first item 4.
void CRunArray::FindRun(SInt32 index, SInt32* run, SInt32* first) const
{
    *run = -1;
    *first = -1;
    if (index < 1 || index > total_)
        return;
    SInt32 start = 1;
    for (SInt32 r = 1; r <= count_; ++r) {
        SInt32 length = RunAt(r).length;
        if (index < start + length) {
            *run = r - 1;
            *first = start;
            return;
        }
        start += length;
    }
}

void CRunArray::InsertRun(SInt32 position, SInt32 length, SInt32 value)
{
    Run run{length, value};
    InsertAtIndex(&run, position);
}

void CRunArray::DeleteRun(SInt32 position)
{
    CArray::DeleteItem(position);
    // The runs on both sides of the removed one may now hold the same value and are joined, since
    // neighbouring runs are meant to differ: removing the middle of 2×5, 1×9, 3×5 leaves 5×5. The
    // item total is left to the caller.
    if (position > 1 && position <= count_) {
        Run before = RunAt(position - 1);
        Run after = RunAt(position);
        if (before.value == after.value) {
            before.length += after.length;
            SetRun(position - 1, before);
            CArray::DeleteItem(position);
        }
    }
}

void CRunArray::InsertItems(SInt32 index, SInt32 value, SInt32 n)
{
    // Checked up front because the inserts below would be ignored under the lock while run lengths
    // and the total still changed.
    if (n < 1 || ChangesLocked())
        return;
    index = std::max(index, SInt32{1});
    SInt32 run = -1, first = -1;
    FindRun(index, &run, &first);
    SInt32 inserted = index;
    if (run < 0) {
        if (count_ > 0 && RunAt(count_).value == value) {
            Run last = RunAt(count_);
            ++last.length;
            SetRun(count_, last);
        } else {
            InsertRun(count_ + 1, 1, value);
        }
        ++total_;
        inserted = total_;
    } else {
        // Lengthens the run at the index by one, then gives the item there the new value, which
        // splits or joins runs as needed. Inserting 20 at 2 into 3×10 makes 4×10, then 1×10, 1×20,
        // 2×10.
        Run grown = RunAt(run + 1);
        ++grown.length;
        SetRun(run + 1, grown);
        ++total_;
        SetValue(std::min(index, total_ + 1), value);
    }
    if (n >= 2) {
        // SetValue may have rearranged the runs, so the new item is looked up again. Its run then
        // takes the remaining n - 1 items at once.
        FindRun(inserted, &run, &first);
        Run holding = RunAt(run + 1);
        holding.length += n - 1;
        SetRun(run + 1, holding);
        total_ += n - 1;
    }
    SInt32 total = total_;
    NotifyDependents(kChangeRunLength, &total);
}

void CRunArray::SetValue(SInt32 index, SInt32 value)
{
    SInt32 run = -1, first = -1;
    FindRun(index, &run, &first);
    if (run < 0)
        return;
    SInt32 position = run + 1;
    Run current = RunAt(position);
    if (current.value == value)
        return;
    bool isFirst = index == first;
    bool isLast = index == first + current.length - 1;
    // An item at the edge of its run moves into the neighbouring run when that one already has the
    // value. If its own run is used up, DeleteRun also joins the two sides: setting the 9 in 2×5,
    // 1×9, 3×5 to 5 leaves 6×5.
    if (isFirst && position > 1 && RunAt(position - 1).value == value) {
        Run before = RunAt(position - 1);
        ++before.length;
        SetRun(position - 1, before);
        if (--current.length == 0)
            DeleteRun(position);
        else
            SetRun(position, current);
    } else if (isLast && position < count_ && RunAt(position + 1).value == value) {
        Run after = RunAt(position + 1);
        ++after.length;
        SetRun(position + 1, after);
        if (--current.length == 0)
            DeleteRun(position);
        else
            SetRun(position, current);
    } else if (current.length == 1) {
        current.value = value;
        SetRun(position, current);
    } else {
        // Splits the run around the item: changing item 3 of 5×10 to 20 gives 2×10, 1×20, 2×10. An
        // empty front part is left out by reusing the slot for the new value; the rest behind it
        // is then at least 1, as runs of one item were handled above.
        SInt32 before = index - first;
        SInt32 after = current.length - before - 1;
        if (before > 0) {
            SetRun(position, {before, current.value});
            InsertRun(position + 1, 1, value);
            if (after > 0)
                InsertRun(position + 2, after, current.value);
        } else {
            SetRun(position, {1, value});
            InsertRun(position + 1, after, current.value);
        }
    }
    SInt32 change[2] = {index, value};
    NotifyDependents(kChangeRunValue, change);
}

// Returns 0 outside the range, which can't be told apart from a stored 0.
SInt32 CRunArray::GetValue(SInt32 index) const
{
    SInt32 run = -1, first = -1;
    FindRun(index, &run, &first);
    return run < 0 ? 0 : RunAt(run + 1).value;
}

void CRunArray::DeleteItem(SInt32 index)
{
    if (ChangesLocked())
        return;
    SInt32 run = -1, first = -1;
    FindRun(index, &run, &first);
    if (run < 0)
        return;
    Run current = RunAt(run + 1);
    if (--current.length == 0)
        DeleteRun(run + 1);
    else
        SetRun(run + 1, current);
    --total_;
    SInt32 total = total_;
    NotifyDependents(kChangeRunLength, &total);
}

void CRunArray::DeleteAll()
{
    count_ = 0;
    Resize(GetBlockSize());
    total_ = 0;
    SInt32 total = 0;
    NotifyDependents(kChangeRunLength, &total);
}

SInt32 CRunArray::SumRange(SInt32 first, SInt32 last) const
{
    first = std::max(first, SInt32{1});
    last = std::min(last, total_);
    if (last < first)
        return 0;
    // Adds up in 64 bits, one product per run overlapping the range. For 3×10, 2×20 and items 2 to
    // 4 that is 2×10 + 1×20 = 40. The result is narrowed to 32 bits on return.
    SInt64 sum = 0;
    SInt32 start = 1;
    for (SInt32 r = 1; r <= count_ && start <= last; ++r) {
        Run run = RunAt(r);
        SInt32 from = std::max(first, start), to = std::min(last, start + run.length - 1);
        if (to >= from)
            sum += static_cast<SInt64>(to - from + 1) * run.value;
        start += run.length;
    }
    return static_cast<SInt32>(sum);
}

// Finds the item at which the running sum reaches the target, or -1 if it isn't reached. Whole
// runs are skipped while their end sum falls short: for 3×10, 2×20 and target 45, the first run
// ends at 30 and the answer is item 4, where the sum is 50.
SInt32 CRunArray::IndexOfSum(SInt32 target) const
{
    SInt64 sum = 0;
    SInt32 start = 1;
    for (SInt32 r = 1; r <= count_; ++r) {
        Run run = RunAt(r);
        SInt64 end = sum + static_cast<SInt64>(run.length) * run.value;
        if (run.length > 0 && end >= target) {
            SInt64 k = 1;
            // Rounds up to the item that reaches the target: 25 in a run of tens gives (25 + 9) /
            // 10 = 3. The test on the value also prevents a division by zero.
            if (run.value > 0 && target - sum > run.value)
                k = (target - sum + run.value - 1) / run.value;
            return start + static_cast<SInt32>(k) - 1;
        }
        sum = end;
        start += run.length;
    }
    return -1;
}
