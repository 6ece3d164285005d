// Beams: grouping by the metre, the beam's place and lines, and its drawing with its stems.

#include "notation/score/Beams.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/score/Bar.h"
#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "notation/score/Track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Sorts a voice's notes and rests into beam groups, turns a group into a beam record in the bar,
// and later measures, edits and draws that record. The grouping functions share one work area
// holding the bar, mode, candidates, cursor, current members and beat window, so a call sees what
// earlier calls left there. Candidates are collected first; MakeBeamsFromCandidates then takes one
// group at a time, picks stem side and end heights, splits the beam into line segments, and
// inserts the records at the end. RebuildBeam runs the last two of those steps on an existing
// beam. The bar item class at the bottom works from the current bar, line and staff globals, so
// these must be set before it measures, deletes or draws.
BeamGroupWork* gBeamGroupWork = nullptr;

namespace {

// Narrows without a range check, so callers keep their values within 16 bits or clamp them first.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// Climbs from bar to line to page to score and gives null as soon as a link is absent; callers
// then treat the beam as lying in one bar.
CScore* ScoreOfBar(const CBar& bar)
{
    const CLine* line = bar.GetLine();
    const CPage* page = line ? line->GetPage() : nullptr;
    return page ? page->GetScore() : nullptr;
}

// A caller can supply its own work area through the global; otherwise one static instance serves
// all calls. Either way the contents persist between calls, and nested grouping on the same area
// would overwrite the outer one.
BeamGroupWork& W()
{
    static BeamGroupWork own;
    return gBeamGroupWork ? *gBeamGroupWork : own;
}

bool IsHead(const CBarItem& item) { return item.IsNote() || item.IsRest(); }

// Only notes can carry the slash-entry flag, so the type test must come before the cast.
bool IsNeverBeam(const CRawHead& head)
{
    return head.IsNote() && (static_cast<const CRawNote&>(head).flags19 & kNoteSlashEntry) != 0;
}

// Beam lines by the note value: value code - 3 for eighths and shorter.
SInt16 LinesByValue(const CRawHead& head) { return head.ValueCode() >= 4 ? ToI16(head.ValueCode() - 3) : SInt16{0}; }

// Differs from LinesByValue only for slash-entry notes, which count as having no lines and
// therefore end an automatic group.
SInt16 Lines(const CRawHead& head) { return IsNeverBeam(head) ? SInt16{0} : LinesByValue(head); }

// The whole ticks of a duration without its dots.
double UndottedDuration(const CRawHead& head)
{
    // A dotted value is its plain value times 2 - 0.5^dots. With one dot the factor is 1.5, so 360
    // ticks give 240; with two dots it is 1.75, so 420 also gives 240.
    double d = head.GetDuration();
    const SInt16 dots = head.Dots();
    if (dots > 0)
        d = d / (2.0 - std::pow(0.5, dots));
    return d;
}

// The step is cut to whole ticks first, and a step below one tick gives false, which also avoids a
// division by zero. Time 0 is a multiple of every valid step.
bool IsMultipleOf(SInt32 time, double step)
{
    const auto s = static_cast<SInt32>(step);
    return s > 0 && time % s == 0;
}

const CRawNote* AsNote(const CRawHead* head) { return head && head->IsNote() ? static_cast<const CRawNote*>(head) : nullptr; }

}  // namespace

// ---- The record ----------------------------------------------------------------------------------------------

SInt16 CBeam::SegmentCount() const
{
    // The stored count is trusted only as far as the record's length allows. A record with room
    // for two segments and a count of five gives 2, so loops bounded by this result stay inside
    // the record.
    const SInt32 room = (static_cast<SInt32>(length) - kBeamHeaderLength) / kBeamSegmentLength;
    return ToI16(std::clamp<SInt32>(std::min<SInt32>(room, segmentCount), 0, 255));
}

// Membership is not stored as a list: a head belongs if it has the beam's track, voice and grace
// kind, is flagged as beamed, and lies within the span. Clearing a head's beamed flag therefore
// takes it out of its beam at once.
bool CBeam::Contains(const CBarItem& item, SInt32 beamBar, SInt32 barIndex) const
{
    if (item.IsDeleted() || !IsHead(item) || item.GetTrack() != GetTrack() || item.GetVoice() != GetVoice())
        return false;
    const auto& head = static_cast<const CRawHead&>(item);
    if (!head.IsBeamed() || head.IsGrace() != IsGrace())
        return false;
    // The start position limits only the first bar and the end position only the last one. Bars
    // between them are covered whole, and for a beam within one bar both limits apply.
    if (barIndex == beamBar && item.position < StartPosition())
        return false;
    if (barIndex == beamBar + BarSpan() && item.position > EndPosition())
        return false;
    return barIndex >= beamBar && barIndex <= beamBar + BarSpan();
}

// ---- Beat-group windows -----------------------------------------------------------------------------------------

void SetGroupWindow(SInt16 time)
{
    // Finds the beat group containing a time by starting at the bar's first group and stepping
    // forward, so the result does not depend on the previous window. The work area's bar must be
    // set before this call.
    BeamGroupWork& w = W();
    const CBar& bar = *w.bar;
    w.groupIndex = 0;
    w.groupSize = bar.grouping[0];
    w.beatLength = bar.beatLength;
    // The unit is one metre denominator in ticks, with the number of beam lines such a note has.
    // Denominators below 8 also use the 240-tick unit: a grouping of 2 in a quarter metre gives
    // groups of 480 ticks.
    switch (bar.denominator) {
    case 16: w.unitLength = 120, w.unitBeams = 2; break;
    case 32: w.unitLength = 60, w.unitBeams = 3; break;
    case 64: w.unitLength = 30, w.unitBeams = 4; break;
    case 128: w.unitLength = 15, w.unitBeams = 5; break;
    default: w.unitLength = 240, w.unitBeams = 1; break;
    }
    // A grouping list that starts with 0 would give groups of no length: the bar is one group.
    if (w.groupSize == 0)
        w.groupSize = ToI16(std::max<SInt32>(1, (bar.metreLength + w.unitLength - 1) / w.unitLength));
    // The first group's length is kept separately, because stepping to later groups changes the
    // size when the grouping is uneven.
    w.groupStart = 0;
    w.groupEnd = w.firstGroupLength = ToI16(w.groupSize * w.unitLength);
    // A group includes its start but not its end: with groups of 480, time 480 already falls in
    // the second group.
    while (w.groupEnd <= time)
        NextBeatGroup();
    if ((bar.beamFlags & 0x04) && bar.halfGroupSize > 0) {
        // Half bounds are counted from the start of the group, not of the bar. A half group size
        // of 2 with 240-tick units gives a bound every 240 ticks; the loop leaves the first bound
        // after the given time.
        w.halfLength = ToI16(bar.halfGroupSize * w.unitLength / 2);
        w.nextHalf = ToI16(w.groupStart + w.halfLength);
        while (w.halfLength > 0 && w.nextHalf <= time)
            w.nextHalf = ToI16(w.nextHalf + w.halfLength);
    } else {
        // Without the flag the half bound is simply the group's end, and AdvanceSubgroupBounds
        // leaves it there.
        w.halfLength = w.firstGroupLength;
        w.nextHalf = w.groupEnd;
    }
    if ((bar.beamFlags & 0x02) && bar.quarterGroupSize > 0) {
        // Works like the half bounds with a finer division: a size of 2 with 240-tick units gives
        // a bound every 120 ticks. A length that divides down to 0 skips the loop, which would
        // otherwise never end.
        w.quarterLength = ToI16(bar.quarterGroupSize * w.unitLength / 4);
        w.nextQuarter = ToI16(w.groupStart + w.quarterLength);
        while (w.quarterLength > 0 && w.nextQuarter <= time)
            w.nextQuarter = ToI16(w.nextQuarter + w.quarterLength);
    } else {
        w.quarterLength = w.firstGroupLength;
        w.nextQuarter = w.groupEnd;
    }
}

void NextBeatGroup()
{
    BeamGroupWork& w = W();
    // The list has four entries and a 0 ends it early, so 3, 2, 0 repeats as 3, 2, 3, 2.
    w.groupIndex = ToI16((w.groupIndex + 1) % 4);
    if (w.bar->grouping[w.groupIndex] == 0)
        w.groupIndex = 0;
    const SInt16 size = w.bar->grouping[w.groupIndex];
    // If even the first entry is 0, the previous size stays. SetGroupWindow has already put a
    // positive size there for that case, so its loop keeps moving forward.
    w.groupSize = size > 0 ? size : w.groupSize;
    w.groupStart = w.groupEnd;
    w.groupEnd = ToI16(w.groupStart + w.unitLength * w.groupSize);
}

