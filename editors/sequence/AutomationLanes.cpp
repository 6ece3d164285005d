/*
 * Automation points live in a handle of time-ordered records inside a track's or mixer channel's
 * audio state, closed by an end record, and this code turns them into one value per pixel column
 * for a lane and back again. Drawing chases the value in force at the left edge and holds each
 * point's value until the next. A drawn stroke clears its lane's points in the covered frames,
 * then inserts one point per change of value. Inserting can replace the handle, so the writers
 * fetch the list from the state, work on a local copy of the handle and store it back before
 * streams or windows are refreshed.
 */
#include "editors/sequence/AutomationLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/StreamAutomation.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "audio/EngineChannel.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/tracks/TracksWindow.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginChains.h"
#include "shell/EditorPanes.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"
#include "songdb/TrackLength.h"

namespace {

// List sizes are counted in whole records, so the byte sizes passed to the Memory Manager are
// multiples of this.
constexpr Size kRecord = static_cast<Size>(sizeof(AutomationRecord));

// The pointer goes straight into the relocatable block: it is good only until the list grows, and
// has to be fetched again after an insertion. The handle must not be null.
AutomationRecord* Records(Handle list) { return reinterpret_cast<AutomationRecord*>(*list); }
// The points before the end record (or before the list's end when it has none).
size_t PointCount(Handle list)
{
    // A null list counts as empty, so callers may ask before any list exists.
    if (!list) return 0;
    const size_t n = static_cast<size_t>(GetHandleSize(list) / kRecord);
    const AutomationRecord* r = Records(list);
    // The scan stops at the first record timed kAutomationEnd or later. Points written here are
    // therefore capped at kAutomationEnd - 1, since a later one would hide itself and everything
    // behind it.
    size_t i = 0;
    while (i < n && r[i].time < kAutomationEnd) ++i;
    return i;
}

// Send points also carry a bus in their index, so for these types a match on type alone is not
// enough.
bool IsSendType(UInt8 type) { return type == kAutomationSendLevel || type == kAutomationSendPan; }
// Level types keep their value in the unsigned level field, the pan types in the signed pan field.
bool IsLevelType(UInt8 type) { return type == kAutomationVolume || type == kAutomationSendLevel; }

// Clamps a stored value into the lane's columns. A full level of 32768 comes out as limit - 1, the
// top column, which WriteDrawnInto turns back into 32768.
SInt16 ColumnValue(const AutomationRecord& r, int index)
{
    const SInt32 limit = AutomationColumnLimit(index);
    const SInt32 v = IsLevelType(r.type) ? static_cast<SInt32>(r.level) : static_cast<SInt32>(r.pan);
    return static_cast<SInt16>(std::clamp<SInt32>(v, 0, limit - 1));
}

}  // namespace

// Index 10, the plug-in lane, is left out although it has a type: its points hold a fraction in
// another field and go through the Efx routines.
bool IsAutomationLaneIndex(int index) { return index == 8 || index == 9 || index == 11 || index == 12; }

// Zero means that the index has no automation type, which the copy and clear routines test before
// they use it.
UInt8 AutomationTypeOfIndex(int index)
{
    switch (index) {
    case 8: return kAutomationVolume;
    case 9: return kAutomationPan;
    case 10: return kAutomationPlugin;
    case 11: return kAutomationSendLevel;
    case 12: return kAutomationSendPan;
    default: return 0;
    }
}

// The largest drawable value is one less than this. Capping at kNoValue keeps a real value from
// ever being taken for an empty column.
SInt32 AutomationColumnLimit(int index) { return std::min<SInt32>(DataLaneMaximum(index), kNoValue); }

// Automation time starts at tick 1, so the sample position of tick 1 is subtracted: tick 1 gives
// frame 0, and tick 0 or a negative tick is raised to 1 and gives 0 too.
SInt64 TickToAutomationFrame(SInt32 tick, float rate)
{
    return std::max<SInt64>(0, TicksToSamples(std::max<SInt32>(1, tick), rate) - TicksToSamples(1, rate));
}

