// Silence, timing, gaps and resampling: the edits that look at the level of the audio, on the
// block engine of the destructive edits.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioEdits.h"
#include "media/AudioRegions.h"
#include "media/Overviews.h"
#include "media/TrackRegions.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ProgressWindow.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"

// The edits here hand in their work as callbacks, with nullptr for a stage they do without. Their
// callbacks append the new samples at fileEnd, and replaceEnd moves the end of the replaced range
// out when the result is longer than the selection.
OSErr RunEditWithInstall(EditContext* c, const BlockRoutine& prepare, const SampleRoutine& perSample,
                         const BlockRoutine& block, const BlockRoutine& finish, bool skipHidden, SInt16 progressKind,
                         bool cut, bool frameMajor, bool keepRegions, bool reverse,
                         const std::function<SInt64(EditContext&)>& replaceEnd);

namespace {

enum : SInt16 {
    kProgressResampling = 30,
    kProgressRemovingSilence = 35,
    kProgressExtractingTiming = 37,
    kProgressWorking = 39,
};

}  // namespace

// ---- Define and Remove Silence ------------------------------------------------------------------

void FormatDb(double magnitude, char* text, size_t size)
{
    if (magnitude <= 0) {
        std::snprintf(text, size, "-oo");
        return;
    }
    std::snprintf(text, size, "%f", 20 * std::log10(magnitude));
}

// The way back from decibels to a magnitude, capped at full scale: -20 gives 0.1, and +6 gives
// 1.0.
double DbToMagnitude(double db) { return std::min(1.0, std::pow(10.0, db / 20)); }

// The quiet stretches of the selection: where the signal stays at or below the threshold between
// two zero crossings for longer than the spacing. Pairs of (start, end) frames.
OSErr RemoveSilenceTrack(float threshold, float spacingSeconds)
{
    EditContext c;
    if (OSErr e = InitEditForSelection(&c, false)) return e;
    if (c.end <= c.start) return kEmptyRangeErr;
    const double limit = threshold * c.fullScale;
    const SInt64 spacing = static_cast<SInt64>(spacingSeconds * c.rate);
    // The scan only collects the stretches. The region list is changed after it, so a stopped or
    // failed scan leaves the regions as they were.
    std::vector<std::pair<SInt64, SInt64>> stretches;
    // One scan state for all channels.
    SInt64 lastCrossing = c.start, stretchStart = -1;
    double previous = 0;
    auto feed = [&](SInt64 frame, double d) {
        const bool crossing = d == 0 || (previous < 0) != (d < 0);
        if (std::abs(d) <= limit) {
            // A stretch opens at the first crossing met while the signal is quiet, not at the
            // first quiet sample, and lastCrossing follows the later ones. Both ends therefore lie
            // on crossings.
            if (crossing) {
                lastCrossing = frame;
                if (stretchStart < 0) stretchStart = frame;
            }
        } else if (stretchStart >= 0) {
            // A loud sample closes the stretch, which counts only when longer than the spacing.
            // With 0.5 seconds at 44100 Hz the spacing is 22050 frames: 1000 to 23050 is dropped,
            // 1000 to 23051 is kept.
            if (lastCrossing - stretchStart > spacing) stretches.emplace_back(stretchStart, lastCrossing);
            stretchStart = -1;
        }
        previous = d;
    };
    const bool progress = c.end - c.start > 1024 && BeginProgress(kProgressRemovingSilence, 0, c.end - c.start, 0) == noErr;
    ProcessSelectionBlocks(
        &c, [&](EditContext& x) { feed(x.position + x.frameInBlock, x.value - x.zeroLevel); },
        [](EditContext& x) {
            if (AdvanceProgress(x.blockFrames) == kProgressStopped) x.error = kProgressStopped;
        },
        false, false);
    if (progress) CloseProgressWindow();
    if (c.error != noErr) return c.error;
    // A stretch still open at the end ends at its last crossing.
    feed(c.end, limit * 2 + 1);
    if (stretches.empty()) return noErr;
    NotifyAudioTrackChanged();
    Handle list = AudioBlockRegions(c.audio);
    OSErr e = noErr;
    for (const auto& [from, to] : stretches) {
        // The walk below hides whole records, so it needs record boundaries at both ends of the
        // stretch, which is what this call is for.
        if ((e = SetRegionLoop(list, from, to)) != noErr) break;
        ResetRegionLinks(list);
        MarkLastRegion(list);
        SInt64 rs = 0, re = 0;
        // rs is the start of record i and grows by its length: for a stretch from 1000 to 6000
        // over records of 2000 and 3000 frames both are flagged. They keep their lengths, so the
        // audio after them stays at its time.
        for (SInt32 i = FindRegionAtTime(list, from, &rs, &re); i >= 0 && i < CountRegionRecords(list) && rs < to; ++i) {
            AudioRegion* r = RegionAt(list, i);
            r->flags |= kRegionHidden;
            rs += std::max<SInt64>(r->length, 0);
        }
    }
    // This part also runs after a failed stretch, since earlier stretches may be hidden by then
    // and the list, overview and windows must agree with them.
    TidyActiveTrackRegions();
    RebuildTrackOverview(RegionTickOfFrame(c.start, c.rate), RegionTickOfFrame(c.end, c.rate) + 1);
    NotifyTrackEventsEditedAudio(9);
    MarkDocumentDirty();
    RedrawSequenceWindowAndLanes();
    return e;
}

