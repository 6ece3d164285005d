// The overviews of the song's tracks: the worker and its queue, the upkeep that follows the
// edits of a track's regions, and the overview files.
//
// The worker reads only the copies its job carries (regions, open files, format, tempo map) and
// never writes the song: the chain it finishes goes back through the queue, and the
// user-interface thread stores it at idle into the audio block the job was made for, when that
// block is still waiting for it. So a track edited, undone or deleted while its overview is
// being computed can never be written into from the worker.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/AudioFiles.h"
#include "media/AudioFileNames.h"
#include "media/Overviews.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "shell/CurrentDocument.h"
#include "shell/ErrorReporter.h"
#include "shell/FileAliases.h"
#include "shell/WindowKinds.h"
#include "songdb/DocumentFile.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

OverviewQueueNode* gOverviewJobTail = nullptr;
std::atomic<SInt32> gOverviewThreadCount{0};
std::atomic<UInt8> gOverviewCancel{0};

namespace {

std::mutex& QueueLock()
{
    static std::mutex lock;
    return lock;
}
// Jobs the worker finished, waiting for the user-interface thread.
std::vector<OverviewJob*> gFinished;
// The job each audio block waits for (user-interface thread only).
std::unordered_map<Handle, UInt32> gPending;
UInt32 gNextSerial = 0;

bool IsAudioBlock(Handle audio) { return audio && GetHandleSize(audio) >= kChannelAudioStateSize; }

DWORD WINAPI OverviewThreadProc(LPVOID argument)
{
    auto* node = static_cast<OverviewQueueNode*>(argument);
    while (node) {
        node->job.background = 1;
        if (node->job.routine) node->job.routine(&node->job);
        auto* done = new OverviewJob(std::move(node->job));
        std::lock_guard<std::mutex> lock(QueueLock());
        gFinished.push_back(done);
        OverviewQueueNode* next = node->next;
        delete node;
        node = next;
        if (!node) {
            // The last node: the queue is empty and this worker ends, under the same lock as
            // the append that would have followed it.
            gOverviewJobTail = nullptr;
            gOverviewThreadCount.fetch_sub(1);
        }
    }
    return 0;
}

// At exit: the worker is stopped and what it finished is let go (the song it was for is gone).
void DropOverviewResultsAtExit()
{
    gOverviewCancel.store(1);
    while (gOverviewThreadCount.load() > 0) Sleep(5);
    std::lock_guard<std::mutex> lock(QueueLock());
    for (OverviewJob* job : gFinished) {
        DisposeOverviewChain(&job->result);
        delete job;
    }
    gFinished.clear();
}

}  // namespace

OSErr QueueOverviewJob(OverviewRoutine routine, const OverviewJob& job, bool allowed)
{
    if (!allowed) return -4;
    static const bool atExit = std::atexit(DropOverviewResultsAtExit) == 0;
    (void)atExit;
    auto* node = new (std::nothrow) OverviewQueueNode;
    if (!node) return memFullErr;
    node->job = job;
    node->job.routine = routine;
    std::lock_guard<std::mutex> lock(QueueLock());
    OverviewQueueNode* before = gOverviewJobTail;
    if (before) {
        before->next = node;
        gOverviewJobTail = node;
        return noErr;
    }
    gOverviewJobTail = node;
    gOverviewThreadCount.fetch_add(1);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, OverviewThreadProc, node, 0, &id);
    if (!thread) {
        gOverviewThreadCount.fetch_sub(1);
        gOverviewJobTail = before;
        delete node;
        return -4;
    }
    node->threadId = id;
    CloseHandle(thread);
    return noErr;
}

void RunOverviewJob(OverviewJob* job)
{
    job->state = kOverviewComputing;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    job->result = ComputeOverview(job->source, job->fromTick, job->toTick, &gOverviewCancel, &job->state);
    // A computation cut short by a cancel is no overview of the audio: it is dropped, and the
    // next drawing computes the overview again.
    if (gOverviewCancel.load()) {
        job->cancelled = 1;
        job->state = kOverviewIdle;
        DisposeOverviewChain(&job->result);
    }
}