// The way back adds the position of tick 1 again before converting. The result is at least 1 and
// at most 0x7FFFFFFE, so one more tick can still be added without overflow.
SInt32 AutomationFrameToTick(SInt64 frame, float rate)
{
    ConductorState state;
    const SInt64 base = TicksToSamples(1, rate);
    return static_cast<SInt32>(std::clamp<SInt64>(SamplesToTicks(&state, base + frame, rate), 1, 0x7FFFFFFE));
}

// A missing state, one too short to hold the fields, or a rate that is not positive gives 44100,
// so callers can divide by the result.
float AutomationRate(Handle audioState)
{
    float rate = 0;
    if (audioState && GetHandleSize(audioState) >= kChannelAudioStateSize)
        std::memcpy(&rate, *audioState + kAudioStateRate, sizeof rate);
    return rate > 0 ? rate : 44100.0f;
}

// Tells whether two points belong to one curve, which can have only one point at a given time. For
// plug-in points level and pan are part of the identity, not the value; for the types above them
// the index names the bus.
bool SameAutomationCurve(const AutomationRecord& a, const AutomationRecord& b)
{
    if (a.type != b.type) return false;
    if (a.type < kAutomationPlugin) return true;
    if (a.type == kAutomationPlugin) return a.index == b.index && a.level == b.level && a.pan == b.pan;
    return a.index == b.index;
}

// Keeps the list ordered by time and replaces a point of the same curve at the same time. The
// handle may change, so the caller must store it back, also after an error.
OSErr InsertAutomationRecord(Handle* list, const AutomationRecord& record, bool keepExisting)
{
    // A caller may pass a null list, and the lines below dereference it, so this call has to come
    // first.
    if (const OSErr e = InsertAutomationSlot(list, nullptr, nullptr); e != noErr) return e;
    const AutomationRecord* first = Records(*list);
    const AutomationRecord* at = FindAutomationRecord(*list, record.time);
    size_t i = static_cast<size_t>(at - first);
    const size_t n = PointCount(*list);
    // Points of different curves may share a time, so the whole run of equal times is searched.
    // With keepExisting the old point stays and the result is -128.
    for (size_t k = i; k < n && Records(*list)[k].time == record.time; ++k) {
        if (!SameAutomationCurve(Records(*list)[k], record)) continue;
        if (keepExisting) return -128;
        Records(*list)[k] = record;
        return noErr;
    }
    // The position is a byte offset, not a record number. Limiting it to n puts the new point
    // before the end record even when its time is later than every point.
    SInt32 position = static_cast<SInt32>(std::min(i, n) * sizeof(AutomationRecord));
    AutomationRecord* slot = nullptr;
    if (const OSErr e = InsertAutomationSlot(list, &slot, &position); e != noErr) return e;
    *slot = record;
    return noErr;
}

// Adds a point to the current track, replacing one of the same type at that time. The record's
// index stays 0, and neither the streams nor the window are refreshed here.
OSErr InsertTrackAutomation(UInt16 level, SInt16 pan, UInt32 time, UInt8 type)
{
    Handle state = gCurrentTrack ? gCurrentTrack->audio.get() : nullptr;
    if (!state) return -50;
    AutomationRecord r{};
    r.time = time;
    r.level = level;
    r.pan = pan;
    r.type = type;
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    const OSErr err = InsertAutomationRecord(&list, r, false);
    // Stored back even on failure, because the insertion may have replaced the handle before it
    // failed.
    SetBlockSlot(state, kAudioStateAutomation, list);
    return err;
}

