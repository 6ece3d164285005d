/*
 * Turns a lane's stored events into one value per pixel column and converts between those values,
 * their y position and their readout text. BuildDataCurve starts at gEditorOriginTick and walks
 * the list in tick order, carrying the value in force and filling columns each time a new event
 * arrives. ComputeDataLaneScale, ValueToY and YToValue share a threshold, the first value that
 * counts as off the scale, and both y conversions put value 0 four pixels above the lane's bottom.
 */
#include "editors/sequence/DataLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editors/sequence/EditorCoords.h"
#include "midi/transport/TempoControl.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

DataCurve gLaneCurveCache;
// A plain pointer that owns nothing: whoever sets it must put it back to null before the curve it
// points to goes away.
const DataCurve* gLiveDataCurve = nullptr;
int gLiveDataCurveRow = -1;

// Only the key is reset. The old values stay in the vectors, so the key has to be checked before
// they are used.
void InvalidateLaneDrawCache() { gLaneCurveCache.key = -1; }

bool IsNoteLaneKind(UInt8 k) { return k == 0 || k == 1 || k == 16 || k == 17; }
bool IsNoteLikeKind(UInt8 k) { return IsNoteLaneKind(k) || k == 9; }
bool IsDrumLaneKind(UInt8 k) { return k == 1 || k == 16 || k == 17; }
bool IsAudioLaneKind(UInt8 k) { return k == 9 || k == 10 || k == 11 || k == 13 || k == 14; }

// Note and drum lanes also come out as 0, the pitch bend index, so the index alone does not tell
// them apart. Tempo, kind 8, gives 6 and master volume, kind 15, gives 13.
int DataLaneIndexOf(UInt8 kind)
{
    if (IsDrumLaneKind(kind)) kind = 1;
    return std::max(0, static_cast<int>(kind) - 2);
}

const char* LaneKindName(UInt8 kind)
{
    // The order must follow the lane kind enum, since the kind is the subscript.
    static const char* const kNames[18] = {"Notes", "Drum Strikes", "Pitch Bend", "Controller:", "Average Velocity",
                                           "After Touch", "Program Change", "Poly After Touch:", "Tempo", "Audio",
                                           "Audio Volume", "Audio Pan", "EFX", "Send Vol:", "Send Pan:",
                                           "Master Volume", "Drum Bars", "Drum Polyrhythms"};
    return kind < 18 ? kNames[kind] : "";
}

SInt32 DataLaneMaximum(int index)
{
    switch (index) {
    case 0: return 16384;
    // Tenths of a BPM, so the tempo scale tops out at 240.0 BPM and ValueToY draws faster tempos
    // at the top edge.
    case 6: return 2400;
    case 7: return 1;
    case 8: case 11: return 32769;
    case 10: return 16384;
    default: return 128;
    }
}

int LaneBendRange(const TrackRecord* track)
{
    if (!track || !(track->playFlags & kTrackBound)) return 2;
    const MixerChannel* channel = MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(track, 0)));
    if (!channel) return 2;
    return channel->bendRange > 0 ? channel->bendRange : 1;
}

// gridStep is in the lane's own value units, while firstLabel and labelStep are in the units
// printed beside the grid, so the two must be changed together.
DataScale ComputeDataLaneScale(int index, int bendRange, double declaredMinimum, double declaredMaximum)
{
    DataScale s;
    s.maximum = DataLaneMaximum(index);
    s.threshold = static_cast<SInt32>(s.maximum);
    switch (index) {
    case 0: {
        const int r = bendRange > 0 ? bendRange : 1;
        s.gridStep = 8192.0 / r;
        s.firstLabel = -100.0 * r;
        s.labelStep = 100;
        // Wide ranges get a line every two semitones and a range of 1 gets one every half
        // semitone; grid and label steps change by the same factor to stay in line.
        if (r > 8) {
            s.gridStep *= 2;
            s.labelStep = 200;
        } else if (r == 1) {
            s.gridStep /= 2;
            s.labelStep = 50;
        }
        break;
    }
    case 6:
        s.gridStep = 600;
        s.labelStep = 60;
        break;
    case 8:
    case 11:
        s.gridStep = s.labelStep = s.maximum / 8;
        s.style = 1;
        break;
    case 10:
        if (declaredMaximum > declaredMinimum) {
            s.minimum = declaredMinimum;
            s.maximum = declaredMaximum;
            // A range narrower than one step still divides by at least 1.
            s.threshold = std::max<SInt32>(1, static_cast<SInt32>(declaredMaximum - declaredMinimum));
            s.firstLabel = declaredMinimum;
            // Doubles until at most ten steps fit the range: a range of 100 goes 1, 2, 4, 8, 16
            // and stops at 16, which gives 6.25 steps.
            double step = 1;
            while ((declaredMaximum - declaredMinimum) / step > 10) step *= 2;
            s.gridStep = s.labelStep = step;
            s.style = 3;
        } else {
            s.gridStep = s.maximum / 8;
            s.labelStep = 0.125;
        }
        break;
    default: break;
    }
    return s;
}