bool DeliverOverviewResults()
{
    std::vector<OverviewJob*> done;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        done.swap(gFinished);
    }
    bool stored = false;
    for (OverviewJob* job : done) {
        const auto it = gPending.find(job->audio);
        if (it != gPending.end() && it->second == job->serial && IsAudioBlock(job->audio)) {
            gPending.erase(it);
            SetOverviewState(job->audio, kOverviewIdle);
            if (!job->cancelled) {
                StoreComputedOverview(job->audio, job->result, job->state);
                job->result = nullptr;
            }
            stored = true;
        }
        DisposeOverviewChain(&job->result);
        delete job;
    }
    if (stored) gWindowDirtyBits |= (1u << kGraphicEditorKind) | (1u << kTracksKind);
    return stored;
}

void WaitWhileOverviewBusy()
{
    const bool pushed = PushSongContext() == noErr;
    gOverviewCancel.store(1);
    while (gOverviewThreadCount.load() > 0) Sleep(5);
    gOverviewCancel.store(0);
    if (pushed) PopSongContext();
    DeliverOverviewResults();
}

void ForgetOverviewJobs(Handle audio) { gPending.erase(audio); }

// ---- Maintenance ----------------------------------------------------------------------------

SInt8 GetOverviewState(Handle audio)
{
    return IsAudioBlock(audio) ? static_cast<SInt8>((*audio)[kAudioStateOverviewState]) : kOverviewIdle;
}

void SetOverviewState(Handle audio, SInt8 state)
{
    if (IsAudioBlock(audio)) (*audio)[kAudioStateOverviewState] = static_cast<char>(state);
}

namespace {

Handle ChainOf(Handle audio) { return IsAudioBlock(audio) ? GetBlockSlot(audio, kAudioStateOverview) : nullptr; }

// The bytes of the track's audio: the frames of its regions by the frame size.
SInt64 AudioBytesOf(Handle audio)
{
    Handle list = AudioBlockRegions(audio);
    if (!list) return 0;
    SInt64 frames = 0;
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) frames += RegionAt(list, i)->length;
    AudioFormatInfo format;
    std::memcpy(&format, *audio + kAudioStateFormat, sizeof format);
    return frames * std::max<SInt32>(1, format.channels) * std::max<SInt32>(1, format.bits / 8);
}

void DropChain(Handle audio)
{
    Handle chain = ChainOf(audio);
    DisposeOverviewChain(&chain);
    SetBlockSlot(audio, kAudioStateOverview, nullptr);
}

void StaleOverviewOf(Handle audio)
{
    if (!IsAudioBlock(audio)) return;
    ForgetOverviewJobs(audio);
    DropChain(audio);
    SetOverviewState(audio, kOverviewIdle);
}

// The audio the upkeep works on: the current track's active audio (with or without regions
// left), none while it is frozen (its frozen audio does not follow the edits).
Handle UpkeepAudio()
{
    if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord || IsTrackFrozen(gCurrentTrack)) return nullptr;
    Handle audio = GetTrackPlayableAudio();
    return IsAudioBlock(audio) ? audio : nullptr;
}

SInt64 TotalFrames(Handle audio)
{
    Handle list = AudioBlockRegions(audio);
    SInt64 total = 0;
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) total += std::max<SInt64>(RegionAt(list, i)->length, 0);
    return total;
}

// The columns a full overview of the audio has: every tick up to the one its last frame plays in.
SInt32 FullOverviewEnd(Handle audio)
{
    const SInt64 total = TotalFrames(audio);
    if (total <= 0) return 1;
    return RegionTickOfFrame(total, AudioBlockRate(audio)) + 1;
}

