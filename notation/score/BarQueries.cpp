/*
 * Finds how the records of a bar's buffer belong together: which tie, slur, beam, tuplet or
 * glissando goes with a note, and which note with a span. Records hold no pointers to each other,
 * so a match is made by comparing track, voice, position, step and staff offset on a walk through
 * the buffer. Spans and beams that come from earlier bars can be looked up in the reach index,
 * which rebuilds itself when the item generation has moved. Several searches leave the bar of
 * their result in the shared gHitBar, so read it before the next search. Some free functions work
 * on gCurrentBar, which must be set first.
 */
#include "notation/score/BarQueries.h"

#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Score.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// Counts the changes made to score items. The reach index remembers the value it was built under
// and is stale once the two differ.
UInt32 gGeneration = 1;

// Reads the low three bits as a signed number from -4 to 3, whatever the higher bits hold: 3 gives
// 3, 4 gives -4 and 7 gives -1.
SInt16 SignedBits3(UInt8 value) { return static_cast<SInt16>((value & 0x04) ? (value & 0x07) - 8 : value & 0x07); }

// Climbs from bar to line to page to score and gives null when a step is missing, so callers test
// the answer before they look at other bars.
CScore* ScoreOfBar(const CBar& bar)
{
    const CLine* line = bar.GetLine();
    const CPage* page = line ? line->GetPage() : nullptr;
    return page ? page->GetScore() : nullptr;
}

// The bar's records up to the end record, in buffer order.
template <typename Visit>
CBarItem* FirstRecord(CBar& bar, Visit&& visit)
{
    // The walk ends at the end record, not at the buffer size. A visitor that keeps answering
    // false sees every record that is not deleted; FindNearestNoteOrRest uses it that way and
    // takes its answer from a captured variable.
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && visit(*item))
            return item;
    return nullptr;
}

bool SameVoice(const CBarItem& a, const CBarItem& b) { return a.GetTrack() == b.GetTrack() && a.GetVoice() == b.GetVoice(); }

// The record at an offset of a bar's buffer, or null when the buffer no longer holds one there.
CBarItem* RecordAt(CBar& bar, SInt32 offset)
{
    // The whole 14-byte header must fit: with a buffer of 100 bytes, 86 is the last offset
    // accepted.
    if (offset < 0 || offset + kBarItemLength > bar.bufferSize)
        return nullptr;
    return reinterpret_cast<CBarItem*>(bar.BufferBytes() + offset);
}

}  // namespace

// Turns an index entry back into a record. The answer may be marked deleted, because the index
// holds such records too, so the caller has to test for that.
CBarItem* ReachIndex::Record(CScore& score, const Entry& entry)
{
    CBar* bar = entry.bar >= 0 && entry.bar < score.bars.GetCount() ? score.GetBar(entry.bar) : nullptr;
    return bar ? RecordAt(*bar, entry.offset) : nullptr;
}

// Must be called after a change to what the index depends on, such as a span's reach or a record's
// offset. Without it EndingAt and ReachingInto go on giving the old lists, as only a change of
// score or bar count is noticed otherwise.
void NoteScoreItemsChanged() { ++gGeneration; }
UInt32 ScoreItemsGeneration() { return gGeneration; }

// ---- Record views --------------------------------------------------------------------------------------

UInt8 HeadItemView::Byte(SInt32 at) const
{
    // A byte past the end of a short record reads as 0, so flags that it has no room for count as
    // clear.
    return item_->length > at ? reinterpret_cast<const UInt8*>(item_)[at] : UInt8{0};
}

UInt8 HeadItemView::Marks() const { return Byte(item_->IsRest() ? 19 : 20); }

void HeadItemView::ClearMark(UInt8 bit)
{
    // The mark byte must be chosen just as in Marks: byte 19 for a rest and byte 20 for the
    // others.
    const SInt32 at = item_->IsRest() ? 19 : 20;
    if (item_->length > at)
        reinterpret_cast<UInt8*>(item_)[at] &= static_cast<UInt8>(~bit);
}

void HeadItemView::ClearFlag16(UInt8 bit)
{
    if (item_->length > 16)
        reinterpret_cast<UInt8*>(item_)[16] &= static_cast<UInt8>(~bit);
}

SInt16 HeadItemView::HeadCount() const
{
    // With a count of 0, HeadAt gives null for a rest, so its staff offset and duration read as 0.
    if (!item_->IsAnyNote())
        return 0;
    // Only the heads that lie inside the record.
    return std::min<SInt16>(Byte(21), ToI16(std::max(0, (item_->length - 22) / 16)));
}

UInt8* HeadItemView::HeadAt(SInt16 head) const
{
    if (head < 0 || head >= HeadCount())
        return nullptr;
    // Heads take 16 bytes each from byte 22 on, so head 2 begins at byte 54. The pointer goes into
    // the bar's buffer and is good only while the record stays where it is.
    return reinterpret_cast<UInt8*>(item_) + 22 + 16 * head;
}

