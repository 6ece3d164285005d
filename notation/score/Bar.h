#pragma once
// A bar (measure) of the score: an element of the score's bar array that owns the packed buffer
// of its item records, its beat chart, its jumpers and endings and its bar-number record, and
// that knows its place on its line. It converts between ticks, positions (1/1024 of the note
// area) and view x, inserts, resizes, sorts and packs its records, lays out its widths, and
// hit-tests and drags its barline.
//
// Every drawing and editing operation first makes the bar current (MakeBarCurrent). A pointer
// to an item record is valid only until the buffer changes (insert, resize, pack).

#include "notation/score/BarItem.h"
#include "notation/score/BeatChart.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Track.h"

#include <vector>

class CJumperArray;
struct NoteHead;
struct SpacingEntry;

// Bar flags (offset 12).
constexpr UInt8 kBarMarkerDrawn = 0x01;
constexpr UInt8 kBarRepeatSymbol = 0x02;
constexpr UInt8 kBarCourtesySignatures = 0x04;
constexpr UInt8 kBarShowsBeatChart = 0x08;
constexpr UInt8 kBarPickup = 0x10;
constexpr UInt8 kBarHiddenInRest = 0x20;
constexpr UInt8 kBarDrawsTimeSignature = 0x40;
constexpr UInt8 kBarForcesTimeSignature = 0x80;
// Array flags of a bar (offset 10) beside the last-element bit.
constexpr UInt8 kBarBufferChanged = 0x40;
// Beam flags (offset 27).
// The metre's style (byte 26): drawn as common time or cut time; figures in the preference's
// time-signature text style.
constexpr UInt8 kMeterCommonTime = 0x80, kMeterCutTime = 0x40, kMeterTextStyle = 0x20;
// How the metre shows (byte 27, the same bits as the metre-change marks): its first signature,
// its second (composite) signature, each in parentheses.
constexpr UInt8 kMeterFirstShown = 0x80, kMeterSecondShown = 0x40, kMeterFirstInParentheses = 0x20,
                kMeterSecondInParentheses = 0x10;
constexpr UInt8 kBarMetreChangeMarks = 0xC0;
constexpr UInt8 kBarFirstMetreMark = 0x80;
// The time signature of the bar is announced at the end of the line before.
constexpr UInt8 kBarAnnouncedMetre = 0x08;

// The jumper record's fields that the bar and the score read.
struct CJumper : CScoreItem {
    UInt8 kind;          // 8: 0..7 texts, 8 repeat end, 9 and 10 endings
    UInt8 count;         // 9: endings: the endings that follow in the chain; repeat ends: 0
    UInt8 kept10;        // 10
    UInt8 initialised;   // 11
    FS16 target;         // 12: the bar a jump goes to, -1 none (set by the score's linking)
    FS16 barCount;       // 14: bars covered (an ending's length)
    FS16 kept16;         // 16
    bool IsEnding() const { return kind == kFirstEndingKind || kind == kSecondEndingKind; }
};
static_assert(sizeof(CJumper) == 18);

struct CBar : CArrayItem {
    UInt8 barFlags;             // 12
    UInt8 barlines;             // 13: low nibble right kind, high nibble left kind
    UInt8 numerator;            // 14
    UInt8 denominator;          // 15
    FS16 beatLength;            // 16
    FS16 metreLength;           // 18
    FS16 secondMetreLength;     // 20
    FS16 secondBeatLength;      // 22
    UInt8 signatureWidth;       // 24: units of 12
    UInt8 beatsPerBar;          // 25
    UInt8 byte26;               // 26
    UInt8 beamFlags;            // 27
    UInt8 metreBytes28[6];      // 28
    UInt8 grouping[4];          // 34
    UInt8 halfGroupSize;        // 38
    UInt8 quarterGroupSize;     // 39
    FS16 tempo;                 // 40
    FS16 measuredLength;        // 42
    FS16 voiceCount;            // 44
    FS16 naturalWidth;          // 46
    FS16 keyChangeWidth;        // 48
    FS16 courtesyWidth;         // 50
    FS16 noteAreaOffset;        // 52
    FS16 rightMargin;           // 54
    FS16 keyArea;               // 56
    FS16 signatureArea;         // 58
    FS16 totalWidth;            // 60
    FS16 noteAreaWidth;         // 62
    FS16 left;                  // 64
    FS16 word66;                // 66
    FS16 barNumberSource;       // 68
    FS16 barNumberX;            // 70: offsets of the bar's number, layout units
    FS16 barNumberY;            // 72
    FS16 displayNumber;         // 74: the number shown (the index, one less after a pick-up)
    FS16 multiRestCount;        // 76
    FS16 endingBar;             // 78
    FS16 widthWeight;           // 80
    UInt8 beatChartStaff;       // 82
    UInt8 byte83;               // 83
    FS16 spanReach;             // 84
    FS16 word86;                // 86
    UInt8 itemBufferLink[4];    // 88: the item buffer (a handle)
    FS32 bufferSize;            // 92: bytes in use, the end record included
    UInt8 itemsLink[4];         // 96: the buffer again (its address is taken when needed)
    UInt8 jumpersLink[4];       // 100
    UInt8 beatChartLink[4];     // 104
    UInt8 barNumberLink[4];     // 108
    UInt8 lineLink[4];          // 112

