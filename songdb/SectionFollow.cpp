// Taking over a section's stored state when it becomes current; section length and duration;
// carrying a linked copy's playback edits back to its master.

#include "songdb/SectionFollow.h"

#include <cstdio>
#include <cstring>

#include "audio/RegionStream.h"
#include "audio/RunControl.h"
#include "editors/edit_services.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/LaneRows.h"
#include "editors/undo_services.h"
#include "shell/EditorPanes.h"
#include "shell/WindowGeometry.h"
#include "media/undo_services.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/ThruRouting.h"
#include "midi/transport/TempoControl.h"
#include "midi/undo_services.h"
#include "notation/framework/NotationBridge.h"
#include "plugins/host_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/PStrings.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SectionCopy.h"
#include "songdb/Undo.h"
#include "songdb/TrackLength.h"

// Brings the editor, transport and window globals into line with the section that has just become
// current, and carries edits made in a linked copy back to its master. SelectSectionAndRefresh
// selects a section and hands over to RefreshAfterSectionChange, which first runs
// LoadSectionSettings for view, zoom, tempo and play end, then settles locate points, pending
// unmutes, the movie and the sync mode. The functions work on gCurrentSection, so the section has
// to be selected before they are called. SetSectionLength and SyncLinkedSectionToMaster stand
// apart from that path and serve changes to a section's length and to a linked copy.
Str255 gTracksWindowTitle = {0};
UInt16 gEditorHorizontalZoom = 2048;
UInt16 gDefaultZoom = 0;
SInt32 gRecordTrack = 0;

void SetSectionWindowTitle()
{
    Str255 text;
    const bool sub = HasCurrentSubSection();
    GetMiscString(sub ? 30 : 31, text);
    if (text[0] == 0) CToPString(sub ? "Sub " : "Sect ", text);
    char number[16];
    // Indexes count from 0 but the title counts from 1, so index 4 shows as "5:".
    std::snprintf(number, sizeof number, "%d:", static_cast<int>((sub ? gCurrentSubIndex : gCurrentSectionIndex) + 1));
    Str255 p;
    CToPString(number, p);
    AppendPString(text, p);
    if (gCurrentSection && gCurrentSection->name[0] > 0)
        AppendPString(text, gCurrentSection->name);
    else
        AppendPString(text, GetUntitledName());
    // A Pascal string keeps its length in byte 0, hence the one extra byte in the copy.
    std::memcpy(gTracksWindowTitle, text, text[0] + 1u);
}

namespace {
struct IdCount {
    UInt16 id;
    UInt32 count;
};
}  // namespace

void RefreshSectionLinkedFlag()
{
    if (!gCurrentSection) return;
    IdCount c{gCurrentSection->sectionId, 0};
    // The walk below makes other sections current, so the section whose flag is to be set is
    // remembered here, as is the stop flag.
    SectionHeader* self = gCurrentSection;
    const UInt8 savedStop = gStopFlag;
    ForEachSectionDeep(
        [](void* p) {
            auto* count = static_cast<IdCount*>(p);
            if (gCurrentSection && gCurrentSection->sectionId == count->id) ++count->count;
        },
        &c);
    gStopFlag = savedStop;
    // The section finds itself in the walk too, so a count of 1 means its id is unique and only 2
    // or more makes it linked.
    if (c.count > 1)
        self->flags |= kSectionLinked;
    else
        self->flags &= static_cast<UInt8>(~kSectionLinked);
}

void ApplySectionZoom()
{
    // A zoom of 0 means none is stored: the section's own value wins, then the default, then 2048.
    UInt16 zoom = gCurrentSection ? UInt16(gCurrentSection->horizontalZoom) : 0;
    if (zoom == 0) zoom = gDefaultZoom;
    if (zoom == 0) zoom = 2048;
    gEditorHorizontalZoom = zoom;
}

void RestoreSectionPaneScroll()
{
    if (!gCurrentSection) return;
    ScrollCurrentPaneBy(gCurrentSection->paneScroll - GetCurrentPaneScroll());
}

void UpdateSectionDuration(bool setPlayEnd)
{
    if (!gCurrentSection) return;
    SInt32 value = kEndlessLength;
    // The endless length is a marker and not a time, so it is passed on as it is instead of being
    // converted.
    if (SInt32(gCurrentSection->lengthTicks) != kEndlessLength) value = TicksToSubframes(gCurrentSection->lengthTicks);
    gCurrentSection->lengthSubframes = value;
    if (setPlayEnd) gPlayEnd = value;
}

