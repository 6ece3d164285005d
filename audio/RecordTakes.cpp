#include "audio/RecordTakes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/RunControl.h"
#include "audio/Workers.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "platform/toolbox/MacFiles.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

UInt32 gRecordBufferCount = 4;
UInt32 gRecordBlockBytes = 61440;

namespace {

constexpr SInt32 kOpenEnd = 0x7FFFFFFF;
constexpr OSErr kArchivedTrackErr = 56;

struct RecordRange {
    SInt32 runStart = 1;
    SInt32 from = 1;
    SInt32 to = kOpenEnd;
    bool countOff = false;
};
RecordRange gRange;

std::string PathOf(const FSSpec& spec) { return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]); }

TrackRecord* StreamTrack(const RecordStream* s)
{
    if (!gCurrentSection || s->section != gCurrentSectionHandle || s->trackNumber < 0) return nullptr;
    return GetTrackRecordByNumber(static_cast<UInt16>(s->trackNumber));
}

// The name a track's take file is made from: the track's name, "Audio" for an unnamed track.
void TakeBaseName(const TrackRecord* t, Str255 name)
{
    std::string text(t->name, t->name + sizeof t->name);
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    if (text.empty()) text = "Audio";
    name[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 200));
    std::memcpy(name + 1, text.data(), name[0]);
}

// A saved song's takes go into the folder the song is in, unless another folder was chosen for
// the document's audio.
void UseDocumentFolderForTakes()
{
    if (PathOf(gDocAudioFolder).find('/') != std::string::npos || !gDocumentFile.spec.name[0]) return;
    std::string path = PathOf(gDocumentFile.spec);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    path.resize(slash);
    FSSpec folder{};
    if (NativePathNameToFSSpec(path.c_str(), &folder, 0) == noErr) gDocAudioFolder = folder;
}

// A folder new takes can go to without asking: the document's audio folder when it can be
// written, else the audio folder found before.
bool RecordFolderReady()
{
    UseDocumentFolderForTakes();
    if (PathOf(gDocAudioFolder).find('/') != std::string::npos && ProbeFolderWritable(&gDocAudioFolder) == noErr) return true;
    std::error_code ignored;
    return PathOf(gAudioFolder).find('/') != std::string::npos && std::filesystem::is_directory(PathOf(gAudioFolder), ignored);
}

UInt32 BytesPerFrame(const RecordStream* s) { return static_cast<UInt32>(s->channels) * (s->sampleBits > 16 ? 4u : 2u); }

// The track's audio, when it has some, in another format than the stream records.
bool DiffersFromTrackAudio(const TrackRecord* t, const RecordStream* s)
{
    Handle block = t->audio.get();
    Handle list = block ? GetBlockSlot(block, kAudioStateRegions) : nullptr;
    if (!list || !RegionListHasAudio(list)) return false;
    AudioFormatInfo format{};
    float rate = 0.0f;
    std::memcpy(&format, *block + kAudioStateFormat, sizeof format);
    std::memcpy(&rate, *block + kAudioStateRate, sizeof rate);
    return rate != s->rate || format.bits != s->sampleBits || format.channels != s->channels;
}

