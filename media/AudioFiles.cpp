#include "media/AudioFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/menu_services.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFileNames.h"
#include "media/AudioProbe.h"
#include "media/AudioRegions.h"
#include "media/CompressedAudio.h"
#include "media/DocumentMovie.h"
#include "media/Overviews.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "midi/MixerChannels.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "shell/DialogHelpers.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/FileAliases.h"
#include "shell/PreferencesDialog.h"
#include "shell/FileLayer.h"
#include "shell/RecentFiles.h"
#include "songdb/Conductor.h"
#include "songdb/KnownFiles.h"
#include "songdb/MixerChannel.h"
#include "songdb/MissingFile.h"
#include "songdb/MixerTable.h"
#include "songdb/OpenSave.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/menu_services.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

double gLongestAudioSeconds = 0.0;

namespace {

// The port kind of the PortAudio driver, the default output of new audio tracks.
constexpr UInt8 kDefaultAudioPortKind = 24;

// The default waveform colour of new audio blocks (red, green, blue).
constexpr UInt8 kDefaultWaveformColour[3] = {0x30, 0x70, 0xC0};

FileHandle EntryFile(const AudioFileEntry* e) { return static_cast<FileHandle>(e->openFile); }

UInt32 EntryCapacity() { return gAudioFiles ? static_cast<UInt32>(GetHandleSize(gAudioFiles) / kAudioFileEntrySize) : 0; }

const FSSpec* DocumentBase() { return gDocumentFile.spec.name[0] ? &gDocumentFile.spec : nullptr; }

// The file name of a spec (after its last '/'), as a C++ string.
std::string LeafName(const FSSpec* spec)
{
    const std::string path(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SamePath(const FSSpec* a, const FSSpec* b)
{
    return a->name[0] == b->name[0] && std::memcmp(a->name + 1, b->name + 1, a->name[0]) == 0;
}

// Samples the stream's converters read as they stand: no compressed code. 32-bit integers and
// 64-bit floats have no sample class of their own (nothing plays them directly), but the
// stream converts them like 24-bit samples, so they import without a conversion.
bool IsPlayableFormat(const AudioFormatInfo& f)
{
    for (OSType c : {kFormatAlaw, kFormatUlaw, kFormatMp3, kFormatUnknown, kFormatFlac})
        if (f.format == c) return false;
    if (f.channels < 1) return false;
    if ((f.format == kFormatIn32 && f.bits == 32) || (f.format == kFormatFl64 && f.bits == 64)) return true;
    return SampleFormatClass(f.format, f.bits) != kSampleUnsupported;
}

OSErr OpenForReading(const FSSpec* spec, FileHandle* file)
{
    *file = kInvalidFileHandle;
    return OpenFileSpec(spec, kFileReadPermission, file);
}

}  // namespace

AudioFileEntry* AudioFileEntryAt(UInt32 index)
{
    if (index >= EntryCapacity()) return nullptr;
    return reinterpret_cast<AudioFileEntry*>(*gAudioFiles) + index;
}

SInt32 FindAudioFileEntry(const FSSpec* spec, UInt32 id)
{
    for (UInt32 i = 0; i < gAudioFileCount; ++i) {
        AudioFileEntry* e = AudioFileEntryAt(i);
        if (!e || !e->alias || (e->flags & kAudioFileSkip)) continue;
        if (id != 0 && e->id != id) continue;
        FSSpec found{};
        Boolean changed = false;
        if (ResolveAlias(DocumentBase(), e->alias, &found, &changed) == noErr && SamePath(&found, spec))
            return static_cast<SInt32>(i);
    }
    return -1;
}

SInt32 FindFreeAudioFileSlot()
{
    // Entries beyond the count are free too (an import that failed leaves one).
    for (SInt32 i = static_cast<SInt32>(EntryCapacity()) - 1; i >= 0; --i) {
        const AudioFileEntry* e = AudioFileEntryAt(static_cast<UInt32>(i));
        if (e && !e->alias && !(e->flags & kAudioFileNoOwnAlias)) return i;
    }
    return -1;
}

void CloseAudioFileEntry(AudioFileEntry* e)
{
    if (!e) return;
    // The overview worker may be reading the file.
    if (e->kind == 0 && e->openFile && gOverviewThreadCount.load() > 0) WaitWhileOverviewBusy();
    if (e->kind == 0 && e->openFile) CloseFileHandle(EntryFile(e));
    if (e->kind == 0) e->openFile = nullptr;
    // A movie entry owns its open movie.
    DisposeMovieEntry(e);
    DisposeHandle(e->alias);
    e->alias = nullptr;
}

void ClearAudioFileTable()
{
    // The overview worker may be reading these files.
    if (gOverviewThreadCount.load() > 0) WaitWhileOverviewBusy();
    for (UInt32 i = 0; i < EntryCapacity(); ++i) CloseAudioFileEntry(AudioFileEntryAt(i));
    DisposeHandle(gAudioFiles);
    gAudioFiles = nullptr;
    gAudioFileCount = 0;
    // Sizes kept for the table, and the document's own folder, go with it.
    DisposeHandle(gAudioFileSizeSnapshot);
    gAudioFileSizeSnapshot = nullptr;
    gDocAudioFolder = FSSpec{};
}

OSErr NewAudioStateHandle(HandleSlot* slot)
{
    Handle h = NewHandleClear(kChannelAudioStateSize);
    if (!h) return MemError() != noErr ? MemError() : memFullErr;
    std::memcpy(*h + 64, kDefaultWaveformColour, 3);
    slot->set(h);
    return noErr;
}

void SetTrackNameFromFile(const FSSpec* spec)
{
    if (!gCurrentTrack || !spec) return;
    std::string name = LeafName(spec);
    Str255 leaf{};
    leaf[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 255));
    std::memcpy(leaf + 1, name.data(), leaf[0]);
    const SInt16 length = PathNameLengthNoExt(leaf);
    Str255 bare{};
    bare[0] = static_cast<UInt8>(std::clamp<SInt16>(length, 0, 31));
    std::memcpy(bare + 1, leaf + 1, bare[0]);
    SetTrackRecordName(gCurrentTrack, bare);
}

OSErr PrepareAudioTrack(UInt8 outputKind)
{
    if (!gCurrentSection) return kNoTrackForAudioErr;
    const bool reuse = IsCurrentRecordValid() && gCurrentTrack && gCurrentTrack != &gBlankTrackRecord &&
                       IsTrackEmpty(false, false);
    if (!reuse) {
        if (!FindFreeTrackNumber() || !CreateTrackRecord()) return kNoTrackForAudioErr;
        RegisterTrackNumber();
    }
    TrackRecord* t = gCurrentTrack;
    if (!t) return kNoTrackForAudioErr;
    t->portKind = outputKind;
    t->portChannel = 0;
    t->playFlags = static_cast<UInt8>((t->playFlags & ~kTrackMute) | kTrackAudible);
    UpdateTrackOutputKind();
    return noErr;
}

UInt8 gDefaultAudioOutputKind = kDefaultAudioPortKind;
UInt8 gDefaultAudioOutputPort = 0;

SInt32 FindFreeOutputChannel(UInt8 kind, UInt8 port, bool aux)
{
    UInt64 used = 0;
    // Tracks that play straight to the output (not through a strip), the current one aside: it is
    // the one being given an output.
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t == gCurrentTrack || (t->playFlags & kTrackBound)) continue;
        if (t->portKind == kind && port == 0) used |= UInt64(1) << (t->portChannel & 63);
    }
    // The strips already on that output.
    const UInt32 main = std::min<UInt32>(gMainChannelCount, MixerRecordCount());
    for (UInt32 i = 0; i < main; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        for (int n = 0; c && n < kMixerLayers; ++n)
            if ((c->layerMask & (1u << n)) && c->layerPortKind[n] == kind && c->layerPort[n] == port)
                used |= UInt64(1) << (c->layerChannel[n] & 63);
    }
    SInt32 number = 64;
    for (SInt32 n = 0; n < 64; ++n)
        if (!(used & (UInt64(1) << n))) {
            number = n;
            break;
        }
    if (aux) return number < 64 ? number : -1;
    if (number < 64 && gCurrentTrack && gCurrentTrack != &gBlankTrackRecord)
        gCurrentTrack->portChannel = static_cast<UInt8>(number);
    gDefaultAudioOutputKind = kind;
    gDefaultAudioOutputPort = port;
    return number;
}