UInt8 HeadItemView::HeadByte(SInt16 head, SInt16 at) const
{
    const UInt8* h = HeadAt(head);
    return h ? h[at] : UInt8{0};
}

// The offset lies in the top three bits of the head's byte 2: 0x20 gives 1 and 0xE0 gives -1.
SInt16 HeadItemView::StaffOffset(SInt16 head) const { return SignedBits3(static_cast<UInt8>(HeadByte(head, 2) >> 5)); }

SInt32 HeadItemView::Duration(SInt16 head) const
{
    const UInt8* h = HeadAt(head);
    SInt32 d = 0;
    if (h)
        std::memcpy(&d, h + 10, 4);
    return d;
}

void HeadItemView::SetStep(SInt16 head, SInt16 step)
{
    // Only the low 8 bits of the step are kept. A head number out of range changes nothing.
    if (UInt8* h = HeadAt(head))
        h[5] = static_cast<UInt8>(step);
}

void HeadItemView::SetShape(SInt16 head, UInt8 shape)
{
    // The shape fills bits 2 to 7 and the low two bits stay as they were: shape 5 over an old byte
    // of 0x03 gives 0x17. A shape above 63 would lose its high bits.
    if (UInt8* h = HeadAt(head))
        h[0] = static_cast<UInt8>((h[0] & 0x03) | (shape << 2));
}

void HeadItemView::ClearAccidental(SInt16 head)
{
    // Clears bits 2 to 7 and leaves the low two bits of the byte alone.
    if (UInt8* h = HeadAt(head))
        h[3] &= 0x03;
}

SInt16 SpanView::Word(SInt32 at) const
{
    SInt16 v = 0;
    if (item_->length >= at + 2)
        std::memcpy(&v, reinterpret_cast<const UInt8*>(item_) + at, 2);
    return v;
}

SInt16 SpanView::StartStaffOffset() const
{
    // Byte 14 packs both staff offsets: bits 2 to 4 for the start and bits 5 to 7 for the end. A
    // byte of 0x3C gives -1 at the start and 1 at the end. Unlike Word, this does not test the
    // length, so the record must have at least 15 bytes.
    return SignedBits3(static_cast<UInt8>(reinterpret_cast<const UInt8*>(item_)[14] >> 2));
}

SInt16 SpanView::EndStaffOffset() const
{
    return SignedBits3(static_cast<UInt8>(reinterpret_cast<const UInt8*>(item_)[14] >> 5));
}

SInt16 SpanView::StoredPitch() const
{
    // The pitch lies in bits 1 to 7, so 60 is held as 120 or 121. A byte of 0 or 1 reads as -1,
    // meaning that no pitch is stored.
    const UInt8 byte = reinterpret_cast<const UInt8*>(item_)[15];
    return byte <= 1 ? SInt16{-1} : static_cast<SInt16>(byte >> 1);
}

void SpanView::SetStoredPitch(SInt16 pitch)
{
    UInt8& byte = reinterpret_cast<UInt8*>(item_)[15];
    // Keeps bit 0, which is not part of the pitch. A pitch of 0 reads back as -1.
    byte = static_cast<UInt8>((byte & 0x01) | (pitch << 1));
}

bool BeamView::IsGrace() const { return (reinterpret_cast<const UInt8*>(item_)[14] & 0x02) != 0; }
// A beam's reach in bars comes from its own byte 23, which is why Build asks for it here and not
// through GetEndBarOffset.
SInt16 BeamView::BarSpan() const { return item_->length > 23 ? reinterpret_cast<const UInt8*>(item_)[23] : SInt16{0}; }

SInt16 BeamView::StartPosition() const
{
    // A record too short for the field falls back to the item's own position.
    SInt16 v = item_->position;
    if (item_->length >= 26)
        std::memcpy(&v, reinterpret_cast<const UInt8*>(item_) + 24, 2);
    return v;
}

SInt16 BeamView::EndPosition() const
{
    SInt16 v = item_->position;
    if (item_->length >= 28)
        std::memcpy(&v, reinterpret_cast<const UInt8*>(item_) + 26, 2);
    return v;
}

bool IsBendFamily(UInt8 type) { return type == kBendType || type == kBarreType || type == kPedalType || type == kGroupType; }

// The kind is either a record type or one of the two group values, kAnyBend and kAnyBendOrSlur. A
// crescendo matches whatever kind is asked for.
bool SpanMatchesKind(const CBarItem& item, SInt16 kind)
{
    if (item.IsCresc())
        return true;
    if (kind == kAnyBend)
        return IsBendFamily(item.type);
    if (kind == kAnyBendOrSlur)
        return IsBendFamily(item.type) || item.IsSlur();
    return item.type == kind;
}

// ---- The reach index -------------------------------------------------------------------------------------

