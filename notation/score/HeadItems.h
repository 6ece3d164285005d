#pragma once
// The head items of a bar: raw notes (type 112, performance notes as the sequencer handed them,
// with exact onsets and durations), notes (type 144, notated notes and chords) and rests (type
// 128). All three share the head item part (tuplet ratio, flags, dots, note value); raw notes
// and notes carry one or more heads (the notes of a chord), each with its pitch, staff position,
// accidental, notehead shape, velocities and performed onset and duration.
//
// Record layout (offsets from the record's start, after the 14-byte bar item header):
//   14 tuplet count (0 none)      15 tuplet normal count
//   16 flags: 0x01 stem fixed, 0x02 grace, 0x04 beam from an earlier bar, 0x08 beamed, 0x10 in a
//      tuplet, 0x20 a head right of the stem, 0xC0 dots (0 to 3)
//   17 0x01 half length, 0x0E attached symbols (0 to 7), 0xF0 note value code (1 whole ... 8
//      128th; 0 the whole bar)
// Raw notes and notes:
//   18 0x01 stem up, 0xFE signed stem length correction
//   19 0x01 after-tuplet-rest mark, 0x02 slash, cross or tablature entry, 0x04 last-triplet-member
//      mark, 0x38 beam lines on the far side, 0x40 made from a sequencer note, 0x80 tablature heads
//   20 span marks: 0x01 slur ends, 0x02 slur starts, 0x04 bend family ends, 0x08 bend family
//      starts; notes: 0xF0 trill speed or stem strokes
//   21 head count      22 the heads, 16 bytes each, then the attached symbols
// Rests:
//   18 signed staff step      19 span marks in bits 0-3, signed staff offset in bits 5-7
//   20 the attached symbols

#include "notation/score/BarItem.h"
#include "notation/score/PitchSpelling.h"

struct CBar;
struct SequencerNoteRecord;

// Flags of byte 16.
constexpr UInt8 kHeadStemFixed = 0x01;
constexpr UInt8 kHeadGrace = 0x02;
constexpr UInt8 kHeadBeamFromEarlierBar = 0x04;
constexpr UInt8 kHeadBeamed = 0x08;
constexpr UInt8 kHeadInTuplet = 0x10;
constexpr UInt8 kHeadRightOfStem = 0x20;
// Byte 19 of raw notes and notes.
constexpr UInt8 kNoteAfterTupletRest = 0x01;
constexpr UInt8 kNoteSlashEntry = 0x02;
constexpr UInt8 kNoteLastTripletMember = 0x04;
constexpr UInt8 kNoteFromSequencer = 0x40;
constexpr UInt8 kNoteTablatureHeads = 0x80;
// Span marks.
constexpr UInt8 kSlurEndMark = 0x01, kSlurStartMark = 0x02, kBendEndMark = 0x04, kBendStartMark = 0x08;

// Head byte 1.
constexpr UInt8 kHeadGlissandoEnds = 0x01, kHeadGlissandoStarts = 0x02;
constexpr UInt8 kHeadTiedFrom = 0x04, kHeadTiesOn = 0x08;
constexpr UInt8 kHeadColumnMask = 0x30, kHeadColumnRight = 0x10, kHeadColumnLeft = 0x30;
constexpr UInt8 kHeadInParentheses = 0x80;
// Head byte 3.
constexpr UInt8 kAccidentalShown = 0x04, kAccidentalForced = 0x08, kAccidentalParenthesised = 0x10;

// The note tool's entries (the cursor's second flag byte).
constexpr UInt8 kCursorOwnStep = 0x08, kCursorSlashEntry = 0x10, kCursorCrossEntry = 0x20, kCursorGraceEntry = 0x40;

constexpr SInt16 kHeadSize = 16;
constexpr SInt16 kFirstHeadOffset = 22;
constexpr SInt16 kRestFixedLength = 20;

