// Raw notes and the head item part that they share with notes and rests.

#include "notation/framework/CArtist.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/SequencerNotes.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/NoteValues.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "notation/score/Track.h"
#include "notation/tasks/DragTask.h"
#include "notation/score/clef_key_services.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// Reads the low three bits as a signed number from -4 to 3: 3 stays 3, 6 becomes -2 and 7 becomes
// -1.
SInt16 SignedBits3(UInt8 value) { return static_cast<SInt16>((value & 0x04) ? (value & 0x07) - 8 : value & 0x07); }

// These casts check nothing. Head needs a note or a rest and Raw needs an item with note heads, so
// callers must know the kind of item before they use them.
const CRawHead& Head(const CBarItem& item) { return static_cast<const CRawHead&>(item); }
CRawNote& Raw(CBarItem& item) { return static_cast<CRawNote&>(item); }
const CRawNote& Raw(const CBarItem& item) { return static_cast<const CRawNote&>(item); }

UInt8 PreferredAccidentalDistance()
{
    return static_cast<UInt8>(gScorePrefs ? gScorePrefs->defaultAccidentalDistance & 0xFF : 4);
}

// The current bar is asked first and the current score stands in when no bar is set. The result
// can be null, so the callers in these notes test it before they read the track's settings.
CTrack* TrackOf(const CBarItem& item)
{
    if (gCurrentBar)
        return gCurrentBar->GetTrack(item.GetTrack());
    CScore* score = gCurrentScore;
    return score && item.GetTrack() < score->tracks.GetCount() ? score->GetTrack(item.GetTrack()) : nullptr;
}

// The ticks before the current bar from the start of the score.
SInt32 TicksBeforeCurrentBar()
{
    CScore* score = gCurrentScore;
    if (!score || !gCurrentBar)
        return 0;
    SInt32 ticks = 0;
    // The current bar itself is left out: with index 2 the lengths of bars 0 and 1 are added. The
    // walk starts at the first bar on each call, so its cost grows with the bar number.
    for (SInt32 b = 0; b < gCurrentBar->index && b < score->bars.GetCount(); ++b)
        ticks += score->GetBar(b)->GetTickLength();
    return ticks;
}

// A raw note shows each head as a bar over its performed span, at the head's staff position.
class CRawNoteObject final : public CRawNoteClass {
public:
    void Draw(CScoreItem& item) const override;
    bool HitTest(CScoreItem& item, Point point) const override;
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16 part) const override;

private:
    // The span of one head on the view: x0 at its onset, x1 at its end, and y at the centre of its
    // staff position. Bounds, hit testing and drawing all take their geometry from here, so they
    // stay in step.
    struct HeadPlace {
        const CStaff* staff;
        SInt16 x0, x1, y;
    };
    static bool Place(const CRawNote& note, SInt16 h, HeadPlace* place);
};
// One const object serves every raw note. It adds no data of its own, and HeadClass also falls
// back on it when no other head class is found.
const CRawNoteObject kRawNoteClass;

// The accidental code less one is added to these bases: a sharp (1) is glyph 33, a double flat (5)
// is 37, and in parentheses they are 38 and 42. Code 0 must be ruled out first, as Draw does.
constexpr UInt8 kFirstAccidentalGlyph = 33, kFirstParenthesisedAccidentalGlyph = 38;

}  // namespace

// ---- Heads -------------------------------------------------------------------------------------------------

SInt16 NoteHead::Column() const
{
    // Bits 4 and 5 of the link byte hold the column: 1 is one column to the right in sign, 3
    // stands for -1, and both 0 and 2 read as 0.
    const SInt16 bits = (links >> 4) & 0x03;
    return bits == 3 ? SInt16{-1} : bits == 1 ? SInt16{1} : SInt16{0};
}

SInt16 NoteHead::DotOffset() const
{
    // Two bits as a signed number: 0 and 1 stand for themselves, 2 means -2 and 3 means -1.
    const SInt16 bits = accidentalByte & 0x03;
    return bits >= 2 ? static_cast<SInt16>(bits - 4) : bits;
}

// The offset sits in the top three bits, so flags of 0xE0 shift down to 7 and read as -1.
SInt16 CRest::StaffOffset() const { return SignedBits3(static_cast<UInt8>(restFlags >> 5)); }

SInt16 DefaultRestStep(SInt16 valueCode)
{
    // Indexed by the value code. Codes above 8 take the last entry, -4, and negative ones the
    // first.
    static constexpr SInt16 kSteps[9] = {0, 0, 0, 0, 1, -1, -1, -3, -4};
    return kSteps[std::clamp<SInt16>(valueCode, 0, 8)];
}

bool gKeepAccidentals = false;

// ---- The head item part --------------------------------------------------------------------------------------

const CRawHeadClass& CRawHead::HeadClass() const
{
    // Asked for by every call on a head item; the cast depends on the class id alone.
    static const auto kResolved = [] {
        // Built once, on first use. A class that is not a head class leaves a null in the table,
        // and an item with such an id is answered with the raw-note class, so callers get a usable
        // reference without testing.
        std::array<const CRawHeadClass*, static_cast<size_t>(ItemClassId::Count)> table{};
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = dynamic_cast<const CRawHeadClass*>(&BarClassOf(static_cast<ItemClassId>(i)));
        return table;
    }();
    const auto index = static_cast<size_t>(ClassId());
    if (IsHeadItem() && index < kResolved.size())
        return kResolved[index] ? *kResolved[index] : kRawNoteClass;
    const CBarItemClass& behaviour = BarClass();
    if (IsHeadItem())
        if (const auto* head = dynamic_cast<const CRawHeadClass*>(&behaviour))
            return *head;
    return kRawNoteClass;
}

SInt16 CRawHead::SymbolBytes() const
{
    // The symbols follow the fixed part of a rest or the last head of a note, so adding or
    // removing a head moves them.
    const SInt32 start = IsRest() ? kRestFixedLength : kFirstHeadOffset + kHeadSize * static_cast<const CRawNote*>(this)->HeadCount();
    SInt32 at = start;
    for (SInt16 i = 0; i < SymbolCount(); ++i) {
        // Each symbol starts with a 16-bit length that counts its own two bytes. The walk stops
        // when those bytes would lie past the record. A length below 2 also ends it, because the
        // walk would otherwise stand still or go backwards.
        if (at + 2 > length)
            break;
        SInt16 symbolLength;
        std::memcpy(&symbolLength, reinterpret_cast<const UInt8*>(this) + at, 2);
        // A symbol that does not fit in the record ends the count.
        if (symbolLength < 2 || at + symbolLength > length)
            break;
        at += symbolLength;
    }
    return ToI16(at - start);
}