void AssignTrackMixerChannel(UInt8 portKind, UInt8 port, bool aux)
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return;
    // Each new audio track gets an output number of its own, so that it has its own strip.
    const SInt32 free = FindFreeOutputChannel(portKind, port, aux);
    if (free >= 64) return;
    const UInt8 number = static_cast<UInt8>(std::max<SInt32>(free, 0));
    SInt32 index = -1;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        const MixerChannel* mc = MixerChannelAt(i);
        if (mc && mc->layerPortKind[0] == portKind && mc->layerPort[0] == port && mc->layerChannel[0] == number) {
            index = static_cast<SInt32>(i);
            break;
        }
    }
    if (index < 0) {
        MixerChannel record{};
        InitMixerChannel(&record, number, portKind, port, "Audio", 0);
        if (AddMixerChannel(&record) != noErr) return;
        index = static_cast<SInt32>(gMainChannelCount) - 1;
    }
    if (aux) {
        t->outputLayers[kFrozenOutputLayer] = static_cast<UInt16>(index << 8);
    } else {
        t->portChannel = number;
        BindTrackToMixerChannel(static_cast<UInt32>(index));
        t->portKind = portKind;
        t->kind = 1;
    }
    if (MixerChannel* mc = MixerChannelAt(static_cast<UInt32>(index))) {
        mc->volume = 127;
        mc->pan = 64;
    }
}

void AdoptFileTempo(float bpm)
{
    if (!gCurrentSection || !(bpm > 0)) return;
    if (bpm > 200.0f) bpm /= 2.0f;
    const UInt16 tenths = static_cast<UInt16>(std::lround(bpm * 10.0f));
    if (tenths == gCurrentSection->tempo) return;
    BeginConductorChange();
    SetTempoAt(tenths, 1);
    EndConductorChange();
    RefreshAfterConductorChange(1);
}

