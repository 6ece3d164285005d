// Notes: the notated notes and chords of a voice.

#include "notation/framework/ScorePrefs.h"
#include "notation/score/Bar.h"
#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"
#include "notation/score/clef_key_services.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Gives notes their behaviour as bar items: it orders and spaces the heads of a chord and keeps
// the ties, glissandi, beams, tuplets and other spans around a note in step when the note changes.
// LayoutNote does the spacing and stores its results in the heads as order, column, dot offset and
// accidental distance, which the drawing code then reads. The class object routes calls on a bar
// item to that layout, to the drawing methods of CNote, or to searches for related items. Those
// searches start from gCurrentBar, so it has to be the note's own bar; without one, the related
// items are left alone.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// The related items a note invalidates, and those whose bars a note's range takes in.
constexpr SInt16 kMostRelatedInvalidated = 128, kMostRelatedInRange = 256;

SInt16 PreferredDistance() { return gScorePrefs ? gScorePrefs->defaultAccidentalDistance : SInt16{4}; }

// The distance is stored in one byte, so results outside 0 to 255 are held at the nearest end and
// do not wrap: 4 - 24 becomes 0, not 236.
void SetDistance(NoteHead& head, SInt32 distance) { head.accidentalDistance = static_cast<UInt8>(std::clamp<SInt32>(distance, 0, 255)); }

bool LeftOfStem(const NoteHead& head) { return (head.links & 0x20) != 0; }

// The range has to agree with IsFretShape in NoteDrawing.cpp, where the fret printed is the code
// less 32, so 32 to 57 mean frets 0 to 25.
bool IsTablatureShape(UInt8 shape) { return shape >= 32 && shape <= 57; }

