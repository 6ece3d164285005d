// The transpose map: its build from the dialog's modes and its application to the selection.

#include "editors/options/Transpose.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "compose/ChordTable.h"
#include "editors/drums/DrumSets.h"
#include "editors/markers/MarkerList.h"
#include "editors/options/TrackEdit.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditTargets.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/SelectionFilter.h"
#include "shell/EditorPanes.h"
#include "shell/WindowKinds.h"
#include "songdb/Undo.h"

UInt16 gPitchOptions = kTransposeInScale | kPitchChromatic;
TransposeSettings gTransposeSettings;
UInt8 gTransposeMap[128] = {};

namespace {

// The tones of a scale from its root, c[0] = 0 .. c[n] = 12 (a damaged table counts as chromatic).
int ScaleTones(const UInt8 table[kScaleTableSize], int c[kScaleTableSize + 1])
{
    // The table holds the number of steps, then the steps in semitones. A major scale's 2 2 1 2 2
    // 2 1 gives the tones 0 2 4 5 7 9 11 12.
    int n = table[0];
    int sum = 0;
    // The test on n keeps a damaged count from reading past the table.
    for (int i = 1; i <= n && n < kScaleTableSize; ++i) sum += table[i];
    if (n < 1 || n >= kScaleTableSize || sum != 12) {
        for (int i = 0; i <= 12; ++i) c[i] = i;
        return 12;
    }
    c[0] = 0;
    for (int i = 1; i <= n; ++i) c[i] = c[i - 1] + table[i];
    return n;
}

// Rounds down where C++ division rounds toward zero: -1 by 12 gives -1, not 0, so pitches below
// the tonic fall into the octave beneath. b must be positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// Splits the pitch into an octave and a remainder above the tonic, then finds the tone at or below
// the remainder. In C major, pitch 66 has octave 5 and remainder 6, halfway between the tones 5
// and 7; the lower one wins, giving degree 5 * 7 + 3 = 38.
int ScaleDegreeOf(int pitch, const UInt8 table[kScaleTableSize], int tonic)
{
    int c[kScaleTableSize + 1];
    const int n = ScaleTones(table, c);
    const int rel = pitch - ((tonic % 12) + 12) % 12;
    const int octave = FloorDiv(rel, 12);
    const int r = rel - octave * 12;
    int i = 0;
    while (i + 1 < n && c[i + 1] <= r) ++i;
    // Off the scale: the nearer tone, the lower one on a tie.
    if (r != c[i] && c[i + 1] - r < r - c[i]) ++i;
    // i may equal n when the next tonic is the nearer tone. That still fits, as degree n of one
    // octave is degree 0 of the next: with the tones 0 2 4 7 9, remainder 11 goes up to 12.
    return octave * n + i;
}

// Undoes ScaleDegreeOf for pitches on the scale: degree 38 in C major is octave 5 and tone 3,
// which is 60 + 5 = 65. Negative degrees work too, and callers fold the result into the key range.
int PitchOfScaleDegree(int degree, const UInt8 table[kScaleTableSize], int tonic)
{
    int c[kScaleTableSize + 1];
    const int n = ScaleTones(table, c);
    const int octave = FloorDiv(degree, n);
    return ((tonic % 12) + 12) % 12 + octave * 12 + c[degree - octave * n];
}

// Walks up scale A one octave at a time, with t following on scale B, and writes t at each tone of
// A. When both scales have the same number of tones they advance together: C major onto C natural
// minor sends 64 to 63.
void BuildScaleToScaleMap(const UInt8 a[kScaleTableSize], int aKey, const UInt8 b[kScaleTableSize], int bKey,
                          UInt8 map[128])
{
    int ca[kScaleTableSize + 1], cb[kScaleTableSize + 1];
    const int nA = ScaleTones(a, ca), nB = ScaleTones(b, cb);
    int m[128];
    // -1 marks keys that the walk does not reach; the last pass fills them.
    std::fill(std::begin(m), std::end(m), -1);
    // Both roots start below key 0, so that the lowest keys are covered by a partial octave. Roots
    // more than seven semitones apart are brought closer by an octave: from B to C the pair -1 and
    // -12 becomes -13 and -12, so keys rise by one instead of dropping by eleven.
    int s0 = (aKey % 12 + 12) % 12 - 12, t0 = (bKey % 12 + 12) % 12 - 12;
    if (s0 - t0 > 7)
        s0 -= 12;
    else if (t0 - s0 > 7)
        t0 -= 12;
    // B's tones counted on past its octave.
    const auto toneOfB = [&](int base, int position) { return base + 12 * (position / nB) + cb[position % nB]; };
    for (int octave = 0; s0 + 12 * octave <= 127; ++octave) {
        int s = s0 + 12 * octave;
        const int base = t0 + 12 * octave;
        int position = 0;
        int t = base;
        for (int i = 0; i < nA && s <= 127; ++i) {
            if (s >= 0) m[s] = FoldPitch(t);
            s += ca[i + 1] - ca[i];
            int next = position + 1;
            int candidate = toneOfB(base, next);
            // A later tone of B on the new source tone itself is taken, past the tones between.
            for (int p = position + 1; toneOfB(base, p) <= s; ++p)
                if (toneOfB(base, p) == s) {
                    candidate = s;
                    next = p;
                    break;
                }
            // With unequal counts, t moves on only if the candidate is at least as near. From C
            // major to the tones 0 2 4 7 9, key 65 stays on 64 because 67 is farther, while key 71
            // goes on to 72.
            if (nA == nB || std::abs(candidate - s) <= std::abs(t - s)) {
                t = candidate;
                position = next;
            }
        }
    }
    // Going upward lets a run of unmapped keys copy the same value from below; key 0 has nothing
    // below it and falls back to 0.
    for (int k = 0; k < 128; ++k)
        if (m[k] < 0) m[k] = k > 0 ? m[k - 1] : 0;
    for (int k = 0; k < 128; ++k) map[k] = static_cast<UInt8>(m[k]);
}

void BuildTransposeMap(const TransposeSettings& s, UInt8 map[128])
{
    switch (s.mode) {
    case kTransposeInScale: {
        UInt8 table[kScaleTableSize];
        ScaleTableOfId(s.inScale.scale, table);
        const int tonic = KeyByteTonic(s.inScale.key);
        // The interval is counted in scale steps, not semitones. In C major, 60 to 64 is two
        // steps, so key 62 moves to 65.
        const int steps = ScaleDegreeOf(s.toNote, table, tonic) - ScaleDegreeOf(s.fromNote, table, tonic);
        for (int k = 0; k < 128; ++k)
            map[k] = static_cast<UInt8>(FoldPitch(PitchOfScaleDegree(ScaleDegreeOf(k, table, tonic) + steps, table, tonic)));
        break;
    }
    case kTransposeScaleToScale: {
        UInt8 a[kScaleTableSize], b[kScaleTableSize];
        ScaleTableOfId(s.source.scale, a);
        ScaleTableOfId(s.target.scale, b);
        BuildScaleToScaleMap(a, KeyByteTonic(s.source.key), b, KeyByteTonic(s.target.key), map);
        break;
    }
    case kTransposeSetAll: std::fill(map, map + 128, static_cast<UInt8>(s.setAllNote & 0x7F)); break;
    // The remaining modes write nothing, so the caller's map keeps its contents.
    default: break;
    }
}

// Rewrites notes and poly pressure in a single pass. It relies on the body being in time order, so
// that a note has left its span before the pressure that belongs to it arrives.
int ApplyKeyFunction(const std::function<UInt8(const SeqEvent&)>& keyOf)
{
    // Where each old key's last note of the walk sounds, and the key it went to.
    struct NoteSpan {
        SInt32 start = 0;
        // An end of -1 matches no tick, so pressure on a key without an earlier note in the walk
        // finds no span to follow.
        SInt64 end = -1;
        UInt8 key = 0;
    } spans[128];
    const bool filterOn = IsSelectionFilterOn();
    int changed = 0;
    EditTrackBody([&](std::vector<UInt8>& body) {
        ForEachBodyEvent(body, [&](SeqEvent* e) {
            const SInt32 t = SInt32(e->tick);
            if (!InEditSelection(e)) return;
            const UInt8 kind = e->status & 0xF0;
            const UInt8 key = e->data[0] & 0x7F;
            if (kind == 0x90 && gEditNoteFilter && gEditNoteFilter(e)) {
                const UInt8 to = static_cast<UInt8>(keyOf(*e) & 0x7F);
                // The span is filed under the old key, because the pressure events still carry
                // that one.
                spans[key] = NoteSpan{t, SInt64(t) + NoteDuration(e), to};
                if (e->data[0] != to) ++changed;
                e->data[0] = to;
            } else if (kind == 0xA0) {
                // Pressure that passes the filters by itself asks keyOf directly. Otherwise it
                // takes the new key of the last note on its old key, provided its tick lies within
                // that note, the end included.
                if (gEditEventFilter && gEditEventFilter(e) && key >= gSelectionLowKey && key <= gSelectionHighKey && !filterOn)
                    e->data[0] = static_cast<UInt8>(keyOf(*e) & 0x7F);
                else if (spans[key].start <= t && t <= spans[key].end)
                    e->data[0] = spans[key].key;
            }
        });
    });
    return changed;
}

int ApplyTransposeMap(const UInt8 map[128])
{
    return ApplyKeyFunction([map](const SeqEvent& e) { return map[e.data[0] & 0x7F]; });
}

std::vector<MarkerChordSpan> MarkerChordsOfSection()
{
    std::vector<MarkerChordSpan> out;
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return out;
    for (const Marker& m : list.markers) {
        if (m.type == marker::kPlain || !(m.flags & kChordMarkerFlag)) continue;
        MarkerChordSpan c;
        c.tick = SInt32(m.tick);
        c.chordMask = ChordMarkerMask(m);
        // The stored position counts fifths, and seven semitones for each gives the pitch class:
        // position 3 becomes 21 % 12 = 9.
        c.chordRoot = (m.chordRoot & kKeyPositionMask) % 12 * 7 % 12;
        if (m.scale) {
            UInt8 table[kScaleTableSize];
            // If the table cannot be found, scaleMask stays 0 and ConstrainToMarkerChords uses the
            // chord instead.
            if (ScaleTableOfId(m.scale, table)) {
                c.scaleMask = PitchMaskFromSteps(table);
                c.scaleRoot = (m.scaleRoot & kKeyPositionMask) % 12 * 7 % 12;
            }
        }
        out.push_back(c);
    }
    return out;
}

// Bit 0 of the mask stands for the root. With root 0 and bits 0, 4 and 7 set, key 61 tries 61 and
// 62, then settles on 60. When two keys are equally near the upper one wins, so 62 goes to 64.
int ConstrainKeyToMask(int key, UInt16 mask, int root)
{
    if ((mask & 0xFFF) == 0) return key;
    // Upward and downward by turns: k, k + 1, k - 1, k + 2, ...
    for (int d = 0; d < 12; ++d)
        for (int k : {key + d, key - d})
            if (k >= 0 && k <= 127 && (mask >> (((k - root) % 12 + 12) % 12) & 1)) return k;
    // Not reached for a key in 0..127 with a mask that is not empty, since at least one direction
    // has room for all twelve pitch classes.
    return key;
}

int ConstrainToMarkerChords(const std::vector<MarkerChordSpan>& chords, bool toScale)
{
    if (chords.empty()) return 0;
    return ApplyKeyFunction([&](const SeqEvent& e) {
        const SInt32 t = SInt32(e.tick);
        const MarkerChordSpan* in = nullptr;
        // No early exit: the last chord at or before t wins, so the list must be in tick order.
        for (const MarkerChordSpan& c : chords)
            if (c.tick <= t) in = &c;
        const int key = e.data[0] & 0x7F;
        if (!in) return static_cast<UInt8>(key);
        const bool scale = toScale && in->scaleMask;
        return static_cast<UInt8>(ConstrainKeyToMask(key, scale ? in->scaleMask : in->chordMask, scale ? in->scaleRoot : in->chordRoot));
    });
}

namespace {
// Lets the callback, which captures nothing, reach the map; it is set only during
// TransposeSelectedTracks.
const UInt8* gRunMap = nullptr;
}

void TransposeSelectedTracks(const UInt8 map[128], SInt32 undoKind)
{
    gRunMap = map;
    RunOverSelectedTracks(undoKind, [](void*) { ApplyTransposeMap(gRunMap); }, nullptr, true);
    gRunMap = nullptr;
}

void ConstrainSelectedTracksToMarkerChords(bool toScale)
{
    struct Run {
        std::vector<MarkerChordSpan> chords;
        bool toScale;
    } run{MarkerChordsOfSection(), toScale};
    // Leaving here keeps an empty run from adding an undo step or marking the document as changed.
    if (run.chords.empty()) return;
    RunOverSelectedTracks(
        kUndoKindTranspose,
        [](void* arg) {
            const Run* r = static_cast<const Run*>(arg);
            ConstrainToMarkerChords(r->chords, r->toScale);
        },
        &run, true);
}

namespace {

// The sequence window is in front with a drum lane current.
bool DrumLaneInFront()
{
    const WindowRecord* front = FrontWindowRecord();
    // The row count must be above zero, or the index below would be -1.
    if (!front || front->kind != kGraphicEditorKind || gLaneRowCount == 0) return false;
    ClampLaneRows();
    return IsDrumLaneKind(PaneKind(std::min<int>(gCurrentLaneRow, gLaneRowCount - 1)));
}

}  // namespace

// Rows count from 1, and a key without a row moves by semitones even when there is a drum map.
// With five rows, one step up takes row 3 to row 2 and row 1 round to row 5.
void BuildTransposeByMap(int semitones, Handle drums, UInt8 map[128])
{
    const int rows = drums ? DrumMapRowCount(drums) : 0;
    for (int k = 0; k < 128; ++k) {
        const int row = rows > 0 ? DrumMapRowOfKey(drums, k) : 0;
        if (row <= 0) {
            map[k] = static_cast<UInt8>(FoldPitch(k + semitones));
            continue;
        }
        // Up is the row above; past the first row the last one comes round.
        const int to = ((row - 1 - semitones) % rows + rows) % rows + 1;
        const int key = DrumMapKeyOfRow(drums, to);
        // A target row without a valid key leaves k unchanged.
        map[k] = static_cast<UInt8>(key >= 0 && key < 128 ? key : k);
    }
}

void TransposeBy(int semitones)
{
    if (semitones == 0 || !RequireTimeSelection()) return;
    UInt8 map[128];
    // Without a drum lane in front the handle is null, and every key moves by semitones.
    BuildTransposeByMap(semitones, DrumLaneInFront() ? GetTrackDrumMap() : nullptr, map);
    TransposeSelectedTracks(map, kUndoKindTranspose);
}