OSErr OpenRecordFile(RecordStream* s)
{
    TrackRecord* t = StreamTrack(s);
    if (!t) return paramErr;
    if (t->playFlags & kTrackSilenced) return kArchivedTrackErr;
    AudioDriver* d = FindAudioDriverById(s->driverId);
    if (!d) return -4;
    s->rate = d->sampleRate > 0 ? d->sampleRate : static_cast<float>(gEngineSampleRate);
    // The blocks hold the device's samples as the packer made them: little-endian 16-bit
    // integers, or 32-bit floats.
    s->formatCode = s->sampleBits > 16 ? FourCharCode("23lf") : FourCharCode("sowt");
    if (DiffersFromTrackAudio(t, s)) return kDifferingFormatsErr;

    Str255 base{};
    TakeBaseName(t, base);
    static const unsigned char kExtension[] = "\4.caf";
    AudioFileSpecRecord made;
    // The folder was settled before the run started: nothing may ask the user while the
    // transport starts.
    if (!RecordFolderReady()) return fnfErr;
    if (const OSErr e = MakeUniqueAudioFileSpec(&made, kExtension, base, false); e != noErr || !made.made)
        return e != noErr ? e : fnfErr;
    // The name is new: an existing file (an earlier take) is never replaced.
    if (const OSErr e = FSpCreate(&made.spec, FourCharCode("VLTx"), kFileTypeCaf, -1); e != noErr) return e;
    s->fileSpec = made.spec;
    FileHandle file = kInvalidFileHandle;
    if (const OSErr e = OpenFileSpec(&made.spec, kFileReadWritePermission, &file); e != noErr) {
        FSpDelete(&made.spec);
        s->fileSpec = FSSpec{};
        return e;
    }
    s->file = file;
    OSErr e = CreateRecordAudioFile(file, static_cast<SInt16>(s->channels), static_cast<SInt16>(s->sampleBits),
                                    s->formatCode, 0, s->rate);
    SInt64 header = 0;
    if (e == noErr) e = GetFilePos64(file, &header);
    if (e != noErr) return e;
    s->headerBytes = static_cast<UInt32>(header);

    // The block buffers: a whole number of packed blocks each, as near the block size option as
    // that allows.
    const UInt32 packed = std::max<UInt32>(s->blockBytes, 1);
    s->blockSize = std::max<UInt32>(1, gRecordBlockBytes / packed) * packed;
    s->blockCount = std::clamp<UInt32>(gRecordBufferCount, 2, kMaxRecordBlocks);
    for (UInt32 i = 0; i < s->blockCount; ++i) {
        s->blocks[i] = NewLockedBuffer(static_cast<Size>(s->blockSize), &e);
        if (!s->blocks[i]) return e ? e : memFullErr;
        s->requests[i].state.store(0);
        s->requests[i].file = file;
    }
    s->currentBlock = 0;
    s->writePointer = 0;
    s->bytesWritten = 0;

    // The punch window, in frames from where the run's start tick lies.
    const SInt64 runFrame = RegionFrameOfTick(gRange.runStart, s->rate);
    const SInt32 from = std::max(gRange.from, gRange.runStart);
    s->punchIn = std::max<SInt64>(0, RegionFrameOfTick(from, s->rate) - runFrame);
    s->punchOut = gRange.to == kOpenEnd ? -1 : std::max<SInt64>(s->punchIn, RegionFrameOfTick(gRange.to, s->rate) - runFrame);
    s->takeStartFrame = runFrame + s->punchIn;
    s->origin = gRange.countOff ? -1 : 0;
    s->takeEnded = 0;
    s->recording = 1;
    return noErr;
}