void CRawHead::CycleDots() { HeadClass().CycleDots(*this); }
SInt16 CRawHead::GetTopPosition() const { return HeadClass().GetTopPosition(*this); }
SInt16 CRawHead::GetBottomPosition() const { return HeadClass().GetBottomPosition(*this); }
double CRawHead::GetEndTime() const { return HeadClass().GetEndTime(*this); }
double CRawHead::GetDuration() const { return HeadClass().GetDuration(*this); }
SInt16 CRawHead::GetFlagCount() const { return HeadClass().GetFlagCount(*this); }
void CRawHead::SetBeamed(bool on) { HeadClass().SetBeamed(*this, on); }
void CRawHead::SetSlurEnd(bool on) { HeadClass().SetMark(*this, kSlurEndMark, on); }
void CRawHead::SetSlurStart(bool on) { HeadClass().SetMark(*this, kSlurStartMark, on); }
void CRawHead::SetBendEnd(bool on) { HeadClass().SetMark(*this, kBendEndMark, on); }
void CRawHead::SetBendStart(bool on) { HeadClass().SetMark(*this, kBendStartMark, on); }
bool CRawHead::HasSlurEnd() const { return HeadClass().HasMark(*this, kSlurEndMark); }
bool CRawHead::HasSlurStart() const { return HeadClass().HasMark(*this, kSlurStartMark); }
bool CRawHead::HasBendEnd() const { return HeadClass().HasMark(*this, kBendEndMark); }
bool CRawHead::HasBendStart() const { return HeadClass().HasMark(*this, kBendStartMark); }
SInt16 CRawHead::GatherRelated(CBarItem** out, SInt16 room, bool marks) { return HeadClass().GatherRelated(*this, out, room, marks); }

void CRawHead::SetStemAdjust(SInt16 n)
{
    if (IsRest())
        return;
    auto& note = static_cast<CRawNote&>(*this);
    // The adjustment is a signed 7-bit number in bits 1 to 7, and bit 0 keeps its separate use. An
    // n of -3 is stored as 0x7D shifted left, 0xFA.
    note.stemByte = static_cast<UInt8>((note.stemByte & 0x01) | ((n & 0x7F) << 1));
}

void CRawHead::SetStemDirection(SInt16 mode, bool updateTies)
{
    // A fixed stem never turns here, whatever the mode asks. PlaceAt relies on this when it sets
    // the flag for slash and cross entries before it asks for a direction.
    if (IsRest() || IsStemFixed())
        return;
    auto& note = static_cast<CRawNote&>(*this);
    // Mode 3 takes the rule of the track for this voice; without a track the automatic rule, 0, is
    // used.
    if (mode == 3) {
        const CTrack* track = TrackOf(*this);
        mode = track ? track->GetStemDirection(GetVoice()) : 0;
    }
    const bool wasUp = note.IsStemUp();
    bool up;
    if (mode == 1) {
        up = true;
    } else if (mode == 2) {
        up = false;
    } else {
        // The head farthest from the middle line decides. Heads at -3 and 2 turn the stem up. At
        // equal distance the side with more heads decides, so -2 and 2 give a stem down, as does a
        // single head on the middle line.
        SInt16 below = 0, above = 0, farthestBelow = 0, highestAbove = 0;
        for (SInt16 h = 0; h < note.HeadCount(); ++h) {
            const SInt16 p = note.Head(h).Position();
            if (p < 0) {
                ++below;
                farthestBelow = std::max<SInt16>(farthestBelow, ToI16(-p));
            } else {
                if (p > 0)
                    ++above;
                highestAbove = std::max(highestAbove, p);
            }
        }
        up = farthestBelow > highestAbove || (farthestBelow == highestAbove && below > above);
    }
    note.SetStemUp(up);
    UpdateLayout();
    // Without updateTies or a current bar the work ends here, so the beam and the linked spans
    // further down are not marked for relayout either.
    if (!updateTies || !gCurrentBar)
        return;
    CBar* bar = gCurrentBar;
    // The ties of the heads take their sides; the track keeps no tie rule of its own, so the
    // automatic rule applies.
    CBarItem* ties[64];
    SInt16 tieCount = 0;
    for (SInt16 h = 0; h < note.HeadCount() && tieCount < 64; ++h) {
        if (!note.Head(h).TiesOn())
            continue;
        CBarItem* tie = FindTieStartingAt(bar, this, h);
        // A head that claims a tie the bar does not hold loses the claim, so the flag and the
        // bar's items agree again.
        if (!tie) {
            note.Head(h).SetLink(kHeadTiesOn, false);
            continue;
        }
        ties[tieCount++] = tie;
    }
    for (SInt16 i = 0; i < tieCount; ++i) {
        bool wantUp;
        // A single tie follows the staff position it starts from. In a chord the first tie turns
        // away from the stem's side and the last one towards it, so with a stem up the lowest tie
        // bends down and the highest up. Ties in between keep their side.
        if (tieCount == 1)
            wantUp = SpanView(*ties[i]).StartStep() > 0;
        else if (i == 0)
            wantUp = !up;
        else if (i == tieCount - 1)
            wantUp = up;
        else
            continue;
        SInt16 height;
        // The sign of the 16-bit value at byte 32 of the tie gives its present side, zero counting
        // as up. Flip reverses it, so it must be called only when the side differs.
        std::memcpy(&height, reinterpret_cast<UInt8*>(ties[i]) + 32, 2);
        if ((height >= 0) != wantUp)
            ties[i]->Flip();
    }
    if (up == wasUp)
        return;
    if (IsBeamed())
        if (CBarItem* beam = bar->FindBeamOf(this)) {
            BeamView fields(*beam);
            // The beam is marked only when this note is its first or last one, judged by position;
            // a note inside the beam leaves it unmarked.
            if (fields.StartPosition() == position || fields.EndPosition() == position) {
                beam->trackByte |= kItemRelayout;
                reinterpret_cast<UInt8*>(beam)[14] |= 0x20;
            }
        }
    CBarItem* spans[32];
    // Slurs and other spans tied to this note may have to change sides with the stem, at both
    // ends. Pedal spans are passed over.
    for (SInt16 which : {kSpansEndingAt, kSpansStartingAt}) {
        const SInt16 n = bar->CollectLinkedSpans(this, spans, which, 32);
        for (SInt16 i = 0; i < n; ++i)
            if (!spans[i]->IsPedal())
                spans[i]->trackByte |= kItemRelayout;
    }
}

// ---- Raw notes ---------------------------------------------------------------------------------------------------

SInt32 CRawNote::AverageDuration() const
{
    const SInt16 n = HeadCount();
    if (n <= 1)
        return n == 1 ? Head(0).Duration() : 0;
    // Durations are 32-bit ticks, so the sum is kept in 64 bits to stop a chord of long heads from
    // overflowing before the division.
    SInt64 sum = 0;
    for (SInt16 h = 0; h < n; ++h)
        sum += Head(h).Duration();
    return static_cast<SInt32>(sum / n);
}

SInt32 CRawNote::AverageEnd() const
{
    const SInt16 n = HeadCount();
    if (n == 0)
        return 0;
    SInt64 sum = 0;
    // The end is measured from the note's own time, which is not included; GetPartEndTime adds it.
    // Onset and duration are widened before they are added, for the same reason as in
    // AverageDuration.
    for (SInt16 h = 0; h < n; ++h)
        sum += static_cast<SInt64>(Head(h).Onset()) + Head(h).Duration();
    return static_cast<SInt32>(sum / n);
}

