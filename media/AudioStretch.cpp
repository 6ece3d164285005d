/*
 * Replaces the current track's selected audio with a time-stretched or pitch-shifted rendering,
 * and reads or rewrites single samples. StretchSelectedAudio gives RunEditWithInstall callbacks
 * that set up a SoundStretcher, feed it block by block and append what it returns to the edit's
 * file; through their captures they share the target length, the count written, the latest input
 * and a message. StretchAudioSelection wraps this in an undo step, and StretchRegionEdge turns a
 * moved region edge into a selection and a factor for it. EditSampleValue first asks
 * ReadSampleValue whether there is a sample to change, so that a place without one starts no undo
 * step.
 */
#include "media/AudioStretch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editors/generator_services.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioEdits.h"
#include "media/AudioRegions.h"
#include "media/SoundStretcher.h"
#include "media/TrackRegions.h"
#include "shell/ProgressWindow.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

// Declared by hand: a change to the parameter list of the definition has to be repeated here, or
// the call below no longer links.
OSErr RunEditWithInstall(EditContext* c, const BlockRoutine& prepare, const SampleRoutine& perSample,
                         const BlockRoutine& block, const BlockRoutine& finish, bool skipHidden, SInt16 progressKind,
                         bool cut, bool frameMajor, bool keepRegions, bool reverse,
                         const std::function<SInt64(EditContext&)>& replaceEnd);

namespace {

constexpr SInt64 kStretchFrames = 2048;  // frames handed to the stretcher and taken back at a time
// Frames of the selection's end fed once more, mirrored, after it: the stretcher holds back
// about a tenth of a second, which its own flush would mix with silence.
constexpr SInt64 kTailFrames = 8192;
constexpr SInt16 kProgressTimeStretching = 31;
constexpr SInt16 kProgressFading = 25;

}  // namespace