struct NoteHead {
    UInt8 shapeByte;           // 0: 0x01 not hit-testable, 0x02 selected, 0xFC notehead shape
    UInt8 links;               // 1: glissandi, ties, column, parentheses
    UInt8 staffByte;           // 2: 0x1F trill interval, 0xE0 signed staff offset
    UInt8 accidentalByte;      // 3: 0x03 dot offset, 0x04 shown, 0x08 forced, 0x10 parentheses,
                               //    0xE0 accidental code
    UInt8 accidentalDistance;  // 4
    SInt8 position;            // 5: staff position
    UInt8 accidentalSize;      // 6
    UInt8 pitch;               // 7
    UInt8 velocity;            // 8
    UInt8 releaseVelocity;     // 9
    FS32 duration;             // 10: performed duration, ticks
    FS16 onset;                // 14: performed onset from the item's time, ticks

    UInt8 Shape() const { return static_cast<UInt8>(shapeByte >> 2); }
    void SetShapeCode(UInt8 shape) { shapeByte = static_cast<UInt8>((shapeByte & 0x03) | (shape << 2)); }
    bool IsHitTestable() const { return (shapeByte & 0x01) == 0; }
    bool IsSelected() const { return (shapeByte & 0x02) != 0; }
    void SetSelected(bool on) { shapeByte = static_cast<UInt8>(on ? shapeByte | 0x02 : shapeByte & ~0x02); }
    bool TiedFrom() const { return (links & kHeadTiedFrom) != 0; }
    bool TiesOn() const { return (links & kHeadTiesOn) != 0; }
    void SetLink(UInt8 bit, bool on) { links = static_cast<UInt8>(on ? links | bit : links & ~bit); }
    // -1 left of the stem, 0 the normal column, +1 right of it.
    SInt16 Column() const;
    void SetColumn(UInt8 bits) { links = static_cast<UInt8>((links & ~kHeadColumnMask) | bits); }
    // Signed 3 bits: the staves above (+) or below (-) the track's own that the head stands on.
    SInt16 StaffOffset() const
    {
        const UInt8 bits = static_cast<UInt8>((staffByte >> 5) & 0x07);
        return static_cast<SInt16>((bits & 0x04) ? bits - 8 : bits);
    }
    void SetStaffOffset(SInt16 offset) { staffByte = static_cast<UInt8>((staffByte & 0x1F) | ((offset & 0x07) << 5)); }
    UInt8 Accidental() const { return static_cast<UInt8>(accidentalByte >> 5); }
    void SetAccidental(UInt8 code) { accidentalByte = static_cast<UInt8>((accidentalByte & 0x1F) | ((code & 0x07) << 5)); }
    bool AccidentalShown() const { return (accidentalByte & kAccidentalShown) != 0; }
    void SetAccidentalShown(bool on)
    {
        accidentalByte = static_cast<UInt8>(on ? accidentalByte | kAccidentalShown : accidentalByte & ~kAccidentalShown);
    }
    // Signed 2 bits: +1 the dot of a head on a line moves into the space above, -1 below.
    SInt16 DotOffset() const;
    void SetDotOffset(SInt16 offset) { accidentalByte = static_cast<UInt8>((accidentalByte & ~0x03) | (offset & 0x03)); }
    SInt16 Position() const { return position; }
    SInt32 Duration() const { return duration; }
    SInt16 Onset() const { return onset; }
};
static_assert(sizeof(NoteHead) == 16);

class CRawHeadClass;

// The part common to raw notes, notes and rests.
struct CRawHead : CBarItem {
    UInt8 tupletCount;    // 14
    UInt8 tupletNormal;   // 15
    UInt8 flags16;        // 16
    UInt8 flags17;        // 17

    const CRawHeadClass& HeadClass() const;