// Places several shown accidentals of a chord in columns to the left of its heads.
void PlaceAccidentals(CRawNote& note, const std::vector<SInt16>& hitHeads, const std::vector<SInt16>& shown)
{
    struct Range {
        SInt32 top, bottom, position;
    };
    // Each column lists the stretches of staff steps already taken in it. Column 0 is nearest the
    // heads, and each further one lies 24 distance units more to the left.
    std::array<std::vector<Range>, 8> columns;
    // Taking off 32 steps for each staff offset puts heads of different staves on one scale, far
    // enough apart that an accidental on one staff does not usually block one on another.
    auto effective = [&](SInt16 h) {
        const NoteHead& head = note.Head(h);
        return static_cast<SInt32>(head.Position()) - 32 * head.StaffOffset();
    };
    // A head pushed to the left of the stem stands where the nearest accidentals would go, so it
    // takes up its own step and one on either side in column 0 before any accidental is placed.
    for (SInt16 h : hitHeads)
        if (LeftOfStem(note.Head(h))) {
            const SInt32 p = effective(h);
            columns[0].push_back({p + 1, p - 1, p});
        }
    // The shown heads arrive from the top down. With three of them the outer two are placed first
    // and the middle one last, so the middle one gives way when they collide.
    std::vector<SInt16> order = shown;
    if (order.size() == 3)
        std::swap(order[1], order[2]);
    const SInt16 base = PreferredDistance();
    for (SInt16 h : order) {
        NoteHead& head = note.Head(h);
        const SInt32 p = effective(h);
        // An accidental takes three steps above and below its head, but a flat takes just one
        // below, so another accidental can sit closer under it.
        const Range own{p + 3, head.Accidental() == kFlat ? p - 1 : p - 3, p};
        // Column 8 means that no column was free. The accidental then gets distance 8 * 24 + base,
        // and its range is recorded nowhere, as there is no ninth list.
        SInt16 column = 8;
        for (SInt16 c = 0; c < 8; ++c) {
            bool blocked = false;
            // Ranges that touch count as overlapping, but accidentals six or more steps apart may
            // share a column. Two sharps at steps 4 and 0 have ranges 7..1 and 3..-3 and collide,
            // so the second goes to column 1; at steps 6 and 0 the ranges meet at 3, yet both stay
            // in column 0.
            for (const Range& r : columns[static_cast<size_t>(c)])
                if (r.top >= own.bottom && own.top >= r.bottom && std::abs(r.position - p) < 6)
                    blocked = true;
            if (!blocked) {
                column = c;
                break;
            }
        }
        SetDistance(head, column * 24 + base);
        if (column < 8)
            columns[static_cast<size_t>(column)].push_back(own);
    }
    // Pulls accidentals back towards the heads when the outer pair is nearly far enough apart to
    // share a column. With a base of 4, one placed in column 1 at 28 returns to 4 for a gap of
    // five steps, or to 16 for a gap of four when the other accidental's code is kFlat or above.
    // Any other gap takes off nothing.
    auto nearer = [&](SInt16 first, SInt16 other, std::initializer_list<SInt16> moved) {
        const NoteHead& a = note.Head(first);
        const NoteHead& b = note.Head(other);
        if (a.Accidental() < kNatural || a.StaffOffset() != b.StaffOffset())
            return;
        SInt16 by = 0;
        if (a.Position() - b.Position() == 5)
            by = 24;
        else if (a.Position() - b.Position() == 4 && b.Accidental() >= kFlat)
            by = 12;
        for (SInt16 m : moved)
            SetDistance(note.Head(m), note.Head(m).accidentalDistance - by);
    };
    if (shown.size() == 2)
        nearer(shown[0], shown[1], {shown[1]});
    else if (shown.size() == 3)
        nearer(shown[0], shown[2], {shown[1], shown[2]});
    // With five or more accidentals the lowest three are rearranged when the middle one stands
    // further out than the one above it. Distances 4, 52, 28 become 52, 4, 28, while 4, 28, 52
    // become 4, 52, 28. Whole distances are exchanged, so no new column comes into use.
    if (shown.size() >= 5) {
        NoteHead& a = note.Head(shown[shown.size() - 3]);
        NoteHead& b = note.Head(shown[shown.size() - 2]);
        NoteHead& c = note.Head(shown[shown.size() - 1]);
        if (a.accidentalDistance < b.accidentalDistance) {
            if (c.accidentalDistance < b.accidentalDistance)
                std::swap(a.accidentalDistance, b.accidentalDistance);
            else
                std::swap(b.accidentalDistance, c.accidentalDistance);
        }
    }
    // Parentheses need room on both sides. The accidental moves out by 3, and neighbours within
    // five steps that already stood further out move on by 24, or by 54 past a double flat. With
    // distances 4 and 28 the result is 7 and 52. The comparison uses the distance from before the
    // shift, so accidentals in the same column stay put.
    for (SInt16 h : shown) {
        NoteHead& paren = note.Head(h);
        if (!(paren.accidentalByte & kAccidentalParenthesised))
            continue;
        const SInt32 own = paren.accidentalDistance;
        SetDistance(paren, own + 3);
        for (SInt16 other : shown) {
            NoteHead& o = note.Head(other);
            if (other != h && o.accidentalDistance > own && std::abs(o.Position() - paren.Position()) < 6)
                SetDistance(o, o.accidentalDistance + (paren.Accidental() == kDoubleFlat ? 54 : 24));
        }
    }
}