SInt16 CRawNote::GetStemLength() const
{
    if (IsStemFixed())
        return 14;
    const SInt16 n = HeadCount();
    if (n == 0)
        return 14;
    SInt16 last = 0;
    // Looks from the stem's free end for the last head that can be hit. If none can, head 0 stands
    // in and the span below becomes 0.
    for (SInt16 h = ToI16(n - 1); h >= 0; --h)
        if (Head(h).IsHitTestable()) {
            last = h;
            break;
        }
    SInt32 p = Head(last).Position();
    const SInt32 q = Head(0).Position();
    bool capped = false;
    if (!IsGrace()) {
        // A stem on far ledger lines has to reach back towards the staff, so its end head is
        // treated as if it stood at 7 or -7. One head at 10 with the stem down gives a span of 10
        // - 7 = 3 and a length of 14 + 6 = 20. Grace notes keep the short stem.
        if (!IsStemUp() && p > 7) {
            p = 7;
            capped = true;
        } else if (IsStemUp() && p < -7) {
            p = -7;
            capped = true;
        }
    }
    const SInt32 span = IsStemUp() ? p - q : q - p;
    // Lengths are in quarters of a staff space, and a staff step is half a space, hence 2 for each
    // step. Value codes above 5 add 2 for each further code, so code 7 adds 4, but not to a stem
    // already lengthened towards the staff.
    SInt32 length = 14 + 2 * span;
    if (!capped && ValueCode() > 5)
        length += 2 * (ValueCode() - 5);
    const SInt16 offset0 = Head(0).StaffOffset(), offsetLast = Head(last).StaffOffset();
    // When the outer heads stand on different staves, the distance between the two middle lines is
    // added, turned from view units into quarter spaces. With a staff space of 8, staves 60 apart
    // add 4 * 60 / 8 = 30. The test on the staff space guards the division.
    if (offset0 != offsetLast && gCurrentLine) {
        const CStaff* a = gCurrentLine->GetStaff(GetTrack() + offset0);
        const CStaff* b = gCurrentLine->GetStaff(GetTrack() + offsetLast);
        if (a && b && a->staffSpace > 0)
            length += 4 * std::abs(static_cast<SInt32>(a->PositionToY(0)) - b->PositionToY(0)) / a->staffSpace;
    }
    return ToI16(length + StemAdjust());
}

void CRawNote::SetHeadShape(SInt16 head, SInt16 shape)
{
    if (head < 0 || head >= HeadCount())
        return;
    NoteHead& h = Head(head);
    // Shape 1 only sets bit 0 and leaves the stored shape code and the note's flags alone. Other
    // shapes clear that bit, keep bit 1 and write the code into bits 2 to 7.
    if (shape == 1) {
        h.shapeByte |= 0x01;
        return;
    }
    h.shapeByte = static_cast<UInt8>((h.shapeByte & 0x02) | ((shape & 0x3F) << 2));
    // The note's flags follow head 0, even when another head was given the shape. Codes 32 to 57
    // are fret numbers and make it a tablature note.
    const UInt8 first = Head(0).Shape();
    SetFlag19(kNoteTablatureHeads, first >= 32 && first <= 57);
    // The fixed stem is cleared first and set again for shapes 2, 5, 6 and 7, unless the track is
    // percussion. A change back to an ordinary shape therefore frees the stem.
    SetFlag16(kHeadStemFixed, false);
    const CTrack* track = TrackOf(*this);
    if (!(track && track->IsPercussion()) && (first == 2 || first == 5 || first == 6 || first == 7))
        SetFlag16(kHeadStemFixed, true);
}

void CRawNote::SpellHead(SInt16 head, SInt16 clef, SInt16 key)
{
    if (head < 0 || head >= HeadCount())
        return;
    NoteHead& h = Head(head);
    const CTrack* track = TrackOf(*this);
    // The track places the note if there is one, since the same pitch may stand elsewhere on its
    // staff; otherwise clef and key decide. The pitch is only read here.
    h.position = static_cast<SInt8>(track ? track->PositionForNote(h.pitch, clef, key) : StaffPositionOfPitch(h.pitch, clef, key));
    h.SetAccidental(static_cast<UInt8>(SpellPitchInKey(h.pitch, key)));
}

static void FillNoteRecord(const CRawNote& note, SInt16 head, SequencerNoteRecord* record)
{
    const NoteHead& h = note.Head(head);
    // The start is counted from the beginning of the score: all earlier bars, the note's time in
    // its bar and the head's own onset. This needs the note's own bar as the current bar.
    record->start = TicksBeforeCurrentBar() + note.time + h.Onset();
    record->duration = h.Duration();
    record->velocity = h.velocity;
    record->releaseVelocity = h.releaseVelocity;
    record->pitch = h.pitch;
    // Voice in bits 0 to 2, accidental in bits 4 to 6: voice 1 with a flat (2) gives 0x21.
    record->flags = static_cast<UInt8>((note.GetVoice() & 0x07) | ((h.Accidental() & 0x07) << 4));
}

void CRawNote::SetAccidental(SInt16 head, SInt16 code, bool parentheses, SequencerNoteRecord* before, SequencerNoteRecord* after)
{
    if (head < 0 || head >= HeadCount() || code > kDoubleFlat)
        return;
    NoteHead& h = Head(head);
    // Taken before the first change, so that the caller can match the note as it was; the after
    // record is filled once the pitch is final.
    if (before)
        FillNoteRecord(*this, head, before);
    SInt16 clef = 0, key = 0;
    // A head may be shown on a neighbouring staff, so clef and key are read for that staff and not
    // for the note's own track.
    ClefAndKeyAt(gCurrentBar, ToI16(GetTrack() + h.StaffOffset()), position, &clef, &key);
    SInt16 pitch = 0, signature = 0;
    // The pitch starts again from what the staff position means in the key, not from the old
    // pitch, so setting accidentals one after another does not add up.
    KeyPitchAt(h.Position(), clef, key, &pitch, &signature);
    // A negative code removes the accidental and its marks and leaves the key's pitch. The mask
    // keeps the low bits, where the dot offset is stored.
    if (code < 0) {
        h.accidentalByte &= 0x07;
    } else {
        // The key's pitch already includes the signature. On the F line in G that pitch is 66, so
        // a sharp leaves it at 66 and a natural takes off the signature's shift to give 65.
        if (code != signature) {
            switch (code) {
            case kSharp: ++pitch; break;
            case kFlat: --pitch; break;
            case kDoubleSharp: pitch = ToI16(pitch + 2); break;
            case kDoubleFlat:
                pitch = ToI16(pitch - 2);
                h.accidentalDistance = static_cast<UInt8>(h.accidentalDistance + 24);
                break;
            case kNatural: pitch = ToI16(pitch - kAccidentalShift[signature]); break;
            default: break;
            }
        }
        h.SetAccidental(static_cast<UInt8>(code));
        if (parentheses) {
            h.accidentalByte |= kAccidentalParenthesised;
            h.accidentalDistance = static_cast<UInt8>(h.accidentalDistance + 12);
        } else {
            h.accidentalByte &= static_cast<UInt8>(~kAccidentalParenthesised);
        }
        // Parentheses or the option key mark the accidental as forced, beside its code.
        if (parentheses || gOptionKey)
            h.accidentalByte |= kAccidentalForced;
    }
    h.pitch = static_cast<UInt8>(std::clamp<SInt16>(pitch, 0, 127));
    if (after)
        FillNoteRecord(*this, head, after);
    UpdateAccidentals(gCurrentBar, GetTrack());
    trackByte |= kItemRelayout;
}

