// The searches of a bar's items (ties, beams and spans found from their notes, across bars, and
// the repair of a note's link flags), and the beat charts and bar-number records of bars.

#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"
#include "notation/score/score_services.h"
#include "notation/tasks/DragTask.h"
#include "tests/score/score_test_util.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Queries = ScoreTest;

// Writes a signed 16-bit field at a byte offset counted from the record's start. memcpy lets the
// offset be odd and avoids reading the record through a wrong type.
void Put16(void* record, SInt32 at, SInt16 v) { std::memcpy(static_cast<UInt8*>(record) + at, &v, 2); }

// A note of one head at a position: its step, pitch and head-byte-1 marks.
CBarItem* AddNote(CBar* bar, SInt16 time, SInt16 position, SInt8 step, UInt8 pitch, UInt8 headMarks = 0)
{
    CBarItem* note = AddItem(bar, kNoteType, time, 0);
    auto* b = reinterpret_cast<UInt8*>(note);
    note->position = position;
    // Byte 21 is the head count and the head's own bytes start at 22, hence the 22 + n form below:
    // within the head, byte 1 holds the marks, 5 the step, 7 the pitch and 10 to 13 the duration.
    b[21] = 1;
    b[22 + 1] = headMarks;
    b[22 + 5] = static_cast<UInt8>(step);
    b[22 + 7] = pitch;
    // The duration is 480 ticks whatever the time, and the tied-duration checks below count on it
    // for the last note of a chain.
    const SInt32 duration = 480;
    std::memcpy(b + 22 + 10, &duration, 4);
    return note;
}

// A span from a position to an end position some bars on, with its steps.
CBarItem* AddSpan(CBar* bar, UInt8 type, SInt16 position, SInt16 barOffset, SInt16 endPosition, SInt16 step = 0,
                  SInt16 endStep = 0, SInt16 time = 0)
{
    CBarItem* span = AddItem(bar, type, time, 0);
    span->position = position;
    // Bytes 16 and 18 hold the start and end step. The end bar is stored as an offset from the
    // span's own bar, so 0 means that the span ends where it began.
    Put16(span, 16, step);
    Put16(span, 18, endStep);
    span->SetEnd(barOffset, endPosition);
    return span;
}

// The record of a bar at its place in the buffer (pointers go stale as records are added).
CBarItem* Nth(CBar* bar, int n)
{
    // Counts records in buffer order from 0. The loop does not look for the end record, so n must
    // lie within the records the bar holds.
    CBarItem* item = bar->Items();
    while (n-- > 0)
        item = static_cast<CBarItem*>(item->Next());
    return item;
}

TEST_F(Queries, TiesAreFoundByPitchFirstAndThenByPlace)
{
    auto score = NewScore(3, 1);
    CBar* bar = score->GetBar(0);
    // In the head marks, 0x08 goes on the head that a tie leaves and 0x04 on the head that it
    // reaches; a head in the middle of a chain carries both, 0x0C.
    AddNote(bar, 0, 100, -2, 64, 0x08);
    CBarItem* tie = AddSpan(bar, kTieType, 100, 0, 600, -2, -2);
    // The pitch sits above the lowest bit of byte 15, so it is shifted by one both when written
    // and when read. With 62 stored, a search for the head's pitch 64 fails and only the place,
    // position 100 and step -2, can match.
    reinterpret_cast<UInt8*>(tie)[15] = 62 << 1;  // stored at another pitch
    AddNote(bar, 960, 600, -2, 64, 0x04);
    MakeBarCurrent(bar);
    // Records are fetched by index from here on, since the last AddNote may have moved the buffer
    // under the earlier pointers.
    CBarItem* note = Nth(bar, 0);
    CBarItem* found = FindTieStartingAt(bar, note, 0);
    ASSERT_EQ(found, Nth(bar, 1)) << "found on the second pass";
    // The search also writes: a tie matched by place takes over the head's pitch, so 62 has become
    // 64 in the record.
    EXPECT_EQ(reinterpret_cast<UInt8*>(found)[15] >> 1, 64) << "the pitch is the head's now";
    SInt16 head = -1;
    EXPECT_EQ(FollowTieForward(bar, note, 0, &head), Nth(bar, 2));
    EXPECT_EQ(head, 0);
    EXPECT_EQ(bar->FollowTieBack(Nth(bar, 2), 0, &head), note);
    // The length runs from the start of the first tied note to the end of the last: the second
    // note starts at 960 and lasts 480, which makes 1440, although the question was asked of the
    // second note.
    EXPECT_EQ(bar->TiedDuration(Nth(bar, 2), 0, nullptr, nullptr), 960 + 480);
}

