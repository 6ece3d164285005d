/*
 * Shows a track's level as a bar of segments with a held peak in the Tracks window. The layout
 * turns the cell width into a segment count and resets the meters; a count of 0 switches drawing
 * off. Levels from 0 to 127 come from notes, record inputs or playback, and taking a note or MIDI
 * input level empties it, so it can be read once a pass. StepMeter keeps the lit length and the
 * peak and lists just the segments to repaint over the cell drawn earlier.
 */
#include "editors/tracks/TrackMeters.h"

#include <algorithm>
#include <cstring>

#include "editors/tracks/TracksWindow.h"
#include "audio/RecordInput.h"
#include "audio/RecordTakes.h"
#include "audio/RunControl.h"
#include "media/SampleFormats.h"
#include "midi/Engine.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/TrackLevels.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "shell/ColorSchemes.h"
#include "shell/StyleRecord.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"
#include "shell/WindowKinds.h"

namespace {

// The zone number is added to kGreen, so the three zone colours have to stay consecutive and in
// this order.
constexpr int kGreen = 101, kYellow = 102, kRed = 103, kFlatBack = 68;

struct TrackMeter {
    MeterChannel channel[2];
};
TrackMeter gMeters[kMaxTrackRecords];
int gSegments = 0;
int gPitch = 3;

bool FlatLook() { return StyleFlag(style::kDrawingFlags, style::kNewerLook); }

// The bar areas of a track's Levels cell: one, or the upper and lower halves.
Rect BarRect(int track, int side)
{
    Rect cell = TrackCellRect(track, kCellLevels);
    InsetRect(&cell, 1, 1);
    const bool stereo = gMeters[track].channel[0].stereo != 0;
    if (stereo) {
        const SInt16 mid = static_cast<SInt16>((cell.top + cell.bottom) / 2);
        if (side == 0) cell.bottom = mid;
        else cell.top = mid;
        return cell;
    }
    // A single bar in the older look is at most 17 high and centred: in an area of 25 its top
    // moves down by 4.
    const int height = FlatLook() ? cell.bottom - cell.top : std::min(17, cell.bottom - cell.top);
    cell.top = static_cast<SInt16>(cell.top + (cell.bottom - cell.top - height) / 2);
    cell.bottom = static_cast<SInt16>(cell.top + height);
    return cell;
}

void SetZoneColour(int zone)
{
    static const RGBColor fallback[3] = {{0x2000, 0xC000, 0x2000}, {0xE000, 0xD000, 0}, {0xE000, 0x2000, 0x1000}};
    SchemeForeColor(kGreen + zone, fallback[zone]);
}

void PaintSegment(const Rect& bar, int segment, bool lit)
{
    // Segments count from 1. At a pitch of 3 the first runs from offset 2 to 4 and the second from
    // 5 to 7, one pixel apart; the flat look at pitch 1 leaves no gap.
    const SInt16 left = static_cast<SInt16>(bar.left + (segment - 1) * gPitch + (FlatLook() ? 1 : 2));
    const SInt16 right = static_cast<SInt16>(bar.left + segment * gPitch + 1);
    Rect r{static_cast<SInt16>(bar.top + 1), left, static_cast<SInt16>(bar.bottom - (FlatLook() ? 0 : 1)), right};
    if (r.right > bar.right) r.right = bar.right;
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (lit) SetZoneColour(MeterSegmentZone(segment, gSegments));
    else SchemeForeColor(kFlatBack, RGBColor{0x3000, 0x3000, 0x3000});
    PaintRect(&r);
}

}  // namespace

int MeterSegmentZone(int segment, int segments)
{
    // With 30 segments yellow starts at 61 / 3 = 20 and red at 28, so the last three are red. Red
    // is tested first and wins where a short meter makes the zones overlap.
    const int yellow = (2 * segments + 1) / 3, red = segments - 2;
    if (segment >= red) return 2;
    if (segment >= yellow) return 1;
    return 0;
}

