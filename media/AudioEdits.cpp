/*
 * Edits the audio of the current track without touching the files it came from: the samples go in
 * blocks through a routine into a new CAF file, and new regions over that file take the place of
 * the old ones. Most commands fill an EditContext and pass their routines to RunDestructiveEdit or
 * RunEditWithInstall, which set up the range, create the file, walk the regions and install the
 * result in that order. The context carries the range, the sample format, the file's write
 * position and the first error, which stops the later steps. Splitting a stereo track walks the
 * regions with the same code but builds two files and two tracks itself.
 */
#include "media/AudioEdits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/RecordTakes.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFileNames.h"
#include "media/AudioFileSweep.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/Overviews.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ProgressWindow.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"

AudioEditSettings gAudioEditSettings;

namespace {

// The size of the working buffer in bytes; the frames it holds follow from the format. 16-bit
// stereo takes 4 bytes a frame, so 4096 frames fit; 24-bit stereo takes 6, so 2730 frames fit and
// 4 bytes stay unused.
constexpr SInt64 kEditBlockBytes = 16384;

bool IsAudioBlock(Handle audio) { return audio && GetHandleSize(audio) >= kChannelAudioStateSize; }

// Null stands for every reason there is nothing to edit: no track, the blank record, a block too
// small for the audio state, or no region list. The commands test this before they read at offsets
// into the block.
Handle CurrentTrackAudio()
{
    if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return nullptr;
    Handle audio = gCurrentTrack->audio.get();
    return IsAudioBlock(audio) && AudioBlockRegions(audio) ? audio : nullptr;
}

SInt64 TotalFrames(Handle list)
{
    SInt64 start = 0, total = 0;
    // The largest 64-bit time lies past every region, so the end reported for the search is taken
    // as the length of the whole list. It stays 0 if the call sets nothing.
    FindRegionAtTime(list, 0x7fffffffffffffff, &start, &total);
    return total;
}

// The open file a region plays, or null for a gap, an offline region or a missing file.
FileHandle RegionFile(const AudioRegion* r)
{
    // The answer decides whether a region's frames are read or count as silence.
    // RegionsOverNewFile and ReverseTrack ask the same question to work out offsets and sizes, so
    // they agree with what ProcessSelectionBlocks wrote.
    if (r->flags & (kRegionHidden | kRegionOffline)) return nullptr;
    const AudioFileEntry* e = r->fileIndex < gAudioFileCount ? AudioFileEntryAt(r->fileIndex) : nullptr;
    if (!e || e->kind != 0 || !e->openFile || (e->flags & kAudioFileSkip)) return nullptr;
    return static_cast<FileHandle>(e->openFile);
}

}  // namespace

// ---- Samples ------------------------------------------------------------------------------------

double ReadEditSample(const UInt8* p, SampleClass cls, SInt32 bytes)
{
    switch (cls) {
    // The raw value 0 to 255 is returned with its middle at 128. Callers subtract zeroLevel before
    // they scale or compare.
    case kSampleUnsigned8: return p[0];
    case kSampleBigInteger:
    case kSampleLittleInteger: {
        UInt32 u = 0;
        for (SInt32 i = 0; i < bytes; ++i) {
            const UInt8 b = cls == kSampleBigInteger ? p[i] : p[bytes - 1 - i];
            u = (u << 8) | b;
        }
        // Shifting the value to the top of 32 bits and back copies its sign bit downwards. The
        // 16-bit bytes FF FE give 0xFFFE, then 0xFFFE0000, then -2. One to four bytes keep the
        // shift between 24 and 0; zero bytes would shift by 32, which is undefined.
        const SInt32 shift = 32 - 8 * bytes;
        return static_cast<double>(static_cast<SInt32>(u << shift) >> shift);
    }
    case kSampleBigFloat:
    case kSampleLittleFloat: {
        UInt8 q[4];
        // The four bytes are put in lowest-first order before the copy into a float, which fits a
        // little-endian host.
        for (int i = 0; i < 4; ++i) q[i] = cls == kSampleLittleFloat ? p[i] : p[3 - i];
        float f;
        std::memcpy(&f, q, 4);
        return f;
    }
    default: return 0;
    }
}

void WriteEditSample(UInt8* p, SampleClass cls, SInt32 bytes, SInt32 bits, double value)
{
    switch (cls) {
    case kSampleUnsigned8: p[0] = static_cast<UInt8>(std::clamp(std::lround(value), 0L, 255L)); break;
    case kSampleBigInteger:
    case kSampleLittleInteger: {
        // Half the range of the sample: 32768 for 16 bits, so values are held between -32768 and
        // 32767. The clamp comes before the conversion to an integer, so a large result saturates
        // instead of wrapping round.
        const double top = std::ldexp(1.0, std::clamp<SInt32>(bits, 1, 32) - 1);
        const SInt64 v = static_cast<SInt64>(std::clamp(std::round(value), -top, top - 1));
        // The sample's bits sit at the top of its bytes, as the readers take them.
        const UInt32 u = static_cast<UInt32>(v) << (32 - 8 * bytes) >> (32 - 8 * bytes);
        // Byte i counts from the most significant one: three bytes are taken with shifts of 16, 8
        // and 0. Little-endian output stores the same bytes from the far end.
        for (SInt32 i = 0; i < bytes; ++i) {
            const UInt8 b = static_cast<UInt8>(u >> (8 * (bytes - 1 - i)));
            if (cls == kSampleBigInteger) p[i] = b;
            else p[bytes - 1 - i] = b;
        }
        break;
    }
    case kSampleBigFloat:
    case kSampleLittleFloat: {
        // Floats are stored as they come, with no limit at 1.0.
        const float f = static_cast<float>(value);
        UInt8 q[4];
        std::memcpy(q, &f, 4);
        for (int i = 0; i < 4; ++i) p[i] = cls == kSampleLittleFloat ? q[i] : q[3 - i];
        break;
    }
    default: break;
    }
}

// Takes a value measured from the zero level and gives back one in the file's own terms, ready for
// WriteEditSample. For unsigned 8-bit samples the limits are -128 and 127, and adding 128 gives 0
// to 255.
double ClampEditSample(const EditContext& c, double centred)
{
    // Float samples keep what goes over full scale, so a gain above 1 loses nothing there, while
    // integers are clipped.
    if (c.isFloat) return c.zeroLevel + centred;
    const double v = std::round(centred);  // half away from zero
    return c.zeroLevel + std::clamp(v, -c.fullScale, c.fullScale - 1);
}

