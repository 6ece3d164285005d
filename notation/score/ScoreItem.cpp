/*
 * Gives the score's variable-length records their behaviour without storing a virtual table in
 * them. The type byte, with a sub-kind byte for jumpers and graphics, selects a class id and a
 * record length; RebindScoreItem puts the id into the record's binding, and the CScoreItem methods
 * forward to the class object for that id, passing the record along. Type and sub-kind must
 * therefore be in place before the length or the binding is derived. The base behaviour at the end
 * scales, copies, hit-tests, invalidates and streams records, reading the current document and
 * page from globals.
 */
#include "notation/score/ScoreItem.h"

#include "notation/framework/ByteStream.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/NotationMemory.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/BarItem.h"
#include "notation/score/ScoreFailure.h"
#include "notation/tasks/DragTask.h"
#include "platform/toolbox/MacErrors.h"
#include "shell/IntegerMath.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// The SetCurrent methods below store these pointers as given and free nothing. Null is a normal
// state: scaling then works at 100 percent, and invalidation uses a fixed margin and page -1.
CZelDoc* gCurrentDocument = nullptr;
CScore* gCurrentScore = nullptr;
CPage* gCurrentPage = nullptr;
CLine* gCurrentLine = nullptr;
CBar* gCurrentBar = nullptr;
CStaff* gCurrentStaff = nullptr;
Rect gCurrentDrawArea{};
Point gDrawScratch{};
CBar* gHitBar = nullptr;
CScoreItem* gHitItem = nullptr;
SInt16 gHitPart = 0;
SInt16 gHitKind = 0;

// ---- The class tree ---------------------------------------------------------------------------------------

namespace {

// One class in the tree: the id of its direct base, and its name. A base of None ends the climb.
struct ClassInfo {
    ItemClassId base;
    const char* name;
};

using enum ItemClassId;

// A row's position is its class id, so the rows must stay in the order of the ItemClassId
// enumerators. A missing last row would still compile, leaving a zeroed entry with a null name.
constexpr std::array<ClassInfo, static_cast<size_t>(Count)> kClasses = {{
    {None, ""},
    {None, "CScoreItem"},
    {ScoreItem, "CArrayItem"},
    {ArrayItem, "CPage"},
    {ArrayItem, "CLine"},
    {ArrayItem, "CStaff"},
    {ArrayItem, "CTrack"},
    {ArrayItem, "CBar"},
    {ScoreItem, "CBeatChart"},
    {ScoreItem, "CBarNumber"},
    {ScoreItem, "CSuffix"},
    {ScoreItem, "CFontItem"},
    {ScoreItem, "CLyricLine"},
    {ScoreItem, "CJumper"},
    {Jumper, "CEnding"},
    {Jumper, "CTextJumper"},
    {ScoreItem, "CBarItem"},
    {BarItem, "CBeam"},
    {BarItem, "CChord"},
    {BarItem, "CClef"},
    {BarItem, "CCresc"},
    {BarItem, "CData"},
    {BarItem, "CDynamic"},
    {BarItem, "CExpression"},
    {BarItem, "CHarpPed"},
    {BarItem, "CKeySig"},
    {BarItem, "CLyric"},
    {BarItem, "COttava"},
    {BarItem, "CPict"},
    {BarItem, "CSymbol"},
    {BarItem, "CTempo"},
    {BarItem, "CText"},
    {Text, "CPageText"},
    {BarItem, "CGraphic"},
    {Graphic, "CGrRect"},
    {Graphic, "CGrRndRect"},
    {Graphic, "CGrOval"},
    {Graphic, "CGrLine"},
    {Graphic, "CGrCurve"},
    {BarItem, "CTieType"},
    {TieType, "CTie"},
    {TieType, "CSlur"},
    {TieType, "CTuplet"},
    {TieType, "CGlissando"},
    {TieType, "CBend"},
    {Bend, "CBarre"},
    {Bend, "CGroup"},
    {Bend, "CPedal"},
    {BarItem, "CRawHead"},
    {RawHead, "CRest"},
    {RawHead, "CRawNote"},
    {RawNote, "CNote"},
}};

// Keeps None, Count and everything beyond them away from the table, so the lookups below stay
// within its bounds.
bool ValidClass(ItemClassId id) { return id > None && id < Count; }

// The classes whose drags may move them while Option is held.
bool DragsWithOption(ItemClassId id)
{
    // The switch does not climb the class tree, so a derived class needs its own entry: Slur is
    // listed, while Tie, which has the same base, is not.
    switch (id) {
    case BarItem: case Barre: case Bend: case Chord: case Cresc: case Dynamic: case Expression:
    case Graphic: case GrRect: case GrRndRect: case GrOval: case GrLine: case GrCurve: case Group:
    case HarpPed: case PageText: case Pedal: case Pict: case RawNote: case Note: case Rest:
    case Slur: case Symbol: case Text:
        return true;
    default:
        return false;
    }
}

}  // namespace