const std::vector<ReachIndex::Entry>& ReachIndex::EndingAt(CScore& score, SInt32 bar)
{
    // The lists are rebuilt whole when the generation, the score or the bar count differs from the
    // last build. The reference returned holds until the next rebuild, so a loop over it must not
    // bring one about.
    if (generation_ != gGeneration || built_ != &score || bars_ != score.bars.GetCount())
        Build(score);
    static const std::vector<Entry> kNone;
    return bar >= 0 && bar < static_cast<SInt32>(endingAt_.size()) ? endingAt_[static_cast<size_t>(bar)] : kNone;
}

// Gives the spans that start before the bar and end in it or later, while EndingAt gives just
// those that end in it.
const std::vector<ReachIndex::Entry>& ReachIndex::ReachingInto(CScore& score, SInt32 bar)
{
    if (generation_ != gGeneration || built_ != &score || bars_ != score.bars.GetCount())
        Build(score);
    static const std::vector<Entry> kNone;
    return bar >= 0 && bar < static_cast<SInt32>(reachingInto_.size()) ? reachingInto_[static_cast<size_t>(bar)] : kNone;
}

// Enters each reaching record under the bars after its own. A record in bar 2 with a reach of 3
// goes under bars 3, 4 and 5 in reachingInto_ and under bar 5 in endingAt_. If the score has only
// five bars, it goes under 3 and 4 and has no end entry.
void ReachIndex::Build(CScore& score)
{
    const SInt32 total = score.bars.GetCount();
    endingAt_.assign(static_cast<size_t>(std::max<SInt32>(total, 0)), {});
    reachingInto_.assign(static_cast<size_t>(std::max<SInt32>(total, 0)), {});
    // Bars from the last to the first, so that each list holds the latest bar first.
    for (SInt32 b = total - 1; b >= 0; --b) {
        CBar* bar = score.GetBar(b);
        // Records marked deleted are entered too, and FindBeamOf and FindSpanEndingAt test the
        // mark when they read an entry. That lets CollectLinkedSpans set and clear the mark
        // without making the index stale.
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
            const SInt32 reach = item->IsBeam() ? BeamView(*item).BarSpan() : item->GetEndBarOffset();
            if (reach <= 0)
                continue;
            // An offset is kept, not a pointer, so the entry does not depend on where the buffer
            // lies in memory.
            const Entry entry{b, static_cast<SInt32>(reinterpret_cast<UInt8*>(item) - bar->BufferBytes())};
            // Limits the entries to the largest allowed reach and to the last bar, so a huge
            // stored reach cannot run past the lists.
            const SInt32 last = std::min<SInt32>(b + std::min<SInt32>(reach, kLargestSpanReach), total - 1);
            for (SInt32 c = b + 1; c <= last; ++c)
                reachingInto_[static_cast<size_t>(c)].push_back(entry);
            if (b + reach >= total)
                continue;
            endingAt_[static_cast<size_t>(b + reach)].push_back(entry);
        }
    }
    generation_ = gGeneration;
    built_ = &score;
    bars_ = total;
}

// ---- Ties and glissandi -------------------------------------------------------------------------------------

CBarItem* CBar::FindLinkedSpan(CBarItem* note, SInt16 head, UInt8 spanType, bool atStart, bool fromEarlierBar)
{
    if (!note)
        return nullptr;
    const HeadItemView heads(*note);
    const SInt16 step = heads.Step(head), staffOffset = heads.StaffOffset(head), pitch = heads.Pitch(head);
    // Ties get two passes. The first refuses a tie that stores another pitch; the second goes by
    // place alone. For a note of pitch 62, a tie storing 60 is taken only when no tie with 62 or
    // with no pitch fits. Other spans start at the second pass.
    for (int pass = spanType == kTieType ? 0 : 1; pass < 2; ++pass) {
        CBarItem* found = FirstRecord(*this, [&](CBarItem& item) {
            if (item.type != spanType || !SameVoice(item, *note))
                return false;
            SpanView span(item);
            if (pass == 0 && span.StoredPitch() >= 0 && span.StoredPitch() != pitch)
                return false;
            if (atStart)
                return item.position == note->position && span.StartStep() == step && span.StartStaffOffset() == staffOffset;
            // When the search is made for a note in a later bar, the span must leave this bar;
            // otherwise it must end inside it. Without this test, equal positions in two different
            // bars would be confused.
            return span.EndPosition() == note->position && span.EndStep() == step &&
                   span.EndStaffOffset() == staffOffset && (span.EndBarOffset() != 0) == fromEarlierBar;
        });
        if (found) {
            // The search writes to the score: the tie or glissando found takes over the note's
            // pitch, so a tie matches on the first pass next time.
            SpanView(*found).SetStoredPitch(pitch);
            gHitBar = this;
            return found;
        }
    }
    return nullptr;
}

CBarItem* FindTieStartingAt(CBar* bar, CBarItem* note, SInt16 head)
{
    return bar ? bar->FindLinkedSpan(note, head, kTieType, true, false) : nullptr;
}

CBarItem* CBar::FindGlissandoStartingAt(CBarItem* note, SInt16 head)
{
    return FindLinkedSpan(note, head, kGlissandoType, true, false);
}