UInt16 RecordIndexOf(const TrackRecord* track)
{
    UInt16 index = 0;
    if (gCurrentSectionHandle && track)
        WalkTrackRecords(*gCurrentSectionHandle, GetHandleSize(gCurrentSectionHandle), gCurrentSection->trackCount,
                         [&](TrackRecord* t, UInt16 i) {
                             if (t != track) return true;
                             index = i;
                             return false;
                         });
    return index;
}

void UpdateOverviewRange(Handle audio, SInt32 fromTick, SInt32 toTick)
{
    SetOverviewState(audio, kOverviewComputing);
    Handle chain = ChainOf(audio);
    DeleteOverviewColumns(chain, fromTick, toTick - fromTick);
    const OverviewSource source = CopyOverviewSource(audio);
    SInt8 state = kOverviewIdle;
    Handle fresh = ComputeOverview(source, fromTick, toTick, nullptr, &state);
    const OverviewHeader* head = OverviewHeaderOf(chain);
    if (!fresh) {
        StaleOverviewOf(audio);
        if (state == kOverviewUnsupported) SetOverviewState(audio, state);
    } else if (!head || head->channels != source.channels || (fromTick < 2 && head->pairCount == 0)) {
        StoreOverview(audio, fresh);
        fresh = nullptr;
    } else if (OSErr err = MergeOverviewColumns(chain, fresh, fromTick)) {
        ReportError(err);
        StaleOverviewOf(audio);
    }
    if (GetOverviewState(audio) == kOverviewComputing) SetOverviewState(audio, kOverviewIdle);
    DisposeOverviewChain(&fresh);
    gWindowDirtyBits |= (1u << kGraphicEditorKind) | (1u << kTracksKind);
}

}  // namespace

void StoreOverview(Handle audio, Handle chain)
{
    if (!IsAudioBlock(audio)) {
        DisposeOverviewChain(&chain);
        return;
    }
    if (ChainOf(audio) != chain) DropChain(audio);
    SetBlockSlot(audio, kAudioStateOverview, chain);
    SetOverviewState(audio, kOverviewIdle);
}

void StoreComputedOverview(Handle audio, Handle chain, SInt8 failState)
{
    if (!IsAudioBlock(audio)) {
        DisposeOverviewChain(&chain);
    } else if (chain) {
        StoreOverview(audio, chain);
    } else if (GetOverviewState(audio) >= 0 && !gOverviewCancel.load()) {
        SetOverviewState(audio, failState < 0 ? failState : kOverviewFailed);
    }
}

void MarkOverviewStale()
{
    if (gCurrentTrack && gCurrentTrack != &gBlankTrackRecord) StaleOverviewOf(GetTrackPlayableAudio());
}

void InvalidateTrackOverview()
{
    Handle audio = gCurrentTrack && gCurrentTrack != &gBlankTrackRecord ? GetTrackPlayableAudio() : nullptr;
    StaleOverviewOf(audio);
    if (IsAudioBlock(audio) && !IsDocumentFileOpen()) {
        DisposeHandle(GetBlockSlot(audio, kAudioStateOverviewAlias));
        SetBlockSlot(audio, kAudioStateOverviewAlias, nullptr);
    }
}

void InvalidateAllOverviews()
{
    ForEachTrack([](void*) { InvalidateTrackOverview(); }, nullptr);
}

bool CancelOverviewIfComputing()
{
    if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return false;
    if (GetOverviewState(GetTrackPlayableAudio()) != kOverviewComputing) return false;
    WaitWhileOverviewBusy();
    MarkOverviewStale();
    return true;
}

void InsertOverviewTicks(SInt32 fromTick, SInt32 count)
{
    Handle audio = UpkeepAudio();
    if (!audio || CancelOverviewIfComputing()) return;
    if (OSErr err = InsertOverviewColumns(ChainOf(audio), fromTick, count)) {
        ReportError(err);
        StaleOverviewOf(audio);
    }
}

