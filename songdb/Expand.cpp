// Expand by channel, expand sub-sections and the Expand submenu.

#include "songdb/Expand.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "editors/import_services.h"
#include "editors/undo_services.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/EventRuns.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/TrackLoops.h"
#include "songdb/Undo.h"
#include "songdb/ProgramNames.h"

// Record index of the first track made by the running expansion. The new tracks are taken to be
// the records from here to the end of the section.
SInt32 gFirstNewRecord = 0;

// Handed as a callback to the undoable-edit functions, which take it as the way to open the undo
// task.
void BeginExpandUndo()
{
    BeginUndoTask(kUndoKindExpand);
}

namespace {

constexpr UInt8 kSectionPlayKind = 0x50;
constexpr UInt8 kSysExKind = 0x40;

// These two kinds are not sorted by channel: the low bits of their status are left out of the
// channel mask.
bool StaysOnSource(const SeqEvent* e)
{
    const UInt8 kind = e->status & 0xF0;
    return kind == kSectionPlayKind || kind == kSysExKind;
}

}  // namespace

// Bit c stands for channel c, so events on channels 0 and 9 give 0x0201. An empty and a damaged
// list both give 0.
UInt16 ChannelsUsedByTrack()
{
    std::vector<EventRun> runs;
    if (!gCurrentTrack || !TakeEventRuns(gCurrentTrack->events.get(), &runs)) return 0;
    UInt16 mask = 0;
    for (const EventRun& r : runs)
        if (!StaysOnSource(r.event())) mask |= static_cast<UInt16>(1u << (r.event()->status & 0x0F));
    return mask;
}

// Gives the one channel in use, -1 when there are several, or kTrackNoChannel when no event has
// one.
SInt16 SingleChannelOfTrack()
{
    Handle h = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!h) return kTrackNoChannel;
    // A walk over the list in place: an import asks this of every track it makes.
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*h);
    const UInt32 size = ValidateEventList(bytes, static_cast<UInt32>(GetHandleSize(h)));
    SInt16 channel = kTrackNoChannel;
    // Stops short of the 14-byte end marker. For a damaged list the size is 0 and the loop does
    // not run.
    for (UInt32 at = 0; at + kEndMarkerSize < size;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(bytes + at);
        at += EventSize(e);
        const UInt8 status = e->status;
        // Only statuses 0x80 to 0xEF carry a channel that counts here.
        if ((status & 0xF0) < 0x80 || (status & 0xF0) == 0xF0) continue;
        const SInt16 c = status & 0x0F;
        if (channel == kTrackNoChannel)
            channel = c;
        else if (channel != c)
            return -1;
    }
    return channel;
}

// Looks at the first layer alone, which must be switched on. Both outputs are normalised in local
// copies before the comparison, so different notations of one output match and neither record is
// changed.
bool IsMixerChannelOnOutput(UInt32 index, UInt8 portChannel, UInt8 midiChannel, UInt8 portKind)
{
    const MixerChannel* c = MixerChannelAt(index);
    if (!c || index >= gMainChannelCount || !(c->layerMask & 1)) return false;
    if ((c->layerChannel[0] & 0x0F) != (midiChannel & 0x0F)) return false;
    UInt8 kind = portKind, port = portChannel;
    NormalizeOutputPort(&kind, &port, midiChannel);
    UInt8 channelKind = c->layerPortKind[0], channelPort = c->layerPort[0];
    NormalizeOutputPort(&channelKind, &channelPort, c->layerChannel[0]);
    return kind == channelKind && port == channelPort;
}

// The search does not end at the first hit: the binding call is made for each matching channel, in
// index order.
bool BindToMatchingMixerChannel()
{
    TrackRecord* t = gCurrentTrack;
    bool found = false;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        if (!IsMixerChannelOnOutput(i, t->portChannel, t->midiChannel, t->portKind)) continue;
        BindTrackToMixerChannel(i);
        found = true;
    }
    return found;
}

// The output is written and the old binding dropped before the search, because the search reads
// the output from the record. The output kind is updated last, when it is settled whether the
// track is bound.
void SetNewTrackOutput(UInt8 portChannel, UInt8 midiChannel, UInt8 portKind)
{
    TrackRecord* t = gCurrentTrack;
    t->portChannel = portChannel;
    t->portKind = portKind;
    t->midiChannel = midiChannel;
    t->playFlags &= static_cast<UInt8>(~kTrackBound);
    t->layerCount = 0;
    // Unbound, the track plays to its own output.
    BindToMatchingMixerChannel();
    UpdateTrackOutputKind();
}