// An invalid id gives None, which is itself invalid; the loop in IsKindOfClass relies on this to
// end.
ItemClassId BaseClassOf(ItemClassId id) { return ValidClass(id) ? kClasses[static_cast<size_t>(id)].base : None; }

const char* ItemClassName(ItemClassId id) { return ValidClass(id) ? kClasses[static_cast<size_t>(id)].name : ""; }

// A class counts as a kind of itself. For PageText the climb goes through Text, BarItem and
// ScoreItem, then stops at None. An invalid id matches nothing, not even None as the ancestor.
bool IsKindOfClass(ItemClassId id, ItemClassId ancestor)
{
    for (; ValidClass(id); id = BaseClassOf(id))
        if (id == ancestor)
            return true;
    return false;
}

const CScoreItemClass& CScoreItem::Class() const { return ClassObjectOf(ClassId()); }

// ---- Types and lengths --------------------------------------------------------------------------------------

ItemClassId ClassForType(UInt8 type, UInt8 subKind)
{
    switch (type) {
    case kPageType: return Page;
    case kLineType: return ItemClassId::Line;
    case kStaffType: return Staff;
    case kTrackType: return Track;
    case kBarType: return Bar;
    case kBeatChartType: return BeatChart;
    case kBarNumberType: return BarNumber;
    case kJumperType:
        if (subKind == kRepeatEndJumper)
            return Jumper;
        // Unlisted sub-kinds fall to TextJumper. NeededLengthOfType splits jumpers the same way,
        // into 18, 70 and 74 bytes, so the two switches must change together or a record's class
        // and length will disagree.
        return subKind == kFirstEndingKind || subKind == kSecondEndingKind ? Ending : TextJumper;
    case kPageTextType: return PageText;
    case kSuffixType: return Suffix;
    case kBeamType: return Beam;
    case kChordType: return Chord;
    case kClefType: return Clef;
    case kCrescType: return Cresc;
    case kDynamicType: return Dynamic;
    case kGlissandoType: return Glissando;
    case kSymbolType: return Symbol;
    case kKeySigType: return KeySig;
    case kLyricType: return Lyric;
    case kOttavaType: return Ottava;
    case kPictType: return Pict;
    case kSlurType: return Slur;
    case kTempoType: return Tempo;
    case kTextType: return Text;
    case kTieType: return Tie;
    case kTupletType: return Tuplet;
    case kGraphicType:
        switch (subKind) {
        case kGrRectShape: return GrRect;
        case kGrRndRectShape: return GrRndRect;
        case kGrOvalShape: return GrOval;
        case kGrLineShape: return GrLine;
        case kGrCurveShape: return GrCurve;
        default: return Graphic;
        }
    case kBendType: return Bend;
    case kBarreType: return Barre;
    case kPedalType: return Pedal;
    case kGroupType: return Group;
    case kExpressionType: return Expression;
    case kHarpPedType: return HarpPed;
    case kRawNoteType: return RawNote;
    case kRestType: return Rest;
    case kNoteType: return Note;
    default:
        // kBareItemType and kItemEnd have no case of their own and become BarItem here, as unknown
        // types do. SelectsClass is what tells the expected ones from the unknown.
        if (type >= kFirstDataType && type <= kLastDataType)
            return Data;
        return BarItem;
    }
}

// Decides just whether RebindScoreItem beeps, not which class it picks. A new type byte has to be
// admitted here as well as in ClassForType.
static bool SelectsClass(UInt8 type)
{
    return type <= kTrackType || (type >= kBarType && type <= kPageTextType) || type == kSuffixType ||
           (type >= kBeamType && type <= kBareItemType) || type == kRawNoteType || type == kRestType ||
           type == kNoteType || (type >= kFirstDataType && type <= kLastDataType) || type == kItemEnd;
}