// ---- Create Gaps --------------------------------------------------------------------------------

GapPeriod ComputeGapPeriod(float gapSeconds, float rate, UInt8 ratio, UInt8 fadePercent)
{
    GapPeriod g;
    // 0.5 seconds at 44100 Hz with ratio 50 and fadePercent 10 gives a period of 22050 frames:
    // 2205 of fade in, 8820 of sound, 2205 of fade out and 8820 of silence.
    g.period = static_cast<SInt64>(std::floor(gapSeconds * rate + 0.5));
    // Capping the percentage at 50 keeps the two fades within a positive period, so rest cannot be
    // negative.
    g.fade = g.period * std::min<UInt8>(fadePercent, 50) / 100;
    const SInt64 rest = g.period - 2 * g.fade;
    g.sound = std::max<SInt64>(0, std::llround(static_cast<double>(rest) * std::min<UInt8>(ratio, 100) / 100));
    g.silent = rest - g.sound;
    return g;
}

OSErr CreateGapsTrack(float gapSeconds, UInt8 ratio, UInt8 fadePercent, bool preserve)
{
    if (!(gapSeconds > 0)) return noErr;
    EditContext c;
    GapPeriod g;
    // Output frames collected for a period at a time; the place in the period moves on with
    // each complete frame.
    std::vector<UInt8> out;
    SInt64 outFrames = 0, place = 0;
    // The gain at a place in the period. With F = 2 and S = 3, places 0 to 7 give 0, 0.5, 1, 1, 1,
    // 1, 0.5 and 0.
    auto gain = [&](SInt64 at) -> double {
        const SInt64 F = g.fade, S = g.sound;
        if (F == 0) return at < S ? 1.0 : 0.0;
        if (at < F) return static_cast<double>(at) / F;
        if (at < F + S) return 1.0;
        if (at < 2 * F + S) return static_cast<double>(2 * F + S - at) / F;
        return 0.0;
    };
    auto flush = [&](EditContext& x) {
        if (outFrames == 0 || x.error != noErr) return;
        SInt32 count = static_cast<SInt32>(outFrames * x.bytesPerFrame);
        OSErr e = SetFilePos64(x.file, kFromStart, x.fileEnd);
        if (e == noErr) e = WriteFileBytes(x.file, &count, out.data());
        if (e == noErr && count != outFrames * x.bytesPerFrame) e = dskFulErr;
        if (e != noErr) x.error = e;
        x.fileEnd += outFrames * x.bytesPerFrame;
        outFrames = 0;
    };
    auto prepare = [&](EditContext& x) {
        g = ComputeGapPeriod(gapSeconds, x.rate, ratio, fadePercent);
        if (g.period <= 0) x.error = kEmptyRangeErr;
        out.assign(static_cast<size_t>((g.period + 1) * x.bytesPerFrame), 0);
    };
    // Frame by frame: a frame is complete after its last channel's sample.
    auto perSample = [&](EditContext& x) {
        const SInt32 sb = (x.bits + 7) / 8;
        // With preserve a period takes its full length of input and the silent part is muted in
        // place, so the length stays. Otherwise it takes just its fades and sound, and silence is
        // inserted after them: 13230 frames in and 22050 out in the example of ComputeGapPeriod.
        const SInt64 taken = preserve ? g.period : 2 * g.fade + g.sound;
        auto put = [&](SInt64 slot, SInt32 ch, double value) {
            WriteEditSample(out.data() + slot * x.bytesPerFrame + ch * sb, x.sampleClass, sb, x.bits, value);
        };
        put(outFrames, x.channel, ClampEditSample(x, (x.value - x.zeroLevel) * gain(place)));
        // The place moves on after the last channel, so that all channels of a frame get the same
        // gain. This relies on frameMajor being true in the call below.
        if (x.channel != x.channels - 1) return;
        ++outFrames;
        if (++place < taken) return;
        if (!preserve) {
            // The silent part follows the frames the period took.
            for (SInt64 k = 0; k < g.silent; ++k)
                for (SInt32 ch = 0; ch < x.channels; ++ch) put(outFrames + k, ch, x.zeroLevel);
            outFrames += g.silent;
        }
        place = 0;
        flush(x);
    };
    auto block = [](EditContext& x) {
        if (AdvanceProgress(x.blockFrames) == kProgressStopped) x.error = kProgressStopped;
    };
    auto finish = [&](EditContext& x) { flush(x); };
    auto replaceEnd = [&](EditContext& x) -> SInt64 {
        if (preserve || 2 * g.fade + g.sound <= 0) return x.end;
        const double factor = static_cast<double>(2 * g.fade + g.sound) / g.period;
        return x.start + static_cast<SInt64>(static_cast<double>(x.end - x.start) / factor);
    };
    if (!preserve) {
        // Periods that take no input frames would never end.
        EditContext probe;
        if (InitEditForSelection(&probe, false) == noErr) {
            const GapPeriod p = ComputeGapPeriod(gapSeconds, probe.rate, ratio, fadePercent);
            // This happens when ratio and fade both come to 0 frames. The probe is needed because
            // the test wants the rate before the edit starts.
            if (2 * p.fade + p.sound <= 0) return kEmptyRangeErr;
        }
    }
    return RunEditWithInstall(&c, prepare, perSample, block, finish, false, kProgressWorking, false, true, false, false,
                              replaceEnd);
}