// Two tracks with equal keys play to the same output. The top bit marks a bound track, so the port
// kind is cut to seven bits. Unbound, port kind 2, portChannel 3 and a first output layer of
// 0x0500 give 0x02000503. PrepareSubSectionTargets takes the key apart again, so both must change
// together.
UInt32 GetOutputKey(const TrackRecord* t)
{
    if (t->playFlags & kTrackBound) return 0x80000000u | UInt16(t->outputLayers[0]);
    return (static_cast<UInt32>(t->portKind & 0x7F) << 24) | t->portChannel | UInt16(t->outputLayers[0]);
}

// ---------------------------------------------------------------------------------------------
// By channel.

namespace {

// The record index of the new track that takes the events of MIDI channel `channel`.
SInt32 FindNewTrackForChannel(UInt8 channel)
{
    for (UInt16 i = static_cast<UInt16>(gFirstNewRecord); i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        UInt8 c = t->midiChannel;
        // A bound track plays on the channel of its mixer channel's first layer, and its own
        // channel field may differ.
        if (t->playFlags & kTrackBound)
            if (const MixerChannel* m = MixerChannelAt(GetTrackMixerChannelForLayer(t, 0))) c = m->layerChannel[0];
        if ((c & 0x0F) == channel) return i;
    }
    return -1;
}

// New records for the channels the current track uses, each on the track's output with its
// channel. False when the track numbers ran out first.
bool CreateTracksPerChannel(UInt16 channels)
{
    const UInt16 source = GetCurrentRecordIndex();
    // Read before the loop, because creating a record changes the current track.
    const UInt8 kind = gCurrentTrack->portKind, port = gCurrentTrack->portChannel;
    gFirstNewRecord = gCurrentSection->trackCount;
    bool complete = true;
    for (UInt8 c = 0; c < 16; ++c) {
        if (!(channels & (1u << c))) continue;
        if (!FindFreeTrackNumber() || !CreateTrackRecord()) {
            // The stop flag also keeps ExpandByChannelForSelected from going on to the next track.
            // The tracks made so far stay.
            gStopFlag = 1;
            complete = false;
            break;
        }
        RegisterTrackNumber();
        gCurrentTrack->eventBytes = 0;
        SetNewTrackOutput(port, c, kind);
        // The selection's bounds are widened along with the set, so that they enclose each new
        // number.
        gTrackSelection.last = std::max<UInt8>(gTrackSelection.last, gCurrentTrack->number);
        gTrackSelection.first = std::min<UInt8>(gTrackSelection.first, gCurrentTrack->number);
        TrackSetAdd(gTrackSelection, gCurrentTrack->number);
    }
    SelectTrackRecord(source);
    return complete;
}

// Runs after the events have been handed out, as lengths and the initial bank and program are
// worked out from them.
void FinishNewTracks()
{
    for (UInt16 i = static_cast<UInt16>(gFirstNewRecord); i < gCurrentSection->trackCount; ++i) {
        SelectTrackRecord(i);
        ClearTrackLengthFlag();
        RecalcTrackLength(true);
        ReadInitialBankAndProgram();
    }
}

}  // namespace