// Removes points in the half-open range [start, end) whose type has its bit set in typeMask. A
// negative index matches every bus. The block only shrinks, so the caller's handle stays the same.
void DeleteAutomationRange(Handle list, UInt32 typeMask, SInt64 start, SInt64 end, int index)
{
    if (!list) return;
    const size_t n = PointCount(list);
    const size_t total = static_cast<size_t>(GetHandleSize(list) / kRecord);
    AutomationRecord* r = Records(list);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        // The test against 32 comes before the shift, which would be undefined for larger counts.
        const bool ours = r[i].type < 32 && (typeMask & (1u << r[i].type)) && static_cast<SInt64>(r[i].time) >= start &&
                          static_cast<SInt64>(r[i].time) < end && (index < 0 || r[i].index == index);
        if (!ours) r[kept++] = r[i];
    }
    if (kept == n) return;
    // The end record (and anything after it) closes up behind the kept points.
    std::memmove(r + kept, r + n, (total - n) * sizeof(AutomationRecord));
    // With 5 points and an end record, deleting 2 leaves kept = 3 and total - n = 1, so the list
    // becomes 4 records long.
    SetHandleSize(list, static_cast<Size>(kept + (total - n)) * kRecord);
}

// Returns true only when it had to reorder something. The end record is outside the count and
// stays last.
bool SortAutomationList(Handle list)
{
    const size_t n = PointCount(list);
    AutomationRecord* r = list ? Records(list) : nullptr;
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i) sorted = r[i - 1].time <= r[i].time;
    if (sorted) return false;
    // An insertion sort, which moves only later times and so leaves points of equal time in their
    // order. It allocates nothing, so the pointer stays good throughout.
    for (size_t i = 1; i < n; ++i) {
        const AutomationRecord moving = r[i];
        size_t j = i;
        for (; j > 0 && r[j - 1].time > moving.time; --j) r[j] = r[j - 1];
        r[j] = moving;
    }
    return true;
}

void BuildAutomationCurve(int index, Handle list, int selector, float rate, int columns, DataCurve* out)
{
    DataCurve& c = *out;
    c.leftTick = gEditorOriginTick;
    // All columns start empty, so each early return below leaves a valid lane without a curve.
    c.values.assign(static_cast<size_t>(std::max(0, columns)), kNoValue);
    c.channels.assign(c.values.size(), 0);
    const UInt8 type = AutomationTypeOfIndex(index);
    if (columns <= 0 || !list || !IsAutomationLaneIndex(index) || PointCount(list) == 0) return;
    // The chase results below have nine entries, one per bus, so the selector must be 0 to 8.
    if (IsSendType(type) && (selector < 0 || selector > 8)) return;
    // Drawing can reorder the stored list: the chase and the walk below both rely on time order.
    // The beep tells that it was out of order.
    if (SortAutomationList(list)) MessageBeep(0);
    // The value in force at the left edge.
    const SInt64 leftFrame = TickToAutomationFrame(c.leftTick, rate);
    SInt32 volume = -1, pan = -1, levels[9], pans[9];
    const AutomationRecord* a = ChaseMixAutomation(list, &volume, leftFrame, &pan, levels, pans, nullptr);
    SInt32 start = -1;
    switch (type) {
    case kAutomationVolume: start = volume; break;
    case kAutomationPan: start = pan; break;
    case kAutomationSendLevel: start = levels[selector]; break;
    default: start = pans[selector]; break;
    }
    const SInt32 limit = AutomationColumnLimit(index);
    // A start value still at -1 means that no point is in force yet, and the columns up to the
    // first point stay empty.
    SInt16 held = start < 0 ? kNoValue : static_cast<SInt16>(std::clamp<SInt32>(start, 0, limit - 1));
    int column = 0;
    const AutomationRecord* end = Records(list) + PointCount(list);
    // Each point first fills the columns before it with the old value and then becomes the held
    // value. Points at columns 10 and 25 give the start value in 0 to 9, the first point's in 10
    // to 24 and the second's from 25. Of several points in one column the last one wins.
    for (; a < end && column < columns; ++a) {
        if (a->type != type || (IsSendType(type) && a->index != selector)) continue;
        const SInt32 tick = AutomationFrameToTick(a->time, rate);
        // The pixel is a window coordinate, so the lane's left edge comes off. Points beyond the
        // right edge are clamped to columns, which fills the rest and ends the loop.
        const int x = std::clamp(TickToPixelFrom(tick, c.leftTick) - gLaneAreaLeft, 0, columns);
        for (int i = column; i < x; ++i) c.values[static_cast<size_t>(i)] = held;
        column = std::max(column, x);
        held = ColumnValue(*a, index);
    }
    for (int i = column; i < columns; ++i) c.values[static_cast<size_t>(i)] = held;
}