void ApplySectionSmpteStart()
{
    if (!gCurrentSection) return;
    // While the transport runs chasing external sync the offset in use is left alone; the duration
    // and play end are updated in either case.
    if (!(gExternalSyncChasing && gTransportRunning)) gSmpteOffset = SmpteToSubframes(gCurrentSection->smpteStart);
    UpdateSectionDuration(true);
}

void ApplySectionViewState(bool refreshPanes)
{
    SectionHeader* s = gCurrentSection;
    if (!s) return;
    gTrackSelection = s->lastEdit;
    if (!gLaneRowsOutOfSections && s->laneRows.get()) {
        PlaceEditorWindow(3, s->sequenceWindowRect);
        PlaceEditorWindow(4, s->tracksWindowRect);
        ApplyLaneRows(s->laneRows.get(), true);  // lays the panes out
        RedrawSequenceWindow();
    }
    // Read again because the window and pane calls above may have moved the section's block.
    s = gCurrentSection;
    std::memcpy(gTracksColumns, s->columns, sizeof gTracksColumns);
    SetUpTracksWindow();
    // The selection is stored either in samples with its own rate or in ticks. A tick selection
    // starting at 0 counts as none and leaves the present one in place.
    if (s->options & kSectionSelectionInSamples) {
        SetTimeSelectionFromSamples(SInt32(s->selectionStart), SInt32(s->selectionEnd), s->selectionRate);
    } else if (SInt32(s->selectionStart) != 0) {
        SetTimeSelection(s->selectionStart, s->selectionEnd);
    }
    if (refreshPanes) RefreshPaneTracks();
}

void LoadSectionSettings()
{
    if (!gCurrentSection) return;
    RebuildTrackNumberMap();
    BuildBlankTrackRecord();
    SectionHeader* s = gCurrentSection;
    gEditorZoomLevel = s->zoom;
    // Written as a negated test so that a NaN is caught along with zero and negative values. Such
    // a section adopts the editor's present scale and keeps it.
    if (!(float(s->editorTimeScale) > 0.0f)) s->editorTimeScale = gEditorTimeScale;
    gEditorTimeScale = s->editorTimeScale;
    gEditorZoomStep = s->zoomStep;
    // The first value decides for both: when it is 0 the editor keeps its present origin.
    if (SInt32(s->scrollOrigin[0]) != 0) {
        gEditorScrollOrigin[0] = s->scrollOrigin[0];
        gEditorScrollOrigin[1] = s->scrollOrigin[1];
    }
    gSelectionFollowsPlay = (s->options & kSectionFollowsPlay) != 0;
    RefreshEditorViews();
    // Channel mode, clock tempo and zoom are touched only while the transport is stopped, so
    // changing sections does not disturb running playback.
    if (!gTransportRunning) {
        if (gEngineChannelMode == 1) gEngineChannelMode = 0;
        // The clock runs at the section's tempo from now on, so that what plays while the
        // transport is stopped (the arpeggiators) keeps the song's time.
        GetConductorStateAt(1);
        ResetClockTempo();
        ApplySectionZoom();
    }
    TakeSectionTempoScale();
    ApplySectionViewState(true);
    // Comes after the panes are laid out, because the scroll is applied as a difference from the
    // current pane's position: stored 300 against a present 120 scrolls by 180.
    RestoreSectionPaneScroll();
    AfterTrackSelected();
    SetSectionWindowTitle();
    UpdateTracksScrollRanges();
    ApplySectionSmpteStart();
    RouteThruToArmedTracks();
    RefreshSectionEventEditor();
    RefreshMarkersWindow();
}

namespace {
struct FlagWalk {
    Handle skip;
};
}  // namespace

// Marks the setup tracks of the sections other than the one to skip. Nothing is unmuted here;
// RefreshAfterSectionChange acts on the mark when such a section becomes current.
static void PropagateUnmuteStep(void* p)
{
    auto* walk = static_cast<FlagWalk*>(p);
    if (!gCurrentSection || gCurrentSectionHandle == walk->skip) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (t && (t->kindFlags & kTrackSetup)) t->kindFlags |= kTrackUnmutePending;
    }
}