void AdvanceSubgroupBounds(SInt16 time)
{
    // Moves the bounds past a time without touching the group itself. It only goes forward, so
    // SetGroupWindow must run again before an earlier time is examined.
    BeamGroupWork& w = W();
    if ((w.bar->beamFlags & 0x04) && w.halfLength > 0)
        while (w.nextHalf <= time)
            w.nextHalf = ToI16(w.nextHalf + w.halfLength);
    if ((w.bar->beamFlags & 0x02) && w.quarterLength > 0)
        while (w.nextQuarter <= time)
            w.nextQuarter = ToI16(w.nextQuarter + w.quarterLength);
}

// ---- Grouping ---------------------------------------------------------------------------------------------------

void BeginBeamGrouping(CBar* bar, SInt16 automatic, SInt16 tremoloLines)
{
    // Starts a new collection and must precede AddBeamCandidate, since it empties the candidates.
    // A tremolo line count above 0 switches the later steps to pairs with that fixed number of
    // lines. The beat window is not reset here; it is computed when a group needs it.
    BeamGroupWork& w = W();
    w.bar = bar;
    w.automatic = automatic != 0;
    w.tremoloLines = tremoloLines;
    w.members.clear();
    w.candidates.clear();
    w.cursor = 0;
}

void AddBeamCandidate(CRawHead* item)
{
    // Null items are ignored, and beyond 256 candidates further ones are dropped without notice.
    // The order of the calls is the order in which groups are formed.
    if (item && W().candidates.size() < 256)
        W().candidates.push_back(item);
}

// Gives the number of lines at a member, which depends on the whole group and not just on the
// note. The member list must therefore be complete before this is asked.
SInt16 MemberBeamCount(size_t i)
{
    const BeamGroupWork& w = W();
    if (i >= w.members.size())
        return 0;
    // A tremolo's line count replaces the one from the note value, for rests too.
    if (w.tremoloLines > 0)
        return w.tremoloLines;
    const CRawHead& member = *w.members[i];
    if (member.IsRest() && w.automatic)
        return 0;
    SInt16 lines = LinesByValue(member);
    if (member.IsGrace()) {
        const size_t n = w.members.size();
        // Grace notes take their lines from the group's size: four or more get 3, two or three get
        // 2, and a single one gets at most 1, whatever their written values are.
        lines = n >= 4 ? SInt16{3} : n >= 2 ? SInt16{2} : std::min<SInt16>(lines, 1);
    }
    // Explicit beaming can join notes of any value, so even a quarter note gets one line and the
    // primary beam runs through it.
    if (!w.automatic && lines < 1)
        lines = 1;
    return lines;
}

namespace {

// Automatic grouping of normal notes: a group stays within the beat of its first note, and runs
// on through its beat group only where the metre or the rhythm allows.
SInt16 CollectNextMetricGroup()
{
    // Gathers the next run from the cursor. Members in the first note's beat are accepted for
    // good; those in later beats of the same group are accepted provisionally and given back if a
    // later candidate breaks the pattern. The result is the number of grace notes passed over,
    // which tells the caller whether a grace pass is needed.
    BeamGroupWork& w = W();
    w.members.clear();
    SInt16 skipped = 0;
    SInt32 beat = 1, firstBeat = 0;
    double firstDuration = 0;
    bool onBoundary = false, uniform = true;
    size_t resumeCursor = w.cursor, resumeCount = 0;
    // Goes back to the last state inside the first beat. Candidates given back stay ahead of the
    // cursor, so the next call can start a group with them.
    const auto cutBack = [&] {
        w.cursor = resumeCursor;
        w.members.resize(resumeCount);
    };
    while (w.cursor < w.candidates.size()) {
        CRawHead& c = *w.candidates[w.cursor];
        if (c.IsGrace()) {
            ++skipped;
            ++w.cursor;
            continue;
        }
        const SInt16 b = Lines(c);
        // A rest outside a tuplet, or a note without lines, ends the group and is consumed,
        // because it could not begin the next one either. A tuplet rest of eighth value or shorter
        // may stay inside.
        if ((c.IsRest() && c.tupletCount == 0) || b < 1) {
            ++w.cursor;
            break;
        }
        const double d = c.GetDuration();
        if (w.members.empty()) {
            SetGroupWindow(c.time);
            onBoundary = c.time == w.groupStart;
            // The beat comes from the metre where possible: 1920 ticks over 4 beats give 480, so
            // times 0 to 479 share beat 0. It is kept at 1 or more because it is used as a
            // divisor.
            beat = std::max<SInt32>(1, w.bar->beatsPerBar > 0 ? w.bar->metreLength / w.bar->beatsPerBar : w.beatLength);
            firstBeat = c.time / beat;
            firstDuration = d;
            uniform = true;
            w.members.push_back(&c);
            ++w.cursor;
            resumeCursor = w.cursor;
            resumeCount = 1;
            continue;
        }
        // The candidate is left unconsumed so that it opens the next group. Provisional members
        // stay here, since the beat group was filled without a break in the pattern.
        if (c.time >= w.groupEnd)
            break;
        // A tremolo joins two notes, so a third candidate waits for the next group.
        if (w.tremoloLines > 0 && w.members.size() >= 2)
            break;
        if (c.time / beat == firstBeat) {
            w.members.push_back(&c);
            ++w.cursor;
            resumeCursor = w.cursor;
            resumeCount = w.members.size();
            // Remembers that the first beat holds something other than the metre's unit value,
            // which later bars the group from running on in quarter metres.
            if (b != w.unitBeams)
                uniform = false;
            continue;
        }
        // A tuplet may cross a beat as long as its durations stay equal to the first. A time that
        // is a multiple of the whole tuplet's length starts another tuplet: with a count of 3 and
        // a duration of 160, a note at 480 is cut off.
        if (c.tupletCount != 0 && d == firstDuration) {
            if (IsMultipleOf(c.time, c.tupletCount * d)) {
                cutBack();
                break;
            }
            w.members.push_back(&c);
            ++w.cursor;
            continue;
        }
        // A value longer than the metre's unit past the first beat ends the run there. With a
        // denominator of 16 the unit has two lines, so an eighth with one line triggers this.
        if (b < w.unitBeams) {
            cutBack();
            break;
        }
        // With denominators of 8 and above the group runs on through its beats, such as three
        // eighths in a 720-tick group.
        if (w.bar->denominator >= 8) {
            w.members.push_back(&c);
            ++w.cursor;
            continue;
        }
        // In quarter and longer metres only plain, equal eighths starting on the group's boundary
        // cross the beat. In a 960-tick group, eighths at 0, 240, 480 and 720 make one beam; if
        // sixteenths start at 720, the run is cut back to the first two and the next group starts
        // at 480.
        if (onBoundary && d == firstDuration && uniform && c.ValueCode() == w.members.front()->ValueCode() && b <= 1) {
            w.members.push_back(&c);
            ++w.cursor;
            continue;
        }
        cutBack();
        break;
    }
    // A lone note gets no automatic beam. The cursor is already past it, so it is not tried again.
    if (w.members.size() == 1)
        w.members.clear();
    return skipped;
}

// Explicit beaming and grace notes: the candidates in order, of one kind.
SInt16 CollectNextGroup(bool grace)
{
    // Automatic grouping of normal notes follows the metre; explicit beaming and grace notes take
    // whatever comes in order. The return value counts the grace notes met, including those
    // skipped in the normal pass.
    BeamGroupWork& w = W();
    if (w.automatic && !grace)
        return CollectNextMetricGroup();
    w.members.clear();
    SInt16 graceSeen = 0;
    while (w.cursor < w.candidates.size()) {
        CRawHead& c = *w.candidates[w.cursor];
        if (c.IsGrace())
            ++graceSeen;
        // The first normal note after a run of graces closes it, so graces before different notes
        // do not share a beam. In the normal pass graces are stepped over without dividing the
        // group.
        if (grace && !c.IsGrace() && graceSeen > 0) {
            ++w.cursor;
            break;
        }
        ++w.cursor;
        if (c.IsGrace() != grace)
            continue;
        // A value without lines closes an automatic grace group, but an explicit group takes it
        // in. In a tremolo the note value does not matter, and only the limit of two members below
        // applies.
        if (IsNeverBeam(c) || LinesByValue(c) == 0) {
            if (w.tremoloLines <= 0) {
                if (w.automatic)
                    break;
                w.members.push_back(&c);
                continue;
            }
        }
        if (w.tremoloLines > 0 && w.members.size() >= 2)
            break;
        w.members.push_back(&c);
    }
    return graceSeen;
}

// ---- Placement ----------------------------------------------------------------------------------------------------

CStaff* StaffForTrack(SInt16 track, SInt16 offset)
{
    // Looks for the staff a number of staves away from the track's own and falls back to the
    // current staff, so the result is null only when there is no current staff either.
    if (!gCurrentLine)
        return gCurrentStaff;
    CStaff* staff = gCurrentLine->GetStaff(ToI16(track + offset));
    return staff ? staff : gCurrentStaff;
}

// A note is placed by its first head. The item must be a note or a rest, because anything that is
// not a note is cast to a rest.
SInt16 HeadStaffOffset(const CRawHead& head)
{
    if (const CRawNote* note = AsNote(&head))
        return note->HeadCount() > 0 ? note->Head(0).StaffOffset() : SInt16{0};
    return static_cast<const CRest&>(head).StaffOffset();
}

// The heights of the beam at a position, in steps, by straight-line interpolation.
double HeightAt(const CBeam& beam, double position)
{
    // If both ends share a position there is no slope to follow, and the start height is returned
    // instead of dividing by zero.
    const double p0 = beam.StartPosition(), p1 = beam.EndPosition();
    if (p1 <= p0)
        return beam.startHeight;
    return beam.startHeight + (beam.endHeight - beam.startHeight) * (position - p0) / (p1 - p0);
}

// The place of a member along the beam: its position, or its time before the bar placed it.
double MemberPlace(const CRawHead& member, bool byTime) { return byTime ? member.time : member.position; }

bool TrackHasFlatBeams(SInt16 track)
{
    CScore* score = gCurrentScore;
    if (!score || track >= score->tracks.GetCount())
        return false;
    const CTrack* t = score->GetTrack(track);
    return t && t->HasFlatBeams();
}

// Another voice of the track holds notes in the bar: the stems then keep their sides.
bool TrackHasOtherVoices(CBar& bar, SInt16 track, SInt16 voice)
{
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote() && item->GetTrack() == track && item->GetVoice() != voice)
            return true;
    return false;
}