void DeleteOverviewTicks(SInt32 fromTick, SInt32 count)
{
    Handle audio = UpkeepAudio();
    if (!audio || CancelOverviewIfComputing()) return;
    DeleteOverviewColumns(ChainOf(audio), fromTick, count);
}

void RebuildTrackOverview(SInt32 fromTick, SInt32 toTick)
{
    Handle audio = UpkeepAudio();
    if (!audio) return;
    if (!AudioBlockRegions(audio) || !ChainOf(audio) || GetOverviewState(audio) != kOverviewIdle) {
        // No audio left, or no overview yet: the lane makes a full one when it is drawn.
        WaitWhileOverviewBusy();
        StaleOverviewOf(audio);
        return;
    }
    fromTick = std::max<SInt32>(fromTick, 1);
    if (toTick <= fromTick) return;
    UpdateOverviewRange(audio, fromTick, toTick);
}

void CloneOverviewForUndo(Handle copy, Handle source)
{
    if (!IsAudioBlock(copy)) return;
    Handle chain = nullptr;
    if (GetOverviewState(source) != kOverviewComputing) chain = CloneOverviewChain(ChainOf(source));
    SetBlockSlot(copy, kAudioStateOverview, chain);
    // A copy whose overview could not come along computes it again when it is drawn.
    if (GetOverviewState(copy) == kOverviewComputing || !chain) SetOverviewState(copy, kOverviewIdle);
}

bool gFastAudioOverviews = true;

Handle OverviewForDrawing(const TrackRecord* track, Handle audio)
{
    if (!IsAudioBlock(audio) || !AudioBlockRegions(audio)) return nullptr;
    if (!gFastAudioOverviews && AudioBytesOf(audio) > kLargestOverviewAudioBytes) {
        // Drawn from the audio: the overview goes, and none is made for it.
        if (GetOverviewState(audio) != kOverviewComputing) {
            if (ChainOf(audio)) StoreOverview(audio, nullptr);
            SetOverviewState(audio, kOverviewFailed);
        }
        return nullptr;
    }
    const SInt8 state = GetOverviewState(audio);
    Handle chain = ChainOf(audio);
    if (state != kOverviewIdle) return nullptr;
    if (chain) return chain;
    OverviewJob job;
    job.source = CopyOverviewSource(audio);
    job.fromTick = 1;
    job.toTick = FullOverviewEnd(audio);
    job.record = RecordIndexOf(track);
    job.audio = audio;
    job.serial = ++gNextSerial;
    gPending[audio] = job.serial;
    SetOverviewState(audio, kOverviewComputing);
    if (QueueOverviewJob(RunOverviewJob, job, true) == noErr) return nullptr;
    // Without a worker the overview is made at once.
    gPending.erase(audio);
    SInt8 result = kOverviewIdle;
    Handle made = ComputeOverview(job.source, job.fromTick, job.toTick, nullptr, &result);
    SetOverviewState(audio, kOverviewIdle);
    StoreComputedOverview(audio, made, result);
    return made;
}

// ---- Overview files -------------------------------------------------------------------------