namespace {

constexpr SInt16 kConvertAudioAlertId = 561;

// The warning that a file is compressed or of an unsupported sample size: true when the user
// asks for it to be converted.
bool AskToConvertAudioFile(const FSSpec* spec)
{
    const std::string name = LeafName(spec);
    Str255 text{};
    text[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 255));
    std::memcpy(text + 1, name.data(), text[0]);
    SetParamText(text, nullptr, nullptr, nullptr);
    return RunAlert(kConvertAudioAlertId, 0) == 1;
}

// Undoes what an attempt did to the track: a block it made goes again.
void DropNewBlock(HandleSlot* slot, bool madeBlock)
{
    if (!madeBlock) return;
    DisposeChannelAudioState(slot->get());
    slot->clear();
}

// A track that plays into an instrument plug-in or a ReWire device gets, for its frozen audio, a
// strip of its own on the output the instrument plays to, so that the frozen file sounds where
// the instrument did, at that strip's level.
void AssignFrozenOutputStrip()
{
    TrackRecord* t = gCurrentTrack;
    // A track on all eight layers has no entry left to name the strip.
    if (!t || t->layerCount > kFrozenOutputLayer) return;
    t->outputLayers[kFrozenOutputLayer] = kNoFrozenOutput;
    UInt8 kind = t->portKind, instance = t->portChannel;
    if ((t->playFlags & kTrackBound) && t->layerCount > 0) {
        const SInt32 main = GetTrackMixerChannelForLayer(t, 0);
        if (const MixerChannel* mc = main >= 0 ? MixerChannelAt(static_cast<UInt32>(main)) : nullptr) {
            kind = mc->layerPortKind[0];
            instance = mc->layerChannel[0];
        }
    }
    if (kind != kPortKindPlugin && kind != kPortKindReWire) return;
    struct Output {
        bool found = false;
        UInt8 kind = 0, port = 0;
    } output;
    const PluginInstance* plugin = FindPluginInstanceById(instance);
    if (!plugin) plugin = GetLiveChain(t->audio.get());
    if (!plugin) return;
    ForEachPluginOutput(
        plugin,
        [](void* arg, UInt8 k, UInt8 p, UInt8) {
            auto* o = static_cast<Output*>(arg);
            if (o->found) return;
            *o = Output{true, k, p};
        },
        &output);
    if (output.found) AssignTrackMixerChannel(output.kind, output.port, true);
}

}  // namespace

