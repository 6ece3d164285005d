#pragma once
// Bar items: every score item that lies in a bar's item buffer (notes, rests, clefs, texts, ties,
// graphics and the rest) starts with the 14-byte BarItemHeader and answers the operations below.
// CBarItem gives the base behaviour: placement by track, voice, time and position, drawing clipped
// to the current line, drawing and hit testing of items that run over several lines, dragging and
// moving between bars and tracks, and selection. The concrete classes override it.

#include <cstring>

#include "notation/score/ScoreItem.h"

struct ScoreCursor;

// Item flags (the byte at offset 9).
constexpr UInt8 kItemVoiceMask = 0x07;
constexpr UInt8 kItemHidden = 0x08;
constexpr UInt8 kItemTouched = 0x10;
constexpr UInt8 kItemPartSelected = 0x20;
constexpr UInt8 kItemDeleted = 0x40;
constexpr UInt8 kItemSelected = 0x80;
// The track byte (offset 8): low 6 bits the notation track; 0x80 marked for relayout.
constexpr UInt8 kItemTrackMask = 0x3F;
constexpr UInt8 kItemRelayout = 0x80;
// The part number that stands for the whole item.
constexpr SInt16 kWholeItem = -32768;
// The most bars a span item may reach beyond its own (its end bar offset is kept within it).
constexpr SInt16 kLargestSpanReach = 1024;

class CBarItemClass;

struct CBarItem : CScoreItem {
    UInt8 trackByte;   // 8
    UInt8 itemFlags;   // 9
    FS16 time;         // 10: ticks from the bar's start
    FS16 position;     // 12: 1/1024 of the bar's note area

    const CBarItemClass& BarClass() const;
    bool IsDeleted() const { return (itemFlags & kItemDeleted) != 0; }
    // The record after this one in its bar's buffer. Bar items are never elements of an array,
    // so this is what Next answers for them, without asking the class.
    CBarItem* NextInBar() { return reinterpret_cast<CBarItem*>(reinterpret_cast<UInt8*>(this) + length); }

    void Place(SInt16 track, SInt16 voice, SInt16 newTime, SInt16 newPosition);
    void PlaceAt(const ScoreCursor& cursor);
    void PrepareDraw();
    void DrawShape();
    void DeleteSelected();
    void MarkDeleted();
    bool HitTestInLine(Point point);
    bool PartsInRect(const Rect& rect);
    SInt16 GetPartCount() const;
    SInt16 GetNeededLength() const;
    SInt16 GetPartTime(SInt16 part) const;
    SInt16 GetPartEndTime(SInt16 part) const;
    void GetBarRange(SInt16* first, SInt16* last, const CBar* bar) const;
    SInt16 GetTime() const { return time; }
    SInt16 GetEndPosition() const;
    SInt16 GetPosition() const { return position; }
    SInt16 GetStep(SInt16 part) const;
    SInt16 GetReferenceStep() const;
    SInt16 GetTrack() const { return trackByte & kItemTrackMask; }
    SInt16 GetVoice() const { return itemFlags & kItemVoiceMask; }
    SInt16 GetKind() const;
    SInt16 GetStartDX() const;
    SInt16 GetStartDY() const;
    SInt16 GetEndBarOffset() const;
    SInt16 GetStaffOffset(SInt16 part) const;
    void SetTime(SInt16 t);
    void SetEndPosition(SInt16 p);
    void SetPosition(SInt16 p);
    void SetTrack(SInt16 n);
    void SetVoice(SInt16 v);
    void SetKind(SInt16 k);
    void SetStartDX(SInt16 n);
    void SetStartDY(SInt16 n);
    void SetEndDX(SInt16 n);
    void SetEndDY(SInt16 n);
    void SetEnd(SInt16 barOffset, SInt16 endPosition);
    bool HasEndMark(CBarItem* note, SInt16 head) const;
    bool HasStartMark(CBarItem* note, SInt16 head) const;
    void SetEndMark(CBarItem* note, bool on, SInt16 head);
    void SetStartMark(CBarItem* note, bool on, SInt16 head);
    void UpdateLayout();
    void Flip();
    void Respell();
    void Transpose(SInt16 amount, SInt16 mode);
    void TransposeDiatonic(SInt16 steps, SInt16 mode);
    void GetCorners(Point* topLeft, Point* bottomRight);
    bool IsCrossStaff() const;
    bool IsStaffFree() const;
    bool UsesOwnStaff() const;
    bool KeepsTrackOnMove() const;
    bool IsVisible() const;
    CBarItem* MoveToBar(const ScoreCursor& cursor);
    CBarItem* MoveTo(ScoreCursor& from, ScoreCursor& to);
    void SetPositionWithLinks(SInt16 p);