// Recomputes everything the drawing code takes from the heads. The heads may change places, so a
// head index or NoteHead reference obtained before this call can mean a different head afterwards.
void LayoutNote(CRawNote& note)
{
    note.trackByte &= static_cast<UInt8>(~kItemRelayout);
    note.SetFlag16(kHeadRightOfStem, false);
    const SInt16 n = note.HeadCount();
    if (n == 0)
        return;
    if (n == 1) {
        NoteHead& head = note.Head(0);
        head.SetColumn(0);
        // Dots belong in a space. An even position is a line, so the dot goes one step up; an odd
        // position is already a space and needs no offset.
        head.SetDotOffset((head.Position() & 1) == 0 ? 1 : 0);
        // While gKeepAccidentals is set the stored distances stand, here and in the chord case
        // below.
        if (!gKeepAccidentals)
            SetDistance(head, PreferredDistance() + ((head.accidentalByte & kAccidentalParenthesised) ? 12 : 0));
        note.SetFlag19(kNoteTablatureHeads, IsTablatureShape(head.Shape()));
        return;
    }
    // Heads from the stem's root: rising with the stem up, falling with it down; heads that
    // cannot be hit last, heads of a lower staff before those of a higher one.
    const bool up = note.IsStemUp();
    // After sorting, head 0 is the stem's root, and the stem and flag drawing relies on that by
    // measuring from Head(0). Staff offset is compared before position because positions on
    // different staves cannot be compared directly.
    const auto before = [&](const NoteHead& a, const NoteHead& b) {
        if (a.IsHitTestable() != b.IsHitTestable())
            return a.IsHitTestable();
        if (a.StaffOffset() != b.StaffOffset())
            return a.StaffOffset() > b.StaffOffset();
        return up ? a.Position() < b.Position() : a.Position() > b.Position();
    };
    // Every note written is laid out, and most chords are a few heads: those are ordered in
    // place (keeping equal heads in their order, as the stable sort does).
    if (n <= 16) {
        NoteHead* first = &note.Head(0);
        for (SInt16 k = 1; k < n; ++k) {
            NoteHead moving;
            std::memcpy(&moving, first + k, sizeof moving);
            SInt16 at = k;
            // The test is strict, so an equal head stops the search and the two keep their order.
            while (at > 0 && before(moving, first[at - 1])) {
                std::memcpy(first + at, first + at - 1, sizeof moving);
                --at;
            }
            std::memcpy(first + at, &moving, sizeof moving);
        }
    } else {
        std::vector<NoteHead> heads(&note.Head(0), &note.Head(0) + n);
        std::stable_sort(heads.begin(), heads.end(), before);
        std::memcpy(&note.Head(0), heads.data(), heads.size() * sizeof(NoteHead));
    }
    note.SetFlag19(kNoteTablatureHeads, false);
    // From the top head down (the lists' storage is kept from note to note).
    static thread_local std::vector<SInt16> hit, shown;
    hit.clear();
    shown.clear();
    for (SInt16 k = 0; k < n; ++k) {
        // With the stem up the stored order rises, so it is read backwards. Either way the two
        // lists run downwards within each staff, which the handling of seconds and
        // PlaceAccidentals depend on.
        const SInt16 h = up ? ToI16(n - 1 - k) : k;
        NoteHead& head = note.Head(h);
        if (IsTablatureShape(head.Shape()))
            note.SetFlag19(kNoteTablatureHeads, true);
        head.SetColumn(0);
        // Cleared for every head first, because the placement below sets a distance just for heads
        // whose accidental is shown.
        if (!gKeepAccidentals)
            head.accidentalDistance = 0;
        head.SetDotOffset((head.Position() & 1) == 0 ? 1 : 0);
        if (head.IsHitTestable()) {
            hit.push_back(h);
            if (head.Accidental() != 0 && head.AccidentalShown())
                shown.push_back(h);
        }
    }
    // Seconds: the second head of a pair goes to the other side of the stem.
    if (!up) {
        // Works down from the root. A head moves left only if the one above it stayed in column 0,
        // so a cluster alternates: at steps 5, 4, 3 just the 4 moves.
        for (size_t k = 1; k < hit.size(); ++k) {
            NoteHead& upper = note.Head(hit[k - 1]);
            NoteHead& lower = note.Head(hit[k]);
            const SInt16 gap = ToI16(upper.Position() - lower.Position());
            if (lower.StaffOffset() == upper.StaffOffset() && (gap == 0 || gap == 1) && upper.Column() == 0) {
                lower.SetColumn(kHeadColumnLeft);
                // The lower head's dot goes down instead of up, or it would land on its
                // neighbour's. With heads at 5 and 4, the upper dot is at 5 and the lower one goes
                // to 3.
                if ((lower.Position() & 1) == 0)
                    lower.SetDotOffset(-1);
            }
        }
    } else {
        // The mirror of the loop above, working up from the lowest head, with the upper head of a
        // pair going right. The condition tests k before lowering it, so lists of no heads or one
        // head skip the loop without the unsigned index wrapping into use.
        for (size_t k = hit.size(); k-- > 1;) {
            NoteHead& lower = note.Head(hit[k]);
            NoteHead& upper = note.Head(hit[k - 1]);
            const SInt16 gap = ToI16(upper.Position() - lower.Position());
            if (lower.StaffOffset() == upper.StaffOffset() && (gap == 0 || gap == 1) && lower.Column() == 0) {
                upper.SetColumn(kHeadColumnRight);
                // DrawDots reads this flag to push all the note's dots out past the displaced
                // head.
                note.SetFlag16(kHeadRightOfStem, true);
                if ((lower.Position() & 1) == 0)
                    lower.SetDotOffset(-1);
            }
        }
    }
    if (gKeepAccidentals || shown.empty())
        return;
    // A lone accidental needs no columns, just one extra step of 24 if a head left of the stem is
    // in its way. With the stem down, a sharp at step 2 is moved out by such a head at steps -1 to
    // 5; for other accidentals the reach starts at step 0. With a base of 4 and no parentheses it
    // ends at 28.
    if (shown.size() == 1) {
        NoteHead& head = note.Head(shown[0]);
        SInt32 distance = (head.accidentalByte & kAccidentalParenthesised) ? 12 : 0;
        if (LeftOfStem(head)) {
            distance += 24;
        } else if (!up) {
            const SInt16 below = head.Accidental() == kSharp ? 3 : 2;
            for (SInt16 h : hit) {
                const NoteHead& other = note.Head(h);
                if (h != shown[0] && LeftOfStem(other) && other.Position() >= head.Position() - below &&
                    other.Position() <= head.Position() + 3) {
                    distance += 24;
                    break;
                }
            }
        }
        SetDistance(head, distance + PreferredDistance());
        return;
    }
    PlaceAccidentals(note, hit, shown);
}