static CBar* PreviousBar(const CBar& bar)
{
    CScore* score = ScoreOfBar(bar);
    return score && bar.index > 0 && bar.index - 1 < score->bars.GetCount() ? score->GetBar(bar.index - 1) : nullptr;
}

CBarItem* FindTieEndingAt(CBar* bar, CBarItem* note, SInt16 head)
{
    if (!bar)
        return nullptr;
    // The note's own bar comes first, then the one before it. After a hit, gHitBar tells which of
    // the two holds the tie.
    if (CBarItem* tie = bar->FindLinkedSpan(note, head, kTieType, false, false))
        return tie;
    CBar* before = PreviousBar(*bar);
    return before ? before->FindLinkedSpan(note, head, kTieType, false, true) : nullptr;
}

CBarItem* FindGlissandoEndingAt(CBar* bar, CBarItem* note, SInt16 head)
{
    if (!bar || !note)
        return nullptr;
    // A note at time 0 has nothing before it in its bar, so its glissando is looked for only in
    // the bar before.
    if (note->time != 0)
        if (CBarItem* glissando = bar->FindLinkedSpan(note, head, kGlissandoType, false, false))
            return glissando;
    CBar* before = PreviousBar(*bar);
    return before ? before->FindLinkedSpan(note, head, kGlissandoType, false, true) : nullptr;
}

CBarItem* CBar::FindSpanPartner(CBarItem* span, SInt16 head, bool wantStart, SInt16* partnerHead)
{
    gHitBar = this;
    CScore* score = ScoreOfBar(*this);
    if (!span || !score)
        return nullptr;
    SpanView fields(*span);
    // The start and the end of a span are described by different fields, so step, position and
    // staff offset must all be taken from the same side.
    const SInt16 step = wantStart ? span->GetStep(0) : fields.EndStep();
    const SInt16 position = wantStart ? span->GetPosition() : span->GetEndPosition();
    const SInt16 staffOffset = wantStart ? fields.StartStaffOffset() : fields.EndStaffOffset();
    const SInt32 endBar = index + span->GetEndBarOffset();
    const bool tieOrGlissando = span->IsTie() || span->IsGlissando();
    SInt32 bars[2] = {index, wantStart ? index - 1 : index + 1};
    for (SInt32 b : bars) {
        if (b < 0 || b >= score->bars.GetCount() || (!wantStart && b > endBar))
            continue;
        // For the end note just the end bar is searched. An end bar offset of 0 leaves this bar
        // and 1 leaves the next; with 2 or more neither candidate fits and the answer is null.
        if (!wantStart && b != endBar)
            continue;
        CBar* bar = score->GetBar(b);
        SInt16 answerHead = 0;
        CBarItem* note = FirstRecord(*bar, [&](CBarItem& item) {
            if (!item.IsNote() || !SameVoice(item, *span) || item.position != position)
                return false;
            const HeadItemView heads(item);
            // A tie or glissando joins single heads of a chord, so each head is compared, and it
            // must also carry the mark for that direction. Other spans look only at the first
            // head.
            if (tieOrGlissando) {
                for (SInt16 h = 0; h < heads.HeadCount(); ++h) {
                    const bool marked = span->IsTie() ? (wantStart ? heads.TieStarts(h) : heads.TieEnds(h))
                                                      : (wantStart ? heads.GlissandoStarts(h) : heads.GlissandoEnds(h));
                    if (heads.Step(h) == step && heads.StaffOffset(h) == staffOffset && marked) {
                        answerHead = h;
                        return true;
                    }
                }
                return false;
            }
            if (heads.StaffOffset(0) != staffOffset)
                return false;
            if (span->IsTieType())
                return wantStart ? span->HasStartMark(&item, 0) : span->HasEndMark(&item, 0);
            return true;
        });
        if (note) {
            // From here gHitBar is the bar of the note, not of the span; the tie walks go on from
            // it. When nothing is found it stays at this bar and partnerHead is not written.
            gHitBar = bar;
            if (partnerHead)
                *partnerHead = answerHead;
            return note;
        }
    }
    return nullptr;
}

CBarItem* FollowTieForward(CBar* bar, CBarItem* note, SInt16 head, SInt16* endHead)
{
    CBarItem* tie = FindTieStartingAt(bar, note, head);
    return tie ? bar->FindSpanPartner(tie, head, false, endHead) : nullptr;
}

CBarItem* CBar::FollowTieBack(CBarItem* note, SInt16 head, SInt16* startHead)
{
    CBarItem* tie = FindTieEndingAt(this, note, head);
    if (!tie)
        return nullptr;
    // The tie may lie in the bar before, so the partner search has to start from the bar that
    // FindTieEndingAt left in gHitBar.
    return gHitBar->FindSpanPartner(tie, head, true, startHead);
}