// ---- The engine ---------------------------------------------------------------------------------

void GetSelectionInAudioFrames(SInt64* start, SInt64* end, float rate)
{
    // Stored sample positions are moved back by the position of tick 1, so that a selection
    // starting at tick 1 begins at frame 0 of the region list.
    const SInt64 base = TicksToSamples(1, rate);
    // The stored sample counts are used just when both ends were taken at this very rate.
    // Otherwise both ends come from their ticks, so that the two are not measured in different
    // ways.
    if (float(gSelectionStart.rate) == rate && float(gSelectionEnd.rate) == rate) {
        *start = SInt64(gSelectionStart.samples) - base;
        *end = SInt64(gSelectionEnd.samples) - base;
    } else {
        *start = RegionFrameOfTick(SInt32(gSelectionStart.tick), rate);
        *end = RegionFrameOfTick(SInt32(gSelectionEnd.tick), rate);
    }
    *start = std::max<SInt64>(*start, 0);
}

// Fills the context from the current track's audio. A negative start means the bounds are taken
// from the selection. With cut the track's own region list is changed here, before a file exists,
// so a caller that fails later has to tidy the list. An empty range still returns noErr, and
// callers compare end with start themselves.
OSErr InitEditForSelection(EditContext* c, bool cut, SInt64 start, SInt64 end)
{
    c->audio = CurrentTrackAudio();
    if (!c->audio) return paramErr;
    c->regions = AudioBlockRegions(c->audio);
    AudioFormatInfo format{};
    std::memcpy(&format, *c->audio + kAudioStateFormat, sizeof format);
    c->rate = AudioBlockRate(c->audio);
    c->channels = std::max<SInt32>(1, format.channels);
    c->bits = format.bits;
    c->format = format.format;
    c->sampleClass = SampleFormatClass(format.format, format.bits);
    // Later code leans on these limits: 8 to 32 bits keep a sample within one to four bytes for
    // the shifts, and MeasureSelectionPeaks has room for 8 channels.
    if (c->sampleClass == kSampleUnsupported || c->channels > 8 || c->bits < 8 || c->bits > 32) return unimpErr;
    c->isFloat = c->sampleClass == kSampleBigFloat || c->sampleClass == kSampleLittleFloat;
    c->zeroLevel = c->sampleClass == kSampleUnsigned8 ? 128.0 : 0.0;
    // 32768 for 16 bits and 128 for 8 bits. An integer format can't give 1.0 here, so
    // NormalizeTrack can tell float audio by that value.
    c->fullScale = c->isFloat ? 1.0 : std::ldexp(1.0, c->bits - 1);
    // Bits are rounded up to whole bytes for each channel: 20 bits take 3 bytes, so a stereo frame
    // takes 6.
    c->bytesPerFrame = static_cast<SInt16>(((c->bits + 7) / 8) * c->channels);
    c->framesPerBlock = kEditBlockBytes / c->bytesPerFrame;
    if (start < 0) GetSelectionInAudioFrames(&start, &end, c->rate);
    c->start = start;
    // A selection reaching past the audio is shortened to it. One lying wholly beyond the last
    // region ends up with end at or before start, which the edits report as kEmptyRangeErr.
    c->end = std::min(end, TotalFrames(c->regions));
    if (cut && c->end > c->start) {
        // Setting a loop over the range splits the regions at both of its ends. After that the
        // first and last region fill the selection exactly, which RegionsOverNewFile needs when it
        // adds up byte lengths.
        if (OSErr e = SetRegionLoop(c->regions, c->start, c->end)) return e;
        // The cut is only for the new regions to line up: the list plays straight on.
        ResetRegionLinks(c->regions);
        MarkLastRegion(c->regions);
    }
    SInt64 rs = 0, re = 0;
    // The indexes are looked up after the cut, because the cut can add records and move the ones
    // behind them.
    c->firstRegion = FindRegionAtTime(c->regions, c->start, &rs, &re);
    // The end is exclusive, so the last frame inside is end - 1; a region that begins exactly at
    // the end is left out. The maximum keeps the search at start when the range is empty.
    c->lastRegion = FindRegionAtTime(c->regions, std::max<SInt64>(c->start, c->end - 1), &rs, &re);
    return noErr;
}