// The size test keeps the slot from being read out of a state too short to have it.
Handle TrackAutomationList(const TrackRecord* track)
{
    Handle state = track ? track->audio.get() : nullptr;
    return state && GetHandleSize(state) >= kChannelAudioStateSize ? GetBlockSlot(state, kAudioStateAutomation) : nullptr;
}

void BuildTrackAutomationCurve(int index, const TrackRecord* track, int selector, int columns, DataCurve* out)
{
    BuildAutomationCurve(index, TrackAutomationList(track), selector, AutomationRate(track ? track->audio.get() : nullptr),
                         columns, out);
}

namespace {

// The points of one lane in the columns first..last of a drawn curve, into an audio state's
// list: the lane's points there go, one comes per column whose value differs from the one before
// it.
OSErr WriteDrawnInto(Handle state, int index, const std::vector<SInt16>& values, int first, int last,
                     SInt32 (*columnTick)(int), int selector)
{
    const UInt8 type = AutomationTypeOfIndex(index);
    const float rate = AutomationRate(state);
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    // The range ends where the column after the last one begins, so the last column is covered in
    // full.
    const SInt64 from = TickToAutomationFrame(columnTick(first), rate), to = TickToAutomationFrame(columnTick(last + 1), rate);
    // The value in force where the range starts: a first column equal to it adds nothing.
    SInt32 volume = -1, pan = -1, levels[9], pans[9];
    // Looks at the frame before the range, so that points about to be deleted do not count as the
    // value in force.
    if (list) {
        SortAutomationList(list);
        ChaseMixAutomation(list, &volume, from - 1, &pan, levels, pans, nullptr);
    }
    SInt32 previous = type == kAutomationVolume ? volume
                      : type == kAutomationPan  ? pan
                      : type == kAutomationSendLevel ? levels[selector] : pans[selector];
    // The old points go before new ones come in; otherwise those between two drawn points would
    // still bend the curve.
    DeleteAutomationRange(list, 1u << type, from, to, IsSendType(type) ? selector : -1);
    const SInt32 limit = AutomationColumnLimit(index);
    OSErr err = noErr;
    for (int i = first; i <= last && err == noErr; ++i) {
        SInt32 v = values[static_cast<size_t>(i)];
        // Empty columns hold kNoValue, which is never below the limit, so they add no point and
        // leave the previous value as it is.
        if (v >= limit) continue;
        // The top column of a volume lane is the full level.
        if (IsLevelType(type) && v >= limit - 1) v = 32768;
        // Values 50, 50, 60, 60, 50 after a different value give points at the first, third and
        // fifth column only.
        if (v == previous) continue;
        previous = v;
        AutomationRecord r{};
        r.time = static_cast<UInt32>(std::min<SInt64>(TickToAutomationFrame(columnTick(i), rate), kAutomationEnd - 1));
        r.type = type;
        if (IsLevelType(type)) r.level = static_cast<UInt16>(v);
        else r.pan = static_cast<SInt16>(v);
        if (IsSendType(type)) r.index = static_cast<SInt16>(selector);
        // At close zoom several columns can fall on one frame; the later column then replaces the
        // point of the earlier one.
        err = InsertAutomationRecord(&list, r, false);
    }
    SetBlockSlot(state, kAudioStateAutomation, list);
    return err;
}

// The columns a drawn curve writes, put in order and within the curve; false when none.
bool DrawnColumns(int index, const std::vector<SInt16>& values, int* first, int* last, int selector)
{
    if (!IsAutomationLaneIndex(index)) return false;
    // A stroke may run from right to left. With 30 values, first = 40 and last = 12 become 12 and
    // 29.
    if (*first > *last) std::swap(*first, *last);
    *first = std::max(0, *first);
    *last = std::min<int>(*last, static_cast<int>(values.size()) - 1);
    if (*first > *last) return false;
    // A send lane needs its bus.
    if (IsSendType(AutomationTypeOfIndex(index)) && (selector < 0 || selector > 8)) {
        // Nothing will be written, so the lane has to be drawn again from its stored points.
        InvalidateLaneDrawCache();
        return false;
    }
    return true;
}

}  // namespace

