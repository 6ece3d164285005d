#pragma once
// Score item records. Everything the notation editor keeps about a score is a small record of a
// fixed byte layout that is at the same time an object: records of one bar lie back to back in
// the bar's item buffer, the score's arrays hold fixed-size records, and records are copied,
// moved and stored as raw bytes. Every record starts with the 8-byte ItemHeader.
//
// The first four bytes of a record are its class binding. In memory they hold the id of the
// record's class (ItemClassId); the class's behaviour object (a CScoreItemClass) carries the
// virtual operations, so a record copied as bytes keeps its class, and a record read from outside
// is bound again by its type code (RebindScoreItem). Stored records carry 0 there.
//
// Fields are byte arrays read through memcpy (alignment 1, no padding), little-endian in memory.
// Pointer slots are four bytes wide and hold record links (RecordLinks.h).

#include "notation/score/RecordLinks.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

class ByteStream;
struct CBar;
class CDragTask;
struct CLine;
struct CPage;
class CScore;
struct CStaff;
class CZelDoc;
struct CScoreItem;
struct DragState;

// ---- Type codes --------------------------------------------------------------------------------------
constexpr UInt8 kPageType = 0;
constexpr UInt8 kLineType = 1;
constexpr UInt8 kStaffType = 2;
constexpr UInt8 kTrackType = 3;
constexpr UInt8 kBarType = 8;
constexpr UInt8 kBeatChartType = 9;
constexpr UInt8 kBarNumberType = 10;
constexpr UInt8 kJumperType = 11;
constexpr UInt8 kPageTextType = 12;
// Lyric lines carry 13, which selects no class of its own: their array binds them.
constexpr UInt8 kLyricLineType = 13;
constexpr UInt8 kSuffixType = 14;
constexpr UInt8 kBeamType = 16;
constexpr UInt8 kChordType = 17;
constexpr UInt8 kClefType = 18;
constexpr UInt8 kCrescType = 19;
constexpr UInt8 kDynamicType = 20;
constexpr UInt8 kGlissandoType = 21;
constexpr UInt8 kSymbolType = 22;
constexpr UInt8 kKeySigType = 23;
constexpr UInt8 kLyricType = 24;
constexpr UInt8 kOttavaType = 25;
constexpr UInt8 kPictType = 26;
constexpr UInt8 kSlurType = 27;
constexpr UInt8 kTempoType = 28;
constexpr UInt8 kTextType = 29;
constexpr UInt8 kTieType = 30;
constexpr UInt8 kTupletType = 31;
constexpr UInt8 kGraphicType = 32;
constexpr UInt8 kBendType = 33;
constexpr UInt8 kBarreType = 34;
constexpr UInt8 kPedalType = 35;
constexpr UInt8 kGroupType = 36;
constexpr UInt8 kExpressionType = 37;
constexpr UInt8 kHarpPedType = 38;
// A bare bar item; also the type of the font records in the score's stored form.
constexpr UInt8 kBareItemType = 39;
constexpr UInt8 kRawNoteType = 112;
constexpr UInt8 kRestType = 128;
constexpr UInt8 kNoteType = 144;
constexpr UInt8 kFirstDataType = 170;
constexpr UInt8 kLastDataType = 175;
// The type of the record that ends a bar's list.
constexpr UInt8 kItemEnd = 255;
constexpr SInt16 kItemEndLength = 14;

// A text's flags (byte 14 of CText and CPageText): bits 0-2 its placement kind.
constexpr int kTextFlagsOffset = 14;
constexpr UInt8 kTextPlacementMask = 0x07;
constexpr UInt8 kTextStaffFree = 1;              // the placement kind of a text free of the staff
// An expression's flags (byte 26): bits 0-3 its built-in kind, then the bits below.
constexpr int kExpressionFlagsOffset = 26;
constexpr UInt8 kExpressionKindMask = 0x0F;
constexpr UInt8 kExpressionTempo = 1;            // the built-in kind "Tempo"
constexpr UInt8 kExpressionOwnText = 0x10;       // the text is the record's own, after the fixed part

// Sub-kinds that choose the class of types 11 and 32.
constexpr UInt8 kRepeatEndJumper = 8;
constexpr UInt8 kFirstEndingKind = 9, kSecondEndingKind = 10;
constexpr UInt8 kGrRectShape = 0, kGrRndRectShape = 1, kGrOvalShape = 2, kGrLineShape = 3, kGrCurveShape = 4;