OSErr ImportAudioFileIntoTrack(const FSSpec* spec, SInt32* index, bool newTrack, UInt16 flags, bool makeRegion,
                               bool frozenSlot, bool adoptTempo)
{
    *index = FindAudioFileEntry(spec, 0);
    FileHandle file = kInvalidFileHandle;
    bool openedHere = false;
    Handle newAlias = nullptr;
    auto fail = [&](OSErr e) {
        if (openedHere) CloseFileHandle(file);
        if (openedHere && (flags & kAudioFileTemporary)) FSpDelete(spec);
        DisposeHandle(newAlias);
        return e;
    };
    if (*index >= 0) {
        file = EntryFile(AudioFileEntryAt(static_cast<UInt32>(*index)));
    } else {
        if (const OSErr e = OpenForReading(spec, &file); e != noErr) return e;
        openedHere = true;
        if (!(flags & kAudioFileNoOwnAlias)) {
            if (const OSErr e = NewAlias(DocumentBase(), spec, &newAlias); e != noErr) return fail(e);
        }
        SInt32 slot = (flags & 0x8000) ? -1 : FindFreeAudioFileSlot();
        if (slot < 0) {
            if (!gAudioFiles) gAudioFiles = NewHandleClear(0);
            if (!gAudioFiles) return fail(memFullErr);
            const Size size = GetHandleSize(gAudioFiles);
            SetHandleSize(gAudioFiles, size + kAudioFileEntrySize);
            if (const OSErr e = MemError(); e != noErr) return fail(e);
            slot = static_cast<SInt32>(size / kAudioFileEntrySize);
        }
        std::memset(AudioFileEntryAt(static_cast<UInt32>(slot)), 0, sizeof(AudioFileEntry));
        *index = slot;
    }

    if (newTrack) {
        if (const OSErr e = PrepareAudioTrack(gDefaultAudioOutputKind); e != noErr) return fail(e);
    }
    if (!gCurrentTrack) return fail(kNoTrackForAudioErr);
    HandleSlot* slot = frozenSlot ? &gCurrentTrack->frozen : &gCurrentTrack->audio;
    const bool madeBlock = !slot->get();
    if (madeBlock) {
        if (const OSErr e = NewAudioStateHandle(slot); e != noErr) return fail(e);
    }
    Handle block = slot->get();

    AudioFormatInfo format{};
    SInt64 frames = 0;
    UInt32 dataOffset = 0;
    float rate = 0.0f;
    OSErr e = SetFilePos64(file, kFromStart, 0);
    if (e == noErr) e = ProbeAudioFile(file, &format, &frames, &dataOffset, &rate);
    if (e == noErr && madeBlock) {
        std::memcpy(*block + kAudioStateFormat, &format, sizeof format);
        std::memcpy(*block + kAudioStateRate, &rate, sizeof rate);
    }
    if (e == kBadAudioFileErr || (e == noErr && !IsPlayableFormat(format))) {
        // The readers take only uncompressed samples of the sizes they know: the user may have
        // the file converted into a working file, which is imported in its place.
        DropNewBlock(slot, madeBlock);
        if (!AskToConvertAudioFile(spec)) return fail(kUnsupportedCompressedErr);
        // The file itself is not taken (a temporary one goes only once its conversion is in).
        if (openedHere) CloseFileHandle(file);
        DisposeHandle(newAlias);
        AudioFileSpecRecord converted;
        if (const OSErr c = ConvertCompressedWav(spec, &converted); c != noErr) return c;
        const OSErr imported =
            ImportAudioFileIntoTrack(&converted.spec, index, false, static_cast<UInt16>(flags | kAudioFileTemporary),
                                     makeRegion, frozenSlot, adoptTempo);
        if (imported != noErr) return imported;
        // A converted temporary file stands in for the one this call imported.
        if (flags & kAudioFileTemporary) FSpDelete(spec);
        if (!frozenSlot && newTrack) {
            AssignTrackMixerChannel(gDefaultAudioOutputKind, gDefaultAudioOutputPort);
            RecalcTrackLength(true);
        }
        return noErr;
    }
    if (e != noErr) {
        DropNewBlock(slot, madeBlock);
        return fail(e);
    }
    if (frames > 0xFFFFFFFFLL) frames = 0xFFFFFFFFLL;

    if (makeRegion) {
        Handle list = GetBlockSlot(block, kAudioStateRegions);
        if (!list) {
            list = NewHandleClear(kAudioRegionSize);
            if (!list) {
                DropNewBlock(slot, madeBlock);
                return fail(memFullErr);
            }
            SetBlockSlot(block, kAudioStateRegions, list);
        }
        if (!frozenSlot) SetTrackNameFromFile(spec);
        AudioRegion* region = RegionAt(list, 0);
        const UInt16 regionFlags = static_cast<UInt16>((region->flags & ~kRegionFromTable) | (flags & kAudioFileRegionFlag) | kRegionLast);
        InitRegionFromFormat(block, region, frames, static_cast<UInt16>(*index), regionFlags);
        region = RegionAt(list, 0);
        region->fileOffset = dataOffset;
        if (region->name[0] == 0) {
            const std::string name = LeafName(spec);
            region->name[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 31));
            std::memcpy(region->name + 1, name.data(), region->name[0]);
        }
    }
    if (!frozenSlot && adoptTempo && makeRegion && gCurrentSection && gCurrentSection->trackCount == 1) {
        // A song of this one track takes the file's tempo (a file of eight beats).
        const AudioRegion* region = RegionAt(GetBlockSlot(block, kAudioStateRegions), 0);
        if (region && (region->flags & kRegionLoopTempo)) AdoptFileTempo(region->loopTempo);
    }
    if (!frozenSlot && newTrack) {
        AssignTrackMixerChannel(gDefaultAudioOutputKind, gDefaultAudioOutputPort);
        RecalcTrackLength(true);
    }
    if (frozenSlot) AssignFrozenOutputStrip();

    MarkDocumentDirty();
    AudioFileEntry* entry = AudioFileEntryAt(static_cast<UInt32>(*index));
    const bool isNew = openedHere;
    entry->useCount += 1;
    entry->openFile = file;
    entry->dataOffset = dataOffset;
    entry->frames = static_cast<UInt32>(frames);
    entry->kind = 0;
    if (newAlias) entry->alias = newAlias;
    if (isNew) {
        entry->flags = static_cast<UInt16>(flags & ~0x8000);
        entry->rate = rate;
        entry->bits = static_cast<UInt8>(format.bits);
        entry->channels = static_cast<UInt8>(format.channels);
    }
    if (rate > 0) gLongestAudioSeconds = std::max(gLongestAudioSeconds, static_cast<double>(frames) / rate);
    gAudioFileCount = std::max<UInt32>(gAudioFileCount, static_cast<UInt32>(*index) + 1);
    AdjustSyncModeForAudio();
    return noErr;
}

// ---------------------------------------------------------------------------------------------
// Files changed while the program was in the background.

Handle gAudioFileSizeSnapshot = nullptr;
bool gAudioFileSizeCheckOff = false;
bool gAudioErrorDialogUp = false;

void SnapshotAudioFileSizes()
{
    if (gAudioFileSizeSnapshot || gAudioFileCount == 0 || gAudioFileSizeCheckOff) return;
    Handle h = NewHandleClear(static_cast<Size>(gAudioFileCount) * 8);
    if (!h) return;
    for (UInt32 i = 0; i < gAudioFileCount; ++i) {
        const AudioFileEntry* e = AudioFileEntryAt(i);
        if (!e || !e->alias || !e->openFile || e->kind != 0) continue;
        SInt64 size = 0;
        if (GetFileEOF64(EntryFile(e), &size) != noErr) {
            DisposeHandle(h);
            return;
        }
        std::memcpy(*h + i * 8, &size, 8);
    }
    gAudioFileSizeSnapshot = h;
}

