// The engines of Duration, Channel, Delete Duplicates, Scale Time, Shift, Shuffle, Extract Data
// and Paste And, and their undoable edits over the edit tracks.

#include "editors/options/NoteOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "compose/ScaleLists.h"
#include "editors/conductor/ConductorDialogs.h"
#include "editors/quantize/Quantize.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SongRefresh.h"
#include "media/TrackRegions.h"
#include "shell/ProgressWindow.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/TrackLoops.h"
#include "songdb/Undo.h"

// Edits the events of the time selection, track by track. An engine reads the current track's list
// into a byte vector, changes records in place or leaves some out, sorts again where ticks moved,
// and gives the result to StoreBody. EditEveryTrack runs such an engine over the edit tracks
// inside one undo step, making one track after another current, so the engines take their input
// from gCurrentTrack, the selection globals and the edit filters. Extract Data swaps those filters
// for its own while it runs, and Paste And builds trimmed, transposed copies of the clipboard and
// pastes them one by one.
DurationSettings gDurationSettings;
UInt8 gChannelSetting = 0;
// Ticks either way from the last kept note of the same key; 0 matches the same tick alone.
UInt8 gDuplicateTolerance = 0;
ScaleTimeSettings gScaleTimeSettings;
SInt32 gLastShiftAmount = 0;
// The low 31 bits hold an amount in ticks, which NudgeAmount uses when the kNudgeByPixel flag is
// clear.
UInt32 gNudgeSetting = kNudgeByPixel | 1;
UInt8 gNudgeVelocity = 3;
ExtractSettings gExtractSettings;
PasteAndSettings gPasteAndSettings;

namespace {

// The undo kinds passed to BeginUndoTask. Shuffle is recorded as kClearUndo, and shifting uses
// kUndoKindShift instead of a value from this list.
constexpr SInt32 kDurationUndo = 8, kExtractUndo = 9, kScaleTimeUndo = 10, kPasteUndo = 4, kClearUndo = 2,
                 kChannelUndo = 17, kDuplicatesUndo = 22;

constexpr SInt16 kWorkingMessage = 39;  // "Working..."

// The low four bits of the status are the channel, so this matches notes on every channel.
bool IsNote(const SeqEvent* e) { return (e->status & 0xF0) == 0x90; }
bool IsSectionPlay(const SeqEvent* e) { return (e->status & 0xF0) == 0x50; }
// The pointer aims into the vector's own storage: inserting into the body or assigning to it can
// leave the pointer dangling. Keep offsets across such changes and call At again.
SeqEvent* At(std::vector<UInt8>& body, size_t at) { return reinterpret_cast<SeqEvent*>(body.data() + at); }

// The offsets of the events of a body, in order.
std::vector<size_t> Offsets(std::vector<UInt8>& body)
{
    std::vector<size_t> out;
    // Records differ in size, so the next one can be found only by stepping over the present one
    // with EventSize.
    for (size_t at = 0; at < body.size(); at += EventSize(At(body, at))) out.push_back(at);
    return out;
}

// Writes a changed body back as the current track's list and brings its length up to date.
void StoreBody(const std::vector<UInt8>& body, SInt32 latestEnd = 0)
{
    NotifyTrackChangedWhilePlaying();
    WriteEventBody(gCurrentTrack, body);
    NotifyTrackEventsEdited();
    ClearTrackLengthFlag();
    // The length is worked out from the stored list first; latestEnd can then extend it but not
    // shorten it. The default of 0 leaves the recalculated length alone.
    RecalcTrackLength(true);
    if (latestEnd > GetTrackLength()) ExtendTrackLength(latestEnd);
}

// The body with the events at the listed offsets left out.
std::vector<UInt8> Without(std::vector<UInt8>& body, const std::vector<size_t>& gone)
{
    std::vector<UInt8> out;
    // One index walks the list alongside the body, so `gone` must be ascending and hold exact
    // event offsets of this same body. An offset out of order would stop the index there, and the
    // events listed after it would be kept.
    size_t g = 0;
    for (size_t at = 0; at < body.size();) {
        const size_t size = EventSize(At(body, at));
        if (g < gone.size() && gone[g] == at)
            ++g;
        else
            out.insert(out.end(), body.begin() + long(at), body.begin() + long(at + size));
        at += size;
    }
    return out;
}

// DoUndoableTrackEditWithSet takes a plain function, which cannot carry the kind with it, so the
// kind travels through this variable and must be set before that call.
SInt32 g_undoKind = 0;
void BeginKindUndo() { BeginUndoTask(g_undoKind); }

// Runs fn on every edit track inside one undoable edit of `kind`; false when the snapshot could
// not be taken (nothing then changes).
template <class F>
bool EditEveryTrack(SInt32 kind, F&& fn)
{
    if (!gCurrentTrack) return false;
    g_undoKind = kind;
    const TrackSet set = CollectEditTracks();
    if (!DoUndoableTrackEditWithSet(BeginKindUndo, set)) return false;
    // The loop below changes gCurrentTrack, so the number of the track that was current is kept to
    // select it again afterwards.
    const UInt32 current = gCurrentTrack->number;
    ForEachEditTrack(set, [&](unsigned) {
        // Tracks without an event list are passed over, so an engine run from here can rely on
        // having one.
        if (gCurrentTrack->events.get()) fn();
    });
    SelectEditTrack(current);
    MarkDocumentDirty();
    return true;
}

// The selection is used as half-open: an event at SelStart is inside, one at SelEnd is outside.
SInt32 SelStart() { return SInt32(gSelectionStart.tick); }
SInt32 SelEnd() { return SInt32(gSelectionEnd.tick); }

// n x p / q rounded half away from zero.
SInt64 MulDivRound(SInt64 n, SInt64 p, SInt64 q)
{
    // q must be positive. With n = 5, p = 50, q = 100 the product 250 gives (250 + 50) / 100 = 3,
    // and -250 gives -3; plain integer division would give 2 and -2.
    const SInt64 x = n * p;
    return x >= 0 ? (x + q / 2) / q : -((-x + q / 2) / q);
}

}  // namespace