// Splits one track into a new track per channel. A track without events or with a damaged list
// counts as done and gives true; false means the edit was refused or the track numbers ran out.
// The track current on entry is selected again before the end.
bool ExpandByChannel(void*, TrackRecord* track)
{
    const UInt32 number = gCurrentTrackNumber;
    if (!track || !track->events.get()) return true;
    if (!DoUndoableTimeEdit(BeginExpandUndo)) return false;
    SelectTrackNumber(track->number);
    const UInt16 source = GetCurrentRecordIndex();
    std::vector<EventRun> runs;
    if (!TakeEventRuns(gCurrentTrack->events.get(), &runs)) {
        SelectTrackNumber(number);
        return true;
    }
    // The selection is rebuilt to hold the source, and CreateTracksPerChannel adds each new track
    // to it.
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, gCurrentTrack->number);
    gTrackSelection.first = gTrackSelection.last = gCurrentTrack->number;
    UInt16 channels = 0;
    for (const EventRun& r : runs)
        if (!StaysOnSource(r.event())) channels |= static_cast<UInt16>(1u << (r.event()->status & 0x0F));
    const bool complete = CreateTracksPerChannel(channels);
    // Every event goes to its channel's new track; section-play and SysEx events stay, as do
    // the events of a channel that found no track.
    std::vector<std::vector<EventRun>> perTrack(gCurrentSection->trackCount);
    std::vector<EventRun> stay;
    for (EventRun& r : runs) {
        // A note with status 0x92 looks for the new track on channel 2; -1 leaves the event on the
        // source.
        const SInt32 target = StaysOnSource(r.event()) ? -1 : FindNewTrackForChannel(r.event()->status & 0x0F);
        if (target < 0)
            stay.push_back(std::move(r));
        else
            perTrack[static_cast<size_t>(target)].push_back(std::move(r));
    }
    for (UInt16 i = static_cast<UInt16>(gFirstNewRecord); i < gCurrentSection->trackCount; ++i) {
        SelectTrackRecord(i);
        if (EnsureTrackEventList() != noErr || PutEventRuns(gCurrentTrack, perTrack[i]) != noErr) {
            gStopFlag = 1;
            break;
        }
    }
    SelectTrackRecord(source);
    PutEventRuns(gCurrentTrack, stay);
    RecalcTrackLength(false);
    FinishNewTracks();
    MarkDocumentDirty();
    RefreshSongViews(false);
    RedrawTracksWindow();
    SelectTrackNumber(number);
    return complete;
}

void ExpandByChannelForSelected()
{
    StopTransport();
    // The selected tracks are taken first: the operation adds records and selects them.
    std::vector<UInt8> numbers;
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && TrackSetContains(gTrackSelection, t->number))
            numbers.push_back(t->number);
    gStopFlag = 0;
    // Each track is looked up again by its number, since records made for an earlier one may have
    // moved the others.
    for (UInt8 n : numbers) {
        if (gStopFlag) break;
        if (TrackRecord* t = GetTrackRecordByNumber(n)) ExpandByChannel(nullptr, t);
    }
    // A stop raised by this command must not carry over into the next operation.
    gStopFlag = 0;
}

// ---------------------------------------------------------------------------------------------
// Sub-sections.

namespace {

// A track of a sub-section that plays, as the targets need it.
struct SubTrack {
    UInt32 subIndex;            // the sub-section of the expanded track
    UInt16 record;              // its record index there
    UInt32 key;                 // GetOutputKey
    bool audio;
    SInt32 target = -1;         // the record index of its target in the section
};

// Ticks count from 1, so a length of 1 is an empty track.
bool IsAudibleWithContent(const TrackRecord* t)
{
    return SInt32(t->lengthTicks) > 1 && (t->playFlags & kTrackAudible);
}

// Visits the tracks of sub-section n with that sub-section current. The record pointer is good
// only during the visit, since the context is popped afterwards; without a pushed context nothing
// is visited.
template <typename Visit>
void ForEachSubTrack(UInt32 n, Visit visit)
{
    if (PushSongContext() != noErr) return;
    EnterSubSection(n);
    if (gCurrentSection)
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) visit(i, GetNthTrackRecord(i));
    PopSongContext();
}

// Targets for every sub-section track that plays: a new record of the same output (an audio
// track only for its own source), made when none exists yet.
bool PrepareSubSectionTargets(std::vector<SubTrack>* subs)
{
    const UInt16 source = GetCurrentRecordIndex();
    const UInt8 count = gCurrentTrack->subCount;
    // All sub-section tracks are listed before the first record is made, so the creation below
    // runs in the outer section with no context pushed.
    for (UInt32 n = 0; n < count; ++n)
        ForEachSubTrack(n, [&](UInt16 i, TrackRecord* t) {
            if (IsAudibleWithContent(t)) subs->push_back({n, i, GetOutputKey(t), t->kind == 1 || t->kind == 3});
        });
    gFirstNewRecord = gCurrentSection->trackCount;
    for (size_t k = 0; k < subs->size(); ++k) {
        SubTrack& s = (*subs)[k];
        // Tracks that are not audio and have equal keys share the target of the first of them. An
        // audio track finds no partner and gets a record of its own.
        for (size_t j = 0; j < k && s.target < 0; ++j)
            if (!s.audio && !(*subs)[j].audio && (*subs)[j].key == s.key) s.target = (*subs)[j].target;
        if (s.target >= 0) continue;
        if (!FindFreeTrackNumber() || !CreateTrackRecord()) return false;
        RegisterTrackNumber();
        TrackRecord* t = gCurrentTrack;
        // Rebuilds the output from the key: 0x02000503 gives a first layer of 0x0500, port kind 2
        // and portChannel 3.
        t->outputLayers[0] = static_cast<UInt16>(s.key & 0xFF00);
        if (s.key & 0x80000000u) {
            t->playFlags |= kTrackBound;
            t->layerCount = 1;
        }
        t->portKind = static_cast<UInt8>((s.key >> 24) & 0x7F);
        t->portChannel = static_cast<UInt8>(s.key & 0xFF);
        UpdateTrackOutputKind();
        s.target = GetCurrentRecordIndex();
    }
    RebuildTrackNumberMap();
    SelectTrackRecord(source);
    return true;
}