void CheckAudioFileSizes()
{
    Handle h = gAudioFileSizeSnapshot;
    if (!h || GetHandleSize(h) != static_cast<Size>(gAudioFileCount) * 8) return;
    OSErr err = noErr;
    for (UInt32 i = 0; i < gAudioFileCount && err == noErr; ++i) {
        const AudioFileEntry* e = AudioFileEntryAt(i);
        if (!e || !e->alias || !e->openFile || e->kind != 0 || (e->flags & kAudioFileSkip)) continue;
        // Only a file that the alias found somewhere else than where it was is looked at again.
        FSSpec found{};
        Boolean changed = false;
        if (ResolveAlias(DocumentBase(), e->alias, &found, &changed) != noErr || !changed) continue;
        FileHandle file = kInvalidFileHandle;
        SInt64 size = 0;
        err = OpenForReading(&found, &file);
        if (err == noErr) {
            err = GetFileEOF64(file, &size);
            CloseFileHandle(file);
        }
        SInt64 before = 0;
        std::memcpy(&before, *h + i * 8, 8);
        if (err == noErr && size != before) err = kAudioFileChangedErr;
    }
    if (err != noErr) {
        // The same sizes are checked again at the next activation.
        gAudioFileSizeSnapshot = nullptr;
        ReportError(err);
        gAudioFileSizeSnapshot = h;
        return;
    }
    DisposeHandle(h);
    gAudioFileSizeSnapshot = nullptr;
}

void ReportAudioError(OSErr code)
{
    const bool was = gAudioErrorDialogUp;
    gAudioErrorDialogUp = true;
    ReportError(code);
    gAudioErrorDialogUp = was;
}

// ---------------------------------------------------------------------------------------------
// Saving a document.

namespace {

void MarkRegionsOfSlot(const HandleSlot& slot)
{
    Handle a = slot.get();
    if (!a || GetHandleSize(a) < kChannelAudioStateSize) return;
    Handle list = GetBlockSlot(a, kAudioStateRegions);
    if (!list) return;
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) {
        const AudioRegion* r = RegionAt(list, i);
        if (r->flags & kRegionHidden) continue;
        if (AudioFileEntry* e = AudioFileEntryAt(r->fileIndex); e && r->fileIndex < gAudioFileCount)
            e->flags = static_cast<UInt16>(e->flags | kAudioFileUsed);
    }
}

// A region whose file a conversion made keeps its mark until its entry is kept for good.
void ClearMarksOfSlot(const HandleSlot& slot)
{
    Handle a = slot.get();
    if (!a || GetHandleSize(a) < kChannelAudioStateSize) return;
    Handle list = GetBlockSlot(a, kAudioStateRegions);
    if (!list) return;
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) {
        AudioRegion* r = RegionAt(list, i);
        if (r->flags & kRegionHidden) continue;
        const AudioFileEntry* e = r->fileIndex < gAudioFileCount ? AudioFileEntryAt(r->fileIndex) : nullptr;
        if (e && !(e->flags & kAudioFileTemporary)) r->flags = static_cast<UInt16>(r->flags & ~kRegionTemporaryFile);
    }
}

void ClearMarksOfSection(void*)
{
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
        if (const TrackRecord* t = GetNthTrackRecord(i)) {
            ClearMarksOfSlot(t->audio);
            ClearMarksOfSlot(t->frozen);
        }
}

void MarkRegionsOfSection(void*)
{
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
        if (const TrackRecord* t = GetNthTrackRecord(i)) {
            MarkRegionsOfSlot(t->audio);
            MarkRegionsOfSlot(t->frozen);
        }
}

}  // namespace

void MarkUsedAudioFiles()
{
    for (UInt32 i = 0; i < gAudioFileCount; ++i)
        if (AudioFileEntry* e = AudioFileEntryAt(i)) e->flags = static_cast<UInt16>(e->flags & ~kAudioFileUsed);
    if (gAudioFileCount == 0) return;
    // The sections, their sub-sections and those that undo and the clipboard hold.
    ForEachSectionAll(MarkRegionsOfSection, nullptr, 3, false);
    for (UInt32 i = 0; i < gAudioFileCount; ++i) {
        AudioFileEntry* e = AudioFileEntryAt(i);
        // A file in use stays when the document is saved, even one a conversion made.
        if (e && (e->flags & kAudioFileUsed)) e->flags = static_cast<UInt16>(e->flags & ~kAudioFileTemporary);
    }
    ClearRegionMissingMarks();
}

void ClearRegionMissingMarks()
{
    if (gAudioFileCount) ForEachSectionAll(ClearMarksOfSection, nullptr, 3, false);
}

// ---------------------------------------------------------------------------------------------
// Opening a document.

