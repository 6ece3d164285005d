/*
 * Supplies the behaviour objects of the tie family and fills in tie records. SpanClassObject maps
 * a class id to one of four shared constant objects, which read and write a span's fields as words
 * at fixed byte offsets; SetUpTie and MakeTiesForNote write to the same offsets, so a change of
 * layout must reach all of them. The classes differ in the marks they read on an end note.
 * MakeTiesForNote picks the side and horizontal offsets for each head and leaves the common fields
 * to SetUpTie.
 */
#include "notation/score/span_services.h"

#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"

#include <cstring>

namespace {

// The common part of the tie family: staff offsets in byte 14, steps at 16 and 18, the end bar
// offset at 20 and the end position at 22.
class CTieTypeClass : public CBarItemClass {
public:
    SInt16 GetEndPosition(const CBarItem& item) const override { return ItemWord(item, 22); }
    // Writes the field without calling NoteScoreItemsChanged, which SetEnd does call.
    void SetEndPosition(CBarItem& item, SInt16 p) const override { SetItemWord(item, 22, p); }
    SInt16 GetEndBarOffset(const CBarItem& item) const override { return ItemWord(item, 20); }
    void SetEnd(CBarItem& item, SInt16 barOffset, SInt16 endPosition) const override
    {
        SetItemWord(item, 20, barOffset);
        SetItemWord(item, 22, endPosition);
        NoteScoreItemsChanged();
    }
    SInt16 GetStep(const CBarItem& item, SInt16 part) const override { return ItemWord(item, part == 0 ? 16 : 18); }
    SInt16 GetStaffOffset(const CBarItem& item, SInt16 part) const override
    {
        // The cast is there because SpanView is made from a non-const item; the item is only read
        // here.
        CBarItem& self = const_cast<CBarItem&>(item);
        return part == 0 ? SpanView(self).StartStaffOffset() : SpanView(self).EndStaffOffset();
    }

protected:
    constexpr CTieTypeClass() = default;
    // Protected, so outside code cannot delete a shared behaviour object through this type.
    ~CTieTypeClass() = default;
};

// Ties mark the heads they join: bit 2 (tied from before) and bit 3 (tied on) of head byte 1.
class CTieClass final : public CTieTypeClass {
public:
    // Turned over: the curve height and both y offsets change sign.
    void Flip(CBarItem& item) const override
    {
        for (SInt32 at : {26, 30, 32})
            SetItemWord(item, at, static_cast<SInt16>(-ItemWord(item, at)));
    }
    // The mark sits on one head, so the head index matters; the slur and bend versions ignore it
    // and test the whole note. A null item, or one of another kind, counts as unmarked.
    bool HasEndMark(const CBarItem&, CBarItem* note, SInt16 head) const override
    {
        return note && note->IsAnyNote() && HeadItemView(*note).TieEnds(head);
    }
    bool HasStartMark(const CBarItem&, CBarItem* note, SInt16 head) const override
    {
        return note && note->IsAnyNote() && HeadItemView(*note).TieStarts(head);
    }
};

// Slurs and the bend family mark the note.
class CSlurClass final : public CTieTypeClass {
public:
    bool HasEndMark(const CBarItem&, CBarItem* note, SInt16) const override
    {
        return note && note->IsHeadItem() && static_cast<CRawHead*>(note)->HasSlurEnd();
    }
    bool HasStartMark(const CBarItem&, CBarItem* note, SInt16) const override
    {
        return note && note->IsHeadItem() && static_cast<CRawHead*>(note)->HasSlurStart();
    }
};

class CBendFamilyClass final : public CTieTypeClass {
public:
    bool HasEndMark(const CBarItem&, CBarItem* note, SInt16) const override
    {
        return note && note->IsHeadItem() && static_cast<CRawHead*>(note)->HasBendEnd();
    }
    bool HasStartMark(const CBarItem&, CBarItem* note, SInt16) const override
    {
        return note && note->IsHeadItem() && static_cast<CRawHead*>(note)->HasBendStart();
    }
};

class CPlainTieTypeClass final : public CTieTypeClass {};

const CTieClass kTieClass;
const CSlurClass kSlurClass;
const CBendFamilyClass kBendFamilyClass;
const CPlainTieTypeClass kTieTypeClass;

}  // namespace

// The result points at a static object shared by all spans of that class, so callers must not
// delete it.
const CBarItemClass* SpanClassObject(ItemClassId id)
{
    switch (id) {
    case ItemClassId::TieType:
    case ItemClassId::Tuplet:
    case ItemClassId::Glissando: return &kTieTypeClass;
    case ItemClassId::Tie: return &kTieClass;
    case ItemClassId::Slur: return &kSlurClass;
    case ItemClassId::Bend:
    case ItemClassId::Barre:
    case ItemClassId::Group:
    case ItemClassId::Pedal: return &kBendFamilyClass;
    default: return nullptr;
    }
}

// ---- Ties made for notes -------------------------------------------------------------------------------