TEST_F(Queries, ATieIntoABarIsFoundInThePreviousBarOnlyWhenItCrossesTheBarline)
{
    auto score = NewScore(3, 1);
    CBar* first = score->GetBar(0);
    CBar* second = score->GetBar(1);
    // Positions divide a bar into 1024 parts and times into 1920 ticks, so time 1440 lies at
    // position 768. The tie leaves there and lands at position 0 of the next bar.
    AddNote(first, 1440, 768, 1, 72, 0x08);
    AddSpan(first, kTieType, 768, 1, 0, 1, 1, 1440);
    AddNote(second, 0, 0, 1, 72, 0x0C);
    AddSpan(second, kTieType, 0, 1, 0, 1, 1);
    AddNote(score->GetBar(2), 0, 0, 1, 72, 0x04);
    CBarItem* middle = Nth(second, 0);
    EXPECT_EQ(FindTieEndingAt(second, middle, 0), Nth(first, 1));
    EXPECT_EQ(gHitBar, first);
    // Byte 20 is the end-bar offset. With 0 the tie would end at position 0 of the first bar, so
    // it no longer reaches the note in the second.
    Put16(Nth(first, 1), 20, 0);
    // The field was changed behind the score's back by a raw write, so the change has to be
    // announced before searching again; otherwise an answer worked out earlier could still be
    // used.
    NoteScoreItemsChanged();
    EXPECT_EQ(FindTieEndingAt(second, middle, 0), nullptr) << "an end-bar offset of 0 stays in its bar";
    Put16(Nth(first, 1), 20, 1);
    NoteScoreItemsChanged();

    CBar::TiePoint from, to;
    // The middle note counts as the whole bar up to the next tied note, not as its stored 480:
    // 1440 to 1920 in bar 0 gives 480, bar 1 gives 1920, and the last note gives 480, in all 2880.
    EXPECT_EQ(second->TiedDuration(middle, 0, &from, &to), 480 + 1920 + 480);
    EXPECT_EQ(from.bar, 0);
    EXPECT_EQ(from.time, 1440);
    // The end point is where the last note stops sounding, 480 ticks into bar 2, while the start
    // point is where the first note begins.
    EXPECT_EQ(to.bar, 2);
    EXPECT_EQ(to.time, 480);
}

TEST_F(Queries, SpansAndBeamsFromEarlierBarsAreFoundWhereverTheyEnd)
{
    auto score = NewScore(40, 1);
    // A slur from bar 3 to bar 30, and a beam from bar 36 into bar 37.
    AddNote(score->GetBar(3), 0, 200, 0, 60);
    // Bar 3 plus an offset of 27 is bar 30, and the end position 500 must equal the position of
    // the note there.
    AddSpan(score->GetBar(3), kSlurType, 200, 27, 500);
    CBarItem* end = AddNote(score->GetBar(30), 960, 500, 0, 60);
    reinterpret_cast<UInt8*>(end)[20] = 0x01;
    CBarItem* beam = AddItem(score->GetBar(36), kBeamType, 1440, 0);
    // For a beam, bytes 24 and 26 hold the start and end position and byte 23 the number of bars
    // it spans: 36 + 1 is bar 37, ending at 128, just where the note lies.
    Put16(beam, 24, 768);
    Put16(beam, 26, 128);
    reinterpret_cast<UInt8*>(beam)[23] = 1;
    CBarItem* beamed = AddNote(score->GetBar(37), 0, 128, 0, 60);
    // In byte 16 of a note, 0x08 says that it is beamed and 0x04 that the beam comes from an
    // earlier bar.
    reinterpret_cast<UInt8*>(beamed)[16] = 0x0C;

    CBar* bar30 = score->GetBar(30);
    EXPECT_EQ(bar30->FindSpanEndingAt(Nth(bar30, 0), kSlurType), Nth(score->GetBar(3), 1));
    // Besides returning the record, a search leaves the bar holding it in gHitBar, which the
    // caller needs when the answer lies in another bar.
    EXPECT_EQ(gHitBar, score->GetBar(3));
    EXPECT_EQ(bar30->FindSpanEndingAt(Nth(bar30, 0), kAnyBend), nullptr);
    // The bar asked is what counts, not the bar the head sits in: the slur lands in bar 30, so bar
    // 29 has no answer even for the same head.
    EXPECT_EQ(score->GetBar(29)->FindSpanEndingAt(Nth(bar30, 0), kSlurType), nullptr);
    CBar* bar37 = score->GetBar(37);
    EXPECT_EQ(bar37->FindBeamOf(Nth(bar37, 0)), Nth(score->GetBar(36), 0));
    EXPECT_EQ(gHitBar, score->GetBar(36));
    MakeBarCurrent(bar37);
    EXPECT_EQ(FindBeamEndingAt(Nth(bar37, 0)), Nth(score->GetBar(36), 0));
    EXPECT_EQ(FindBeamStartingAt(Nth(bar37, 0)), nullptr);

    // A record added in an earlier bar is seen at once.
    AddSpan(score->GetBar(20), kPedalType, 0, 10, 500);
    // The pedal runs from bar 20 to bar 30 and counts as a bend here. The head only carries the
    // slur-end mark, so this search goes by kind, voice and place and does not ask for the
    // matching mark.
    EXPECT_EQ(bar30->FindSpanEndingAt(Nth(bar30, 0), kAnyBend), Nth(score->GetBar(20), 0));
    EXPECT_EQ(bar30->FindSpanEndingAt(Nth(bar30, 0), kAnyBendOrSlur), Nth(score->GetBar(20), 0)) << "the latest bar first";
}

