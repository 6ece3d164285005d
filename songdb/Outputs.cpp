// Trim Outputs to Tracks, Restore Outputs and the output snapshot they rest on.

#include "songdb/Outputs.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioDriver.h"
#include "audio/RunControl.h"
#include "audio/engine_services.h"
#include "editors/undo_services.h"
#include "midi/OutputRouting.h"
#include "midi/MidiMessages.h"
#include "audio/engine_services.h"
#include "midi/Transport.h"
#include "midi/InputPorts.h"
#include "midi/MixerChannels.h"
#include "midi/ThruRouting.h"
#include "midi/undo_services.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/MixerOperations.h"
#include "audio/engine_services.h"
#include "plugins/MetronomeHost.h"
#include "plugins/PluginChooser.h"
#include "plugins/host_services.h"
#include "shell/ErrorReporter.h"
#include "shell/FileLayer.h"
#include "shell/Preferences.h"
#include "shell/SongLoading.h"
#include "songdb/DocumentFile.h"
#include "songdb/MixerTable.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

// Builds in memory what RestoreOutputs later reads from a file: the tag and version words, then
// the mixer channels. The writers go through the one shared document file, so an already open
// document file gives fBsyErr, with the vector already emptied.
OSErr BuildDefaultOutputsBytes(std::vector<UInt8>* out)
{
    out->clear();
    if (IsDocumentFileOpen()) return fBsyErr;
    OpenDocumentMemoryForWrite(out);
    // The two words are in the machine's order, as is the whole file.
    const UInt32 head[2] = {kDefaultOutputsTag, kDefaultOutputsVersion};
    OSErr err = WriteDocumentBytes(head, sizeof head);
    if (err == noErr) err = WriteMixerChannels(false);
    // Asks for the file's own error even though the writer reported none. The file is then closed
    // whatever happened, and the earliest error wins over that of the close.
    if (err == noErr) err = GetDocumentIOError();
    const OSErr closeErr = CloseDocumentFile();
    return err != noErr ? err : closeErr;
}

// ---------------------------------------------------------------------------------------------
// The output snapshot: two header words (bytes allocated, entries), then four bytes an entry:
// the port kind, port and MIDI channel, and what the entry is.