// Walks the regions from c->start to c->end and hands over one block at a time. A block stays
// within one region, so a region's last block may be short. For each block perSample runs over the
// samples first, then block sees the changed buffer. Errors are left in c->error and end the walk.
void ProcessSelectionBlocks(EditContext* c, const SampleRoutine& perSample, const BlockRoutine& block, bool skipHidden,
                            bool frameMajor)
{
    if (c->framesPerBlock < 1 || c->framesPerBlock * c->bytesPerFrame > kEditBlockBytes) {
        c->error = paramErr;
        return;
    }
    c->block.assign(static_cast<size_t>(kEditBlockBytes), 0);
    // The region pointer stays in use across file reads and callbacks, so the list must not move
    // in memory. The former state is put back at the end, which leaves a list that was already
    // locked still locked.
    const SInt8 state = HGetState(c->regions);
    HLock(c->regions);
    const SInt32 bytes = (c->bits + 7) / 8;
    SInt64 rs = 0, re = 0;
    // Through the loop rs is the timeline frame where region i begins and pos is the next frame to
    // handle. The first region may start before the selection, so the two can differ.
    SInt32 i = FindRegionAtTime(c->regions, c->start, &rs, &re);
    SInt64 pos = c->start;
    const SInt32 count = CountRegionRecords(c->regions);
    while (i >= 0 && i < count && pos < c->end && c->error == noErr) {
        const AudioRegion* r = RegionAt(c->regions, i);
        const SInt64 length = std::max<SInt64>(r->length, 0);
        re = rs + length;
        const SInt64 segEnd = std::min(re, c->end);
        FileHandle file = RegionFile(r);
        const bool silent = file == nullptr;
        if (silent && skipHidden) {
            // A skipped gap writes nothing but still counts as progress, since the total given to
            // BeginProgress covers the whole range, gaps included.
            if (segEnd > pos) {
                const OSErr p = AdvanceProgress(segEnd - pos);
                if (p == kProgressStopped) c->error = p;
            }
        } else {
            while (pos < segEnd && c->error == noErr) {
                const SInt64 n = std::min(c->framesPerBlock, segEnd - pos);
                c->position = pos;
                c->blockFrames = n;
                c->blockBytes = n * c->bytesPerFrame;
                c->blockRegion = i;
                c->blockSilent = silent;
                UInt8* data = c->block.data();
                if (silent) {
                    // Silence is the middle value, 0x80, for unsigned bytes, and zero for signed
                    // integers and floats.
                    std::memset(data, c->sampleClass == kSampleUnsigned8 ? 0x80 : 0, static_cast<size_t>(c->blockBytes));
                } else {
                    SInt32 got = static_cast<SInt32>(c->blockBytes);
                    // fileOffset is in bytes and the position in frames. With a region starting at
                    // frame 1000, pos at 1500 and 4 bytes a frame, the read begins 2000 bytes past
                    // fileOffset.
                    const SInt64 at = SInt64(r->fileOffset) + (pos - rs) * c->bytesPerFrame;
                    OSErr e = ReadFileBytesAt(file, at, &got, data);
                    // A file shorter than its region claims counts as an error, so the tail of an
                    // earlier block left in the buffer is not processed as sound.
                    if (e == noErr && got != c->blockBytes) e = eofErr;
                    if (e != noErr) {
                        c->error = e;
                        break;
                    }
                }
                if (perSample) {
                    auto one = [&](SInt64 f, SInt32 ch) {
                        UInt8* p = data + f * c->bytesPerFrame + ch * bytes;
                        c->frameInBlock = f;
                        c->channel = ch;
                        // The routine gets the value with the zero level still in it and changes
                        // it in place. A routine that returns early leaves the sample as it was,
                        // because the value read is written straight back.
                        c->value = ReadEditSample(p, c->sampleClass, bytes);
                        perSample(*c);
                        WriteEditSample(p, c->sampleClass, bytes, c->bits, c->value);
                    };
                    // The order matters to routines that keep state between calls. Frame-major
                    // visits all channels of one frame before the next frame; otherwise one
                    // channel runs through the whole block before the next channel starts.
                    if (frameMajor) {
                        for (SInt64 f = 0; f < n; ++f)
                            for (SInt32 ch = 0; ch < c->channels; ++ch) one(f, ch);
                    } else {
                        for (SInt32 ch = 0; ch < c->channels; ++ch)
                            for (SInt64 f = 0; f < n; ++f) one(f, ch);
                    }
                }
                // An error set by the sample routine keeps the half-processed block from being
                // written.
                if (c->error == noErr && block) block(*c);
                pos += n;
            }
        }
        // A skipped region has not moved pos, so it jumps to the region's end here; after a
        // completed region this changes nothing.
        pos = std::max(pos, segEnd);
        rs = re;
        ++i;
    }
    HSetState(c->regions, state);
    c->block.clear();
    c->block.shrink_to_fit();
}

// The usual block routine: appends the buffer at c.fileEnd. It seeks each time instead of relying
// on where the file stands, and moves fileEnd on after a complete write, so a failed block is not
// counted as audio. A short write without an error is reported as a full disk.
void WriteBlockToTemp(EditContext& c)
{
    if (c.error != noErr) return;
    OSErr e = SetFilePos64(c.file, kFromStart, c.fileEnd);
    SInt32 count = static_cast<SInt32>(c.blockBytes);
    if (e == noErr) e = WriteFileBytes(c.file, &count, c.block.data());
    if (e == noErr && count != c.blockBytes) e = dskFulErr;
    if (e != noErr) {
        c.error = e;
        return;
    }
    c.fileEnd += c.blockBytes;
    if (AdvanceProgress(c.blockFrames) == kProgressStopped) c.error = kProgressStopped;
}

namespace {

// A new file in the audio folder named after the track; its header written for no samples yet.
OSErr CreateTempAudioFile(EditContext* c, FSSpec* spec, FileHandle* file, UInt32* dataOffset, SInt32 channels,
                          const char* suffix = "")
{
    Str255 base{};
    static const unsigned char kUntitled[] = "Untitled";
    // The track name may fill its array with no terminating zero, so the length is bounded by the
    // array's size.
    size_t n = gCurrentTrack ? strnlen(gCurrentTrack->name, sizeof gCurrentTrack->name) : 0;
    while (n > 0 && gCurrentTrack->name[n - 1] == ' ') --n;  // the name is blank-padded
    if (n == 0) {
        base[0] = sizeof kUntitled - 1;
        std::memcpy(base + 1, kUntitled, base[0]);
    } else {
        // At most 200 characters of the name and 16 of the suffix give 216, which fits the 255 of
        // a Str255.
        base[0] = static_cast<UInt8>(std::min<size_t>(n, 200));
        std::memcpy(base + 1, gCurrentTrack->name, base[0]);
    }
    const size_t extra = std::min<size_t>(std::strlen(suffix), 16);
    std::memcpy(base + 1 + base[0], suffix, extra);
    base[0] = static_cast<UInt8>(base[0] + extra);
    static const unsigned char kCaf[] = "\4.caf";
    AudioFileSpecRecord made;
    EnsureAudioFolder();
    if (!MakeFileSpecInAudioFolder(&made, kCaf, base, false) || !made.made) return userCanceledErr;
    if (OSErr e = FSpCreate(&made.spec, FourCharCode("VLTx"), kFileTypeCaf, -1)) return e;
    OSErr e = OpenFileSpec(&made.spec, kFileReadWritePermission, file);
    if (e != noErr) {
        FSpDelete(&made.spec);
        return e;
    }
    e = CreateRecordAudioFile(*file, static_cast<SInt16>(channels), static_cast<SInt16>(c->bits), c->format, 0, c->rate);
    SInt64 header = 0;
    // The position after writing the header is where the samples begin. It is kept as dataOffset,
    // from which the region offsets and the final byte count are worked out.
    if (e == noErr) e = GetFilePos64(*file, &header);
    // The spec goes to the caller only after this last check. A failed call has already closed and
    // deleted its own file and leaves the caller's spec untouched.
    if (e != noErr) {
        CloseFileHandle(*file);
        *file = kInvalidFileHandle;
        FSpDelete(&made.spec);
        return e;
    }
    *spec = made.spec;
    *dataOffset = static_cast<UInt32>(header);
    return noErr;
}

// The header rewritten for the samples the file holds, and the file closed.
OSErr FinishTempFile(EditContext* c, FileHandle* file, SInt64 end, UInt32 dataOffset, SInt32 channels)
{
    if (*file == kInvalidFileHandle) return noErr;
    // The length is what lies between the start of the samples and the end of the file, and not
    // below 0.
    const UInt64 bytes = static_cast<UInt64>(std::max<SInt64>(end - dataOffset, 0));
    // The header is written again over the first one. It has to take the same number of bytes,
    // since the samples already stand at dataOffset.
    OSErr e = SetFilePos64(*file, kFromStart, 0);
    if (e == noErr)
        e = CreateRecordAudioFile(*file, static_cast<SInt16>(channels), static_cast<SInt16>(c->bits), c->format, bytes, c->rate);
    if (e == noErr) e = SetFileEOF64(*file, end);
    const OSErr closed = CloseFileHandle(*file);
    *file = kInvalidFileHandle;
    // The first error is the one reported. The handle is closed and marked invalid in either case,
    // so a later DiscardTempFile does not close it twice.
    return e != noErr ? e : closed;
}

void DiscardTempFile(FileHandle* file, const FSSpec* spec)
{
    if (*file != kInvalidFileHandle) CloseFileHandle(*file);
    *file = kInvalidFileHandle;
    // A zero-length name means there is nothing to delete: the file was not made, or its spec was
    // emptied once the file was handed over.
    if (spec->name[0]) FSpDelete(spec);
}

// The file entered in the table as temporary; its index.
OSErr RegisterTempFile(const FSSpec* spec, SInt32* index)
{
    // The file is this run's own: it may go once no region (nor Undo) uses it any more.
    NoteSessionTemporaryFile(std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]));
    return ImportAudioFileIntoTrack(spec, index, false, kAudioFileTemporary, false, false, false);
}

