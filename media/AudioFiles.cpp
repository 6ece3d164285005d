#include "media/AudioFiles.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "editors/menu_services.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFileNames.h"
#include "media/AudioProbe.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/MixerChannels.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/FileLayer.h"
#include "songdb/KnownFiles.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/OpenSave.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/menu_services.h"
#include "songdb/TrackLength.h"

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
    if (e->kind == 0 && e->openFile) CloseFileHandle(EntryFile(e));
    if (e->kind == 0) e->openFile = nullptr;
    DisposeHandle(e->alias);
    e->alias = nullptr;
}

void ClearAudioFileTable()
{
    for (UInt32 i = 0; i < EntryCapacity(); ++i) CloseAudioFileEntry(AudioFileEntryAt(i));
    DisposeHandle(gAudioFiles);
    gAudioFiles = nullptr;
    gAudioFileCount = 0;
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

void AssignTrackMixerChannel(UInt8 portKind, UInt8 port)
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return;
    SInt32 index = -1;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        const MixerChannel* mc = MixerChannelAt(i);
        if (mc && mc->layerPortKind[0] == portKind && mc->layerPort[0] == port && mc->layerChannel[0] == t->portChannel) {
            index = static_cast<SInt32>(i);
            break;
        }
    }
    if (index < 0) {
        MixerChannel record{};
        InitMixerChannel(&record, t->portChannel, portKind, port, "Audio", 0);
        if (AddMixerChannel(&record) != noErr) return;
        index = static_cast<SInt32>(gMainChannelCount) - 1;
    }
    BindTrackToMixerChannel(static_cast<UInt32>(index));
    t->portKind = portKind;
    t->kind = 1;
    if (MixerChannel* mc = MixerChannelAt(static_cast<UInt32>(index))) {
        mc->volume = 127;
        mc->pan = 64;
    }
}

namespace {

// Undoes what an attempt did to the track: a block it made goes again.
void DropNewBlock(HandleSlot* slot, bool madeBlock)
{
    if (!madeBlock) return;
    DisposeChannelAudioState(slot->get());
    slot->clear();
}

}  // namespace

OSErr ImportAudioFileIntoTrack(const FSSpec* spec, SInt32* index, bool newTrack, UInt16 flags, bool makeRegion,
                               bool frozenSlot, bool adoptTempo)
{
    (void)adoptTempo;  // a tempo guess is only taken for a song of one track (below)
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
        if (const OSErr e = PrepareAudioTrack(kDefaultAudioPortKind); e != noErr) return fail(e);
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
        // The readers take only uncompressed samples of the sizes they know; converting other
        // files needs a decoder the program does not have.
        DropNewBlock(slot, madeBlock);
        return fail(kUnsupportedCompressedErr);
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
    if (!frozenSlot && newTrack) {
        AssignTrackMixerChannel(kDefaultAudioPortKind, 0);
        RecalcTrackLength(true);
    }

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
}

// ---------------------------------------------------------------------------------------------
// Opening a document.

OSErr LocateAudioFile(AudioFileEntry* e, const FSSpec* document)
{
    if (e->kind != 0) return noErr;
    e->openFile = nullptr;
    if (!e->alias) return noErr;
    e->flags = 0;
    FSSpec found{};
    Boolean changed = false;
    OSErr err = ResolveAlias(document, e->alias, &found, &changed);
    FileHandle file = kInvalidFileHandle;
    if (err == noErr) err = OpenForReading(&found, &file);
    if (err == noErr) {
        AudioFormatInfo format{};
        SInt64 frames = 0;
        UInt32 dataOffset = 0;
        float rate = 0.0f;
        err = ProbeAudioFile(file, &format, &frames, &dataOffset, &rate);
        if (err == noErr && e->rate != 0.0f && (rate != e->rate || format.bits != e->bits)) err = fnfErr;
        if (err == noErr) {
            e->dataOffset = dataOffset;
            e->frames = static_cast<UInt32>(std::min<SInt64>(frames, 0xFFFFFFFFLL));
            e->rate = rate;
            e->bits = static_cast<UInt8>(format.bits);
            e->channels = static_cast<UInt8>(format.channels);
            e->openFile = file;
            if (changed) UpdateAlias(document, &found, e->alias, &changed);
            return noErr;
        }
        CloseFileHandle(file);
    }
    e->flags = static_cast<UInt16>(e->flags | kAudioFileSkip | (e->alias ? 0 : kAudioFileNoAlias));
    return err;
}

OSErr LocateDocumentAudioFiles(const FSSpec* document)
{
    OSErr last = noErr;
    for (UInt32 i = 0; i < gAudioFileCount; ++i)
        if (AudioFileEntry* e = AudioFileEntryAt(i)) last = LocateAudioFile(e, document);
    // Regions of a file that is not there play as silence and show as offline.
    return last;
}

// ---------------------------------------------------------------------------------------------
// The import.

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
    if (ext == "ogg") return FourCharCode("OggV");
    if (ext == "flac") return FourCharCode("FLAC");
    if (ext == "mp3") return FourCharCode("mp3 ");
    return info.fdType;
}

OSErr ImportAudioFile(const FSSpec* spec, bool paste, bool temporary, bool textIsOgg, OSType fileType, bool undoable)
{
    (void)textIsOgg;
    (void)undoable;
    if (fileType == 0) fileType = AudioFileTypeOf(spec);
    const bool accepted = fileType == FourCharCode("AIFF") || fileType == FourCharCode("AIF ") ||
                          fileType == FourCharCode("WAVE") || fileType == FourCharCode("caff") ||
                          fileType == FourCharCode("CAF ");
    // Ogg, FLAC, MP3 and movie sources are decoded into a working file first; those decoders
    // are not part of the program yet.
    if (!accepted) return kConversionComponentErr;
    UInt16 flags = 0;
    if (fileType == FourCharCode("WAVE")) flags |= kAudioFileRegionFlag;
    if (temporary) flags |= kAudioFileTemporary;
    SInt32 index = -1;
    if (paste) return paramErr;  // pasting at the cursor comes with the track edits
    const OSErr e = ImportAudioFileIntoTrack(spec, &index, true, flags, true, false, true);
    if (e != noErr) return e;
    // The new track is the one being edited: the current pane of the Sequence window shows it.
    if (gCurrentTrack && gLaneRowCount > 0) PaneRow(gCurrentLaneRow)[kPaneTrack] = gCurrentTrack->number;
    // The windows show the new track and its lane.
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
    InvalidateTrackStateViews();
    return noErr;
}

void ImportAudioCommand()
{
    static const OSType kTypes[] = {FourCharCode("WAVE"), FourCharCode("AIFF"), FourCharCode("caff")};
    FSSpec chosen{};
    if (ChooseFileToOpen(3, kTypes, &chosen, kKnownImportAudio) != noErr) return;
    StopTransport();
    if (const OSErr e = ImportAudioFile(&chosen, false, false, true, 0, true); e != noErr) ReportError(e);
}
