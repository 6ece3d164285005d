// Rests.

#include "notation/framework/CZelDoc.h"
#include "notation/score/Bar.h"
#include "notation/score/HeadItems.h"

#include <algorithm>

namespace {

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

class CRestClass final : public CRawHeadClass {
public:
    void PlaceAt(CBarItem& item, const ScoreCursor& cursor) const override
    {
        CBarItemClass::PlaceAt(item, cursor);
        auto& rest = static_cast<CRest&>(item);
        rest.type = kRestType;
        // The palette numbers its rest buttons 11 to 19 for the value codes 0 to 8.
        rest.SetValueCode(ToI16((cursor.noteValue + 5) % 16));
        rest.SetDots(cursor.dots);
        rest.tupletCount = static_cast<UInt8>(cursor.tupletCount);
        rest.tupletNormal = static_cast<UInt8>(cursor.tupletNormal);
        SInt16 step;
        if (cursor.flags2 & kCursorOwnStep) {
            step = cursor.staffPosition;
        } else {
            step = DefaultRestStep(rest.ValueCode());
            if (cursor.staffPosition > 2)
                step = ToI16(step + 8);
            else if (cursor.staffPosition < -3)
                step = ToI16(step - 8);
        }
        rest.step = static_cast<SInt8>(std::clamp<SInt16>(step, -128, 127));
        rest.itemFlags |= kItemPartSelected;
    }
    void MarkDeleted(CBarItem& item) const override
    {
        auto& rest = static_cast<CRest&>(item);
        if (rest.IsBeamed() && gCurrentBar)
            if (CBarItem* beam = gCurrentBar->FindBeamOf(&rest)) {
                beam->trackByte |= kItemRelayout;
                beam->Invalidate();
            }
        rest.itemFlags |= kItemDeleted;
    }
    bool IsCrossStaff(const CBarItem& item) const override { return static_cast<const CRest&>(item).StaffOffset() != 0; }
    void Offset(CScoreItem& item, SInt16 dx, SInt16 dy) const override
    {
        auto& rest = static_cast<CRest&>(item);
        rest.step = static_cast<SInt8>(std::clamp<SInt32>(rest.step + dy, -128, 127));
        if (dx != 0 && gCurrentBar)
            rest.SetPositionWithLinks(gCurrentBar->StepPosition(rest.position, dx));
        if (gCurrentBar)
            gCurrentBar->CheckHeadLinks(&rest);
    }
};

const CRestClass kRestClass;

}  // namespace

const CBarItemClass& RestClassObject() { return kRestClass; }