// Works on raw bytes, so the record need not be bound yet. The type is at byte 6; a jumper keeps
// its sub-kind at byte 8 and a graphic at byte 14, and the record must reach that far. Other types
// give 0.
UInt8 SubKindOf(const void* record)
{
    const auto* bytes = static_cast<const UInt8*>(record);
    const UInt8 type = bytes[6];
    if (type == kJumperType)
        return bytes[8];
    if (type == kGraphicType)
        return bytes[14];
    return 0;
}

// The sub-kind comes from the record, which is judged by its own type byte and not by the
// argument. The two must agree: passing kJumperType for a record whose type byte is still 0 would
// look up sub-kind 0.
CScoreItem* RebindScoreItem(UInt8 type, void* record)
{
    auto* item = static_cast<CScoreItem*>(record);
    // An unknown type is only signalled. The record is still bound, as a BarItem, so later calls
    // find a class.
    if (!SelectsClass(type))
        ScoreBeep();
    item->binding = static_cast<UInt32>(ClassForType(type, SubKindOf(record)));
    return item;
}

// Lengths count the whole record, including the four leading bytes that are not streamed. An
// unknown type gives 0, which callers must not use as a step from record to record.
SInt16 NeededLengthOfType(UInt8 type, UInt8 subKind)
{
    switch (type) {
    case kPageType: return 52;
    case kLineType: return 74;
    case kStaffType: return 90;
    case kTrackType: return 308;
    case kBarType: return 116;
    case kBeatChartType: return 18;
    case kBarNumberType: return 42;
    case kJumperType:
        if (subKind == kRepeatEndJumper)
            return 18;
        return subKind == kFirstEndingKind || subKind == kSecondEndingKind ? 70 : 74;
    case kPageTextType: return 42;
    case kSuffixType: return 62;
    case kBeamType: return 36;
    case kChordType: return 24;
    case kClefType: return 18;
    case kCrescType: return 34;
    case kDynamicType: return 20;
    case kGlissandoType: return 32;
    case kSymbolType: return 28;
    case kKeySigType: return 24;
    case kLyricType: return 28;
    case kOttavaType: return 26;
    case kPictType: return 20;
    case kSlurType: return 40;
    case kTempoType: return 72;
    case kTextType: return 42;
    case kTieType: return 34;
    case kTupletType: return 42;
    // The shape matters here: 42 bytes for a rounded rectangle, 48 for a curve and 40 for the
    // other graphics, unknown shapes included.
    case kGraphicType: return subKind == kGrRndRectShape ? 42 : subKind == kGrCurveShape ? 48 : 40;
    case kBendType: return 42;
    case kBarreType: return 44;
    case kPedalType: return 42;
    case kGroupType: return 42;
    case kExpressionType: return 40;
    case kHarpPedType: return 28;
    case kBareItemType: return 14;
    case kRawNoteType: return 38;
    case kRestType: return 20;
    case kNoteType: return 38;
    case kItemEnd: return kItemEndLength;
    default: return type >= kFirstDataType && type <= kLastDataType ? 14 : 0;
    }
}

// Derives the length from the type and sub-kind bytes and ignores the record's length field, so it
// can be used to fill that field in.
SInt16 GetNeededItemLength(const void* record)
{
    const auto* bytes = static_cast<const UInt8*>(record);
    return NeededLengthOfType(bytes[6], SubKindOf(record));
}

// Tests the type byte and not the class id, so the answer does not depend on the binding. Chords
// are not in the list, though notes and rests are.
bool CBaseItem::IsVoiceItem() const
{
    switch (type) {
    case kBeamType: case kCrescType: case kGlissandoType: case kLyricType: case kSlurType: case kTieType:
    case kTupletType: case kRawNoteType: case kRestType: case kNoteType:
        return true;
    default:
        return false;
    }
}

// ---- The record's operations ---------------------------------------------------------------------------------