    SInt16 Dots() const { return flags16 >> 6; }
    void SetDots(SInt16 n) { flags16 = static_cast<UInt8>((flags16 & 0x3F) | ((n & 0x03) << 6)); }
    bool IsGrace() const { return (flags16 & kHeadGrace) != 0; }
    bool IsBeamed() const { return (flags16 & kHeadBeamed) != 0; }
    bool InTuplet() const { return (flags16 & kHeadInTuplet) != 0; }
    bool IsStemFixed() const { return (flags16 & kHeadStemFixed) != 0; }
    void SetFlag16(UInt8 bit, bool on) { flags16 = static_cast<UInt8>(on ? flags16 | bit : flags16 & ~bit); }
    SInt16 ValueCode() const { return flags17 >> 4; }
    void SetValueCode(SInt16 code) { flags17 = static_cast<UInt8>((flags17 & 0x0F) | ((code & 0x0F) << 4)); }
    bool IsHalfLength() const { return (flags17 & 0x01) != 0; }
    SInt16 SymbolCount() const { return (flags17 >> 1) & 0x07; }
    // The attached symbols' bytes (each symbol starts with its own 16-bit length).
    SInt16 SymbolBytes() const;

    // ---- The operations head items add (Class order)
    void CycleDots();
    SInt16 GetTopPosition() const;
    SInt16 GetBottomPosition() const;
    // Time + notated duration, and the notated duration in ticks: value code 0 is the current
    // bar's length; dots add half of the previous addition; a tuplet scales by normal / count.
    double GetEndTime() const;
    double GetDuration() const;
    SInt16 GetFlagCount() const;
    void SetBeamed(bool on);
    void SetSlurEnd(bool on);
    void SetSlurStart(bool on);
    void SetBendEnd(bool on);
    void SetBendStart(bool on);
    bool HasSlurEnd() const;
    bool HasSlurStart() const;
    bool HasBendEnd() const;
    bool HasBendStart() const;
    // The related items of the item (ties and glissandi at its heads, its beam, the spans at it,
    // its tuplets, the lyrics and dynamics at its position), each once, into out (room for as
    // many); gives the count. Raw notes and rests have none. Without marks the lyrics and
    // dynamics are not looked for (for a caller that knows the bar holds none of the track's).
    SInt16 GatherRelated(CBarItem** out, SInt16 room, bool marks = true);

    // ---- Stems (raw notes and notes; a rest has none)
    // Mode 1 up, 2 down, 3 the track's rule for the voice, others automatic by the heads; with
    // updateTies the ties of the heads take their sides and the beam and spans at the item are
    // marked for relayout when the direction changed.
    void SetStemDirection(SInt16 mode, bool updateTies);
    void SetStemAdjust(SInt16 n);
};
static_assert(sizeof(CRawHead) == 18);

struct CRawNote : CRawHead {
    UInt8 stemByte;     // 18
    UInt8 flags19;      // 19
    UInt8 spanMarks;    // 20
    UInt8 headCount;    // 21
    NoteHead head0;     // 22

    // The heads that lie inside the record (asked for at every step over a chord's heads).
    SInt16 HeadCount() const
    {
        const SInt32 room = (static_cast<SInt32>(length) - kFirstHeadOffset) / kHeadSize;
        return static_cast<SInt16>(room < headCount ? (room > 0 ? room : 0) : headCount);
    }
    NoteHead& Head(SInt16 i) { return reinterpret_cast<NoteHead*>(reinterpret_cast<UInt8*>(this) + kFirstHeadOffset)[i]; }
    const NoteHead& Head(SInt16 i) const
    {
        return reinterpret_cast<const NoteHead*>(reinterpret_cast<const UInt8*>(this) + kFirstHeadOffset)[i];
    }
    bool IsStemUp() const { return (stemByte & 0x01) != 0; }
    void SetStemUp(bool up) { stemByte = static_cast<UInt8>(up ? stemByte | 0x01 : stemByte & ~0x01); }
    SInt16 StemAdjust() const { return static_cast<SInt8>(stemByte) >> 1; }
    void SetFlag19(UInt8 bit, bool on) { flags19 = static_cast<UInt8>(on ? flags19 | bit : flags19 & ~bit); }
    bool IsSlashEntry() const { return (flags19 & kNoteSlashEntry) != 0; }