// ---- Duration -----------------------------------------------------------------------------------

void ApplyDurationToTrack(const DurationSettings& s)
{
    std::vector<UInt8> body;
    if (!gCurrentTrack || !ReadEventBody(gCurrentTrack->events.get(), &body)) return;
    // L divides the percent ramp below, so it is held to at least 1 even for an empty selection.
    const SInt32 S = SelStart(), E = SelEnd(), L = std::max<SInt32>(1, E - S);
    const std::vector<size_t> events = Offsets(body);
    size_t first = 0;
    while (first < events.size() && SInt32(At(body, events[first])->tick) < S) ++first;
    if (first == events.size()) return;
    const SInt32 base = s.mode == kDurationScaleFromTo ? s.fromPercent : s.scalePercent;
    const SInt32 ramp = s.mode == kDurationScaleFromTo ? s.toPercent - s.fromPercent : 0;
    // These three drive the concatenation: P is the tick where the present chord is written, G the
    // original tick of the chord's first note, and N the tick where the next chord is expected,
    // one set value after G.
    SInt32 P = S, G = SInt32(At(body, events[first])->tick), N = G + s.setValue;
    // For each key, the offset in the body of the last note handled, or -1 when there is none yet.
    // Offsets stay good through the loop because nothing is removed from the body until it ends.
    std::array<SInt64, 128> lastOfKey;
    lastOfKey.fill(-1);
    // On a track with kTrackBound, overlaps are trimmed between notes of any channel; otherwise
    // only notes on the track's own channel take part.
    const bool everyChannel = (gCurrentTrack->playFlags & kTrackBound) != 0;
    const UInt8 trackChannel = gCurrentTrack->midiChannel;
    std::vector<size_t> gone;
    SInt32 latestEnd = 0;
    bool changed = false;
    for (size_t i = first; i < events.size(); ++i) {
        SeqEvent* e = At(body, events[i]);
        const SInt32 o = SInt32(e->tick);
        if (o >= E) break;
        if (!IsNote(e) || !gEditNoteFilter(e)) continue;
        const SInt64 d = NoteDuration(e);
        SInt64 length = d;
        bool alone = false;  // lengthened to the selection end: outside the packing and trimming
        switch (s.mode) {
        case kDurationSet: length = s.setValue; break;
        case kDurationScaleFromTo:
        case kDurationScaleTo: {
            // The percent runs in a straight line over the selection. From 50 to 100 over 960
            // ticks, a note 480 ticks in gets 50 + 25 = 75 percent, so a duration of 200 becomes
            // 150.
            const SInt64 p = s.mode == kDurationScaleFromTo && ramp != 0 ? s.fromPercent + MulDivRound(o - S, ramp, L) : base;
            // The floor of 1 means that scaling to 0 percent leaves a very short note instead of
            // deleting it.
            length = std::max<SInt64>(1, MulDivRound(d, p, 100));
            break;
        }
        case kDurationAdd: length = std::max<SInt64>(1, d + s.addAmount); break;
        case kDurationExtend: {
            SInt32 next = -1;
            // Looks for the next accepted note that starts more than gChordWindow later. Notes
            // nearer than that count as the same chord, so they do not cut each other short.
            for (size_t j = i + 1; j < events.size(); ++j) {
                const SeqEvent* f = At(body, events[j]);
                const SInt32 t = SInt32(f->tick);
                if (t >= E) break;
                if (IsNote(f) && gEditNoteFilter(f) && t - o > SInt32(gChordWindow)) {
                    next = t;
                    break;
                }
            }
            if (next >= 0) {
                length = next - o;
            } else if (o + d < E) {
                length = E - o;
                // Reached when no later note was found and this one ends before the selection
                // does. A last note that already reaches the selection end or passes it keeps its
                // duration.
                alone = true;
            }
            break;
        }
        default: break;
        }
        // The offset is only noted here. Removing the record now would move every later offset in
        // `events`.
        if (length <= 0) {
            // Only a set value of 0 gets here: the note goes.
            gone.push_back(events[i]);
            changed = true;
            continue;
        }
        if (SInt64(NoteDuration(e)) != length) {
            WriteNoteDuration(e, length);
            changed = true;
        }
        if (alone) continue;
        if (s.flags & kDurationConcatenate) {
            // A note opens a new chord when it lies nearer to N than to G. With a set value of
            // 100, G = 1000 and N = 1100, a note at 1030 stays in the chord, while one at 1060
            // starts the next: P grows by 100, G becomes 1060 and N 1160. A tie, at 1050, stays.
            if (std::abs(G - o) > std::abs(N - o)) {
                N = o + s.setValue;
                P += s.setValue;
                G = o;
            }
            if (SInt32(e->tick) != P) changed = true;
            e->tick = static_cast<UInt32>(std::max<SInt32>(1, P));
        }
        // Read again, not taken from `o`, because concatenation may just have moved the note.
        const SInt32 start = SInt32(e->tick);
        const UInt8 key = e->data[0] & 0x7F;
        if ((s.flags & kDurationTrimOverlaps) && (everyChannel || (e->status & 0x0F) == (trackChannel & 0x0F))) {
            if (lastOfKey[key] >= 0) {
                SeqEvent* q = At(body, size_t(lastOfKey[key]));
                const SInt64 qStart = SInt32(q->tick), qEnd = qStart + NoteDuration(q);
                // An earlier note that ends exactly where this one starts is included, so that the
                // minimum gap can be cut from it. A note from 100 to 160 before one at 150, with a
                // gap of 5, is cut to 45 ticks and ends at 145.
                if (qEnd >= start) {
                    SInt64 trimmed = start - s.minimumGap - qStart;
                    // Happens when both notes start together or closer than the gap allows. The
                    // earlier one keeps a single tick and is marked with kEventMarked.
                    if (trimmed < 1) {
                        trimmed = 1;
                        q->flags |= kEventMarked;
                    }
                    WriteNoteDuration(q, trimmed);
                    // When the earlier note outlasted this one, this one takes over its end, so
                    // the key still sounds as long as before. With 100 to 300 followed by 150 to
                    // 200, the second note becomes 150 to 300.
                    if (qEnd > start + SInt64(NoteDuration(e))) WriteNoteDuration(e, qEnd - start);
                    changed = true;
                }
            }
            lastOfKey[key] = SInt64(events[i]);
        }
        latestEnd = std::max<SInt32>(latestEnd, SInt32(std::min<SInt64>(0x7FFFFFFE, start + SInt64(NoteDuration(e)))));
    }
    if (!changed) return;
    // Must come before the sort: the offsets in `gone` describe the unsorted body.
    if (!gone.empty()) body = Without(body, gone);
    // Only accepted notes were moved, so they may now lie before or after events they used to
    // follow or precede.
    if (s.flags & kDurationConcatenate) SortEventBody(body);
    StoreBody(body, latestEnd);
}