namespace {

constexpr OSType kOverviewFileType = FourCharCode("MDAV");
constexpr SInt32 kMaxStoredChannels = 8;
// No track's overview comes near this; a larger count is damage.
constexpr UInt32 kMaxStoredBlock = 80u + 2u * 0x4000000u;

void PutBE(std::vector<UInt8>& out, size_t at, UInt32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<UInt8>(v >> (8 * (bytes - 1 - i)));
}

UInt32 GetBE(const UInt8* p, int bytes)
{
    UInt32 v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

bool HasOverviewExtension(const FSSpec& spec)
{
    const std::string name(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ovv";
}

// Whether an overview read back still fits the audio: the same channels and columns, and no
// file of the audio replaced since (its entry flagged).
bool StoredOverviewFits(Handle audio, SInt32* channels, SInt32* columns)
{
    AudioFormatInfo format;
    std::memcpy(&format, *audio + kAudioStateFormat, sizeof format);
    *channels = std::clamp<int>(format.channels, 1, kMaxStoredChannels);
    *columns = FullOverviewEnd(audio) - 1;
    Handle list = AudioBlockRegions(audio);
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) {
        const AudioRegion* r = RegionAt(list, i);
        if (r->flags & (kRegionHidden | kRegionOffline)) continue;
        const AudioFileEntry* e = AudioFileEntryAt(r->fileIndex);
        if (!e || (e->flags & (kAudioFileStaleOverview | kAudioFileSkip))) return false;
    }
    return true;
}

void DropAlias(Handle audio)
{
    DisposeHandle(GetBlockSlot(audio, kAudioStateOverviewAlias));
    SetBlockSlot(audio, kAudioStateOverviewAlias, nullptr);
}

void LoadOverviewFileOf(Handle audio)
{
    if (!IsAudioBlock(audio)) return;
    // What a saved song says of a computation means nothing once it is read.
    ForgetOverviewJobs(audio);
    DropChain(audio);
    if (GetOverviewState(audio) != kOverviewUnsupported) SetOverviewState(audio, kOverviewIdle);
    Handle alias = GetBlockSlot(audio, kAudioStateOverviewAlias);
    if (!alias) return;
    FSSpec spec{};
    Boolean changed = false;
    if (ResolveAliasToSpec(reinterpret_cast<AliasHandle>(alias), &spec, &changed) != noErr || !HasOverviewExtension(spec)) {
        // Not found (or not an overview file): the overview is made again.
        DropAlias(audio);
        return;
    }
    // A file that no longer fits the audio, or is damaged, is never taken; its alias stays so
    // that the next save replaces the file.
    SInt32 channels = 0, columns = 0;
    if (!AudioBlockRegions(audio) || !StoredOverviewFits(audio, &channels, &columns)) return;
    std::vector<UInt8> bytes;
    if (OpenDocumentFile(&spec, kFileReadPermission) == noErr) {
        const UInt64 left = DocumentBytesLeft();
        if (left <= kMaxStoredBlock * 2ull) {
            bytes.resize(static_cast<size_t>(left));
            if (ReadDocumentBytes(bytes.data(), static_cast<UInt32>(left)) != noErr) bytes.clear();
        }
    }
    CloseDocumentFile();
    Handle chain = ParseOverviewChain(bytes.data(), bytes.size(), channels, columns);
    if (!chain) return;
    StoreOverview(audio, chain);
}

// Deletes the overview file the alias names (only a file of ours: an ".ovv" file) and drops it.
void DeleteOverviewFileOf(Handle audio)
{
    Handle alias = GetBlockSlot(audio, kAudioStateOverviewAlias);
    if (!alias) return;
    FSSpec spec{};
    Boolean changed = false;
    if (ResolveAliasToSpec(reinterpret_cast<AliasHandle>(alias), &spec, &changed) == noErr && HasOverviewExtension(spec))
        FSpDelete(&spec);
    DropAlias(audio);
}

std::string SpecPath(const FSSpec& spec) { return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]); }

// The folder of the first file the audio plays (empty when none is found).
std::string FolderOfAudio(Handle audio)
{
    Handle list = AudioBlockRegions(audio);
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) {
        const AudioRegion* r = RegionAt(list, i);
        if (r->flags & (kRegionHidden | kRegionOffline)) continue;
        const AudioFileEntry* e = AudioFileEntryAt(r->fileIndex);
        FSSpec spec{};
        Boolean changed = false;
        if (!e || !e->alias || ResolveAliasToSpec(reinterpret_cast<AliasHandle>(e->alias), &spec, &changed) != noErr)
            continue;
        const std::string path = SpecPath(spec);
        if (const size_t slash = path.find_last_of('/'); slash != std::string::npos && slash > 0) return path.substr(0, slash);
    }
    return {};
}

// A new overview file's name: in the document's audio folder, or, while the song has none yet,
// beside the audio it was made from (saving never stops to ask for a folder).
// The song being saved (its name names the overview files).
const FSSpec* gSavedSong = nullptr;