namespace {

// Room for the 8 header bytes and 100 entries of 4 bytes; each growth step of 400 bytes adds
// another 100.
constexpr UInt32 kSnapshotFirstSize = 408;
constexpr UInt32 kSnapshotGrowth = 400;
constexpr UInt8 kEntryLayer = 0;
constexpr UInt8 kEntryPluginOutput = 1;
// A layer that names no main channel has no output.
constexpr ChannelOutput kNoOutput{0xFF, 0xFF, 0xFF};

// Word 0 is the allocated size in bytes, word 1 the number of entries. The handle is dereferenced
// anew on each call, so a block moved by growing does no harm.
UInt32 SnapshotWord(Handle h, int n)
{
    UInt32 v;
    std::memcpy(&v, *h + 4 * n, 4);
    return v;
}

void SetSnapshotWord(Handle h, int n, UInt32 v) { std::memcpy(*h + 4 * n, &v, 4); }

struct SnapshotEntry {
    ChannelOutput output;
    UInt8 source;
};

SnapshotEntry EntryAt(Handle h, UInt32 n)
{
    const UInt8* p = reinterpret_cast<const UInt8*>(*h) + 8 + 4 * n;
    return {{p[0], p[1], p[2]}, p[3]};
}

struct SnapshotWalk {
    Handle snapshot;
    // The switch bit to clear on channels found in use; 0 leaves all marks alone.
    UInt8 markMask;
    OSErr err;
};

// The first failure sticks in the walk: later calls add nothing, so the entries never have a gap
// in the middle.
void AppendEntry(SnapshotWalk* w, ChannelOutput o, UInt8 source)
{
    if (w->err != noErr) return;
    Handle h = w->snapshot;
    const UInt32 size = SnapshotWord(h, 0), count = SnapshotWord(h, 1);
    // Header, existing entries and the new one must fit. With 99 entries 4 * 99 + 12 = 408 still
    // fits the first block; with 100 it is 412, and the block grows to 808.
    if (4 * count + 12 > size) {
        SetHandleSize(h, static_cast<Size>(size + kSnapshotGrowth));
        if (MemError() != noErr) {
            w->err = memFullErr;
            return;
        }
        // Written after the growth has succeeded, so the size word stays true when memory runs
        // out.
        SetSnapshotWord(h, 0, size + kSnapshotGrowth);
    }
    UInt8* p = reinterpret_cast<UInt8*>(*h) + 8 + 4 * count;
    p[0] = o.kind;
    p[1] = o.port;
    p[2] = o.channel;
    p[3] = source;
    SetSnapshotWord(h, 1, count + 1);
}

// Takes the result of a lookup as it is: a negative index, or one past the main channels, is
// ignored.
void ClearMark(const SnapshotWalk* w, SInt32 index)
{
    if (w->markMask == 0 || index < 0 || static_cast<UInt32>(index) >= gMainChannelCount) return;
    MixerChannelAt(static_cast<UInt32>(index))->switches &= static_cast<UInt8>(~w->markMask);
}

// The high byte of a layer's word is the main channel index and 0xFFFF means none: 0x0305 gives 3.
// The result may still lie past the end of the table, so callers check it against
// gMainChannelCount.
SInt32 LayerChannelIndex(const TrackRecord* t, int layer)
{
    const UInt16 word = t->outputLayers[layer];
    return word == 0xFFFF ? -1 : word >> 8;
}

void SnapshotPluginOutput(void* arg, UInt8 kind, UInt8 port, UInt8 channel)
{
    auto* w = static_cast<SnapshotWalk*>(arg);
    AppendEntry(w, {kind, port, channel}, kEntryPluginOutput);
    ClearMark(w, FindMixerChannelForOutput(kind, port, channel, 0));
}

// Adds one entry for each layer of a bound track, then the track's plug-in outputs. ApplyTrack
// relies on this order and must use the same track test and layer limit, or it would give layers
// the outputs of others.
void SnapshotTrack(void* arg)
{
    auto* w = static_cast<SnapshotWalk*>(arg);
    const TrackRecord* t = gCurrentTrack;
    if (t == &gBlankTrackRecord || w->err != noErr) return;
    if (t->playFlags & kTrackBound) {
        const int layers = std::min<int>(t->layerCount, kMixerLayers);
        for (int layer = 0; layer < layers; ++layer) {
            const SInt32 index = LayerChannelIndex(t, layer);
            const bool named = index >= 0 && static_cast<UInt32>(index) < gMainChannelCount;
            // A layer without a valid channel still gets an entry, as ApplyTrack takes one entry
            // per layer by position.
            AppendEntry(w, named ? OutputOfChannel(*MixerChannelAt(static_cast<UInt32>(index))) : kNoOutput,
                        kEntryLayer);
            ClearMark(w, index);
        }
    }
    ForEachPluginOutput(nullptr, SnapshotPluginOutput, w);
}

void SnapshotSection(void* arg)
{
    RebuildTrackNumberMap();
    ForEachTrackNumberUpTo(SnapshotTrack, arg);
}

// The first match wins, so of several channels with the same output the one with the lowest index
// is used.
SInt32 FindMainChannel(ChannelOutput o)
{
    for (UInt32 i = 0; i < gMainChannelCount; ++i)
        if (OutputOfChannel(*MixerChannelAt(i)) == o) return static_cast<SInt32>(i);
    return -1;
}

struct ApplyWalk {
    Handle snapshot;
    UInt32 count;
    // The read position runs on through all tracks and sections; it is not reset between them.
    UInt32 next;
    bool trimming;
    // When trimming, channels below this index already have their final place.
    UInt32 place;
};

// A new main channel for an output that the mixer no longer has: -1 when none can be made (no
// driver plays that kind of port, or the table cannot grow).
SInt32 AddChannelForOutput(ChannelOutput o)
{
    const AudioDriver* driver = FindAudioDriverById(o.kind);
    if (!driver && o.kind != kPortKindPlugin) return -1;
    MixerChannel record;
    // An audio driver's channel is named after the output pair it plays to.
    char name[256] = {};
    if (driver && driver->GetOutputName) {
        Str255 pair;
        driver->GetOutputName(o.port, pair);
        // The pair name is a Pascal string, its length in byte 0. At most 255 characters are
        // copied into the zeroed 256 bytes, so the name stays terminated.
        std::memcpy(name, pair + 1, pair[0]);
    }
    InitMixerChannel(&record, o.channel, o.kind, o.port, name, 0);
    if (AddMixerChannel(&record) != noErr) return -1;
    // Relies on the new channel having been added as the last main channel.
    return static_cast<SInt32>(gMainChannelCount) - 1;
}

// Points a track's layers at the channels that now carry their outputs, since the indexes in the
// layer words may no longer fit the mixer.
void ApplyTrack(void* arg)
{
    auto* w = static_cast<ApplyWalk*>(arg);
    TrackRecord* t = gCurrentTrack;
    if (t == &gBlankTrackRecord || !(t->playFlags & kTrackBound)) return;
    const int layers = std::min<int>(t->layerCount, kMixerLayers);
    for (int layer = 0; layer < layers; ++layer) {
        // Plug-in outputs find their channels themselves.
        while (w->next < w->count && EntryAt(w->snapshot, w->next).source != kEntryLayer) ++w->next;
        // With no entries left, the remaining layers keep their words.
        if (w->next >= w->count) return;
        const ChannelOutput o = EntryAt(w->snapshot, w->next++).output;
        SInt32 index = FindMainChannel(o);
        // A channel used earlier lies below place and stays there. With channels A, B, C and
        // layers using C, A, C: C moves to 0, A, by then at 1, stays at 1, and the second C is
        // found at 0 and not moved.
        if (index >= 0 && w->trimming && static_cast<UInt32>(index) >= w->place) {
            // The channels take the order in which the tracks first use them.
            MoveChannelStrip(static_cast<UInt32>(index), w->place, false);
            index = static_cast<SInt32>(w->place++);
        }
        if (index < 0 && o != kNoOutput) index = AddChannelForOutput(o);
        // A layer that had no output, or whose channel could not be made, keeps its word.
        if (index < 0) continue;
        // A layer whose channel went names none (0xFFFF): its low byte is no part of the word.
        const UInt16 low = t->outputLayers[layer] == 0xFFFF ? 0 : (t->outputLayers[layer] & 0xFF);
        // The new index goes into the high byte and the low byte is kept: index 2 with low byte
        // 0x05 gives 0x0205.
        t->outputLayers[layer] = static_cast<UInt16>((index << 8) | low);
    }
}

void ApplySection(void* arg)
{
    RebuildTrackNumberMap();
    ForEachTrackNumberUpTo(ApplyTrack, arg);
}

struct RememberedOutput {
    AudioChannelLink* link;
    ChannelOutput output;
};

// Notes the output behind a link's mixer index, because the index loses its meaning once strips
// are moved. Links with engine flags set are passed over.
SInt32 RememberAudioChannelOutput(AudioChannelLink* link, void* arg)
{
    if (link->engineFlags != 0) return 0;
    auto* list = static_cast<std::vector<RememberedOutput>*>(arg);
    const bool named = link->mixerIndex >= 0 && static_cast<UInt32>(link->mixerIndex) < MixerRecordCount();
    list->push_back({link, named ? OutputOfChannel(*MixerChannelAt(static_cast<UInt32>(link->mixerIndex))) : kNoOutput});
    return 0;
}

void BeginModifyOutputsUndo() { BeginUndoTask(kUndoKindModifyOutputs); }

}  // namespace

