/*
 * Carries out Copy, Cut, Clear, Paste, Duplicate, Merge and Delete on the current edit target:
 * mixer channels, conductor lanes or track events. A copy fills an EventClipboard with each
 * track's events, settings and shown automation; a paste shifts those track numbers to the
 * destination and writes at the selection start. Edits take their undo record before changing
 * anything and do not run without it. Many helpers work on gCurrentTrack, so loops over tracks
 * select each one in turn and reselect the earlier track afterwards. Duplicate and Merge fill a
 * clipboard of their own and leave gEventClipboard as it was.
 */
#include "editors/sequence/EventClipboard.h"

#include <algorithm>
#include <cstring>

#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/LaneClipboard.h"
#include "editors/sequence/RangeEngines.h"
#include "compose/GeneratorRecord.h"
#include "editors/edit_services.h"
#include "editors/undo_services.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/MixerChannels.h"
#include "plugins/mixer/MixerWindow.h"
#include "songdb/MixerTable.h"
#include "songdb/SectionCopy.h"
#include "plugins/PluginTable.h"
#include "plugins/PluginTable.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// Holds one copy at a time: each new copy empties it first, so a copy that fails leaves it
// invalid, not with its former content.
EventClipboard gEventClipboard;

bool IsClipboardSection(Handle) { return false; }

namespace {

bool IsNote(const SeqEvent* e) { return (e->status & 0xF0) == 0x90; }
// The low four bits of the status are masked off first. Besides notes, events of status 0x50 carry
// a length and are cut at the selection end too.
bool HasLength(const SeqEvent* e) { return IsNote(e) || (e->status & 0xF0) == 0x50; }

// Takes the settings by value, so they stay usable after the source track is changed or deleted.
// Of the play flags only the bound bit is kept.
ClipboardTrackSettings SettingsOf(const TrackRecord* t)
{
    ClipboardTrackSettings s{};
    std::memcpy(s.name, t->name, sizeof s.name);
    s.kind = t->kind;
    s.bound = t->playFlags & kTrackBound;
    s.portKind = t->portKind;
    s.portChannel = t->portChannel;
    s.midiChannel = t->midiChannel;
    s.program = t->program;
    s.editChannel = t->editChannel;
    s.layerCount = t->layerCount;
    for (int i = 0; i < 8; ++i) s.outputLayers[i] = t->outputLayers[i];
    s.outputName = t->outputName;
    s.colour = t->colour;
    s.programSetKey = t->programSetKey;
    s.transpose = t->transpose;
    s.velocityOffset = t->velocityOffset;
    s.playQuantize = t->playQuantize;
    return s;
}

// A track counts as empty with no event block, with a block no larger than the end marker, or when
// its first event has tick 0.
bool HasNoEvents(const TrackRecord* t)
{
    Handle h = t->events.get();
    return !h || GetHandleSize(h) < Size(kEndMarkerSize) + 1 || reinterpret_cast<const SeqEvent*>(*h)->tick == 0;
}

bool IsBlankOrUntitled(const char name[32])
{
    // The name is a fixed 32 bytes that need not end in a zero. Trailing blanks and zeros are
    // dropped and the rest gets a length byte in front, the form IsUntitledName takes; hence 33
    // bytes.
    unsigned char p[33];
    UInt32 n = 32;
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == 0)) --n;
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p + 1, name, n);
    return n == 0 || IsUntitledName(p);
}

// An empty MIDI track without loops and not bound to a mixer channel takes over the settings of
// the track its material came from. A source bound to a MIDI mixer channel binds it to the same
// channel: the clipboard comes from this song, whose mixer still holds that channel.
// A track replaced whole takes the settings and name whatever it was bound to.
void TakeOverSettings(TrackRecord* t, const ClipboardTrackSettings& s, bool whole = false)
{
    // Settings pass only between tracks of kind 0; an audio track at either end keeps its own.
    if (t->kind != 0 || s.kind != 0) return;
    if (!whole && (t->loops.get() || (t->playFlags & kTrackBound))) return;
    // A blank or untitled source name does not overwrite the destination's, except when the track
    // is replaced whole.
    if (whole || !IsBlankOrUntitled(s.name)) std::memcpy(t->name, s.name, sizeof t->name);
    t->portKind = s.portKind;
    t->portChannel = s.portChannel;
    t->midiChannel = s.midiChannel;
    t->program = s.program;
    t->editChannel = s.editChannel;
    t->layerCount = s.layerCount;
    for (int i = 0; i < 8; ++i) t->outputLayers[i] = s.outputLayers[i];
    t->outputName = s.outputName;
    t->colour = s.colour;
    t->programSetKey = s.programSetKey;
    t->transpose = s.transpose;
    t->velocityOffset = s.velocityOffset;
    t->playQuantize = s.playQuantize;
    // Only the bound bit is replaced; the destination's other play flags stay as they are.
    t->playFlags = static_cast<UInt8>((t->playFlags & ~kTrackBound) | s.bound);
    UpdateTrackOutputKind();
}