// ---- Resampling ---------------------------------------------------------------------------------

OSErr ResampleSelection(double ratio)
{
    // ratio is input frames per output frame: 2 halves the number of frames and 0.5 doubles it.
    // Zero, negative and NaN ratios are refused, as block divides by it.
    if (!(ratio > 0)) return paramErr;
    EditContext c;
    std::vector<UInt8> out;
    std::vector<double> prev, cur;
    SInt64 inFrame = 0;      // input frames seen, from the selection's start
    SInt64 outFrame = 0;     // next output frame
    auto prepare = [&](EditContext& x) {
        if (x.channels > 2) x.error = unimpErr;
        prev.assign(static_cast<size_t>(x.channels), x.zeroLevel);
        cur = prev;
    };
    auto block = [&](EditContext& x) {
        // prev, cur, inFrame and outFrame live on from block to block, so the first output frames
        // of a block can be interpolated from the last input frame of the block before.
        const SInt32 sb = (x.bits + 7) / 8;
        const SInt64 n = x.blockFrames;
        out.assign(static_cast<size_t>((static_cast<SInt64>(n / ratio) + 2) * x.bytesPerFrame), 0);
        SInt64 made = 0;
        for (SInt64 f = 0; f < n; ++f, ++inFrame) {
            prev = cur;
            for (SInt32 ch = 0; ch < x.channels; ++ch)
                cur[static_cast<size_t>(ch)] =
                    ReadEditSample(x.block.data() + f * x.bytesPerFrame + ch * sb, x.sampleClass, sb);
            // Output frames whose position lies in (inFrame - 1, inFrame].
            while (static_cast<double>(outFrame) * ratio <= static_cast<double>(inFrame) &&
                   (made + 1) * x.bytesPerFrame <= static_cast<SInt64>(out.size())) {
                // The position is multiplied out anew for each frame, so rounding does not add up.
                // With a ratio of 1.5, output 1 lies at 1.5: it is made when input frame 2
                // arrives, halfway between frames 1 and 2.
                const double position = static_cast<double>(outFrame) * ratio;
                for (SInt32 ch = 0; ch < x.channels; ++ch) {
                    const double v = cur[static_cast<size_t>(ch)], p = prev[static_cast<size_t>(ch)];
                    // The first input frame has none before it and is taken as it is.
                    const double value = inFrame == 0 ? v : v + (static_cast<double>(inFrame) - position) * (p - v);
                    WriteEditSample(out.data() + made * x.bytesPerFrame + ch * sb, x.sampleClass, sb, x.bits,
                                    x.isFloat ? value : ClampEditSample(x, value - x.zeroLevel));
                }
                ++made;
                ++outFrame;
            }
        }
        SInt32 count = static_cast<SInt32>(made * x.bytesPerFrame);
        OSErr e = SetFilePos64(x.file, kFromStart, x.fileEnd);
        if (e == noErr) e = WriteFileBytes(x.file, &count, out.data());
        if (e == noErr && count != made * x.bytesPerFrame) e = dskFulErr;
        if (e != noErr) x.error = e;
        x.fileEnd += made * x.bytesPerFrame;
        if (AdvanceProgress(n) == kProgressStopped) x.error = kProgressStopped;
    };
    auto replaceEnd = [&](EditContext& x) -> SInt64 {
        if (ratio >= 1) return x.end;
        return x.start + static_cast<SInt64>(static_cast<double>(x.end - x.start) / ratio);
    };
    return RunEditWithInstall(&c, prepare, nullptr, block, nullptr, false, kProgressResampling, false, false, false, false,
                              replaceEnd);
}