SInt32 CBar::TiedDuration(CBarItem* note, SInt16 head, TiePoint* first, TiePoint* last)
{
    // The walk changes the current bar, and it is put back before any return. If there was none,
    // this bar stays current.
    CBar* keptBar = gCurrentBar;
    MakeBarCurrent(this);
    CScore* score = ScoreOfBar(*this);
    CBar* firstBar = this;
    CBarItem* firstNote = note;
    SInt16 firstHead = head;
    // A chain of ties from stored data could loop; no chain is longer than the records it has.
    SInt32 steps = 0;
    const SInt32 limit = score ? 64 * (score->bars.GetCount() + 1) : 64;
    while (firstNote && HeadItemView(*firstNote).TieEnds(firstHead) && steps++ < limit) {
        SInt16 h = 0;
        CBarItem* before = firstBar->FollowTieBack(firstNote, firstHead, &h);
        if (!before)
            break;
        // Must be read before the next search, which overwrites gHitBar.
        firstBar = gHitBar;
        firstNote = before;
        firstHead = h;
    }
    // The forward walk starts at the first note of the chain, not at the note given, so it covers
    // the whole chain.
    CBar* lastBar = firstBar;
    CBarItem* lastNote = firstNote;
    SInt16 lastHead = firstHead;
    steps = 0;
    while (lastNote && HeadItemView(*lastNote).TieStarts(lastHead) && steps++ < limit) {
        SInt16 h = 0;
        CBarItem* after = FollowTieForward(lastBar, lastNote, lastHead, &h);
        if (!after)
            break;
        lastBar = gHitBar;
        lastNote = after;
        lastHead = h;
    }
    if (keptBar)
        MakeBarCurrent(keptBar);
    // On this path the answer is 0, and first and last are not written.
    if (!firstNote || !lastNote || !score)
        return 0;
    const SInt32 lastEnd = lastNote->time + HeadItemView(*lastNote).Duration(lastHead);
    // Times count from each bar's own start, so the lengths of the bars in between are added. With
    // a first note at 1440 in a bar of 1920 and a last note at 0 in the next bar lasting 960, this
    // is 960 - 1440 = -480, and adding 1920 gives 1440.
    SInt32 total = lastEnd - firstNote->time;
    for (SInt32 b = firstBar->index; b < lastBar->index; ++b)
        total += score->GetBar(b)->metreLength;
    if (first)
        *first = TiePoint{firstBar->index, firstNote->time};
    // The time given for the last point is where the last note ends, not where it starts.
    if (last)
        *last = TiePoint{lastBar->index, lastEnd};
    return total;
}

// ---- Beams -----------------------------------------------------------------------------------------------

CBarItem* CBar::FindBeamOf(CBarItem* head)
{
    gHitBar = this;
    CScore* score = ScoreOfBar(*this);
    if (!head)
        return nullptr;
    const HeadItemView heads(*head);
    // A head beamed from an earlier bar has no beam record in this one. The index gives the
    // records that end here, latest bar first, so the nearest fitting beam wins.
    if (heads.IsBeamedFromEarlierBar()) {
        if (!score)
            return nullptr;
        for (const ReachIndex::Entry& entry : score->reach.EndingAt(*score, index)) {
            CBar* bar = score->GetBar(entry.bar);
            CBarItem* beam = RecordAt(*bar, entry.offset);
            // The index mixes all kinds of reaching records and includes deleted ones, so kind,
            // mark and voice are tested here.
            if (!beam || !beam->IsBeam() || beam->IsDeleted() || !SameVoice(*beam, *head))
                continue;
            BeamView fields(*beam);
            if (fields.IsGrace() == heads.IsGrace() && entry.bar + fields.BarSpan() == index &&
                fields.EndPosition() >= head->position) {
                gHitBar = bar;
                return beam;
            }
        }
        return nullptr;
    }
    return FirstRecord(*this, [&](CBarItem& item) {
        if (!item.IsBeam() || !SameVoice(item, *head))
            return false;
        BeamView fields(item);
        // A beam that leaves the bar has its end position measured in a later bar, so it is not
        // compared with the head. A beam from 768 to 128 in the next bar still covers a head at
        // 900.
        return fields.IsGrace() == heads.IsGrace() && fields.StartPosition() <= head->position &&
               (fields.EndPosition() >= head->position || fields.BarSpan() > 0);
    });
}

CBarItem* FindBeamStartingAt(CBarItem* head)
{
    // The head must lie in the current bar. One beamed from an earlier bar cannot start a beam, so
    // the answer for it is null.
    CBar* bar = gCurrentBar;
    if (!bar || !head || HeadItemView(*head).IsBeamedFromEarlierBar())
        return nullptr;
    return FirstRecord(*bar, [&](CBarItem& item) {
        return item.IsBeam() && SameVoice(item, *head) && BeamView(item).StartPosition() == head->position &&
               item.time == head->time;
    });
}

