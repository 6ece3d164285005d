#pragma once
// The whole notated score of one notation document: its notation tracks, pages, lines (systems),
// bars, page texts, lyric lines, fonts and two plain tables, each in its own array. Every
// structural edit of the hierarchy page > line > bar, the renumbering that keeps the hierarchy's
// back links valid, the linking of repeat and jump targets and the hit testing of a point on a
// page are the score's.
//
// Invariants restored by RenumberHierarchy after every structural change: pages, lines and bars
// in reading order, each page holding a run of lines and each line a run of bars; one staff record
// per track in every line; every element's index equal to its position, only the last carrying
// the last-element flag; each page linked to the score, each line to its page and first bar, each
// bar to its line.

#include "notation/score/Bar.h"
#include "notation/score/BarQueries.h"
#include "notation/score/ScoreArrays.h"

class CZelDoc;
struct ScoreCursor;

// Score flags.
constexpr UInt8 kScorePageGrew = 0x01;
constexpr UInt8 kScoreFramesPages = 0x02;
constexpr UInt8 kScoreTransposed = 0x04;
constexpr UInt8 kScoreFlag08 = 0x08;
constexpr UInt16 kScoreFormatVersion = 0x200;

// The score's own record, as it is stored.
struct ScoreRecord {
    FS16 creatorVersion;          // 0
    FS16 formatVersion;           // 2
    FS16 trackCount;              // 4
    FS16 pageCount;               // 6
    FS16 lineCount;               // 8
    FS16 barCount;                // 10
    UInt8 scoreFlags;             // 12
    UInt8 revision;               // 13
    FS16 viewPercent;             // 14
    UInt8 reserved16[2];          // 16
    UInt8 singleTrack;            // 18: 0x01 the score has exactly one track
    UInt8 reserved19[19];         // 19
    RectField printable;          // 38: view units at 100 percent
    RectField paper;              // 46
    FS16 barNumberStyle[3];       // 54: font number, size, face
    FS16 trackNameStyle[3];       // 60
    FS16 secondTrackNameStyle[3]; // 66
    UInt8 reserved72[12];         // 72
};
static_assert(sizeof(ScoreRecord) == 84);

class CScore : public ScoreRecord {
public:
    explicit CScore(CZelDoc* ownerDocument);
    ~CScore();
    CScore(const CScore&) = delete;
    CScore& operator=(const CScore&) = delete;

    CZelDoc* owner;
    CTrackArray tracks;
    CPageArray pages;
    CLineArray lines;
    CBarArray bars;
    CPageTextArray pageTexts;
    CLyricArray lyricLines;
    CFontArray fonts;
    CStdArray table38;
    CStdArray table140;
    // The spans and beams of earlier bars that reach each bar.
    ReachIndex reach;

    // The link that the score's pages hold.
    RecordLink GetLink() const { return link_; }

    // ---- Whole-score operations
    bool Build(SInt16 barCount, SInt16 trackCount);
    bool Reset();
    // Carries every track's clef and key and the bars' metres through the score: the line
    // headers take the clef and key in force at their first bar and show a time signature where
    // the metre changes there, key signatures learn the key they follow and the room they need,
    // and a metre change inside a line draws its signature in its bar.
    void PropagateClefsAndKeys();
    void RemapFonts(bool compact);
    void UnlockAll();
    void LockAll();
    void Compact();
    SInt16 CountLyricVerses();

    // ---- Accessors (a bad index beeps and raises the failure -50)
    CBar* GetBar(SInt32 index) const { return static_cast<CBar*>(bars.ElementAt(index)); }
    CLine* GetLine(SInt32 index) const { return static_cast<CLine*>(lines.ElementAt(index)); }
    CPage* GetPage(SInt32 index) const { return static_cast<CPage*>(pages.ElementAt(index)); }
    CTrack* GetTrack(SInt32 index) const { return static_cast<CTrack*>(tracks.ElementAt(index)); }
    CScoreItem* GetPageText(SInt32 index) const { return pageTexts.ItemAt(index); }
    SInt32 CountPageTexts() const { return pageTexts.GetCount(); }
    CLyricLine* GetLyricLine(SInt32 index) const;
    bool HasPickupBar() const;

    // ---- Structural edits: false or null when memory is short, the score consistent up to the
    // failed step. InsertBar, InsertLine and NewPage leave the renumbering to their caller.
    CBar* InsertBar(SInt16 index);
    CBar* AddBar(SInt16 index);
    void DeleteBar(SInt16 index);
    CLine* InsertLine(SInt16 index);
    CLine* AddLineToPage(SInt16 pageIndex, bool fit);
    void DeleteLine(SInt16 index);
    CPage* NewPage(SInt16 index);
    CPage* InsertPage(SInt16 index);
    bool InsertPageLike(SInt16 index, bool after);
    // A track at the index with a staff record on every line; the last track cannot be deleted.
    bool InsertTrack(SInt16 index, SInt16 layoutKind);
    bool DeleteTrack(SInt16 index);
    void ShortenBracket(SInt16 slot, SInt16 track);

    // ---- Hit testing of a point on the current page
    SInt16 HitTestStaff(Point point, ScoreCursor& location);
    SInt16 HitTestBarObject(Point point, ScoreCursor& location);
    bool IsVoiceShown(SInt16 voice) const;
    void DeselectPageTexts();

    // ---- Page texts
    CScoreItem* AddPageText(const CScoreItem* record);
    void RemovePageText(CScoreItem* item);

    void RenumberHierarchy();
    void LinkJumpers();

private:
    RecordLink link_;
};

// The three text styles of the preferences that a new score copies.
constexpr int kBarNumberStyleIndex = 5;
constexpr int kTrackNameStyleIndex = 6;
constexpr int kSecondTrackNameStyleIndex = 7;