class CNoteClass final : public CRawNoteClass {
public:
    void PlaceAt(CBarItem& item, const ScoreCursor& cursor) const override
    {
        CRawNoteClass::PlaceAt(item, cursor);
        // Set after the base call, so this type stands whatever the base placement left there.
        item.type = kNoteType;
    }
    void UpdateLayout(CBarItem& item) const override { LayoutNote(static_cast<CRawNote&>(item)); }
    void CycleDots(CRawHead& item) const override
    {
        CRawNoteClass::CycleDots(item);
        auto& note = static_cast<CRawNote&>(item);
        // Each head carries its own copy of the duration, so a change of dots has to be written to
        // them all before the new layout.
        const SInt32 duration = static_cast<SInt32>(note.GetDuration());
        for (SInt16 h = 0; h < note.HeadCount(); ++h)
            note.Head(h).duration = duration;
        note.UpdateLayout();
    }
    SInt16 GatherRelated(CRawHead& item, CBarItem** out, SInt16 room, bool marks) const override;
    void DeleteHead(CRawNote& note, SInt16 head) const override;
    void MoveHeadStep(CRawNote& note, SInt16 head, SInt16 n) const override;
    void Draw(CScoreItem& item) const override { static_cast<CNote&>(item).DrawNote(); }
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16 part) const override
    {
        *rect = static_cast<CNote&>(item).PartBounds(part);
    }
    bool HitTest(CScoreItem& item, Point point) const override { return static_cast<CNote&>(item).HitTestNote(point); }
    // The selected heads take the size; the note's own size is it only when every head does.
    void SetSizePercent(CScoreItem& item, UInt8 percent) const override
    {
        auto& note = static_cast<CRawNote&>(item);
        // 0 stands for full size throughout, which is why 100 is not stored. With two of three
        // heads selected and 75 asked for, those two get 75 and the note's own size returns to 0.
        const UInt8 stored = percent == 100 ? 0 : percent;
        bool all = true;
        for (SInt16 h = 0; h < note.HeadCount(); ++h) {
            if (note.Head(h).IsSelected())
                note.Head(h).accidentalSize = stored;
            else
                all = false;
        }
        note.sizePercent = all ? stored : UInt8{0};
    }
    void InvalidateRelated(CScoreItem& item) const override
    {
        CBarItem* related[kMostRelatedInvalidated];
        const SInt16 n = GatherRelated(static_cast<CRawHead&>(item), related, kMostRelatedInvalidated, false);
        for (SInt16 i = 0; i < n; ++i)
            related[i]->Invalidate();
    }
    // From the note's bar to the last bar a related item reaches; the caller presets the last.
    void GetBarRange(const CBarItem& item, SInt16* first, SInt16* last, const CBar* bar) const override
    {
        *first = bar ? bar->index : SInt16{0};
        CBarItem* related[kMostRelatedInRange];
        const SInt16 n = GatherRelated(static_cast<CRawHead&>(const_cast<CBarItem&>(item)), related, kMostRelatedInRange, false);
        // The last bar can only be raised here. With the note in bar 5, an item ending two bars on
        // makes it at least 7; with nothing related, the caller's value stays.
        for (SInt16 i = 0; i < n; ++i)
            *last = std::max<SInt16>(*last, ToI16(*first + related[i]->GetEndBarOffset()));
    }
};

