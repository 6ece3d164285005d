/*
 * Turns a command number into an edit task in two steps. A constant table gives the row of the
 * command, with its class name, undo name and variant; a registry filled at run time gives the
 * function that makes a task of that class. The class name is the only link between the two, so
 * its spelling in the row and at registration must match exactly. Many rows share a class, and the
 * maker receives the whole row so that it can tell them apart by the variant. The selection flag
 * is only carried here, and whoever runs the command has to test it.
 */
#include "notation/framework/ScoreCommands.h"

#include "notation/tasks/DragTask.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

namespace {

// Sorted by command number.
constexpr ScoreTaskCommand kTaskCommands[] = {
    {21, "CDeleteTask", "Delete", 0, false},
    {1700, "CVisibleTask", "Change Visibility", 0, false},
    {1701, "CVisibleTask", "Change Visibility", 1, false},
    {2120, "CModifyTask", "Modify", 0, false},
    {2130, "CAddOttavaTask", "Ottava", 0, false},
    {2131, "CAddOttavaTask", "Ottava", 1, false},
    {2132, "CAddOttavaTask", "Ottava", 2, false},
    {2133, "CAddPedalTask", "Pedal", 0, true},
    {2134, "CAddPedalTask", "Pedal", 1, true},
    {2135, "CAddGroupTask", "Grouping", 0, false},
    {2136, "CAddGroupTask", "Grouping", 1, false},
    {2137, "CAddGroupTask", "Grouping", 2, false},
    {2141, "CDeleteTask", "Delete", 0, false},
    {2142, "CDeleteTask", "Delete", 0, false},
    {2201, "CAddBeamTask", nullptr, 0, false},
    {2202, "CAddBeamTask", nullptr, 1, false},
    {2203, "CAddBeamTask", nullptr, 2, false},
    {2204, "CAddBeamTask", nullptr, 3, false},
    {2205, "CAddBeamTask", nullptr, 4, false},
    {2206, "CAddBeamTask", nullptr, 5, false},
    {2211, "CAddTieTask", "Tie", 0, true},
    {2212, "CAddSlurTask", "Slur", 0, true},
    {2213, "CAddTupletTask", "Tuplet", 0, false},
    {2214, "CGlissTask", "Glissando", 0, true},
    {2215, "CGlissTask", "Glissando", 1, true},
    {2219, "CAddTupletTask", "Tuplet", 1, false},
    {2221, "CFlipTask", "Flip", 0, false},
    {2222, "CEnharmonicTask", "Enharmonic", 0, false},
    {2231, "CFlipTask", "Flip", 1, false},
    {2232, "CFlipTask", "Flip", 2, false},
    {2233, "CStemTask", "Stem", 0, false},
    {2234, "CStemTask", "Stem", 1, false},
    {2235, "CStemTask", "Stem", 2, false},
    {2300, "CNewStaffTask", "Display on Staff", 0, false},
    {2310, "CNewStaffTask", "Display on Staff", 1, false},
    {2340, "CGroupTask", "Notate As", 0, false},
    {2341, "CGroupTask", "Notate As", 1, false},
    {2342, "CGroupTask", "Notate As", 2, false},
    {2343, "CGroupTask", "Notate As", 3, false},
    {2344, "CGroupTask", "Notate As", 4, false},
    {2345, "CGroupTask", "Notate As", 5, false},
    {2346, "CGroupTask", "Notate As", 6, false},
    {2400, "CNotateTask", "Transcribe", 0, false},
    {2410, "CNoteToRawTask", "Notes to Raw", 0, false},
    {2438, "CVoiceTask", "Change Voice", 0, false},
    {2439, "CVoiceTask", "Change Voice", 1, false},
    {4100, "CAddPageTask", nullptr, 0, false},
    {4110, "CAddPageTask", "Delete Page", 1, false},
    {4120, "CPageLayoutTask", "Page Layout", 0, false},
    {4130, "CPageSizeTask", "Page Size", 0, false},
    {4200, "CWrapLineTask", "Wrap Systems", 0, false},
    {4210, "CWrapLineTask", "Wrap Systems", 1, false},
    {4220, "COptimizeTask", "Optimize Staves", 0, false},
    {4300, "CSetupTrackTask", "Setup Track", 0, false},
    {4310, "CRespaceTask", "Space Staves", 0, false},
    {4320, "CRecalcLayoutTask", "Recalc Layout", 0, false},
    {4330, "CWrapBarTask", "Wrap Measure", 0, true},
    {5100, "CAddBarTask", "Insert Measure", 0, false},
    {5110, "CAddBarTask", "Insert Measure", 1, false},
    {5120, "CWrapBarTask", "Wrap Measure", 1, false},
    {5130, "CWrapBarTask", "Wrap Measure", 2, false},
    {5230, "CJumperTask", "Repeats", 0, false},
    {5240, "CBarNumTask", "Measure Number", 0, false},
    {5300, "CRebarTask", "Rebar", 0, false},
    {5310, "CMultiBarTask", "Multi-Measure Rest", 0, false},
    {5320, "CFillRestTask", "Fill in Rests", 0, false},
    {5330, "CJustifyTask", "Justify", 0, false},
    {10501, "CTrackTask", "Insert Track", 1, false},
    {10502, "CTrackTask", "Insert Track", 0, false},
    {10510, "CPctTask", "Scale Item", 0, false},
    {10511, "CPctTask", "Scale Item", 1, false},
    {10512, "CAddOttavaTask", "Ottava", 3, false},
    {10513, "CJumperTask", "Repeats", 1, false},
    {10514, "CEndingTask", "Ending", 0, false},
    {10516, "CNotationEditSymbolTask", "Symbol", 0, false},
    {10517, "CNotationEditExprTask", "Expression", 0, false},
    {10518, "CNotationEditDynamicTask", "Dynamic", 0, false},
    {10519, "CBarNumTask", "Measure Number", 1, false},
    {10600, "CEraseBarTask", "Delete", 0, false},
    {10620, "CEraseBracketTask", "Delete", 0, false},
    {10640, "CErasePageTextTask", "Delete", 0, false},
    {10650, "CEraseTask", "Delete", 0, false},
    {10660, "CBreakLineTask", "Delete", 0, false},
    {10700, "CNudgeTask", "Nudge", 0, false},
    {10701, "CNudgeTask", "Nudge", 1, false},
    {10702, "CNudgeTask", "Nudge", 2, false},
    {10703, "CNudgeTask", "Nudge", 3, false},
    // The mark's variant is the mark palette's value, which the task reads itself.
    {10800, "CAddMarkTask", "Mark", 0, true},
    {10802, "CAddAcciTask", "Accidental", 0, false},
    {10803, "CAddAcciTask", "Delete", 1, false},
    {10804, "CGraceTask", "Grace Note", 0, false},
    {10805, "CAddBendTask", "Guitar Symbol", 0, false},
    {10806, "CAddBendTask", "Guitar Symbol", 1, false},
    {10807, "CAddBarreTask", "Guitar Symbol", 0, false},
    {10810, "CHeadTask", "Note Head", 0, true},
    {10820, "CPenTask", "Change Pen", 0, true},
    {10821, "CPenTask", "Change Pen", 1, true},
    {10822, "CPenTask", "Change Pen", 2, true},
    {10823, "CPenTask", "Change Pen", 3, true},
    {10824, "CPenTask", "Change Pen", 4, true},
    {10825, "CPenTask", "Change Pen", 5, true},
    {10826, "CPenTask", "Change Pen", 6, true},
    {10827, "CPenTask", "Change Pen", 7, true},
    {10828, "CPenTask", "Change Pen", 8, true},
    {10829, "CPenTask", "Change Pen", 9, true},
    {10830, "CPenTask", "Change Pen", 10, true},
    {10831, "CPenTask", "Change Pen", 11, true},
    {10840, "CPenTask", "Change Pen", 12, true},
    {10841, "CPenTask", "Change Pen", 13, true},
    {10842, "CPenTask", "Change Pen", 14, true},
    {10850, "CPenTask", "Change Pen", 15, true},
    {10851, "CPenTask", "Change Pen", 16, true},
    {10852, "CPenTask", "Change Pen", 17, true},
    {10853, "CPenTask", "Change Pen", 18, true},
    {10854, "CPenTask", "Change Pen", 19, true},
    {10855, "CPenTask", "Change Pen", 20, true},
    {22900, "CAddAcciTask", "Accidental", 2, false},
    {22901, "CAddAcciTask", "Accidental", 3, false},
    {22902, "CAddAcciTask", "Accidental", 4, false},
    {22903, "CAddDotTask", "Dot", 0, false},
    {22941, "CAddTieTask", "Tie", 1, true},
    {22942, "CAddSlurTask", "Slur", 1, true},
};

// The lookup is a binary search, so a row put in out of order stops the build here. Two
// neighbouring rows with the same number would pass this check, and the search would then return
// the first of them; each number should therefore be used once.
static_assert(std::is_sorted(std::begin(kTaskCommands), std::end(kTaskCommands),
                             [](const ScoreTaskCommand& a, const ScoreTaskCommand& b) { return a.command < b.command; }));

// The map lives inside the function, so it is made at the first call and a class may register even
// while other files' globals are still being initialised. The transparent comparison lets a lookup
// take a string view without building a string for it.
std::map<std::string, ScoreTaskMaker, std::less<>>& Makers()
{
    static std::map<std::string, ScoreTaskMaker, std::less<>> makers;
    return makers;
}

}  // namespace