    // Runs a per-line operation for every line the item reaches, from its own; an answer of true
    // stops the walk. Gives the last answer.
    using LineOperation = bool (*)(CBarItem& item, void* argument);
    bool ForEachLineSpanned(LineOperation operation, void* argument);
    static bool DrawOnce(CBarItem& item, void* argument);
    static bool InvalidateOnce(CBarItem& item, void* argument);
    static bool HitTestOnce(CBarItem& item, void* argument);
};
static_assert(sizeof(CBarItem) == 14);
constexpr SInt16 kBarItemLength = 14;

// The staff that an item is drawn on: its track's staff on the current line when it uses its own
// staff, else the line's current staff.
CStaff* StaffOfItem(const CBarItem& item);

// A 16-bit word of an item's record at byte `at`, for the fields of a kind past the ones every
// item has: 0 when the record is shorter, and a write there does nothing.
inline SInt16 ItemWord(const CBarItem& item, SInt32 at)
{
    SInt16 v = 0;
    if (item.length >= at + 2)
        std::memcpy(&v, reinterpret_cast<const UInt8*>(&item) + at, 2);
    return v;
}
inline void SetItemWord(CBarItem& item, SInt32 at, SInt16 v)
{
    if (item.length >= at + 2)
        std::memcpy(reinterpret_cast<UInt8*>(&item) + at, &v, 2);
}

class CBarItemClass : public CScoreItemClass {
public:
    bool IsBarItemClass() const override { return true; }

    // Overrides of the score item operations.
    SInt16 ScaleToView(const CScoreItem& item, SInt16 n) const override;
    void Draw(CScoreItem& item) const override;
    void DrawAll(CScoreItem& item) const override;
    void Select(CScoreItem& item) const override;
    void SelectPart(CScoreItem& item, SInt16 part) const override;
    void DeselectPart(CScoreItem& item, SInt16 part) const override;
    bool HitTest(CScoreItem& item, Point point) const override;
    void Invalidate(CScoreItem& item) const override;
    void DragBegin(CScoreItem& item, DragState& drag) const override;
    void DragTrack(CScoreItem& item, DragState& drag) const override;
    void DragEnd(CScoreItem& item, DragState& drag) const override;
    void DragDraw(CScoreItem& item) const override;
    void Offset(CScoreItem& item, SInt16 dx, SInt16 dy) const override;