// ---- Classes -----------------------------------------------------------------------------------------
enum class ItemClassId : UInt32 {
    None = 0,
    ScoreItem,
    ArrayItem,
    Page,
    Line,
    Staff,
    Track,
    Bar,
    BeatChart,
    BarNumber,
    Suffix,
    FontItem,
    LyricLine,
    Jumper,
    Ending,
    TextJumper,
    BarItem,
    Beam,
    Chord,
    Clef,
    Cresc,
    Data,
    Dynamic,
    Expression,
    HarpPed,
    KeySig,
    Lyric,
    Ottava,
    Pict,
    Symbol,
    Tempo,
    Text,
    PageText,
    Graphic,
    GrRect,
    GrRndRect,
    GrOval,
    GrLine,
    GrCurve,
    TieType,
    Tie,
    Slur,
    Tuplet,
    Glissando,
    Bend,
    Barre,
    Group,
    Pedal,
    RawHead,
    Rest,
    RawNote,
    Note,
    Count
};

// The class a class derives from (None for CScoreItem), its name, and whether it is the class
// or one derived from it.
ItemClassId BaseClassOf(ItemClassId id);
const char* ItemClassName(ItemClassId id);
bool IsKindOfClass(ItemClassId id, ItemClassId ancestor);

// ---- The record header ---------------------------------------------------------------------------------
struct ItemHeader {
    FU32 binding;       // 0: the class id in memory, 0 when stored
    FS16 length;        // 4: bytes of the whole record; the next record of a buffer starts here
    UInt8 type;         // 6: type code; 255 ends a bar's list
    UInt8 sizePercent;  // 7: drawing size in percent, 0 meaning 100
};
static_assert(sizeof(ItemHeader) == 8 && alignof(ItemHeader) == 1);

// The kind tests: plain tests of the type byte, usable on any record.
struct CBaseItem : ItemHeader {
    bool IsStaff() const { return type == kStaffType; }
    bool IsTrack() const { return type == kTrackType; }
    bool IsPageText() const { return type == kPageTextType; }
    bool IsBeam() const { return type == kBeamType; }
    bool IsChord() const { return type == kChordType; }
    bool IsClef() const { return type == kClefType; }
    bool IsCresc() const { return type == kCrescType; }
    bool IsDynamic() const { return type == kDynamicType; }
    bool IsGlissando() const { return type == kGlissandoType; }
    bool IsSymbol() const { return type == kSymbolType; }
    bool IsKeySig() const { return type == kKeySigType; }
    bool IsLyric() const { return type == kLyricType; }
    bool IsOttava() const { return type == kOttavaType; }
    bool IsPict() const { return type == kPictType; }
    bool IsSlur() const { return type == kSlurType; }
    bool IsTempo() const { return type == kTempoType; }
    bool IsText() const { return type == kTextType || type == kPageTextType; }
    bool IsTie() const { return type == kTieType; }
    bool IsTuplet() const { return type == kTupletType; }
    bool IsGraphic() const { return type == kGraphicType; }
    bool IsBend() const { return type == kBendType; }
    bool IsBarre() const { return type == kBarreType; }
    bool IsPedal() const { return type == kPedalType; }
    bool IsGroup() const { return type == kGroupType; }
    bool IsExpression() const { return type == kExpressionType; }
    bool IsRawNote() const { return type == kRawNoteType; }
    bool IsRest() const { return type == kRestType; }
    bool IsNote() const { return type == kNoteType; }
    // 170 and above (the end type 255 included: walks test for the end first).
    bool IsData() const { return type >= kFirstDataType; }
    bool IsNoteOrRest() const { return type == kNoteType || type == kRestType; }
    bool IsHeadItem() const { return type == kRawNoteType || type == kRestType || type == kNoteType; }
    bool IsAnyNote() const { return type == kNoteType || type == kRawNoteType; }
    // Items drawn in their voice's colour.
    bool IsVoiceItem() const;
};

class CScoreItemClass;

// The root of every record with operations. The virtual operations are carried by the record's
// class object; each forwards to it.
struct CScoreItem : CBaseItem {
    ItemClassId ClassId() const { return static_cast<ItemClassId>(UInt32(binding)); }
    const CScoreItemClass& Class() const;