void CScoreItem::Dispose() { Class().Dispose(*this); }
void CScoreItem::SetDrawArea(const Rect& rect) { gCurrentDrawArea = rect; }
void CScoreItem::SetCurrentDocument(CZelDoc* doc) { gCurrentDocument = doc; }
void CScoreItem::SetCurrentScore(CScore* score) { gCurrentScore = score; }
void CScoreItem::SetCurrentPage(CPage* page) { gCurrentPage = page; }
void CScoreItem::SetCurrentLine(CLine* line) { gCurrentLine = line; }
void CScoreItem::SetCurrentStaff(CStaff* staff) { gCurrentStaff = staff; }
void CScoreItem::SetCurrentBar(CBar* bar) { gCurrentBar = bar; }
SInt16 CScoreItem::ScaleToView(SInt16 n) const { return Class().ScaleToView(*this, n); }
SInt16 CScoreItem::ScaleFromView(SInt16 n) const { return Class().ScaleFromView(*this, n); }
SInt16 CScoreItem::QuarterToView(SInt16 n) const { return Class().QuarterToView(*this, n); }
SInt16 CScoreItem::ViewToQuarter(SInt16 n) const { return Class().ViewToQuarter(*this, n); }

// Frames the box from p1, its top left, to p2, its bottom right, widened by the record's margins.
// Margins are in quarter units and scaled to the view: at 100 percent a dy of 8 is 2, so a top of
// 50 becomes 48 and a bottom of 90 becomes 92.
void CScoreItem::FrameBox(Point p1, Point p2, void* margins)
{
    // The fields are reached by byte offset, so margins must point at a block of at least 12 bytes
    // with the horizontal margin at 6, the vertical one at 8 and the pen width at 10.
    auto* words = static_cast<UInt8*>(margins);
    FS16& dx = *reinterpret_cast<FS16*>(words + 6);
    FS16& dy = *reinterpret_cast<FS16*>(words + 8);
    FS16& pen = *reinterpret_cast<FS16*>(words + 10);
    // A pen width of 2 is an old record's "two pixels": it becomes 144 (half a pixel) for good.
    if (pen == 2)
        pen = 144;
    Rect box{static_cast<SInt16>(p1.v - QuarterToView(dy)), static_cast<SInt16>(p1.h - QuarterToView(dx)),
             static_cast<SInt16>(p2.v + QuarterToView(dy)), static_cast<SInt16>(p2.h + QuarterToView(dx))};
    // Only the top edge moves, so the printed box is one unit shorter and not shifted as a whole.
    if (gPrinting && gCurrentDocument && gCurrentDocument->printOffset)
        box.top += 1;
    // Without an artist nothing is drawn, but the pen width above has already been converted in
    // the record.
    if (!gArtist)
        return;
    gArtist->PenWeight(ScaleToView(pen));
    gArtist->FrameRect(box);
    // Leaves the pen at a fixed 288, twice the half-pixel 144, rather than at the width it had
    // before the call.
    gArtist->PenWeight(288);
}

void CScoreItem::SetTypeAndLength(UInt8 newType)
{
    type = newType;
    // The type must be stored first because the length is looked up from the record itself. For a
    // jumper or graphic the sub-kind byte must be set too: a graphic already marked as a curve
    // gets 48 bytes, otherwise 40 or 42.
    length = GetNeededItemLength(this);
}

void CScoreItem::ClearBody()
{
    // The clearing starts at byte 4 and so runs over the length and the type; both are saved here
    // and put back afterwards. The first four bytes are untouched. A sub-kind byte is cleared as
    // well, while the length keeps its old value.
    const SInt16 keptLength = length;
    const UInt8 keptType = type;
    if (length > 4)
        std::memset(reinterpret_cast<UInt8*>(this) + 4, 0, static_cast<size_t>(length - 4));
    length = keptLength;
    type = keptType;
}

CScoreItem* CScoreItem::Next() { return Class().Next(*this); }
void CScoreItem::Draw() { Class().Draw(*this); }
void CScoreItem::DrawAll() { Class().DrawAll(*this); }
void CScoreItem::Select() { Class().Select(*this); }
void CScoreItem::SelectPart(SInt16 part) { Class().SelectPart(*this, part); }
void CScoreItem::DeselectPart(SInt16 part) { Class().DeselectPart(*this, part); }
void CScoreItem::OpenProperties() { Class().OpenProperties(*this); }
bool CScoreItem::CopyTo(CScoreItem* dest) const { return Class().CopyTo(*this, dest); }

// Null means either a record without a positive length or no memory. The copy is made by the
// class's CopyTo, so an array record's clone does not take over the source's index or last flag.
CScoreItem* CScoreItem::Clone() const
{
    if (length <= 0)
        return nullptr;
    auto* copy = reinterpret_cast<CScoreItem*>(NewScorePtr(length));
    if (copy)
        CopyTo(copy);
    return copy;
}