// A section-play event taken apart. The event itself is kept as well, because the lead-in is
// worked out from it.
struct SectionPlay {
    SInt32 tick, length;
    UInt32 subIndex;
    SeqEvent event;
};

// Blank means 32 spaces. TakeSourceSettings uses this as its sign that a target has no settings
// yet.
bool IsBlankName(const char* name)
{
    for (int i = 0; i < 32; ++i)
        if (name[i] != ' ') return false;
    return true;
}

// The target takes the source's settings when it has none of its own yet: the fixed part but
// the record length, the sub-section count, the number, the data handles and the generated
// take, which stay its own.
void TakeSourceSettings(TrackRecord* target, const TrackRecord& source)
{
    // The first source with a name decides the settings; later sources sharing the target add only
    // their events.
    if (!IsBlankName(target->name)) return;
    TrackRecord keep = *target;
    std::memcpy(target, &source, kTrackRecordSize);
    target->length = keep.length;
    target->subCount = keep.subCount;
    target->number = keep.number;
    // The copy above brought in the source's handles. Putting the target's own back keeps two
    // records from owning the same blocks.
    std::memcpy(&target->events, &keep.events, offsetof(TrackRecord, kept280) - offsetof(TrackRecord, events));
    // The target starts with no play positions.
    for (HandleSlot* s : {&target->playCursor, &target->playCursor2, &target->sendRoutine}) s->clear();
}

// The events of a sub-section track that play during `length` ticks of the section from
// `paste` on: its ticks 1..length, repeated at its own length when it loops as a whole, notes
// cut at the end of each pass.
void CopySubTrackEvents(const TrackRecord& source, const std::vector<EventRun>& events, SInt32 paste, SInt32 length,
                        std::vector<EventRun>* out)
{
    // A track with a loop list is not repeated here, because its loops are pasted as loops by the
    // caller.
    const bool loopsWhole = (source.playFlags & kTrackLooped) && !source.loops.get();
    // lengthTicks lies one past the last tick, so 1921 stands for 1920 ticks of material. The
    // minimum of 1 also keeps the divisions below from dividing by zero.
    const SInt32 copyLength = std::max<SInt32>(SInt32(source.lengthTicks) - 1, 1);
    auto chunk = [&](SInt32 at, SInt32 n) {
        const SInt32 end = at + n;
        for (const EventRun& e : events) {
            if (e.tick() >= 1 + std::min(n, copyLength)) continue;
            EventRun c = e;
            // Source ticks start at 1, so an event at tick 1 pasted at 961 lands on 961.
            c.setTick(e.tick() + at - 1);
            if ((c.event()->status & 0xF0) == 0x90) {
                const SInt64 noteEnd = SInt64(c.tick()) + NoteDuration(c.event());
                if (noteEnd > end) SetNoteDuration(c.event(), static_cast<UInt32>(std::max<SInt32>(end - c.tick(), 1)));
            }
            out->push_back(std::move(c));
        }
    };
    // With 1920 ticks of material and a length of 4800 there are two whole passes and a last one
    // of 960.
    if (loopsWhole) {
        SInt32 at = paste;
        for (SInt32 k = 0; k < length / copyLength; ++k, at += copyLength) chunk(at, copyLength);
        if (length % copyLength) chunk(at, length % copyLength);
    } else {
        chunk(paste, length);
    }
}