void ApplyDuration()
{
    const DurationSettings s = gDurationSettings;
    EditEveryTrack(kDurationUndo, [&] { ApplyDurationToTrack(s); });
    RefreshSongViews(false);
}

// ---- Channel ------------------------------------------------------------------------------------

void ApplyChannel()
{
    const SInt32 S = SelStart(), E = SelEnd();
    const UInt8 channel = gChannelSetting & 0x0F;
    EditEveryTrack(kChannelUndo, [&] {
        std::vector<UInt8> body;
        if (!ReadEventBody(gCurrentTrack->events.get(), &body)) return;
        bool changed = false;
        for (size_t at : Offsets(body)) {
            SeqEvent* e = At(body, at);
            const SInt32 t = SInt32(e->tick);
            // Statuses below 0x80, section plays among them, are left alone, so that no channel is
            // written into their low four bits.
            if (t < S || t >= E || IsSectionPlay(e) || e->status < 0x80 || !gEditEventFilter(e)) continue;
            // The event type stays and the channel is replaced: 0x93 with channel 5 becomes 0x95.
            // Ticks do not change, so no sort is needed.
            const UInt8 status = static_cast<UInt8>((e->status & 0xF0) | channel);
            changed = changed || status != e->status;
            e->status = status;
        }
        if (changed) StoreBody(body);
    });
    RefreshSongViews(false);
    RedrawSequenceWindow();
}

// ---- Delete Duplicates --------------------------------------------------------------------------

void DeleteDuplicatesInTrack()
{
    std::vector<UInt8> body;
    if (!gCurrentTrack || !ReadEventBody(gCurrentTrack->events.get(), &body)) return;
    const SInt32 S = SelStart(), E = SelEnd(), tolerance = gDuplicateTolerance;
    // The start of the last kept note of each key, whatever its channel.
    std::array<SInt32, 128> last{};
    std::vector<size_t> gone;
    for (size_t at : Offsets(body)) {
        const SeqEvent* e = At(body, at);
        const SInt32 t = SInt32(e->tick);
        if (t < S) continue;
        if (t >= E) break;
        if (!IsNote(e) || !gEditEventFilter(e)) continue;
        // 0 stands for no note yet. The edits here hold ticks to 1 or more, which leaves 0 free
        // for this.
        SInt32& b = last[e->data[0] & 0x7F];
        // The comparison is with the last kept note, not the last deleted one, so a dense run is
        // thinned and not wiped out. With a tolerance of 10, of notes at 100, 108 and 116 the
        // second goes, and the third, 16 away from the first, stays and becomes the new reference.
        if (b != 0 && t >= b - tolerance && t <= b + tolerance)
            gone.push_back(at);
        else
            b = t;
    }
    if (!gone.empty()) StoreBody(Without(body, gone));
}

void ApplyDeleteDuplicates()
{
    // Empty tracks are removed once all the edit tracks have been handled, and not at all when the
    // undo step was refused.
    if (EditEveryTrack(kDuplicatesUndo, [] { DeleteDuplicatesInTrack(); })) DeleteEmptyTracks();
    RefreshSongViews(true);
}

// ---- Scale Time ---------------------------------------------------------------------------------

double ScaleTimeRatio(const ScaleTimeSettings& s)
{
    // Factors below 1 count as 1, so neither division can be by zero. 3 and 2 give 1.5, or 2/3
    // with kScaleCompress.
    const double a = std::max<SInt32>(1, s.factorA), b = std::max<SInt32>(1, s.factorB);
    return (s.flags & kScaleCompress) ? b / a : a / b;
}