namespace {

std::string FolderOf(const FSSpec* spec)
{
    const std::string path(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool SpecIfExists(const std::string& path, FSSpec* spec)
{
    return NativePathNameToFSSpec(path.c_str(), spec, 0) == noErr;
}

// The probe of a file found by name: frames, rate and channels must be the entry's.
OSErr MatchFoundFile(const AudioFileEntry* e, const FSSpec* spec)
{
    FileHandle file = kInvalidFileHandle;
    OSErr err = OpenForReading(spec, &file);
    if (err != noErr) return err;
    AudioFormatInfo format{};
    SInt64 frames = 0;
    UInt32 dataOffset = 0;
    float rate = 0.0f;
    err = ProbeAudioFile(file, &format, &frames, &dataOffset, &rate);
    CloseFileHandle(file);
    if (err != noErr) return err;
    const bool same = (frames >> 32) == 0 && static_cast<UInt32>(frames) == e->frames && rate == e->rate &&
                      format.channels == e->channels;
    return same ? noErr : paramErr;
}

}  // namespace

std::string AlternateAudioFolder()
{
    if (!gAlternateAudioPath || GetHandleSize(gAlternateAudioPath) <= 0) return {};
    const char* p = reinterpret_cast<const char*>(*gAlternateAudioPath);
    std::string path(p, strnlen(p, static_cast<size_t>(GetHandleSize(gAlternateAudioPath))));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

OSErr FindFileNearDocument(Handle alias, const FSSpec* document, FSSpec* spec, bool* foundByName)
{
    *foundByName = false;
    if (!document || document->name[0] == 0) return fnfErr;
    char name[256] = "";
    // Only the file's name is looked for: a path the document holds never leads elsewhere.
    std::string leaf;
    if (GetAliasTargetPath(alias, name, sizeof name, false) == noErr && name[0]) {
        leaf = name;
        if (const size_t slash = leaf.find_last_of('/'); slash != std::string::npos) leaf = leaf.substr(slash + 1);
        if (leaf == "." || leaf == "..") leaf.clear();
    }
    if (!leaf.empty()) {
        const std::string alternate = AlternateAudioFolder();
        for (const std::string& folder : {FolderOf(document), alternate}) {
            if (folder.empty()) continue;
            if (SpecIfExists(folder + "/" + leaf, spec)) {
                *foundByName = true;
                return noErr;
            }
        }
        if (!alternate.empty()) return fnfErr;
    }
    Boolean changed = false;
    return ResolveAlias(document, alias, spec, &changed);
}

OSErr LocateAudioFile(AudioFileEntry* e, const FSSpec* document, SInt32* remembered)
{
    if (e->kind != 0) return noErr;
    e->openFile = nullptr;
    if (!e->alias) return noErr;
    e->flags = 0;
    FSSpec found{};
    bool have = false;
    FSSpec rejected{};
    OSErr err = fnfErr;
    // Searching everywhere for every file was asked for: the dialog's own search decides.
    if (*remembered != kMissingSearch) {
        bool byName = false;
        err = FindFileNearDocument(e->alias, document, &found, &byName);
        if (err == noErr && byName) {
            const OSErr match = MatchFoundFile(e, &found);
            if (match == noErr) {
                Boolean changed = false;
                UpdateAlias(document, &found, e->alias, &changed);
                have = true;
            } else if (match == paramErr) {
                // Another file of the same name: not this entry's.
                rejected = found;
                err = paramErr;
            } else {
                have = true;  // the check below refuses it
            }
        } else if (err == noErr) {
            have = true;
        }
    }
    if (!have) {
        // A file the alias record still finds is not lost: the search by name looks only beside
        // the document and in the alternate folder.
        Boolean changed = false;
        const OSErr resolved = ResolveAlias(document && document->name[0] ? document : nullptr, e->alias, &found, &changed);
        if (resolved == noErr && !(rejected.name[0] && SamePath(&found, &rejected))) {
            have = true;
            if (changed) UpdateAlias(document, &found, e->alias, &changed);
        } else {
            // The user is asked (once for every file of the load when the answer says so).
            err = ReportMissingFile(&e->alias, document, &found, kMissingKindAudio, kMissingReasonNotFound, remembered);
            have = err == noErr;
        }
    }
    FileHandle file = kInvalidFileHandle;
    if (have) err = OpenForReading(&found, &file);
    if (have && err == noErr) {
        AudioFormatInfo format{};
        SInt64 frames = 0;
        UInt32 dataOffset = 0;
        float rate = 0.0f;
        err = ProbeAudioFile(file, &format, &frames, &dataOffset, &rate);
        if (err == noErr && e->rate != 0.0f && (rate != e->rate || format.bits != e->bits)) err = fnfErr;
        if (err == noErr) {
            e->dataOffset = dataOffset;
            e->frames = static_cast<UInt32>(frames & 0xFFFFFFFFLL);
            e->rate = rate;
            e->bits = static_cast<UInt8>(format.bits);
            e->channels = static_cast<UInt8>(format.channels);
            e->openFile = file;
            return noErr;
        }
        CloseFileHandle(file);
    }
    // Unlinked in the dialog, the entry has no alias any more.
    e->flags = static_cast<UInt16>(e->flags | kAudioFileSkip | (e->alias ? 0 : kAudioFileNoAlias));
    return err != noErr ? err : fnfErr;
}

OSErr LocateDocumentAudioFiles(const FSSpec* document)
{
    OSErr last = noErr;
    SInt32 remembered = kMissingAsk;
    for (UInt32 i = 0; i < gAudioFileCount; ++i)
        if (AudioFileEntry* e = AudioFileEntryAt(i)) last = LocateAudioFile(e, document, &remembered);
    // Regions of a file that is not there play as silence and show as offline.
    return last;
}

// ---------------------------------------------------------------------------------------------
// The import.

OSErr PasteAudioFileAtCursor(const FSSpec* spec, UInt16 flags)
{
    if (!gCurrentSection || !gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return kNoTrackForAudioErr;
    // A playing track's regions are not changed under the engine.
    StopTransport();
    return LayAudioFileIntoTrack(spec, flags, -1, 0, true);
}

OSErr LayAudioFileIntoTrack(const FSSpec* spec, UInt16 flags, SInt64 atFrame, SInt64 skipFrames, bool nameTrack)
{
    TrackRecord* real = gCurrentTrack;
    if (!gCurrentSection || !real || real == &gBlankTrackRecord) return kNoTrackForAudioErr;
    // The file goes into a scratch copy of the track first, which gives it its entry and a region.
    TrackRecord scratch = *real;
    scratch.audio.set(nullptr);
    scratch.frozen.set(nullptr);
    gCurrentTrack = &scratch;
    SInt32 index = -1;
    // The file's tempo is taken only by a song of this one track that has no audio yet, and
    // only from a file the user chose (a take is played in the song's tempo).
    Handle had = real->audio.get();
    const bool adopt = atFrame < 0 && !(had && GetBlockSlot(had, kAudioStateRegions) && RegionListHasAudio(GetBlockSlot(had, kAudioStateRegions)));
    OSErr e = ImportAudioFileIntoTrack(spec, &index, false, flags, true, false, adopt);
    gCurrentTrack = real;
    Handle made = scratch.audio.get();
    auto done = [&](OSErr result) {
        DisposeChannelAudioState(made);
        return result;
    };
    if (e != noErr) return done(e);
    Handle madeList = made ? GetBlockSlot(made, kAudioStateRegions) : nullptr;
    if (!madeList || CountRegionRecords(madeList) < 1) return done(paramErr);
    if (skipFrames > 0) {
        // The file's first frames are left out: the region starts that much later in the file.
        AudioRegion* r = RegionAt(madeList, 0);
        if (skipFrames >= r->length) return done(paramErr);
        r->fileOffset += static_cast<UInt32>(skipFrames) * r->bytesPerFrame;
        SetRegionLength(r, r->bytesPerFrame, static_cast<UInt32>(r->length - skipFrames), true);
    }
    const AudioRegion region = *RegionAt(madeList, 0);
    if (region.length <= 0) return done(paramErr);

    Handle block = real->audio.get();
    Handle list = block ? GetBlockSlot(block, kAudioStateRegions) : nullptr;
    if (list && RegionListHasAudio(list)) {
        // The track's audio and the file must be alike in rate, sample size and channels.
        AudioFormatInfo a{}, b{};
        float ra = 0, rb = 0;
        std::memcpy(&a, *block + kAudioStateFormat, sizeof a);
        std::memcpy(&b, *made + kAudioStateFormat, sizeof b);
        std::memcpy(&ra, *block + kAudioStateRate, 4);
        std::memcpy(&rb, *made + kAudioStateRate, 4);
        if (ra != rb || a.bits != b.bits || a.channels != b.channels) {
            if (AudioFileEntry* entry = AudioFileEntryAt(static_cast<UInt32>(index))) entry->useCount -= 1;
            return done(kDifferingFormatsErr);
        }
    }
    if (!block) {
        if ((e = NewAudioStateHandle(&real->audio)) != noErr) return done(e);
        block = real->audio.get();
    }
    if (!list || !RegionListHasAudio(list)) {
        std::memcpy(*block + kAudioStateFormat, *made + kAudioStateFormat, sizeof(AudioFormatInfo));
        std::memcpy(*block + kAudioStateRate, *made + kAudioStateRate, 4);
    }
    // The cursor is the start of the live time selection (the section keeps only a copy of it).
    const SInt64 at =
        atFrame >= 0 ? atFrame : RegionFrameOfTick(std::max<SInt32>(SInt32(gSelectionStart.tick), 1), AudioBlockRate(block));
    if ((e = OverlayRegionsOnTrack(block, madeList, 0, 1, false, at, at + region.length, false)) != noErr) return done(e);
    // A track without a name is named after the file.
    bool unnamed = nameTrack;
    for (char c : real->name)
        if (c != ' ' && c != 0) unnamed = false;
    if (unnamed) SetTrackNameFromFile(spec);
    real->kind = 1;
    RecalcTrackLength(true);
    MarkDocumentDirty();
    return done(noErr);
}

namespace {

// The "Import" item of the Undos list.
constexpr SInt32 kImportUndoKind = 59;

void BeginAudioImportUndo() { BeginUndoTask(kImportUndoKind); }

}  // namespace

OSType AudioFileTypeOf(const FSSpec* spec)
{
    FInfo info{};
    if (FSpGetFInfo(spec, &info) == noErr) {
        for (OSType t : {FourCharCode("AIFF"), FourCharCode("AIF "), FourCharCode("WAVE"), FourCharCode("caff"),
                         FourCharCode("CAF ")})
            if (info.fdType == t) return t;
    }
    std::string name = LeafName(spec);
    const size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "wav" || ext == "wave") return FourCharCode("WAVE");
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return FourCharCode("AIFF");
    if (ext == "caf") return FourCharCode("caff");
    if (ext == "ogg" || ext == "oga") return kFileTypeOgg;
    if (ext == "flac") return kFileTypeFlac;
    if (ext == "mp3") return kFileTypeMp3Lower;
    return info.fdType;
}

OSErr ImportAudioFile(const FSSpec* spec, bool paste, bool temporary, bool textIsOgg, OSType fileType, bool undoable)
{
    if (fileType == 0) fileType = AudioFileTypeOf(spec);
    EnsureAudioFolder();
    const bool accepted = fileType == FourCharCode("AIFF") || fileType == FourCharCode("AIF ") ||
                          fileType == FourCharCode("WAVE") || fileType == FourCharCode("caff") ||
                          fileType == FourCharCode("CAF ");
    // Ogg, FLAC and MP3 sources are decoded into a temporary AIFF working file in the audio
    // folder, which is what the track then plays; the sound of anything else the movie layer
    // reads (movies, other audio formats) is converted the same way.
    AudioFileSpecRecord converted;
    if (!accepted) {
        CompressedKind kind{};
        if (textIsOgg && fileType == FourCharCode("TEXT")) fileType = kFileTypeOgg;
        const OSErr made = CompressedKindOfType(fileType, &kind) ? DecodeCompressedToAiff(kind, spec, &converted)
                                                                  : ConvertMovieSoundToAiff(spec, &converted);
        if (made != noErr) return made;
        // The recent files list offers the file the user chose.
        if (!temporary) AddRecentFile(spec, &gRecentAudio, nullptr);
        const OSErr e = ImportAudioFile(&converted.spec, paste, true, false, kFileTypeAiff, undoable);
        if (e != noErr) FSpDelete(&converted.spec);
        return e;
    }
    UInt16 flags = 0;
    if (fileType == FourCharCode("WAVE")) flags |= kAudioFileRegionFlag;
    if (temporary) flags |= kAudioFileTemporary;
    SInt32 index = -1;
    // Pasting goes into an audio track; any other track gets a new one for the file.
    if (paste && gCurrentTrack && gCurrentTrack != &gBlankTrackRecord && gCurrentTrack->kind == 1) {
        if (undoable && DoUndoableEditAllTracks(BeginAudioImportUndo) != noErr) return memFullErr;
        const OSErr e = PasteAudioFileAtCursor(spec, flags);
        if (e != noErr) {
            // A refused file leaves the track as it was and no empty step on the Edit menu.
            if (undoable) DiscardCurrentUndoRecord(true);
            return e;
        }
        if (!temporary) AddRecentFile(spec, &gRecentAudio, nullptr);
        RedrawTracksWindow();
        RedrawSequenceWindowAndLanes();
        InvalidateTrackStateViews();
        return noErr;
    }
    // Undo takes the new track away again (the "Import" step of the Edit menu).
    if (undoable && DoUndoableEditAllTracks(BeginAudioImportUndo) != noErr) return memFullErr;
    const OSErr e = ImportAudioFileIntoTrack(spec, &index, true, flags, true, false, true);
    if (e != noErr) {
        // What the attempt changed (the track it took for the file) goes back with its record.
        if (undoable) DiscardCurrentUndoRecord(true);
        return e;
    }
    // The file is offered again under File > Import Audio (a file a conversion made is not).
    if (!temporary) AddRecentFile(spec, &gRecentAudio, nullptr);
    // The new track is the one being edited: the current pane of the Sequence window shows it,
    // in the lane an audio track shows.
    if (gCurrentTrack && gLaneRowCount > 0) SelectTrackForEditing(static_cast<UInt8>(gCurrentTrack->number), true);
    // The windows show the new track and its lane.
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
    InvalidateTrackStateViews();
    return noErr;
}

void ImportAudioCommand()
{
    static const OSType kTypes[] = {FourCharCode("WAVE"), FourCharCode("AIFF"), FourCharCode("caff"),
                                    kFileTypeFlac,        kFileTypeOgg,         kFileTypeMp3Lower};
    FSSpec chosen{};
    if (ChooseFileToOpen(6, kTypes, &chosen, kKnownImportAudio) != noErr) return;
    StopTransport();
    if (const OSErr e = ImportAudioFile(&chosen, false, false, true, 0, true); e != noErr) ReportError(e);
}