// Records the outputs of all sections' tracks and, for a nonzero markBit, clears that switch bit
// on the channels they use: 3 gives the mask 8. Bit 0 cannot be asked for, as 0 means no marks.
// Errors are reported here and leave a null handle; on success the caller owns the snapshot.
OSErr TakeOutputSnapshot(Handle* out, UInt8 markBit)
{
    *out = nullptr;
    Handle h = NewHandleClear(kSnapshotFirstSize);
    if (!h) {
        ReportError(memFullErr);
        return memFullErr;
    }
    SetSnapshotWord(h, 0, kSnapshotFirstSize);
    // A failed walk may already have cleared some marks, which are not put back.
    SnapshotWalk w{h, static_cast<UInt8>(markBit ? 1u << markBit : 0u), noErr};
    ForEachSectionDeep(SnapshotSection, &w);
    if (w.err != noErr) {
        ReportError(w.err);
        DisposeHandle(h);
        return w.err;
    }
    *out = h;
    return noErr;
}

UInt32 OutputSnapshotCount(Handle snapshot) { return snapshot ? SnapshotWord(snapshot, 1) : 0; }

// The snapshot must not be null and n must be below OutputSnapshotCount; neither is checked here.
ChannelOutput OutputSnapshotEntry(Handle snapshot, UInt32 n) { return EntryAt(snapshot, n).output; }