    // ---- Set-up and context
    bool Init();
    bool NewSpacingTable(SInt16 count, bool even);
    bool EnsureBufferSize(SInt32 bytes);
    // With release, disposes the beat chart, the bar-number record, the jumper array and the item
    // buffer; always clears the links.
    void Dispose(bool release);
    CLine* GetLine() const;
    void SetLine(CLine* line);
    CPage* GetPage() const;
    SInt16 GetPageIndex() const;
    CStaff* GetStaff(SInt32 n) const;
    CTrack* GetTrack(SInt32 n) const;
    CBeatChart* GetBeatChart() const;
    // The first record of the buffer (the end record when the bar is empty); null without one.
    CBarItem* Items() const;
    // The bytes of the buffer: [Items(), Items() + bufferSize).
    UInt8* BufferBytes() const;
    // Asks the processor to bring the buffer's bytes into its cache, for a walk over bar after
    // bar that will come to this one next (a hint only: nothing is read or changed).
    void PrefetchBuffer() const;

    // ---- Coordinates
    SInt16 PositionToX(SInt16 pos) const;
    SInt16 XToPosition(SInt16 x) const;
    SInt16 OffsetToPosition(SInt16 dx) const;
    SInt16 PositionToTicks(SInt16 pos) const;
    SInt16 TicksToPosition(SInt16 t) const;
    SInt16 TimeToPosition(SInt16 t) const;
    SInt16 XToOffsetUnits(SInt16 x, SInt16 pos, const CStaff* staff) const;
    SInt16 StepPosition(SInt16 pos, SInt16 step) const;
    SInt16 GetTickLength() const;
    SInt16 MissingTicks() const;
    SInt16 GetMetreLength() const { return metreLength; }
    SInt16 GetLeft() const { return left; }
    void SetLeft(SInt16 x) { left = x; }
    SInt16 GetTotalWidth() const { return totalWidth; }
    void SetTotalWidth(SInt16 w) { totalWidth = w; }
    SInt16 GetRight() const { return static_cast<SInt16>(left + totalWidth); }
    SInt16 GetKeyChangeWidth() const { return keyChangeWidth; }
    SInt16 GetSignatureUnits() const { return static_cast<SInt16>(signatureWidth * 12); }
    bool IsFirstOnLine() const;
    bool IsLastOnLine() const;
    void InvalidateTrackItems(SInt16 track);
    void CollapseNoteArea(SInt16 unused = 0) { noteAreaWidth = 1; }
    SInt16 TimeSignatureX() const;
    SInt16 NoteAreaCentre() const;
    void LayoutWidths();

    // ---- The item buffer
    CBarItem* InsertSpace(SInt16 atTime, SInt16 bytes);
    // The same, looking for the place from a record's offset on: every record before it must be
    // deleted or no later than atTime (as they are before the room a previous insertion at that
    // time or an earlier one made, while nothing before it has changed since).
    CBarItem* InsertSpaceFrom(SInt32 from, SInt16 atTime, SInt16 bytes);
    CBarItem* ResizeItem(CBarItem* record, SInt16 delta);
    CBarItem* InsertItemCopy(const CBarItem* record);
    CBarItem* DuplicateItem(CBarItem* record);
    CBarItem* NewItem(UInt8 itemType, SInt16 atTime);
    bool PackItems();
    void SortItems();