int ValueToY(SInt32 v, int top, int bottom, SInt32 threshold)
{
    if (threshold < 1) threshold = 1;
    if (v >= threshold) return top;
    // Adding half the threshold before dividing rounds to the nearest pixel. With top 0, bottom
    // 100 and threshold 128, value 64 gives (96 x 64 + 64) / 128 = 48, so y is 48. The wide type
    // keeps the product from overflowing when a parameter's range is large.
    const long long span = (bottom - 4) - top;
    return static_cast<int>((bottom - 4) - (span * v + threshold / 2) / threshold);
}

SInt32 YToValue(int y, int top, int bottom, SInt32 threshold, int index)
{
    if (threshold < 1) threshold = 1;
    // The top pixel gives threshold - 1, the highest real value, because the threshold itself
    // means no value. Index 10 is the exception: there the threshold is the parameter's full
    // value.
    const double factor = index == 10 ? threshold : threshold - 1;
    const double height = std::max(1, (bottom - top) - 4);
    // The result is cut down, not rounded, so it need not invert ValueToY exactly: with top 0,
    // bottom 100 and threshold 128, y 48 gives 63.5 and so 63, though 64 is drawn at that y.
    double v = ((bottom - 4) - y) * factor / height;
    v = std::clamp(v, 0.0, factor);
    SInt32 value = static_cast<SInt32>(v);
    // These are the 128 bend values whose upper seven bits are 64; they all become the centre, no
    // bend.
    if (index == 0 && value >= 8192 && value <= 8319) value = 8192;
    return value;
}

namespace {

// Fills columns from..column-1 with the value; the column of the tick, clamped to the curve.
int FillCurveTo(DataCurve* c, int from, SInt16 value, SInt32 tick, UInt8 channel, bool* end)
{
    const int count = static_cast<int>(c->values.size());
    int column = TickToPixelFrom(tick, c->leftTick) - gLaneAreaLeft;
    if (column >= count) {
        column = count;
        *end = true;
    }
    // An event left of the view fills nothing, but the caller still takes over its value, so
    // column 0 starts with what is in force there.
    if (column < 0) column = 0;
    for (int i = from; i < column; ++i) {
        c->values[i] = value;
        c->channels[i] = channel;
    }
    // Never moves back, so when several events share a column the last one's value is the one
    // carried on.
    return std::max(from, column);
}

}  // namespace