void ScaleEventTimes(double ratio, SInt32 start, SInt32 end)
{
    std::vector<UInt8> body;
    if (!gCurrentTrack || !ReadEventBody(gCurrentTrack->events.get(), &body)) return;
    bool changed = false;
    for (size_t at : Offsets(body)) {
        SeqEvent* e = At(body, at);
        const SInt32 t = SInt32(e->tick);
        if (t < start || t >= end || !gEditEventFilter(e)) continue;
        // The distance from the start is scaled, not the tick itself, so an event at `start` stays
        // put. With start 1000 and ratio 1.5, tick 1005 becomes 1000 + 7 = 1007.
        const double scaled = double(start) + std::trunc(double(t - start) * ratio);
        e->tick = static_cast<UInt32>(std::clamp<double>(scaled, 1, 0x7FFFFFFE));
        // A duration of 0 is left as it is, and longer results are held to 0xFFFFFF.
        if ((IsNote(e) || IsSectionPlay(e)) && NoteDuration(e) != 0)
            WriteNoteDuration(e, SInt64(std::min<double>(double(0xFFFFFF), std::trunc(NoteDuration(e) * ratio))));
        changed = true;
    }
    if (!changed) return;
    // Scaled events can pass those that the filter left in place or that follow the range.
    SortEventBody(body);
    StoreBody(body);
}

namespace {

// The tempo map of [start, end) rescaled so that the range lasts `micros` again: each tempo in
// force over the range moves by the same factor (held to the clock's 12.0..450.0 BPM), and the
// tempo after the range stays as it was.
void FitTemposToDuration(double micros, SInt32 start, SInt32 end)
{
    if (!gCurrentSection || micros <= 0 || end <= start) return;
    // How long the range lasts under the tempos now in force. If it should last 1,000,000
    // microseconds but lasts 2,000,000, the factor is 2 and a tempo of 120.0 becomes 240.0.
    const double now = double(TickToMicroseconds(gCurrentSection, end)) - double(TickToMicroseconds(gCurrentSection, start));
    if (now <= 0) return;
    const double factor = now / micros;
    ConductorState state;
    GetConductorStateAt(end);
    // GetConductorStateAt answers through gConductorState, which the next call overwrites, so the
    // state after the range is copied out first.
    state = gConductorState;
    const UInt32 after = state.tempo;
    // The old tempos are all gathered before any is cleared, since afterwards they could no longer
    // be read.
    std::vector<std::pair<SInt32, UInt32>> segments;
    GetConductorStateAt(start);
    segments.push_back({start, gConductorState.tempo});
    // Starts one tick on, because the tempo in force at `start` is already the first segment.
    for (ConductorEntry* e = FindConductorEntryAtOrAfter(start + 1, GetConductorList()); e && !IsEndEntry(e); ++e) {
        const SInt32 tick = SInt32(e->tick);
        if (tick >= end) break;
        GetConductorStateAt(tick);
        // Conductor entries that leave the tempo as it was add no segment.
        if (gConductorState.tempo != segments.back().second) segments.push_back({tick, gConductorState.tempo});
    }
    BeginConductorChange();
    // ClearTempoChangesInRange takes no range and works from the time selection, so the selection
    // is set for it and put back afterwards.
    const TimeRecord a = gSelectionStart, b = gSelectionEnd;
    SetTimeSelection(start, end);
    ClearTempoChangesInRange();
    gSelectionStart = a;
    gSelectionEnd = b;
    // Tempos are in tenths of a beat per minute, which makes the limits 120 and 4500.
    for (const auto& [tick, tempo] : segments)
        SetTempoAt(static_cast<UInt16>(std::clamp<long>(std::lround(tempo * factor), 120, 4500)), tick);
    GetConductorStateAt(end);
    // Without this the last rescaled tempo would run on past the range; it is written only where
    // the tempo at `end` really differs.
    if (gConductorState.tempo != after) SetTempoAt(static_cast<UInt16>(after), end);
    EndConductorChange();
    RefreshAfterConductorChange(start);
}

}  // namespace

void ScaleTimeSelection(const ScaleTimeSettings& s)
{
    const SInt32 S = SelStart(), E = SelEnd();
    if (E <= S) return;
    const double ratio = ScaleTimeRatio(s);
    // The scaled range keeps at least one tick, however small the ratio.
    const SInt32 scaledEnd = SInt32(std::clamp<double>(S + std::trunc((E - S) * ratio), S + 1, 0x7FFFFFFE));
    // Measured before anything is edited; it is the duration that kScaleTempos later restores.
    const double micros = gCurrentSection ? double(TickToMicroseconds(gCurrentSection, E)) -
                                                double(TickToMicroseconds(gCurrentSection, S))
                                          : 0;
    const bool done = EditEveryTrack(kScaleTimeUndo, [&] {
        // With insert/delete allowed, what follows the selection moves with its end.
        if ((s.flags & kScaleInsertDelete) && scaledEnd > E) {
            // When stretching, room is opened before the events are scaled, so that they spread
            // into it and not over what follows. For 1000 to 2000 at ratio 1.5, 500 ticks go in at
            // 2000. The selection is moved only for InsertTimeInTrack and must be back at S to E
            // for the loop scaling below.
            SetTimeSelection(E, E + 1);
            InsertTimeInTrack(scaledEnd - E);
            SetTimeSelection(S, E);
        }
        ScaleEventTimes(ratio, S, E);
        ScaleLoopsInSelection(ratio);
        if ((s.flags & kScaleInsertDelete) && scaledEnd < E) {
            // When shrinking, the order is reversed: the events have already been drawn together,
            // so the time now free behind them can go. At ratio 0.5, 1000 to 2000 ends at 1500 and
            // 1500 to 2000 is deleted.
            SetTimeSelection(scaledEnd, E);
            DeleteTimeInTrack();
            SetTimeSelection(S, E);
        }
    });
    if (!done) return;
    SetTimeSelection(S, scaledEnd);
    if (s.flags & kScaleTempos) FitTemposToDuration(micros, S, scaledEnd);
    RecalcSectionLength();
    RefreshSongViews(true);
}

// ---- Shift and nudging --------------------------------------------------------------------------