// Appends the events of start..end, end excluded, that pass the edit filter. For a selection of
// 100..200, a note at 180 lasting 50 is cut to 20, and one at 80 lasting 50 becomes a note at 100
// lasting 30. With "in selection only" the first keeps its full length and the second is left out.
void CopyTrackEvents(const std::vector<UInt8>& body, SInt32 start, SInt32 end, std::vector<UInt8>* out)
{
    const bool onlyInside = (gEditOptionBits & kEditInSelectionOnly) != 0;
    for (size_t at = 0; at < body.size();) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        const UInt32 size = EventSize(e);
        // Advanced before any test, so that a filtered event cannot hold the loop in place.
        at += size;
        const SInt32 t = SInt32(e->tick);
        // Stopping here relies on the body being in tick order.
        if (t >= end) break;
        if (!gEditEventFilter(e)) continue;
        const auto* bytes = reinterpret_cast<const UInt8*>(e);
        if (t >= start) {
            // The position is kept as an offset because the insert can move the vector's storage;
            // the pointer is taken afterwards.
            const size_t p = out->size();
            out->insert(out->end(), bytes, bytes + size);
            auto* c = reinterpret_cast<SeqEvent*>(out->data() + p);
            // Without "in selection only" what reaches past the selection is cut at its end.
            if (HasLength(e) && !onlyInside && SInt64(t) + NoteDuration(e) > end) WriteNoteDuration(c, end - t);
        } else if (IsNote(e) && !onlyInside && SInt64(t) + NoteDuration(e) > start) {
            // A note sounding into the selection is copied from the selection start.
            const size_t p = out->size();
            out->insert(out->end(), bytes, bytes + size);
            auto* c = reinterpret_cast<SeqEvent*>(out->data() + p);
            c->tick = static_cast<UInt32>(start);
            // The sum is made in 64 bits so that a very long note cannot overflow before it is
            // limited to the end.
            WriteNoteDuration(c, std::min<SInt64>(SInt64(t) + NoteDuration(e), end) - start);
        }
    }
    // The notes moved to the selection start can come out of order.
    SortEventBody(*out);
}

// Copied byte by byte because the pane row gives the 16-bit field no guaranteed alignment.
SInt16 RowController(int row)
{
    SInt16 controller = 0;
    std::memcpy(&controller, PaneRow(row) + kPaneController, 2);
    return controller;
}

bool IsTrackRowOf(int row, unsigned number)
{
    return static_cast<SInt8>(PaneRow(row)[kPaneSource]) == 0 && PaneRow(row)[kPaneTrack] == number;
}

bool IsSequenceTarget() { return gEditTarget == kTargetSequence || gEditTarget == kTargetDataLane; }

