/*
 * Turns a track's pitch bend events into one bend value per pixel column and channel, and those
 * values into vertical offsets for drawing notes. The curves are built once from the event bytes;
 * the offset and run functions then only read them. A channel without bends keeps an empty curve,
 * which reads as offset 0.
 */
#include "editors/sequence/BentNotes.h"

#include <algorithm>

#include "songdb/EventList.h"
#include "songdb/SongRecords.h"

// Each bend first fills the columns up to its own with the value held so far, then becomes the
// held value. Of several bends in one column the last wins, and bends left of the view only set
// the starting value.
BendCurves BuildBendCurves(const UInt8* bytes, UInt32 size, int columns, const std::function<int(SInt32)>& columnOf,
                           int fixedChannel)
{
    BendCurves curves;
    if (columns <= 0 || !bytes) return curves;
    std::array<int, 16> filled{};   // columns already given their value
    std::array<SInt16, 16> held{};  // the value in force from `filled` on
    held.fill(8192);
    for (UInt32 at = 0; at + kEndMarkerSize <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(bytes + at);
        if (e->tick == 0) break;
        const UInt32 esize = EventSize(e);
        if (esize == 0) break;
        at += esize;
        if ((e->status & 0xF0) != 0xE0) continue;
        const int channel = fixedChannel >= 0 && fixedChannel < 16 ? fixedChannel : (e->status & 0x0F);
        std::vector<SInt16>& curve = curves[channel];
        if (curve.empty()) curve.assign(size_t(columns), 8192);
        const int column = std::clamp(columnOf(SInt32(e->tick)), 0, columns);
        std::fill(curve.begin() + filled[channel], curve.begin() + std::max(filled[channel], column), held[channel]);
        filled[channel] = std::max(filled[channel], column);
        // Two 7-bit halves, low one first: bytes 0 and 64 give 8192, the centre.
        held[channel] = static_cast<SInt16>((e->data[0] & 0x7F) | ((e->data[1] & 0x7F) << 7));
    }
    for (int c = 0; c < 16; ++c)
        if (!curves[c].empty()) std::fill(curves[c].begin() + filled[c], curves[c].end(), held[c]);
    return curves;
}

int BendOffsetAtColumn(const std::vector<SInt16>& curve, int column, int pixelRange)
{
    if (curve.empty()) return 0;
    int value = curve[size_t(std::clamp(column, 0, int(curve.size()) - 1))];
    // The highest 14-bit value counts as 16384, so a full upward bend reaches the whole range:
    // with a pixelRange of 24, 16383 gives -24 and 0 gives 24.
    if (value >= 16383) value = 16384;
    return static_cast<int>(SInt64(pixelRange) * (8192 - value) / 8192);
}

// Runs are half-open and adjoin, covering from up to to without gaps; an empty range gives none.
std::vector<BendRun> BentNoteRuns(const std::vector<SInt16>& curve, int from, int to, int pixelRange)
{
    std::vector<BendRun> runs;
    for (int x = from; x < to; ++x) {
        const int offset = BendOffsetAtColumn(curve, x, pixelRange);
        if (runs.empty() || runs.back().offset != offset)
            runs.push_back({x, x + 1, offset});
        else
            runs.back().to = x + 1;
    }
    return runs;
}