// ---- The reach index against a walk through every earlier bar ----------------------------------------

// Where an answer lies: its bar and its offset in the bar's buffer (-1, -1 for none).
struct Found {
    SInt32 bar = -1, offset = -1;
    bool operator==(const Found&) const = default;
};

// Turns a pointer into a bar and offset by finding the buffer that contains it, so two answers can
// be compared and printed. A pointer outside all the buffers becomes (-2, -2), which differs from
// both a real place and "none" and so shows up as a mismatch.
Found Where(CScore& score, CBarItem* item)
{
    if (!item)
        return {};
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        CBar* bar = score.GetBar(b);
        const UInt8* bytes = bar->BufferBytes();
        const auto* at = reinterpret_cast<const UInt8*>(item);
        if (at >= bytes && at < bytes + bar->bufferSize)
            return {b, static_cast<SInt32>(at - bytes)};
    }
    return {-2, -2};
}

// Every live record of the bars from one down to the score's first, latest bar first and in
// buffer order within a bar: what the searches looked through before they had an index.
template <typename Match>
std::vector<Found> WalkBack(CScore& score, SInt32 from, Match&& match)
{
    std::vector<Found> all;
    for (SInt32 b = from; b >= 0; --b) {
        CBar* bar = score.GetBar(b);
        // Deleted records stay in the buffer until it is packed, so the walk has to skip them
        // itself. The bar index is handed to the match because end bars are stored relative to the
        // record's bar.
        for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = item->NextInBar())
            if (!item->IsDeleted() && match(*item, b))
                all.push_back(Where(score, item));
    }
    return all;
}

bool SameVoiceAs(const CBarItem& a, const CBarItem& b) { return a.GetTrack() == b.GetTrack() && a.GetVoice() == b.GetVoice(); }

// The walk starts at the head's own bar, because a span with an end-bar offset of 0 ends in the
// bar it starts in. The end position must equal the head's exactly.
std::vector<Found> SpansEndingAtByWalk(CScore& score, SInt32 barIndex, CBarItem& head, SInt16 kind)
{
    return WalkBack(score, barIndex, [&](CBarItem& item, SInt32 b) {
        return (item.IsTieType() || item.IsCresc()) && SpanMatchesKind(item, kind) && SameVoiceAs(item, head) &&
               item.GetEndPosition() == head.position && b + item.GetEndBarOffset() == barIndex;
    });
}

std::vector<Found> BeamsOfByWalk(CScore& score, SInt32 barIndex, CBarItem& head)
{
    const bool grace = (reinterpret_cast<const UInt8*>(&head)[16] & 0x02) != 0;
    // Only earlier bars are walked, so a beam spanning 0 bars can never match. A beam covers the
    // heads up to its end: one ending at 512 in this bar holds heads at 0, 256 and 512 but not at
    // 768. Grace notes match only grace beams.
    return WalkBack(score, barIndex - 1, [&](CBarItem& item, SInt32 b) {
        if (!item.IsBeam() || !SameVoiceAs(item, head))
            return false;
        BeamView beam(item);
        return beam.IsGrace() == grace && b + beam.BarSpan() == barIndex && beam.EndPosition() >= head.position;
    });
}

// One line of the answers: the query, the bar and the head it was asked of, and its answer.
struct Answer {
    std::string query;
    SInt32 bar;
    // The record's place in its bar, counting records of all types, or -1 for a question asked of
    // the bar as a whole.
    SInt32 head;
    std::vector<Found> found;
    bool operator==(const Answer&) const = default;
};

// GoogleTest finds this by its name and uses it in failure messages, so a mismatch reads as bars
// and offsets and not as raw bytes.
void PrintTo(const Answer& a, std::ostream* os)
{
    *os << a.query << " bar " << a.bar << " head " << a.head << ":";
    for (const Found& f : a.found)
        *os << " (" << f.bar << "," << f.offset << ")";
}