// ---- Extract Timing -----------------------------------------------------------------------------

OSErr ExtractTimingTrack(UInt32 destination, float threshold)
{
    EditContext c;
    if (OSErr e = InitEditForSelection(&c, false)) return e;
    if (c.end <= c.start) return kEmptyRangeErr;
    const double limit = threshold * c.fullScale;
    const SInt32 ppq = gCurrentSection && gCurrentSection->ppq ? UInt16(gCurrentSection->ppq) : 384;
    struct Onset {
        SInt64 frame;
        SInt32 level;
    };
    // The scan: its state as the onset detection keeps it.
    double p = 0;
    double ring[4] = {};
    SInt32 count = 0;
    // Far enough back that the first frame passes the distance test, yet not so far that adding D
    // overflows.
    SInt64 lastCandidate = -0x7fffffffffffffff;
    const SInt64 D = std::max<SInt64>(150, RegionFrameOfTick(2, c.rate));
    SInt32 T = 0, noteState = 0, q = 0, b = 0;
    struct Note {
        SInt32 tick;
        SInt32 velocity;
    };
    std::vector<Note> notes;
    // An onset closer than ppq / 13 ticks to the last note (29 at 384) raises that note's velocity
    // instead of adding one. One farther off becomes a note when noteState is 0 or it is louder
    // than T. In each case T takes its level.
    auto insertOnset = [&](SInt32 L, SInt64 frame) {
        const SInt32 t = RegionTickOfFrame(frame, c.rate);
        if (notes.empty() || std::abs(notes.back().tick - t) >= ppq / 13) {
            if (noteState == 0 || L > T) {
                notes.push_back({t, L});
                noteState = 1;
            }
        } else {
            notes.back().velocity = std::max(notes.back().velocity, L);
            noteState = 2;
        }
        T = L;
    };
    auto perSample = [&](EditContext& x) {
        if (x.channel != 0) return;
        const double d = x.value - x.zeroLevel;
        if (std::abs(d) <= limit) return;
        if (std::abs(d) > std::abs(p)) p = d;
        const SInt64 frame = x.position + x.frameInBlock;
        // Samples inside the distance only raise the peak p, which the next candidate then takes
        // as its own.
        if (frame <= lastCandidate + D) return;
        lastCandidate = frame;
        const double a = std::abs(p);
        const SInt32 L = static_cast<SInt32>(std::floor(a * 127 / x.fullScale));
        SInt32 M = T;
        // M is the mean level of up to four earlier candidates; this one enters the ring after the
        // mean is taken.
        if (count > 0) {
            const SInt32 k = std::min(count, 4);
            double sum = 0;
            for (SInt32 i = 0; i < k; ++i) sum += ring[i];
            M = static_cast<SInt32>(std::floor(sum * 127 / (k * x.fullScale)));
        }
        ring[count % 4] = a;
        ++count;
        // An onset must stand out from the mean: for M = 40 its level must exceed 60 while
        // noteState is 0, and 70 otherwise.
        const double factor = noteState != 0 ? 350.0 : 300.0;
        if (L > 3 && L > std::lround(M * factor / 200)) insertOnset(L, frame);
        // Quieter candidates wear the state down: the sixteenth near-silent one in a row sets
        // noteState to 0, and after more than 20 other quieter ones T drops halfway to the mean,
        // as from 100 to 70 for M = 40.
        if (L < T) {
            if (L <= 1) {
                if (++q > 15) noteState = 0;
            } else if (++b > 20) {
                T = (T + M) / 2;
                b = q = 0;
            } else {
                q = 0;
            }
        } else {
            b = q = 0;
        }
        p = 0;
    };
    const bool progress = c.end - c.start > 1024 && BeginProgress(kProgressExtractingTiming, 0, c.end - c.start, 0) == noErr;
    ProcessSelectionBlocks(
        &c, perSample,
        [](EditContext& x) {
            if (AdvanceProgress(x.blockFrames) == kProgressStopped) x.error = kProgressStopped;
        },
        true, false);
    if (progress) CloseProgressWindow();
    if (c.error != noErr || notes.empty()) return c.error;
    // The scan read the selected track, but the notes go to the destination, so the selection
    // moves there and comes back at the end, also after an error.
    const UInt32 saved = gCurrentTrackNumber;
    SelectTrackNumber(destination);
    OSErr e = EnsureTrackEventList();
    const UInt8 channel = gCurrentTrack && gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
    for (const Note& n : notes) {
        if (e != noErr) break;
        // Each onset becomes note 60, a quarter of ppq long (96 ticks at 384). Clamping keeps a
        // level above full scale from going past 127.
        e = InsertNote(n.tick, channel, 60, static_cast<UInt8>(std::clamp(n.velocity, 1, 127)), static_cast<UInt32>(ppq / 4));
    }
    RecalcTrackLength(true);
    SelectTrackNumber(saved);
    MarkDocumentDirty();
    return e;
}