    // Releases what the record owns; records allocated alone free their own block.
    void Dispose();
    void SetDrawArea(const Rect& rect);
    void SetCurrentDocument(CZelDoc* doc);
    void SetCurrentScore(CScore* score);
    void SetCurrentPage(CPage* page);
    void SetCurrentLine(CLine* line);
    void SetCurrentStaff(CStaff* staff);
    void SetCurrentBar(CBar* bar);
    SInt16 ScaleToView(SInt16 n) const;
    SInt16 ScaleFromView(SInt16 n) const;
    SInt16 QuarterToView(SInt16 n) const;
    SInt16 ViewToQuarter(SInt16 n) const;
    // Frames the box from p1 to p2 widened by the margins of a six-word border record.
    void FrameBox(Point p1, Point p2, void* margins);
    // Sets the type, then the length the type needs.
    void SetTypeAndLength(UInt8 newType);
    // Zeroes the record after the binding, keeping length and type.
    void ClearBody();
    // The record that follows (array items: none after the last element).
    CScoreItem* Next();
    void Draw();
    void DrawAll();
    void Select();
    void SelectPart(SInt16 part);
    void Deselect() { DeselectPart(-32768); }
    void DeselectPart(SInt16 part);
    void OpenProperties();
    // Copies the whole record over dest; true.
    bool CopyTo(CScoreItem* dest) const;
    // A copy of the record in a block of its own (dispose it with DisposeScorePtr); null when
    // memory is short.
    CScoreItem* Clone() const;
    bool HitTest(Point point);
    void GetBounds(Rect* rect);
    void GetPartBounds(Rect* rect, SInt16 part);
    void Invalidate();
    void InvalidateRelated();
    SInt16 GetLength() const { return length; }
    UInt8 GetType() const { return type; }
    UInt8 GetSizePercent() const { return sizePercent == 0 ? 100 : sizePercent; }
    SInt32 GetStorageSize() const;
    void SetLength(SInt16 n) { length = n; }
    void SetType(UInt8 t) { type = t; }
    void SetSizePercent(UInt8 percent);
    CDragTask* NewDragTask(SInt16 kind);
    void DragBegin(DragState& drag);
    void DragTrack(DragState& drag);
    void DragEnd(DragState& drag);
    void DragDraw();
    void Offset(SInt16 dx, SInt16 dy);
    // The single-record stream form (below): the failure signal on a stream error, after the
    // length field is put back.
    void Read(ByteStream& stream);
    void Write(ByteStream& stream, OSType tag);
    void RemapFonts(void* fontArray);
    bool IsTieType() const;
    bool IsBendType() const;
    bool IsBarItem() const;
    bool CanDragWithOption() const;
    bool IsPlainTextKind() const;
    bool CanDragMove() const;
    bool IsPickableByTool() const;
};
static_assert(sizeof(CScoreItem) == 8);

// An element of a score array.
constexpr UInt8 kLastElementFlag = 0x20;
struct CArrayItem : CScoreItem {
    FS16 index;         // 8: position in its array
    UInt8 arrayFlags;   // 10: 0x20 the last element; the other bits are the subclass's
    UInt8 classByte11;  // 11: the subclass's
    bool IsLastElement() const { return (arrayFlags & kLastElementFlag) != 0; }
};
static_assert(sizeof(CArrayItem) == 12);
constexpr SInt16 kArrayItemLength = 12;