// Writes a stroke into the current track, making its audio state if needed. An empty stroke
// returns noErr without touching anything.
OSErr WriteDrawnAutomation(int index, const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int),
                           int selector)
{
    if (!gCurrentTrack || !DrawnColumns(index, values, &first, &last, selector)) return noErr;
    Handle state = EnsureTrackAudioState(gCurrentTrack);
    if (!state) return memFullErr;
    const OSErr err = WriteDrawnInto(state, index, values, first, last, columnTick, selector);
    // Runs even after an error, since the points inserted before it are already in the list. It
    // follows the write because it is handed the state with the new list in it.
    RefreshStreamAutomation(gCurrentSectionHandle, gCurrentTrack->number, state);
    RecalcSectionLength();
    NotifyTrackEventsEditedAudio(0);
    InvalidateLaneDrawCache();
    MarkDocumentDirty();
    return err;
}

// With make false a channel without a state gives null, so merely drawing its lane creates
// nothing. The state belongs to the mixer channel, and the caller must not dispose of it.
Handle ChannelAutomationState(int mixerIndex, bool make)
{
    if (mixerIndex < 0 || static_cast<UInt32>(mixerIndex) >= MixerRecordCount()) return nullptr;
    MixerChannel* mc = MixerChannelAt(static_cast<UInt32>(mixerIndex));
    if (!mc) return nullptr;
    if (!mc->audioState.get() && make) mc->audioState.set(NewChannelAudioState());
    return mc->audioState.get();
}

void BuildChannelAutomationCurve(int index, int mixerIndex, int selector, int columns, DataCurve* out)
{
    Handle state = ChannelAutomationState(mixerIndex, false);
    BuildAutomationCurve(index, state ? GetBlockSlot(state, kAudioStateAutomation) : nullptr, selector,
                         AutomationRate(state), columns, out);
}

OSErr WriteDrawnChannelAutomation(int mixerIndex, int index, const std::vector<SInt16>& values, int first, int last,
                                  SInt32 (*columnTick)(int), int selector)
{
    if (!DrawnColumns(index, values, &first, &last, selector)) return noErr;
    // The state is made only after the columns are checked, so an empty stroke leaves the channel
    // without one.
    Handle state = ChannelAutomationState(mixerIndex, true);
    if (!state) return memFullErr;
    const OSErr err = WriteDrawnInto(state, index, values, first, last, columnTick, selector);
    // An aux bus or master that plays takes the new points at once.
    for (EngineChannel* c : gAuxBusChannels)
        if (c && c->mixerChannel == mixerIndex && c->automationCursor)
            SwapStreamAutomation(c, GetBlockSlot(state, kAudioStateAutomation), AutomationRate(state));
    InvalidateLaneDrawCache();
    MarkDocumentDirty();
    return err;
}