OSErr StretchSelectedAudio(double* factor, double* semitones, const StretchRequest& request, SInt16 progressKind)
{
    double f = *factor, s = *semitones;
    // The override beats both pointers' values and is written back, so the caller sees what was
    // applied: an override of 3 gives s = 3 and f = 1. The request's own factor and semitones are
    // not read here.
    if (request.semitoneOverride != 0) {
        s = request.semitoneOverride;
        f = 1.0;
        *factor = 1.0;
        *semitones = s;
    }
    // Written as !(f > 0) so that NaN is refused along with zero and negatives; an infinite factor
    // would leave no usable frame count for target.
    if (!(f > 0) || !std::isfinite(f) || !std::isfinite(s)) return paramErr;
    SoundStretcher stretcher;
    EditContext c;
    SInt64 target = 0;   // frames the new file is to hold
    SInt64 written = 0;  // frames written so far
    std::vector<float> in, out, tail;
    std::vector<UInt8> bytes;
    std::string message;
    // Tells a refusal by the stretcher, which has a text in message, from file errors and a stop
    // by the user.
    bool refused = false;

    // Frames the stretcher gives back, up to the target, converted back to the file's format
    // and appended to the new file.
    auto drain = [&](EditContext& x) {
        // Bytes of one sample, rounded up: 12 bits take 2, 24 bits take 3.
        const SInt32 sb = (x.bits + 7) / 8;
        out.resize(static_cast<size_t>(kStretchFrames * x.channels));
        for (;;) {
            const SInt64 n = stretcher.Receive(out.data(), kStretchFrames);
            if (n <= 0) break;
            // With a target of 5000 and 4096 written, a run of 2048 keeps 904 frames. Past the
            // target this is 0, and the loop still goes on until the stretcher has nothing more to
            // give.
            const SInt64 keep = std::clamp<SInt64>(target - written, 0, n);
            if (keep == 0) continue;  // the stretcher's padding past the target
            bytes.assign(static_cast<size_t>(keep * x.bytesPerFrame), 0);
            for (SInt64 i = 0; i < keep; ++i)
                for (SInt32 ch = 0; ch < x.channels; ++ch)
                    WriteEditSample(bytes.data() + i * x.bytesPerFrame + ch * sb, x.sampleClass, sb, x.bits,
                                    ClampEditSample(x, out[static_cast<size_t>(i * x.channels + ch)]));
            SInt32 count = static_cast<SInt32>(bytes.size());
            // Appends at the recorded end instead of relying on the current file position.
            OSErr e = SetFilePos64(x.file, kFromStart, x.fileEnd);
            if (e == noErr) e = WriteFileBytes(x.file, &count, bytes.data());
            // A short write that reports no error counts as a full disk.
            if (e == noErr && count != static_cast<SInt32>(bytes.size())) e = dskFulErr;
            if (e != noErr) {
                x.error = e;
                return;
            }
            // fileEnd counts bytes and written counts frames; both move only after a complete
            // write, so they stay in step.
            x.fileEnd += count;
            written += keep;
        }
    };
    auto prepare = [&](EditContext& x) {
        // 1000 frames at factor 1.5 give 1500. At factor 0.0001 the product rounds to 0 and is
        // raised to 1, so the result is never empty.
        target = std::max<SInt64>(1, std::llround(static_cast<double>(x.end - x.start) * f));
        // A positive tempo change plays faster: 100 / F - 100 percent.
        const double tempo = f > 0 ? 100.0 / f - 100.0 : f * 100.0 - 100.0;
        // Factor 2 arrives here as a tempo of -50 percent, factor 0.5 as +100 percent; the pitch
        // shift is passed separately.
        if (!stretcher.Configure(x.rate, x.channels, tempo, s, &message)) {
            refused = true;
            x.error = paramErr;
        }
    };
    auto block = [&](EditContext& x) {
        const SInt32 sb = (x.bits + 7) / 8;
        // Frames are interleaved: sample ch of frame i lies at i * channels + ch, here as in out
        // and tail.
        in.resize(static_cast<size_t>(x.blockFrames * x.channels));
        // Samples at their own scale, centred on zero.
        for (SInt64 i = 0; i < x.blockFrames; ++i)
            for (SInt32 ch = 0; ch < x.channels; ++ch)
                in[static_cast<size_t>(i * x.channels + ch)] = static_cast<float>(
                    ReadEditSample(x.block.data() + i * x.bytesPerFrame + ch * sb, x.sampleClass, sb) - x.zeroLevel);
        // The last frames seen, for the mirrored run after the end.
        tail.insert(tail.end(), in.begin(), in.end());
        // Counted in samples, so 8192 stereo frames are 16384 floats. A selection shorter than
        // that is kept whole.
        const size_t keep = static_cast<size_t>(kTailFrames * x.channels);
        if (tail.size() > keep) tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(keep));
        // A block of 5000 frames goes in as 2048, 2048 and 904. Draining after each piece keeps
        // the stretcher's output from piling up and lets a write error end the loop.
        for (SInt64 at = 0; at < x.blockFrames && x.error == noErr; at += kStretchFrames) {
            const SInt64 n = std::min(kStretchFrames, x.blockFrames - at);
            if (!stretcher.Put(in.data() + at * x.channels, n, &message)) {
                refused = true;
                x.error = paramErr;
                return;
            }
            drain(x);
        }
        // Progress counts input frames, so its total does not depend on the factor. A stop is
        // carried out of the callback as the edit's error.
        if (x.error == noErr && AdvanceProgress(x.blockFrames) == kProgressStopped) x.error = kProgressStopped;
    };
    auto finish = [&](EditContext& x) {
        // The end mirrored carries the stretch through to the new end; what it gives past the
        // target is dropped.
        const SInt64 frames = static_cast<SInt64>(tail.size()) / x.channels;
        std::vector<float> mirrored(tail.size());
        for (SInt64 i = 0; i < frames; ++i)
            for (SInt32 ch = 0; ch < x.channels; ++ch)
                mirrored[static_cast<size_t>(i * x.channels + ch)] = tail[static_cast<size_t>((frames - 1 - i) * x.channels + ch)];
        // Mirrored input is fed only while output is still short of the target.
        for (SInt64 at = 0; at < frames && x.error == noErr && written < target; at += kStretchFrames) {
            if (!stretcher.Put(mirrored.data() + at * x.channels, std::min(kStretchFrames, frames - at), &message)) {
                refused = true;
                x.error = paramErr;
                return;
            }
            drain(x);
        }
        // Flushing has to follow all input, real and mirrored; the drain after it collects the
        // last frames.
        stretcher.Flush();
        drain(x);
        // What the stretcher still owes the target is silence.
        if (x.error == noErr && written < target) {
            bytes.assign(static_cast<size_t>((target - written) * x.bytesPerFrame), 0);
            // Zero bytes are silence for signed and float samples, but unsigned 8-bit audio rests
            // at 0x80.
            if (x.sampleClass == kSampleUnsigned8) std::fill(bytes.begin(), bytes.end(), UInt8(0x80));
            SInt32 count = static_cast<SInt32>(bytes.size());
            OSErr e = SetFilePos64(x.file, kFromStart, x.fileEnd);
            if (e == noErr) e = WriteFileBytes(x.file, &count, bytes.data());
            if (e == noErr && count != static_cast<SInt32>(bytes.size())) e = dskFulErr;
            if (e != noErr) x.error = e;
            else {
                x.fileEnd += count;
                written = target;
            }
        }
    };
    // A longer result covers what follows the selection; a shorter one still replaces the whole
    // old range. For a selection from 1000 to 2000, factor 1.5 ends at 2500 and factor 0.5 stays
    // at 2000. It reads target, so its answer holds only once prepare has run.
    auto replaceEnd = [&](EditContext& x) -> SInt64 { return std::max(x.end, x.start + target); };
    // No per-sample routine is passed: the stretcher needs whole runs of interleaved frames, which
    // the block routine gives it.
    const OSErr e = RunEditWithInstall(&c, prepare, nullptr, block, finish, false, progressKind, false, false, false, false,
                                       replaceEnd);
    if (refused) std::fprintf(stderr, "%s\n", message.c_str());
    if (e != noErr) return e;
    // The edit counts frames from the start of the audio, while the selection is set in song
    // samples; the position of tick 1 is the offset between them.
    const SInt64 base = TicksToSamples(1, c.rate);
    SetTimeSelectionFromSamples(base + c.start, base + c.start + target, c.rate);
    return noErr;
}