// Every query that looks back through earlier bars, asked of every head of every bar: once
// through the score's searches, once by walking back.
void AskEverything(CScore& score, std::vector<Answer>* indexed, std::vector<Answer>* walked)
{
    const std::pair<const char*, SInt16> kinds[] = {
        {"slur ending", kSlurType}, {"pedal ending", kPedalType}, {"bend ending", kAnyBend}, {"bend or slur ending", kAnyBendOrSlur}};
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        CBar* bar = score.GetBar(b);
        // The records of earlier bars that a line starting at this bar carries on.
        walked->push_back({"carried", b, -1, WalkBack(score, b - 1, [&](CBarItem& item, SInt32 from) {
                               // A reach of 0 stays in its bar and is not carried. Otherwise a
                               // record is carried into each bar up to its end: from bar 3 with a
                               // reach of 4 it counts for bars 4 to 7. The cap keeps the walk to
                               // the longest reach the index allows.
                               const SInt32 reach = std::min<SInt32>(item.GetEndBarOffset(), kLargestSpanReach);
                               return reach > 0 && from + reach >= b;
                           })});
        std::vector<Found> carried;
        // The lists are compared element by element, so the index must give its entries in the
        // walk's order, latest bar first and in buffer order within a bar. An entry may yield no
        // record or a deleted one, and both are dropped.
        for (const ReachIndex::Entry& entry : score.reach.ReachingInto(score, b))
            if (CBarItem* item = ReachIndex::Record(score, entry); item && !item->IsDeleted())
                carried.push_back(Where(score, item));
        indexed->push_back({"carried", b, -1, carried});
        SInt32 n = 0;
        for (CBarItem* head = bar->Items(); head->type != kItemEnd; head = head->NextInBar(), ++n) {
            if (!head->IsNote() || head->IsDeleted())
                continue;
            for (const auto& [name, kind] : kinds) {
                std::vector<Found> all = SpansEndingAtByWalk(score, b, *head, kind);
                // The search returns a single record, so the walk's list is cut to its first, the
                // one in the latest bar and earliest in that bar's buffer.
                if (all.size() > 1)
                    all.resize(1);
                walked->push_back({name, b, n, all});
                CBarItem* found = bar->FindSpanEndingAt(head, kind);
                indexed->push_back({name, b, n, found ? std::vector<Found>{Where(score, found)} : std::vector<Found>{}});
                if (found) {
                    // This must be checked before the next search, which would overwrite the
                    // global.
                    EXPECT_EQ(Where(score, found).bar, gHitBar->index) << "the bar of the answer is the hit bar";
                }
            }
            // Every span ending at the head, one after another.
            walked->push_back({"all spans ending", b, n, SpansEndingAtByWalk(score, b, *head, kAnyBendOrSlur)});
            // Large enough that no list is cut short: as built, a bar holds 6 spans reaching at
            // most 12 bars, so no more than 13 times 6, or 78, can end at one head.
            CBarItem* out[256];
            const SInt16 count = bar->CollectLinkedSpans(head, out, kSpansEndingAt, 256);
            std::vector<Found> collected;
            for (SInt16 i = 0; i < count; ++i)
                collected.push_back(Where(score, out[i]));
            indexed->push_back({"all spans ending", b, n, collected});
            // Only heads marked as beamed from an earlier bar are asked, because the walk they are
            // compared with leaves out the head's own bar.
            if ((reinterpret_cast<const UInt8*>(head)[16] & 0x04) != 0) {
                std::vector<Found> beams = BeamsOfByWalk(score, b, *head);
                if (beams.size() > 1)
                    beams.resize(1);
                walked->push_back({"beam", b, n, beams});
                CBarItem* beam = bar->FindBeamOf(head);
                indexed->push_back({"beam", b, n, beam ? std::vector<Found>{Where(score, beam)} : std::vector<Found>{}});
            }
        }
    }
}