// Writes one plug-in parameter's stroke, with column values 0 to threshold stored as 0 to 1.
// Storing the list back and refreshing are left to the caller.
OSErr WriteDrawnEfxAutomation(Handle* list, float rate, const EfxLaneTarget& target, const std::vector<SInt16>& values,
                              int first, int last, SInt32 (*columnTick)(int))
{
    if (first > last) std::swap(first, last);
    first = std::max(0, first);
    last = std::min<int>(last, static_cast<int>(values.size()) - 1);
    if (first > last || !list) return noErr;
    // At least 1, because the column values are divided by it.
    const SInt32 threshold = std::max<SInt32>(1, target.threshold);
    const SInt64 from = TickToAutomationFrame(columnTick(first), rate), to = TickToAutomationFrame(columnTick(last + 1), rate);
    AutomationRecord point{};
    point.type = kAutomationPlugin;
    SetAutomationPluginSlot(&point, target.slot);
    point.index = target.parameter;
    // The value in force before the range, and the range cleared of the target's points.
    double previous = -1.0;
    if (*list) {
        SortAutomationList(*list);
        const size_t n = PointCount(*list);
        AutomationRecord* r = Records(*list);
        size_t kept = 0;
        // DeleteAutomationRange tells curves apart by type and index only, so this loop compares
        // with SameAutomationCurve, which also looks at the plug-in slot. The list is sorted, so
        // the last match before the range gives the value in force.
        for (size_t i = 0; i < n; ++i) {
            const bool ours = SameAutomationCurve(r[i], point);
            if (ours && static_cast<SInt64>(r[i].time) < from) previous = r[i].parameter;
            if (ours && static_cast<SInt64>(r[i].time) >= from && static_cast<SInt64>(r[i].time) < to) continue;
            r[kept++] = r[i];
        }
        const size_t total = static_cast<size_t>(GetHandleSize(*list) / kRecord);
        if (kept != n) {
            std::memmove(r + kept, r + n, (total - n) * sizeof(AutomationRecord));
            SetHandleSize(*list, static_cast<Size>(kept + (total - n)) * kRecord);
        }
    }
    for (int i = first; i <= last; ++i) {
        const SInt16 v = values[static_cast<size_t>(i)];
        if (v < 0 || v > threshold) continue;
        // A stepped parameter is read at the middle of its step; its top step is the maximum.
        const double value = target.stepped ? std::min(1.0, (v + 0.5) / threshold) : static_cast<double>(v) / threshold;
        // With threshold 4, a column value of 1 is 0.375 when stepped and 0.25 otherwise; a
        // stepped 4 would be 1.125 and is held at 1.
        if (value == previous) continue;
        previous = value;
        point.time = static_cast<UInt32>(std::min<SInt64>(TickToAutomationFrame(columnTick(i), rate), kAutomationEnd - 1));
        point.parameter = static_cast<float>(value);
        // Stops at the first failure; the points already inserted stay, and *list is the handle to
        // keep.
        if (const OSErr err = InsertAutomationRecord(list, point, false); err != noErr) return err;
    }
    return noErr;
}

// Copies one lane's points in [start, end) with times counted from start: with start 1000, a point
// at 1500 is copied as 500. PasteTrackAutomation adds its own base to them. The selector matters
// for send lanes only.
std::vector<AutomationRecord> CopyAutomationRange(Handle list, int index, int selector, SInt64 start, SInt64 end)
{
    std::vector<AutomationRecord> out;
    const UInt8 type = AutomationTypeOfIndex(index);
    if (!list || type == 0 || end <= start) return out;
    const AutomationRecord* r = Records(list);
    for (size_t i = 0, n = PointCount(list); i < n; ++i) {
        if (r[i].type != type || (IsSendType(type) && r[i].index != selector)) continue;
        const SInt64 t = r[i].time;
        if (t < start || t >= end) continue;
        AutomationRecord c = r[i];
        c.time = static_cast<UInt32>(t - start);
        out.push_back(c);
    }
    return out;
}

namespace {

// Called once the list is back in the state. The current track must not be null, as its number is
// read without a test.
void AfterAutomationEdit(Handle state)
{
    RefreshStreamAutomation(gCurrentSectionHandle, gCurrentTrack->number, state);
    RecalcSectionLength();
    NotifyTrackEventsEditedAudio(0);
    InvalidateLaneDrawCache();
    MarkDocumentDirty();
}

}  // namespace

