/*
 * Carries curves between the clipboard and the data lane of the current row. Reading turns
 * conductor entries or MIDI events into 14-bit values keyed by tick, and writing turns each value
 * into whatever the target lane stores, so source and target may differ in kind. Copy, clear and
 * paste take their range from the time selection, or from the whole conductor when its list is the
 * edit target. Clear and paste take the undo record before they touch the song, and refresh the
 * conductor or the track after it.
 */
#include "editors/sequence/LaneClipboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/RangeEngines.h"
#include "midi/Engine.h"
#include "shell/EditorPanes.h"
#include "shell/MenuCommands.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

constexpr int kTempoLane = 6, kMasterLane = 13;

// The row count is tested before clamping, so a window without rows gives -1. Callers must test
// for that before they use PaneRow.
int CurrentRow()
{
    if (gLaneRowCount <= 0) return -1;
    ClampLaneRows();
    return std::min<int>(gCurrentLaneRow, gLaneRowCount - 1);
}

bool SequenceInFront()
{
    const WindowRecord* front = FrontWindowRecord();
    return front && front->kind == kGraphicEditorKind;
}

// Gives 0 for a lane that is no conductor lane. DeleteConductorEntriesIn reads that 0 as "the
// selected entries", so it is a meaning of its own there, not an error.
UInt8 LaneEntryType(int index) { return index == kTempoLane ? kConductorTempo : index == kMasterLane ? kConductorVolume : 0; }

// Takes tenths of a BPM: 1200 (120 BPM) gives 1200 * 16384 / 2400 = 8192. 2400 would give 16384,
// one more than 14 bits hold, hence the limit.
SInt32 TempoToLaneValue(UInt32 tempo)
{
    return std::min<SInt32>(static_cast<SInt32>(std::lround(tempo * 16384.0 / 2400.0)), 16383);
}

void BeginPasteUndo() { BeginUndoTask(4); }

// Deletes the conductor entries of a type (0: the selected ones of any type) in [start, end);
// the entry at tick 1 is the section's own state and stays.
void DeleteConductorEntriesIn(UInt8 type, SInt32 start, SInt32 end)
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    // Each deletion changes the list that p and last point into, so both are fetched again and the
    // search starts over after every hit.
    for (;;) {
        ConductorEntry* last = GetConductorListEnd(gCurrentSection);
        ConductorEntry* hit = nullptr;
        for (ConductorEntry* p = GetConductorList(); p && p < last && !IsEndEntry(p); ++p) {
            const SInt32 t = SInt32(p->tick);
            const bool kind = type ? p->type == type : (p->flags & kConductorSelected) != 0;
            if (kind && t > 1 && t >= start && t < end) {
                hit = p;
                break;
            }
        }
        if (!hit) break;
        DeleteConductorEntry(hit);
    }
    // Type 0 may have removed meter changes among the selected entries. Bars then fall on other
    // ticks, and the remaining meters have to be moved onto them.
    if (type == 0 || type == kConductorMeter) SnapMetersToBars();
}

}  // namespace

int CurrentDataLaneIndex()
{
    const int row = CurrentRow();
    if (row < 0 || PaneShowsNotes(row)) return -1;
    return DataLaneIndexOf(PaneKind(row));
}

SInt16 CurrentLaneController()
{
    const int row = CurrentRow();
    if (row < 0) return 0;
    SInt16 controller = 0;
    std::memcpy(&controller, PaneRow(row) + kPaneController, sizeof controller);
    return controller;
}

// The conductor list counts by its edit target alone. A data lane counts with the sequence window
// in front, because the answer then depends on that window's current row.
bool IsConductorLaneTarget()
{
    if (gEditTarget == kTargetConductor) return true;
    if (gEditTarget != kTargetDataLane || !SequenceInFront()) return false;
    const int index = CurrentDataLaneIndex();
    return index == kTempoLane || index == kMasterLane;
}