    // The mean performed duration over the heads.
    SInt32 AverageDuration() const;
    // The mean performed end (onset + duration from the item's time) over the heads.
    SInt32 AverageEnd() const;
    // Half staff steps; the stem length correction included.
    SInt16 GetStemLength() const;
    void SetHeadShape(SInt16 head, SInt16 shape);
    // Whether a head on the staff (a staff offset) ties on to the next note, or is tied from the
    // previous one.
    bool HasTieOnStaff(bool toNext, SInt16 staff) const;
    // Moves a head offset staves further (within two of the note's own staff, or with toTrack to
    // any track of the score) and places it there by its pitch, in the clef and key in force
    // where its sound starts; its tie and the spans at the note follow it.
    void MoveHeadToStaff(SInt16 head, SInt16 offset, bool toTrack);
    // Sets an explicit accidental (a negative code removes it: the pitch becomes the key's);
    // with records, the head's sequencer note before and after (bar start ticks from the score).
    void SetAccidental(SInt16 head, SInt16 code, bool parentheses, SequencerNoteRecord* before = nullptr,
                       SequencerNoteRecord* after = nullptr);
    // The head's staff position and accidental again from its pitch for the clef and key.
    void SpellHead(SInt16 head, SInt16 clef, SInt16 key);
    // Removes head i; the only head marks the item deleted.
    void DeleteHead(SInt16 head);
    void MoveHeadStep(SInt16 head, SInt16 n);
    void StepHeadPitch(SInt16 head, SInt16 clef, SInt16 key, bool up, bool respell);
};
static_assert(sizeof(CRawNote) == 38);

struct CNote : CRawNote {
    // The sides of the heads' ties after a stem change.
    void SetTieDirections();
    void RemoveTieFrom(SInt16 head);
    void RemoveTieTo(SInt16 head);
    // The trill's speed (a note value code) and, for every head, its interval in semitones (0:
    // up to the key's next step); carried along the notes head 0 is tied on to.
    void SetTrill(SInt16 interval, SInt16 speed);

    // ---- On the page (the current bar, line and staff; the artist's head and stem widths are
    // those of the note's music font size while it is drawn or measured)
    // Heads, stem, flags, dots and brackets.
    void DrawNote();
    void DrawHead(SInt16 head);
    void DrawStem();
    void DrawFlags();
    void DrawDots(SInt16 head);
    void DrawBrackets();
    void DrawFretNumber(SInt16 head);
    // The music-font glyph of a head: by its shape, else by the note value.
    UInt8 HeadGlyph(SInt16 head) const;
    struct Stem {
        SInt16 x, rootY, endY;
    };
    Stem StemGeometry() const;
    SInt16 StemRootY() const;
    // The square around the stem's end, the stem's handle.
    Rect StemHandleRect() const;
    // One head's box, or with kWholeItem the whole note's; -2 the stem handle.
    Rect PartBounds(SInt16 part);
    // Heads and accidentals, then the stem: gHitPart and gHitKind say what was hit.
    bool HitTestNote(Point point);
};

struct CRest : CRawHead {
    SInt8 step;         // 18
    UInt8 restFlags;    // 19: span marks in bits 0-3, staff offset in bits 5-7
    SInt16 StaffOffset() const;
};
static_assert(sizeof(CRest) == 20);

// The staff step of a new rest by value code 0 to 8.
SInt16 DefaultRestStep(SInt16 valueCode);

// While set, note layout leaves every accidental distance as it is (beam placement sets it
// around the layout of the notes it has just placed).
extern bool gKeepAccidentals;

// The behaviour shared by the head items; raw notes, notes and rests derive from it.
class CRawHeadClass : public CBarItemClass {
public:
    SInt16 GetNeededLength(const CBarItem& item) const override;
    SInt16 GetStep(const CBarItem& item, SInt16 part) const override;