// Unlike WriteDrawnAutomation this never makes an audio state: a track without one just has its
// lane redrawn.
OSErr WriteDrawnTrackEfx(const EfxLaneTarget& target, bool hasPlugin, const std::vector<SInt16>& values, int first,
                         int last, SInt32 (*columnTick)(int))
{
    Handle state = gCurrentTrack ? gCurrentTrack->audio.get() : nullptr;
    // Without its plug-in the lane only shows the stored points again.
    if (!hasPlugin || !state || GetHandleSize(state) < kChannelAudioStateSize) {
        InvalidateLaneDrawCache();
        return noErr;
    }
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    const OSErr err = WriteDrawnEfxAutomation(&list, AutomationRate(state), target, values, first, last, columnTick);
    SetBlockSlot(state, kAudioStateAutomation, list);
    AfterAutomationEdit(state);
    return err;
}

bool ClearTrackAutomationRange(int index, int selector, SInt32 startTick, SInt32 endTick)
{
    const UInt8 type = AutomationTypeOfIndex(index);
    if (!gCurrentTrack || type == 0 || endTick <= startTick) return false;
    // A track of kind 2 is treated as having no automation, whatever its audio field holds.
    Handle state = gCurrentTrack->kind == 2 ? nullptr : gCurrentTrack->audio.get();
    if (!state || GetHandleSize(state) < kChannelAudioStateSize) return false;
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    if (!list) return false;
    const float rate = AutomationRate(state);
    const size_t before = PointCount(list);
    DeleteAutomationRange(list, 1u << type, TickToAutomationFrame(startTick, rate), TickToAutomationFrame(endTick, rate),
                          IsSendType(type) ? selector : -1);
    // Comparing the counts keeps an empty range from marking the document dirty. The list needs no
    // storing back, since deleting leaves the handle unchanged.
    if (PointCount(list) == before) return false;
    AfterAutomationEdit(state);
    return true;
}

// Puts points made by CopyAutomationRange at a tick of the current track, which must be of kind 1.
// Both rate and length belong to the source of the copy.
OSErr PasteTrackAutomation(const std::vector<AutomationRecord>& points, float rate, SInt64 length, SInt32 tick,
                           bool replace)
{
    if (points.empty()) return noErr;
    if (!gCurrentTrack || gCurrentTrack->kind != 1) return paramErr;
    Handle state = EnsureTrackAudioState(gCurrentTrack);
    if (!state) return memFullErr;
    const float to = AutomationRate(state);
    // Copied at another rate: the times keep their real time.
    const double scale = rate > 0 ? static_cast<double>(to) / rate : 1.0;
    const SInt64 base = TickToAutomationFrame(tick, to);
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    if (replace && list) {
        const SInt64 end = base + static_cast<SInt64>(std::llround(static_cast<double>(length) * scale));
        // Collects each type and index once, so that replacing clears only lanes which the pasted
        // points bring along and leaves the others alone.
        std::vector<std::pair<UInt8, SInt16>> lanes;
        for (const AutomationRecord& p : points)
            if (std::find(lanes.begin(), lanes.end(), std::make_pair(p.type, p.index)) == lanes.end())
                lanes.emplace_back(p.type, p.index);
        for (const auto& [type, index] : lanes) DeleteAutomationRange(list, 1u << type, base, end, IsSendType(type) ? index : -1);
    }
    OSErr err = noErr;
    for (const AutomationRecord& p : points) {
        AutomationRecord r = p;
        const SInt64 t = base + static_cast<SInt64>(std::llround(static_cast<double>(p.time) * scale));
        r.time = static_cast<UInt32>(std::clamp<SInt64>(t, 0, kAutomationEnd - 1));
        // After a failure the loop ends, but the list is still stored and refreshed, since the old
        // points may be gone and some new ones in.
        if ((err = InsertAutomationRecord(&list, r, false)) != noErr) break;
    }
    SetBlockSlot(state, kAudioStateAutomation, list);
    AfterAutomationEdit(state);
    return err;
}