// Records copied from the track's list carry playback state and loop links that belong to their
// old place. This resets them to a plain region that plays once and goes on to the next record. It
// also drops kRegionLast, so code that needs that flag sets it afterwards.
void ClearRunTime(AudioRegion* r)
{
    std::memset(r->playback, 0, sizeof r->playback);
    std::memset(r->pendingFile, 0, sizeof r->pendingFile);
    std::memset(r->engine, 0, sizeof r->engine);
    r->flags = static_cast<UInt16>(r->flags & ~(kRegionInMemory | kRegionLast | kRegionStopsPass));
    r->nextLink = 1;
    r->repeatLink = 0;
    r->repeatCounter = 0;
    r->repeatCount = 1;
}

}  // namespace

// The new regions over [start, end) of the current track, the overview and the windows after.
OSErr PlaceEditedRegions(EditContext* c, Handle list, SInt64 end)
{
    const OSErr e = PlaceRegionsInTrack(list, RegionTickOfFrame(c->start, c->rate), false, c->start, c->start, end, c->rate);
    // Tidying and redrawing follow even when placing the regions failed; the error is handed on
    // last.
    TidyActiveTrackRegions();
    MarkDocumentDirty();
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
    return e;
}

namespace {

// The selection's regions (first to last) pointing at the new file: visible ones at their
// running offset in it, gaps and missing regions kept as they are. With reverse, in reverse order.
Handle RegionsOverNewFile(EditContext* c, SInt32 index, bool reverse)
{
    // Both indexes are inclusive, so regions 3 to 5 give 3 records. In reverse, record 0 is copied
    // from region 5 and record 2 from region 3.
    const SInt32 n = c->lastRegion - c->firstRegion + 1;
    Handle list = NewHandleClear(static_cast<Size>(std::max(n, 0)) * static_cast<Size>(sizeof(AudioRegion)));
    if (!list) return nullptr;
    UInt32 offset = c->dataOffset;
    for (SInt32 k = 0; k < n; ++k) {
        const SInt32 from = reverse ? c->lastRegion - k : c->firstRegion + k;
        AudioRegion* r = RegionAt(list, k);
        *r = *RegionAt(c->regions, from);
        // Asked while the copy still names its source file. Once fileIndex points at the new file
        // the answer would no longer tell gaps from sound.
        const bool read = RegionFile(r) != nullptr;
        ClearRunTime(r);
        if (!read) continue;
        r->fileIndex = static_cast<UInt16>(index);
        r->fileOffset = offset;
        r->flags = static_cast<UInt16>((r->flags | kRegionTemporaryFile) & ~kRegionFromTable);
        r->fullLength = static_cast<UInt32>(std::min<SInt64>(r->length, 0xFFFFFFFF));
        // Moves on for regions that were read, as the walk wrote nothing for the others. With 100
        // bytes of sound, a gap and 200 bytes of sound, the two visible regions start at
        // dataOffset and dataOffset + 100.
        offset += r->byteLength;
    }
    return list;
}

// One region over all frames of the new file.
Handle RegionOverWholeFile(EditContext* c, SInt32 index, SInt64 frames)
{
    Handle list = NewHandleClear(sizeof(AudioRegion));
    if (!list) return nullptr;
    AudioRegion* r = RegionAt(list, 0);
    InitRegionFromFormat(c->audio, r, frames, static_cast<UInt16>(index), kRegionTemporaryFile);
    r->fileOffset = c->dataOffset;
    ClearRunTime(r);
    // Set after ClearRunTime, which takes this flag away.
    r->flags |= kRegionLast;
    return list;
}

// The new file becomes the track's audio over [start, end').
OSErr InstallProcessedAudio(EditContext* c, bool keepRegions, bool reverse, SInt64 replaceEnd)
{
    // The file gets its final length and is closed before it is entered in the table, and it needs
    // its table index before regions can point at it.
    OSErr e = FinishTempFile(c, &c->file, c->fileEnd, c->dataOffset, c->channels);
    SInt32 index = -1;
    if (e == noErr) e = RegisterTempFile(&c->spec, &index);
    if (e != noErr) return e;
    // keepRegions needs a walk that skipped gaps over a list that was cut. Otherwise one region
    // covers all frames written, found from the bytes: 4000 bytes at 4 a frame make 1000 frames.
    Handle list = keepRegions ? RegionsOverNewFile(c, index, reverse)
                              : RegionOverWholeFile(c, index, (c->fileEnd - c->dataOffset) / c->bytesPerFrame);
    if (!list) return memFullErr;
    e = PlaceEditedRegions(c, list, replaceEnd);
    DisposeHandle(list);
    return e;
}

}  // namespace