bool MakeNamedSpec(AudioFileSpecRecord* made)
{
    static const unsigned char kExtension[] = {4, '.', 'O', 'V', 'V'};
    if (!gSavedSong || !gSavedSong->name[0]) return MakeNewFileSpecInAudioFolder(made, kExtension) && made->made;
    return MakeFileSpecInAudioFolder(made, kExtension, gSavedSong->name, true) && made->made;
}

bool MakeOverviewFileSpec(Handle audio, AudioFileSpecRecord* made)
{
    std::error_code ec;
    const bool known = (SpecPath(gDocAudioFolder).find('/') != std::string::npos &&
                        std::filesystem::is_directory(SpecPath(gDocAudioFolder), ec)) ||
                       std::filesystem::is_directory(SpecPath(gAudioFolder), ec);
    if (known) return MakeNamedSpec(made);
    const std::string folder = FolderOfAudio(audio);
    if (folder.empty()) return false;
    const FSSpec savedDoc = gDocAudioFolder, saved = gAudioFolder;
    FSSpec beside{};
    bool ok = false;
    if (NativePathNameToFSSpec(folder.c_str(), &beside, 0) == noErr && beside.name[0]) {
        gDocAudioFolder = FSSpec{};
        gAudioFolder = beside;
        ok = MakeNamedSpec(made);
    }
    gDocAudioFolder = savedDoc;
    gAudioFolder = saved;
    return ok;
}

OSErr WriteOverviewFileOf(Handle audio)
{
    if (!IsAudioBlock(audio)) return noErr;
    DeleteOverviewFileOf(audio);
    Handle chain = ChainOf(audio);
    if (!chain || GetOverviewState(audio) != kOverviewIdle) return noErr;
    const std::vector<UInt8> bytes = SerializeOverviewChain(chain);
    if (bytes.empty()) return noErr;
    AudioFileSpecRecord made;
    if (!MakeOverviewFileSpec(audio, &made)) return noErr;
    OSErr err = CreateDocumentFile(&made.spec, kOverviewFileType);
    if (err == noErr) err = OpenDocumentFile(&made.spec, kFileReadWritePermission);
    if (err == noErr) err = WriteDocumentBytes(bytes.data(), static_cast<UInt32>(bytes.size()));
    const OSErr closed = CloseDocumentFile();
    if (err == noErr) err = closed;
    if (err != noErr) {
        FSpDelete(&made.spec);
        return err;
    }
    AliasHandle alias = nullptr;
    if (NewAliasWithShortPath(&made.spec, &alias) == noErr && alias)
        SetBlockSlot(audio, kAudioStateOverviewAlias, reinterpret_cast<Handle>(alias));
    return noErr;
}

}  // namespace

std::vector<UInt8> SerializeOverviewChain(Handle chain)
{
    std::vector<UInt8> out;
    for (Handle b = chain; b; b = NextOverviewBlock(b)) {
        const OverviewHeader* h = OverviewHeaderOf(b);
        if (!h) return {};
        const SInt32 pairs = std::clamp<SInt32>(h->pairCount, 0, static_cast<SInt32>((GetHandleSize(b) - 80) / 2));
        const UInt32 count = 80u + 2u * static_cast<UInt32>(pairs);
        const size_t at = out.size();
        out.resize(at + 4 + count, 0);
        PutBE(out, at, count, 4);
        const size_t p = at + 4;
        PutBE(out, p + 0, static_cast<UInt16>(h->channels), 2);
        PutBE(out, p + 2, h->reserved2, 2);
        PutBE(out, p + 4, h->reserved4, 4);
        PutBE(out, p + 8, static_cast<UInt32>(pairs), 4);
        // The lookup and drawing caches (12 to 27) are written empty, so that the same overview
        // always makes the same file.
        std::memcpy(out.data() + p + 28, h->reserved28, sizeof h->reserved28);
        // The next slot holds an address in memory: on disk only whether a block follows.
        PutBE(out, p + 72, NextOverviewBlock(b) ? 1u : 0u, 4);
        if (pairs > 0) std::memcpy(out.data() + p + 80, OverviewPairs(b), static_cast<size_t>(2 * pairs));
    }
    return out;
}