    // ---- Drawing (through gArtist, within gCurrentDrawArea; each makes the bar current)
    // The whole bar: a time signature inside the line, a multi-bar rest, the barlines, the
    // items, the beat chart and number, and the next bar's courtesy signatures.
    void DrawBar();
    // A barline of a kind (0 single, 1 double, 2 start repeat, 3 end repeat, 4 end repeat without
    // dots, 5 dashed, 6 invisible, 7 start repeat without dots, 8 thick, 255 bracket) at x over
    // every group of staves of the line whose barlines join.
    void DrawBarline(SInt16 x, UInt8 kind);
    // The bar's items (the data items, and only tempo marks, texts and key signatures in a bar
    // that starts a multi-bar rest; none in a bar hidden in one) and the whole rests of empty
    // tracks.
    void DrawItems();
    // On a line's first bar: the pieces of spans of earlier lines that fall on this line.
    void DrawCarriedSpans();
    // The sign and count of a bar that starts a multi-bar rest.
    void DrawMultiBarRest();
    // The beat chart and the bar number.
    void DrawMarks();
    // The next bar's key signatures at this bar's end, and its time signature when the next bar
    // starts a line.
    void DrawCourtesyKeys();

    // ---- Jumpers, endings and bar numbers
    CJumperArray* GetJumperArray() const;
    CJumper* AddJumper(const CScoreItem* record);
    void RemoveJumper(CScoreItem* record);
    void RemoveJumperOfKind(UInt8 kind);
    bool AddRepeatEnd();
    SInt32 GetJumperCount() const;
    CJumper* GetJumper(SInt32 i) const;
    CJumper* FindEnding() const;
    void SetBarNumberItem(const CScoreItem* record);
    void ClearBarNumberItem();
    CScoreItem* GetBarNumberItem(bool inherit);

    // ---- Queries of the item buffer (the deleted records skipped; track and voice those of the
    // reference item unless said otherwise)
    // The item under a view point for the page view's click (gHit* are set).
    CBarItem* FindItemAt(Point point, ScoreCursor& cursor);
    // The tie (type 30) or glissando (21) that starts or ends at a head.
    CBarItem* FindLinkedSpan(CBarItem* note, SInt16 head, UInt8 spanType, bool atStart, bool fromEarlierBar);
    CBarItem* FindGlissandoStartingAt(CBarItem* note, SInt16 head);
    // The note at the other end of a span and the head index there.
    CBarItem* FindSpanPartner(CBarItem* span, SInt16 head, bool wantStart, SInt16* partnerHead);
    // The note and head that the tie ending at the head starts from (gHitBar its bar).
    CBarItem* FollowTieBack(CBarItem* note, SInt16 head, SInt16* startHead);
    // Ticks from the first to the end of the last note of the chain of ties through the head;
    // the first and last notes' bars and times go to the points.
    struct TiePoint {
        SInt16 bar = 0;
        SInt32 time = 0;
    };
    SInt32 TiedDuration(CBarItem* note, SInt16 head, TiePoint* first, TiePoint* last);
    // The beam that covers a note or rest (gHitBar its bar).
    CBarItem* FindBeamOf(CBarItem* head);
    CBarItem* FindSpanStartingAt(CBarItem* head, SInt16 kind);
    CBarItem* FindSpanEndingAt(CBarItem* head, SInt16 kind);
    CBarItem* FindSpanStartNote(CBarItem* span);
    CBarItem* FindTupletAt(CBarItem* head, bool last);
    CBarItem* FindMatchingOttava(CBarItem* ottava);
    // The next record of the item's type, track and voice here after the item, or in a later bar;
    // barIndex takes the bar searched last.
    CBarItem* FindNextOfKind(CBarItem* item, SInt16* barIndex);
    CBarItem* FindNearestNoteOrRest(SInt16 track, SInt16 voice, SInt16 position);
    CBarItem* FindNoteOrRestAt(SInt16 track, SInt16 voice, SInt16 position);
    CBarItem* FindNoteAtTime(SInt16 track, SInt16 voice, SInt16 time);
    // Every span, tuplet or beam (which: kSpansEndingAt ...) linked to the head, into out (room
    // for as many); gives the count.
    SInt16 CollectLinkedSpans(CBarItem* head, CBarItem** out, SInt16 which, SInt16 room);
    // Clears the head's link flags whose partner is missing.
    void CheckHeadLinks(CBarItem* head);