namespace {

// The sequence behind the shared edits. prepare runs once before the walk, finish once after it,
// and each is passed over when an earlier step has set the error. The track's regions are replaced
// at the very end, so a stopped or failed walk leaves them playing the old files.
OSErr RunEditOnList(EditContext* c, const BlockRoutine& prepare, const SampleRoutine& perSample, const BlockRoutine& block,
                    const BlockRoutine& finish, bool skipHidden, SInt16 progressKind, bool cut, bool frameMajor,
                    bool keepRegions, bool reverse, const std::function<SInt64(EditContext&)>& replaceEnd)
{
    OSErr e = InitEditForSelection(c, cut);
    if (e != noErr) return e;
    if (c->end <= c->start) {
        TidyActiveTrackRegions();
        return kEmptyRangeErr;
    }
    e = CreateTempAudioFile(c, &c->spec, &c->file, &c->dataOffset, c->channels);
    if (e != noErr) {
        // The cut may already have split regions of the track, so the list is tidied although no
        // edit took place.
        TidyActiveTrackRegions();
        return e;
    }
    c->fileEnd = c->dataOffset;
    // A progress window is opened for ranges of more than 1024 frames, and closed below just when
    // it did open.
    const bool progress = c->end - c->start > 1024 && BeginProgress(progressKind, 0, c->end - c->start, 0) == noErr;
    if (prepare) prepare(*c);
    // With neither a sample nor a block routine the walk is left out, and prepare and finish have
    // to write the audio.
    if (c->error == noErr && (perSample || block)) ProcessSelectionBlocks(c, perSample, block, skipHidden, frameMajor);
    if (c->error == noErr && finish) finish(*c);
    if (progress) CloseProgressWindow();
    e = c->error;
    // replaceEnd is asked after the processing, so an edit whose result has another length can
    // decide then how much of the track it replaces. Without it the range read is the range
    // replaced.
    if (e == noErr) e = InstallProcessedAudio(c, keepRegions, reverse, replaceEnd ? replaceEnd(*c) : c->end);
    if (e != noErr) {
        // The track keeps its audio; the new file goes.
        DiscardTempFile(&c->file, &c->spec);
        TidyActiveTrackRegions();
    }
    return e;
}

}  // namespace

OSErr RunEditWithInstall(EditContext* c, const BlockRoutine& prepare, const SampleRoutine& perSample,
                         const BlockRoutine& block, const BlockRoutine& finish, bool skipHidden, SInt16 progressKind,
                         bool cut, bool frameMajor, bool keepRegions, bool reverse,
                         const std::function<SInt64(EditContext&)>& replaceEnd)
{
    // Tested before the notification, so a track without audio returns with nothing stopped or
    // marked as changed.
    if (!CurrentTrackAudio()) return paramErr;
    // A playing track's stream leaves the list alone while it changes, and plays on from the
    // edited list where the song has got to once the edit ends, whatever its outcome.
    NotifyAudioTrackChanged();
    const OSErr e = RunEditOnList(c, prepare, perSample, block, finish, skipHidden, progressKind, cut, frameMajor,
                                  keepRegions, reverse, replaceEnd);
    NotifyTrackEventsEditedAudio(9);
    MarkDocumentDirty();
    return e;
}

OSErr RunDestructiveEdit(EditContext* c, const BlockRoutine& prepare, const SampleRoutine& perSample,
                         const BlockRoutine& block, const BlockRoutine& finish, bool skipHidden, SInt16 progressKind,
                         bool cut, bool frameMajor, bool keepRegions)
{
    return RunEditWithInstall(c, prepare, perSample, block, finish, skipHidden, progressKind, cut, frameMajor, keepRegions,
                              false, nullptr);
}

// ---- The commands' per-track work ----------------------------------------------------------------

namespace {

enum : SInt16 {
    kProgressNormalizing = 14,
    kProgressScaling = 15,
    kProgressMerging = 17,
    kProgressReversing = 18,
    kProgressFading = 25,
    kProgressSplitting = 28,
    kProgressCombining = 29,
};

}  // namespace

// Finds the largest distance from the zero level without cutting regions or creating a file.
// peaks[0] is the first channel and peaks[1] the loudest of the others; mono gives the same peak
// twice. The peaks are filled in even when the walk failed, so the result has to be checked first.
OSErr MeasureSelectionPeaks(double peaks[2], double* fullScale, SInt32* channels)
{
    peaks[0] = peaks[1] = 0;
    if (!CurrentTrackAudio()) return paramErr;
    EditContext c;
    OSErr e = InitEditForSelection(&c, false);
    if (e != noErr) return e;
    if (c.end <= c.start) return kEmptyRangeErr;
    double p[8] = {};
    ProcessSelectionBlocks(
        &c, [&](EditContext& x) { p[x.channel] = std::max(p[x.channel], std::abs(x.value - x.zeroLevel)); }, nullptr, true,
        false);
    peaks[0] = p[0];
    peaks[1] = c.channels > 1 ? p[1] : p[0];
    for (SInt32 ch = 2; ch < c.channels; ++ch) peaks[1] = std::max(peaks[1], p[ch]);
    if (fullScale) *fullScale = c.fullScale;
    if (channels) *channels = c.channels;
    return c.error;
}

// Scales so that a sample as large as its channel's divisor lands on the highest value. In 16 bits
// with a divisor of 16384, a sample of 8192 becomes 32767 * 8192 / 16384 = 16383.5, rounded to
// 16384. Channels after the second share the second divisor.
OSErr NormalizeTrackTo(const double divisors[2])
{
    EditContext c;
    return RunDestructiveEdit(
        &c, nullptr,
        [&](EditContext& x) {
            const double d = divisors[std::min<SInt32>(x.channel, 1)];
            if (d <= 0) return;  // a silent channel stays as it is
            // One below full scale for integers, as the positive side ends there; a positive peak
            // then reaches the top without being clipped.
            const double m = x.isFloat ? x.fullScale : x.fullScale - 1;
            x.value = ClampEditSample(x, m * (x.value - x.zeroLevel) / d);
        },
        WriteBlockToTemp, nullptr, true, kProgressNormalizing, true, false, true);
}