// The stem side, the end heights and the fine offsets of the beam from its notes.
void ChooseBeamPosition(CBeam& beam, const CRawNote& first, const CRawNote& last, bool byTime)
{
    // Settles the slope before the segments are made and leaves the fine offsets in segment 0,
    // where LayOutBeamSegments picks them up. Heights are counted in staff steps, positive above
    // the middle. Rests take no part in the choice but are flagged as beamed with the notes.
    BeamGroupWork& w = W();
    const SInt16 track = first.GetTrack();
    w.freeStems = !TrackHasOtherVoices(*w.bar, track, first.GetVoice());
    const bool flatOption = TrackHasFlatBeams(track);
    SInt16 startFine = 0, endFine = 0;
    const SInt16 firstOffset = HeadStaffOffset(first), lastOffset = HeadStaffOffset(last);
    // Two staff offsets share the byte, three bits for each end, so an offset of -1 is stored as
    // 7. The assignment also clears the upper bits, and a tremolo's 0x80 is added only after this.
    beam.staffCodes = static_cast<UInt8>((firstOffset & 0x07) | ((lastOffset & 0x07) << 3));
    const CStaff* firstStaff = StaffForTrack(track, firstOffset);

    std::vector<const CRawNote*> notes;
    for (CRawHead* m : w.members) {
        // This follows the deletion of older beams in BuildBeamRecord, which clears the flag on
        // their heads. Set earlier, it would be lost again.
        m->SetBeamed(true);
        if (const CRawNote* n = AsNote(m))
            notes.push_back(n);
    }
    // Brings heads on another staff into the first staff's steps. With middles at 100 and 180 and
    // a staff space of 8, a head on the lower staff is moved by (100 - 180) * 2 / 8 = -20 steps.
    const auto stepOf = [&](const CRawNote& note, SInt16 h) {
        SInt16 step = note.Head(h).Position();
        const SInt16 offset = note.Head(h).StaffOffset();
        if (offset != firstOffset && firstStaff && firstStaff->staffSpace > 0) {
            const CStaff* other = StaffForTrack(track, offset);
            if (other)
                step = ToI16(step + (firstStaff->middleY - other->middleY) * 2 / firstStaff->staffSpace);
        }
        return step;
    };
    SInt16 highest = -32768, lowest = 32767, innerHighest = -32768, innerLowest = 32767;
    const CRawNote *highNote = &first, *lowNote = &first, *innerHighNote = nullptr, *innerLowNote = nullptr;
    SInt16 upCount = 0, downCount = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const CRawNote& note = *notes[i];
        // With a fixed stem only the first head counts toward the extremes, not the whole chord.
        const SInt16 heads = note.IsStemFixed() ? std::min<SInt16>(1, note.HeadCount()) : note.HeadCount();
        SInt16 noteHigh = -32768, noteLow = 32767;
        for (SInt16 h = 0; h < heads; ++h) {
            const SInt16 s = stepOf(note, h);
            noteHigh = std::max(noteHigh, s);
            noteLow = std::min(noteLow, s);
        }
        if (heads == 0)
            continue;
        if (noteHigh > highest)
            highest = noteHigh, highNote = &note;
        if (noteLow < lowest)
            lowest = noteLow, lowNote = &note;
        // The outer notes are excluded by their place among the notes, not among the members, so a
        // rest at the edge does not turn the first note into an inner one.
        if (i != 0 && i + 1 != notes.size()) {
            if (noteHigh > innerHighest)
                innerHighest = noteHigh, innerHighNote = &note;
            if (noteLow < innerLowest)
                innerLowest = noteLow, innerLowNote = &note;
        }
        // A chord reaching both above and below the middle is counted on both sides and so does
        // not tip the balance.
        if (noteHigh > 0)
            ++upCount;
        if (noteLow < 0)
            ++downCount;
    }
    const auto half = [](const CRawNote& note) { return ToI16(note.GetStemLength() / 2); };
    // The tip of a normal stem, in steps: upward from the lowest head, downward from the highest.
    // Half the stem length is used because two steps make one staff space.
    const auto upEnd = [&](const CRawNote& note) { return ToI16(note.GetBottomPosition() + half(note)); };
    const auto downEnd = [&](const CRawNote& note) { return ToI16(note.GetTopPosition() - half(note) + 1); };
    // The side with the most distant note decides: with extremes at -5 and 3 the low note is
    // farther out, so the stems go up.
    const auto fartherIsLow = [&] { return std::abs(lowest) > std::abs(highest); };
    const size_t n = notes.size();
    const bool oneStaff = firstOffset == lastOffset;
    bool up = first.IsStemUp();
    SInt16 start = 0, end = 0;
    bool flat = false;
    // Fixed stems and the track's flat option both give a level beam on the side the first note
    // already has, bypassing the choice below.
    if (first.IsStemFixed() || flatOption) {
        flat = true;
    } else {
        // With other voices in the bar the first note's stem side is kept, because the voices need
        // their sides to stay apart. Only the slope is then taken from the outer notes.
        if (w.freeStems) {
            if (highest == lowest)
                up = highest < 0;
            else if (n < 3)
                up = !oneStaff ? (lastOffset < firstOffset && first.GetReferenceStep() < 0) : fartherIsLow();
            else if (n == 3 && first.GetReferenceStep() == last.GetReferenceStep())
                up = fartherIsLow();
            else if (upCount != downCount)
                up = upCount < downCount;
            else
                up = fartherIsLow();
        }
        start = up ? upEnd(first) : downEnd(first);
        end = up ? upEnd(last) : downEnd(last);
        if (w.freeStems) {
            const SInt16 a = first.GetReferenceStep(), z = last.GetReferenceStep();
            if (start == end) {
                flat = true;
            } else if (n == 3) {
                // With three notes the beam is level when the middle one sticks out beyond both
                // ends on the beam's side; a slope would run against it.
                flat = up ? highest > std::max(a, z) : lowest < std::min(a, z);
            } else if (n >= 4) {
                // With four or more notes the beam is level when the line has no clear direction:
                // inner notes beyond the ends on both sides, a pattern that swaps the end pitches,
                // all notes but one end at the same pitch, or inner notes wholly at or beyond one
                // side of both ends.
                bool innerAllAbove = true, innerAllBelow = true, firstShare = true, lastShare = true;
                for (size_t i = 1; i + 1 < n; ++i) {
                    const SInt16 s = notes[i]->GetReferenceStep();
                    innerAllAbove = innerAllAbove && s >= std::max(a, z);
                    innerAllBelow = innerAllBelow && s <= std::min(a, z);
                }
                for (size_t i = 1; i + 1 < n; ++i)
                    firstShare = firstShare && notes[i]->GetReferenceStep() == a;
                lastShare = true;
                for (size_t i = 1; i < n; ++i)
                    lastShare = lastShare && notes[i]->GetReferenceStep() == z;
                firstShare = firstShare && notes[n - 2]->GetReferenceStep() == a;
                flat = (highest > std::max(a, z) && lowest < std::min(a, z)) ||
                       (notes[n - 2]->GetReferenceStep() == a && notes[1]->GetReferenceStep() == z) || firstShare ||
                       lastShare || innerAllAbove || innerAllBelow;
            }
            if (!flat && start == end && oneStaff && a != z) {
                // Level ends over a moving line: tilt a little toward the melody.
                if (up)
                    (a > z ? startFine : endFine) = -6;
                else
                    (a < z ? startFine : endFine) = 9;
            }
        }
    }
    if (flat) {
        // A level beam takes its height from the note reaching farthest toward it, so the stem of
        // that note keeps its normal length and the others grow.
        start = end = up ? upEnd(*highNote) : downEnd(*lowNote);
    }
    // The slope is at most two steps: the end nearer its notes moves away from them.
    if (oneStaff && &first != &last) {
        // For stems up, a start of 4 and an end of 9 become 7 and 9. Moving the lower end up, not
        // the higher one down, keeps the stems from getting shorter.
        if (up) {
            if (start < end - 2)
                start = ToI16(end - 2);
            if (end < start - 2)
                end = ToI16(start - 2);
        } else {
            if (start > end + 2)
                start = ToI16(end + 2);
            if (end > start + 2)
                end = ToI16(start + 2);
        }
    }
    // Clear of the inner notes.
    if (n >= 3 && oneStaff) {
        // Places are positions, or times when the bar is not yet spaced, since equal positions
        // would give no slope to test against.
        const double p0 = MemberPlace(first, byTime), p1 = MemberPlace(last, byTime);
        const auto heightAt = [&](const CRawNote& note) {
            const double p = MemberPlace(note, byTime);
            return p1 > p0 ? start + (end - start) * (p - p0) / (p1 - p0) : double(start);
        };
        // Both ends move together one step at a time, so the slope is kept. An inner note at step
        // 3 with value code 4 and no adjustment needs a height of at least 7 there. The loop gives
        // up after 64 steps.
        for (int guard = 0; guard < 64; ++guard) {
            if (up && innerHighNote &&
                heightAt(*innerHighNote) < innerHighest + innerHighNote->ValueCode() + innerHighNote->StemAdjust() / 2) {
                ++start, ++end;
            } else if (!up && innerLowNote &&
                       heightAt(*innerLowNote) > innerLowest - innerLowNote->ValueCode() - innerLowNote->StemAdjust() / 2) {
                --start, --end;
            } else {
                break;
            }
        }
    }
    if (!oneStaff) {
        const CStaff* lastStaff = StaffForTrack(track, lastOffset);
        const bool firstAbove = !firstStaff || !lastStaff || firstStaff->middleY <= lastStaff->middleY;
        // Between two staves the beam goes in the gap: 8 steps below the middle of the upper staff
        // and 8 above that of the lower. Each end is measured on its own staff, and this replaces
        // the heights found above.
        start = firstAbove ? SInt16{-8} : SInt16{8};
        end = ToI16(-start);
    }
    const SInt16 percent = beam.sizePercent;
    if (percent != 0 && percent != 100) {
        const auto scale = [&](SInt16 height, const CRawNote& note, SInt16& fine) {
            // Reduced notes get shorter stems: the distance from the note is scaled, not the
            // height itself. At 60 percent, a height of 8 over a note at 1 gives 7 * 60 = 420, so
            // 4 steps and a height of 5; the remainder shifts the fine offset by 6.
            const SInt32 from = note.GetReferenceStep(), distance = (height - from) * percent;
            if (distance % 100 != 0)
                fine = ToI16(fine + (up ? -6 : 6));
            return ToI16(from + distance / 100);
        };
        start = scale(start, first, startFine);
        end = scale(end, last, endFine);
    } else if (up) {
        // At full size, odd heights are adjusted by fine offsets. Stems up treat the two ends
        // separately; stems down adjust only a sloping beam whose lower end is odd, and move both
        // ends by different amounts.
        if (start & 1)
            startFine = ToI16(startFine + 6);
        if (end & 1)
            endFine = ToI16(endFine + 6);
    } else if ((start & 1) && start < end) {
        startFine = ToI16(startFine - 12), endFine = ToI16(endFine - 6);
    } else if ((end & 1) && end < start) {
        startFine = ToI16(startFine - 6), endFine = ToI16(endFine - 12);
    }
    // The record keeps heights in signed bytes, so extreme values are held at the limits instead
    // of wrapping to the other side of the staff.
    beam.startHeight = static_cast<SInt8>(std::clamp<SInt16>(start, -128, 127));
    beam.endHeight = static_cast<SInt8>(std::clamp<SInt16>(end, -128, 127));
    beam.Segment(0).startFine = startFine;
    beam.Segment(0).endFine = endFine;
}