void CRawNote::DeleteHead(SInt16 head) { static_cast<const CRawNoteClass&>(HeadClass()).DeleteHead(*this, head); }
void CRawNote::MoveHeadStep(SInt16 head, SInt16 n) { static_cast<const CRawNoteClass&>(HeadClass()).MoveHeadStep(*this, head, n); }

void CRawNote::StepHeadPitch(SInt16 head, SInt16 clef, SInt16 key, bool up, bool respell)
{
    if (head < 0 || head >= HeadCount())
        return;
    NoteHead& h = Head(head);
    const CTrack* track = TrackOf(*this);
    if (track && track->IsPercussion()) {
        // The next mapped pitch up or down.
        SInt16 best = -1;
        // Scans the whole map because its entries need not be in pitch order, and keeps the
        // nearest pitch in the wanted direction. With 36, 38 and 42 mapped, a step up from 38
        // gives 42. Entries of 0 are empty.
        for (SInt16 e = 0; e < kDrumMapEntries; ++e) {
            const SInt16 n = track->DrumNote(e);
            if (n == 0 || (up ? n <= h.pitch : n >= h.pitch))
                continue;
            if (best < 0 || (up ? n < best : n > best))
                best = n;
        }
        // Pitch, position and head shape change together, since the drum map defines all three. At
        // the end of the map the head stays as it is.
        if (best >= 0) {
            h.pitch = static_cast<UInt8>(best);
            const SInt16 entry = track->FindDrumNote(best);
            h.position = static_cast<SInt8>(track->DrumPosition(entry));
            h.SetShapeCode(static_cast<UInt8>(track->DrumHead(entry)));
        }
        return;
    }
    if (track && track->IsTablature()) {
        // A fret step changes the pitch by the same semitone. Beyond fret 0 or 25 neither is
        // touched, so that shape and pitch stay in agreement.
        const SInt16 fret = ToI16(h.Shape() - 32 + (up ? 1 : -1));
        if (fret >= 0 && fret <= 25) {
            h.SetShapeCode(static_cast<UInt8>(fret + 32));
            h.pitch = static_cast<UInt8>(std::clamp<SInt32>(h.pitch + (up ? 1 : -1), 0, 127));
        }
        return;
    }
    const SInt16 pitch = ToI16(std::clamp<SInt32>(h.pitch + (up ? 1 : -1), 0, 127));
    h.pitch = static_cast<UInt8>(pitch);
    // Without respell only the pitch changes and the written position stays. With it, 60 stepped
    // up in C under the treble clef stays at -6 and gains a visible sharp.
    if (respell) {
        h.position = static_cast<SInt8>(StaffPositionOfPitch(pitch, clef, key));
        h.SetAccidental(static_cast<UInt8>(SpellPitchInKey(pitch, key)));
        h.SetAccidentalShown(true);
    }
}

// ---- Behaviour of the head items -------------------------------------------------------------------------------

SInt16 CRawHeadClass::GetNeededLength(const CBarItem& item) const
{
    const CRawHead& head = Head(item);
    // Room for at least one head is counted, even when the head count is still 0; the symbols
    // after the heads come on top.
    const SInt16 fixed = item.IsRest() ? kRestFixedLength : ToI16(kFirstHeadOffset + kHeadSize * std::max<SInt16>(1, Raw(item).HeadCount()));
    return ToI16(fixed + head.SymbolBytes());
}

SInt16 CRawHeadClass::GetStep(const CBarItem& item, SInt16) const
{
    return item.IsRest() ? static_cast<const CRest&>(item).step : SInt16{0};
}

void CRawHeadClass::CycleDots(CRawHead& item) const { item.SetDots(ToI16((item.Dots() + 1) % 4)); }

SInt16 CRawHeadClass::GetTopPosition(const CRawHead& item) const { return item.GetStep(0); }
SInt16 CRawHeadClass::GetBottomPosition(const CRawHead& item) const { return item.GetStep(0); }

double CRawHeadClass::GetDuration(const CRawHead& item) const
{
    const SInt16 code = item.ValueCode();
    double d;
    // Value code 0 lasts as long as the bar's metre; without a current bar it counts as 1920
    // ticks.
    if (code == 0) {
        d = gCurrentBar ? gCurrentBar->metreLength : 1920;
    } else {
        const double base = NoteValueTicks(code);
        d = base;
        double addition = base;
        // Each dot adds half of what was added before: a base of 480 with two dots is 480 + 240 +
        // 120 = 840.
        for (SInt16 i = 0; i < item.Dots(); ++i) {
            addition /= 2;
            d += addition;
        }
    }
    // A tuplet count of 0 means no tuplet and must skip the division. Three notes in the time of
    // two turn 480 ticks into 480 * 2 / 3 = 320.
    if (item.tupletCount != 0)
        d = d * item.tupletNormal / item.tupletCount;
    if (item.IsHalfLength())
        d /= 2;
    return d;
}

SInt16 CRawHeadClass::GetFlagCount(const CRawHead& item) const
{
    return item.ValueCode() > 3 ? ToI16(item.ValueCode() - 3) : SInt16{0};
}

UInt8& CRawHeadClass::SpanMarks(CRawHead& item) const
{
    // Rests and notes keep the slur and bend marks in different bytes, 19 and 20. Marks must be
    // read and written through this method so that the right byte is chosen.
    return reinterpret_cast<UInt8*>(&item)[item.IsRest() ? 19 : 20];
}

void CRawHeadClass::SetMark(CRawHead& item, UInt8 bit, bool on) const
{
    UInt8& marks = SpanMarks(item);
    marks = static_cast<UInt8>(on ? marks | bit : marks & ~bit);
}

bool CRawHeadClass::HasMark(const CRawHead& item, UInt8 bit) const
{
    return (SpanMarks(const_cast<CRawHead&>(item)) & bit) != 0;
}

void CRawNoteClass::SelectPart(CScoreItem& item, SInt16 part) const
{
    CRawNote& note = Raw(static_cast<CBarItem&>(item));
    for (SInt16 h = 0; h < note.HeadCount(); ++h)
        if (part == kWholeItem || part == h)
            note.Head(h).SetSelected(true);
}

void CRawNoteClass::DeselectPart(CScoreItem& item, SInt16 part) const
{
    CRawNote& note = Raw(static_cast<CBarItem&>(item));
    for (SInt16 h = 0; h < note.HeadCount(); ++h)
        if (part == kWholeItem || part == h)
            note.Head(h).SetSelected(false);
    // Only deselecting the whole note clears the item's own flag. Deselecting one head leaves it
    // set, even if that was the last selected head.
    if (part == kWholeItem)
        note.itemFlags &= static_cast<UInt8>(~kItemSelected);
}

void PlaceHeadItemAt(CBarItem& item, const ScoreCursor& cursor) { item.PlaceAt(cursor); }

// ---- Auditioning a pressed head -------------------------------------------------------------------------

namespace {

// The audition and chromatic-steps switches among the notation switches.
constexpr int kAuditionSwitch = 9, kChromaticSwitch = 5;
// The fret shapes of tablature heads: frets 0 to 25.
constexpr SInt16 kFirstFretShape = 32, kLastFretShape = 57;
// The drag's hook word while a press sounds: this mark, the track in bits 8-23, the pitch in
// bits 0-7.
constexpr SInt32 kSoundingMark = 0x40000000;

}  // namespace