// Collects the items attached to the note into out and returns how many, at most room. Lyrics,
// dynamics and crescendos at the note's position are included only when marks is set, since that
// needs a walk through the whole bar.
SInt16 CNoteClass::GatherRelated(CRawHead& item, CBarItem** out, SInt16 room, bool marks) const
{
    CBar* bar = gCurrentBar;
    if (!bar || room <= 0)
        return 0;
    auto& note = static_cast<CRawNote&>(item);
    SInt16 n = 0;
    // Drops nulls, repeats and whatever no longer fits, so the searches below can pass on their
    // results unchecked, and an item reached through several heads is listed once.
    auto add = [&](CBarItem* related) {
        if (!related || n >= room)
            return;
        for (SInt16 i = 0; i < n; ++i)
            if (out[i] == related)
                return;
        out[n++] = related;
    };
    if (note.IsBeamed())
        add(bar->FindBeamOf(&note));
    CBarItem* spans[32];
    for (SInt16 which : {kSpansEndingAt, kSpansStartingAt, kTupletsAt}) {
        const SInt16 found = bar->CollectLinkedSpans(&note, spans, which, 32);
        for (SInt16 i = 0; i < found; ++i)
            add(spans[i]);
    }
    for (SInt16 h = 0; h < note.HeadCount(); ++h) {
        const NoteHead& head = note.Head(h);
        if (head.TiesOn())
            add(FindTieStartingAt(bar, &note, h));
        if (head.TiedFrom())
            add(FindTieEndingAt(bar, &note, h));
        if (head.links & kHeadGlissandoStarts)
            add(bar->FindGlissandoStartingAt(&note, h));
        if (head.links & kHeadGlissandoEnds)
            add(FindGlissandoEndingAt(bar, &note, h));
    }
    for (CBarItem* other = marks ? bar->Items() : nullptr; other && other->type != kItemEnd; other = other->NextInBar())
        if (!other->IsDeleted() && (other->IsLyric() || other->IsDynamic() || other->IsCresc()) &&
            other->GetTrack() == note.GetTrack() && other->GetVoice() == note.GetVoice() && other->position == note.position)
            add(other);
    // Callers go on using gCurrentBar, so it is put back to the bar found on entry whatever the
    // searches did to it.
    gCurrentBar = bar;
    return n;
}

// Everything tied to the head is dealt with before the base call, because the searches identify it
// by its index, which may belong to another head once this one is gone.
void CNoteClass::DeleteHead(CRawNote& note, SInt16 head) const
{
    if (head < 0 || head >= note.HeadCount())
        return;
    CBar* bar = gCurrentBar;
    if (bar) {
        const NoteHead& h = note.Head(head);
        if (h.TiesOn())
            if (CBarItem* tie = FindTieStartingAt(bar, &note, head))
                tie->itemFlags |= kItemDeleted;
        if (h.TiedFrom())
            if (CBarItem* tie = FindTieEndingAt(bar, &note, head))
                tie->itemFlags |= kItemDeleted;
        if (h.links & kHeadGlissandoStarts)
            if (CBarItem* g = bar->FindGlissandoStartingAt(&note, head))
                g->itemFlags |= kItemDeleted;
        if (h.links & kHeadGlissandoEnds)
            if (CBarItem* g = FindGlissandoEndingAt(bar, &note, head))
                g->itemFlags |= kItemDeleted;
        if (note.IsBeamed())
            if (CBarItem* beam = bar->FindBeamOf(&note))
                beam->trackByte |= kItemRelayout;
        // These spans belong to the note and not to one head, so they go only with its last head.
        // Tuplets survive and are just laid out again.
        if (note.HeadCount() == 1) {
            CBarItem* spans[32];
            for (SInt16 which : {kSpansEndingAt, kSpansStartingAt}) {
                const SInt16 found = bar->CollectLinkedSpans(&note, spans, which, 32);
                for (SInt16 i = 0; i < found; ++i)
                    spans[i]->MarkDeleted();
            }
            const SInt16 tuplets = bar->CollectLinkedSpans(&note, spans, kTupletsAt, 32);
            for (SInt16 i = 0; i < tuplets; ++i)
                spans[i]->trackByte |= kItemRelayout;
        }
        gCurrentBar = bar;
    }
    CRawNoteClass::DeleteHead(note, head);
}