CBarItem* FindBeamEndingAt(CBarItem* head)
{
    CBar* bar = gCurrentBar;
    if (!bar || !head)
        return nullptr;
    if (HeadItemView(*head).IsBeamedFromEarlierBar()) {
        CBarItem* beam = bar->FindBeamOf(head);
        return beam && BeamView(*beam).EndPosition() == head->position ? beam : nullptr;
    }
    // The bar searched is the one the last search left in gHitBar, and the current bar only when
    // there is none. The answer thus depends on the calls made before.
    CBar* in = gHitBar ? gHitBar : bar;
    return FirstRecord(*in, [&](CBarItem& item) {
        return item.IsBeam() && SameVoice(item, *head) && BeamView(item).EndPosition() == head->position;
    });
}

// ---- Spans, tuplets, octave lines ------------------------------------------------------------------------------

CBarItem* CBar::FindSpanStartingAt(CBarItem* head, SInt16 kind)
{
    if (!head)
        return nullptr;
    return FirstRecord(*this, [&](CBarItem& item) {
        return (item.IsTieType() || item.IsCresc()) && SpanMatchesKind(item, kind) && SameVoice(item, *head) &&
               item.GetPosition() == head->position;
    });
}

CBarItem* CBar::FindSpanEndingAt(CBarItem* head, SInt16 kind)
{
    if (!head)
        return nullptr;
    // The position alone is not enough, since it repeats in every bar. A span in bar 4 with an end
    // bar offset of 2 and end position 512 matches a head at 512 in bar 6, but not one at 512 in
    // bar 4.
    auto matches = [&](CBarItem& item, SInt32 barIndex) {
        return (item.IsTieType() || item.IsCresc()) && SpanMatchesKind(item, kind) && SameVoice(item, *head) &&
               item.GetEndPosition() == head->position && barIndex + item.GetEndBarOffset() == index;
    };
    if (CBarItem* own = FirstRecord(*this, [&](CBarItem& item) { return matches(item, index); })) {
        gHitBar = this;
        return own;
    }
    CScore* score = ScoreOfBar(*this);
    if (!score)
        return nullptr;
    // Reached only when no span of this bar fits. The lists run from the latest bar back, so the
    // span that starts nearest wins.
    for (const ReachIndex::Entry& entry : score->reach.EndingAt(*score, index)) {
        CBar* bar = score->GetBar(entry.bar);
        CBarItem* item = RecordAt(*bar, entry.offset);
        if (item && !item->IsDeleted() && matches(*item, entry.bar)) {
            gHitBar = bar;
            return item;
        }
    }
    return nullptr;
}

CBarItem* CBar::FindSpanStartNote(CBarItem* span)
{
    if (!span)
        return nullptr;
    const SInt16 staffOffset = SpanView(*span).StartStaffOffset();
    return FirstRecord(*this, [&](CBarItem& item) {
        // A rest has no heads and its staff offset reads as 0, so it can match only a span whose
        // start offset is 0.
        return item.IsNoteOrRest() && SameVoice(item, *span) && HeadItemView(item).StaffOffset(0) == staffOffset &&
               item.position == span->position && span->HasStartMark(&item, 0);
    });
}

CBarItem* FindSpanEndNote(CBarItem* span)
{
    CBar* bar = gCurrentBar;
    CScore* score = bar ? ScoreOfBar(*bar) : nullptr;
    if (!span || !score)
        return nullptr;
    // The span must lie in the current bar, as its end bar offset is counted from there. Unlike
    // FindSpanPartner, this follows a span over any number of bars.
    const SInt32 b = bar->index + span->GetEndBarOffset();
    if (b < 0 || b >= score->bars.GetCount())
        return nullptr;
    CBar* endBar = score->GetBar(b);
    // Set before the search, so gHitBar is the end bar even when no note is found there.
    gHitBar = endBar;
    const SInt16 staffOffset = SpanView(*span).EndStaffOffset();
    const SInt16 position = span->GetEndPosition();
    return FirstRecord(*endBar, [&](CBarItem& item) {
        return item.IsNoteOrRest() && SameVoice(item, *span) && HeadItemView(item).StaffOffset(0) == staffOffset &&
               item.position == position && span->HasEndMark(&item, 0);
    });
}

CBarItem* CBar::FindTupletAt(CBarItem* head, bool last)
{
    if (!head)
        return nullptr;
    CBarItem* found = nullptr;
    FirstRecord(*this, [&](CBarItem& item) {
        if (item.IsTuplet() && SameVoice(item, *head) && item.GetPosition() <= head->position &&
            item.GetEndPosition() >= head->position) {
            found = &item;
            // Answering true stops at the first tuplet that covers the head. With last set, the
            // walk goes on and each later match replaces the one before.
            return !last;
        }
        return false;
    });
    return found;
}