// A score of 48 bars and 2 tracks in which every bar holds notes of two voices, the heads
// marked as ending slurs and bends and beamed from an earlier bar, and spans and beams of every
// reach up to 12 bars (some deleted, some of the other voice, some ending past the score).
void FillWithReachingSpans(CScore& score)
{
    // The fixed seed makes repeated runs of one build fill the score alike, so a failure can be
    // reproduced.
    std::mt19937 random(37);
    // Notes sit at, and spans and beams end at, these same four positions, so chance alone gives
    // plenty of exact matches and many heads with several.
    const SInt16 positions[] = {0, 256, 512, 768};
    const UInt8 spanTypes[] = {kSlurType, kPedalType, kBendType, kCrescType, kTieType};
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        CBar* bar = score.GetBar(b);
        for (SInt16 t = 0; t < 2; ++t)
            for (SInt16 v = 0; v < 2; ++v)
                for (SInt16 p : positions) {
                    // A bar of 1920 ticks and 1024 positions gives 15/8 ticks per position: 256
                    // becomes 480 and 768 becomes 1440. The three loops make 16 notes a bar.
                    CBarItem* note = AddNote(bar, static_cast<SInt16>(p * 15 / 8), p, 0, 60);
                    note->trackByte = static_cast<UInt8>(t);
                    note->SetVoice(v);
                    auto* bytes = reinterpret_cast<UInt8*>(note);
                    // All notes are beamed, and about half of them from an earlier bar, whether or
                    // not such a beam exists; searches that find nothing are thus compared too.
                    bytes[16] = static_cast<UInt8>(0x08 | (random() % 2 ? 0x04 : 0));
                    bytes[20] = 0x05;  // a slur and a bend end here
                }
        for (int k = 0; k < 6; ++k) {
            // From 0 to 12, so that spans ending in their own bar occur as well as spans from the
            // last bars that point beyond bar 47.
            const SInt16 reach = static_cast<SInt16>(random() % 13);
            CBarItem* span = AddSpan(bar, spanTypes[random() % 5], positions[random() % 4], reach, positions[random() % 4]);
            span->trackByte = static_cast<UInt8>(random() % 2);
            span->SetVoice(static_cast<SInt16>(random() % 2));
            if (random() % 8 == 0)
                span->itemFlags |= kItemDeleted;
        }
        for (int k = 0; k < 2; ++k) {
            CBarItem* beam = AddItem(bar, kBeamType, 1440, static_cast<SInt16>(random() % 2));
            beam->SetVoice(static_cast<SInt16>(random() % 2));
            Put16(beam, 24, 768);
            Put16(beam, 26, positions[random() % 4]);
            reinterpret_cast<UInt8*>(beam)[23] = static_cast<UInt8>(random() % 4);
        }
    }
    // Flags, tracks and beam bytes were written straight into the records after they were added,
    // so the score is told once, at the end.
    NoteScoreItemsChanged();
}

// The first record of a type in a bar.
CBarItem* FirstOfType(CBar* bar, UInt8 type)
{
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = item->NextInBar())
        if (item->type == type && !item->IsDeleted())
            return item;
    return nullptr;
}

TEST_F(Queries, TheReachIndexAnswersAsAWalkThroughEveryEarlierBarAndFollowsEdits)
{
    auto score = NewScore(48, 2);
    FillWithReachingSpans(*score);
    // Compares the two ways of answering and hands the answers back, so the caller can also see
    // whether an edit changed them.
    auto check = [&](const std::string& after) -> std::vector<Answer> {
        std::vector<Answer> indexed, walked;
        AskEverything(*score, &indexed, &walked);
        EXPECT_EQ(indexed, walked) << after;
        const auto found = std::count_if(indexed.begin(), indexed.end(), [](const Answer& a) { return !a.found.empty(); });
        const auto several = std::count_if(indexed.begin(), indexed.end(), [](const Answer& a) { return a.found.size() > 1; });
        // Two empty lists would be equal as well. These minimum counts keep the comparison from
        // passing on a score where hardly anything is found.
        EXPECT_GT(found, 100) << after << ": the score asks questions with answers";
        EXPECT_GT(several, 5) << after << ": and some with several";
        return indexed;
    };
    std::vector<Answer> before = check("as built");

    const struct {
        const char* edit;
        // Each edit is a void function, which the ASSERT macros need; a failing one leaves only
        // that edit, and the loop still runs the comparison. The edits build on each other: the
        // bar inserted at 20 shifts the later bars, and the next edit brings the count back to 48.
        std::function<void()> apply;
    } edits[] = {
        {"a bar inserted", [&] { ASSERT_NE(score->AddBar(20), nullptr); }},
        {"a bar deleted", [&] { score->DeleteBar(3); }},
        {"a slur added over 9 bars",
         [&] {
             // Ends in bar 39 at position 256, where a note of track 1 is waiting. No change is
             // announced by hand, so the index has to notice the added record itself.
             CBarItem* slur = AddSpan(score->GetBar(30), kSlurType, 0, 9, 256);
             slur->trackByte = 1;
         }},
        {"a span removed",
         [&] {
             CBar* bar = score->GetBar(12);
             CBarItem* span = FirstOfType(bar, kPedalType) ? FirstOfType(bar, kPedalType) : FirstOfType(bar, kSlurType);
             ASSERT_NE(span, nullptr);
             span->itemFlags |= kItemDeleted;
             // Again nothing is announced after the flag is set; the answers must be right once
             // PackItems has run.
             ASSERT_TRUE(bar->PackItems());
         }},
        {"a slur's end moved", [&] {
             CBarItem* slur = nullptr;
             for (SInt32 b = 5; b < 30 && !slur; ++b)
                 slur = FirstOfType(score->GetBar(b), kSlurType);
             ASSERT_NE(slur, nullptr);
             // Only the end bar moves, three bars on, with the position kept. Unlike the raw field
             // writes, an edit through SetEnd is expected to be followed without an announcement.
             slur->SetEnd(static_cast<SInt16>(slur->GetEndBarOffset() + 3), slur->GetEndPosition());
         }},
        {"a beam added into the next bar", [&] {
             CBarItem* beam = AddItem(score->GetBar(40), kBeamType, 1500, 0);
             Put16(beam, 24, 800);
             // Ending at 768, the last of the four note positions, the beam covers all the heads
             // of its track and voice in bar 41. Its fields are raw bytes, hence the announcement
             // below.
             Put16(beam, 26, 768);
             reinterpret_cast<UInt8*>(beam)[23] = 1;
             NoteScoreItemsChanged();
         }},
    };
    for (const auto& e : edits) {
        e.apply();
        std::vector<Answer> after = check(e.edit);
        // Without this an edit that touched no answer would pass even if the index had ignored it.
        // Each result then becomes the baseline for the next edit.
        EXPECT_NE(after, before) << e.edit << " changes some answer";
        before = std::move(after);
    }
}