SInt32 NudgeAmount(int direction)
{
    SInt32 amount = SInt32(gNudgeSetting & 0x7FFFFFFF);
    // The inverse of the zoom gives the ticks in one pixel: 0.25 gives 4, while 2.0 truncates to 0
    // and is raised to 1.
    if (gNudgeSetting & kNudgeByPixel)
        amount = gEditorZoom > 0 ? std::max<SInt32>(1, SInt32(1.0 / gEditorZoom)) : 1;
    amount = std::max<SInt32>(1, amount);
    // A direction of 0 counts as backward.
    return direction > 0 ? amount : -amount;
}

namespace {

// The undo step of the last shift, so that the shifts after it add to the same step.
const UndoRecord* g_shiftRecord = nullptr;
// Together with g_shiftRecord these identify the last shift. If the ring position, the section or
// the set of tracks differs, the next shift opens a new undo step.
SInt32 g_shiftRingCurrent = -1;
const void* g_shiftSection = nullptr;
TrackSet g_shiftTracks{};

bool SameTracks(const TrackSet& a, const TrackSet& b) { return std::equal(std::begin(a.bits), std::end(a.bits), std::begin(b.bits)); }

}  // namespace

void ApplyShift(SInt32 ticks)
{
    if (ticks == 0 || !gCurrentTrack) return;
    const SInt32 S = SelStart(), E = SelEnd();
    const TrackSet set = CollectEditTracks();
    const UndoRecord* current = CurrentUndoRecord();
    // A run of shifts, such as repeated nudges, becomes one undo step. The tracks must be the same
    // because the first shift's snapshot covers only those.
    const bool shared = current && current == g_shiftRecord && current->kind == kUndoKindShift && gUndoRing &&
                        gUndoRing->current == g_shiftRingCurrent && g_shiftSection == gCurrentSection &&
                        SameTracks(set, g_shiftTracks);
    // An audio track's audio and automation of the selection move with its events (the amount
    // taken in frames from the selection start; not before the section's start).
    auto shiftAudio = [&] {
        Handle audio = gCurrentTrack->audio.get();
        // Only tracks of kind 1 that hold audio go on from here.
        if (gCurrentTrack->kind != 1 || !audio) return;
        const SInt32 to = std::max<SInt32>(1, static_cast<SInt32>(std::clamp<SInt64>(SInt64(S) + ticks, 1, 0x7FFFFFFE)));
        const float rate = AudioBlockRate(audio);
        const SInt64 from = RegionFrameOfTick(S, rate);
        // The amount is the difference between two converted positions, and it starts from the
        // clamped target, so audio near the beginning does not move further back than tick 1.
        ShiftTrackAudioRange(S, E, from, RegionFrameOfTick(E, rate), RegionFrameOfTick(to, rate) - from);
        const float automationRate = AutomationRate(gCurrentTrack->audio.get());
        const SInt64 a = TickToAutomationFrame(S, automationRate);
        ShiftTrackAutomation(a, TickToAutomationFrame(E, automationRate), TickToAutomationFrame(to, automationRate) - a);
    };
    auto shift = [&] {
        std::vector<UInt8> body;
        if (!ReadEventBody(gCurrentTrack->events.get(), &body)) return;
        bool changed = false;
        SInt32 latestEnd = 0;
        for (size_t at : Offsets(body)) {
            SeqEvent* e = At(body, at);
            const SInt32 t = SInt32(e->tick);
            if (t < S || t >= E || !gEditEventFilter(e)) continue;
            // Events that would go before tick 1 gather there: tick 5 shifted by -10 lands on 1.
            e->tick = static_cast<UInt32>(std::clamp<SInt64>(SInt64(t) + ticks, 1, 0x7FFFFFFE));
            if (IsNote(e) || IsSectionPlay(e))
                latestEnd = std::max<SInt32>(latestEnd, SInt32(std::min<SInt64>(0x7FFFFFFE, SInt64(e->tick) + NoteDuration(e))));
            changed = true;
        }
        if (!changed) return;
        SortEventBody(body);
        StoreBody(body, latestEnd);
    };
    // The undo step already holds the state from before the first shift, so the tracks are changed
    // without a new snapshot.
    if (shared) {
        const UInt32 number = gCurrentTrack->number;
        ForEachEditTrack(set, [&](unsigned) {
            if (gCurrentTrack->events.get()) shift();
        });
        SelectEditTrack(number);
        MarkDocumentDirty();
    } else if (!EditEveryTrack(kUndoKindShift, shift)) {
        return;
    }
    {
        // A pass of its own, because the event passes above skip tracks without an event list, and
        // those may still hold audio.
        const UInt32 number = gCurrentTrack->number;
        ForEachEditTrack(set, [&](unsigned) { shiftAudio(); });
        SelectEditTrack(number);
    }
    // Read after the edit, so that it names the step just made or joined.
    g_shiftRecord = CurrentUndoRecord();
    g_shiftRingCurrent = gUndoRing ? gUndoRing->current : -1;
    g_shiftSection = gCurrentSection;
    g_shiftTracks = set;
    // The selection travels with the events, so the next shift takes hold of the same ones.
    SetTimeSelection(std::max<SInt32>(1, SInt32(std::clamp<SInt64>(SInt64(S) + ticks, 1, 0x7FFFFFFE))),
                     std::max<SInt32>(1, SInt32(std::clamp<SInt64>(SInt64(E) + ticks, 1, 0x7FFFFFFE))));
    RefreshSongViews(false);
}