bool AuditionIsOn() { return gScorePrefs && gScorePrefs->notationSwitches[kAuditionSwitch] != 0; }

void EndHeadAudition(DragState& drag)
{
    if (!(drag.hookWord & kSoundingMark))
        return;
    // The word unpacks as it was packed: track 2 and pitch 60 are 0x4000023C, and the mask drops
    // the mark from the shifted track. The word is cleared before the stop is sent, so a second
    // call does nothing.
    const auto track = static_cast<SInt16>((drag.hookWord >> 8) & 0xFFFF);
    const auto pitch = static_cast<SInt16>(drag.hookWord & 0xFF);
    drag.hookWord = 0;
    if (gCurrentScore && track < gCurrentScore->tracks.GetCount())
        gCurrentScore->GetTrack(track)->Audition(pitch, 0);
}

void CRawNoteClass::DragBegin(CScoreItem& item, DragState& drag) const
{
    CRawHeadClass::DragBegin(item, drag);
    // A note still sounding from an earlier press is stopped first, because the hook word has room
    // for one note only.
    EndHeadAudition(drag);
    const CRawNote& note = Raw(static_cast<CBarItem&>(item));
    // Hit kind 4 is the head itself, as HitTest sets it; a press on an accidental has kind 6 and
    // stays silent.
    if (!AuditionIsOn() || gHitKind != 4 || gHitPart < 0 || gHitPart >= note.HeadCount() || !gCurrentScore)
        return;
    const SInt16 track = note.GetTrack();
    if (track < 0 || track >= gCurrentScore->tracks.GetCount())
        return;
    const NoteHead& head = note.Head(gHitPart);
    if (head.velocity == 0)
        return;  // velocity 0 would be the stop
    gCurrentScore->GetTrack(track)->Audition(head.pitch, head.velocity);
    drag.hookWord = kSoundingMark | (static_cast<SInt32>(track) << 8) | head.pitch;
}

void CRawNoteClass::DragTrack(CScoreItem& item, DragState& drag) const
{
    CRawNote& note = Raw(static_cast<CBarItem&>(item));
    const SInt16 h = gHitPart;
    if (h < 0 || h >= note.HeadCount())
        return;
    if (note.flags19 & kNoteTablatureHeads) {
        // A step without vertical movement leaves the fret alone.
        if (!(drag.modifiers & kDragCommandKey) || drag.deltaStep == 0)
            return;
        NoteHead& head = note.Head(h);
        // A downward drag raises the fret and an upward one lowers it, by one fret for each call,
        // within the shapes for frets 0 to 25.
        const SInt16 shape = head.Shape();
        if (drag.deltaStep < 0 && shape < kLastFretShape)
            head.SetShapeCode(static_cast<UInt8>(shape + 1));
        else if (drag.deltaStep > 0 && shape > kFirstFretShape)
            head.SetShapeCode(static_cast<UInt8>(shape - 1));
        return;
    }
    const SInt16 at = note.Head(h).Position();
    if (drag.step == at)
        return;
    const UInt8 before = note.Head(h).pitch;
    const bool chromatic = gScorePrefs && gScorePrefs->notationSwitches[kChromaticSwitch] != 0;
    // Moves the selected heads by one step towards the pointer, or by one semitone when the
    // chromatic switch is on. Each call makes a single move, so a fast drag catches up over
    // several calls.
    Transpose(note, drag.step > at ? SInt16{1} : SInt16{-1}, chromatic ? SInt16{2} : SInt16{1});
    const UInt8 after = note.Head(h).pitch;
    if (after == before || !(drag.hookWord & kSoundingMark) || !gCurrentScore)
        return;
    const auto track = static_cast<SInt16>((drag.hookWord >> 8) & 0xFFFF);
    CTrack* owner = track < gCurrentScore->tracks.GetCount() ? gCurrentScore->GetTrack(track) : nullptr;
    if (!owner)
        return;
    // The old pitch is read from the hook word and stopped before the new one starts. The word is
    // then rewritten, so that the stop at the end of the drag names the note that is really
    // sounding.
    owner->Audition(static_cast<SInt16>(drag.hookWord & 0xFF), 0);
    owner->Audition(after, note.Head(h).velocity);
    drag.hookWord = kSoundingMark | (static_cast<SInt32>(track) << 8) | after;
}

void CRawNoteClass::DragEnd(CScoreItem&, DragState& drag) const { EndHeadAudition(drag); }

void CRawNoteClass::Offset(CScoreItem& item, SInt16 dx, SInt16 dy) const
{
    CRawNote& note = Raw(static_cast<CBarItem&>(item));
    // A chromatic step is one semitone, whatever the amount: so one step at a time.
    for (SInt16 k = 0; k < std::abs(dy); ++k)
        Transpose(note, dy > 0 ? SInt16{1} : SInt16{-1}, 2);
    if (dx == 0 || !gCurrentBar)
        return;
    // The beam is looked up and marked while the note still stands at its old position; the move
    // with its links follows.
    if (note.IsBeamed())
        if (CBarItem* beam = gCurrentBar->FindBeamOf(&note))
            beam->trackByte |= kItemRelayout;
    note.SetPositionWithLinks(gCurrentBar->StepPosition(note.position, dx));
}

void CRawNote::MoveHeadToStaff(SInt16 head, SInt16 offset, bool toTrack)
{
    CBar* bar = gCurrentBar;
    if (head < 0 || head >= HeadCount() || !bar || !gCurrentScore)
        return;
    NoteHead& h = Head(head);
    SInt16 target = ToI16(h.StaffOffset() + offset);
    // A head normally stays within two staves of its own track: one at 2 that is sent further by 1
    // remains at 2. With toTrack the bound is the score's track range, tested next.
    if (!toTrack)
        target = std::clamp<SInt16>(target, -2, 2);
    const SInt16 staff = ToI16(GetTrack() + target);
    if (staff < 0 || staff >= gCurrentScore->tracks.GetCount())
        return;
    // A tied-from head sounds from the tie's start: the clef and key there place it.
    CBar* from = bar;
    SInt16 at = position;
    if (h.TiedFrom())
        if (CBarItem* tie = FindTieEndingAt(bar, this, head)) {
            from = gHitBar ? gHitBar : bar;
            at = tie->position;
        }
    // The current bar is set back to the note's bar after the tie search, because the calls below
    // depend on it.
    gCurrentBar = bar;
    SInt16 clef = 0, key = 0;
    ClefAndKeyAt(from, staff, at, &clef, &key);
    h.SetStaffOffset(target);
    // The sounding pitch stays and only the written place moves. Middle C in C major stands at -6
    // under the treble clef and at 6 under the bass clef, so that change of staff moves the head
    // by 12 steps.
    MoveHeadStep(head, ToI16(StaffPositionOfPitch(h.pitch, clef, key) - h.Position()));
    if (h.TiesOn())
        if (CBarItem* tie = FindTieStartingAt(bar, this, head))
            tie->trackByte |= kItemRelayout;
    CBarItem* spans[256];
    // Spans at either end of the note, pedals included here, are laid out again because the head
    // they hang from has moved.
    for (SInt16 which : {kSpansStartingAt, kSpansEndingAt}) {
        const SInt16 n = bar->CollectLinkedSpans(this, spans, which, 256);
        for (SInt16 i = 0; i < n; ++i)
            spans[i]->trackByte |= kItemRelayout;
    }
    trackByte |= kItemRelayout;
}

