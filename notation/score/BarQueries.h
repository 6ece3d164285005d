#pragma once
// Score items do not point at each other: a span knows the positions, staff steps and staff
// offsets of the heads at its two ends, a note knows by flag bits that a span starts or ends at
// it, a beam knows its first and last positions. The searches here find the partners: they walk a
// bar's records in buffer order, and the first match wins. The searches that look back through
// earlier bars for a span or beam reaching a bar read the score's reach index instead of every
// earlier bar, so they take the same time in the last bar of a long score as in the first.

#include "notation/score/BarItem.h"

#include <vector>

struct CBar;
class CScore;

// The fields of a head item (raw note, note or rest) that the searches read.
class HeadItemView {
public:
    explicit HeadItemView(CBarItem& item) : item_(&item) {}
    CBarItem& Item() const { return *item_; }
    bool IsGrace() const { return (Byte(16) & 0x02) != 0; }
    bool IsBeamedFromEarlierBar() const { return (Byte(16) & 0x04) != 0; }
    bool IsBeamed() const { return (Byte(16) & 0x08) != 0; }
    bool InTuplet() const { return (Byte(16) & 0x10) != 0; }
    SInt16 SymbolCount() const { return (Byte(17) >> 1) & 0x07; }
    // The slur and bend-family marks (notes and raw notes byte 20, rests byte 19).
    bool HasSlurEnd() const { return (Marks() & 0x01) != 0; }
    bool HasSlurStart() const { return (Marks() & 0x02) != 0; }
    bool HasBendEnd() const { return (Marks() & 0x04) != 0; }
    bool HasBendStart() const { return (Marks() & 0x08) != 0; }
    void ClearMark(UInt8 bit);
    void ClearFlag16(UInt8 bit);
    SInt16 HeadCount() const;
    // Head fields (a head outside the record reads 0).
    UInt8 HeadByte(SInt16 head, SInt16 at) const;
    bool TieEnds(SInt16 head) const { return (HeadByte(head, 1) & 0x04) != 0; }
    bool TieStarts(SInt16 head) const { return (HeadByte(head, 1) & 0x08) != 0; }
    bool GlissandoEnds(SInt16 head) const { return (HeadByte(head, 1) & 0x01) != 0; }
    bool GlissandoStarts(SInt16 head) const { return (HeadByte(head, 1) & 0x02) != 0; }
    SInt16 StaffOffset(SInt16 head) const;
    SInt16 Step(SInt16 head) const { return static_cast<SInt8>(HeadByte(head, 5)); }
    SInt16 Pitch(SInt16 head) const { return HeadByte(head, 7); }
    SInt32 Duration(SInt16 head) const;
    void SetStep(SInt16 head, SInt16 step);
    void SetShape(SInt16 head, UInt8 shape);
    void ClearAccidental(SInt16 head);

private:
    UInt8 Byte(SInt32 at) const;
    UInt8 Marks() const;
    UInt8* HeadAt(SInt16 head) const;
    CBarItem* item_;
};

// The fields of a span of the tie family that the searches read.
class SpanView {
public:
    explicit SpanView(CBarItem& item) : item_(&item) {}
    SInt16 StartStaffOffset() const;
    SInt16 EndStaffOffset() const;
    SInt16 StoredPitch() const;
    void SetStoredPitch(SInt16 pitch);
    SInt16 StartStep() const { return Word(16); }
    SInt16 EndStep() const { return Word(18); }
    SInt16 EndBarOffset() const { return Word(20); }
    SInt16 EndPosition() const { return Word(22); }

private:
    SInt16 Word(SInt32 at) const;
    CBarItem* item_;
};

// The beam fields (grace-note beam, bar span, start and end positions).
class BeamView {
public:
    explicit BeamView(CBarItem& item) : item_(&item) {}
    bool IsGrace() const;
    SInt16 BarSpan() const;
    SInt16 StartPosition() const;
    SInt16 EndPosition() const;

private:
    CBarItem* item_;
};

// The kinds of FindSpanStartingAt and FindSpanEndingAt: a type code, or one of these.
constexpr SInt16 kAnyBendOrSlur = -1;
constexpr SInt16 kAnyBend = -2;
bool SpanMatchesKind(const CBarItem& item, SInt16 kind);
bool IsBendFamily(UInt8 type);

// Which records CBar::CollectLinkedSpans gathers.
constexpr SInt16 kSpansEndingAt = 0, kSpansStartingAt = 1, kTupletsAt = 4, kBeamsAt = 5;

// The records of earlier bars that reach a bar: for every bar, the spans and beams of bars before
// it whose end (a span's end-bar offset, a beam's bar span) is that bar, latest bar first and in
// buffer order within a bar. Made on demand and made again after any change of a bar's buffer or
// of a span's end (NoteScoreItemsChanged).
class ReachIndex {
public:
    struct Entry {
        SInt32 bar;
        SInt32 offset;  // of the record in its bar's buffer
    };
    // The records reaching the bar (made again first when the score changed).
    const std::vector<Entry>& EndingAt(CScore& score, SInt32 bar);
    // The records of earlier bars that reach the bar or beyond it (their end bar, with the reach
    // taken at most kLargestSpanReach and within the score, is the bar or a later one): the spans
    // a line starting at the bar carries on from earlier lines. Latest bar first, in buffer
    // order within a bar.
    const std::vector<Entry>& ReachingInto(CScore& score, SInt32 bar);
    // The record an entry names; null when its bar's buffer no longer holds one there.
    static CBarItem* Record(CScore& score, const Entry& entry);

private:
    void Build(CScore& score);
    std::vector<std::vector<Entry>> endingAt_;
    std::vector<std::vector<Entry>> reachingInto_;
    UInt32 generation_ = 0;
    const CScore* built_ = nullptr;
    SInt32 bars_ = -1;
};

// Every change of a bar's buffer or of a span's end calls this; the reach indexes are made again
// before they answer next.
void NoteScoreItemsChanged();
UInt32 ScoreItemsGeneration();

// Searches that name their bar.
CBarItem* FindTieStartingAt(CBar* bar, CBarItem* note, SInt16 head);
CBarItem* FindTieEndingAt(CBar* bar, CBarItem* note, SInt16 head);
CBarItem* FindGlissandoEndingAt(CBar* bar, CBarItem* note, SInt16 head);
// The note and head the tie starting at the head ends at; null when none (gHitBar is the bar).
CBarItem* FollowTieForward(CBar* bar, CBarItem* note, SInt16 head, SInt16* endHead);
// In gCurrentBar.
CBarItem* FindBeamStartingAt(CBarItem* head);
CBarItem* FindBeamEndingAt(CBarItem* head);
CBarItem* FindSpanEndNote(CBarItem* span);