// Controller, pressure and program lanes keep the upper seven bits. A value of 10000 splits into
// high 78 and low 16, and pitch bend alone writes both, low byte first.
OSErr WriteLaneValue(int index, SInt16 controller, SInt32 tick, SInt32 v)
{
    v = std::clamp<SInt32>(v, 0, 16383);
    tick = std::max<SInt32>(1, tick);
    switch (index) {
    case kTempoLane: return SetTempoAt(static_cast<UInt16>(LaneValueToTempo(v)), tick);
    case kMasterLane: {
        if (tick <= 1) tick = 2;  // the section's start keeps its own volume
        return InsertMasterVolumeEntry(static_cast<UInt16>(v >> 7), tick);
    }
    case 0: case 1: case 3: case 4: case 5: break;
    // An index without a writer is no error, so a paste loop runs on without storing anything.
    default: return noErr;
    }
    if (!gCurrentTrack) return paramErr;
    // A track whose channel lies outside 0..15 writes on channel 0, because the channel has to fit
    // the status byte's low four bits.
    const UInt8 channel = gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
    const UInt8 high = static_cast<UInt8>(v >> 7), low = static_cast<UInt8>(v & 0x7F);
    const UInt8 number = static_cast<UInt8>(std::clamp<int>(controller, 0, 127));
    switch (index) {
    case 0: return InsertShortEvent(0xE0, tick, channel, low, high);
    case 1: return InsertShortEvent(0xB0, tick, channel, number, high);
    case 3: return InsertShortEvent(0xD0, tick, channel, high, 0);
    case 4: return InsertShortEvent(0xC0, tick, channel, high, 0);
    default: return InsertShortEvent(0xA0, tick, channel, number, high);
    }
}

std::vector<std::pair<SInt32, SInt32>> ClipboardLaneValues(const EventClipboard& from)
{
    // The map sorts by tick, and a later event at the same tick overwrites the earlier one.
    std::map<SInt32, SInt32> values;
    if (from.kind == 2) {
        // Lane code 0 marks entries copied from the conductor list. They have no common type and
        // yield no values here; PasteLaneData puts them back as entries.
        const UInt8 type = from.laneCode == 2 ? kConductorTempo : from.laneCode == 4 ? kConductorVolume : 0;
        for (const ConductorEntry& e : from.conductor) {
            if (type == 0 || e.type != type) continue;
            values[SInt32(e.tick)] = type == kConductorTempo ? TempoToLaneValue(UInt16(e.value))
                                                              : SInt32(UInt16(e.value)) << 7;
        }
    } else if (!from.content.empty()) {
        const std::vector<UInt8>& body = from.content.front().events;
        for (size_t at = 0; at < body.size();) {
            const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
            const UInt32 size = EventSize(e);
            // A zero size would keep the loop at the same event forever, and an event that runs
            // past the buffer must not be read. What was gathered up to there is still returned.
            if (size == 0 || at + size > body.size()) break;
            at += size;
            switch (e->status & 0xF0) {
            // The value is the second data byte here: a note's velocity, a key's pressure or a
            // controller's value. 64 becomes 64 << 7 = 8192.
            case 0x90: case 0xA0: case 0xB0: values[SInt32(e->tick)] = SInt32(e->data[1] & 0x7F) << 7; break;
            case 0xE0: values[SInt32(e->tick)] = SInt32(e->data[0] & 0x7F) | (SInt32(e->data[1] & 0x7F) << 7); break;
            case 0xC0: case 0xD0: values[SInt32(e->tick)] = SInt32(e->data[0] & 0x7F) << 7; break;
            default: break;
            }
        }
    }
    return {values.begin(), values.end()};
}

bool CopyConductorInto(EventClipboard* into)
{
    *into = EventClipboard{};
    const bool list = gEditTarget == kTargetConductor;
    // Ranges are half open, so an empty time selection (start equal to end) is turned away by the
    // next test.
    const SInt32 start = list ? 1 : SInt32(gSelectionStart.tick), end = list ? kConductorEndTick : SInt32(gSelectionEnd.tick);
    if (!gCurrentSection || start >= end) return false;
    into->kind = 2;
    into->target = gEditTarget;
    into->start = start;
    into->end = end;
    into->sectionLength = SInt32(gCurrentSection->lengthTicks);
    const int index = gEditTarget == kTargetConductor ? -1 : CurrentDataLaneIndex();
    into->laneCode = index == kTempoLane ? 2 : index == kMasterLane ? 4 : 0;
    const UInt8 type = LaneEntryType(index);
    if (type) {
        // The lane shows a value over the whole range: the one in force at its start comes too.
        ConductorEntry first{};
        first.type = type;
        first.tick = start;
        // This fills gConductorState for the start tick, and the next statement reads the tempo or
        // volume from it.
        GetConductorStateAt(start);
        first.value = static_cast<UInt16>(type == kConductorTempo ? gConductorState.tempo : gConductorState.masterVolume);
        into->conductor.push_back(first);
    }
    if (gCurrentSection->conductor.get()) {
        ConductorEntry* last = GetConductorListEnd(gCurrentSection);
        for (ConductorEntry* p = GetConductorList(); p && p < last && !IsEndEntry(p); ++p) {
            const SInt32 t = SInt32(p->tick);
            if (t < start || t >= end) continue;
            if (type ? p->type != type : !(p->flags & kConductorSelected)) continue;
            // A real entry at the start takes the place of the one made up above; adding it as
            // well would put two entries on one tick.
            if (type && t == start) {
                into->conductor.front() = *p;
                continue;
            }
            into->conductor.push_back(*p);
        }
    }
    if (into->conductor.empty()) {
        *into = EventClipboard{};
        return false;
    }
    if (list) {
        // The conductor list's selection spans its selected entries.
        into->start = SInt32(into->conductor.front().tick);
        // One tick past the last entry keeps that entry inside the half-open range. Entries at 480
        // and 960 give the range 480 to 961.
        into->end = SInt32(into->conductor.back().tick) + 1;
    }
    into->valid = true;
    return true;
}