bool CRawNote::HasTieOnStaff(bool toNext, SInt16 staff) const
{
    for (SInt16 h = 0; h < HeadCount(); ++h)
        if (Head(h).StaffOffset() == staff && (toNext ? Head(h).TiesOn() : Head(h).TiedFrom()))
            return true;
    return false;
}

void CRawNoteClass::PlaceAt(CBarItem& item, const ScoreCursor& cursor) const
{
    // The type is saved and written back around the base placement, so the item keeps the kind it
    // was created with.
    const UInt8 type = item.type;
    CBarItemClass::PlaceAt(item, cursor);
    CRawNote& note = Raw(item);
    note.type = type;
    note.headCount = 1;
    NoteHead& h = note.Head(0);
    h.position = static_cast<SInt8>(cursor.staffPosition);
    h.pitch = static_cast<UInt8>(std::clamp<SInt16>(cursor.pitch, 0, 127));
    h.SetAccidental(static_cast<UInt8>(std::clamp<SInt16>(cursor.accidental, 0, 5)));
    h.accidentalDistance = PreferredAccidentalDistance();
    note.SetValueCode(cursor.noteValue);
    note.SetFlag16(kHeadStemFixed, false);
    const CTrack* track = TrackOf(item);
    const bool slash = (cursor.flags2 & kCursorSlashEntry) != 0, cross = (cursor.flags2 & kCursorCrossEntry) != 0;
    // Entry modes choose the head shape by value, with one shape for codes below 3 and another
    // from 3 up, and hold the stem fixed.
    if (slash) {
        note.SetFlag16(kHeadStemFixed, true);
        h.SetShapeCode(note.ValueCode() < 3 ? 5 : 2);
    } else if (cross) {
        note.SetFlag16(kHeadStemFixed, true);
        note.SetFlag19(kNoteSlashEntry, true);
        h.SetShapeCode(note.ValueCode() < 3 ? 7 : 6);
    } else if (track && track->IsTablature()) {
        note.SetFlag19(kNoteSlashEntry, true);
        // On tablature the staff position chooses a string, and the string's pitch replaces the
        // cursor's. The head shape is then taken for that pitch on that string.
        const SInt16 string = track->StringOfPosition(cursor.staffPosition);
        h.pitch = static_cast<UInt8>(std::clamp<SInt32>(track->StringPitch(string), 0, 127));
        note.SetHeadShape(0, track->HeadForNote(h.pitch, string));
    } else if (track) {
        note.SetHeadShape(0, track->HeadForNote(h.pitch, 0));
    }
    note.SetDots(cursor.dots);
    note.SetFlag16(kHeadGrace, (cursor.flags2 & kCursorGraceEntry) != 0);
    // Even positions are staff lines, where a dot would be lost on the line, so it moves by one
    // step into a space. Odd positions need no offset.
    h.SetDotOffset(cursor.dots > 0 && (h.Position() & 1) == 0 ? 1 : 0);
    note.tupletCount = static_cast<UInt8>(cursor.tupletCount);
    note.tupletNormal = static_cast<UInt8>(cursor.tupletNormal);
    h.velocity = static_cast<UInt8>(cursor.velocity);
    h.releaseVelocity = static_cast<UInt8>(cursor.releaseVelocity);
    h.duration = cursor.duration;
    note.SetStemAdjust(0);
    // The direction comes last because it reads the head's position and the fixed-stem flag set
    // above. A new note has no ties, so they are not updated.
    note.SetStemDirection(cursor.stemMode, false);
}

void CRawNoteClass::DeleteSelected(CBarItem& item) const
{
    CRawNote& note = Raw(item);
    // Runs from the last head down, because DeleteHead moves the later heads one place down and a
    // forward loop would pass over them.
    for (SInt16 h = ToI16(note.HeadCount() - 1); h >= 0; --h)
        if (note.Head(h).IsSelected())
            DeleteHead(note, h);
}

void CRawNoteClass::MarkDeleted(CBarItem& item) const
{
    CRawNote& note = Raw(item);
    // Deleting the last remaining head marks the item and ends the loop. The line after it also
    // covers a note that had no heads at all.
    for (SInt16 h = ToI16(note.HeadCount() - 1); h >= 0 && !note.IsDeleted(); --h)
        DeleteHead(note, h);
    note.itemFlags |= kItemDeleted;
}

SInt16 CRawNoteClass::GetPartCount(const CBarItem& item) const { return Raw(item).HeadCount(); }

SInt16 CRawNoteClass::GetNeededLength(const CBarItem& item) const { return CRawHeadClass::GetNeededLength(item); }

SInt16 CRawNoteClass::GetPartTime(const CBarItem& item, SInt16 part) const
{
    const CRawNote& note = Raw(item);
    const SInt16 n = note.HeadCount();
    if (n == 0)
        return item.time;
    // The whole chord takes the mean onset: heads at 0 and 10 ticks put it 5 ticks after the
    // note's time. A part that is not a head index falls back to head 0.
    if (part == kWholeItem && n > 1) {
        SInt32 sum = 0;
        for (SInt16 h = 0; h < n; ++h)
            sum += note.Head(h).Onset();
        return ToI16(item.time + sum / n);
    }
    const SInt16 h = part >= 0 && part < n ? part : SInt16{0};
    return ToI16(item.time + note.Head(h).Onset());
}

SInt16 CRawNoteClass::GetPartEndTime(const CBarItem& item, SInt16 part) const
{
    const CRawNote& note = Raw(item);
    const SInt16 n = note.HeadCount();
    if (n == 0)
        return item.time;
    SInt64 end;
    if (part == kWholeItem && n > 1) {
        // AverageEnd counts from the note's time, so the time is added here. The sum is kept in 64
        // bits until it is clamped.
        end = item.time + static_cast<SInt64>(note.AverageEnd());
    } else {
        const SInt16 h = part >= 0 && part < n ? part : SInt16{0};
        end = static_cast<SInt64>(item.time) + note.Head(h).Onset() + note.Head(h).Duration();
    }
    // An end beyond 16 bits is drawn at the largest time.
    return ToI16(std::clamp<SInt64>(end, -32768, 32767));
}

SInt16 CRawNoteClass::GetStep(const CBarItem& item, SInt16 part) const
{
    const CRawNote& note = Raw(item);
    if (note.HeadCount() == 0)
        return 0;
    const SInt16 h = part >= 0 && part < note.HeadCount() ? part : SInt16{0};
    return note.Head(h).Position();
}

SInt16 CRawNoteClass::GetReferenceStep(const CBarItem& item) const { return GetStep(item, 0); }

SInt16 CRawNoteClass::GetStaffOffset(const CBarItem& item, SInt16 part) const
{
    const CRawNote& note = Raw(item);
    if (note.HeadCount() == 0)
        return 0;
    const SInt16 h = part >= 0 && part < note.HeadCount() ? part : SInt16{0};
    return note.Head(h).StaffOffset();
}