// Where a segment ends (the index of its last member) from its start member at level `level`.
size_t ExtendBeamSegment(const CBeam& beam, size_t start, SInt16 level, size_t segmentIndex, bool* partial)
{
    // Walks forward from the start member until something breaks the line at this level and
    // returns the last index before the break, which is the start itself for a single-member
    // segment. Resetting the window here overwrites the one used for grouping, so callers must not
    // rely on it afterwards.
    BeamGroupWork& w = W();
    const auto& m = w.members;
    (void)beam;
    *partial = false;
    SetGroupWindow(m[start]->time);
    AdvanceSubgroupBounds(m[start]->time);
    size_t c = start + 1;
    for (; c < m.size(); ++c) {
        const CRawHead& item = *m[c];
        const SInt16 d = MemberBeamCount(c);
        // A note with fewer lines than the level ends the segment: an eighth with one line stops
        // the second line of the sixteenths before it.
        if (d != 0 && d < level && !item.IsRest())
            break;
        if (item.IsRest()) {
            // A rest is bridged only if the next note still has a line at this level. With no note
            // after it the count stays 0 and the segment ends. The first segment of an explicit
            // beam skips this test and can run over closing rests.
            if (segmentIndex > 0 || w.automatic) {
                SInt16 next = 0;
                for (size_t k = c + 1; k < m.size(); ++k)
                    if (!m[k]->IsRest()) {
                        next = MemberBeamCount(k);
                        break;
                    }
                if (next < level)
                    break;
            }
            // Beyond the first line a rest must itself be short enough: an eighth rest with one
            // line breaks the second line between sixteenths.
            if (level > 1 && LinesByValue(item) < level)
                break;
        } else if (level > 1 && item.tupletCount == 0 && c + 1 < m.size() && d <= level &&
                   IsMultipleOf(item.time, 2 * item.GetDuration())) {
            // Keeps a short note with the dotted note that follows it. A sixteenth with code 5 at
            // time 240, before a dotted eighth with code 4 and one dot (4 + 1 = 5), leaves the
            // segment and starts its own.
            const CRawHead& after = *m[c + 1];
            if (after.Dots() > 0 && after.ValueCode() + after.Dots() == item.ValueCode())
                break;
        }
        // Segments after the first break at the half bounds, and those from the third line on also
        // at the quarter bounds. The primary line is exempt and tuplets are not divided this way.
        if (segmentIndex > 0 && item.tupletCount == 0) {
            if (((w.bar->beamFlags & 0x04) && item.time >= w.nextHalf) ||
                (level > 2 && (w.bar->beamFlags & 0x02) && item.time >= w.nextQuarter))
                break;
        }
        // Moves the bounds beyond the member just taken in, so one that has been passed does not
        // break the line again at the next member.
        AdvanceSubgroupBounds(item.time);
    }
    return c - 1;
}

// Chooses the direction of a line that covers one member only. At the beam's ends it has to point
// inward; inside, it points toward the member it forms a beat part with.
void SetStubSide(size_t i, BeamSegment& segment)
{
    const auto& m = W().members;
    segment.flags |= kSegmentStub;
    bool left;
    if (i + 1 == m.size())
        left = true;
    else if (i == 0)
        left = false;
    else {
        const CRawHead& member = *m[i];
        // A note on a multiple of twice its plain value begins a pair and points right; otherwise
        // it points left. A sixteenth of 120 at 480 goes right, one at 360 goes left. A change of
        // tuplet from the previous member also sends it right.
        const bool onDouble = member.tupletCount == 0 && IsMultipleOf(member.time, 2 * UndottedDuration(member));
        left = !(onDouble || member.tupletCount != m[i - 1]->tupletCount);
    }
    if (left)
        segment.flags |= kSegmentStubLeft;
}

// Rests have no stem, so they borrow the side passed in.
bool MemberStemUp(const CRawHead& member, bool primary)
{
    if (const CRawNote* note = AsNote(&member))
        return note->IsStemUp();
    return primary;
}