CBarItem* CBar::FindMatchingOttava(CBarItem* ottava)
{
    if (!ottava || ottava->length < 18)
        return nullptr;
    const UInt8* own = reinterpret_cast<const UInt8*>(ottava);
    for (CBarItem* item = Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        // The item given is a candidate itself, even when it is marked deleted. If it lies in this
        // bar, the answer is that item or a matching one before it in the buffer.
        if (item->IsDeleted() && item != ottava)
            continue;
        const UInt8* other = reinterpret_cast<const UInt8*>(item);
        if (item->IsOttava() && item->length >= 18 && item->GetTrack() == ottava->GetTrack() && other[15] == own[15] &&
            std::memcmp(other + 16, own + 16, 2) == 0)
            return item;
    }
    return nullptr;
}

CBarItem* CBar::FindNextOfKind(CBarItem* item, SInt16* barIndex)
{
    CScore* score = ScoreOfBar(*this);
    // Holds the number of the bar searched last, so when nothing is found in a score it ends at
    // the last bar.
    if (barIndex)
        *barIndex = index;
    if (!item)
        return nullptr;
    auto same = [&](CBarItem& other) {
        return other.type == item->type && SameVoice(other, *item) &&
               (!item->IsNote() || HeadItemView(other).IsGrace() == HeadItemView(*item).IsGrace());
    };
    // In the item's own bar only a greater position counts, so others at the same position are
    // passed over. In later bars the first match in buffer order is taken.
    if (CBarItem* here = FirstRecord(*this, [&](CBarItem& other) { return same(other) && other.position > item->position; }))
        return here;
    for (SInt32 b = index + 1; score && b < score->bars.GetCount(); ++b) {
        if (barIndex)
            *barIndex = ToI16(b);
        if (CBarItem* later = FirstRecord(*score->GetBar(b), same))
            return later;
    }
    return nullptr;
}

CBarItem* CBar::FindNearestNoteOrRest(SInt16 track, SInt16 voice, SInt16 position)
{
    CBarItem* best = nullptr;
    SInt32 distance = 0;
    FirstRecord(*this, [&](CBarItem& item) {
        if (!item.IsNoteOrRest() || item.GetTrack() != track || item.GetVoice() != voice)
            return false;
        const SInt32 d = std::abs(item.position - position);
        // The strict comparison keeps the earlier record when two are equally near: for position
        // 300, of records at 200 and 400 the one first in the buffer wins.
        if (!best || d < distance) {
            best = &item;
            distance = d;
        }
        return false;
    });
    return best;
}

CBarItem* CBar::FindNoteOrRestAt(SInt16 track, SInt16 voice, SInt16 position)
{
    return FirstRecord(*this, [&](CBarItem& item) {
        return item.IsNoteOrRest() && item.GetTrack() == track && item.GetVoice() == voice && item.position == position;
    });
}

CBarItem* CBar::FindNoteAtTime(SInt16 track, SInt16 voice, SInt16 time)
{
    return FirstRecord(*this, [&](CBarItem& item) {
        return item.IsNote() && item.GetTrack() == track && item.GetVoice() == voice && item.time == time;
    });
}

SInt16 CBar::CollectLinkedSpans(CBarItem* head, CBarItem** out, SInt16 which, SInt16 room)
{
    if (!head)
        return 0;
    const HeadItemView heads(*head);
    auto search = [&]() -> CBarItem* {
        // The head's own marks are asked first, so a head without the mark costs no search.
        switch (which) {
        case kSpansEndingAt: return heads.HasSlurEnd() || heads.HasBendEnd() ? FindSpanEndingAt(head, kAnyBendOrSlur) : nullptr;
        case kSpansStartingAt:
            return heads.HasSlurStart() || heads.HasBendStart() ? FindSpanStartingAt(head, kAnyBendOrSlur) : nullptr;
        case kTupletsAt: return heads.InTuplet() ? FindTupletAt(head, false) : nullptr;
        case kBeamsAt: return heads.IsBeamed() ? FindBeamOf(head) : nullptr;
        default: return nullptr;
        }
    };
    SInt16 n = 0;
    // Each record found is marked deleted so that the next search finds another; the marks go
    // again at the end.
    while (n < room) {
        CBarItem* found = search();
        if (!found)
            break;
        found->itemFlags |= kItemDeleted;
        out[n++] = found;
    }
    // The searches pass over deleted records, so none of those collected had the mark before, and
    // clearing it restores them exactly. Nothing may return between the marking and this loop.
    for (SInt16 i = 0; i < n; ++i)
        out[i]->itemFlags &= static_cast<UInt8>(~kItemDeleted);
    return n;
}

// Drops the marks of a head that no longer has a span, tuplet or beam to go with them. It never
// sets a mark, and its searches can move gHitBar.
void CBar::CheckHeadLinks(CBarItem* head)
{
    if (!head)
        return;
    HeadItemView heads(*head);
    auto endsHere = [&](SInt16 kind) { return FindSpanEndingAt(head, kind) != nullptr; };
    auto startsHere = [&](SInt16 kind) { return FindSpanStartingAt(head, kind) != nullptr; };
    if (heads.HasBendEnd() && !endsHere(kAnyBend))
        heads.ClearMark(0x04);
    if (heads.HasBendStart() && !startsHere(kAnyBend))
        heads.ClearMark(0x08);
    if (heads.HasSlurEnd() && !endsHere(kSlurType))
        heads.ClearMark(0x01);
    if (heads.HasSlurStart() && !startsHere(kSlurType))
        heads.ClearMark(0x02);
    if (heads.InTuplet() && !FindTupletAt(head, false))
        heads.ClearFlag16(0x10);
    if (heads.IsBeamed() && !FindBeamOf(head))
        heads.ClearFlag16(0x08);
}