TEST_F(Queries, CollectingLinkedSpansLeavesNoDeletedMark)
{
    auto score = NewScore(2, 1);
    CBar* bar = score->GetBar(0);
    CBarItem* note = AddNote(bar, 0, 100, 0, 60);
    reinterpret_cast<UInt8*>(note)[20] = 0x0A;  // a slur and a bend start here
    AddSpan(bar, kSlurType, 100, 0, 700);
    AddSpan(bar, kBendType, 100, 0, 300);
    // Starts at 400 and not at the note's 100, so it must be left out and the count stays 2.
    AddSpan(bar, kSlurType, 400, 0, 700);
    CBarItem* out[256];
    EXPECT_EQ(bar->CollectLinkedSpans(Nth(bar, 0), out, kSpansStartingAt, 256), 2);
    // The loop looks at all the records, the two collected and the one passed over, since
    // collecting must not leave its traces in the bar.
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next()))
        EXPECT_FALSE(item->IsDeleted());
    EXPECT_EQ(bar->CollectLinkedSpans(Nth(bar, 0), out, kSpansEndingAt, 256), 0) << "no end mark";
}

// A dragged rest takes what starts at it along: sideways, the slur and the tuplet it begins;
// up or down, the tuplet's start height follows the drag's step. The slur mark survives the
// check of its links, which it would not if the slur had stayed behind.
TEST_F(Queries, ADraggedRestTakesItsSlurAndTupletAlong)
{
    auto score = NewScore(2, 1);
    CBar* bar = score->GetBar(0);
    CBarItem* added = AddItem(bar, kRestType, 0, 0);
    added->position = 200;
    reinterpret_cast<UInt8*>(added)[16] = kHeadInTuplet;
    // A rest keeps its slur marks in byte 19, where a note has them in byte 20.
    reinterpret_cast<UInt8*>(added)[19] = 0x02;  // a slur starts here
    AddSpan(bar, kSlurType, 200, 0, 700);
    AddSpan(bar, kTupletType, 200, 0, 600, 3, 3);
    MakeBarCurrent(bar);
    auto* rest = static_cast<CRest*>(Nth(bar, 0));

    DragState drag;
    drag.horizontal = 1;
    rest->DragBegin(drag);
    // Each tracking call moves the rest by its own delta, so 60 and then 40 take it from 200 to
    // 300.
    drag.deltaPos = 60;
    rest->DragTrack(drag);
    drag.deltaPos = 40;
    rest->DragTrack(drag);
    rest->DragEnd(drag);
    EXPECT_EQ(rest->position, 300);
    EXPECT_EQ(Nth(bar, 1)->position, 300) << "the slur";
    EXPECT_EQ(Nth(bar, 2)->position, 300) << "the tuplet";
    // Only the start of the tuplet travels with the rest; its end stays at 600.
    EXPECT_EQ(SpanView(*Nth(bar, 2)).EndPosition(), 600);
    EXPECT_TRUE(rest->HasSlurStart());

    // A fresh state clears the horizontal flag, so this drag changes steps and leaves the position
    // at 300.
    drag = DragState{};
    rest->DragBegin(drag);
    drag.deltaStep = -3;
    rest->DragTrack(drag);
    rest->DragTrack(drag);
    drag.step = 2;
    rest->DragEnd(drag);
    EXPECT_EQ(rest->step, 2) << "one step a call";
    // The tuplet's start step was 3, and the drag's step of 2 makes it 5, while the end step keeps
    // its 3.
    EXPECT_EQ(SpanView(*Nth(bar, 2)).StartStep(), 5);
    EXPECT_EQ(SpanView(*Nth(bar, 2)).EndStep(), 3);
    EXPECT_EQ(rest->position, 300);
}