void SetUpTie(CBarItem& tie, SInt16 track, SInt16 staff, SInt16 time, SInt16 position, SInt16 endPosition, SInt16 height,
              SInt16 voice, bool crossesBar, bool above, bool shortValue)
{
    // The type and length go in before the record is rebound to the behaviour of a tie.
    tie.type = kTieType;
    tie.length = kTieLength;
    RebindScoreItem(kTieType, &tie);
    tie.trackByte = static_cast<UInt8>((tie.trackByte & ~kItemTrackMask) | (track & kItemTrackMask));
    tie.itemFlags = static_cast<UInt8>((tie.itemFlags & ~kItemVoiceMask) | (voice & kItemVoiceMask));
    tie.time = time;
    tie.position = position;
    auto* bytes = reinterpret_cast<UInt8*>(&tie);
    // Bits 2 to 4 hold the start staff offset and bits 5 to 7 the end one, equal here because a
    // tie stays on its staff. Offset 2 gives 0x08 | 0x40 = 0x48; the low two bits are kept.
    bytes[14] = static_cast<UInt8>((bytes[14] & 0x03) | ((staff & 0x07) << 2) | ((staff & 0x07) << 5));
    SetItemWord(tie, 16, height);
    SetItemWord(tie, 18, height);
    // When word 20 is 1, this position counts within the following bar.
    SetItemWord(tie, 20, crossesBar ? 1 : 0);
    SetItemWord(tie, 22, endPosition);
    const SInt16 curve = shortValue ? 12 : 24;
    // Words 26 and 30 are the two y offsets and 32 the curve height. A tie above gets -9, -9 and a
    // positive height, one below 9, 9 and a negative height; Flip relies on the three changing
    // sign together.
    SetItemWord(tie, 26, 9);
    if (above) {
        SetItemWord(tie, 32, curve);
        SetItemWord(tie, 26, -9);
        SetItemWord(tie, 30, -9);
    } else {
        SetItemWord(tie, 32, static_cast<SInt16>(-curve));
        SetItemWord(tie, 30, 9);
    }
    NoteScoreItemsChanged();
}

// The buffer must have room for HeadCount() * 34 bytes; a note without heads writes nothing.
void MakeTiesForNote(const CRawNote& note, bool sameBar, SInt16 endPosition, SInt16 voices, UInt8* buffer)
{
    const SInt16 n = note.HeadCount();
    bool anyRight = false;
    for (SInt16 h = 0; h < n; ++h)
        anyRight = anyRight || note.Head(h).Column() == 1;
    // Extra room of one column (24) when some head stands right of the stem; it enters the dotted
    // chord offset below.
    const SInt16 d = anyRight ? 24 : 0;
    const SInt16 w = note.ValueCode() < 2 ? 1 : 0;
    const SInt16 firstPitch = n > 0 ? note.Head(0).pitch : 0, lastPitch = n > 0 ? note.Head(static_cast<SInt16>(n - 1)).pitch : 0;
    // Middle heads of a chord: once a head left of the stem lies above the middle line, it and the
    // later ones go below; once a head right of the stem lies on or below it, they go above.
    SInt16 middleRule = 0;
    for (SInt16 h = 0; h < n; ++h) {
        const NoteHead& head = note.Head(h);
        auto* tie = reinterpret_cast<CBarItem*>(buffer + h * kTieLength);
        // SetUpTie keeps the bits outside its masks in the track byte, the item flags and byte 14,
        // so stale buffer contents would survive without this clearing.
        std::memset(tie, 0, kTieLength);
        bool above;
        if (n == 1) {
            // With several voices in the bar the voice decides the side, 0 and 4 above and others
            // below; a lone voice bows away from its stem.
            if (voices > 1)
                above = note.GetVoice() == 0 || note.GetVoice() == 4;
            else
                above = !note.IsStemUp();
        } else if (h == 0 || h == n - 1) {
            // The outer heads bow outwards. For pitches 60, 64, 67 head 0 goes below and head 2
            // above; with equal outer pitches the first head goes above and the last below.
            const bool higher = h == 0 ? firstPitch >= lastPitch : lastPitch > firstPitch;
            above = higher;
        } else {
            if (middleRule == 0 && head.Column() < 0 && head.Position() > 0)
                middleRule = -1;
            else if (middleRule == 0 && head.Column() > 0 && head.Position() <= 0)
                middleRule = 1;
            // Until the rule is set, a head goes by its own height: in column 0, position 2 bows
            // above and position 0 below.
            above = middleRule != 0 ? middleRule > 0 : head.Position() > 0;
        }
        SetUpTie(*tie, note.GetTrack(), head.StaffOffset(), note.time, note.position, endPosition, head.Position(), note.GetVoice(),
                 !sameBar, above, note.ValueCode() > 3);
        tie->itemFlags |= kItemPartSelected;
        SInt16 startDX;
        // In dotted chords of three or more heads, all ties start past the dots at one x. A
        // quarter with one dot and no right-hand head gives (0 + 1) * 12 + 0 + 12 = 24, stored as
        // 30 after the final 6. Otherwise column 1 also gives 24 + 6 = 30, and column -1 gives
        // -18.
        if (note.Dots() > 0 && n >= 3)
            startDX = static_cast<SInt16>((w + note.Dots()) * 12 + d + 12);
        else
            startDX = static_cast<SInt16>(head.Column() * 24);
        if (w == 1)
            startDX = static_cast<SInt16>(startDX + 3);
        SetItemWord(*tie, 24, static_cast<SInt16>(startDX + 6));
        // The end stops 6 short of the head, moved further left for a head left of the stem:
        // column -1 gives -30, columns 0 and 1 give -6.
        SetItemWord(*tie, 28, static_cast<SInt16>((head.Column() < 0 ? head.Column() * 24 : 0) - 6));
        SpanView(*tie).SetStoredPitch(head.pitch);
    }
}