OSErr NormalizeTrack(UInt8 percent, bool independent)
{
    double peaks[2], fullScale = 1;
    SInt32 channels = 1;
    if (OSErr e = MeasureSelectionPeaks(peaks, &fullScale, &channels)) return e;
    const double p = std::clamp<double>(percent, 1, 200);
    // The percentage goes into the divisor: a peak of 8192 at 50 percent gives 16384, so that peak
    // ends at half of the top value. Above 100 percent the divisor is smaller than the peak, and
    // integer peaks are clipped.
    double d[2] = {peaks[0] * 100 / p, peaks[1] * 100 / p};
    // Nothing to scale: silence, or integers already at the target.
    if (peaks[0] <= 0 && peaks[1] <= 0) return kNothingToDoErr;
    const bool isFloat = fullScale == 1.0;
    // A 16-bit peak of 32767 at 100 percent gives a divisor within 1 of 32768, so rewriting the
    // file would gain nothing.
    if (!isFloat && std::abs(d[0] - fullScale) <= 1.0 && std::abs(d[1] - fullScale) <= 1.0) return kNothingToDoErr;
    // Unless the channels are to be treated separately, the larger divisor serves both. The louder
    // channel then sets the gain and the balance between them stays.
    if (!(independent && channels >= 2)) d[0] = d[1] = std::max(d[0], d[1]);
    return NormalizeTrackTo(d);
}

OSErr ScaleTrack(SInt32 percent)
{
    percent = std::clamp<SInt32>(percent, 1, 500);
    EditContext probe;
    // The probe does not cut, so returning here leaves the regions alone. If the probe fails the
    // edit is still started, and it reports the error itself.
    if (CurrentTrackAudio() && InitEditForSelection(&probe, false) == noErr && !probe.isFloat && percent == 100)
        return kNothingToDoErr;
    EditContext c;
    const double gain = percent / 100.0;
    return RunDestructiveEdit(
        &c, nullptr, [&](EditContext& x) { x.value = ClampEditSample(x, (x.value - x.zeroLevel) * gain); }, WriteBlockToTemp,
        nullptr, true, kProgressScaling, true, false, true);
}

double FadeGain(SInt16 type, double from, double to, double t)
{
    switch (type) {
    case 0: {
        // The square roots are interpolated and the result squared, so a fade from 0 rises slowly
        // at first.
        const double a = std::sqrt(from / 100), b = std::sqrt(to / 100);
        const double g = a + (b - a) * t;
        return g * g;
    }
    case 1: {
        // The logarithm below undoes this exponential at both ends: for 100, 1.41 * log(exp(100 /
        // 141)) is 1. In between the curve runs above the straight line.
        const double a = std::exp(from / 141) - 1, b = std::exp(to / 141) - 1;
        return 1.41 * std::log(1 + a + (b - a) * t);
    }
    default: return (from + (to - from) * t) / 100;
    }
}

OSErr FadeTrack(SInt16 type, float from, float to)
{
    EditContext c;
    return RunDestructiveEdit(
        &c, nullptr,
        [&](EditContext& x) {
            const double frame = static_cast<double>(x.position + x.frameInBlock);
            // The range is not empty here, as RunEditOnList returns before the walk if it is. Time
            // runs on the timeline, so gaps use up their part of the fade. The end is exclusive:
            // over 1000 frames the last one has t = 0.999 and stops just short of the final gain.
            const double t = std::clamp((frame - x.start) / static_cast<double>(x.end - x.start), 0.0, 1.0);
            x.value = ClampEditSample(x, FadeGain(type, from, to, t) * (x.value - x.zeroLevel));
        },
        WriteBlockToTemp, nullptr, true, kProgressFading, true, false, true);
}

OSErr PhaseInvertTrack()
{
    EditContext c;
    // In 16 bits the lowest value, -32768, has no positive counterpart and is clipped to 32767.
    return RunDestructiveEdit(
        &c, nullptr, [](EditContext& x) { x.value = ClampEditSample(x, -(x.value - x.zeroLevel)); }, WriteBlockToTemp, nullptr,
        true, kProgressReversing, true, false, true);
}

OSErr ReverseTrack()
{
    EditContext c;
    // The file's end is set first: each block, its frames mirrored, goes backwards from there.
    auto prepare = [](EditContext& x) {
        SInt64 bytes = 0;
        // Adds up the same regions the walk will read. The cut has made them fit the selection, so
        // the blocks written backwards from this end finish exactly at dataOffset.
        for (SInt32 i = x.firstRegion; i >= 0 && i <= x.lastRegion; ++i)
            if (RegionFile(RegionAt(x.regions, i))) bytes += RegionAt(x.regions, i)->byteLength;
        x.fileEnd = x.dataOffset + bytes;
        if (OSErr e = SetFileEOF64(x.file, x.fileEnd)) x.error = e;
    };
    auto block = [](EditContext& x) {
        const SInt64 n = x.blockFrames, bpf = x.bytesPerFrame;
        UInt8* d = x.block.data();
        std::vector<UInt8> frame(static_cast<size_t>(bpf));
        // Whole frames change places from both ends inwards, which keeps the channels in order
        // within each frame. The middle frame of an odd count stays where it is.
        for (SInt64 i = 0; i < n / 2; ++i) {
            std::memcpy(frame.data(), d + i * bpf, static_cast<size_t>(bpf));
            std::memmove(d + i * bpf, d + (n - 1 - i) * bpf, static_cast<size_t>(bpf));
            std::memcpy(d + (n - 1 - i) * bpf, frame.data(), static_cast<size_t>(bpf));
        }
        // The position moves back before the write, so the first block read ends up last in the
        // file. With regions A then B, the file holds B reversed, then A reversed, as the reversed
        // region list expects.
        x.fileEnd -= x.blockBytes;
        OSErr e = SetFilePos64(x.file, kFromStart, x.fileEnd);
        SInt32 count = static_cast<SInt32>(x.blockBytes);
        if (e == noErr) e = WriteFileBytes(x.file, &count, d);
        if (e == noErr && count != x.blockBytes) e = dskFulErr;
        if (e != noErr) x.error = e;
        else if (AdvanceProgress(n) == kProgressStopped) x.error = kProgressStopped;
    };
    // The file ends where the prepare routine put it.
    SInt64 written = 0;
    auto finishEnd = [&written](EditContext& x) {
        // The blocks have brought fileEnd down to the start of the samples. FinishTempFile cuts
        // the file at fileEnd, so the real end is fetched again or all the audio would be lost.
        GetFileEOF64(x.file, &written);
        x.fileEnd = written;
    };
    return RunEditWithInstall(&c, prepare, nullptr, block, finishEnd, true, kProgressReversing, true, false, true, true,
                              nullptr);
}