OSErr StretchAudioSelection(double factor, double semitones, SInt16 progressKind, UndoEditFn undo)
{
    // Tested before the undo step begins, so a refused factor leaves no step behind.
    if (!(factor > 0)) return paramErr;
    // Without an undo routine the stretch runs with no step of its own, and the failure path below
    // then has none to discard.
    if (undo && !DoUndoableEditCurrentTrack(undo)) return memFullErr;
    double f = factor, s = semitones;
    // Works on copies; with the override at 0 nothing is written back to them.
    const OSErr e = StretchSelectedAudio(&f, &s, StretchRequest{f, s, 0}, progressKind);
    if (e != noErr && undo) DiscardCurrentUndoRecord(true);
    return e;
}

OSErr StretchRegionEdge(SInt32 index, SInt64 newEnd)
{
    Handle audio = GetActiveTrackAudioData();
    Handle list = AudioBlockRegions(audio);
    if (!list || index < 0 || index >= CountRegionRecords(list)) return paramErr;
    const AudioRegion* r = RegionAt(list, index);
    if ((r->flags & (kRegionHidden | kRegionOffline)) || r->length <= 0) return paramErr;
    SInt64 start = 0;
    // A region's place is the sum of the lengths before it, gaps included: lengths 100, 50 and 200
    // put region 2 at 150.
    for (SInt32 i = 0; i < index; ++i) start += RegionAt(list, i)->length;
    const SInt64 end = start + r->length;
    // At least one frame remains, which keeps the factor below above zero.
    newEnd = std::max(newEnd, start + 1);
    // An edge that did not move returns before the selection or the undo record is touched.
    if (newEnd == end) return noErr;
    const float rate = AudioBlockRate(audio);
    const SInt64 base = TicksToSamples(1, rate);
    SetTimeSelectionFromSamples(base + start, base + end, rate);
    // A region from 150 to 350 pulled to 450 gives 300 / 200 = 1.5.
    const OSErr e = StretchAudioSelection(static_cast<double>(newEnd - start) / static_cast<double>(end - start), 0,
                                          kProgressTimeStretching, BeginDragUndo);
    if (e == noErr) {
        SetTimeSelectionFromSamples(base + start, base + newEnd, rate);
        SetPlayRangeToSelection();
        DeselectAllEventsInPanes();
    }
    RedrawSequenceWindowAndLanes();
    return e;
}