// The segments of the beam, one per line over each run of its members; the members' stems take
// their sides from the beam. Gives the segment count.
SInt16 LayOutBeamSegments(CBeam& beam, std::vector<BeamSegment>& segments, bool byTime)
{
    // Runs in two parts: first the notes get their stem sides from the finished slope, then the
    // lines are laid out level by level. Heights and the first segment's positions must already be
    // in the beam, because both parts read them.
    BeamGroupWork& w = W();
    const auto& m = w.members;
    bool primaryUp = false, havePrimary = false;
    for (CRawHead* member : m) {
        member->SetBeamed(true);
        CRawNote* note = member->IsNote() ? static_cast<CRawNote*>(member) : nullptr;
        if (!note)
            continue;
        double height = HeightAt(beam, note->position);
        // In an unspaced bar the slope goes by time: halfway in time between heights 4 and 6 the
        // beam is at 5.
        if (byTime && m.back()->time > m.front()->time)
            height = beam.startHeight + (beam.endHeight - beam.startHeight) * double(note->time - m.front()->time) /
                                            (m.back()->time - m.front()->time);
        note->flags19 = static_cast<UInt8>(note->flags19 & ~0x38);
        // The stem side follows from where the beam passes the note, not from the side chosen for
        // the group. A beam between two staves can thus have stems on both sides.
        const bool up = height > note->GetReferenceStep();
        const bool changed = up != note->IsStemUp();
        note->SetStemUp(up);
        // The relayout mark is set only where the side really changed and cleared elsewhere, so an
        // old mark does not survive the rebuild.
        note->trackByte = static_cast<UInt8>(changed ? note->trackByte | kItemRelayout : note->trackByte & ~kItemRelayout);
        note->flags17 = static_cast<UInt8>(w.tremoloLines > 0 ? note->flags17 | 0x01 : note->flags17 & ~0x01);
        if (changed)
            note->UpdateLayout();
        if (!havePrimary)
            primaryUp = up, havePrimary = true;
    }
    // The beam's own segment 0 holds the fine offsets until the new list replaces it; here they
    // are saved for the first new segment.
    const BeamSegment primaryFine = beam.Segment(0);
    segments.clear();
    for (SInt16 level = 1; level <= 7; ++level) {
        size_t i = 0;
        while (i < m.size() && MemberBeamCount(i) < level)
            ++i;
        // If no member reaches this level, none reaches a higher one, and the layout is complete.
        if (i >= m.size())
            break;
        while (i < m.size()) {
            // A rest may open only the very first segment, and only in explicit beaming, so that
            // such a beam can begin above a rest. Other segments start at a note that has a line
            // at this level.
            const bool startsHere = (!m[i]->IsRest() && MemberBeamCount(i) >= level) ||
                                    (segments.empty() && !w.automatic && m[i]->IsRest());
            if (!startsHere) {
                ++i;
                continue;
            }
            BeamSegment segment{};
            // Only the primary line carries the fine offsets. The others stay at 0 because Draw
            // adds theirs to the primary line's ends, which already include them.
            if (segments.empty()) {
                segment.startFine = primaryFine.startFine;
                segment.endFine = primaryFine.endFine;
            }
            segment.SetLevel(level);
            segment.startPosition = m[i]->position;
            if (MemberStemUp(*m[i], primaryUp))
                segment.flags |= kSegmentStartUp;
            bool partial = false;
            size_t last = ExtendBeamSegment(beam, i, level, segments.size(), &partial);
            // Rests at the end of a segment are left out of it.
            if (m[last]->IsRest() && last > i && (w.automatic || (last + 1 < m.size() - 1 && last - i + 1 > 2)))
                while (last > i && m[last]->IsRest())
                    --last;
            segment.endPosition = m[last]->position;
            // A segment of one member has no second stem to reach, so it becomes a stub and both
            // of its ends take the stem side of that member.
            if (last == i) {
                SetStubSide(i, segment);
                if (MemberStemUp(*m[i], primaryUp))
                    segment.flags |= kSegmentStartUp | kSegmentEndUp;
                else
                    segment.flags = static_cast<UInt8>(segment.flags & ~(kSegmentStartUp | kSegmentEndUp));
            } else if (MemberStemUp(*m[last], true)) {
                segment.flags |= kSegmentEndUp;
            }
            if (partial)
                segment.flags |= kSegmentStubLeft;
            segments.push_back(segment);
            i = last + 1;
        }
    }
    if (!segments.empty()) {
        // The primary line runs over the whole beam.
        segments[0].startPosition = beam.StartPosition();
        segments[0].endPosition = beam.EndPosition();
        segments[0].endBar = beam.Segment(0).endBar;
    }
    // Mode flags are written back into the beam so that RebuildBeam can later restore the way it
    // was grouped from the record alone.
    beam.beamFlags = static_cast<UInt8>(w.automatic ? beam.beamFlags | kBeamAutomatic : beam.beamFlags & ~kBeamAutomatic);
    beam.beamFlags = static_cast<UInt8>(w.tremoloLines > 0 ? beam.beamFlags | kBeamTremolo : beam.beamFlags & ~kBeamTremolo);
    beam.segmentCount = static_cast<UInt8>(segments.size());
    return ToI16(segments.size());
}

// A beam record for the members, in `out`; no record (an empty one) when they make no beam.
void BuildBeamRecord(std::vector<UInt8>& out)
{
    // Uses a provisional record with one segment while the layout is unknown, then makes a second
    // one of the right size. An empty vector tells the caller there is nothing to insert.
    BeamGroupWork& w = W();
    out.assign(kBeamHeaderLength + kBeamSegmentLength, 0);
    auto* beam = reinterpret_cast<CBeam*>(out.data());
    beam->type = kBeamType;
    RebindScoreItem(kBeamType, beam);
    beam->length = ToI16(out.size());
    // Hidden is the starting state, and one visible member is enough to clear it, so a beam is
    // hidden only when its whole group is.
    beam->itemFlags = kItemHidden;
    CRawNote *firstNote = nullptr, *lastNote = nullptr;
    for (CRawHead* member : w.members) {
        // A head can belong to one beam, so the old one goes first. Deleting it clears the flag on
        // its heads, which keeps later members from looking it up again. A tremolo beam is deleted
        // only through the member at its start.
        if (member->IsBeamed() && w.bar)
            if (CBarItem* old = w.bar->FindBeamOf(member))
                if (!(reinterpret_cast<CBeam*>(old)->beamFlags & kBeamTremolo) ||
                    reinterpret_cast<CBeam*>(old)->StartPosition() == member->position)
                    old->MarkDeleted();
        if (member->IsGrace())
            beam->beamFlags |= kBeamGrace;
        if (!(member->itemFlags & kItemHidden))
            beam->itemFlags = static_cast<UInt8>(beam->itemFlags & ~kItemHidden);
        if (member->IsNote()) {
            if (!firstNote)
                firstNote = static_cast<CRawNote*>(member);
            lastNote = static_cast<CRawNote*>(member);
        }
    }
    // A beam needs a note to take its height from, and an automatic one needs two. An explicit
    // beam may rest on a single note and is then drawn as a stub.
    if (!firstNote || (w.automatic && firstNote == lastNote)) {
        out.clear();
        return;
    }
    if (firstNote->sizePercent != 0 && lastNote->sizePercent != 0)
        beam->sizePercent = firstNote->sizePercent;
    // Automatic beams run from note to note and leave outer rests outside; explicit ones include
    // the rests at their edges.
    const CRawHead& firstMember = w.automatic ? *firstNote : *w.members.front();
    const CRawHead& lastMember = w.automatic ? *lastNote : *w.members.back();
    beam->trackByte = static_cast<UInt8>(firstNote->GetTrack());
    beam->itemFlags = static_cast<UInt8>((beam->itemFlags & ~kItemVoiceMask) | firstNote->GetVoice());
    beam->time = firstMember.time;
    beam->position = firstMember.position;
    // These ends must be set before the layout, which measures heights between them and copies
    // them into the primary line.
    beam->Segment(0).startPosition = firstMember.position;
    beam->Segment(0).endPosition = lastMember.position;
    beam->Segment(0).endBar = 0;
    // Before the bar is spaced every position is the same: the line's slope then goes by time.
    const bool byTime = lastMember.position <= firstMember.position;
    ChooseBeamPosition(*beam, *firstNote, *lastNote, byTime);
    // Marks beams that have no stems to attach to; ShapeOf then gathers no stems and places the
    // lines by position alone.
    if (firstNote->ValueCode() < 2 || (w.tremoloLines > 0 && firstNote->ValueCode() < 4))
        beam->beamFlags |= kBeamFloating;
    std::vector<BeamSegment> segments;
    const SInt16 count = LayOutBeamSegments(*beam, segments, byTime);
    if (count == 0) {
        out.clear();
        return;
    }
    // Copied by value because the next line refills the vector, which would wipe or move the bytes
    // the pointer refers to.
    const CBeam header = *beam;
    out.assign(static_cast<size_t>(kBeamHeaderLength + kBeamSegmentLength * count), 0);
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + kBeamHeaderLength, segments.data(), segments.size() * sizeof(BeamSegment));
    beam = reinterpret_cast<CBeam*>(out.data());
    beam->length = ToI16(out.size());
    if (w.tremoloLines > 0) {
        // With this bit set the tremolo's first line keeps its full length and only the others are
        // inset by 24 at both ends. Without it, every line is inset, including the first.
        if (firstNote->ValueCode() == 2 || firstNote->ValueCode() >= 4)
            beam->staffCodes |= 0x80;
        for (SInt16 s = (beam->staffCodes & 0x80) ? 1 : 0; s < count; ++s) {
            beam->Segment(s).startDX = 24;
            beam->Segment(s).endDX = -24;
        }
    }
}

}  // namespace

