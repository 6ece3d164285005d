#pragma once
// The framework's collections: numbered from 1, stored in one relocatable block, and announcing
// every change to their dependents (reasons in CCollaborator.h).
//
//   CCollection   a count
//   CArray        fixed-size elements; the block holds one spare element after the slots, the
//                 scratch slot of moves and swaps; grows and shrinks one block of slots at a time
//   CCluster      object pointers; walks lock the collection against inserts and deletes
//   CList         an ordered list of objects
//   CRunArray     runs of equal values ({length, value} elements) over a total length
//
// A cluster or list never owns its objects: whoever puts an object in it disposes it (or asks
// for DisposeItems / DisposeAll). While a walk (DoForEach, FindItem, Search) runs, InsertAtIndex
// and DeleteItem do nothing, so a callback cannot disturb the walk. Indexes outside 1..count are
// ignored by the operations that would reach outside the block.

#include "notation/framework/CCollaborator.h"
#include "platform/toolbox/MacTypes.h"

#include <functional>
#include <vector>

class CCollection : public CCollaborator {
public:
    CCollection() = default;
    bool IsMemberOf(std::string_view className) const override;
    SInt32 GetCount() const { return count_; }

protected:
    SInt32 count_ = 0;
};

class CArray : public CCollection {
public:
    // compare(key, element) answers 0 for the element searched for.
    using CompareFunction = std::function<SInt32(const void* key, const void* element)>;

    // A new array of elements of that size; the failure -109 when its block cannot be had.
    explicit CArray(SInt32 elementSize);
    bool IsMemberOf(std::string_view className) const override;
    // A copy with its own duplicate of the element block (and no links).
    Owned<CCollaborator> Copy() const override;

    bool IsEmpty() const { return count_ == 0; }
    SInt32 GetElementSize() const { return elementSize_; }
    // The growth step, in slots (3 at creation).
    void SetBlockSize(SInt16 slots);
    SInt16 GetBlockSize() const { return blockSize_; }
    SInt32 GetSlots() const { return slots_; }

    // Copies the element in at index (an index beyond the count appends); broadcasts 1 with it.
    virtual void InsertAtIndex(const void* element, SInt32 index);
    // Removes element index; broadcasts 2 with it.
    virtual void DeleteItem(SInt32 index);
    // Moves element `from` to `to`; broadcasts 3 with {from, to}.
    virtual void MoveItemToIndex(SInt32 from, SInt32 to);
    // Copies the element in; broadcasts 4 with the index.
    virtual void SetItem(const void* element, SInt32 index);
    virtual void GetItem(void* destination, SInt32 index) const;
    // Exchanges two elements; broadcasts 4 with a, then 4 with b.
    virtual void Swap(SInt32 a, SInt32 b);
    // The index of the first element for which compare answers 0; -1 when none.
    virtual SInt32 Search(const void* key, const CompareFunction& compare);
    // Sets the change lock; gives its previous state.
    bool SetLockChanges(bool locked);
    bool ChangesLocked() const { return lockChanges_; }
    // A block of slots + 1 elements; the failure -108 when memory is short.
    virtual void Resize(SInt32 slots);
    virtual void MoreSlots();
    // Raw copies in and out, without a broadcast.
    void CopyToSlot(const void* element, SInt32 index);
    void CopyFromSlot(void* destination, SInt32 index) const;
    // Keeps element index in the spare slot, and puts it back.
    void StoreTemp(SInt32 index);
    void RetrieveTemp(SInt32 index);
    bool SpareSlotInUse() const { return spareInUse_; }
    SInt32 ItemOffset(SInt32 index) const { return (index - 1) * elementSize_; }

protected:
    ~CArray() override;
    // The copy's block duplicates this one's.
    void DuplicateInto(CArray& copy) const;
    char* SlotAddress(SInt32 index) const { return *block_ + ItemOffset(index); }
    bool IndexInRange(SInt32 index) const { return index >= 1 && index <= count_; }
    // Clusters keep their block locked; a resize unlocks it meanwhile.
    void KeepBlockLocked();

private:
    bool keepLocked_ = false;
    void ResizeBlock(SInt32 slots);

    SInt16 blockSize_ = 3;
    SInt32 slots_ = 0;
    Handle block_ = nullptr;
    SInt32 elementSize_;
    bool lockChanges_ = false;
    bool spareInUse_ = false;
};

class CCluster : public CArray {
public:
    using ObjectFunction = std::function<void(CObject* object)>;
    using ObjectFunctionWith = std::function<void(CObject* object, void* data)>;
    using ObjectPredicate = std::function<bool(CObject* object)>;
    using ObjectPredicateWith = std::function<bool(CObject* object, void* data)>;