// The automation lanes the sequence window shows for the current (audio) track: their points
// of the range go with the copy.
void CopyShownAutomation(SInt32 start, SInt32 end, ClipboardTrack* into)
{
    const TrackRecord* t = gCurrentTrack;
    Handle state = t && t->kind == 1 ? t->audio.get() : nullptr;
    // The size is checked before the automation slot is read from the block; an audio track with a
    // shorter state contributes no automation.
    if (!state || GetHandleSize(state) < kChannelAudioStateSize || !IsSequenceTarget()) return;
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    const float rate = AutomationRate(state);
    const SInt64 a = TickToAutomationFrame(start, rate), b = TickToAutomationFrame(end, rate);
    // The same lane can be open in several rows; remembering each index and controller pair keeps
    // its points from being copied twice.
    std::vector<std::pair<int, int>> lanes;
    for (int i = 0; i < gLaneRowCount; ++i) {
        const int index = DataLaneIndexOf(PaneKind(i));
        if (!IsTrackRowOf(i, t->number) || !IsAutomationLaneIndex(index)) continue;
        const std::pair<int, int> lane{index, RowController(i)};
        if (std::find(lanes.begin(), lanes.end(), lane) != lanes.end()) continue;
        lanes.push_back(lane);
        const std::vector<AutomationRecord> points = CopyAutomationRange(list, index, lane.second, a, b);
        into->automation.insert(into->automation.end(), points.begin(), points.end());
    }
    // The lanes were appended one after another, so they are merged into one time order here;
    // points at equal times keep their lane order.
    std::stable_sort(into->automation.begin(), into->automation.end(),
                     [](const AutomationRecord& x, const AutomationRecord& y) { return x.time < y.time; });
    // The points are in frames, not ticks, so the rate and the length in frames travel with them
    // to PasteTrackAutomation.
    into->automationRate = rate;
    into->automationFrames = b - a;
}

// In the sequence window this is the track of the current pane; elsewhere it is the lowest
// selected number, then the current track, then 0.
UInt8 FirstDestinationTrack()
{
    if ((gEditTarget == kTargetSequence || gEditTarget == kTargetDataLane) && gLaneRowCount > 0)
        return CurrentPaneTrack();
    for (unsigned n = 0; n < 99; ++n)
        if (IsTrackNumberInSelection(n)) return static_cast<UInt8>(n);
    return static_cast<UInt8>(gCurrentTrack ? gCurrentTrack->number : 0);
}

// Names the tracks a paste will write to, for the undo record. It has to use the same arithmetic
// as PasteTracks, or a track would be changed without being saved.
TrackSet DestinationSet(const EventClipboard& from)
{
    TrackSet set{};
    const int offset = int(FirstDestinationTrack()) - int(from.content.empty() ? 0 : from.content.front().number);
    // The spacing between tracks is kept: tracks 3 and 5 pasted at 10 go to 10 and 12. Numbers
    // wrap at 99, so 95 with an offset of 7 lands on 3; adding 99 before the second remainder
    // keeps the result from being negative.
    for (const ClipboardTrack& t : from.content) TrackSetAdd(set, static_cast<unsigned>(((int(t.number) + offset) % 99 + 99) % 99));
    RecomputeTrackSetBounds(set);
    return set;
}

// The undo calls take a function without arguments, so each task number has a small function of
// its own.
void BeginCutUndo() { BeginUndoTask(13); }
void BeginPasteUndo() { BeginUndoTask(4); }
void BeginMergeUndo() { BeginUndoTask(5); }
void BeginDuplicateUndo() { BeginUndoTask(60); }

// Clears the selection from the edit tracks (the undo snapshot already taken).
void ClearEditTracks(const TrackSet& set, bool keepName)
{
    // Remembered because the loop makes each edit track the current one.
    const UInt32 current = gCurrentTrack->number;
    ForEachEditTrack(set, [&](unsigned number) {
        // A track shown only in data lanes loses only those lanes' data.
        bool noteRow = gLaneRowCount == 0 || !(gEditTarget == kTargetSequence || gEditTarget == kTargetDataLane);
        // Outside the sequence window, or with no lane rows, the whole track is cleared; otherwise
        // one row showing the track's notes is enough for that.
        for (int i = 0; i < gLaneRowCount && !noteRow; ++i)
            noteRow = PaneRow(i)[kPaneTrack] == number && PaneShowsNotes(i);
        if (noteRow) {
            ClearTrackRange(0, false, keepName);
            // The automation lanes shown for the track lose their points of the range too.
            for (int i = 0; i < gLaneRowCount; ++i)
                if (IsTrackRowOf(i, number) && IsAutomationLaneIndex(DataLaneIndexOf(PaneKind(i))))
                    ClearLaneRange(DataLaneIndexOf(PaneKind(i)), RowController(i));
            return;
        }
        for (int i = 0; i < gLaneRowCount; ++i) {
            if (PaneRow(i)[kPaneTrack] != number) continue;
            ClearLaneRange(DataLaneIndexOf(PaneKind(i)), RowController(i));
        }
    });
    SelectEditTrack(current);
    RecalcSectionLength();
}