bool MakeBeamsFromCandidates(bool redraw)
{
    // Works through the candidates twice, normal notes first and graces second, as the two kinds
    // never share a beam. The second pass is skipped if the first met no graces.
    BeamGroupWork& w = W();
    const size_t minimum = w.automatic ? 2 : 1;
    // The records wait here until grouping is done. Candidates are pointers into the bar, and
    // inserting a beam earlier could shift the items they refer to.
    std::vector<std::vector<UInt8>> made;
    bool graceMet = false;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !graceMet)
            break;
        w.cursor = 0;
        while (w.cursor < w.candidates.size()) {
            const size_t before = w.cursor;
            if (CollectNextGroup(pass == 1) > 0)
                graceMet = true;
            if (w.members.size() >= minimum) {
                std::vector<UInt8> record;
                BuildBeamRecord(record);
                if (!record.empty())
                    made.push_back(std::move(record));
            }
            // Forces progress when a group consumed nothing, so the loop cannot hang.
            if (w.cursor == before)
                ++w.cursor;
        }
    }
    CBar* bar = w.bar;
    for (const auto& record : made) {
        CBarItem* beam = bar->InsertItemCopy(reinterpret_cast<const CBarItem*>(record.data()));
        // Stops at the first failed insertion; beams inserted before it stay in the bar.
        if (!beam)
            return false;
        if (redraw) {
            // A beam gets its geometry from the current bar, so the bar must be current before the
            // area is invalidated.
            MakeBarCurrent(bar);
            beam->Invalidate();
        }
    }
    return true;
}

void AutoBeamVoice(CBar* bar, SInt16 track, SInt16 voice, SInt16 fromTime, SInt16 toTime)
{
    if (!bar)
        return;
    // Replaces the beams of one voice over a time range in three rounds: delete the old beams,
    // release the heads, regroup. The automatic mode and tremolo count are not set here, so the
    // values last left in the work area apply.
    BeamGroupWork& w = W();
    w.bar = bar;
    // Deleting a beam walks the current bar for its members; the bar stays current (the bar
    // that was may belong to a score that is gone).
    if (gCurrentBar != bar)
        MakeBarCurrent(bar);
    const auto inVoice = [&](const CBarItem& item) {
        return !item.IsDeleted() && item.GetTrack() == track && item.GetVoice() == voice;
    };
    SetGroupWindow(fromTime);
    // The first call only supplies the length of the first group; the second starts from a time
    // rounded down to it. With 480-tick groups, a start of 700 becomes 480, so a group is
    // regrouped from its beginning.
    SetGroupWindow(ToI16(fromTime - (w.firstGroupLength > 0 ? fromTime % w.firstGroupLength : 0)));
    // Copied out because building the beams moves the window. The range includes both of its ends.
    const SInt16 rangeStart = w.groupStart;
    const auto inRange = [&](const CBarItem& item) { return item.time >= rangeStart && item.time <= toTime; };
    // The beams of the range go, and their members with them.
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        if (!inVoice(*item) || !inRange(*item))
            continue;
        // Deletion only marks the item, so the walk can go on from it.
        if (item->IsBeam())
            item->MarkDeleted();
    }
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        if (!inVoice(*item) || !inRange(*item) || !IsHead(*item))
            continue;
        auto& head = static_cast<CRawHead&>(*item);
        // Releases heads still flagged after the deletions. Those carried by a beam from an
        // earlier bar are left alone, and for the same reason they are not made candidates below.
        if (head.IsBeamed() && !(head.flags16 & kHeadBeamFromEarlierBar))
            head.SetBeamed(false);
    }
    w.candidates.clear();
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (inVoice(*item) && inRange(*item) && IsHead(*item) && !(static_cast<CRawHead*>(item)->flags16 & kHeadBeamFromEarlierBar))
            AddBeamCandidate(static_cast<CRawHead*>(item));
    if (w.candidates.size() >= 2)
        MakeBeamsFromCandidates(false);
}

CBarItem* RebuildBeam(CBarItem* item, SInt16 options)
{
    if (!item || !item->IsBeam() || !gCurrentBar)
        return item;
    // Fits an existing beam to the present state of its notes. Height and slope are chosen anew
    // only with option bit 1; otherwise just the extent, stems and lines are renewed. Only heads
    // in the current bar are gathered.
    BeamGroupWork& w = W();
    CBar* bar = gCurrentBar;
    auto* beam = static_cast<CBeam*>(item);
    // The automatic mode is borrowed for this beam and put back on both ways out. The tremolo
    // count, bar and members are not restored, so a grouping in progress must not rely on them.
    const bool keptAutomatic = w.automatic;
    w.automatic = (beam->beamFlags & kBeamAutomatic) != 0;
    // A tremolo record does not store its line count separately; it is read back from the number
    // of segments.
    w.tremoloLines = (beam->beamFlags & kBeamTremolo) ? beam->SegmentCount() : SInt16{0};
    w.bar = bar;
    w.members.clear();
    for (CBarItem* at = bar->Items(); at && at->type != kItemEnd; at = at->NextInBar())
        if (beam->Contains(*at, bar->index, bar->index)) {
            auto& head = static_cast<CRawHead&>(*at);
            // Heads that may no longer be beamed are released and left out of the new layout:
            // slash-entry notes, and in automatic beams rests outside tuplets.
            if (IsNeverBeam(head) || (head.IsRest() && w.automatic && head.tupletCount == 0))
                head.SetBeamed(false);
            else
                w.members.push_back(&head);
        }
    const size_t n = w.members.size();
    // An explicit beam survives with a single member, an automatic one needs two at different
    // positions.
    const bool keep = n > 0 && (!w.automatic || (n >= 2 && w.members.front()->position != w.members.back()->position));
    CBarItem* result = beam;
    if (keep) {
        const CRawNote* first = nullptr;
        const CRawNote* last = nullptr;
        for (CRawHead* m : w.members)
            if (m->IsNote()) {
                first = first ? first : static_cast<CRawNote*>(m);
                last = static_cast<CRawNote*>(m);
            }
        beam->trackByte = static_cast<UInt8>(beam->trackByte & ~kItemRelayout);
        beam->time = w.members.front()->time;
        beam->position = w.members.front()->position;
        beam->Segment(0).startPosition = w.members.front()->position;
        beam->Segment(0).endPosition = w.members.back()->position;
        if ((options & 1) && first && last)
            ChooseBeamPosition(*beam, *first, *last, false);
        std::vector<BeamSegment> segments;
        const SInt16 count = LayOutBeamSegments(*beam, segments, false);
        const SInt16 needed = ToI16(kBeamHeaderLength + kBeamSegmentLength * std::max<SInt16>(count, 1));
        // The record only grows. If fewer segments are needed the extra room remains, and the
        // segment count tells how many are valid.
        if (needed > beam->length) {
            // Resizing can move the bar's buffer, so the beam is found again by its offset. The
            // member pointers may be stale after this and are not used again.
            const SInt32 offset = reinterpret_cast<UInt8*>(beam) - bar->BufferBytes();
            CBarItem* grown = bar->ResizeItem(beam, ToI16(needed - beam->length));
            if (!grown) {
                w.automatic = keptAutomatic;
                return nullptr;
            }
            beam = reinterpret_cast<CBeam*>(bar->BufferBytes() + offset);
            beam->length = needed;
        }
        for (SInt16 s = 0; s < count; ++s)
            beam->Segment(s) = segments[static_cast<size_t>(s)];
        beam->segmentCount = static_cast<UInt8>(count);
        result = beam;
    } else {
        // Too few members are left: they are released and the beam is marked deleted. The caller
        // still receives the item, now with its deleted mark.
        for (CRawHead* m : w.members)
            m->SetBeamed(false);
        beam->MarkDeleted();
    }
    w.automatic = keptAutomatic;
    return result;
}

// ---- The bar item ---------------------------------------------------------------------------------------------------