bool ReadSampleValue(SInt64 frame, SInt32 channel, double* value, double* fullScale)
{
    EditContext c;
    // The sample is read as an edit over the one-frame range from frame to frame + 1, with no
    // block routine, so nothing is written.
    if (frame < 0 || InitEditForSelection(&c, false, frame, frame + 1) != noErr || c.end <= c.start) return false;
    if (channel < 0 || channel >= c.channels) return false;
    SInt64 rs = 0, re = 0;
    const SInt32 i = FindRegionAtTime(c.regions, frame, &rs, &re);
    if (i < 0 || (RegionAt(c.regions, i)->flags & (kRegionHidden | kRegionOffline))) return false;
    bool read = false;
    ProcessSelectionBlocks(
        &c,
        [&](EditContext& x) {
            // The routine is called for other channels too, which are passed over. A silent block
            // leaves read false and *value untouched.
            if (x.channel != channel || x.blockSilent) return;
            *value = x.value - x.zeroLevel;
            read = true;
        },
        nullptr, true, true);
    *fullScale = c.fullScale;
    return read && c.error == noErr;
}

OSErr EditSampleValue(SInt64 frame, SInt32 channel, double value)
{
    double old = 0, fullScale = 1;
    if (!ReadSampleValue(frame, channel, &old, &fullScale)) return kEmptyRangeErr;
    EditContext probe;
    if (OSErr e = InitEditForSelection(&probe, false, frame, frame + 1)) return e;
    // Both sides are clamped first, so asking for more than full scale on a sample already there
    // counts as no change.
    if (ClampEditSample(probe, value) == ClampEditSample(probe, old)) return kEmptyRangeErr;
    Handle audio = GetActiveTrackAudioData();
    const float rate = AudioBlockRate(audio);
    const SInt64 base = TicksToSamples(1, rate);
    // The edit acts on the global selection, so the user's own is held here and put back on both
    // ways out below.
    const TimeRecord heldStart = gSelectionStart, heldEnd = gSelectionEnd;
    // The edit runs over the one frame.
    SetTimeSelectionFromSamples(base + frame, base + frame + 1, rate);
    if (!DoUndoableEditCurrentTrack(BeginDragUndo)) {
        gSelectionStart = heldStart;
        gSelectionEnd = heldEnd;
        return memFullErr;
    }
    EditContext c;
    const OSErr e = RunDestructiveEdit(
        &c, nullptr,
        [&](EditContext& x) {
            // Samples of the other channels in the frame keep the value they came with.
            if (x.channel == channel) x.value = ClampEditSample(x, value);
        },
        WriteBlockToTemp, nullptr, false, kProgressFading, true, false, true);
    if (e != noErr) DiscardCurrentUndoRecord(true);
    gSelectionStart = heldStart;
    gSelectionEnd = heldEnd;
    RedrawSequenceWindowAndLanes();
    return e;
}