bool ClearConductorSelection(void (*begin)())
{
    const bool list = gEditTarget == kTargetConductor;
    const SInt32 start = list ? 1 : SInt32(gSelectionStart.tick), end = list ? kConductorEndTick : SInt32(gSelectionEnd.tick);
    if (!gCurrentSection || start >= end) return false;
    // The undo record has to hold the conductor as it was, so nothing is deleted before it is
    // taken, and a failure leaves the song untouched.
    if (!DoUndoableEditNoTracks(begin)) return false;
    const UInt8 type = list ? 0 : LaneEntryType(CurrentDataLaneIndex());
    DeleteConductorEntriesIn(type, start, end);
    RefreshAfterConductorChange(list ? 1 : start);
    return true;
}

bool PasteLaneData(const EventClipboard& from, bool replace)
{
    const int index = CurrentDataLaneIndex();
    const bool conductorLane = index == kTempoLane || index == kMasterLane;
    const bool fromList = from.kind == 2 && from.laneCode == 0;
    // Track events on a track lane are refused here. What passes is data from the conductor, or
    // track events meant for the Tempo or Master row.
    if (index < 0 || (!fromList && !conductorLane && from.kind != 2)) return false;
    const std::vector<std::pair<SInt32, SInt32>> values = ClipboardLaneValues(from);
    if (!fromList && values.empty()) return false;
    const SInt32 at = SInt32(gSelectionStart.tick);
    const SInt32 length = std::max<SInt32>(0, from.end - from.start);
    const int row = CurrentRow();
    const unsigned track = PaneRow(row)[kPaneTrack];
    // Entries from the conductor list change the conductor even when the current row belongs to a
    // track, so they take the undo record without tracks.
    const bool conductor = conductorLane || fromList;
    if (conductor) {
        if (!DoUndoableEditNoTracks(BeginPasteUndo)) return true;
    } else {
        TrackSet set{};
        TrackSetAdd(set, track);
        set.first = set.last = static_cast<UInt8>(track);
        // True tells the caller that the row accepts the data, even though a failed undo record
        // stops the paste before any change.
        if (!DoUndoableTrackEditWithSet(BeginPasteUndo, set)) return true;
        if (!SelectEditTrack(track)) return true;
    }
    if (replace && length > 0) {
        const TimeRecord heldStart = gSelectionStart, heldEnd = gSelectionEnd;
        // ClearLaneRange is given no range and works on the time selection, so the selection is
        // set to the pasted span for the call and put back afterwards.
        SetTimeSelection(at, at + length);
        if (conductorLane)
            DeleteConductorEntriesIn(LaneEntryType(index), at, at + length);
        else if (!fromList)
            ClearLaneRange(index, CurrentLaneController());
        gSelectionStart = heldStart;
        gSelectionEnd = heldEnd;
    }
    OSErr err = noErr;
    if (fromList) {
        // Entries of the conductor list go back as entries, rebased.
        for (const ConductorEntry& e : from.conductor) {
            // Moves the entry by the distance between the copied range's start and the paste
            // point: an entry at 1440 copied from 960 and pasted at 1920 lands on 2400. Tick 1 is
            // the earliest allowed.
            const SInt32 tick = std::max<SInt32>(1, SInt32(e.tick) - from.start + at);
            GetConductorStateAt(tick);
            ConductorEntry copy = e;
            copy.flags &= static_cast<UInt8>(~kConductorSelected);
            if ((err = ReapplyConductorEntry(&copy, tick)) != noErr) break;
        }
    } else {
        for (const auto& [tick, value] : values)
            if ((err = WriteLaneValue(index, CurrentLaneController(), tick - from.start + at, value)) != noErr) break;
        // The track is extended to the end of the copied range, not just to its last value, so an
        // empty tail keeps its length.
        if (!conductor) {
            ExtendTrackLength(at + length);
            NotifyTrackEventsEdited();
        }
    }
    // Values written before the failure stay in the song, so the length and the refresh below are
    // still needed.
    if (err != noErr) SongReportError(err);
    RecalcSectionLength();
    if (conductor)
        RefreshAfterConductorChange(at);
    else
        MarkDocumentDirty();
    return true;
}