// Copies one play of a sub-section into the targets chosen before. With a lead-in, more is written
// than will be heard and the front is cut off afterwards: a play at 961 of length 1920 with a
// lead-in of 480 writes 2400 ticks, then removes 961 to 1440 so that the rest starts at 961.
OSErr ExpandOneSectionEvent(const SectionPlay& play, std::vector<SubTrack>& subs, UInt8 flags, SInt32 targetLength)
{
    const UInt16 record = GetCurrentRecordIndex();
    const UInt32 number = gCurrentTrackNumber;
    SectionHeader* sub = nullptr;
    if (PushSongContext() != noErr) return memFullErr;
    EnterSubSection(play.subIndex);
    sub = gCurrentSection;
    const SInt32 leadIn = sub ? PatternEventLength(sub, &play.event) : 0;
    PopSongContext();
    const SInt32 pasted = play.length + leadIn;
    std::vector<SInt32> destinations;
    for (SubTrack& s : subs) {
        if (s.subIndex != play.subIndex || s.target < 0) continue;
        TrackRecord source{};
        std::vector<EventRun> events;
        Handle loops = nullptr;
        // Takes copies of the record, events and loops, as the sub-section's own are out of reach
        // once the context is popped. The loop handle is a duplicate that belongs to this
        // function, so each way out has to dispose it; if duplicating fails, the track goes on
        // without loops.
        ForEachSubTrack(play.subIndex, [&](UInt16 i, TrackRecord* t) {
            if (i != s.record) return;
            source = *t;
            TakeEventRuns(t->events.get(), &events);
            loops = t->loops.get();
            if (loops && HandToHand(&loops) != noErr) loops = nullptr;
        });
        std::vector<EventRun> copies;
        CopySubTrackEvents(source, events, play.tick, pasted, &copies);
        SelectTrackRecord(static_cast<UInt16>(s.target));
        TrackRecord* target = gCurrentTrack;
        TakeSourceSettings(target, source);
        std::vector<EventRun> existing;
        TakeEventRuns(target->events.get(), &existing);
        // What earlier plays wrote to this target is kept, and the new copies are merged in by
        // tick.
        for (EventRun& c : copies) existing.push_back(std::move(c));
        if (EnsureTrackEventList() != noErr || PutEventRuns(gCurrentTrack, existing) != noErr) {
            DisposeHandle(loops);
            return memFullErr;
        }
        if (loops) {
            PasteLoops(loops, play.tick, pasted);
            DisposeHandle(loops);
        }
        // Fetched again because the calls in between may have moved the record.
        target = gCurrentTrack;
        // Of the target's play flags only these three survive; the rest come from the expanded
        // track. Looped is then dropped unless the target has a loop list.
        target->playFlags = static_cast<UInt8>((target->playFlags & (kTrackSilenced | kTrackBound | kTrackPlayKept)) | flags);
        target->flags &= static_cast<UInt8>(~kTrackArmed);
        if (!target->loops.get()) target->playFlags &= static_cast<UInt8>(~kTrackLooped);
        ClearTrackLengthFlag();
        // Without a fixed length the track ends one past the play's last tick: a play at 961 of
        // length 1920 gives 2881.
        SetTrackLength(targetLength ? targetLength : pasted - leadIn + play.tick);
        gCurrentTrack->stateFlags |= kTrackLengthHeld;
        RecalcTrackLength(true);
        // Several sub-tracks can share a target. Listing it once keeps the lead-in from being cut
        // from it twice.
        if (std::find(destinations.begin(), destinations.end(), s.target) == destinations.end())
            destinations.push_back(s.target);
    }
    if (leadIn != 0) {
        // The sub-section plays from `leadIn` ticks into itself: that much of what was written
        // goes again.
        const TimeRecord savedStart = gSelectionStart, savedEnd = gSelectionEnd;
        // ShiftTrackTime takes its position from the time selection, so the selection is set to
        // the lead-in here and put back below.
        SetTimeSelection(play.tick, play.tick + leadIn);
        for (SInt32 d : destinations) {
            SelectTrackRecord(static_cast<UInt16>(d));
            ShiftLoopsForEdit(-leadIn);
            ShiftTrackTime(-leadIn);
        }
        gSelectionStart = savedStart;
        gSelectionEnd = savedEnd;
    }
    SelectTrackRecord(record);
    gCurrentTrackNumber = number;
    return noErr;
}

