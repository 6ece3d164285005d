#include "notation/score/span_services.h"

#include "notation/score/BarQueries.h"

#include <cstring>

namespace {

SInt16 Word(const CBarItem& item, SInt32 at)
{
    SInt16 v = 0;
    if (item.length >= at + 2)
        std::memcpy(&v, reinterpret_cast<const UInt8*>(&item) + at, 2);
    return v;
}

void SetWord(CBarItem& item, SInt32 at, SInt16 v)
{
    if (item.length >= at + 2)
        std::memcpy(reinterpret_cast<UInt8*>(&item) + at, &v, 2);
}

// The common part of the tie family: staff offsets in byte 14, steps at 16 and 18, the end bar
// offset at 20 and the end position at 22.
class CTieTypeClass : public CBarItemClass {
public:
    SInt16 GetEndPosition(const CBarItem& item) const override { return Word(item, 22); }
    void SetEndPosition(CBarItem& item, SInt16 p) const override { SetWord(item, 22, p); }
    SInt16 GetEndBarOffset(const CBarItem& item) const override { return Word(item, 20); }
    void SetEnd(CBarItem& item, SInt16 barOffset, SInt16 endPosition) const override
    {
        SetWord(item, 20, barOffset);
        SetWord(item, 22, endPosition);
        NoteScoreItemsChanged();
    }
    SInt16 GetStep(const CBarItem& item, SInt16 part) const override { return Word(item, part == 0 ? 16 : 18); }
    SInt16 GetStaffOffset(const CBarItem& item, SInt16 part) const override
    {
        CBarItem& self = const_cast<CBarItem&>(item);
        return part == 0 ? SpanView(self).StartStaffOffset() : SpanView(self).EndStaffOffset();
    }

protected:
    constexpr CTieTypeClass() = default;
    ~CTieTypeClass() = default;
};

// Ties mark the heads they join: bit 2 (tied from before) and bit 3 (tied on) of head byte 1.
class CTieClass final : public CTieTypeClass {
public:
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
    bool HasEndMark(const CBarItem&, CBarItem* note, SInt16) const override { return note && HeadItemView(*note).HasSlurEnd(); }
    bool HasStartMark(const CBarItem&, CBarItem* note, SInt16) const override
    {
        return note && HeadItemView(*note).HasSlurStart();
    }
};

class CBendFamilyClass final : public CTieTypeClass {
public:
    bool HasEndMark(const CBarItem&, CBarItem* note, SInt16) const override { return note && HeadItemView(*note).HasBendEnd(); }
    bool HasStartMark(const CBarItem&, CBarItem* note, SInt16) const override
    {
        return note && HeadItemView(*note).HasBendStart();
    }
};

class CPlainTieTypeClass final : public CTieTypeClass {};

// A beam's span: its bar span (byte 23) and its end position (offset 26).
class CBeamClass final : public CBarItemClass {
public:
    SInt16 GetEndPosition(const CBarItem& item) const override { return BeamView(const_cast<CBarItem&>(item)).EndPosition(); }
    SInt16 GetEndBarOffset(const CBarItem& item) const override { return BeamView(const_cast<CBarItem&>(item)).BarSpan(); }
};

const CTieClass kTieClass;
const CSlurClass kSlurClass;
const CBendFamilyClass kBendFamilyClass;
const CPlainTieTypeClass kTieTypeClass;
const CBeamClass kBeamClass;

}  // namespace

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
    case ItemClassId::Beam: return &kBeamClass;
    default: return nullptr;
    }
}