// Returns false when there is no time selection or the undo record could not be made. Merge relies
// on that to stop before it pastes anything.
bool ClearWithUndo(void (*begin)(), bool keepName)
{
    if (!RequireTimeSelection()) return false;
    // The set is collected once, so the tracks saved for undo are the ones cleared.
    const TrackSet set = CollectEditTracks();
    // Without its undo record a clear would destroy the material for good: it does not run.
    if (!DoUndoableTrackEditWithSet(begin, set)) return false;
    ClearEditTracks(set, keepName);
    DeleteSelectedDrumRowsAfterClear();
    return true;
}

}  // namespace

// Leaves a complete copy marked valid, or an empty clipboard and false. The events of each edit
// track are read through gCurrentTrack, which the loop sets, and the earlier track is selected
// again at the end.
bool CopySelectionInto(EventClipboard* into)
{
    *into = EventClipboard{};
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    // An empty or reversed selection copies nothing, and the current track is needed below for its
    // number.
    if (start >= end || !gCurrentTrack) return false;
    into->target = gEditTarget;
    into->start = start;
    into->end = end;
    // Kept so that a later paste can tell whether the copy spanned the whole section; 0 without a
    // section.
    into->sectionLength = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 0;
    into->pitchLow = gSelectionLowKey;
    into->pitchHigh = gSelectionHighKey;
    into->tracks = CollectEditTracks();
    const UInt32 current = gCurrentTrack->number;
    bool failed = false;
    ForEachEditTrack(into->tracks, [&](unsigned number) {
        std::vector<UInt8> body;
        if (!ReadEventBody(gCurrentTrack->events.get(), &body)) {
            // The return leaves only this track's call, so the flag carries the failure out of the
            // loop.
            failed = true;
            return;
        }
        ClipboardTrack t;
        t.number = static_cast<UInt8>(number);
        t.settings = SettingsOf(gCurrentTrack);
        CopyTrackEvents(body, start, end, &t.events);
        CopyShownAutomation(start, end, &t);
        into->content.push_back(std::move(t));
    });
    SelectEditTrack(current);
    // One unreadable track discards the whole copy, so that a cut cannot clear material that was
    // not copied.
    if (failed || into->content.empty()) {
        *into = EventClipboard{};
        return false;
    }
    // Set last, because Paste goes by this flag.
    into->valid = true;
    return true;
}

namespace {

// The Mixer's Copy: the whole table goes onto the clipboard; Paste takes its selected main
// channels.
bool CopyMixerInto(EventClipboard* into)
{
    *into = EventClipboard{};
    if (!gMixerTable) return false;
    Handle copy = nullptr;
    SectionCopyContext context;
    const OSErr err = CopyMixerTable(&context, &copy, kChainDuplicate, nullptr);
    if (err != noErr) {
        // A failed copy may have built part of the table, which is released here.
        DisposeDetachedMixerTable(copy);
        SongReportError(err);
        return false;
    }
    // The clipboard owns this detached table. Copies of the clipboard share it, and the deleter
    // releases it when the last one goes or is overwritten.
    into->mixer = std::shared_ptr<Ptr>(copy, [](Handle h) { DisposeDetachedMixerTable(h); });
    // Kind 3 is what sends PasteClipboard to the mixer.
    into->kind = 3;
    into->target = gEditTarget;
    // The channel counts at the time of copying are kept because the song's own may have changed
    // by the time of the paste, which is given the main count.
    into->mixerMain = gMainChannelCount;
    into->mixerAux = gAuxChannelCount;
    into->valid = true;
    return true;
}

// The Mixer's Clear: its selected main channels go.
void ClearMixerChannels(UndoEditFn begin)
{
    // With no channel flagged it returns before the undo call, so no undo step is made for
    // nothing.
    if (CountMixerChannelsWithFlag(7) == 0) return;
    if (!DoUndoableTimeEdit(begin)) return;
    if (gTransportRunning) StopTransport();
    RefreshMixerRouting(7);
    FitMixerWindowHeight();
    InvalidateMixerWindow();
}

void PasteMixerClipboard()
{
    if (!DoUndoableTimeEdit(BeginPasteUndo)) return;
    // Playback stops after the undo record is made and before the channels change; a refused undo
    // leaves it running.
    if (gTransportRunning) StopTransport();
    const OSErr err = PasteMixerChannels(gEventClipboard.mixer.get(), gEventClipboard.mixerMain);
    if (err != noErr) SongReportError(err);
}

}  // namespace