void StepMeter(MeterChannel& m, int level, int segments, UInt32 now, std::vector<MeterPaint>* paint)
{
    if (segments <= 0) return;
    int target = std::clamp(level, 0, 127);
    // Scales 127 to the full count: with 30 segments, 64 gives 1983 / 127 = 15, and a level of 1
    // gives 0 and lights nothing.
    if (target) target = (target * segments + 63) / 127;
    m.last = static_cast<UInt16>(target);
    auto put = [&](int segment, bool lit) {
        if (paint && segment >= 1) paint->push_back(MeterPaint{segment, lit});
    };
    if (target >= m.peak && target > 0) {
        m.peak = static_cast<UInt16>(target);
        // A level equal to the peak renews the hold too; 60 ticks are about one second.
        m.holdUntil = now + 60;
    } else if (m.peak && now >= m.holdUntil) {
        // The peak mark is two segments wide. It is put out if it stands at or past the bar's end,
        // and the peak is forgotten before the fall below, which then spares nothing.
        if (m.peak >= m.lit) {
            put(m.peak, false);
            if (m.peak > 1) put(m.peak - 1, false);
        }
        m.peak = 0;
    }
    if (target > m.lit) {
        for (int s = m.lit + 1; s <= target; ++s) put(s, true);
        m.lit = static_cast<UInt16>(target);
    } else if (target < m.lit) {
        // Two segments go out a pass, from the top, sparing the held peak and the one below it.
        int position = m.lit;
        if (m.peak) {
            // With lit and peak both 10, segments 8 and 7 go out and lit becomes 6, while 9 and 10
            // stay as the peak mark; if the level stays low, the next pass puts out 6 and 5.
            if (position == m.peak) position = m.lit - 2;
            if (position == m.peak - 1) position -= 1;
        }
        for (int k = 0; k < 2; ++k) {
            if (position > 0) {
                put(position, false);
                --position;
            }
        }
        // The position can be -1 here, when the one lit segment is also the peak.
        m.lit = static_cast<UInt16>(std::max(0, position));
    }
}

void LayoutTrackMeters()
{
    // Track 0's cell stands for all the tracks. A width of 92 gives (92 - 2) / 3 = 30 segments, or
    // 92 in the flat look.
    const Rect cell = TrackCellRect(0, kCellLevels);
    const int width = std::max(0, cell.right - cell.left - 2);
    gPitch = FlatLook() ? 1 : 3;
    gSegments = FlatLook() ? width : std::max(0, (width - 2) / gPitch);
    gSegments = std::clamp(gSegments, 0, 32767);
    // The stereo flags are reset too, so cells have single bars until SetTrackMeterStereo is
    // called again.
    for (TrackMeter& m : gMeters) m = TrackMeter{};
}

bool MetersEnabled() { return gSegments > 0; }
int MeterSegmentCount() { return gSegments; }

void DrawTrackMeterCell(int track, bool redrawLit)
{
    if (track < 0 || track >= kMaxTrackRecords || !MetersEnabled()) return;
    Rect cell = TrackCellRect(track, kCellLevels);
    if (cell.right <= cell.left) return;
    SchemeForeColor(FlatLook() ? kFlatBack : 10, RGBColor{0x3000, 0x3000, 0x3000});
    PaintRect(&cell);
    const int sides = gMeters[track].channel[0].stereo ? 2 : 1;
    for (int side = 0; side < sides; ++side) {
        const Rect bar = BarRect(track, side);
        SchemeForeColor(73);
        FrameRect(&bar);
        if (!redrawLit) continue;
        const MeterChannel& m = gMeters[track].channel[side];
        for (int s = 1; s <= m.lit; ++s) PaintSegment(bar, s, true);
        if (m.peak > m.lit) {
            PaintSegment(bar, m.peak, true);
            if (m.peak > 1) PaintSegment(bar, m.peak - 1, true);
        }
    }
}

void UpdateTrackMeters(int track, int left, int right)
{
    if (track < 0 || track >= kMaxTrackRecords || !MetersEnabled()) return;
    const UInt32 now = TickCount();
    const int sides = gMeters[track].channel[0].stereo ? 2 : 1;
    std::vector<MeterPaint> paint;
    for (int side = 0; side < sides; ++side) {
        paint.clear();
        // A single bar shows the left level; the right one is not used.
        StepMeter(gMeters[track].channel[side], side == 0 ? left : right, gSegments, now, &paint);
        if (paint.empty()) continue;
        const Rect bar = BarRect(track, side);
        for (const MeterPaint& p : paint) PaintSegment(bar, p.segment, p.lit);
    }
}

UInt8 TakeMidiInputPeak()
{
    UInt32 peak = 0;
    for (int n = 0;; ++n) {
        MidiInputPort* port = NthInputPort(n);
        if (!port) break;
        // Reads and resets in one step, so a velocity arriving meanwhile is not lost. A second
        // call with no new notes returns 0.
        peak = std::max(peak, port->peakVelocity.exchange(0));
    }
    return static_cast<UInt8>(std::min<UInt32>(peak, 127));
}

// Full scale reads 126, from 32767 * 127 / 32768; negative peaks count as 0.
UInt8 AudioPeakLevel(SInt32 peak) { return static_cast<UInt8>(std::clamp<SInt32>(peak, 0, 32767) * 127 / 32768); }