// Waits until the engine worker has written every block the stream handed it (at most eight
// seconds, as the drain does); the first failed write's error.
OSErr DrainRecordWrites(RecordStream* s)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    for (;;) {
        bool pending = false;
        for (UInt32 i = 0; i < s->blockCount; ++i) pending = pending || s->requests[i].state.load() > 0;
        if (!pending || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    OSErr e = noErr;
    for (UInt32 i = 0; i < s->blockCount; ++i) {
        const SInt32 state = s->requests[i].state.load();
        if (state > 0) e = e ? e : kRecordOverrunErr;
        if (state < 0) e = e ? e : static_cast<OSErr>(state);
    }
    return e;
}

// Completes the stream's file: the rest of the current block is written, the header gets the
// final length and the file ends with the samples. The frames of the take, or an error.
OSErr CompleteRecordFile(RecordStream* s, SInt64* frames)
{
    *frames = 0;
    OSErr e = DrainRecordWrites(s);
    if (e == noErr && s->writePointer > 0) {
        e = SetFilePos64(s->file, kFromStart, static_cast<SInt64>(s->headerBytes) + s->bytesWritten);
        SInt32 count = static_cast<SInt32>(s->writePointer);
        if (e == noErr) e = WriteFileBytes(s->file, &count, s->blocks[s->currentBlock]);
        if (e == noErr && count != static_cast<SInt32>(s->writePointer)) e = dskFulErr;
        if (e == noErr) s->bytesWritten += s->writePointer;
        s->writePointer = 0;
    }
    if (e != noErr) return e;
    if (s->bytesWritten <= 0) return kRecordNoTakeErr;
    // What the file really holds counts, in whole frames.
    SInt64 size = 0;
    if ((e = GetFileEOF64(s->file, &size)) != noErr) return e;
    const UInt32 frameBytes = BytesPerFrame(s);
    SInt64 bytes = std::min<SInt64>(s->bytesWritten, size - s->headerBytes);
    bytes -= bytes % frameBytes;
    if (bytes <= 0) return kRecordNoTakeErr;
    if ((e = SetFilePos64(s->file, kFromStart, 0)) != noErr) return e;
    e = CreateRecordAudioFile(s->file, static_cast<SInt16>(s->channels), static_cast<SInt16>(s->sampleBits), s->formatCode,
                              static_cast<UInt64>(bytes), s->rate);
    if (e == noErr) e = SetFileEOF64(s->file, s->headerBytes + bytes);
    if (e == noErr) *frames = bytes / frameBytes;
    return e;
}

// The frames at the take's start that came in later than the audio they belong with: the
// device's input and output latency.
SInt64 TakeLatencyFrames(const RecordStream* s)
{
    // The master's output is taken as it is written: nothing came late.
    if (s->masterDirect) return 0;
    AudioDriver* d = FindAudioDriverById(s->driverId);
    return d && d->GetLatency ? std::max<SInt32>(0, d->GetLatency()) : 0;
}

}  // namespace

bool ChooseRecordFolder()
{
    if (RecordFolderReady()) return true;
    // Asks for the folder (once a folder is chosen it is used from then on); the name made is
    // not used.
    static const unsigned char kProbeName[] = "\5Audio";
    AudioFileSpecRecord made;
    return MakeFileSpecInAudioFolder(&made, reinterpret_cast<const unsigned char*>("\0"), kProbeName, false) && RecordFolderReady();
}

SInt32 CountArmedAudioTracks()
{
    if (!gCurrentSection) return 0;
    SInt32 n = 0;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (const TrackRecord* t = GetNthTrackRecord(i); t && t->kind == 1 && (t->flags & kTrackArmed)) ++n;
    return n;
}

void SetAudioRecordRange(SInt32 runStartTick, SInt32 rangeStart, SInt32 rangeEnd, bool countOff)
{
    gRange.runStart = std::max<SInt32>(1, runStartTick);
    gRange.from = std::max<SInt32>(1, rangeStart);
    gRange.to = rangeEnd <= gRange.from ? kOpenEnd : rangeEnd;
    gRange.countOff = countOff;
}

OSErr PrepareAudioRecording()
{
    for (RecordStream* s = gRecordStreams; s; s = s->next) {
        // A stream the run does not read (its driver has no inputs, or plays nothing) records
        // nothing.
        if (!s->monitor[0] || s->blockBytes == 0) continue;
        if (const OSErr e = OpenRecordFile(s); e != noErr) {
            for (RecordStream* o = gRecordStreams; o; o = o->next) ReleaseRecordFile(o, true);
            return e;
        }
    }
    return noErr;
}