namespace {

// Drawing data for one member. The kind is 0 at the beam's start, 2 at its end and 1 between; a
// rest keeps headY at 0, which later means no stem. The item pointer refers into the bar, so an
// entry is good only while the bar stays unchanged.
struct StemEntry {
    CRawHead* item;
    SInt16 x, headY, endY, halfPixel, kind;
    SInt32 barDelta;
};

// The beam's geometry on the current line: its primary line and its stems.
struct BeamShape {
    CStaff* staff = nullptr;
    SInt16 head = 0, stem = 1, stemWidth = kOnePixel;
    SInt16 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    SInt16 thickness = 1, spacing = 2;
    bool up = false;
    std::vector<StemEntry> stems;
};

// The product is formed in 32 bits before it is divided, as it could exceed 16. Ends with the same
// x have no slope, so the start height is returned.
SInt16 LineYAt(const BeamShape& s, SInt16 x)
{
    if (s.x2 == s.x1)
        return s.y1;
    return ToI16(s.y1 + static_cast<SInt32>(s.y2 - s.y1) * (x - s.x1) / (s.x2 - s.x1));
}

// Computes screen geometry from the record and the globals, and returns false without a bar,
// artist or staff. With stems requested, the line's ends are moved to the outermost stems actually
// found, so drawing and bounds can differ slightly.
bool ShapeOf(CBeam& beam, BeamShape& s, bool withStems)
{
    CBar* bar = gCurrentBar;
    CArtist* artist = gArtist;
    s.staff = StaffForTrack(beam.GetTrack(), beam.FirstStaff());
    if (!bar || !artist || !s.staff)
        return false;
    CStaff* lastStaff = StaffForTrack(beam.GetTrack(), beam.LastStaff());
    if (!lastStaff)
        lastStaff = s.staff;
    CScore* score = ScoreOfBar(*bar);
    // A span past the score's last bar ends with the beam's own bar.
    if (score && bar->index + beam.BarSpan() >= score->bars.GetCount()) {
        // This changes the stored record, not just the drawing, so the shortened span stays.
        beam.Segment(0).endBar = 0;
        beam.Segment(0).endPosition = 1023;
    }
    SInt16 head = 0, stem = 1;
    const SInt32 weight = artist->GetMusicMetrics(&head, &stem, beam.IsGrace() ? SInt16{0} : s.staff->fontSize);
    s.head = head;
    s.stem = stem;
    s.stemWidth = ToI16(std::max<SInt32>(kOnePixel, weight));
    const BeamSegment& primary = beam.Segment(0);
    s.up = (primary.flags & kSegmentStartUp) != 0;
    s.x1 = ToI16(bar->PositionToX(primary.startPosition) + primary.startDX);
    // An upward stem stands at the right edge of the head, so that end moves by the head's width
    // less the stem's.
    if (primary.flags & kSegmentStartUp)
        s.x1 = ToI16(s.x1 + head - stem);
    // Without a score the span is 0. The loop over later bars depends on this, because it reaches
    // them through the score pointer.
    const SInt32 span = score ? beam.BarSpan() : 0;
    // A position in a later bar continues past the line's end when that bar lies on a later line.
    s.x2 = ToI16((span > 0 ? SpanEndX(ToI16(span), primary.endPosition, 0) : bar->PositionToX(primary.endPosition)) +
                 primary.endDX);
    if (primary.flags & kSegmentEndUp)
        s.x2 = ToI16(s.x2 + head - stem);
    s.y1 = s.staff->PositionToYPlus(beam.startHeight, primary.startFine);
    s.y2 = lastStaff->PositionToYPlus(beam.endHeight, primary.endFine);
    const ScorePrefsRecord* prefs = gScorePrefs;
    SInt32 thickness = s.staff->QuarterToView(prefs ? prefs->beamThickness : SInt16{12});
    SInt32 spacing = s.staff->QuarterToView(prefs ? prefs->beamSpacing : SInt16{20});
    if (beam.sizePercent != 0) {
        thickness = thickness * beam.sizePercent / 100;
        spacing = spacing * beam.sizePercent / 100;
    }
    s.thickness = ToI16(std::max<SInt32>(1, thickness));
    // Spacing is kept at least one unit above the thickness, so neighbouring lines do not merge at
    // small view sizes.
    s.spacing = ToI16(std::max<SInt32>(s.thickness + 1, spacing));
    if (!withStems || (beam.beamFlags & kBeamFloating))
        return true;
    // The stems, from the heads to the line, over the bars the beam spans.
    const SInt32 first = bar->index;
    for (SInt32 b = first; b <= first + span; ++b)
    for (CBarItem* item = (b == first ? bar : score->GetBar(b))->Items(); item && item->type != kItemEnd && s.stems.size() < 256;
         item = item->NextInBar()) {
        if (!beam.Contains(*item, first, b))
            continue;
        auto& member = static_cast<CRawHead&>(*item);
        const SInt16 x = b == first ? bar->PositionToX(member.position) : SpanEndX(ToI16(b - first), member.position, 0);
        StemEntry e{&member, x, 0, 0, 0, 1, b - first};
        if (b == first && member.position == beam.StartPosition())
            e.kind = 0;
        else if (b == first + span && member.position == beam.EndPosition())
            e.kind = 2;
        if (member.IsRest()) {
            // A rest that does not open the beam is measured at its right edge, so a line ending
            // there covers the whole sign.
            if (e.kind != 0)
                e.x = ToI16(e.x + artist->CharWidth(static_cast<UInt8>(96 + std::clamp<SInt16>(member.ValueCode(), 0, 8))));
            s.stems.push_back(e);
            continue;
        }
        auto& note = static_cast<CNote&>(member);
        CStaff* own = StaffForTrack(note.GetTrack(), HeadStaffOffset(note));
        // The globals are switched to the note's own staff and this beam's head and stem widths
        // only for StemRootY, then restored so later drawing is unaffected.
        CStaff* kept = gCurrentStaff;
        gCurrentStaff = own;
        const SInt16 keptHead = gHeadWidth, keptPixels = gStemPixels;
        gHeadWidth = head;
        gStemPixels = stem;
        e.headY = note.StemRootY();
        e.halfPixel = artist->halfPixel;
        gHeadWidth = keptHead;
        gStemPixels = keptPixels;
        gCurrentStaff = kept;
        // Tablature stems stand half a staff space in. For other notes the stem is on the right
        // when the beam passes above the head and on the left when it passes below.
        if (note.flags19 & kNoteTablatureHeads)
            e.x = ToI16(e.x + (own ? own->staffSpace / 2 : 0));
        else if (LineYAt(s, e.x) < e.headY)
            e.x = ToI16(e.x + head - stem);
        s.stems.push_back(e);
    }
    if (!s.stems.empty()) {
        // From here the line ends exactly at its outer stems. This waits until the loop is over,
        // because the side test there still uses the provisional ends.
        s.x1 = s.stems.front().x;
        s.x2 = s.stems.back().x;
    }
    for (StemEntry& e : s.stems) {
        if (e.headY == 0 && e.item->IsRest()) {
            e.endY = 0;
            continue;
        }
        // The outer stems take the exact end heights, so rounding in the interpolation cannot
        // leave a gap at the corners.
        e.endY = e.kind == 0 ? s.y1 : e.kind == 2 ? s.y2 : LineYAt(s, e.x);
        // With the beam above, an inner stem stops slightly inside the line so its tip does not
        // show over a sloping edge; below, the stem runs through the full thickness.
        if (e.endY < e.headY) {
            if (e.kind == 1)
                e.endY = ToI16(e.endY + s.stem);
        } else {
            e.endY = ToI16(e.endY + s.thickness - 1);
        }
    }
    return true;
}

class CBeamClass final : public CBarItemClass {
public:
    // The segments the record holds, never more than its count says: a count beyond the record
    // (from a pasted scrap) must not grow it when the bar is packed.
    SInt16 GetNeededLength(const CBarItem& item) const override
    {
        return ToI16(kBeamHeaderLength + kBeamSegmentLength * std::max<SInt16>(1, static_cast<const CBeam&>(item).SegmentCount()));
    }
    SInt16 GetEndPosition(const CBarItem& item) const override
    {
        // A record too short to hold the end answers with its own position instead of reading
        // beyond its data.
        return item.length >= 28 ? static_cast<const CBeam&>(item).EndPosition() : item.position;
    }
    SInt16 GetEndBarOffset(const CBarItem& item) const override
    {
        return item.length >= 24 ? static_cast<const CBeam&>(item).BarSpan() : SInt16{0};
    }
    void SetPosition(CBarItem& item, SInt16 p) const override
    {
        // The start is stored twice, in the item and in the primary segment. Both must change
        // together, or the bar's order and the beam's extent would disagree.
        item.position = p;
        if (item.length >= 28)
            static_cast<CBeam&>(item).Segment(0).startPosition = p;
    }
    void SetEnd(CBarItem& item, SInt16 barOffset, SInt16 endPosition) const override
    {
        if (item.length < 28)
            return;
        auto& beam = static_cast<CBeam&>(item);
        // The offset is stored in one byte, so it is held between 0 and 255. Heads beyond the new
        // end stop counting as members, although their beamed flags are not changed here.
        beam.Segment(0).endBar = static_cast<UInt8>(std::clamp<SInt16>(barOffset, 0, 255));
        beam.Segment(0).endPosition = endPosition;
        NoteScoreItemsChanged();
    }
    // Dragged with its notes: up or down by its ends' fine offsets (a step of the view at a
    // time); a tremolo's inset lines move their insets along with a horizontal drag.
    void Offset(CScoreItem& item, SInt16 dx, SInt16 dy) const override
    {
        auto& beam = static_cast<CBeam&>(item);
        if (item.length < 36)
            return;
        CBar* bar = gCurrentBar;
        if ((beam.beamFlags & kBeamTremolo) && beam.SegmentCount() > 1 && dx != 0 && bar) {
            BeamSegment& inset = beam.Segment(1);
            // The two insets move in opposite directions, so the line stays centred while it gets
            // shorter or longer. Only segment 1 is altered.
            inset.startDX = bar->StepPosition(inset.startDX, dx);
            inset.endDX = bar->StepPosition(inset.endDX, ToI16(-dx));
        }
        if (dy != 0) {
            BeamSegment& primary = beam.Segment(0);
            const CStaff* staff = StaffForTrack(beam.GetTrack(), beam.FirstStaff());
            const SInt16 before = primary.startFine;
            // Screen y grows downward and fine offsets upward, hence the minus sign.
            const SInt16 after = staff ? staff->StepY(before, ToI16(-dy)) : ToI16(before - dy);
            primary.startFine = after;
            // The end moves by what the start actually moved, so the slope is kept: if the start
            // goes from 0 to -3, an end of 6 becomes 3.
            primary.endFine = ToI16(primary.endFine + after - before);
        }
        beam.position = beam.Segment(0).startPosition;
    }
    // Transposing moves the notes, not the beam; the mark records that its height and stems need
    // to be worked out again.
    void Transpose(CBarItem& item, SInt16, SInt16) const override { item.trackByte |= kItemRelayout; }
    void TransposeDiatonic(CBarItem& item, SInt16, SInt16) const override { item.trackByte |= kItemRelayout; }
    // Tests the six bits of the two staff offsets and ignores the tremolo bit 0x80 in the same
    // byte.
    bool IsCrossStaff(const CBarItem& item) const override { return (static_cast<const CBeam&>(item).staffCodes & 0x3F) != 0; }
    bool HitTestInLine(CBarItem&, Point) const override { return false; }
    bool HitTest(CScoreItem&, Point) const override { return false; }
    CDragTask* NewDragTask(CScoreItem&, SInt16) const override { return nullptr; }