TEST_F(Queries, HeadLinksWithoutAPartnerAreCleared)
{
    auto score = NewScore(2, 1);
    CBar* bar = score->GetBar(0);
    CBarItem* note = AddNote(bar, 480, 256, 0, 60);
    reinterpret_cast<UInt8*>(note)[20] = 0x01;      // a slur ends here
    reinterpret_cast<UInt8*>(note)[16] = 0x18;      // beamed, in a tuplet
    // The hairpin ends at the note's own position 256 in the same bar, which is enough to justify
    // the slur-end mark. Nothing backs the beam and tuplet bits, so those go.
    AddSpan(bar, kCrescType, 256, 0, 256, 0, 0, 480);
    bar->CheckHeadLinks(Nth(bar, 0));
    EXPECT_EQ(reinterpret_cast<UInt8*>(Nth(bar, 0))[20], 0x01) << "a hairpin ending here keeps it";
    EXPECT_EQ(reinterpret_cast<UInt8*>(Nth(bar, 0))[16], 0x00) << "no beam, no tuplet";
    // The record is only flagged and still lies in the buffer, so the link check must not count
    // deleted records as partners.
    Nth(bar, 1)->itemFlags |= kItemDeleted;
    bar->CheckHeadLinks(Nth(bar, 0));
    EXPECT_EQ(reinterpret_cast<UInt8*>(Nth(bar, 0))[20], 0x00);
}

TEST_F(Queries, NotesRestsAndItemsOfAKindAreFoundByPlaceAndTime)
{
    auto score = NewScore(4, 1);
    CBar* bar = score->GetBar(1);
    AddNote(bar, 0, 100, 0, 60);
    AddNote(bar, 480, 300, 0, 62);
    CBarItem* rest = AddItem(bar, kRestType, 960, 0);
    rest->position = 500;
    AddNote(score->GetBar(3), 0, 50, 0, 64);
    // The rest at 500 is 80 away from 420 and the note at 300 is 120 away, so the rest wins. At
    // 200 below, the notes at 100 and 300 are equally far.
    EXPECT_EQ(bar->FindNearestNoteOrRest(0, 0, 420), Nth(bar, 2));
    EXPECT_EQ(bar->FindNearestNoteOrRest(0, 0, 200), Nth(bar, 0)) << "the first of equals";
    EXPECT_EQ(bar->FindNoteOrRestAt(0, 0, 300), Nth(bar, 1));
    EXPECT_EQ(bar->FindNoteAtTime(0, 0, 960), nullptr) << "a rest is not a note";
    EXPECT_EQ(bar->FindNoteAtTime(0, 1, 480), nullptr) << "another voice";
    SInt16 searched = 0;
    EXPECT_EQ(bar->FindNextOfKind(Nth(bar, 1), &searched), Nth(score->GetBar(3), 0));
    // The count includes the bar where the search began: bars 1, 2 and 3. The rest after the note
    // is passed over because it is of another kind.
    EXPECT_EQ(searched, 3);

    AddSpan(bar, kTupletType, 90, 0, 320, 0, 0, 960);
    AddSpan(bar, kTupletType, 250, 0, 400, 0, 0, 960);
    // Position 300 lies in both tuplets, 90 to 320 and 250 to 400; the flag decides whether the
    // first or the later one is returned.
    EXPECT_EQ(bar->FindTupletAt(Nth(bar, 1), false), Nth(bar, 3));
    EXPECT_EQ(bar->FindTupletAt(Nth(bar, 1), true), Nth(bar, 4));
}

TEST_F(Queries, ClicksFindNoHiddenDataOrUnshownItem)
{
    auto score = NewScore(2, 1);
    CBar* bar = score->GetBar(0);
    // Three records, each ruled out for a different reason: a hidden one, a data record, and one
    // of voice 3 while the cursor is on voice 0. The voice number sits in the low bits of
    // itemFlags.
    AddItem(bar, kClefType, 0, 0)->itemFlags |= kItemHidden;
    AddItem(bar, kFirstDataType, 0, 0);
    AddItem(bar, kClefType, 0, 0)->itemFlags |= 3;  // voice 3
    doc.cursor.voice = 0;
    doc.cursor.barIndex = 0;
    // Cleared so that a hit left by an earlier search cannot play a part.
    gHitItem = nullptr;
    EXPECT_EQ(bar->FindItemAt(Point{0, 0}, doc.cursor), nullptr);
    EXPECT_EQ(gHitKind, 23);
    // The bar is recorded even when no item is hit.
    EXPECT_EQ(gHitBar, bar);
}

// ---- Beat charts and bar numbers ---------------------------------------------------------------------------