void NudgeSelection(int direction, bool wholeSelection)
{
    const SInt32 S = SelStart(), E = SelEnd();
    if (wholeSelection) {
        // The selection window steps by its own length; from the song's first tick it cannot
        // step earlier.
        const SInt32 length = std::max<SInt32>(1, E - S);
        if (direction <= 0 && S <= 1) return;
        // From 100 to 300, forward gives 300 to 500; backward would start at -100 and is held to
        // 1, giving 1 to 201.
        const SInt32 start = direction > 0 ? S + length : std::max<SInt32>(1, S - length);
        SetTimeSelection(start, start + length);
        DeselectAllEventsInPanes();
    } else {
        const SInt32 d = NudgeAmount(direction);
        if (IsSelectionNonEmpty()) {
            ApplyShift(d);
        } else {
            SetTimeSelectionToPoint(std::max<SInt32>(1, S + d));
        }
    }
    RefreshSongViews(false);
    RedrawSequenceWindow();
}

// ---- Shuffle ------------------------------------------------------------------------------------

std::vector<std::pair<SInt32, SInt32>> NoteGroupsInSelection()
{
    // Each pair is a group's start and the end of its longest-reaching note. Notes 100 to 200, 150
    // to 260 and 300 to 400 give {100, 260} and {300, 400} when no pitch bend is in force.
    std::vector<std::pair<SInt32, SInt32>> groups;
    std::vector<UInt8> body;
    if (!gCurrentTrack || !ReadEventBody(gCurrentTrack->events.get(), &body)) return groups;
    const SInt32 S = SelStart(), E = SelEnd();
    SInt32 bend = 0;  // the pitch bend in force, from centre
    for (size_t at : Offsets(body)) {
        const SeqEvent* e = At(body, at);
        const SInt32 t = SInt32(e->tick);
        if (t >= E) break;
        // Bends before the selection are followed too, since one may still be in force when it
        // begins. The two data bytes form a 14-bit value whose centre is 8192.
        if ((e->status & 0xF0) == 0xE0) bend = SInt32(e->data[0] | (e->data[1] << 7)) - 8192;
        if (t < S || !IsNote(e) || !gEditNoteFilter(e)) continue;
        const SInt32 end = SInt32(std::min<SInt64>(0x7FFFFFFE, SInt64(t) + NoteDuration(e)));
        // A note joins the group while it starts before the group's end, or while a bend holds.
        if (!groups.empty() && (t < groups.back().second || bend != 0))
            groups.back().second = std::max(groups.back().second, end);
        else
            groups.push_back({t, end});
    }
    return groups;
}

void ShuffleNotes()
{
    const SInt32 S = SelStart(), E = SelEnd();
    if (E <= S) return;
    EditEveryTrack(kClearUndo, [&] {
        std::vector<std::pair<SInt32, SInt32>> groups = NoteGroupsInSelection();
        // With fewer than two groups there is nothing to reorder, and the track is left untouched.
        if (groups.size() < 2) return;
        std::vector<UInt8> aside;
        if (!ReadEventBody(gCurrentTrack->events.get(), &aside)) return;
        const SInt32 n = SInt32(groups.size());
        // Each group swaps with one at or before it: every order is as likely (swapping every
        // group with any other favours some orders, and with two groups can keep returning the
        // order it started from).
        for (SInt32 k = 1; k < n; ++k) std::swap(groups[size_t(k)], groups[size_t(RandomIndex(k + 1))]);
        // Only what the groups hold moves: the events between groups stay where they are
        // (clearing the whole selection would lose them).
        auto inGroup = [&](SInt32 t) {
            for (const auto& [a, b] : groups)
                if (t >= a && t < b) return true;
            return false;
        };
        // Collected in body order, as Without requires.
        std::vector<size_t> moving;
        for (size_t at : Offsets(aside))
            if (SInt32(At(aside, at)->tick) >= S && inGroup(SInt32(At(aside, at)->tick)) && gEditEventFilter(At(aside, at)))
                moving.push_back(at);
        std::vector<UInt8> body = Without(aside, moving);
        // Groups are laid end to end from S, so the gaps between them close. With S = 100,
        // swapping {100, 260} and {300, 400} puts the second group at 100 to 200 and the first at
        // 200 to 360.
        SInt32 P = S, latestEnd = 0;
        for (const auto& [a, b] : groups) {
            for (size_t at : Offsets(aside)) {
                const SeqEvent* e = At(aside, at);
                const SInt32 t = SInt32(e->tick);
                if (t < a || t >= b || t < S || !gEditEventFilter(e)) continue;
                const auto* bytes = reinterpret_cast<const UInt8*>(e);
                const size_t p = body.size();
                body.insert(body.end(), bytes, bytes + EventSize(e));
                // Fetched after the insertion, which may have moved the body's storage. The source
                // pointer stays good because `aside` does not change.
                SeqEvent* copy = At(body, p);
                copy->tick = static_cast<UInt32>(P + (t - a));
                if (IsNote(copy)) latestEnd = std::max<SInt32>(latestEnd, SInt32(copy->tick) + SInt32(NoteDuration(copy)));
            }
            P += b - a;
        }
        // The copies were appended behind the events that stayed, so the body is out of order
        // until now.
        SortEventBody(body);
        StoreBody(body, latestEnd);
    });
    SetTimeSelection(S, E);
    DeselectAllEventsInPanes();
    RefreshSongViews(false);
}

// ---- Extract Data -------------------------------------------------------------------------------

namespace {

bool InScale(int key, int tonic, const UInt8 table[16])
{
    int pc = 0;
    // The key's distance above the tonic within an octave. The second remainder handles keys below
    // the tonic, where the first one can be negative.
    const int want = ((key - tonic) % 12 + 12) % 12;
    // table[0] is the number of steps and the entries after it are their sizes in semitones. Steps
    // 2, 2, 1 give the tones 0, 2, 4, 5. The limit of 15 keeps the index inside the 16 entries.
    for (int i = 0; i <= table[0] && i < 15; ++i) {
        if (pc == want) return true;
        if (i < table[0]) pc += table[1 + i];
    }
    return false;
}

// A filter is a plain function pointer, so ExtractFilter finds its settings and the filter it
// narrows in these two variables. They are meaningful only while RunExtract runs.
const ExtractSettings* g_extract = nullptr;
EventFilter g_extractOuter = nullptr;
bool ExtractFilter(const SeqEvent* e) { return g_extractOuter(e) && ExtractTakes(*g_extract, e); }

}  // namespace