UInt8 TrackMeterLevel(const TrackRecord* t, UInt8 inputPeak)
{
    if (!t) return 0;
    // An armed MIDI track shows what its input plays, whether or not the song runs.
    if ((t->flags & kTrackArmed) && t->kind != 1 && t->input != kInputNone) {
        // Taken and thrown away, so that no old note shows once the track is disarmed.
        TakeTrackNoteLevel(t->number);
        return inputPeak;
    }
    // Take what the player sent whatever happens, so that an old note never shows later.
    int level = TakeTrackNoteLevel(t->number);
    if ((t->playFlags & kTrackSilenced) || !gTransportRunning || !(t->playFlags & kTrackAudible)) return 0;
    if ((t->playFlags & kTrackBound) && t->layerCount > 0)
        if (const MixerChannel* c = MixerChannelAt(UInt16(t->outputLayers[0]) >> 8)) {
            // A level of 100 at volume 64 becomes 50; the master volume is then applied to that
            // result.
            level = level * std::clamp<int>(SInt16(c->volume), 0, 127) / 127;
            level = ScaleByMasterVolume(static_cast<SInt16>(level), c->layerPortKind[0]);
        }
    return static_cast<UInt8>(std::clamp(level, 0, 127));
}

namespace {

// The record stream of a section's record-armed audio track (null when it has none).
RecordStream* TrackRecordStream(const TrackRecord* t) { return FindRecordStreamForTrack(static_cast<SInt16>(t->number)); }

}  // namespace

MeterLevels TrackMeterLevels(const TrackRecord* t, UInt8 inputPeak)
{
    if (!t) return {};
    const bool audio = t->kind == 1 || t->kind == 3;
    if (t->kind == 1 && (t->flags & kTrackArmed) && !(t->playFlags & kTrackSilenced)) {
        // An armed audio track shows what comes in on its inputs.
        RecordStream* s = TrackRecordStream(t);
        if (!s) return {};
        SInt16 left = 0, right = 0;
        ReadStreamPeaks(s, &left, &right);
        // A one-channel stream shows its level on both sides.
        return MeterLevels{AudioPeakLevel(left), AudioPeakLevel(s->channels >= 2 ? right : left)};
    }
    // Kinds other than 1 and 3, and armed tracks the branch above did not take, show one level on
    // both sides; an armed but silenced track of kind 1 gets 0 there.
    if (!audio || (t->flags & kTrackArmed)) {
        const UInt8 level = TrackMeterLevel(t, inputPeak);
        return MeterLevels{level, level};
    }
    // What the engine channels of the track mixed since the last pass, taken whatever happens.
    SInt32 left = 0, right = 0;
    TakeTrackPlaybackPeaks(gCurrentSectionHandle, t->number, &left, &right);
    TakeTrackNoteLevel(t->number);
    if ((t->playFlags & kTrackSilenced) || !gTransportRunning || !(t->playFlags & kTrackAudible)) return {};
    return MeterLevels{AudioPeakLevel(left), AudioPeakLevel(right)};
}

bool TrackMeterIsStereo(const TrackRecord* t)
{
    if (!t || (t->kind != 1 && t->kind != 3) || (t->kind == 1 && t->inputDriver == kNoAudioInput)) return false;
    if (t->flags & kTrackArmed)
        if (const RecordStream* s = TrackRecordStream(t)) return s->channels >= 2;
    Handle state = t->audio.get();
    // The size is checked before the format is copied out; a shorter state counts as one channel.
    if (!state || GetHandleSize(state) < kAudioStateFormat + static_cast<Size>(sizeof(AudioFormatInfo))) return false;
    AudioFormatInfo format;
    std::memcpy(&format, *state + kAudioStateFormat, sizeof format);
    return format.channels >= 2;
}

void SetTrackMeterStereo(int track)
{
    if (track < 0 || track >= kMaxTrackRecords) return;
    const UInt8 stereo = TrackMeterIsStereo(GetTrackRecordByNumber(static_cast<UInt8>(track))) ? 1 : 0;
    TrackMeter& m = gMeters[track];
    if (m.channel[0].stereo == stereo && m.channel[1].stereo == stereo) return;
    m.channel[0].stereo = m.channel[1].stereo = stereo;
    if (gTracksWindow && gTracksWindow->window) {
        const Rect cell = TrackCellRect(track, kCellLevels);
        RECT r{cell.left, cell.top, cell.right, cell.bottom};
        InvalidateRect(gTracksWindow->window, &r, FALSE);
    }
}

const MeterChannel& TrackMeterState(int track, int side)
{
    // Both indexes are clamped, so the reference always points into gMeters.
    return gMeters[std::clamp(track, 0, kMaxTrackRecords - 1)].channel[std::clamp(side, 0, 1)];
}

int MeterColourAt(int track, Point where)
{
    if (!MetersEnabled()) return 0;
    const Rect cell = TrackCellRect(track, kCellLevels);
    // At pitch 3 an offset of 62 falls in segment 62 / 3 + 1 = 21, which is yellow out of 30.
    const int segment = std::clamp((where.h - cell.left) / std::max(1, gPitch) + 1, 1, gSegments);
    return kGreen + MeterSegmentZone(segment, gSegments);
}
