#pragma once
// Beams: the bar item (type 16) that joins notes of one track and voice with beam lines, and the
// engine that decides which notes a beam joins, where it lies and which lines it has.
//
// A beam does not list its members: a note or rest belongs to it when its beamed mark is set and
// it lies within the beam's span in the same track, voice and grace kind. Segment 0 is the
// primary line over the whole beam (its fields double as the beam's span); further segments are
// the secondary lines and one-note stubs, each at its level below (or above) the primary line.
//
// The engine works on one track and voice of a bar at a time: BeginBeamGrouping, then
// AutoBeamVoice (groups by the bar's metre and beam grouping) or RebuildBeam of a marked beam.
// All of it runs on the UI thread.

#include "notation/score/BarItem.h"

#include <vector>

struct CBar;
struct CRawHead;
class CBarItemClass;

// Beam flags (byte 14).
constexpr UInt8 kBeamAutomatic = 0x01, kBeamGrace = 0x02, kBeamTremolo = 0x04, kBeamFloating = 0x08,
                kBeamChooseSideAgain = 0x20, kBeamFeatheredStart = 0x40, kBeamFeatheredEnd = 0x80;
// Segment flags.
constexpr UInt8 kSegmentStub = 0x01, kSegmentStubLeft = 0x02, kSegmentStartUp = 0x04, kSegmentEndUp = 0x08,
                kSegmentFarSide = 0x10;
constexpr SInt16 kBeamHeaderLength = 20, kBeamSegmentLength = 16;

struct BeamSegment {
    UInt8 flags;       // 0: bits 5-7 level
    UInt8 tuplet;      // 1
    UInt8 startBar;    // 2: bars after the beam's bar
    UInt8 endBar;      // 3: segment 0: the beam's bar span
    FS16 startPosition;  // 4
    FS16 endPosition;    // 6
    FS16 startDX;        // 8
    FS16 endDX;          // 10
    FS16 startFine;      // 12: layout units, positive down
    FS16 endFine;        // 14

    SInt16 Level() const { return flags >> 5; }
    void SetLevel(SInt16 level) { flags = static_cast<UInt8>((flags & 0x1F) | ((level & 0x07) << 5)); }
};
static_assert(sizeof(BeamSegment) == 16);

struct CBeam : CBarItem {
    UInt8 beamFlags;     // 14
    UInt8 staffCodes;    // 15: bits 0-2 the first note's staff offset, 3-5 the last note's
    UInt8 segmentCount;  // 16
    UInt8 unused17;      // 17
    SInt8 startHeight;   // 18: staff steps above the middle line
    SInt8 endHeight;     // 19
    // Room for a first segment follows; the record's length says how many there are.

    BeamSegment& Segment(SInt16 i)
    {
        return reinterpret_cast<BeamSegment*>(reinterpret_cast<UInt8*>(this) + kBeamHeaderLength)[i];
    }
    const BeamSegment& Segment(SInt16 i) const
    {
        return reinterpret_cast<const BeamSegment*>(reinterpret_cast<const UInt8*>(this) + kBeamHeaderLength)[i];
    }
    // The segments that lie inside the record.
    SInt16 SegmentCount() const;
    SInt16 StartPosition() const { return Segment(0).startPosition; }
    SInt16 EndPosition() const { return Segment(0).endPosition; }
    SInt16 BarSpan() const { return Segment(0).endBar; }
    bool IsGrace() const { return (beamFlags & kBeamGrace) != 0; }
    // The staff offsets (signed, as a head's) of the first and the last note.
    SInt16 FirstStaff() const { return SignedStaffCode(staffCodes & 0x07); }
    SInt16 LastStaff() const { return SignedStaffCode((staffCodes >> 3) & 0x07); }
    static SInt16 SignedStaffCode(SInt32 bits) { return static_cast<SInt16>((bits & 0x04) ? bits - 8 : bits); }
    // Whether the item, met in the bar `barIndex` (the beam lies in `beamBar`), is a member.
    bool Contains(const CBarItem& item, SInt32 beamBar, SInt32 barIndex) const;
};
static_assert(sizeof(CBeam) == 20);

// The engine's work record: the bar, the mode and the beat-group window of the current run.
struct BeamGroupWork {
    bool freeStems = true;
    bool automatic = true;
    SInt16 beatLength = 480;
    SInt16 tremoloLines = 0;
    SInt16 groupIndex = 0, groupSize = 0, unitLength = 240, unitBeams = 1;
    SInt16 groupStart = 0, groupEnd = 0, firstGroupLength = 0;
    SInt16 halfLength = 0, nextHalf = 0, quarterLength = 0, nextQuarter = 0;
    CBar* bar = nullptr;
    std::vector<CRawHead*> members;
    std::vector<CRawHead*> candidates;
    size_t cursor = 0;
};
// Made when the notation module starts (a run without it works in a record of its own).
extern BeamGroupWork* gBeamGroupWork;

void BeginBeamGrouping(CBar* bar, SInt16 automatic, SInt16 tremoloLines);
// Beams the voice's notes from one time to another (0x7FFF: the bar's end) by the grouping.
void AutoBeamVoice(CBar* bar, SInt16 track, SInt16 voice, SInt16 fromTime, SInt16 toTime);
// Lays a marked beam out again from the members it still has (options bit 0: choose its stem
// side and end heights again), or deletes it when too few are left. The beam, moved where it
// grew; null when growing it failed.
CBarItem* RebuildBeam(CBarItem* beam, SInt16 options);

// The steps of the engine, for the tests.
void AddBeamCandidate(CRawHead* item);
bool MakeBeamsFromCandidates(bool redraw);
void SetGroupWindow(SInt16 time);
void NextBeatGroup();
void AdvanceSubgroupBounds(SInt16 time);
SInt16 MemberBeamCount(size_t i);

const CBarItemClass& BeamClassObject();