// Moves the ends of attached ties and glissandi by the same n steps as the head. A link flag whose
// item cannot be found is cleared, so the head no longer claims it.
void CNoteClass::MoveHeadStep(CRawNote& note, SInt16 head, SInt16 n) const
{
    if (head < 0 || head >= note.HeadCount())
        return;
    NoteHead& h = note.Head(head);
    CBar* bar = gCurrentBar;
    if (bar && n != 0) {
        if (h.TiesOn()) {
            if (CBarItem* tie = FindTieStartingAt(bar, &note, head)) {
                // Both ends of a tie sit at the same height, so both words move; a glissando has
                // just the end at this note moved.
                SetItemWord(*tie, 16, ToI16(ItemWord(*tie, 16) + n));
                SetItemWord(*tie, 18, ToI16(ItemWord(*tie, 18) + n));
                SpanView(*tie).SetStoredPitch(h.pitch);
            } else {
                h.SetLink(kHeadTiesOn, false);
            }
        }
        if (h.links & kHeadGlissandoStarts) {
            if (CBarItem* g = bar->FindGlissandoStartingAt(&note, head))
                SetItemWord(*g, 16, ToI16(ItemWord(*g, 16) + n));
            else
                h.SetLink(kHeadGlissandoStarts, false);
        }
        if (h.links & kHeadGlissandoEnds) {
            if (CBarItem* g = FindGlissandoEndingAt(bar, &note, head))
                SetItemWord(*g, 18, ToI16(ItemWord(*g, 18) + n));
            else
                h.SetLink(kHeadGlissandoEnds, false);
        }
        // Head 0 is the stem's root, so a change to it can alter the beam; the other heads leave
        // the beam as it is.
        if (head == 0 && note.IsBeamed())
            if (CBarItem* beam = bar->FindBeamOf(&note))
                beam->trackByte |= kItemRelayout;
        gCurrentBar = bar;
    }
    CRawNoteClass::MoveHeadStep(note, head, n);
}

const CNoteClass kNoteClass;

}  // namespace

const CBarItemClass& NoteClassObject() { return kNoteClass; }

void CNote::RemoveTieFrom(SInt16 head)
{
    if (head < 0 || head >= HeadCount() || !gCurrentBar)
        return;
    if (CBarItem* tie = FindTieStartingAt(gCurrentBar, this, head))
        tie->itemFlags |= kItemDeleted;
    Head(head).SetLink(kHeadTiesOn, false);
}

void CNote::RemoveTieTo(SInt16 head)
{
    if (head < 0 || head >= HeadCount() || !gCurrentBar)
        return;
    CBar* bar = gCurrentBar;
    if (CBarItem* tie = FindTieEndingAt(bar, this, head))
        tie->itemFlags |= kItemDeleted;
    gCurrentBar = bar;
    Head(head).SetLink(kHeadTiedFrom, false);
    // The high four bits are where SetTrill keeps the speed, so cutting the tie into this note
    // also ends a trill carried over it. The low four bits are kept.
    spanMarks &= 0x0F;
}