void CopySelection()
{
    if (gEditTarget == kTargetMixer) {
        CopyMixerInto(&gEventClipboard);
        return;
    }
    if (IsConductorLaneTarget()) {
        // The conductor target is copied without a time selection; a Tempo or Master row needs
        // one.
        if (gEditTarget == kTargetConductor || RequireTimeSelection()) CopyConductorInto(&gEventClipboard);
        return;
    }
    if (!RequireTimeSelection()) return;
    CopySelectionInto(&gEventClipboard);
}

void CutSelection()
{
    if (gEditTarget == kTargetMixer) {
        // The channels are cleared only when the copy succeeded, so a failed cut loses nothing.
        if (CopyMixerInto(&gEventClipboard)) ClearMixerChannels(BeginCutUndo);
        return;
    }
    if (IsConductorLaneTarget()) {
        if ((gEditTarget == kTargetConductor || RequireTimeSelection()) && CopyConductorInto(&gEventClipboard))
            ClearConductorSelection(BeginCutUndo);
        return;
    }
    if (!RequireTimeSelection()) return;
    // The events stay in place unless they reached the clipboard.
    if (!CopySelectionInto(&gEventClipboard)) return;
    // With Alt the gap closes: the time goes with the events.
    if (GetKeyState(VK_MENU) < 0)
        DeleteTime(false, 13);
    else
        ClearWithUndo(BeginCutUndo, false);
}

void ClearSelection()
{
    if (gEditTarget == kTargetMixer) {
        ClearMixerChannels(BeginClearUndo);
        return;
    }
    if (IsConductorLaneTarget()) {
        if (gEditTarget == kTargetConductor || RequireTimeSelection()) ClearConductorSelection(BeginClearUndo);
        return;
    }
    // keepName is true here and false for Cut: the flag goes through to ClearTrackRange.
    ClearWithUndo(BeginClearUndo, true);
}

TrackSet PasteDestinationSet(const EventClipboard& from) { return DestinationSet(from); }

bool ClipboardCoversWholeTracks(const EventClipboard& from)
{
    // A start of 0 or 1 counts as the section's beginning. For a section of 3840 ticks a copy of
    // 1..3840 covers it and one ending at 3839 does not.
    return from.valid && from.start <= 1 && from.end >= from.sectionLength;
}

// Writes each clipboard track at the selection start, replacing the range or, with merge, adding
// to it. An intoTrack of 0..98 sends them all to that one track. The caller must have a current
// track, a clipboard with content and the undo record already made. After an error the loop ends,
// and tracks pasted before it stay changed.
OSErr PasteTracks(const EventClipboard& from, bool merge, int intoTrack, bool replaceWhole)
{
    const UInt32 current = gCurrentTrack->number;
    const int offset = int(FirstDestinationTrack()) - int(from.content.front().number);
    OSErr result = noErr;
    for (const ClipboardTrack& t : from.content) {
        const unsigned destination = intoTrack >= 0 && intoTrack < 99
                                         ? unsigned(intoTrack)
                                         : static_cast<unsigned>(((int(t.number) + offset) % 99 + 99) % 99);
        // Makes the destination the current track, which the calls below write to.
        if (!SelectEditTrack(destination)) {
            result = memFullErr;
            break;
        }
        // Both ends must be of kind 0; any other pair has only its range replaced.
        const bool whole = replaceWhole && gCurrentTrack->kind == 0 && t.settings.kind == 0;
        // Replaced whole: its events, loops and other data go, and the sub-section references
        // with them.
        if (whole) ClearTrackContents();
        // Tested after a whole clear and before the paste, since the pasted events would make an
        // empty track look used. When several tracks merge into a new one, the first that brings
        // events settles its settings.
        const bool wasEmpty = HasNoEvents(gCurrentTrack);
        result = PasteEventList(t.events, from.start, from.end, !merge);
        if (result != noErr) break;
        // Automation points fit an audio track only.
        if (!t.automation.empty() && gCurrentTrack->kind == 1) {
            result = PasteTrackAutomation(t.automation, t.automationRate, t.automationFrames, SInt32(gSelectionStart.tick), !merge);
            if (result != noErr) break;
        }
        if (wasEmpty) TakeOverSettings(gCurrentTrack, t.settings, whole);
    }
    // Reached after an error too, so the earlier track is selected again in either case.
    SelectEditTrack(current);
    RecalcSectionLength();
    return result;
}