bool CScoreItem::HitTest(Point point) { return Class().HitTest(*this, point); }
// The whole item is asked for as part -32768, so a class with its own GetPartBounds must answer
// that number too; HitTest and Invalidate both depend on it.
void CScoreItem::GetBounds(Rect* rect) { Class().GetPartBounds(*this, rect, -32768); }
void CScoreItem::GetPartBounds(Rect* rect, SInt16 part) { Class().GetPartBounds(*this, rect, part); }
void CScoreItem::Invalidate() { Class().Invalidate(*this); }
void CScoreItem::InvalidateRelated() { Class().InvalidateRelated(*this); }
SInt32 CScoreItem::GetStorageSize() const { return Class().GetStorageSize(*this); }
void CScoreItem::SetSizePercent(UInt8 percent) { Class().SetSizePercent(*this, percent); }
CDragTask* CScoreItem::NewDragTask(SInt16 kind) { return Class().NewDragTask(*this, kind); }
void CScoreItem::DragBegin(DragState& drag) { Class().DragBegin(*this, drag); }
void CScoreItem::DragTrack(DragState& drag) { Class().DragTrack(*this, drag); }
void CScoreItem::DragEnd(DragState& drag) { Class().DragEnd(*this, drag); }
void CScoreItem::DragDraw() { Class().DragDraw(*this); }
void CScoreItem::Offset(SInt16 dx, SInt16 dy) { Class().Offset(*this, dx, dy); }
void CScoreItem::Read(ByteStream& stream) { Class().Read(*this, stream); }
void CScoreItem::Write(ByteStream& stream, OSType tag) { Class().Write(*this, stream, tag); }
void CScoreItem::RemapFonts(void* fontArray) { Class().RemapFonts(*this, fontArray); }

bool CScoreItem::IsTieType() const { return IsKindOfClass(ClassId(), TieType); }

// Names Bend and the classes the table derives from it one by one; a further class under Bend
// would have to be added here.
bool CScoreItem::IsBendType() const
{
    const ItemClassId id = ClassId();
    return id == Bend || id == Barre || id == Group || id == Pedal;
}

bool CScoreItem::IsBarItem() const { return IsKindOfClass(ClassId(), BarItem); }
bool CScoreItem::CanDragWithOption() const { return DragsWithOption(ClassId()); }

bool CScoreItem::IsPlainTextKind() const
{
    const ItemClassId id = ClassId();
    if (id != Text && id != PageText)
        return false;
    // The flags byte has this meaning only in text records, so the class is checked before it is
    // read.
    return (reinterpret_cast<const UInt8*>(this)[kTextFlagsOffset] & kTextPlacementMask) != kTextStaffFree;
}

// Allows the classes of DragsWithOption and also Ottava and Tempo, which that list leaves out.
bool CScoreItem::CanDragMove() const
{
    const ItemClassId id = ClassId();
    return DragsWithOption(id) || id == Ottava || id == Tempo;
}

bool CScoreItem::IsPickableByTool() const
{
    const ItemClassId id = ClassId();
    if (!IsKindOfClass(id, BarItem) || id == KeySig)
        return false;
    // A clef can be picked only while the current tool is 2; key signatures were already refused
    // above.
    return id != Clef || gCurrentTool == 2;
}

// ---- The base behaviour ---------------------------------------------------------------------------------------

void CScoreItemClass::Dispose(CScoreItem& item) const { DisposeScorePtr(reinterpret_cast<Ptr>(&item)); }

static SInt16 DocumentPercent()
{
    return gCurrentDocument ? gCurrentDocument->scale : 100;
}

// Rounds to the nearest unit, so going to the view and back can lose a little: at 33 percent 10
// becomes 3, and ScaleFromView turns 3 into 9. Results have to fit in 16 bits.
SInt16 CScoreItemClass::ScaleToView(const CScoreItem&, SInt16 n) const
{
    const SInt16 percent = DocumentPercent();
    if (percent == 100 || percent <= 0)
        return n;
    return static_cast<SInt16>(MulDivRound(n, percent, 100));
}

SInt16 CScoreItemClass::ScaleFromView(const CScoreItem&, SInt16 n) const
{
    const SInt16 percent = DocumentPercent();
    // The percent is the divisor below, so a scale of zero must leave here; such a scale counts as
    // 100 in both directions.
    if (percent == 100 || percent <= 0)
        return n;
    return static_cast<SInt16>(MulDivRound(n, 100, percent));
}