    virtual void CycleDots(CRawHead& item) const;
    virtual SInt16 GetTopPosition(const CRawHead& item) const;
    virtual SInt16 GetBottomPosition(const CRawHead& item) const;
    virtual double GetEndTime(const CRawHead& item) const { return item.time + item.GetDuration(); }
    virtual double GetDuration(const CRawHead& item) const;
    virtual SInt16 GetFlagCount(const CRawHead& item) const;
    virtual SInt16 GatherRelated(CRawHead& item, CBarItem** out, SInt16 room, bool marks) const { return 0; }
    virtual void SetBeamed(CRawHead& item, bool on) const { item.SetFlag16(kHeadBeamed, on); }
    // The span marks (raw notes and notes in byte 20, rests in byte 19).
    virtual UInt8& SpanMarks(CRawHead& item) const;
    void SetMark(CRawHead& item, UInt8 bit, bool on) const;
    bool HasMark(const CRawHead& item, UInt8 bit) const;

protected:
    constexpr CRawHeadClass() = default;
    ~CRawHeadClass() = default;
};

class CRawNoteClass : public CRawHeadClass {
public:
    void SelectPart(CScoreItem& item, SInt16 part) const override;
    void DeselectPart(CScoreItem& item, SInt16 part) const override;
    void PlaceAt(CBarItem& item, const ScoreCursor& cursor) const override;
    void DeleteSelected(CBarItem& item) const override;
    void MarkDeleted(CBarItem& item) const override;
    SInt16 GetPartCount(const CBarItem& item) const override;
    SInt16 GetNeededLength(const CBarItem& item) const override;
    SInt16 GetPartTime(const CBarItem& item, SInt16 part) const override;
    SInt16 GetPartEndTime(const CBarItem& item, SInt16 part) const override;
    SInt16 GetStep(const CBarItem& item, SInt16 part) const override;
    SInt16 GetReferenceStep(const CBarItem& item) const override;
    SInt16 GetStaffOffset(const CBarItem& item, SInt16 part) const override;
    void Respell(CBarItem& item) const override;
    void Transpose(CBarItem& item, SInt16 amount, SInt16 mode) const override;
    bool IsCrossStaff(const CBarItem& item) const override;
    SInt16 GetTopPosition(const CRawHead& item) const override;
    SInt16 GetBottomPosition(const CRawHead& item) const override;

    virtual void DeleteHead(CRawNote& note, SInt16 head) const;
    virtual void MoveHeadStep(CRawNote& note, SInt16 head, SInt16 n) const;
    // A press on a head (gHitKind 4, gHitPart the head) sounds its pitch with its velocity on
    // the item's track while the audition preference is on; the drag's end stops it.
    void DragBegin(CScoreItem& item, DragState& drag) const override;
    // Each step moves the selected heads one step towards the pointer's staff position
    // (semitones with the chromatic preference, else staff positions) and sounds the pressed
    // head's new pitch; on tablature with Ctrl the pressed head's fret moves instead.
    void DragTrack(CScoreItem& item, DragState& drag) const override;
    void DragEnd(CScoreItem& item, DragState& drag) const override;
    // dy chromatic steps of the selected heads; dx bar positions further, with the item's links.
    void Offset(CScoreItem& item, SInt16 dx, SInt16 dy) const override;

protected:
    constexpr CRawNoteClass() = default;
    ~CRawNoteClass() = default;
};

// Stops the pitch that a drag's press sounded (DragEnd does it); nothing when none sounds.
void EndHeadAudition(DragState& drag);
// The notation preferences' audition switch: pressed and dragged pitches are played.
bool AuditionIsOn();

const CBarItemClass& RawNoteClassObject();
const CBarItemClass& NoteClassObject();
const CBarItemClass& RestClassObject();

// Places a cursor's raw note, note or rest (the note tool): the item fields from the cursor.
void PlaceHeadItemAt(CBarItem& item, const ScoreCursor& cursor);