    // ---- Metre values (the metre block: offsets 14 to 39) and respacing
    // The derived values of the metre: beats, unit, bar and beat ticks, drawn width.
    void ComputeMeter();
    // The glyph that stands for the metre when its style asks for a symbol: common time (138)
    // for 4/4, cut time (139) for 2/2; 0 when the metre is drawn in figures. A symbol is never
    // drawn for a metre it does not name: a bar keeps its style when its metre changes, and 3/4
    // drawn as common time would be wrong.
    UInt8 MeterSymbol() const;
    // The beam groups and beam unit by the denominator.
    void SetMeterBeamGroups();
    // Numerator, denominator, symbol style and composite parts equal.
    bool MeterEquals(const CBar& other) const;
    bool IsCompoundMeter() const { return denominator >= 8 && numerator % 3 == 0 && numerator != 0; }
    // Gives the times at which the notes and rests of the tracks begin widths from what meets
    // there, keeps them in the spacing table and places the tracks' items; false when the table
    // cannot be made (the bar then has none). A bar whose spacing is fixed is left as it is.
    bool Respace(SInt16 firstTrack, SInt16 lastTrack);
    // The widths that the voices of a track give the bar's spacing entries: each voice (those
    // marked in voices, or every voice the track has here when none are given) is spaced on a
    // working copy of the entries, which then merges into them.
    void ComputeTrackWidths(SInt16 track, SpacingEntry* entries, SInt16 count, const bool* voices = nullptr);
    // A note or rest whose ticks run over later entries shares the width it gave its entry among
    // them by their ticks.
    static void SpreadWidth(SpacingEntry* entries, SInt16 count, SInt16 entry, SInt16 width, SInt32 ticks);
    // Places the items of a track's voice (-1: every voice) at the positions of their times, the
    // grace notes to the left of their notes, and moves the ends of the spans at them along.
    void PlaceItems(SInt16 track, SInt16 voice);
    // The same, given the latest time of any live item of the bar.
    void PlaceItems(SInt16 track, SInt16 voice, SInt16 latestTime);
    // Marks the beams of fixed-stem beamed notes for relayout, binds the track's ties and spans to
    // their partners again, and lays out what is marked.
    void RelinkSpans(SInt16 track);