// Scales before dividing so that the quarters still count: 6 at 200 percent is 12, then 3, whereas
// dividing first would give 1 and then 2. The division drops the remainder toward zero, so 7 and
// -7 at 100 percent give 1 and -1.
SInt16 CScoreItemClass::QuarterToView(const CScoreItem& item, SInt16 n) const
{
    return static_cast<SInt16>(ScaleToView(item, n) / 4);
}

// The product is narrowed to 16 bits before scaling, so n must lie between -8192 and 8191. At 200
// percent 6 becomes 24 and then 12.
SInt16 CScoreItemClass::ViewToQuarter(const CScoreItem& item, SInt16 n) const
{
    return ScaleFromView(item, static_cast<SInt16>(n * 4));
}

// The length field is the step to the following record, with no test for the end. It must be
// positive, since 0 would return the same record, and the caller must know where to stop.
CScoreItem* CScoreItemClass::Next(CScoreItem& item) const
{
    return reinterpret_cast<CScoreItem*>(reinterpret_cast<UInt8*>(&item) + item.length);
}

void CScoreItemClass::DrawAll(CScoreItem& item) const { item.Draw(); }

// A plain byte copy: dest needs room for the source's full length, and any pointer in the record
// ends up in both. True is also returned when dest is null or the item itself and nothing was
// copied.
bool CScoreItemClass::CopyTo(const CScoreItem& item, CScoreItem* dest) const
{
    if (dest && dest != &item && item.length > 0)
        std::memmove(dest, &item, static_cast<size_t>(item.length));
    return true;
}

// Top and left edges are inside, bottom and right are outside: in a box from 10 to 20, 10 hits and
// 20 misses. An empty box, which is the base class's answer for bounds, is never hit.
bool CScoreItemClass::HitTest(CScoreItem& item, Point point) const
{
    Rect bounds;
    item.GetBounds(&bounds);
    return point.v >= bounds.top && point.v < bounds.bottom && point.h >= bounds.left && point.h < bounds.right;
}

void CScoreItemClass::GetPartBounds(CScoreItem&, Rect* rect, SInt16) const { *rect = Rect{0, 0, 0, 0}; }

void CScoreItemClass::Invalidate(CScoreItem& item) const
{
    Rect r;
    item.GetBounds(&r);
    // Bounds may arrive with their edges reversed. They are sorted first because the margin would
    // otherwise pull them together: a top of 90 and a bottom of 40 with a margin of 24 would end
    // as 66 and 64.
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    if (r.left > r.right)
        std::swap(r.left, r.right);
    // Six view units expressed in quarter units, so the margin looks the same at any scale: 24 at
    // 100 percent, 12 at 200. Without a page the 100 percent value is used.
    const SInt16 margin = gCurrentPage ? reinterpret_cast<CScoreItem*>(gCurrentPage)->ViewToQuarter(6) : 24;
    r.top = static_cast<SInt16>(r.top - margin);
    r.left = static_cast<SInt16>(r.left - margin);
    r.bottom = static_cast<SInt16>(r.bottom + margin);
    r.right = static_cast<SInt16>(r.right + margin);
    const SInt16 page = gCurrentPage ? static_cast<SInt16>(reinterpret_cast<CArrayItem*>(gCurrentPage)->index) : -1;
    InvalidateScoreRect(r, page);
}

SInt32 CScoreItemClass::GetStorageSize(const CScoreItem& item) const { return item.length; }

void CScoreItemClass::SetSizePercent(CScoreItem& item, UInt8 percent) const
{
    // Full size is stored as 0, so a record with a cleared body is at full size, and readers must
    // take 0 to mean 100.
    item.sizePercent = percent == 100 ? 0 : percent;
}

CDragTask* CScoreItemClass::NewDragTask(CScoreItem&, SInt16) const { return new CDragTask(); }

void CScoreItemClass::DragBegin(CScoreItem&, DragState&) const { gDrawScratch = Point{0, 0}; }

void CScoreItemClass::DragDraw(CScoreItem& item) const { item.Draw(); }