bool ExtractTakes(const ExtractSettings& s, const SeqEvent* e)
{
    const UInt8 kind = e->status & 0xF0;
    // Events with a status below 0x80 pass whatever the chosen channel.
    if ((s.flags & kExtractOneChannel) && kind >= 0x80 && (e->status & 0x0F) != s.channel) return false;
    switch (kind) {
    case 0x90: {
        if (!(s.mask & kExtractNotes)) return false;
        const int key = e->data[0] & 0x7F;
        if (s.flags & kExtractFromRange) return key >= s.low && key <= s.high;
        UInt8 table[16];
        ScaleTableOfId(s.scaleId, table);
        // Without kExtractFromRange the notes taken are those outside the scale.
        return !InScale(key, s.tonic, table);
    }
    case 0xA0: return (s.mask & kExtractPolyTouch) != 0;
    case 0xB0:
        // Controller 1 has a mask bit of its own; it also goes along with the controllers in
        // general, unless those are limited to the two listed.
        if (e->data[0] == 1) return (s.mask & kExtractModulation) || ((s.mask & kExtractControllers) && !(s.flags & kExtractOnlyControllers));
        return (s.mask & kExtractControllers) &&
               (!(s.flags & kExtractOnlyControllers) || e->data[0] == s.controllers[0] || e->data[0] == s.controllers[1]);
    case 0xC0: return (s.mask & kExtractProgram) != 0;
    case 0xD0: return (s.mask & kExtractAftertouch) != 0;
    case 0xE0: return (s.mask & kExtractPitchBend) != 0;
    case 0x40: return (s.mask & kExtractSysEx) != 0;
    default: return false;
    }
}

void RunExtract(const ExtractSettings& s)
{
    if (!RequireTimeSelection() || !gCurrentTrack) return;
    const SInt32 S = SelStart(), E = SelEnd();
    g_extract = &s;
    g_extractOuter = gEditEventFilter;
    // From here to the restoring lines below there must be no early return. A filter left in place
    // would read settings that are gone, and the next extraction would take ExtractFilter as its
    // own outer filter and call itself without end.
    gEditEventFilter = ExtractFilter;
    const UInt8 low = gSelectionLowKey, high = gSelectionHighKey;
    if (s.flags & kExtractFromRange) {
        gSelectionLowKey = std::min(s.low, s.high);
        gSelectionHighKey = std::max(s.low, s.high);
    }
    // Only what the extraction takes goes onto the clipboard; a refused undo step leaves the
    // user's clipboard as it was.
    EventClipboard taken;
    const bool copied = CopySelectionInto(&taken);
    bool done = copied;
    // A plain extraction changes no track, so it opens no undo step.
    if (copied && (s.mask & kExtractCut))
        done = EditEveryTrack(kExtractUndo, [&] { DeleteEventsInRange(S, E, ExtractFilter); });
    if (done) gEventClipboard = std::move(taken);
    gEditEventFilter = g_extractOuter;
    gSelectionLowKey = low;
    gSelectionHighKey = high;
    g_extract = nullptr;
    RefreshSongViews(false);
}

// ---- Paste And ----------------------------------------------------------------------------------

int FoldPitch(int p)
{
    // Folds by whole octaves into the lowest or highest twelve keys, so the pitch keeps its name:
    // -1 becomes 11, -13 also 11, 128 becomes 116 and 140 also 116.
    if (p < 0) return 11 - ((-p - 1) % 12);
    if (p > 127) return 116 + ((p - 128) % 12);
    return p;
}

namespace {

// The pitches of a scale's tones from the tonic, one octave.
std::vector<int> ScaleTones(int tonic, const UInt8 table[16])
{
    std::vector<int> tones;
    int pc = 0;
    for (int i = 0; i < table[0] && i < 15; ++i) {
        tones.push_back(((tonic + pc) % 12 + 12) % 12);
        pc += table[1 + i];
    }
    // Sorted from pitch class 0, not from the tonic, because the index functions below count
    // octaves from multiples of 12.
    std::sort(tones.begin(), tones.end());
    // An empty table yields the tonic alone; the functions below divide by the number of tones and
    // need at least one.
    if (tones.empty()) tones.push_back(((tonic % 12) + 12) % 12);
    return tones;
}

// The index of the scale tone at or below `key`, counted over every octave.
int ToneIndexBelow(int key, const std::vector<int>& tones)
{
    const int n = int(tones.size());
    // Division rounded down, also for negative keys: -1 and -12 both lie in octave -1, and -13 in
    // octave -2.
    const int octave = (key >= 0 ? key / 12 : -((11 - key) / 12));
    const int pc = key - octave * 12;
    int i = n - 1;
    while (i > 0 && tones[size_t(i)] > pc) --i;
    // The tone below is then the last one of the octave before. With seven tones starting at 2,
    // key 60 gives 5 * 7 - 1 = 34.
    if (tones[size_t(i)] > pc) return octave * n - 1;  // below the octave's first tone
    return octave * n + i;
}

int ToneAt(int index, const std::vector<int>& tones)
{
    const int n = int(tones.size());
    // Rounded down as well: with seven tones, index -1 is the last tone of octave -1.
    const int octave = index >= 0 ? index / n : -((n - 1 - index) / n);
    return octave * 12 + tones[size_t(index - octave * n)];
}

// The scale tone nearest the key (the lower one when both are as near), as an index.
int NearestToneIndex(int key, const std::vector<int>& tones)
{
    const int below = ToneIndexBelow(key, tones);
    // With the tones 0, 2, 4, 5, 7, 9, 11, key 61 is one away from both 60 and 62 and goes to 60.
    return key - ToneAt(below, tones) <= ToneAt(below + 1, tones) - key ? below : below + 1;
}

}  // namespace