// The behaviour of a class of records. One object per class; each class derives from its base
// class's object and overrides what its class changes. Operations receive the record.
class CScoreItemClass {
public:
    virtual void Dispose(CScoreItem& item) const;
    virtual SInt16 ScaleToView(const CScoreItem& item, SInt16 n) const;
    virtual SInt16 ScaleFromView(const CScoreItem& item, SInt16 n) const;
    virtual SInt16 QuarterToView(const CScoreItem& item, SInt16 n) const;
    virtual SInt16 ViewToQuarter(const CScoreItem& item, SInt16 n) const;
    virtual CScoreItem* Next(CScoreItem& item) const;
    virtual void Draw(CScoreItem& item) const {}
    virtual void DrawAll(CScoreItem& item) const;
    virtual void Select(CScoreItem& item) const {}
    virtual void SelectPart(CScoreItem& item, SInt16 part) const {}
    virtual void DeselectPart(CScoreItem& item, SInt16 part) const {}
    virtual void OpenProperties(CScoreItem& item) const {}
    virtual bool CopyTo(const CScoreItem& item, CScoreItem* dest) const;
    virtual bool HitTest(CScoreItem& item, Point point) const;
    virtual void GetPartBounds(CScoreItem& item, Rect* rect, SInt16 part) const;
    virtual void Invalidate(CScoreItem& item) const;
    virtual void InvalidateRelated(CScoreItem& item) const {}
    virtual SInt32 GetStorageSize(const CScoreItem& item) const;
    virtual void SetSizePercent(CScoreItem& item, UInt8 percent) const;
    virtual CDragTask* NewDragTask(CScoreItem& item, SInt16 kind) const;
    virtual void DragBegin(CScoreItem& item, DragState& drag) const;
    virtual void DragTrack(CScoreItem& item, DragState& drag) const {}
    virtual void DragEnd(CScoreItem& item, DragState& drag) const {}
    virtual void DragDraw(CScoreItem& item) const;
    virtual void Offset(CScoreItem& item, SInt16 dx, SInt16 dy) const {}
    virtual void Read(CScoreItem& item, ByteStream& stream) const;
    virtual void Write(CScoreItem& item, ByteStream& stream, OSType tag) const;
    virtual void RemapFonts(CScoreItem& item, void* fontArray) const {}
    // A copy about to be stored: its link slots become 0, or kLinkPresentMarker where the reader
    // must know that a link was there.
    virtual void StoreLinks(CScoreItem& copy) const {}
    // A record that came from outside: its link slots are cleared before anything reads them.
    virtual void DropLinks(CScoreItem& record) const {}
    // Whether the behaviour is CBarItem's or a subclass's (every bar item class's object is).
    virtual bool IsBarItemClass() const { return false; }

protected:
    constexpr CScoreItemClass() = default;
    ~CScoreItemClass() = default;
};

// Array items own nothing, end their array's walk at the last element, keep the destination's
// index and last-element bit when copied.
class CArrayItemClass : public CScoreItemClass {
public:
    void Dispose(CScoreItem& item) const override {}
    CScoreItem* Next(CScoreItem& item) const override;
    bool CopyTo(const CScoreItem& item, CScoreItem* dest) const override;

protected:
    constexpr CArrayItemClass() = default;
    ~CArrayItemClass() = default;
};

// The behaviour object of a class: its own when built, else that of its nearest base.
const CScoreItemClass& ClassObjectOf(ItemClassId id);

// The class that a type code selects (for 11 and 32 the sub-kind decides; bare CBarItem for
// types that select no class).
ItemClassId ClassForType(UInt8 type, UInt8 subKind);
// Binds the record in place to the class its type selects and gives it back; length, type and
// every other byte stay as they were. A type that selects no class binds to bare CBarItem and
// sounds the notation beep.
CScoreItem* RebindScoreItem(UInt8 type, void* record);
// The length the record's type needs (for 11 and 32 by its sub-kind); 0 for a type that selects
// no class.
SInt16 GetNeededItemLength(const void* record);
// The length of a type as the class's constructor sets it (11 and 32 by the sub-kind given).
SInt16 NeededLengthOfType(UInt8 type, UInt8 subKind);
// The sub-kind byte of a record of type 11 (the byte after the header) or 32 (the byte after
// the bar item header); 0 for other types.
UInt8 SubKindOf(const void* record);

// ---- The drawing context and the hit results -----------------------------------------------------------
extern CZelDoc* gCurrentDocument;
extern CScore* gCurrentScore;
extern CPage* gCurrentPage;
extern CLine* gCurrentLine;
extern CBar* gCurrentBar;
extern CStaff* gCurrentStaff;
extern Rect gCurrentDrawArea;
// Two scratch coordinates of the drawing context that drags clear when they begin.
extern Point gDrawScratch;
extern CBar* gHitBar;
extern CScoreItem* gHitItem;
extern SInt16 gHitPart;
extern SInt16 gHitKind;

// ---- The single-record stream form -----------------------------------------------------------------------
// A record written through its own Write is stored without its binding, in the machine's order:
//   0  tag (i32, the caller's)     4  byte count n = length - 4
//   8  the record from its length field on; the stored length field holds length - 2.
// Read takes at most the record's own length - 4 bytes, skips a longer stored record's surplus,
// leaves the tail of a shorter one as it was, and keeps the record's own length.
constexpr SInt32 kStoredRecordHead = 8;
// What a stored link slot holds when a link was there.
constexpr RecordLink kLinkPresentMarker = 1;