void PasteClipboard(bool merge)
{
    if (!gEventClipboard.valid) return;
    // Mixer channels paste into the mixer, whichever window is in front.
    if (gEventClipboard.kind == 3) {
        PasteMixerClipboard();
        return;
    }
    if (!gCurrentTrack) return;
    // Lane data goes onto the current data lane; so do events pasted onto the Tempo or Master row.
    if ((gEventClipboard.kind == 2 || IsConductorLaneTarget()) && gEditTarget != kTargetConductor) {
        // The selection moves to the end of the pasted data only on success, so that repeated
        // pastes follow one another; a negative length counts as 0.
        if (PasteLaneData(gEventClipboard, !merge))
            SetTimeSelectionToPoint(SInt32(gSelectionStart.tick) + std::max<SInt32>(0, gEventClipboard.end - gEventClipboard.start));
        return;
    }
    if (gEventClipboard.content.empty()) return;
    const TrackSet set = DestinationSet(gEventClipboard);
    if (!DoUndoableTrackEditWithSet(merge ? BeginMergeUndo : BeginPasteUndo, set)) return;
    // Whole replacement needs a plain paste in the Tracks window of a copy that spanned its
    // section; merging never does it.
    const bool whole = !merge && gEditTarget == kTargetTracks && ClipboardCoversWholeTracks(gEventClipboard);
    // Tracks replaced whole change their records: the engine must not be reading them.
    if (whole && gTransportRunning) StopTransport();
    const OSErr err = PasteTracks(gEventClipboard, merge, -1, whole);
    if (err != noErr) SongReportError(err);
    const SInt32 length = gEventClipboard.end - gEventClipboard.start;
    // Read after PasteTracks, which recalculates the section length, so the limit takes in what
    // was just pasted.
    const SInt32 sectionEnd = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 0x7FFFFFFE;
    // From 960 a paste of 1920 ticks leaves the selection at 2880, or at the section end if that
    // comes first. Without a usable section length there is in effect no limit.
    const SInt32 point = std::min<SInt32>(sectionEnd > 1 ? sectionEnd : 0x7FFFFFFE, SInt32(gSelectionStart.tick) + length);
    SetTimeSelectionToPoint(point);
}

void DuplicateSelection()
{
    if (!RequireTimeSelection()) return;
    const SInt32 a = SInt32(gSelectionStart.tick), c = SInt32(gSelectionEnd.tick);
    EventClipboard copy;
    if (IsConductorLaneTarget() && gEditTarget != kTargetConductor) {
        // The Tempo and Master rows duplicate their own lane.
        if (!CopyConductorInto(&copy)) return;
        // Pasting goes to the selection start, so the selection is moved to its old end first.
        SetTimeSelectionToPoint(c);
        PasteLaneData(copy, true);
        SetTimeSelection(c, c + (c - a));
        return;
    }
    if (!CopySelectionInto(&copy)) return;
    const TrackSet set = DestinationSet(copy);
    // Recorded before the selection moves, so a refused undo leaves it where it was.
    if (!DoUndoableTrackEditWithSet(BeginDuplicateUndo, set)) return;
    SetTimeSelectionToPoint(c);
    const OSErr err = PasteTracks(copy, false);
    if (err != noErr) SongReportError(err);
    // The copy ends up selected, so repeating the command continues the row: 960..1920 becomes
    // 1920..2880.
    SetTimeSelection(c, c + (c - a));
    DeselectAllEventsInPanes();
}

namespace {

bool IsRecordSelected(const TrackRecord* t)
{
    // The number must be in 0..98 and within the set's bounds before its own entry is looked up.
    return t->number < 99 && t->number >= gTrackSelection.first && t->number <= gTrackSelection.last &&
           TrackSetContains(gTrackSelection, t->number);
}

}  // namespace