int ScaleStepsBetween(int from, int to, int tonic, const UInt8 table[16])
{
    const std::vector<int> tones = ScaleTones(tonic, table);
    // Both ends are first drawn to their nearest tones. In the scale 0, 2, 4, 5, 7, 9, 11, from 60
    // to 64 is 2 steps.
    return NearestToneIndex(to, tones) - NearestToneIndex(from, tones);
}

int MoveByScaleSteps(int key, int steps, int tonic, const UInt8 table[16])
{
    const std::vector<int> tones = ScaleTones(tonic, table);
    // A key outside the scale lands on a tone of it even for 0 steps, before folding. In that same
    // scale, 61 moved by 2 steps goes by way of 60 to 64.
    return FoldPitch(ToneAt(NearestToneIndex(key, tones) + steps, tones));
}

void PasteRepeated(const PasteAndSettings& s)
{
    if (!gEventClipboard.valid || gEventClipboard.kind != 1 || gEventClipboard.content.empty() || !gCurrentTrack) return;
    const SInt32 S = SelStart(), selectionEnd = SelEnd(), L = gEventClipboard.end - gEventClipboard.start;
    const SInt32 sectionEnd = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 0;
    // Counted in 64 bits, since up to 5000 copies of a long clipboard can pass the 32-bit range.
    // In a mode without a case below, the area holds a single copy.
    SInt64 areaEnd = S + SInt64(L);
    switch (s.mode) {
    case kPasteTimes: areaEnd = S + SInt64(std::clamp<SInt32>(s.count, 1, 5000)) * L; break;
    case kPasteForSelection: areaEnd = selectionEnd; break;
    case kPasteUntilSectionEnd: areaEnd = sectionEnd; break;
    default: break;
    }
    const SInt32 E = SInt32(std::min<SInt64>(areaEnd, 0x7FFFFFFE));
    // An L of 0 would keep the paste loop from ever moving on.
    if (E <= S || L <= 0) return;
    UInt8 table[16];
    ScaleTableOfId(s.scaleId, table);
    // Semitones when chromatic, otherwise scale steps; `by` below is in the same unit.
    const int interval = s.chromatic ? int(s.toNote) - int(s.fromNote) : ScaleStepsBetween(s.fromNote, s.toNote, s.tonic, table);
    const EventClipboard original = gEventClipboard;
    g_undoKind = kPasteUndo;
    // One undo step is opened before the loop and covers all the copies.
    if (!DoUndoableTrackEditWithSet(BeginKindUndo, PasteDestinationSet(original))) return;
    // A long run of copies can be stopped between two copies; what was pasted stays.
    const bool progress = (SInt64(E) - S) / L > 100 && BeginProgress(kWorkingMessage, 0, SInt64(E) - S, 0) == noErr;
    gStopFlag = 0;
    int copy = 0;
    for (SInt32 P = S; P < E && !gStopFlag; P += L, ++copy) {
        // With L = 960 and 300 ticks left, the last copy keeps only the events that start in its
        // first 300 ticks.
        const SInt32 end = std::min<SInt32>(L, E - P);  // the last copy ends at the area's end
        EventClipboard piece = original;
        piece.end = piece.start + end;
        for (ClipboardTrack& t : piece.content) {
            std::vector<UInt8> kept;
            for (size_t at = 0; at < t.events.size();) {
                auto* e = reinterpret_cast<SeqEvent*>(t.events.data() + at);
                const size_t size = EventSize(e);
                at += size;
                const SInt32 rel = SInt32(e->tick) - piece.start;
                if (rel >= end) continue;
                const size_t p = kept.size();
                kept.insert(kept.end(), reinterpret_cast<UInt8*>(e), reinterpret_cast<UInt8*>(e) + size);
                // Located by offset after the insertion, which may have moved the storage of
                // `kept`.
                auto* c = reinterpret_cast<SeqEvent*>(kept.data() + p);
                if (!IsNote(c)) continue;
                // A note reaching past the paste area is cut at its end.
                if (SInt64(P) + rel + NoteDuration(c) > E) WriteNoteDuration(c, SInt64(E) - P - rel);
                if (s.transpose) {
                    // Copy k (from 1) is transposed by k intervals.
                    const int key = c->data[0] & 0x7F, by = (copy + 1) * interval;
                    // Worked out from the original key, not from the previous copy, so folding
                    // does not add up from copy to copy.
                    c->data[0] = static_cast<UInt8>(s.chromatic ? FoldPitch(key + by) : MoveByScaleSteps(key, by, s.tonic, table));
                }
            }
            t.events = std::move(kept);
        }
        // The place of the paste is handed to PasteTracks through the selection, which is put back
        // after the loop.
        SetTimeSelectionToPoint(P);
        const OSErr err = PasteTracks(piece, false);
        // An error ends the run but not the function: earlier copies stay, and the progress
        // window, selection and section length are still dealt with below.
        if (err != noErr) {
            SongReportError(err);
            break;
        }
        if (progress && SetProgressPosition(SInt64(P) + L - S) == kProgressStopped) break;
    }
    if (progress) CloseProgressWindow();
    SetTimeSelection(S, selectionEnd);
    RecalcSectionLength();
    MarkDocumentDirty();
    RefreshSongViews(true);
}
