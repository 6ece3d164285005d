// The framework's collections: lists of objects, arrays of fixed-size elements and run arrays,
// with their broadcasts and the change lock of their walks.

#include "notation/framework/Collections.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/score/ScoreFailure.h"
#include "platform/toolbox/ToolboxTesting.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A collaborator that remembers each broadcast with its record.
class Listener : public CCollaborator {
public:
    struct Heard {
        SInt32 reason;
        SInt32 first;
        SInt32 second;
    };
    // The info pointer must point at one or more SInt32 values, since values[0] is read without a
    // check. A broadcast with a null record would crash here.
    void DependencyChanged(CCollaborator*, SInt32 reason, void* info) override
    {
        const auto* values = static_cast<const SInt32*>(info);
        // The second value is read for just these two reasons and kept as 0 for the rest, so a
        // record holding a single value is not read past its end.
        heard.push_back({reason, values[0], reason == kChangeMoved || reason == kChangeRunValue ? values[1] : 0});
    }
    std::vector<Heard> heard;
};

class Collections : public testing::Test {
protected:
    void SetUp() override
    {
        for (auto& object : objects)
            object = MakeObject<CCollaborator>();
    }
    // Reads the list through NthItem, whose positions run from 1 to the count, so a test can
    // compare the whole order at once.
    std::vector<CObject*> Order(const CList& list) const
    {
        std::vector<CObject*> out;
        for (SInt32 i = 1; i <= list.GetCount(); ++i)
            out.push_back(list.NthItem(i));
        return out;
    }
    // Counts from 0 while list positions count from 1: after a single Append of o(0) that object
    // is item 1.
    CObject* o(int i) const { return objects[static_cast<size_t>(i)].get(); }
    // The fixture owns these objects, so a test that hands one to a disposing cluster has to
    // release it here first, or it would be deleted twice.
    Owned<CCollaborator> objects[5];
};