OSErr CombineTrackRegions()
{
    EditContext c;
    // Gaps are not skipped here: 300 frames, a gap of 100 and 200 more become one region of 600
    // frames with silence in the middle. The regions are not kept, so the list needs no cut.
    return RunDestructiveEdit(&c, nullptr, nullptr, WriteBlockToTemp, nullptr, false, kProgressCombining, false, false,
                              false);
}

// Each channel of a stereo track becomes a mono track of its own over a new file, its regions
// (and gaps) where the source's lay; the source track keeps no audio.
OSErr SplitStereoTrack()
{
    Handle audio = CurrentTrackAudio();
    if (!audio) return paramErr;
    EditContext c;
    // The range is given as the whole list, so the selection plays no part. No cut is made, and
    // the source's regions stay as they are until both halves are in place.
    if (OSErr e = InitEditForSelection(&c, false, 0, TotalFrames(AudioBlockRegions(audio)))) return e;
    if (c.channels < 2) return kNothingToDoErr;
    if (c.end <= c.start) return kEmptyRangeErr;
    // One output channel: its file, the next write position and a buffer reused from block to
    // block. The empty initial values let discard run before both files exist.
    struct Half {
        FSSpec spec{};
        FileHandle file = kInvalidFileHandle;
        UInt32 dataOffset = 0;
        SInt64 end = 0;
        std::vector<UInt8> bytes;
    } halves[2];
    auto discard = [&] {
        for (Half& h : halves) DiscardTempFile(&h.file, &h.spec);
    };
    for (int k = 0; k < 2; ++k) {
        Half& h = halves[k];
        if (OSErr e = CreateTempAudioFile(&c, &h.spec, &h.file, &h.dataOffset, 1, k == 0 ? " L" : " R")) {
            discard();
            return e;
        }
        h.end = h.dataOffset;
    }
    const SInt32 sample = (c.bits + 7) / 8;
    const bool progress = c.end - c.start > 1024 && BeginProgress(kProgressSplitting, 0, c.end - c.start, 0) == noErr;
    ProcessSelectionBlocks(
        &c, nullptr,
        [&](EditContext& x) {
            for (int k = 0; k < 2 && x.error == noErr; ++k) {
                Half& h = halves[k];
                h.bytes.resize(static_cast<size_t>(x.blockFrames * sample));
                // Picks one channel out of the interleaved frames. In 16-bit stereo frame f has
                // its left sample at byte f * 4 and its right one at f * 4 + 2.
                for (SInt64 f = 0; f < x.blockFrames; ++f)
                    std::memcpy(h.bytes.data() + f * sample, x.block.data() + f * x.bytesPerFrame + k * sample,
                                static_cast<size_t>(sample));
                SInt32 count = static_cast<SInt32>(h.bytes.size());
                OSErr e = SetFilePos64(h.file, kFromStart, h.end);
                if (e == noErr) e = WriteFileBytes(h.file, &count, h.bytes.data());
                if (e == noErr && count != static_cast<SInt32>(h.bytes.size())) e = dskFulErr;
                if (e != noErr) x.error = e;
                h.end += count;
            }
            // Progress moves once per block, after both halves are written, since the total counts
            // frames and not channels.
            if (x.error == noErr && AdvanceProgress(x.blockFrames) == kProgressStopped) x.error = kProgressStopped;
        },
        true, false);
    if (progress) CloseProgressWindow();
    OSErr e = c.error;
    for (Half& h : halves)
        if (e == noErr) e = FinishTempFile(&c, &h.file, h.end, h.dataOffset, 1);
    if (e != noErr) {
        discard();
        return e;
    }
    // The source's list, for the two new tracks.
    Handle source = c.regions;
    // HandToHand replaces the handle variable with a copy, so from here on source is separate from
    // the track's own list and must be disposed of.
    if (HandToHand(&source) != noErr || !source) {
        discard();
        return memFullErr;
    }
    TrackRecord* original = gCurrentTrack;
    // The source track is found again by number, as the import below leaves another track current.
    const UInt32 originalNumber = original->number;
    for (int k = 0; k < 2 && e == noErr; ++k) {
        SInt32 index = -1;
        SelectTrackNumber(originalNumber);
        NoteSessionTemporaryFile(std::string(reinterpret_cast<const char*>(halves[k].spec.name + 1), halves[k].spec.name[0]));
        // Here the import makes the new track, and the code below works on it through
        // gCurrentTrack.
        e = ImportAudioFileIntoTrack(&halves[k].spec, &index, true, kAudioFileTemporary, false, false, false);
        if (e != noErr) break;
        const FSSpec made = halves[k].spec;
        halves[k].spec = FSSpec{};  // the table owns the file now
        // Each new track gets a list of its own, so changing the left half's records does not
        // affect the right half's.
        Handle list = source;
        if (HandToHand(&list) != noErr || !list) {
            e = memFullErr;
            break;
        }
        UInt32 offset = halves[k].dataOffset;
        for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) {
            AudioRegion* r = RegionAt(list, i);
            const bool read = RegionFile(r) != nullptr;
            ClearRunTime(r);
            // A region of 400 bytes in 16-bit stereo lasts 100 frames and takes 200 bytes in mono.
            // Its length in frames stays, so sound and gaps keep their places in time.
            r->byteLength /= 2;
            r->channels = 1;
            r->bytesPerFrame = static_cast<UInt8>(r->bytesPerFrame / 2);
            // No samples were written for this region, so it is hidden and takes up no room in the
            // new file.
            if (!read) {
                r->flags |= kRegionHidden;
                continue;
            }
            r->fileIndex = static_cast<UInt16>(index);
            r->fileOffset = offset;
            r->flags = static_cast<UInt16>((r->flags | kRegionTemporaryFile) & ~kRegionFromTable);
            offset += r->byteLength;
        }
        Handle block = gCurrentTrack->audio.get();
        // The list that came with the import is released before the rebuilt one takes its slot.
        if (Handle old = GetBlockSlot(block, kAudioStateRegions); old && old != list) DisposeHandle(old);
        SetBlockSlot(block, kAudioStateRegions, RebuildRegionList(list, false));
        SetTrackNameFromFile(&made);
        RecalcTrackLength(true);
    }
    DisposeHandle(source);
    if (e != noErr) {
        discard();
        SelectTrackNumber(originalNumber);
        return e;
    }
    // The source track's audio goes.
    SelectTrackNumber(originalNumber);
    if (gCurrentTrack) {
        // The source's audio goes after both new tracks are complete; an error before this point
        // returns with it still there.
        DisposeChannelAudioState(gCurrentTrack->audio.get());
        gCurrentTrack->audio.clear();
        RecalcTrackLength(true);
    }
    MarkDocumentDirty();
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
    return noErr;
}