// The caller sets the key, which is not touched here. Columns that no event or starting value
// reaches keep kNoValue.
void BuildDataCurve(int index, const UInt8* events, UInt32 bytes, int selector, int columns, DataCurve* out)
{
    DataCurve& c = *out;
    c.leftTick = gEditorOriginTick;
    c.values.assign(static_cast<size_t>(std::max(0, columns)), kNoValue);
    c.channels.assign(c.values.size(), 0);
    if (columns <= 0) return;
    SInt16 held = kNoValue;
    UInt8 channel = 0;
    int column = 0;
    bool end = false;
    if (index == 6 || index == 13) {
        // The tempo follows the conductor list's tempo entries from the section's initial tempo;
        // the master volume its volume entries, with no value before the first.
        const UInt8 type = index == 6 ? kConductorTempo : kConductorVolume;
        // Tempos are read as unsigned and capped at 0x7FFF so that they fit the curve's signed
        // 16-bit values. Without a section the tempo is 120.0 BPM.
        const int initialTempo = gCurrentSection ? std::min<int>(UInt16(gCurrentSection->tempo), 0x7FFF) : 1200;
        held = index == 13 ? kNoValue : static_cast<SInt16>(initialTempo);
        for (ConductorEntry* e = GetConductorList(); e && !IsEndEntry(e) && !end; ++e) {
            if (e->type != type) continue;
            column = FillCurveTo(&c, column, held, e->tick, 0, &end);
            held = static_cast<SInt16>(std::min<int>(UInt16(e->value), 0x7FFF));
        }
        // The largest tick stands for the end of time, so the last value runs on to the right
        // edge.
        if (!end) FillCurveTo(&c, column, held, 0x7FFFFFFF, 0, &end);
        return;
    }
    if (!events || bytes < kEndMarkerSize) return;
    // An event list without bends shows the centre, while a missing list has already returned with
    // no values.
    if (index == 0) held = 8192;
    if (index == 2) {
        // The mean velocity of the notes that start in each column, held to the next such column;
        // notes left of the view only set the held value.
        held = 0;
        // Notes are gathered while they fall in the same column, and flush then fills the columns
        // before it with the previous mean. Velocities 60 and 100 in column 10 give 80; if the
        // next note is in column 15, columns 10 to 14 get 80. Notes left of the view all count as
        // column -1 and form one group.
        int lastColumn = -1, sum = 0, n = 0;
        auto flush = [&] {
            if (!n) return;
            if (lastColumn < 0) {
                held = static_cast<SInt16>(sum / n);
                return;
            }
            for (int i = column; i < lastColumn; ++i) c.values[i] = held;
            held = static_cast<SInt16>(sum / n);
            column = lastColumn;
        };
        for (UInt32 at = 0; at + kEndMarkerSize <= bytes;) {
            const auto* e = reinterpret_cast<const SeqEvent*>(events + at);
            // Tick 0 marks the end of the list, and a size of 0 would keep the loop on the same
            // event forever.
            if (UInt32(e->tick) == 0 || EventSize(e) == 0) break;
            at += EventSize(e);
            if ((e->status & 0xF0) != 0x90) continue;
            const int col = std::max(-1, TickToPixelFrom(e->tick, c.leftTick) - gLaneAreaLeft);
            // Events are in tick order, so nothing after this one can be in view.
            if (col >= columns) break;
            if (col != lastColumn) {
                flush();
                lastColumn = col;
                sum = n = 0;
            }
            sum += e->data[1] & 0x7F;
            ++n;
        }
        // The last group has no later note to close it.
        flush();
        for (int i = column; i < columns; ++i) c.values[i] = held;
        return;
    }
    static const UInt8 kKinds[6] = {0xE0, 0xB0, 0x90, 0xD0, 0xC0, 0xA0};
    // Indexes without a MIDI event kind leave the curve empty.
    if (index < 0 || index > 5) return;
    const UInt8 kind = kKinds[index];
    for (UInt32 at = 0; at + kEndMarkerSize <= bytes && !end;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(events + at);
        if (UInt32(e->tick) == 0) break;
        const UInt32 size = EventSize(e);
        if (size == 0) break;
        at += size;
        if ((e->status & 0xF0) != kind) continue;
        SInt16 value;
        if (index == 0) {
            // The low seven bits come first: data bytes 0 and 64 make 8192.
            value = static_cast<SInt16>((e->data[0] & 0x7F) + (e->data[1] & 0x7F) * 128);
        } else if (index == 1 || index == 5) {
            // The first data byte is the controller number or the key, so events for another
            // selector must not end the held value.
            if (e->data[0] != selector || (e->flags & kEventMarked)) continue;
            value = e->data[1] & 0x7F;
        } else {
            value = e->data[0] & 0x7F;
        }
        // The columns up to this event belong to the event before it, so they are filled before
        // the held value and channel are replaced.
        column = FillCurveTo(&c, column, held, e->tick, channel, &end);
        held = value;
        channel = e->status & 0x0F;
    }
    if (!end) FillCurveTo(&c, column, held, 0x7FFFFFFF, channel, &end);
}

std::string FormatDataReadoutValue(int index, SInt32 value, SInt32 threshold, int bendRange)
{
    char text[32] = "";
    switch (index) {
    case 0: {
        const SInt64 r = std::max(1, bendRange);
        // Maps 0 to the full downward bend and the middle to 0: with a range of 2 and threshold
        // 16384, value 12288 gives 300 - 200 = 100 cents.
        const SInt64 cents = r * 100 * 2 * value / std::max<SInt32>(1, threshold) - r * 100;
        std::snprintf(text, sizeof text, "%5d Cents", static_cast<int>(cents));
        break;
    }
    case 1: case 2: case 3: case 4: case 5: case 9: case 12: case 13:
        std::snprintf(text, sizeof text, "%4d", static_cast<int>(std::clamp<SInt32>(value, 0, 127)));
        break;
    case 6: {
        Str255 tempo;
        InsertDecimalPoint(tempo, std::clamp<SInt32>(value, 0, 4500));
        // A Pascal string: byte 0 is the length and the text starts at byte 1.
        return std::string(reinterpret_cast<const char*>(tempo + 1), tempo[0]);
    }
    default: break;
    }
    return text;
}