namespace {

// Puts a record's real length back into its length field whatever happens to the stream.
class LengthKeeper {
public:
    explicit LengthKeeper(CScoreItem& item) : item_(item), length_(item.length) {}
    // Runs also when a stream read or Failure throws, so a record abandoned halfway still has its
    // true length and can be stepped over.
    ~LengthKeeper() { item_.length = length_; }
    LengthKeeper(const LengthKeeper&) = delete;
    LengthKeeper& operator=(const LengthKeeper&) = delete;
    SInt16 Length() const { return length_; }

private:
    CScoreItem& item_;
    SInt16 length_;
};

}  // namespace

void CScoreItemClass::Write(CScoreItem& item, ByteStream& stream, OSType tag) const
{
    SpinBusyCursor();
    // Everything after the first four bytes is streamed. A 24-byte chord gives a count of 20 and a
    // stored length of 22, and takes 28 bytes with the tag and count.
    const SInt32 count = item.length - 4;
    // A record under 8 bytes has no room for its length and type; it is refused before anything
    // reaches the stream.
    if (count < 4)
        Failure(paramErr);
    // The record is written from a copy whose links are made canonical, so the same record
    // always gives the same bytes and no address leaves the program.
    std::vector<UInt8> copy(reinterpret_cast<UInt8*>(&item), reinterpret_cast<UInt8*>(&item) + item.length);
    auto& stored = *reinterpret_cast<CScoreItem*>(copy.data());
    StoreLinks(stored);
    // The stored length is 2 less than the real one. Only the copy is changed; the live record
    // keeps its length.
    stored.length = static_cast<SInt16>(item.length - 2);
    stream.WriteSome(&tag, 4);
    stream.WriteSome(&count, 4);
    stream.WriteSome(copy.data() + 4, count);
}

// Fills the record in place, from byte 4 on, so it must already be allocated with its real length
// set. The first four bytes stay as they were: if the stream brings another type, the binding
// still names the old class until the record is bound again.
void CScoreItemClass::Read(CScoreItem& item, ByteStream& stream) const
{
    SpinBusyCursor();
    // Must come before the reads, because the streamed bytes include the length field in its
    // stored form.
    LengthKeeper keep(item);
    OSType tag = 0;
    SInt32 count = 0;
    // The tag is read to get past it and is not compared with anything here.
    stream.ReadSome(&tag, 4);
    stream.ReadSome(&count, 4);
    const SInt32 room = keep.Length() - 4;
    // The count is outside input: a negative one is a damaged stream.
    if (count < 0 || room < 0)
        Failure(eofErr);
    // Never more than the record can hold. With 20 bytes of room, a count of 26 takes 20 and skips
    // 6, while a count of 12 fills bytes 4 to 15 and leaves the rest unchanged.
    const SInt32 taken = std::min(count, room);
    stream.ReadSome(reinterpret_cast<UInt8*>(&item) + 4, taken);
    if (count > taken) {
        std::array<UInt8, 256> skip;
        // The surplus is read and dropped so that the stream stands at the next record. A surplus
        // of 600 goes in pieces of 256, 256 and 88.
        for (SInt32 left = count - taken; left > 0;) {
            const SInt32 piece = std::min<SInt32>(left, static_cast<SInt32>(skip.size()));
            stream.ReadSome(skip.data(), piece);
            left -= piece;
        }
    }
}

// The last flag ends the walk with null, so it must be correct in the array's records; without it
// the step would run past the array's end.
CScoreItem* CArrayItemClass::Next(CScoreItem& item) const
{
    if (static_cast<CArrayItem&>(item).IsLastElement())
        return nullptr;
    return CScoreItemClass::Next(item);
}

bool CArrayItemClass::CopyTo(const CScoreItem& item, CScoreItem* dest) const
{
    if (!dest || dest == &item)
        return true;
    auto* target = static_cast<CArrayItem*>(dest);
    // Index and last flag belong to the place in the array, not to the contents, so the
    // destination's are saved before the byte copy overwrites them. Otherwise a last record copied
    // into the first place would make Next stop there.
    const SInt16 keptIndex = target->index;
    const UInt8 keptLast = target->arrayFlags & kLastElementFlag;
    CScoreItemClass::CopyTo(item, dest);
    target->index = keptIndex;
    // The source's last flag is removed before the kept one is added; the other flags come from
    // the source.
    target->arrayFlags = static_cast<UInt8>((target->arrayFlags & ~kLastElementFlag) | keptLast);
    return true;
}