// Writes the trill to this note and to each following note joined by ties, so that it runs through
// the whole tied chain. The chain is followed through head 0 alone and needs both link flags,
// TiesOn here and TiedFrom on the next note.
void CNote::SetTrill(SInt16 interval, SInt16 speed)
{
    CBar* bar = gCurrentBar;
    CScore* score = gCurrentScore;
    CNote* note = this;
    for (SInt32 guard = 0; note && bar && guard < 32767; ++guard) {
        // The speed goes in the high four bits and the rest stays: speed 3 over marks of 0x05
        // gives 0x35.
        note->spanMarks = static_cast<UInt8>((note->spanMarks & 0x0F) | ((speed & 0x0F) << 4));
        for (SInt16 h = 0; h < note->HeadCount(); ++h) {
            NoteHead& head = note->Head(h);
            SInt16 semitones = interval;
            // An interval of 0 asks for the next staff step under the clef and key in force,
            // worked out for each head: in C major a head on E gets 1 semitone and one on C gets
            // 2.
            if (semitones == 0) {
                SInt16 clef = 0, key = 0;
                ClefAndKeyAt(bar, ToI16(note->GetTrack() + head.StaffOffset()), note->position, &clef, &key);
                semitones = ToI16(PitchForStaffPosition(ToI16(head.Position() + 1), clef, key) - head.pitch);
            }
            // The interval has just the low five bits of the byte; the upper three hold something
            // else and must survive.
            head.staffByte = static_cast<UInt8>((head.staffByte & 0xE0) | (semitones & 0x1F));
        }
        if (note->HeadCount() == 0 || !note->Head(0).TiesOn())
            break;
        SInt16 barIndex = bar->index;
        CBarItem* next = bar->FindNextOfKind(note, &barIndex);
        if (!next || !static_cast<CNote*>(next)->HeadCount() || !static_cast<CNote*>(next)->Head(0).TiedFrom())
            break;
        CBar* nextBar = score ? score->GetBar(barIndex) : bar;
        // A bar inside a multi-bar rest ends the walk.
        bool hidden = false;
        // Looks at each bar after the current one up to the next note's bar. Without a score the
        // walk stays with the same bar and nothing is tested.
        for (SInt16 b = bar->index; score && b <= barIndex && !hidden; ++b)
            hidden = b > bar->index && (score->GetBar(b)->barFlags & kBarHiddenInRest);
        if (hidden || !nextBar)
            break;
        bar = nextBar;
        note = static_cast<CNote*>(next);
    }
}

// Rebuilds the TiesOn flags from the tie items found in the bar, then turns each tie to the side
// that suits its head. Heads without a matching tie end up with the flag cleared.
void CNote::SetTieDirections()
{
    CBar* bar = gCurrentBar;
    const SInt16 n = HeadCount();
    if (!bar || n == 0)
        return;
    SInt16 highest = -32768, lowest = 32767;
    for (SInt16 h = 0; h < n; ++h) {
        Head(h).SetLink(kHeadTiesOn, false);
        highest = std::max<SInt16>(highest, Head(h).Position());
        lowest = std::min<SInt16>(lowest, Head(h).Position());
    }
    struct Pair {
        CBarItem* tie;
        SInt16 head;
    };
    std::vector<Pair> pairs;
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd && pairs.size() < 256;
         item = item->NextInBar()) {
        if (item->IsDeleted() || !item->IsTie() || item->GetTrack() != GetTrack() || item->GetVoice() != GetVoice() ||
            item->position != position)
            continue;
        const SpanView span(*item);
        // Both step and pitch must agree, so a tie that no longer matches a head is passed over.
        // The first matching head takes the tie.
        for (SInt16 h = 0; h < n; ++h)
            if (Head(h).Position() == span.StartStep() && Head(h).pitch == span.StoredPitch()) {
                Head(h).SetLink(kHeadTiesOn, true);
                pairs.push_back({item, h});
                break;
            }
    }
    // The track keeps no tie rule of its own: the automatic rule.
    SInt16 d = 0;
    // A single note's tie curves away from its stem. In a chord the highest head's tie goes up and
    // the lowest one's down. For inner heads, the first one displaced beside the stem on the
    // matching side of the middle line fixes d, and the inner ties handled after it follow; until
    // then the side of the middle line decides.
    for (size_t k = pairs.size(); k-- > 0;) {
        const NoteHead& head = Head(pairs[k].head);
        bool wantUp;
        if (n == 1) {
            wantUp = !IsStemUp();
        } else if (head.Position() == highest) {
            wantUp = true;
        } else if (head.Position() == lowest) {
            wantUp = false;
        } else if (d != 0) {
            wantUp = d > 0;
        } else if (head.Position() > 0 && LeftOfStem(head)) {
            wantUp = false;
            d = -1;
        } else if (head.Position() <= 0 && head.Column() == 1) {
            wantUp = true;
            d = 1;
        } else {
            wantUp = head.Position() > 0;
        }
        // Word 32 is positive for a tie that curves up. Flipping only on a difference means that a
        // second call changes nothing.
        if ((ItemWord(*pairs[k].tie, 32) > 0) != wantUp)
            pairs[k].tie->Flip();
    }
}