// ---- The item under a point ------------------------------------------------------------------------------------

CBarItem* CBar::FindItemAt(Point point, ScoreCursor& cursor)
{
    gHitPart = 0;
    gHitKind = 23;
    gHitBar = this;
    MakeBarCurrent(this);
    if (gArtist)
        gArtist->UseMusicFont(gStaffSize);
    CScore* score = ScoreOfBar(*this);
    if (!score)
        return nullptr;
    // Only the track, its staff and its index are written to the cursor; bar, line and page stay
    // as the caller gave them. On a miss gHitItem keeps its earlier value.
    auto answer = [&](CBarItem* item) {
        gHitItem = item;
        cursor.trackIndex = item->GetTrack();
        cursor.staff = GetStaff(item->GetTrack());
        cursor.track = GetTrack(item->GetTrack());
        return item;
    };
    // In a bar with a multi-bar rest count only tempo marks, texts and key signatures can be hit.
    if (multiRestCount > 0) {
        CBarItem* hit = FirstRecord(*this, [&](CBarItem& item) {
            return (item.IsTempo() || item.type == kTextType || item.IsKeySig()) && !(item.itemFlags & kItemHidden) &&
                   !item.IsData() && item.HitTest(point);
        });
        return hit ? answer(hit) : nullptr;
    }
    if (barFlags & kBarHiddenInRest)
        return nullptr;
    const SInt16 page = GetPageIndex();
    const CLine* line = GetLine();
    const SInt32 lineIndex = line ? line->index : -1;
    const bool cursorPage = page == cursor.pageIndex;
    // Decides by place whether an item is worth a hit test at all. Items of the cursor's bar that
    // are not head items pass at once; those of other bars must be able to reach the point.
    auto tries = [&](CBarItem& item) {
        if (item.IsHeadItem()) {
            if (!cursorPage)
                return false;
            // Within a quarter of the bar's width from the point, the track decides: it may be at
            // most two away from the cursor's. In a bar 400 wide, an item 90 from the point is
            // judged this way.
            if (std::abs(PositionToX(item.position) - point.h) <= totalWidth / 4)
                return std::abs(item.GetTrack() - cursor.trackIndex) <= 2;
            if (!line)
                return false;
            if (lineIndex == cursor.lineIndex - 1)
                return item.GetTrack() == line->FirstVisibleStaff();
            if (lineIndex == cursor.lineIndex + 1)
                return item.GetTrack() == line->LastVisibleStaff();
            return false;
        }
        const bool reachesLater = item.GetEndBarOffset() > 0;
        if (index == cursor.barIndex)
            return true;
        if (cursorPage) {
            if (item.type == kTextType || item.IsDynamic() || item.IsPict() || reachesLater)
                return true;
            if (std::abs(lineIndex - cursor.lineIndex) > 1)
                return false;
            const bool neighbour = lineIndex != cursor.lineIndex;
            if (item.IsBeam())
                return neighbour;
            if (!item.IsTieType())
                return true;
            if (item.IsBend())
                return false;
            Rect bounds;
            item.GetBounds(&bounds);
            return point.v >= bounds.top && point.v < bounds.bottom && point.h >= bounds.left && point.h < bounds.right;
        }
        // From an earlier page only items that reach the cursor's bar are tried: one in bar 10
        // with an end bar offset of 3 is tried for bar 12, but not for bar 14. Later pages give
        // nothing.
        if (page < cursor.pageIndex)
            return index + item.GetEndBarOffset() >= cursor.barIndex;
        return false;
    };
    // The first record in buffer order that passes every test is the answer, even if a later one
    // is nearer to the point.
    for (CBarItem* item = Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        // A hidden item can be hit only while it is selected.
        if (item->IsDeleted() || item->IsData() || ((item->itemFlags & kItemHidden) && !(item->itemFlags & kItemSelected)))
            continue;
        item->PrepareDraw();
        if (!tries(*item) || !score->IsVoiceShown(item->GetVoice()))
            continue;
        if (item->IsKeySig() && item->length > 17 && (reinterpret_cast<const UInt8*>(item)[17] & 0x01))
            continue;
        if (!item->HitTest(point))
            continue;
        // Read after the hit test. The hit counts when that bar is on the cursor's page or the
        // item reaches a later bar; otherwise the walk goes on.
        const CBar* hitBar = gHitBar ? gHitBar : this;
        if (hitBar->GetPageIndex() == cursor.pageIndex || item->GetEndBarOffset() > 0)
            return answer(item);
    }
    return nullptr;
}
