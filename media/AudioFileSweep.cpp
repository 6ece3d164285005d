#include "media/AudioFileSweep.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/FileLayer.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

std::set<std::string> gSessionTemporaryFiles;

UInt32 EntryCount()
{
    if (!gAudioFiles) return 0;
    const auto capacity = static_cast<UInt32>(GetHandleSize(gAudioFiles) / kAudioFileEntrySize);
    return std::min(gAudioFileCount, capacity);
}

// Every section block that holds regions: the song's sections, the snapshots of every undo
// record, and the sub-sections of all of them (each once, however many links lead to it).
// False when one of them could not be walked.
bool CountAllRegions(std::vector<std::pair<Handle, bool>> roots)
{
    if (PushSongContext() != noErr) return false;
    std::set<Handle> seen;
    std::vector<std::pair<Handle, bool>> work = std::move(roots);
    while (!work.empty()) {
        const auto [section, live] = work.back();
        work.pop_back();
        if (!section || !seen.insert(section).second) continue;
        if (GetHandleSize(section) < kSectionHeaderSize) continue;
        SelectSectionByHandle(section);
        for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i) {
            TrackRecord* t = GetNthTrackRecord(i);
            if (!t) break;
            // Regions of a snapshot count as uses, but only the song's own mark the entry used.
            CountFileUsesOfTrack(t->audio.get(), live);
            CountFileUsesOfTrack(t->frozen.get(), live);
            const SubSectionEntry* subs = TrackSubSections(t);
            for (UInt8 s = 0; s < t->subCount; ++s) work.emplace_back(subs[s].section.get(), live);
        }
    }
    return PopSongContext() == noErr;
}

std::vector<std::pair<Handle, bool>> RegionHolders()
{
    std::vector<std::pair<Handle, bool>> roots;
    for (UInt32 i = 0; i < GetSectionSlotCount(); ++i) roots.emplace_back(gSectionTable[i], true);
    if (!gUndoRing) return roots;
    for (SInt32 i = 0; i <= gUndoLevels; ++i) {
        const UndoRecord& r = gUndoRing->slots[i];
        if (r.sectionSnapshots) {
            const Size n = GetPtrSize(reinterpret_cast<Ptr>(r.sectionSnapshots)) / static_cast<Size>(sizeof(Handle));
            for (Size k = 0; k < n; ++k) roots.emplace_back(r.sectionSnapshots[k], false);
        }
        roots.emplace_back(r.trackSnapshot, false);
        roots.emplace_back(r.subSectionSnapshot, false);
    }
    return roots;
}

// The file of a temporary entry, deleted when it is one this run wrote and is still where it
// was written. Failures are left alone: the file stays.
void DeleteTemporaryFile(const AudioFileEntry* e)
{
    if (!e->alias) return;
    FSSpec spec{};
    Boolean changed = false;
    const FSSpec* document = gDocumentFile.spec.name[0] ? &gDocumentFile.spec : nullptr;
    if (ResolveAlias(document, reinterpret_cast<AliasHandle>(e->alias), &spec, &changed) != noErr) return;
    const std::string path = toolbox::SpecPath(&spec);
    if (!IsSessionTemporaryFile(path)) return;
    if (FSpDelete(&spec) == noErr) gSessionTemporaryFiles.erase(path);
}

}  // namespace

void NoteSessionTemporaryFile(const std::string& path) { gSessionTemporaryFiles.insert(path); }
bool IsSessionTemporaryFile(const std::string& path) { return gSessionTemporaryFiles.count(path) != 0; }
void ForgetSessionTemporaryFiles() { gSessionTemporaryFiles.clear(); }

void CountFileUsesOfTrack(Handle audio, bool markUsed)
{
    if (!audio || GetHandleSize(audio) < kChannelAudioStateSize) return;
    Handle list = GetBlockSlot(audio, kAudioStateRegions);
    if (!list) return;
    const UInt32 count = EntryCount();
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) {
        AudioRegion* r = RegionAt(list, i);
        // A hidden region (a gap) plays and shows nothing: it holds no file.
        if (!r || (r->flags & kRegionHidden) || r->fileIndex >= count) continue;
        AudioFileEntry* e = AudioFileEntryAt(r->fileIndex);
        if (!e) continue;
        // A file replaced under its regions leaves the block's overview file stale.
        if ((e->flags & kAudioFileStaleOverview) && GetBlockSlot(audio, kAudioStateOverviewAlias)) {
            DisposeHandle(GetBlockSlot(audio, kAudioStateOverviewAlias));
            SetBlockSlot(audio, kAudioStateOverviewAlias, nullptr);
        }
        // Every region that plays counts, with or without an alias for its file.
        ++e->useCount;
        if (markUsed) e->flags = static_cast<UInt16>(e->flags | kAudioFileUsed);
        if (e->flags & kAudioFileNoAlias) r->flags = static_cast<UInt16>(r->flags | kRegionHidden);
        if (e->flags & kAudioFileSkip) r->flags = static_cast<UInt16>(r->flags | kRegionOffline);
        else r->flags = static_cast<UInt16>(r->flags & ~kRegionOffline);
    }
}

void SweepAudioFiles()
{
    const UInt32 count = EntryCount();
    if (count == 0) return;
    HLock(gAudioFiles);
    for (UInt32 i = 0; i < count; ++i) {
        AudioFileEntry* e = AudioFileEntryAt(i);
        e->useCount = 0;
        e->flags = static_cast<UInt16>(e->flags & ~kAudioFileUsed);
    }
    const bool complete = CountAllRegions(RegionHolders());
    for (UInt32 i = 0; complete && i < count; ++i) {
        AudioFileEntry* e = AudioFileEntryAt(i);
        e->flags = static_cast<UInt16>(e->flags & ~kAudioFileStaleOverview);
        // Movie entries belong to the movie layer; kept entries and entries in use stay.
        if (e->kind != 0 || (e->flags & kAudioFileKeep) || e->useCount > 0) continue;
        if (!e->alias && !e->openFile && e->flags == 0) continue;  // a free slot already
        if (e->openFile) CloseFileHandle(static_cast<FileHandle>(e->openFile));
        e->openFile = nullptr;
        if (e->flags & kAudioFileTemporary) DeleteTemporaryFile(e);
        DisposeHandle(e->alias);
        e->alias = nullptr;
        e->flags = 0;
    }
    HUnlock(gAudioFiles);
}