    void MarkDeleted(CBarItem& item) const override
    {
        // Frees the heads in every bar the beam reaches before the item is marked. The current bar
        // must be the beam's own, since it is the starting point of the walk; with no current bar
        // the heads keep their beamed flags.
        auto& beam = static_cast<CBeam&>(item);
        CBar* bar = gCurrentBar;
        if (bar && item.length >= 28) {
            CScore* score = ScoreOfBar(*bar);
            const SInt32 first = bar->index;
            // Without a score only the first bar is visited, and the limit also stops a span that
            // runs past the last bar.
            const SInt32 bars = score ? score->bars.GetCount() : first + 1;
            for (SInt32 b = first; b <= first + beam.BarSpan() && b < bars; ++b) {
                CBar* at = b == first ? bar : score->GetBar(b);
                for (CBarItem* m = at->Items(); m && m->type != kItemEnd; m = m->NextInBar()) {
                    if (!beam.Contains(*m, first, b))
                        continue;
                    auto& head = static_cast<CRawHead&>(*m);
                    // Must follow the Contains test, which needs the flag. The earlier-bar mark
                    // goes too, so AutoBeamVoice can use the head again.
                    head.SetBeamed(false);
                    head.SetFlag16(kHeadBeamFromEarlierBar, false);
                    if (head.IsNote())
                        head.UpdateLayout();
                }
            }
        }
        item.itemFlags |= kItemDeleted;
        NoteScoreItemsChanged();
    }

    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override
    {
        BeamShape s;
        if (!ShapeOf(static_cast<CBeam&>(item), s, false)) {
            *rect = Rect{0, 0, 0, 0};
            return;
        }
        // A margin of a third of a staff space surrounds the primary line, and one head width is
        // added on the right. If no shape can be made, the rectangle is empty.
        const SInt16 d = ToI16(s.staff->staffSpace / 3);
        *rect = Rect{ToI16(std::min(s.y1, s.y2) - d), ToI16(s.x1 - d), ToI16(std::max(s.y1, s.y2) + s.thickness + d),
                     ToI16(s.x2 + s.head + d)};
    }

    void Draw(CScoreItem& item) const override
    {
        auto& beam = static_cast<CBeam&>(item);
        CArtist* artist = gArtist;
        // These exits come before the text state is pushed, so push and pop stay balanced.
        if (!artist || !gCurrentBar || item.length < 36 || (beam.itemFlags & kItemHidden))
            return;
        BeamShape s;
        if (!ShapeOf(beam, s, true))
            return;
        artist->PushTextState();
        if (beam.sizePercent != 0)
            artist->TextSizePercent(beam.sizePercent, s.staff->fontSize);
        BeamSegment primary = beam.Segment(0);
        SInt16 x1 = s.x1, x2 = s.x2;
        if (primary.flags & kSegmentStub) {
            // A single-member line is one head wide: from the stem to the left or to the right,
            // depending on the flag.
            if (primary.flags & kSegmentStubLeft)
                x1 = ToI16(x1 - s.head), x2 = s.x1;
            else
                x2 = ToI16(x1 + s.head);
        }
        const Point p1{s.y1, x1}, p2{s.y2, x2};
        artist->FillBeam(p1, p2, p1, p2, s.thickness, (primary.flags & kSegmentStartUp) != 0,
                         (primary.flags & kSegmentEndUp) != 0);
        if (!(beam.beamFlags & kBeamFloating) || (beam.beamFlags & kBeamTremolo)) {
            for (const StemEntry& e : s.stems) {
                // Leaves out rests, whose end is 0, stems without length, and stems outside the
                // line.
                if (e.endY == 0 || e.headY == e.endY || e.x < s.x1 || e.x > s.x2)
                    continue;
                // The half-pixel shift belongs to the single stem, so it is set for each and
                // cleared after the loop, or it would carry over into later drawing.
                artist->halfPixel = e.halfPixel;
                artist->DrawStem(e.x, std::min(e.headY, e.endY), std::max(e.headY, e.endY), false);
            }
            artist->halfPixel = 0;
        }
        CBar* bar = gCurrentBar;
        for (SInt16 i = 1; i < beam.SegmentCount(); ++i) {
            const BeamSegment& seg = beam.Segment(i);
            SInt16 a = -1, b = -1;
            for (const StemEntry& e : s.stems) {
                // Segment ends are matched to the stems by bar and position, so lines meet the
                // stems exactly. The value -1 means no stem was found, as for floating beams, and
                // the end is then computed from the stored position and offset.
                if (e.barDelta == seg.startBar && e.item->position == seg.startPosition && a < 0)
                    a = e.x;
                if (e.barDelta == seg.endBar && e.item->position == seg.endPosition)
                    b = e.x;
            }
            const auto xAt = [&](SInt16 delta, SInt16 position) {
                return delta > 0 ? SpanEndX(delta, position, 0) : bar->PositionToX(position);
            };
            if (a < 0)
                a = ToI16(xAt(seg.startBar, seg.startPosition) + seg.startDX + ((seg.flags & kSegmentStartUp) ? s.head : 0));
            if (b < 0)
                b = ToI16(xAt(seg.endBar, seg.endPosition) + seg.endDX + ((seg.flags & kSegmentEndUp) ? s.head - s.stem : 0));
            if (seg.flags & kSegmentStub) {
                if (seg.flags & kSegmentStubLeft)
                    b = a, a = ToI16(a - s.head);
                else
                    b = ToI16(a + s.head);
            }
            const SInt32 toward = static_cast<SInt32>(seg.Level() - 1) * s.spacing;
            const bool farSide = (seg.flags & kSegmentFarSide) != 0;
            // Further lines are stacked from the primary line toward the heads: downward for stems
            // up, upward for stems down. Level 3 with a spacing of 5 lies 10 units away. The
            // far-side flag turns the direction round.
            const SInt32 move = (s.up != farSide) ? toward : -toward;
            // A feathered end keeps only a quarter of the distance, so the lines converge there:
            // 10 becomes 2 at that end and stays 10 at the other.
            const SInt32 startMove = (beam.beamFlags & kBeamFeatheredStart) ? move / 4 : move;
            const SInt32 endMove = (beam.beamFlags & kBeamFeatheredEnd) ? move / 4 : move;
            // The heights are those at the ends of the whole beam, not at a and b. The call below
            // pairs them with the full width as well, which keeps a short segment on the same
            // slope as the primary line.
            const Point q1{ToI16(s.y1 + s.staff->QuarterToView(seg.startFine) + startMove), a};
            const Point q2{ToI16(s.y2 + s.staff->QuarterToView(seg.endFine) + endMove), ToI16(b + 1)};
            artist->FillBeam(Point{q1.v, s.x1}, Point{q2.v, ToI16(s.x2 + 1)}, q1, q2, s.thickness,
                             (seg.flags & kSegmentStartUp) != 0, (seg.flags & kSegmentEndUp) != 0);
        }
        // Handles are an editing aid and are left out when printing or while drag feedback is
        // drawn.
        if ((beam.itemFlags & kItemSelected) && !gPrinting && !gDragFeedback) {
            artist->DrawSelectionHandle(s.x1, s.y1, true);
            artist->DrawSelectionHandle(s.x2, s.y2, true);
        }
        artist->PopTextState();
    }
};

// The class has no data of its own, so one constant instance serves all beams; what differs
// between them is in the records.
const CBeamClass kBeamClass;

}  // namespace

const CBarItemClass& BeamClassObject() { return kBeamClass; }