SInt16 CRawNoteClass::GetTopPosition(const CRawHead& item) const
{
    const CRawNote& note = Raw(item);
    const SInt16 n = note.HeadCount();
    if (n == 0)
        return 0;
    // Heads are stored from the stem's foot towards its free end. With the stem up head 0 is the
    // lowest and the last one the highest; with the stem down it is the reverse. GetStemLength and
    // the tie sides depend on the same order.
    return note.IsStemUp() ? note.Head(ToI16(n - 1)).Position() : note.Head(0).Position();
}

SInt16 CRawNoteClass::GetBottomPosition(const CRawHead& item) const
{
    const CRawNote& note = Raw(item);
    const SInt16 n = note.HeadCount();
    if (n == 0)
        return 0;
    return note.IsStemUp() ? note.Head(0).Position() : note.Head(ToI16(n - 1)).Position();
}

bool CRawNoteClass::IsCrossStaff(const CBarItem& item) const
{
    const CRawNote& note = Raw(item);
    for (SInt16 h = 0; h < note.HeadCount(); ++h)
        if (note.Head(h).StaffOffset() != 0)
            return true;
    return false;
}

void CRawNoteClass::Respell(CBarItem& item) const
{
    CRawNote& note = Raw(item);
    // Fret numbers have no spelling, so tablature notes are left alone.
    if (note.flags19 & kNoteTablatureHeads)
        return;
    for (SInt16 h = 0; h < note.HeadCount(); ++h) {
        NoteHead& head = note.Head(h);
        if (!head.IsSelected())
            continue;
        SInt16 clef = 0, key = 0;
        ClefAndKeyAt(gCurrentBar, ToI16(note.GetTrack() + head.StaffOffset()), note.position, &clef, &key);
        // The enharmonic neighbours follow from the letter (C and F have a semitone below, E and
        // B one above), so the letter is what chooses the row, in every key.
        const SInt32 letter = ((head.Position() - ClefMiddleC(clef)) % 7 + 7) % 7;
        SInt16 current = head.Accidental();
        // A head without its own accidental sounds with the signature's, so that one is respelled:
        // the plain F of G major counts as F sharp.
        if (current == kNoAccidental) {
            SInt16 signature = 0;
            KeyPitchAt(head.Position(), clef, key, nullptr, &signature);
            current = signature;
        }
        SInt16 code = current, step = 0;
        const bool belowIsSemitone = letter == 0 || letter == 3, aboveIsSemitone = letter == 2 || letter == 6;
        // Gives the same sound from the neighbouring letter. F sharp becomes G flat and moves up a
        // step, while E sharp becomes a plain F. C flat becomes a plain B one step down. D, G and
        // A without a sign have no neighbour here and stay. The stored pitch is not rewritten.
        switch (current) {
        case kSharp:
            if (aboveIsSemitone)
                code = kNoAccidental, step = 1;
            else
                code = kFlat, step = 1;
            break;
        case kFlat:
            if (belowIsSemitone)
                code = kNoAccidental, step = -1;
            else
                code = kSharp, step = -1;
            break;
        case kDoubleSharp:
            if (!aboveIsSemitone)
                code = kNoAccidental, step = 1;
            break;
        case kDoubleFlat:
            if (!belowIsSemitone)
                code = kNoAccidental, step = -1;
            break;
        default:  // none or natural
            if (belowIsSemitone)
                code = kSharp, step = -1;
            else if (aboveIsSemitone)
                code = kFlat, step = 1;
            break;
        }
        head.SetAccidental(static_cast<UInt8>(code));
        if (step != 0)
            note.MoveHeadStep(h, step);
    }
    note.trackByte |= kItemRelayout;
}

// Works on the selected heads. Mode 0 moves by semitones and spells the result in the key, mode 1
// moves by staff steps, and any other mode moves one semitone in the direction of the amount,
// whatever its size.
void CRawNoteClass::Transpose(CBarItem& item, SInt16 amount, SInt16 mode) const
{
    CRawNote& note = Raw(item);
    if (note.flags19 & kNoteTablatureHeads)
        return;
    const bool wasUp = note.IsStemUp();
    for (SInt16 h = 0; h < note.HeadCount(); ++h) {
        NoteHead& head = note.Head(h);
        if (!head.IsSelected())
            continue;
        SInt16 clef = 0, key = 0;
        ClefAndKeyAt(gCurrentBar, ToI16(note.GetTrack() + head.StaffOffset()), note.position, &clef, &key);
        // The tie is found before the head changes, so that its stored pitch can be brought up to
        // date at the end. A tie flag without a tie is cleared, as in SetStemDirection.
        CBarItem* tie = head.TiesOn() && gCurrentBar ? FindTieStartingAt(gCurrentBar, &note, h) : nullptr;
        if (head.TiesOn() && !tie)
            head.SetLink(kHeadTiesOn, false);
        if (mode == 1) {
            // The pitch moves by the difference between the key's pitches at the two positions,
            // which keeps the head's own accidental. C sharp (61) moved up a step in C goes from
            // 60 to 62 in the key and so becomes 63, D sharp.
            const SInt16 before = PitchForStaffPosition(head.Position(), clef, key);
            const SInt16 after = PitchForStaffPosition(ToI16(head.Position() + amount), clef, key);
            note.MoveHeadStep(h, amount);
            head.pitch = static_cast<UInt8>(std::clamp<SInt32>(head.pitch - before + after, 0, 127));
        } else if (mode == 0) {
            const SInt16 pitch = ToI16(std::clamp<SInt32>(head.pitch + amount, 0, 127));
            const SInt16 old = head.Accidental();
            SInt16 code = SpellPitchInKey(pitch, key);
            if (old != 0 && old == code)
                code = kNoAccidental;
            head.pitch = static_cast<UInt8>(pitch);
            head.SetAccidental(static_cast<UInt8>(code));
            head.SetAccidentalShown(true);
            note.MoveHeadStep(h, ToI16(StaffPositionOfPitch(pitch, clef, key) - head.Position()));
        } else {
            const SInt16 before = head.Position();
            note.StepHeadPitch(h, clef, key, amount > 0, true);
            // StepHeadPitch writes the new position directly. The old one is put back and the same
            // distance is travelled through MoveHeadStep, so that the item's own class carries out
            // the move.
            const SInt16 moved = ToI16(head.Position() - before);
            head.position = static_cast<SInt8>(before);
            note.MoveHeadStep(h, moved);
        }
        if (tie)
            SpanView(*tie).SetStoredPitch(head.pitch);
    }
    // The automatic rule looks at the heads in their new places. Ties, beam and spans are updated
    // only if the stem had already turned while the heads moved.
    if (!note.IsStemFixed())
        note.SetStemDirection(0, note.IsStemUp() != wasUp);
    note.UpdateLayout();
}

void CRawNoteClass::DeleteHead(CRawNote& note, SInt16 head) const
{
    const SInt16 n = note.HeadCount();
    if (head < 0 || head >= n)
        return;
    note.Head(head).SetSelected(false);
    // The only head is not removed. The item is marked deleted and its bytes stay, so the record
    // never shrinks to no heads.
    if (n == 1) {
        note.itemFlags |= kItemDeleted;
        return;
    }
    // The later heads and the symbols move down over the head; the freed tail is cleared until
    // the bar is packed.
    UInt8* bytes = reinterpret_cast<UInt8*>(&note);
    // Deleting head 1 of three moves head 2 and the symbols down by one head size. The record's
    // length is unchanged, so the cleared bytes at its end still belong to it.
    const SInt32 at = kFirstHeadOffset + kHeadSize * head;
    const SInt32 end = note.length;
    std::memmove(bytes + at, bytes + at + kHeadSize, static_cast<size_t>(end - at - kHeadSize));
    std::memset(bytes + end - kHeadSize, 0, kHeadSize);
    note.headCount = static_cast<UInt8>(n - 1);
    note.UpdateLayout();
}