TEST_F(Queries, BeatChartsAreEvenOrFollowTheSpacing)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    ASSERT_TRUE(bar->NewSpacingTable(3, false));
    CBeatChart* chart = bar->GetBeatChart();
    // Three beats share 1024 positions: 1024 / 3 is 341, so they start at 0, 341 and 682. The last
    // takes what rounding left, 342, so the chart still fills the bar.
    EXPECT_EQ(chart->SetEvenBeats(3, 640), 341);
    EXPECT_EQ(chart->entries[1].position, 341);
    EXPECT_EQ(chart->entries[2].width, 1024 - 682);
    EXPECT_EQ(chart->entries[2].time, 1280);
    EXPECT_EQ(chart->entries[0].spacing, 72);

    // Each point gives a time, a width and extra room before it. Of the total 300, the second
    // starts at 100 + 50 = 150 and the third at 250, which scale to 512 and 853. The extra 50
    // belongs to no entry, so the first stays 341 wide.
    const BeatSpacing points[3] = {{0, 100, 0}, {480, 100, 50}, {960, 50, 0}};
    chart->SetBeatsFromEvents(points, 300, false);
    EXPECT_EQ(chart->entries[0].position, 0);
    EXPECT_EQ(chart->entries[1].position, 150 * 1024 / 300);
    EXPECT_EQ(chart->entries[0].width, 100 * 1024 / 300);
    EXPECT_EQ(chart->entries[2].position, 250 * 1024 / 300);
    EXPECT_EQ(chart->entries[1].width, 250 * 1024 / 300 - 150 * 1024 / 300);
    EXPECT_EQ(chart->entries[2].width, 1024 - 250 * 1024 / 300);
    EXPECT_EQ(chart->entries[1].time, 480);
    // The widths add up to 200 of a total of 400, so the third entry starts at 150 * 1024 / 400 =
    // 384. Left open it runs on to 1024, 640 wide; as a closing entry it is held to the 128 of the
    // one before.
    const BeatSpacing early[3] = {{0, 100, 0}, {480, 50, 0}, {960, 50, 0}};
    chart->SetBeatsFromEvents(early, 400, false);
    EXPECT_EQ(chart->entries[2].width, 1024 - 384) << "the last entry reaches to 1024";
    chart->SetBeatsFromEvents(early, 400, true);
    EXPECT_EQ(chart->entries[2].width, 128) << "the closing entry is no wider than the one before";
}

TEST_F(Queries, BarNumbersReadAsNumbersOrLetters)
{
    prefs.barsPerLine = 30;
    auto score = NewScore(30, 4);
    // The zeroed fields matter: the empty prefix and zero offset keep the letter checks plain, and
    // the zero font size is what the last check below relies on.
    CBarNumber number{};
    number.binding = static_cast<UInt32>(ItemClassId::BarNumber);
    number.length = 42;
    number.type = kBarNumberType;
    number.firstLetter = 'A';
    number.numberFlags = kBarNumberLetters;
    auto text = [&](SInt16 n) {
        char out[16];
        number.FormatText(*score->GetBar(n), n, out, sizeof out);
        return std::string(out);
    };
    // Letters count on like spreadsheet columns: 0 is A, 25 is Z, 26 is AA and 27 is AB.
    EXPECT_EQ(text(0) + text(25) + text(26) + text(27), "AZAAAB");
    number.numberFlags |= kBarNumberRepeatedLetters;
    // Here the letter is n % 26 and is repeated n / 26 + 1 times, so 27 gives B twice.
    EXPECT_EQ(text(0) + " " + text(25) + " " + text(26) + " " + text(27), "A Z AA BB");
    number.numberFlags = 0;
    number.numberOffset = 10;
    number.prefix[0] = '#';
    // Numbers shown start at 1, so the text is the bar's number plus 1 plus the offset of 10,
    // after the prefix.
    EXPECT_EQ(text(4), "#" + std::to_string(score->GetBar(4)->displayNumber + 11));

    number.displayMode = kNumberEveryNth;
    number.interval = 5;
    std::string shown;
    for (SInt16 n = 0; n < 12; ++n)
        shown += number.ShowsIn(*score->GetBar(n), n) ? '1' : '0';
    // Bars 0, 5 and 10 show a number: the interval counts from the first bar.
    EXPECT_EQ(shown, "100001000010");
    number.displayMode = kNumberFirstOfLine;
    EXPECT_TRUE(number.ShowsIn(*score->GetBar(0), 0));
    EXPECT_FALSE(number.ShowsIn(*score->GetBar(1), 1));
    number.displayMode = kNumberNever;
    EXPECT_FALSE(number.ShowsIn(*score->GetBar(0), 0));

    // The score has 4 tracks, so staff 9 is brought down to 3, and the corrected value is written
    // back to the record.
    number.staff = 9;
    EXPECT_EQ(number.ChooseStaff(*score->GetBar(0)), score->GetLine(0)->GetStaff(3));
    EXPECT_EQ(number.staff, 3) << "kept within the tracks";
    score->GetLine(0)->GetStaff(3)->lineFlags &= static_cast<UInt8>(~kStaffVisible);
    EXPECT_EQ(number.ChooseStaff(*score->GetBar(0)), score->GetLine(0)->GetStaff(2)) << "the nearest shown above";
    EXPECT_EQ(number.PointSize(), 12);
    EXPECT_EQ(number.font[1], 12) << "a size of 0 is stored as 12";
}

}  // namespace