// Disposes the track's sub-sections and drops its entries.
void RemoveTrackSubSections()
{
    // The blocks go first, because the entries that lead to them are cut off when the record
    // shrinks to its fixed part.
    DisposeTrackSubSectionBlocks();
    ResizeCurrentTrackRecord(kTrackRecordSize);
    gCurrentTrack->subCount = 0;
}

}  // namespace

// Replaces the current track's section-play events with the material they play. Targets are
// prepared for all sub-sections first, then the section-play events leave the track, each play is
// copied in turn, and the sub-sections are disposed last because the copying reads from them.
void ExpandSubSections()
{
    if (!gCurrentTrack->events.get() || gCurrentTrack->subCount == 0) return;
    StopTransport();
    const UInt32 number = gCurrentTrackNumber;
    SelectAllTracks();
    if (!DoUndoableTimeEdit(BeginExpandUndo)) return;
    SelectTrackNumber(number);
    std::vector<SubTrack> subs;
    if (!PrepareSubSectionTargets(&subs)) {
        SongReportError(memFullErr);
        SelectTrackNumber(number);
        return;
    }
    SelectTrackNumber(number);
    // Taken from the expanded track while it is still unchanged. A target length of 0 means the
    // track is not looped, and each target's length then follows from the play.
    const UInt8 flags = gCurrentTrack->playFlags & kTrackExpandedPlayFlags;
    const SInt32 targetLength = (gCurrentTrack->playFlags & kTrackLooped) ? GetTrackLength() : 0;
    // The section-play events leave the track; the rest stays.
    std::vector<EventRun> runs, stay;
    TakeEventRuns(gCurrentTrack->events.get(), &runs);
    std::vector<SectionPlay> plays;
    for (EventRun& r : runs) {
        if ((r.event()->status & 0xF0) != kSectionPlayKind) {
            stay.push_back(std::move(r));
            continue;
        }
        UInt16 reference;
        std::memcpy(&reference, &r.event()->data[0], sizeof reference);
        // The sub-section index sits above the two low bits of the reference: 13 gives index 3.
        SectionPlay p{r.tick(), static_cast<SInt32>(NoteDuration(r.event())), static_cast<UInt32>(reference >> 2), {}};
        std::memcpy(&p.event, r.event(), sizeof p.event);
        plays.push_back(p);
    }
    PutEventRuns(gCurrentTrack, stay);
    OSErr result = noErr;
    for (const SectionPlay& p : plays) {
        // A play that refers to a sub-section the track does not have is passed over.
        if (p.subIndex >= gCurrentTrack->subCount) continue;
        // The sub-section's name marks where its material begins.
        Str255 name{};
        if (PushSongContext() == noErr) {
            EnterSubSection(p.subIndex);
            if (gCurrentSection) {
                // Names carry their length in the first byte. The text is cut to 31 characters and
                // copied out before the context is popped.
                name[0] = std::min<UInt8>(gCurrentSection->name[0], 31);
                std::memcpy(name + 1, gCurrentSection->name + 1, name[0]);
            }
            PopSongContext();
        }
        result = ExpandOneSectionEvent(p, subs, flags, targetLength);
        if (result != noErr) break;
        // Set only after the play was expanded, and not for an unnamed sub-section.
        if (name[0]) AddMarker(name, p.tick, 1, false, 0);
    }
    SelectTrackNumber(number);
    RemoveTrackSubSections();
    RecalcTrackLength(false);
    DeleteEmptyTracks();
    MarkDocumentDirty();
    RefreshSongViews(false);
    RedrawTracksWindow();
    SelectTrackNumber(number);
    if (result != noErr) SongReportError(result);
}

// ---------------------------------------------------------------------------------------------
// Loops and the submenu.

void ExpandLoopsOfSelected()
{
    StopTransport();
    // One undo task covers all selected tracks, and a refused edit leaves before any loop is
    // expanded.
    if (!DoUndoableTrackEdit(BeginExpandUndo)) return;
    ForEachSelectedTrack([](void*) { ExpandLoops(); }, nullptr);
    RefreshSongViews(false);
    RedrawTracksWindow();
}

// Items count from 1; other numbers do nothing.
void DoExpandCommand(SInt16 item)
{
    switch (item) {
    case 1: ExpandSubSections(); break;
    case 2: ExpandByChannelForSelected(); break;
    case 3: ExpandLoopsOfSelected(); break;
    default: break;
    }
}