Handle ParseOverviewChain(const UInt8* bytes, size_t size, SInt32 expectedChannels, SInt32 expectedColumns)
{
    Handle head = nullptr, last = nullptr;
    auto fail = [&]() -> Handle {
        DisposeOverviewChain(&head);
        return nullptr;
    };
    size_t at = 0;
    SInt32 channels = 0, blocks = 0;
    for (;;) {
        if (size - at < 4) return fail();
        const UInt32 count = GetBE(bytes + at, 4);
        at += 4;
        if (count < 80 || count > kMaxStoredBlock || (count & 1) || count > size - at) return fail();
        const UInt8* p = bytes + at;
        const SInt32 blockChannels = static_cast<SInt16>(GetBE(p, 2));
        const SInt32 pairs = static_cast<SInt32>(GetBE(p + 8, 4));
        const bool more = GetBE(p + 72, 4) != 0 || GetBE(p + 76, 4) != 0;
        if (blockChannels < 1 || blockChannels > kMaxStoredChannels || (blocks > 0 && blockChannels != channels) ||
            pairs < 0 || static_cast<UInt32>(pairs) != (count - 80) / 2)
            return fail();
        channels = blockChannels;
        // Every pair is a peak (adding up to at most 255) or a gap (0xFF, n >= 1).
        SInt64 columns = 0;
        for (SInt32 i = 0; i < pairs; ++i) {
            const UInt8* q = p + 80 + 2 * i;
            if (int(q[0]) + int(q[1]) > 255) {
                if (q[0] != kOverviewGap) return fail();
                columns += q[1];
            } else {
                ++columns;
            }
        }
        if (expectedColumns > 0 && columns != expectedColumns) return fail();
        Handle block = NewHandleClear(static_cast<Size>(count));
        if (!block) return fail();
        OverviewHeader* h = OverviewHeaderOf(block);
        h->channels = static_cast<SInt16>(channels);
        h->pairCount = pairs;
        // The caches and the reserved fields of a file are not taken: they start empty.
        if (pairs > 0) std::memcpy(OverviewPairs(block), p + 80, static_cast<size_t>(2 * pairs));
        if (last) SetNextOverviewBlock(last, block);
        else head = block;
        last = block;
        ++blocks;
        at += count;
        if (!more) break;
        if (blocks >= channels) return fail();
    }
    if (blocks != channels || at != size) return fail();
    if (expectedChannels > 0 && channels != expectedChannels) return fail();
    return head;
}

void LoadOverviewFile()
{
    if (!gCurrentTrack) return;
    LoadOverviewFileOf(gCurrentTrack->audio.get());
    LoadOverviewFileOf(gCurrentTrack->frozen.get());
}

void LoadAllOverviewFiles()
{
    ForEachSection([](void*) { ForEachTrack([](void*) { LoadOverviewFile(); }, nullptr); }, nullptr);
}

OSErr WriteOverviewFile()
{
    if (!gCurrentTrack) return noErr;
    OSErr err = WriteOverviewFileOf(gCurrentTrack->audio.get());
    if (const OSErr e = WriteOverviewFileOf(gCurrentTrack->frozen.get()); err == noErr) err = e;
    return err;
}

OSErr WriteAllOverviewFiles(const FSSpec* song)
{
    static OSErr result;
    result = noErr;
    gSavedSong = song;
    ForEachSection(
        [](void*) {
            ForEachTrack(
                [](void*) {
                    if (const OSErr e = WriteOverviewFile(); result == noErr) result = e;
                },
                nullptr);
        },
        nullptr);
    gSavedSong = nullptr;
    return result;
}