// Moves the points of all types in [start, end) by a number of frames, which may be negative.
// Returns false when there was nothing to move.
bool ShiftTrackAutomation(SInt64 start, SInt64 end, SInt64 frames)
{
    if (!gCurrentTrack || frames == 0 || end <= start) return false;
    Handle state = gCurrentTrack->audio.get();
    Handle list = TrackAutomationList(gCurrentTrack);
    if (!list) return false;
    std::vector<AutomationRecord> moved;
    const AutomationRecord* r = Records(list);
    for (size_t i = 0, n = PointCount(list); i < n; ++i)
        if (SInt64(r[i].time) >= start && SInt64(r[i].time) < end) moved.push_back(r[i]);
    if (moved.empty()) return false;
    // All points are taken out before any goes back. Moved one at a time by 500, a point at 1000
    // would replace one of its own curve at 1500 that had yet to move.
    DeleteAutomationRange(list, 0xFFFFFFFFu, start, end, -1);
    for (AutomationRecord& p : moved) {
        // Points pushed past the start gather at frame 0: shifted by -800, points at 300 and 500
        // both land there, and within one curve the later replaces the earlier.
        p.time = static_cast<UInt32>(std::clamp<SInt64>(SInt64(p.time) + frames, 0, kAutomationEnd - 1));
        if (InsertAutomationRecord(&list, p, false) != noErr) break;
    }
    SetBlockSlot(state, kAudioStateAutomation, list);
    AfterAutomationEdit(state);
    return true;
}

// The sequence window opens on the current track at the point, its current row showing the
// point's lane (a send point's lane on the point's bus).
void OpenAutomationPointLane(const AutomationRecord point)
{
    if (!gCurrentTrack || point.type < kAutomationVolume || point.type > kAutomationSendPan) return;
    OpenTrackAtTick(gCurrentTrack->number, AutomationFrameToTick(point.time, AutomationRate(gCurrentTrack->audio.get())));
    // Opening the track may leave no lane row or window to work on, and the row is written to
    // below.
    if (gLaneRowCount <= 0 || !gGraphicEditorWindow) return;
    const UInt8 kind = static_cast<UInt8>(point.type + 9);
    if (point.type == kAutomationSendLevel || point.type == kAutomationSendPan)
        std::memcpy(PaneRow(gCurrentLaneRow) + kPaneController, &point.index, 2);
    SetCurrentLaneKind(kind);
    SetTrackLaneKind(kind, -1);
    RedrawSequenceWindow();
}

// Takes 32768 as 0 dB and cuts the text without rounding: 16384 gives -6.020600, which at width 5
// reads -6.02. A point left at the end by the cut is dropped. Zero has no logarithm and reads -oo.
std::string FormatLevelDecibels(double level, size_t width)
{
    if (level <= 0) return "-oo";
    char text[32];
    std::snprintf(text, sizeof text, "%f", 20.0 * std::log10(level / 32768.0));
    std::string s(text);
    if (s.size() > width) s.resize(width);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string FormatDataReadout(int index, SInt32 value, SInt32 threshold, int bendRange)
{
    char text[32];
    switch (index) {
    case 8:
    case 11: {
        // The top column reads as full level, matching what WriteDrawnInto stores for it, so it
        // shows 0.000.
        const SInt32 level = value >= AutomationColumnLimit(index) - 1 ? 32768 : value;
        return FormatLevelDecibels(level, 5);
    }
    case 10: {
        // A value of 3 with threshold 8 reads 0.3750. The threshold is raised to at least 1 to
        // avoid dividing by zero.
        std::snprintf(text, sizeof text, "%f", std::min(1.0, static_cast<double>(value) / std::max<SInt32>(1, threshold)));
        std::string s(text);
        return s.substr(0, 6);
    }
    default:
        // The MIDI lanes' own readouts.
        return FormatDataReadoutValue(index, value, threshold, bendRange);
    }
}