// The row returned lies in the constant table, so the pointer stays valid for the whole run and
// the caller does not free it.
const ScoreTaskCommand* FindScoreTaskCommand(SInt32 command)
{
    const auto* end = std::end(kTaskCommands);
    // The search gives the first row whose number is not below the command, which need not be the
    // command itself. For 2133 it stops on the pedal row; for 2138 it stops on 2141.
    const auto* at = std::lower_bound(std::begin(kTaskCommands), end, command,
                                      [](const ScoreTaskCommand& row, SInt32 c) { return row.command < c; });
    // A number above the last row gives the end, which must be ruled out before the row is read; a
    // number that falls in a gap, as 2138 does, fails the comparison and gives null.
    return at != end && at->command == command ? at : nullptr;
}

// The name is copied into the key, so the caller's text may go away afterwards. Registering a
// class again replaces its maker. The maker must not be null, because a null one would still count
// as present and would be called by MakeScoreTask.
void RegisterScoreTaskMaker(std::string_view taskClass, ScoreTaskMaker maker) { Makers()[std::string(taskClass)] = maker; }

// Drops the makers of all classes at once while the command rows stay, so FindScoreTaskCommand
// still finds a row whose task can no longer be made until its class registers again.
void UnregisterScoreTaskMakers() { Makers().clear(); }

// Lets a caller ask whether a command can be answered without making a task, which needs a
// document.
bool HasScoreTaskMaker(std::string_view taskClass) { return Makers().find(taskClass) != Makers().end(); }

// The result is empty in two cases, when the class has no maker and when the maker itself returns
// nothing; HasScoreTaskMaker tells them apart. The class name of the row must not be null, since a
// string view is made from it.
Owned<CTask> MakeScoreTask(CZelDoc& doc, const ScoreTaskCommand& row)
{
    const auto found = Makers().find(std::string_view(row.taskClass));
    return found == Makers().end() ? Owned<CTask>{} : found->second(doc, row);
}