    // The operations bar items add.
    virtual void PlaceAt(CBarItem& item, const ScoreCursor& cursor) const;
    virtual void PrepareDraw(CBarItem& item) const;
    virtual void DrawShape(CBarItem& item) const;
    virtual void DeleteSelected(CBarItem& item) const { item.MarkDeleted(); }
    virtual void MarkDeleted(CBarItem& item) const { item.itemFlags |= kItemDeleted; }
    virtual bool HitTestInLine(CBarItem& item, Point point) const;
    virtual bool PartsInRect(CBarItem& item, const Rect& rect) const;
    virtual SInt16 GetPartCount(const CBarItem& item) const { return 1; }
    virtual SInt16 GetNeededLength(const CBarItem& item) const { return item.length; }
    virtual SInt16 GetPartTime(const CBarItem& item, SInt16 part) const { return item.time; }
    virtual SInt16 GetPartEndTime(const CBarItem& item, SInt16 part) const { return item.time; }
    virtual void GetBarRange(const CBarItem& item, SInt16* first, SInt16* last, const CBar* bar) const;
    virtual SInt16 GetEndPosition(const CBarItem& item) const { return item.position; }
    virtual SInt16 GetStep(const CBarItem& item, SInt16 part) const { return 0; }
    virtual SInt16 GetReferenceStep(const CBarItem& item) const { return 0; }
    virtual SInt16 GetKind(const CBarItem& item) const { return 0; }
    virtual SInt16 GetStartDX(const CBarItem& item) const { return 0; }
    virtual SInt16 GetStartDY(const CBarItem& item) const { return 0; }
    virtual SInt16 GetEndBarOffset(const CBarItem& item) const { return 0; }
    virtual SInt16 GetStaffOffset(const CBarItem& item, SInt16 part) const { return 0; }
    virtual void SetTime(CBarItem& item, SInt16 t) const { item.time = t; }
    virtual void SetEndPosition(CBarItem& item, SInt16 p) const {}
    virtual void SetPosition(CBarItem& item, SInt16 p) const { item.position = p; }
    virtual void SetTrack(CBarItem& item, SInt16 n) const;
    virtual void SetVoice(CBarItem& item, SInt16 v) const;
    virtual void SetKind(CBarItem& item, SInt16 k) const {}
    virtual void SetStartDX(CBarItem& item, SInt16 n) const {}
    virtual void SetStartDY(CBarItem& item, SInt16 n) const {}
    virtual void SetEndDX(CBarItem& item, SInt16 n) const {}
    virtual void SetEndDY(CBarItem& item, SInt16 n) const {}
    virtual void SetEnd(CBarItem& item, SInt16 barOffset, SInt16 endPosition) const {}
    virtual bool HasEndMark(const CBarItem& item, CBarItem* note, SInt16 head) const { return false; }
    virtual bool HasStartMark(const CBarItem& item, CBarItem* note, SInt16 head) const { return false; }
    virtual void SetEndMark(CBarItem& item, CBarItem* note, bool on, SInt16 head) const {}
    virtual void SetStartMark(CBarItem& item, CBarItem* note, bool on, SInt16 head) const {}
    virtual void UpdateLayout(CBarItem& item) const {}
    virtual void Flip(CBarItem& item) const {}
    virtual void Respell(CBarItem& item) const {}
    virtual void Transpose(CBarItem& item, SInt16 amount, SInt16 mode) const {}
    virtual void TransposeDiatonic(CBarItem& item, SInt16 steps, SInt16 mode) const {}
    virtual void GetCorners(CBarItem& item, Point* topLeft, Point* bottomRight) const;
    virtual bool IsCrossStaff(const CBarItem& item) const { return false; }
    virtual bool IsStaffFree(const CBarItem& item) const { return false; }
    virtual bool UsesOwnStaff(const CBarItem& item) const { return true; }
    virtual bool KeepsTrackOnMove(const CBarItem& item) const;
    virtual bool IsVisible(const CBarItem& item) const;
    virtual CBarItem* MoveToBar(CBarItem& item, const ScoreCursor& cursor) const;
    virtual CBarItem* MoveTo(CBarItem& item, ScoreCursor& from, ScoreCursor& to) const;
    virtual void SetPositionWithLinks(CBarItem& item, SInt16 p) const { item.SetPosition(p); }

protected:
    constexpr CBarItemClass() = default;
    ~CBarItemClass() = default;
};

// The behaviour object of the bare bar item.
const CBarItemClass& BareBarItemClassObject();
// The bar item class of a class id (the bare one for ids of other records).
const CBarItemClass& BarClassOf(ItemClassId id);
// The class of every class id (ItemClassId::Count of them) once BarClassOf has worked them out.
extern const CBarItemClass* const* gBarClassTable;

inline const CBarItemClass& CBarItem::BarClass() const
{
    const auto index = static_cast<UInt32>(ClassId());
    if (gBarClassTable && index < static_cast<UInt32>(ItemClassId::Count))
        return *gBarClassTable[index];
    return BarClassOf(ClassId());
}