// ---- Cross Fade ---------------------------------------------------------------------------------

namespace {

// A region's audio carried on past its ends through its file: `n` frames from timeline frame
// `at` (the region starting at regionStart), silence where the file has no frames.
OSErr ReadRegionCarriedOn(const AudioRegion* r, SInt64 regionStart, SInt64 at, SInt64 n, SInt32 bytesPerFrame,
                          UInt8* out)
{
    std::memset(out, 0, static_cast<size_t>(n * bytesPerFrame));
    FileHandle file = RegionFile(r);
    const AudioFileEntry* e = file ? AudioFileEntryAt(r->fileIndex) : nullptr;
    if (!e || bytesPerFrame <= 0) return noErr;
    // The file frame that belongs to timeline frame `at`; it may be negative or past the end. With
    // fileOffset 4096, dataOffset 96, 4 bytes a frame, the region at 5000 and `at` 5200, it is
    // 1000 + 200 = 1200.
    const SInt64 first = (SInt64(r->fileOffset) - SInt64(e->dataOffset)) / bytesPerFrame + (at - regionStart);
    // Just the part that lies in the file is read, and it is placed at its own distance into the
    // buffer. With first at -50 and 200 frames wanted, frames 0 to 149 are read and stored from
    // the buffer's frame 50 on.
    const SInt64 from = std::max<SInt64>(first, 0), to = std::min<SInt64>(first + n, e->frames);
    if (to <= from) return noErr;
    SInt32 count = static_cast<SInt32>((to - from) * bytesPerFrame);
    const OSErr err = ReadFileBytesAt(file, SInt64(e->dataOffset) + from * bytesPerFrame, &count, out + (from - first) * bytesPerFrame);
    if (err != noErr) return err;
    return count == (to - from) * bytesPerFrame ? noErr : eofErr;
}

double CrossFadeGain(double l, double exponent, bool reverse)
{
    l = std::clamp(l, 0.0, 1.0);
    // An exponent of 1 is a straight line both ways. With 2, halfway gives 0.25, or 0.75 when
    // reversed. The clamp above keeps the base of the power from being negative.
    return reverse ? 1 - std::pow(1 - l, exponent) : std::pow(l, exponent);
}

}  // namespace

OSErr CrossFadeTrack(double outExponent, bool outReverse, double inExponent, bool inReverse)
{
    if (!CurrentTrackAudio()) return paramErr;
    // This first context finds the regions without cutting anything; the edit itself runs with a
    // context of its own.
    EditContext probe;
    if (OSErr e = InitEditForSelection(&probe, false)) return e;
    if (probe.end <= probe.start) return kEmptyRangeErr;
    // The first visible region from the selection's start and the last one from its end: the
    // first goes on fading out through the selection, the second starts as early fading in.
    SInt32 first = -1, last = -1;
    SInt64 firstStart = 0, lastStart = 0, at = 0;
    for (SInt32 i = 0, n = CountRegionRecords(probe.regions); i < n && at < probe.end; ++i) {
        const AudioRegion* r = RegionAt(probe.regions, i);
        const SInt64 length = std::max<SInt64>(r->length, 0);
        // A region counts if it reaches into the selection and can be read. One that ends exactly
        // at the selection's start does not count, and gaps are passed over while their length
        // still moves the time on.
        if (at + length > probe.start && length > 0 && RegionFile(r)) {
            if (first < 0) {
                first = i;
                firstStart = at;
            }
            last = i;
            lastStart = at;
        }
        at += length;
    }
    // With fewer than two readable regions there is nothing to fade between, and the track is left
    // as it is without an error.
    if (first < 0 || last == first) return noErr;
    // Copies, because the list can move or change during the edit, while the block routine still
    // needs both regions as they are now.
    const AudioRegion a = *RegionAt(probe.regions, first), b = *RegionAt(probe.regions, last);
    EditContext c;
    std::vector<UInt8> other;
    auto block = [&](EditContext& x) {
        const SInt32 sb = (x.bits + 7) / 8;
        const SInt64 n = x.blockFrames;
        std::vector<UInt8> mine(static_cast<size_t>(n * x.bytesPerFrame));
        other.resize(mine.size());
        // The samples the walk put in x.block are not used: both regions are read again past their
        // own ends, so that they overlap over the whole selection.
        OSErr e = ReadRegionCarriedOn(&a, firstStart, x.position, n, x.bytesPerFrame, mine.data());
        if (e == noErr) e = ReadRegionCarriedOn(&b, lastStart, x.position, n, x.bytesPerFrame, other.data());
        if (e != noErr) {
            x.error = e;
            return;
        }
        for (SInt64 f = 0; f < n; ++f) {
            const double t = static_cast<double>(x.position + f - x.start) / static_cast<double>(x.end - x.start);
            // The outgoing region has a gain of 1 at the start and the incoming one 0, and they
            // change over towards the end. With both exponents at 1 the two gains add up to 1
            // throughout.
            const double gOut = CrossFadeGain(1 - t, outExponent, outReverse), gIn = CrossFadeGain(t, inExponent, inReverse);
            for (SInt32 ch = 0; ch < x.channels; ++ch) {
                const size_t o = static_cast<size_t>(f * x.bytesPerFrame + ch * sb);
                const double va = ReadEditSample(mine.data() + o, x.sampleClass, sb) - x.zeroLevel;
                const double vb = ReadEditSample(other.data() + o, x.sampleClass, sb) - x.zeroLevel;
                WriteEditSample(x.block.data() + o, x.sampleClass, sb, x.bits, ClampEditSample(x, va * gOut + vb * gIn));
            }
        }
        WriteBlockToTemp(x);
    };
    // Gaps are walked too, since the carried-on audio has to fill whatever lies between the two
    // regions. The result is a single region over the selection, so no cut is asked for.
    return RunDestructiveEdit(&c, nullptr, nullptr, block, nullptr, false, kProgressMerging, false, false, false);
}