void RefreshAfterSectionChange(bool withRecordTrack)
{
    if (!gCurrentSection) return;
    LoadSectionSettings();
    for (int i = 0; i < 8; ++i) {
        gLocatePoints[i].tick = SInt32(gCurrentSection->ranges[i].tick);
        // The stored value is widened as unsigned, so a position of 0x80000000 samples becomes
        // 2147483648 and not a negative number.
        gLocatePoints[i].samples = SInt64(UInt32(gCurrentSection->ranges[i].sampleLow));
        gLocatePoints[i].rate = float(gCurrentSection->ranges[i].rate);
    }
    if (!(gClockFlags & 0x80)) SetPlayRangeFromSelection();
    bool pending = false;
    const UInt16 savedRecord = GetCurrentRecordIndex();
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        SelectTrackRecord(i);
        TrackRecord* t = gCurrentTrack;
        // The blank record stands in for a track that could not be selected and must not be
        // altered.
        if (t == &gBlankTrackRecord || !(t->kindFlags & kTrackUnmutePending)) continue;
        pending = true;
        const UInt8 before = t->playFlags;
        t->playFlags = static_cast<UInt8>((t->playFlags | kTrackAudible) & ~kTrackMute);
        DeriveTrackAudible();
        // Compared after DeriveTrackAudible has had its say, so the players are told only when the
        // flags really end up different.
        if (t->playFlags != before) TellPlayersTrackFlagsChanged();
        RedrawTracksWindow();
        t->kindFlags &= static_cast<UInt8>(~kTrackUnmutePending);
    }
    SelectTrackRecord(savedRecord);
    if (pending) {
        FlagWalk walk{gCurrentSectionHandle};
        ForEachSection(PropagateUnmuteStep, &walk);
        // The undo history's sections are marked as well, so that one brought back later carries
        // the same pending unmute.
        WalkUndoSections(PropagateUnmuteStep, &walk);
    }
    // The document's movie comes from the section's movie track, else from the first track
    // that yields one.
    gDocumentMovie = nullptr;
    const UInt8 movieTrack = gCurrentSection->movieTrack;
    // The movie track is stored counting from 1, with 0 for none: 3 asks for track number 2. With
    // 0 the search through the other tracks is skipped as well and the document has no movie.
    if (movieTrack > 0) {
        const UInt16 saved = GetCurrentRecordIndex();
        TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(movieTrack - 1));
        bool attached = false;
        if (t) {
            gCurrentTrack = t;
            attached = AttachMovieFromCurrentTrack();
        }
        for (UInt16 i = 0; !attached && i < gCurrentSection->trackCount; ++i) {
            SelectTrackRecord(i);
            attached = AttachMovieFromCurrentTrack();
        }
        // AttachMovieFromCurrentTrack works on the current track, so the search moved the
        // selection and it has to be put back.
        SelectTrackRecord(saved);
    }
    if (withRecordTrack) gRecordTrack = gCurrentSection->recordTrack;
    // Must follow the movie search, since the choice of sync mode depends on gDocumentMovie.
    AdjustSyncModeForAudio();
    InvalidateScoreWindows(1);
    RefreshMixerPluginInstances();
    InvalidateMixerWindow();
}

void SelectSectionAndRefresh(SInt32 index)
{
    SelectSection(index);
    ReselectCurrentTrack();
    RefreshAfterSectionChange(true);
}

static void AudioSearchStep(void* p)
{
    bool* found = static_cast<bool*>(p);
    TrackRecord* t = gCurrentTrack;
    // A muted track does not count, even when it holds audio. The first match settles the
    // question, so the stop flag ends the walk.
    if (!(t->playFlags & kTrackMute) && (t->kind == 1 || t->audio.get())) {
        *found = true;
        gStopFlag = 1;
    }
}

void AdjustSyncModeForAudio()
{
    bool audio = false;
    // The search step raises the stop flag; restoring it keeps a walk that may be under way around
    // this call from ending early.
    const UInt8 savedStop = gStopFlag;
    ForEachSection([](void* p) { ForEachTrackContinue(AudioSearchStep, p); }, &audio);
    gStopFlag = savedStop;
    if (audio) {
        // With audio present only modes 0 and 5 give way to 6; other modes are kept.
        if (gSyncMode == 0 || gSyncMode == 5) gSyncMode = 6;
        return;
    }
    // These tests build on each other. Without audio but with a movie, mode 6 first drops to 0 and
    // the last line then makes it 5; without a movie it stays at 0.
    if (gSyncMode == 6 || gSyncMode == 7) gSyncMode = 0;
    if (gSyncMode == 5 && !gDocumentMovie) gSyncMode = 0;
    if (gSyncMode == 0 && gDocumentMovie) gSyncMode = 5;
}

// The window layout's byte with the Sections window's time column mode (0 none).
constexpr Size kLayoutTimeColumn = 591;