void DeleteSelectedTracks()
{
    if (!gCurrentSection) return;
    bool any = false;
    // Looks for a selected track first, so that without one there is neither a question nor an
    // undo step.
    for (UInt16 i = 0; i < gCurrentSection->trackCount && !any; ++i)
        if (const TrackRecord* t = GetNthTrackRecord(i)) any = IsRecordSelected(t);
    if (!any || !ConfirmGeneratorTrackChange()) return;
    if (DoUndoableEditAllTracks(BeginDeleteUndo) != noErr) return;
    // The records move in the section block: the engine must not be reading it.
    if (gTransportRunning) StopTransport();
    const UInt32 current = gCurrentTrackNumber;
    // Runs backwards because deleting a record moves the later ones down: with 1 and 3 selected, 3
    // goes first and 1 keeps its index. Going forwards would pass over the record that took the
    // deleted one's place.
    for (int i = int(gCurrentSection->trackCount) - 1; i >= 0; --i) {
        SelectTrackRecord(static_cast<UInt16>(i));
        if (!IsRecordSelected(gCurrentTrack)) continue;
        // The contents are cleared while the record is still there to reach them through.
        ClearTrackContents();
        DeleteCurrentTrackRecord();
    }
    // The map from numbers to records must match the shortened list before a track is selected by
    // number.
    RebuildTrackNumberMap();
    gCurrentTrackNumber = current;
    SelectTrackNumber(current);
    // The plug-in table and the output routing are rebuilt once the deleted tracks' plug-ins are
    // gone.
    RebuildPluginTable();
    UpdatePluginOutputRouting();
    DeleteEmptyTracks();
    RecountArmedTracks();
    RecalcSectionLength();
    MarkDocumentDirty();
    RefreshSongViews(true);
}

void MergeTracksToNew()
{
    if (!RequireTimeSelection() || !gCurrentSection) return;
    // A temporary clipboard of its own: the user's is not touched.
    EventClipboard copy;
    if (!CopySelectionInto(&copy)) return;
    // Alt held (a negative key state) also clears the source range. That comes after the copy, and
    // a refused undo ends the whole command.
    if (GetKeyState(VK_MENU) < 0 && !ClearWithUndo(BeginMergeUndo, true)) return;
    // The first number without a track, or else the first track left empty.
    RebuildTrackNumberMap();
    const UInt32 current = gCurrentTrackNumber;
    const bool unused = FindFreeTrackNumber();
    // FindFreeTrackNumber leaves the number it found in gCurrentTrackNumber; 99 stands for none,
    // as track numbers run 0..98.
    unsigned number = unused ? gCurrentTrackNumber : 99;
    if (!unused && IsCurrentRecordValid() && IsTrackEmpty(true, true)) number = gCurrentTrack->number;
    if (number >= 99) {
        // The search may have changed the current number, so it is put back before the error is
        // reported.
        gCurrentTrackNumber = current;
        SelectTrackNumber(current);
        SongReportError(memFullErr);
        return;
    }
    // The undo record covers the destination alone; an Alt clear has made its own.
    TrackSet set{};
    set.first = set.last = static_cast<UInt8>(number);
    TrackSetAdd(set, number);
    if (!DoUndoableTrackEditWithSet(BeginMergeUndo, set)) return;
    gCurrentTrackNumber = number;
    SelectTrackNumber(number);
    // A number that was free has no record yet. It is created after the undo record, and the map
    // is rebuilt so that it can be selected by number.
    if (!EnsureTrackRecord()) return;
    RebuildTrackNumberMap();
    SelectTrackNumber(number);
    gTrackSelection = set;
    StoreSelectionInSection();
    // Merging is needed here: all copied tracks go to one number, and a replacing paste would wipe
    // out the track before it each time.
    const OSErr err = PasteTracks(copy, true, int(number));
    if (err != noErr) SongReportError(err);
    // The record is looked up again by number, so no pointer from before the paste is relied on.
    if (TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(number))) t->group = 0;
    gCurrentTrackNumber = number;
    SelectTrackNumber(number);
    MarkDocumentDirty();
    RefreshSongViews(true);
}