    // ---- The voices of a track (voice items: the live notes and rests of the track and voice)
    // Fills the gaps of the voice with rests (with removeRests, its old rests go first); false
    // when a rest cannot be made.
    bool FillRests(SInt16 track, SInt16 voice, bool removeRests);
    // The gaps of the voice as start and end times (room for as many); their number.
    SInt16 FindGaps(SInt16 track, SInt16 voice, SInt16* starts, SInt16* ends, SInt16 room, bool removeRests);
    // Rests for the gap from start to end, dy steps off their default places.
    bool FillGap(SInt16 track, SInt16 voice, SInt16 start, SInt16 end, SInt16 dy);
    // Splits a note or rest that runs past the bar end into tied pieces in the following bars;
    // false when a piece cannot be made (the pieces made so far stay).
    bool SplitAtBarEnd(CBarItem* head);
    // Makes a raw note from a request of the notator.
    struct RawNoteRequest {
        SInt16 track = 0;
        SInt16 time = 0;
        SInt32 duration = 0;
        SInt16 splitPitch = 0;
        SInt16 accidental = 0;
        SInt16 pitch = 0;
        SInt16 velocity = 0;
        SInt16 releaseVelocity = 0;
        SInt16 voice = 0;
    };
    bool InsertRawNote(const RawNoteRequest& request);
    // The raw notes of the requests, in order, as InsertRawNote makes them one by one, in one
    // pass over the buffer; false when the buffer cannot grow (nothing is inserted then).
    bool InsertRawNotes(const RawNoteRequest* requests, SInt32 count);
    // A copy of the note in the voice (-1: a free one) at the note's time, merged into a note of
    // the voice that coincides with it; the new or merged note, null on failure.
    CBarItem* InsertNoteIntoVoice(const CBarItem* note, SInt16 track, SInt32 duration, SInt16 voice);
    // Adds count heads (zeroed without heads) after the note's heads; the note's new address,
    // null when the buffer cannot grow.
    CBarItem* InsertHeads(CBarItem* note, const NoteHead* heads, SInt16 count);
    // Time + duration of the last note or rest of the voice placed before a position; 0 when none.
    SInt16 EndTimeBefore(SInt16 track, SInt16 voice, SInt16 position);
    // Ticks from a part's time to the next attack of its voice, looking at most limit ticks ahead
    // through the following bars; -1 when none.
    SInt16 TimeToNextAttack(CBarItem* item, SInt16 part, SInt16 limit);
    // Whether the voice is free of notes over the range, or holds one note covering it exactly.
    bool RangeFitsNotes(SInt16 track, SInt16 voice, SInt16 start, SInt16 length);
    // The times of the notes at a span's two ends (the end counted from this bar's start).
    void SpanTimes(CBarItem* span, SInt16* startTime, SInt32* endTime);
    // [0] the voices of the track with notes, then per voice its note count and average step.
    void VoiceStepAverages(SInt16 track, SInt16 out[17]);
    // Stems up for the highest voice and down for the lowest; the ties and slurs follow.
    void SetVoiceStemDirections(SInt16 track);
    // Whether a note of the slur's voice under the slur has its stem down.
    bool AnyStemDownUnder(CBarItem* slur);
    // Every live record but the data records, sorted by position (key signatures at 0 first,
    // other items before head items, head items by performed onset); the count, or -1 when memory
    // is short.
    SInt32 CollectItemsSorted(std::vector<CBarItem*>* out);
    // Every note of the voice at or after a position laid out again.
    void UpdateNotesFrom(SInt16 track, SInt16 voice, SInt16 position);
    // A rest at the cursor's time; the cursor's time moves on by its duration.
    CBarItem* AddRestFromCursor(ScoreCursor& cursor);
    // Lays out the items marked for relayout; tuplets marked so are fitted to their notes again.
    bool RelayoutMarked(SInt16 options);
    // Fits every tuplet of the voice to the notes and rests it covers.
    void RefitTuplets(SInt16 track, SInt16 voice);
    // A tuplet item from position to endPosition over the voice's notes and rests, which take its
    // count and normal count; false when it cannot be made.
    bool AddTuplet(SInt16 track, SInt16 voice, SInt16 count, SInt16 normal, SInt16 time, SInt16 position, SInt16 endPosition);
    void RebeamVoice(SInt16 track, SInt16 voice, SInt16 time);

    // ---- Hit tests of the page view's clicks
    bool HitStaffLabel(Point point, const CStaff* staff) const;
    bool HitLineStartArea(Point point, const CStaff* staff) const;
    bool HitSignatureArea(Point point, const CStaff* staff) const;
    SInt16 BeatChartY();
};
static_assert(sizeof(CBar) == 116);
constexpr SInt16 kBarLength = 116;

// The width of a number in the digit units of a drawn time signature.
SInt16 DigitWidth(SInt16 number);

// Puts the records of a buffer (up to its end record) in the order of their bar.
void SortItemRecords(UInt8* data, SInt32 bytes);
// The same; true when records moved, and then from and to take where each record stood (in
// rising order) and where it stands now.
bool SortItemRecords(UInt8* data, SInt32 bytes, std::vector<SInt32>* from, std::vector<SInt32>* to);

// The bar, its line, page, score and document become current, the artist takes the document's
// view percent; gives the bar's first record.
CBarItem* MakeBarCurrent(CBar* bar);

// The x of a position in gCurrentBar, moved by dy quarter-units of the current staff.
SInt16 PositionToXWithDY(SInt16 pos, SInt16 dy);
// The x of a position that may lie in a later bar (positions beyond 1023 step into the following
// bars), continued past the current line's end when that bar lies on a later line.
SInt16 SpanEndX(SInt16 barOffset, SInt16 pos, SInt16 dy);

const CScoreItemClass& BarClassObject();