void CRawNoteClass::MoveHeadStep(CRawNote& note, SInt16 head, SInt16 n) const
{
    if (head < 0 || head >= note.HeadCount())
        return;
    // Only the written position changes here. Callers that mean another pitch set it themselves,
    // and the result must fit a signed byte.
    note.Head(head).position = static_cast<SInt8>(note.Head(head).Position() + n);
}

// ---- Raw notes on the page ---------------------------------------------------------------------------------

bool CRawNoteObject::Place(const CRawNote& note, SInt16 h, HeadPlace* place)
{
    if (!gCurrentBar || !gCurrentLine || h < 0 || h >= note.HeadCount())
        return false;
    const NoteHead& head = note.Head(h);
    // A head shown on a neighbouring staff is measured there. If the line has no such staff, the
    // head has no place and is neither drawn nor given bounds.
    const CStaff* staff = gCurrentLine->GetStaff(ToI16(note.GetTrack() + head.StaffOffset()));
    if (!staff)
        return false;
    const SInt32 start = note.time + head.Onset();
    // Times are added in 32 bits and limited to the 16-bit range before conversion, so a very long
    // note ends at the largest time and does not wrap to a negative one.
    const SInt32 end = std::min<SInt32>(start + head.Duration(), 32767);
    place->staff = staff;
    place->x0 = gCurrentBar->PositionToX(gCurrentBar->TimeToPosition(ToI16(std::clamp<SInt32>(start, -32768, 32767))));
    place->x1 = gCurrentBar->PositionToX(gCurrentBar->TimeToPosition(ToI16(end)));
    place->y = staff->PositionToY(head.Position());
    return true;
}

void CRawNoteObject::GetPartBounds(CScoreItem& item, Rect* rect, SInt16 part) const
{
    const CRawNote& note = Raw(static_cast<CBarItem&>(item));
    *rect = Rect{0, 0, 0, 0};
    bool any = false;
    for (SInt16 h = 0; h < note.HeadCount(); ++h) {
        if (part != kWholeItem && part != h)
            continue;
        HeadPlace at{};
        if (!Place(note, h, &at))
            continue;
        const SInt16 half = ToI16(at.staff->staffSpace / 2);
        // A head whose onset and end fall on the same x still gets a width of 2, so that it can be
        // hit.
        const Rect r{ToI16(at.y - half), at.x0, ToI16(at.y + half), at.x1 == at.x0 ? ToI16(at.x0 + 2) : at.x1};
        // The first placed head sets the rectangle and the others widen it. Joining with the empty
        // start value would stretch it to the view's origin. If no head is placed it stays empty.
        if (!any) {
            *rect = r;
            any = true;
        } else {
            rect->top = std::min(rect->top, r.top);
            rect->left = std::min(rect->left, r.left);
            rect->bottom = std::max(rect->bottom, r.bottom);
            rect->right = std::max(rect->right, r.right);
        }
    }
}

bool CRawNoteObject::HitTest(CScoreItem& item, Point point) const
{
    const CRawNote& note = Raw(static_cast<CBarItem&>(item));
    // Left and top edges count as inside, right and bottom do not, so a point on the border
    // between two touching rectangles belongs to one of them.
    const auto inside = [&](const Rect& r) {
        return point.v >= r.top && point.v < r.bottom && point.h >= r.left && point.h < r.right;
    };
    for (SInt16 h = 0; h < note.HeadCount(); ++h) {
        const NoteHead& head = note.Head(h);
        if (!head.IsHitTestable())
            continue;
        Rect bounds;
        GetPartBounds(item, &bounds, h);
        if (inside(bounds)) {
            gHitPart = h;
            gHitKind = 4;
            return true;
        }
        if (!head.AccidentalShown() || head.Accidental() == 0)
            continue;
        // The accidental stands left of the head; whole notes and longer keep it further off.
        HeadPlace at{};
        Place(note, h, &at);
        SInt32 distance = head.accidentalDistance + (note.ValueCode() <= 1 ? 6 : 0);
        // The head's own accidental size comes before the note's, and 0 means no scaling. A
        // distance of 4 on a whole note becomes 4 + 6 = 10, and 5 at 50 percent. The area ends
        // where the head begins.
        const SInt16 percent = head.accidentalSize != 0 ? head.accidentalSize : note.sizePercent;
        if (percent != 0)
            distance = distance * percent / 100;
        const Rect accidental{bounds.top, ToI16(at.x0 - at.staff->QuarterToView(ToI16(distance))), bounds.bottom, at.x0};
        if (inside(accidental)) {
            gHitPart = h;
            gHitKind = 6;
            return true;
        }
    }
    return false;
}

void CRawNoteObject::Draw(CScoreItem& item) const
{
    const CRawNote& note = Raw(static_cast<CBarItem&>(item));
    CArtist* artist = gArtist;
    if (!artist)
        return;
    for (SInt16 h = 0; h < note.HeadCount(); ++h) {
        const NoteHead& head = note.Head(h);
        HeadPlace at{};
        if (!Place(note, h, &at))
            continue;
        auto* staff = const_cast<CStaff*>(at.staff);
        // At least one view unit thick, so that the bar does not vanish at small scales.
        const SInt16 thickness = std::max<SInt16>(1, staff->QuarterToView(3));
        if (head.AccidentalShown() && head.Accidental() != 0) {
            const UInt8 base = (head.accidentalByte & kAccidentalParenthesised) ? kFirstParenthesisedAccidentalGlyph
                                                                                 : kFirstAccidentalGlyph;
            SInt32 distance = staff->QuarterToView(head.accidentalDistance);
            const SInt16 percent = head.accidentalSize != 0 ? head.accidentalSize : note.sizePercent;
            if (percent != 0)
                distance = distance * percent / 100;
            const SInt16 gap = std::max<SInt16>(1, staff->QuarterToView(1));
            artist->DrawCharAt(ToI16(at.x0 - distance - gap), at.y, static_cast<UInt8>(base + head.Accidental() - 1));
        }
        if (staff->displayFlags & kStaffLedgerLines)
            staff->DrawLedgerLines(at.x0, head.Position());
        // Centred on the staff position: with a thickness of 5 and y at 100 the bar runs from 98
        // to 103. The bottom is derived from the top, which keeps odd thicknesses exact.
        const Rect bar{ToI16(at.y - thickness / 2), at.x0, ToI16(at.y - thickness / 2 + thickness), at.x1};
        // A selected head is drawn hollow on screen, with its inside erased first so that staff
        // lines do not show through. In print it is filled like the others.
        if (head.IsSelected() && !gPrinting) {
            artist->EraseRect(bar);
            artist->FrameRect(bar);
        } else {
            for (SInt16 v = bar.top; v < bar.bottom; ++v)
                artist->Line(bar.left, v, bar.right, v);
        }
    }
}

const CBarItemClass& RawNoteClassObject() { return kRawNoteClass; }