TEST_F(Collections, ListsInsertAndMoveByPosition)
{
    auto list = MakeObject<CList>();
    // o(4) is never put into this list; throughout the test it plays the object that is not there.
    list->InsertAfter(o(0), o(4));
    EXPECT_EQ(Order(*list), (std::vector<CObject*>{o(0)})) << "an empty list takes it at the end";
    list->Append(o(1));
    list->Append(o(2));
    list->InsertAfter(o(3), o(4));
    EXPECT_EQ(Order(*list), (std::vector<CObject*>{o(0), o(3), o(1), o(2)})) << "an absent one counts as the first";
    // Back to o(0), o(1), o(2), the order from which the first case below starts.
    list->Remove(o(3));

    // The cases share one list, so each expected order is the start of the next and they can't be
    // reordered. From 0, 1, 2 the first case gives 2, 0, 1. The repeat, moving the front item
    // forward, moving the last one backward and moving the absent o(4) leave the order as it was.
    struct Case {
        void (CList::*move)(CObject*);
        int object;
        std::vector<int> order;
    } cases[] = {
        {&CList::BringToFront, 2, {2, 0, 1}}, {&CList::BringToFront, 2, {2, 0, 1}},
        {&CList::SendToBack, 2, {0, 1, 2}},   {&CList::MoveForward, 2, {0, 2, 1}},
        {&CList::MoveForward, 0, {0, 2, 1}},  {&CList::MoveBackward, 0, {2, 0, 1}},
        {&CList::MoveBackward, 1, {2, 0, 1}}, {&CList::SendToBack, 4, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        (list.get()->*c.move)(o(c.object));
        std::vector<CObject*> expected;
        for (int i : c.order)
            expected.push_back(o(i));
        EXPECT_EQ(Order(*list), expected);
    }
    // The order is 2, 0, 1 by now, so o(1) is already last, and an index beyond the end keeps it
    // there.
    list->MoveToIndex(o(1), 99);
    EXPECT_EQ(list->Last(), o(1));
    EXPECT_EQ(list->First(), o(2));
    EXPECT_EQ(list->NthItem(0), nullptr);
    EXPECT_EQ(list->NthItem(4), nullptr);
    EXPECT_EQ(list->FindIndex(o(4)), 0);
    // FindIndex0 counts from 0: o(0) is the second item, so the answer is 1. FindIndex counts from
    // 1 and keeps 0 for an absent object.
    EXPECT_EQ(list->FindIndex0(o(0)), 1);
    EXPECT_EQ(list->Remove(o(4)), -1);
    // The search runs from the end: o(1) is last but fails the test, so o(0) before it is found.
    EXPECT_EQ(list->LastItemThat([&](CObject* x) { return x != o(1); }), o(0));
}

TEST_F(Collections, AWalkLocksTheListAgainstInsertsAndDeletes)
{
    auto list = MakeObject<CList>();
    list->Append(o(0));
    list->Append(o(1));
    int calls = 0;
    // Both changes are dropped without a failure while the walk runs, so it still visits the two
    // original items and the count stays 2.
    list->DoForEach([&](CObject*) {
        ++calls;
        list->Append(o(2));
        list->Remove(o(0));
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_FALSE(list->ChangesLocked());

    EXPECT_THROW(list->DoForEach([](CObject*) { FailOSErr(-43); }), FrameworkFailure);
    EXPECT_FALSE(list->ChangesLocked()) << "a failure restores the lock";
    // Unlike DoForEach, FindItem does not pass the failure on: it ends the search and answers
    // null.
    EXPECT_EQ(list->FindItem([](CObject*) -> bool { FailOSErr(-43); return true; }), nullptr);
    EXPECT_FALSE(list->ChangesLocked());
    EXPECT_EQ(list->FindItem1([](CObject* x, void* data) { return x == data; }, o(1)), o(1));
    list->Append(o(2));
    EXPECT_EQ(list->GetCount(), 3);
}

TEST_F(Collections, ArraysAnnounceEveryChangeAndGrowOneBlockAtATime)
{
    auto array = MakeObject<CArray>(static_cast<SInt32>(sizeof(SInt32)));
    auto listener = MakeObject<Listener>();
    listener->AddDependency(array.get());
    // Index 99 lies beyond the end, so each value is appended, and the broadcasts name the real
    // places 1 to 4 instead of 99.
    for (SInt32 v : {10, 20, 30, 40})
        array->InsertAtIndex(&v, 99);
    EXPECT_EQ(array->GetSlots(), 6) << "two blocks of three";
    SInt32 first = 5;
    // From 10, 20, 30, 40 the steps give 5, 10, 20, 30, 40, then 10, 20, 30, 5, 40 by the move,
    // 20, 10, 30, 5, 40 by the swap, 99 in the last place, and finally 20, 10, 5, 99 once item 3
    // goes.
    array->InsertAtIndex(&first, 1);
    array->MoveItemToIndex(1, 4);
    array->Swap(1, 2);
    SInt32 changed = 99;
    array->SetItem(&changed, 5);
    array->DeleteItem(3);
    // There is no item 9: nothing is deleted, and the expected broadcasts hold no entry for it.
    array->DeleteItem(9);

    std::vector<SInt32> values;
    for (SInt32 i = 1; i <= array->GetCount(); ++i) {
        SInt32 v = 0;
        array->GetItem(&v, i);
        values.push_back(v);
    }
    EXPECT_EQ(values, (std::vector<SInt32>{20, 10, 5, 99}));
    std::vector<std::vector<SInt32>> heard;
    for (const auto& h : listener->heard)
        heard.push_back({h.reason, h.first, h.second});
    // Each row is reason, first and second value. A swap is announced as two changed items, 1 and
    // 2, while a move is one broadcast with both places, 1 and 4.
    EXPECT_EQ(heard, (std::vector<std::vector<SInt32>>{{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}, {1, 1, 0},
                                                       {3, 1, 4}, {4, 1, 0}, {4, 2, 0}, {4, 5, 0}, {2, 3, 0}}));
    EXPECT_EQ(array->GetSlots(), 6);
    // With 3 elements left, 3 + 3 is not below 6 slots and the block stays; with 2 left, 2 + 3 is,
    // and it goes. The elements are then 5 and 99.
    array->DeleteItem(1);
    array->DeleteItem(1);
    EXPECT_EQ(array->GetSlots(), 3) << "count + block size below the slots: one block less";
    EXPECT_FALSE(array->SpareSlotInUse());

    SInt32 key = 99;
    // Answers 0 for a match and 1 otherwise, so it tells Search nothing about which element is
    // larger.
    auto equal = [](const void* k, const void* e) { return *static_cast<const SInt32*>(k) == *static_cast<const SInt32*>(e) ? 0 : 1; };
    EXPECT_EQ(array->Search(&key, equal), 2);
    key = 7;
    EXPECT_EQ(array->Search(&key, equal), -1);

    Owned<CCollaborator> copy = array->Copy();
    // Copy hands back the general collaborator type, hence the cast. The owner in copy must
    // outlive this plain pointer.
    auto* duplicate = static_cast<CArray*>(copy.get());
    SInt32 other = 1;
    duplicate->SetItem(&other, 1);
    SInt32 original = 0;
    array->GetItem(&original, 1);
    EXPECT_EQ(original, 5) << "the copy has its own block";
    EXPECT_EQ(duplicate->GetCount(), 2);
}

TEST_F(Collections, GrowingWithoutMemoryRaisesTheMemoryFailureAndKeepsTheElements)
{
    auto array = MakeObject<CArray>(1024);
    std::vector<char> element(1024, 'x');
    array->InsertAtIndex(element.data(), 1);
    ToolboxTestSetFreeMemory(100);
    try {
        // The first block has room for three elements, so two more inserts succeed without new
        // memory. The next one needs a second block, which 100 free bytes can't give, and the
        // count stays at 3.
        for (int i = 0; i < 10; ++i)
            array->InsertAtIndex(element.data(), 1);
        ADD_FAILURE() << "no failure";
    } catch (const FrameworkFailure& failure) {
        EXPECT_EQ(failure.code, -108);
    }
    ToolboxTestSetFreeMemory(-1);
    EXPECT_EQ(array->GetCount(), 3);
}

TEST_F(Collections, DisposingTheItemsOfAClusterDisposesEachAndAnnouncesIt)
{
    auto cluster = MakeObject<CCluster>();
    auto listener = MakeObject<Listener>();
    cluster->Add(objects[0].release());
    cluster->Add(objects[1].release());
    // Joined after the two Adds, so the listener hears the deletions alone.
    listener->AddDependency(cluster.get());
    cluster->DisposeItems();
    ASSERT_EQ(listener->heard.size(), 2u);
    EXPECT_EQ(listener->heard[0].reason, kChangeDeleted);
    // The second item is announced as 2, its place before the disposing began, and not as 1.
    EXPECT_EQ(listener->heard[1].first, 2);
    EXPECT_EQ(cluster->GetCount(), 0);
    EXPECT_EQ(cluster->GetSlots(), 3);
    cluster->Add(objects[2].release());
    // The owner lets go of the cluster before DisposeAll, so that it is not deleted again when the
    // test ends.
    cluster.release()->DisposeAll();
}

// Gives each run as length first, then value: {5, 7} is five items of value 7.
std::vector<std::pair<SInt32, SInt32>> Runs(const CRunArray& runs)
{
    std::vector<std::pair<SInt32, SInt32>> out;
    for (SInt32 i = 1; i <= runs.GetCount(); ++i)
        out.emplace_back(runs.RunAt(i).length, runs.RunAt(i).value);
    return out;
}

using RunList = std::vector<std::pair<SInt32, SInt32>>;

TEST_F(Collections, RunArraysKeepRunsOfEqualValues)
{
    auto runs = MakeObject<CRunArray>();
    auto listener = MakeObject<Listener>();
    listener->AddDependency(runs.get());
    // The arguments are the position, the value and the number of items.
    runs->InsertItems(1, 7, 5);
    EXPECT_EQ(Runs(*runs), (RunList{{5, 7}}));
    runs->SetValue(3, 9);
    EXPECT_EQ(Runs(*runs), (RunList{{2, 7}, {1, 9}, {2, 7}})) << "the middle of a run of 5";
    runs->SetValue(4, 9);
    EXPECT_EQ(Runs(*runs), (RunList{{2, 7}, {2, 9}, {1, 7}})) << "the next run takes it";
    runs->SetValue(5, 9);
    EXPECT_EQ(Runs(*runs), (RunList{{2, 7}, {3, 9}})) << "a run that empties goes";
    runs->SetValue(3, 7);
    EXPECT_EQ(Runs(*runs), (RunList{{3, 7}, {2, 9}})) << "the previous run takes it";
    // The value 9 equals that of the last run, which grows from 2 to 3; the 4s that follow match
    // nothing and open a run of their own.
    runs->InsertItems(99, 9, 1);
    runs->InsertItems(99, 4, 2);
    EXPECT_EQ(Runs(*runs), (RunList{{3, 7}, {3, 9}, {2, 4}})) << "appended to the end";
    // Position 2 falls inside the run of three 7s, which is split into 1 and 2 around the new
    // items.
    runs->InsertItems(2, 1, 2);
    EXPECT_EQ(Runs(*runs), (RunList{{1, 7}, {2, 1}, {2, 7}, {3, 9}, {2, 4}}));
    EXPECT_EQ(runs->GetTotalLength(), 10);
    EXPECT_EQ(runs->GetValue(3), 1);
    EXPECT_EQ(runs->GetValue(11), 0);

    // The same index twice, because the second 1 moves down to position 2 when the first is gone.
    runs->DeleteItem(2);
    runs->DeleteItem(2);
    EXPECT_EQ(Runs(*runs), (RunList{{3, 7}, {3, 9}, {2, 4}})) << "the runs on both sides of a gap merge";
    EXPECT_EQ(listener->heard.back().reason, kChangeRunLength);
    // The record carries the total length after the change, 3 + 3 + 2 = 8.
    EXPECT_EQ(listener->heard.back().first, 8);

    SInt32 run = 0, first = 0;
    // Runs are counted from 0 and items from 1: item 5 lies in the run of items 4 to 6, which is
    // run 1 and starts at item 4.
    runs->FindRun(5, &run, &first);
    EXPECT_EQ(run, 1);
    EXPECT_EQ(first, 4);
    runs->FindRun(9, &run, &first);
    EXPECT_EQ(run, -1);
    EXPECT_EQ(first, -1);

    runs->DeleteAll();
    EXPECT_EQ(runs->GetCount(), 0);
    EXPECT_EQ(listener->heard.back().first, 0);
}

TEST_F(Collections, RunArraySumsOverItemRanges)
{
    auto runs = MakeObject<CRunArray>();
    // Item i has the value i, so the sum of the first n items is n(n + 1) / 2.
    for (SInt32 i = 1; i <= 10; ++i)
        runs->InsertItems(i, i, 1);
    EXPECT_EQ(runs->SumRange(0, 1000), 55) << "clamped to items 1..10";
    EXPECT_EQ(runs->SumRange(5, 4), 0);
    EXPECT_EQ(runs->SumRange(3, 4), 7);
    // Answers the first item at which the running sum reaches the target: 1 + 2 + 3 is 6, so 6
    // gives item 3 and 7 needs item 4. The whole sum is 55, so 56 is never reached.
    EXPECT_EQ(runs->IndexOfSum(6), 3);
    EXPECT_EQ(runs->IndexOfSum(7), 4);
    EXPECT_EQ(runs->IndexOfSum(56), -1);

    auto even = MakeObject<CRunArray>();
    // One run of four 10s, so the answer has to be worked out inside a run: 25 is passed at item 3
    // (30), and 31 needs item 4.
    even->InsertItems(1, 10, 4);
    EXPECT_EQ(even->IndexOfSum(25), 3);
    EXPECT_EQ(even->IndexOfSum(30), 3);
    EXPECT_EQ(even->IndexOfSum(31), 4);
}

}  // namespace