void SetSectionLength(SInt32 ticks)
{
    if (!gCurrentSection) return;
    // True only when the engine is playing this very section; a length change in another section
    // must not touch the running stream.
    const bool playing = gTransportRunning && gEnginePlaySectionHandle == gCurrentSectionHandle && !(gClockFlags & 0x10);
    if (playing) SetPlayingStreamEnd(ticks);
    // Compared before the new length is stored, otherwise no change would ever be seen.
    const bool changed = SInt32(gCurrentSection->lengthTicks) != ticks;
    gCurrentSection->lengthTicks = ticks;
    if (changed) {
        InvalidateScoreWindows(2);
        if (playing && !(gClockFlags & 0x44)) RecomputePlayEndAndLocate();
    }
    // The play end follows the new length only while the transport is stopped.
    UpdateSectionDuration(!gTransportRunning);
    // The size test guards the read: a layout block of 591 bytes or fewer does not reach the
    // column byte.
    if (gWindowLayout && GetHandleSize(gWindowLayout) > kLayoutTimeColumn &&
        (*gWindowLayout)[kLayoutTimeColumn] != 0)
        RedrawSectionRow(gCurrentSectionIndex);
}

void SyncLinkedSectionToMaster()
{
    SectionHeader* copy = gCurrentSection;
    if (!copy || !(copy->flags & kSectionLinked) || !(copy->flags & kSectionEditedInside)) return;
    copy->flags &= static_cast<UInt8>(~kSectionEditedInside);
    Handle copyHandle = gCurrentSectionHandle;
    Handle master = FindMasterSection();
    if (!master || master == copyHandle) return;
    if (PushSongContext() != noErr) return;
    SelectSectionByHandle(master);
    SectionHeader* m = gCurrentSection;
    // The copy's header is fetched again through its handle, because selecting the master may have
    // moved blocks.
    copy = reinterpret_cast<SectionHeader*>(*copyHandle);
    m->currentTrackIndex = copy->currentTrackIndex;
    m->currentTrackNumber = copy->currentTrackNumber;
    m->lastEdit = copy->lastEdit;
    m->options = copy->options;
    m->selectionStart = copy->selectionStart;
    m->selectionEnd = copy->selectionEnd;
    m->selectionRate = copy->selectionRate;
    m->tempo = copy->tempo;
    m->ticksPerBeat = copy->ticksPerBeat;
    m->beatsPerBar = copy->beatsPerBar;
    const UInt16 copyTracks = copy->trackCount;
    // The master gains the tracks it lacks: with 5 in the copy and 3 in the master, two are
    // appended. If that fails, the loop below carries over just the tracks both have.
    while (gCurrentSection->trackCount < copyTracks) {
        gCurrentTrackNumber = gCurrentSection->trackCount;
        if (AppendTrackRecord(kTrackRecordSize)) break;
    }
    for (UInt16 i = 0; i < copyTracks && i < gCurrentSection->trackCount; ++i) {
        copy = reinterpret_cast<SectionHeader*>(*copyHandle);
        SelectSectionByHandle(copyHandle);
        TrackRecord* from = GetNthTrackRecord(i);
        if (!from) break;
        // The record is held in a local because the master must be selected before it can be
        // written, and a pointer into the copy might not survive that.
        TrackRecord source;
        std::memcpy(&source, from, kTrackRecordSize);
        SelectSectionByHandle(master);
        SelectTrackRecord(i);
        TrackRecord* to = gCurrentTrack;
        if (to == &gBlankTrackRecord) break;
        // Taken before the record is overwritten. Only the fixed part of the record is copied, not
        // the sub-section entries, so the master's own count and length must stay with it.
        const HandleSlot ownLoops = to->loops;
        const UInt8 subCount = to->subCount;
        const SInt16 length = to->length;
        // This copies handles, not their contents: apart from the loops treated below, master and
        // copy refer to the same data afterwards.
        std::memcpy(to, &source, kTrackRecordSize);
        to->subCount = subCount;
        to->length = length;
        if (source.flags & kTrackOwnsLoops) {
            // The copy's loops are duplicated for the master; the master's own loops, which
            // they replace, are freed rather than left without an owner.
            to->flags &= static_cast<UInt8>(~kTrackOwnsLoops);
            UInt8 failed = 0;
            TryCloneHandleInSlot(&to->loops, &failed);
            if (ownLoops.get() && ownLoops.get() != source.loops.get()) DisposeHandle(ownLoops.get());
        } else {
            // The copy does not own the loops it refers to, so the master gets its own back.
            to->loops = ownLoops;
        }
        to->flags &= static_cast<UInt8>(~kTrackPlaysLoops);
    }
    SelectSectionByHandle(master);
    // The tracks may have changed, so the master's length is worked out anew while it is still the
    // current section; the pop then returns to the caller's context.
    RecalcSectionLength();
    PopSongContext();
}