// Takes over the snapshot, which must not be null, and disposes of it. The caller may not use the
// handle afterwards.
void ApplyOutputSnapshot(Handle snapshot, bool trimming)
{
    std::vector<RememberedOutput> remembered;
    if (trimming) ForEachAudioChannel(RememberAudioChannelOutput, &remembered);
    ApplyWalk w{snapshot, SnapshotWord(snapshot, 1), 0, trimming, 0};
    ForEachSectionDeep(ApplySection, &w);
    // ApplySection rebuilt the map for each section it visited, so it is built once more after the
    // walk.
    RebuildTrackNumberMap();
    if (trimming) {
        RebuildGroupLinks();
        // Links are found again by output, as the strips may have new indexes. Those that had no
        // output keep their old index.
        for (const RememberedOutput& r : remembered)
            if (r.output != kNoOutput)
                r.link->mixerIndex = static_cast<SInt16>(
                    FindMixerChannelForOutput(r.output.kind, r.output.port, r.output.channel, 0));
    }
    DisposeHandle(snapshot);
    LockMixerTable();
    RedrawSequenceWindow();
    RedrawTracksWindow();
    MarkAllChannelsChanged();
    FitMixerWindowHeight();
    MarkDocumentDirty();
    RebuildMixerChannelMap();
    // The tracks are on their channels again only now: thru follows them there.
    RouteThruToArmedTracks();
}

// Works by marking: channels without a plug-in start out marked for removal, the snapshot clears
// the marks of those that tracks use, and what is still marked goes to RefreshMixerRouting.
void TrimOutputsToTracks()
{
    if (!DoUndoableTimeEdit(BeginModifyOutputsUndo)) return;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        if (GetChannelPlugin(c)) {
            c->switches &= static_cast<UInt8>(~kChannelRemovalMark);
            StopAudioEngine();
        } else {
            c->switches |= kChannelRemovalMark;
        }
    }
    Handle snapshot = nullptr;
    if (TakeOutputSnapshot(&snapshot, kChannelRemovalBit) != noErr) {
        // Nothing is removed after all: the marks go again.
        for (UInt32 i = 0; i < gMainChannelCount; ++i)
            MixerChannelAt(i)->switches &= static_cast<UInt8>(~kChannelRemovalMark);
        return;
    }
    // The metronome's channel may be used by no track, so its mark is cleared separately, before
    // the marks are acted on.
    SInt32 metronome = -1;
    GetMetronomeChannel(&metronome);
    if (metronome >= 0 && static_cast<UInt32>(metronome) < gMainChannelCount)
        MixerChannelAt(static_cast<UInt32>(metronome))->switches &= static_cast<UInt8>(~kChannelRemovalMark);
    RefreshMixerRouting(kChannelRemovalBit);
    ApplyOutputSnapshot(snapshot, true);
}

// Replaces the mixer channels with the saved defaults and puts the tracks back on their former
// outputs. Whether or not that happens, the master volume ends at 127.
void RestoreOutputs(bool withUndo)
{
    bool replaced = false;
    const FSSpec* spec = DefaultOutputsFileSpec();
    if (spec && !IsDocumentFileOpen() && OpenDocumentFile(spec, kFileReadPermission) == noErr) {
        UInt32 head[2] = {0, 0};
        // The words are compared in the machine's own order, as BuildDefaultOutputsBytes wrote
        // them; another tag or version leaves the mixer channels as they are.
        if (ReadDocumentBytes(head, sizeof head) == noErr && head[0] == kDefaultOutputsTag &&
            head[1] == kDefaultOutputsVersion) {
            if (withUndo) DoUndoableTimeEdit(BeginModifyOutputsUndo);
            Handle snapshot = nullptr;
            // Must come before the channels are read: layers hold mere indexes, which would point
            // at the wrong channels of the new table. No marks are wanted, hence 0.
            if (TakeOutputSnapshot(&snapshot, 0) == noErr) {
                ReleaseInputHeldNotes();
                // MIDI input is paused while the channel table is replaced, and its former state
                // is given back before the tracks are reassigned.
                const UInt8 input = PauseMidiInputPorts();
                ReadMixerChannels(kDefaultOutputsMixerVersion, false);
                LockMixerTable();
                if (gSongHeader.portTable.get()) ResolveMixerPortIds(false);
                SetMasterVolume(127);
                RestoreMidiInputPorts(input);
                replaced = true;
                ApplyOutputSnapshot(snapshot, false);
                RefreshKeyboardWindow();
            }
        }
        CloseDocumentFile();
    }
    if (!replaced) SetMasterVolume(127);
}