OSErr FinishRecording(SInt32* takes)
{
    if (takes) *takes = 0;
    struct Take {
        RecordStream* stream;
        SInt64 frames;
    };
    std::vector<Take> done;
    OSErr first = noErr;
    for (RecordStream* s = gRecordStreams; s; s = s->next) {
        if (!s->recording || s->file == kInvalidFileHandle) continue;
        s->recording = 0;
        SInt64 frames = 0;
        const OSErr e = CompleteRecordFile(s, &frames);
        CloseRecordFile(s);
        if (e != noErr) {
            // A take that failed, or caught nothing, leaves no file behind.
            ReleaseRecordFile(s, true);
            if (e != kRecordNoTakeErr && first == noErr) first = e;
            continue;
        }
        done.push_back({s, frames});
    }
    TrackSet set{};
    bool any = false;
    for (const Take& t : done) {
        const UInt8 n = static_cast<UInt8>(t.stream->trackNumber);
        TrackSetAdd(set, n);
        if (!any || n < set.first) set.first = n;
        if (!any || n > set.last) set.last = n;
        any = true;
    }
    if (!any) {
        if (first != noErr) ReportError(first);
        return first;
    }
    TrackRecord* saved = gCurrentTrack;
    const UInt32 savedNumber = saved ? saved->number : 0;
    SelectTrackNumber(set.first);
    // The tracks as they were before the takes are kept for Undo, as one step.
    const bool undoable = DoUndoableTrackEditWithSet(BeginRecordUndo, set);
    for (const Take& t : done) {
        RecordStream* s = t.stream;
        OSErr e = undoable ? noErr : memFullErr;
        if (e == noErr) {
            SelectTrackNumber(static_cast<UInt32>(s->trackNumber));
            if (!gCurrentTrack || gCurrentTrack->number != s->trackNumber) e = paramErr;
        }
        // Audio that came late by the device's latency is moved earlier: its first frames are
        // left out of the region.
        const SInt64 skip = std::min<SInt64>(TakeLatencyFrames(s), t.frames - 1);
        if (e == noErr) e = LayAudioFileIntoTrack(&s->fileSpec, 0, s->takeStartFrame, skip, false);
        if (e == noErr) {
            gCurrentTrack->kind = 1;
            RecalcTrackLength(true);
            s->fileSpec = FSSpec{};  // the file is the take's now
            if (takes) ++*takes;
        } else {
            ReleaseRecordFile(s, true);
            if (first == noErr) first = e;
        }
    }
    if (saved) SelectTrackNumber(savedNumber);
    // The track being edited that got a take shows it in its audio lane.
    for (const Take& t : done)
        if (gLaneRowCount > 0 && gCurrentSection && t.stream->trackNumber == gCurrentSection->currentTrackNumber &&
            !t.stream->fileSpec.name[0])
            SelectTrackForEditing(static_cast<UInt8>(t.stream->trackNumber), true);
    MarkDocumentDirty();
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
    InvalidateTrackStateViews();
    if (first != noErr) ReportError(first);
    return first;
}

RecordStream* FindRecordStreamForTrack(SInt16 trackNumber)
{
    RecordStream* last = nullptr;
    for (RecordStream* s = gRecordStreams; s; s = s->next) {
        if (s->section != gCurrentSectionHandle || s->trackNumber != trackNumber) continue;
        if (s->active.load()) return s;
        last = s;
    }
    return last;
}

void CloseRecordFile(RecordStream* s)
{
    if (s->file == kInvalidFileHandle) return;
    CloseFileHandle(s->file);
    s->file = kInvalidFileHandle;
}

void ReleaseRecordFile(RecordStream* s, bool deleteFile)
{
    s->recording = 0;
    CloseRecordFile(s);
    for (void*& b : s->blocks) {
        FreeLockedBuffer(b);
        b = nullptr;
    }
    s->blockCount = 0;
    if (deleteFile && s->fileSpec.name[0]) FSpDelete(&s->fileSpec);
    s->fileSpec = FSSpec{};
}

OSErr CreateRecordAudioFile(FileHandle file, SInt16 channels, SInt16 bits, OSType code, UInt64 sampleBytes, float rate)
{
    return WriteCafHeader(file, channels, rate, bits, code, sampleBytes);
}