    CCluster();
    bool IsMemberOf(std::string_view className) const override;
    Owned<CCollaborator> Copy() const override;

    // DisposeItems, then Dispose.
    void DisposeAll();
    // Disposes every object in order (clearing its slot first and broadcasting 2 with its
    // index); then the cluster is empty and its storage one block.
    void DisposeItems();
    void Add(CObject* object);
    // Deletes the object; gives the index it had, -1 when it was absent.
    SInt32 Remove(CObject* object);
    bool Includes(const CObject* object) const;
    // Calls the function for every object in order with changes locked; a thrown failure
    // restores the lock and goes on up.
    void DoForEach(const ObjectFunction& function);
    void DoForEach1(const ObjectFunctionWith& function, void* data);
    // The first object for which the predicate holds (changes locked meanwhile); null when none
    // or when the predicate threw the framework failure.
    CObject* FindItem(const ObjectPredicate& predicate);
    CObject* FindItem1(const ObjectPredicateWith& predicate, void* data);
    // The 0-based position of the object; -1 when absent.
    SInt32 FindIndex0(const CObject* object) const;

protected:
    CObject* ObjectAt(SInt32 index) const;
};

class CList : public CCluster {
public:
    CList() = default;
    bool IsMemberOf(std::string_view className) const override;
    Owned<CCollaborator> Copy() const override;

    void Append(CObject* object);
    void Prepend(CObject* object);
    // Behind `after`; an `after` that is not in the list counts as the first object.
    void InsertAfter(CObject* object, const CObject* after);
    void InsertAt(CObject* object, SInt32 index);
    void BringToFront(CObject* object);
    void SendToBack(CObject* object);
    void MoveForward(CObject* object);
    void MoveBackward(CObject* object);
    void MoveToIndex(CObject* object, SInt32 index);
    CObject* First() const;
    CObject* Last() const;
    // Object n; null when n < 1 or n > count.
    CObject* NthItem(SInt32 n) const;
    // The 1-based position; 0 when absent.
    SInt32 FindIndex(const CObject* object) const;
    // The last object (searching from the back) for which the predicate holds; null when none.
    CObject* LastItemThat(const ObjectPredicate& predicate);
    CObject* LastItemThat1(const ObjectPredicateWith& predicate, void* data);
};

class CRunArray : public CArray {
public:
    struct Run {
        SInt32 length;
        SInt32 value;
    };

    CRunArray();
    bool IsMemberOf(std::string_view className) const override;
    Owned<CCollaborator> Copy() const override;

    // Items are numbered from 1 to the total length.
    SInt32 GetTotalLength() const { return total_; }
    // Inserts n items of the value before item index (beyond the total: appends); broadcasts 5
    // with the new total.
    void InsertItems(SInt32 index, SInt32 value, SInt32 n);
    // Broadcasts 6 with {index, value}.
    void SetValue(SInt32 index, SInt32 value);
    SInt32 GetValue(SInt32 index) const;
    // Removes item index (not a run); broadcasts 5.
    void DeleteItem(SInt32 index) override;
    void DeleteAll();
    // The sum of the values of items first..last (clamped to 1..total); 0 when last < first.
    SInt32 SumRange(SInt32 first, SInt32 last) const;
    // The index of the item at which the running sum of values reaches the target; -1 when the
    // whole sum stays below it.
    SInt32 IndexOfSum(SInt32 target) const;
    // The 0-based run holding item index and the 1-based index of that run's first item; both
    // -1 outside 1..total.
    void FindRun(SInt32 index, SInt32* run, SInt32* first) const;
    // A run element at a 1-based run position.
    void InsertRun(SInt32 position, SInt32 length, SInt32 value);
    // Deletes the run; the runs now on both sides of the gap merge when their values are equal.
    void DeleteRun(SInt32 position);
    Run RunAt(SInt32 position) const;  // 1-based

private:
    void SetRun(SInt32 position, Run run);
    SInt32 total_ = 0;
};

// The objects of a list as they are now (none for a null list): a walk that may change the list
// goes over this copy and checks each object is still listed.
std::vector<CObject*> ItemsOf(const CList* list);

// A list made on first use and disposed when it empties, as the framework's objects keep them.
void AddToList(Owned<CList>& list, CObject* object);
void RemoveFromList(Owned<CList>& list, CObject* object);
// Disposes every object of a list that owns them; each may leave the list itself as it goes.
void DisposeListed(Owned<CList>& list);
