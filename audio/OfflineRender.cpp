/*
 * Renders the current section to audio files, or only measures its peak, by running the audio
 * engine against a driver that has no device behind it. RenderMixdown prepares a job and switches
 * tracks, and RunOfflineRender then swaps gRenderDriver in for the real driver list and starts the
 * engine. The driver's ArmStream slot is the render loop itself, which steps the MIDI clock, lets
 * the channels add into one mix buffer and writes the packets out. Driver callbacks find the job
 * through gJob, so only one render can run at a time. Finished files become frozen audio, a new
 * track or an export.
 */
#include "audio/OfflineRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/RunBuild.h"
#include "audio/RunControl.h"
#include "audio/Workers.h"
#include "editors/edit_services.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/MediaExport.h"
#include "media/SampleFormats.h"
#include "media/media_services.h"
#include "midi/Arpeggiator.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/MixerOperations.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/ErrorReporter.h"
#include "shell/FileLayer.h"
#include "shell/ProgressWindow.h"
#include "songdb/Conductor.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"
#include "shell/MenuCommands.h"

RenderSettings gRenderSettings;
// ConfigureRenderStream sets its rate and sample width; the loop, the packet writer and the final
// header all read them from here, so they must not change while a file is open.
AudioDriver gRenderDriver;
// Linear peak of the last analysis, where 1.0 is full scale. File renders leave it alone.
float gLastRenderPeak = 0.0f;
// When set, MakeMixFileSpec takes this file instead of asking with a dialog. Only the pointer is
// held, so the caller's FSSpec must outlive the render.
const FSSpec* gMixdownFileOverride = nullptr;
bool gFreezeAsGroup = false;
// Mixer channels that delivered output during an analysis, without duplicates. RenderMixdown
// clears it before the run and then scales the gains of these channels.
std::vector<SInt32> gRenderHeardChannels;

namespace {

constexpr SInt16 kMixingAudioMessage = 20;     // "Mixing Audio"
constexpr SInt16 kRenderingAudioMessage = 34;  // "Rendering Audio"
constexpr OSErr kNothingSelectedErr = 17;      // "Nothing Selected!"
constexpr OSErr kMixdownLogicErr = 69;
constexpr int kTrackEntries = 99;

// One track of the job: what the render changed on it and where its file goes.
struct RenderEntry {
    UInt8 state = 0;  // 0 free, 1 wanted, 2 file open, 3 finished
    // The track's playFlags from before the job touched them. CandidateForPass and
    // RestoreTrackFlags rely on this copy because the live flags are rewritten for the passes.
    UInt8 savedFlags = 0;
    UInt8 on = 0;     // plays in the current pass
    RenderFile file;
};

// Lives for one RenderMixdown call. Entries are indexed by track number, not by position in the
// section, so code that indexes them first checks the number against kTrackEntries.
struct RenderJob {
    UInt16 destination = 0;
    UInt8 kind = 0;
    bool freeze = false;
    RenderEntry entries[kTrackEntries];
    RenderFile mix;          // the mixdown's file (kind 2 and 4)
    RenderFile* target = nullptr;  // the file the current pass writes; null for the analysis
    SInt32 startTick = 1;
    SInt32 endTick = 1;
    float peak = 0.0f;
    bool anyFile = false;
};

// Set only while RunOfflineRender is at work. The driver slots receive no job argument and reach
// it through this pointer, so they must allow for null.
RenderJob* gJob = nullptr;

// The render's mix buffer and the state of the packet being rendered.
struct MixTarget {
    // Interleaved stereo, two floats per frame, cleared before each packet because the channels
    // add to it.
    std::vector<float> mix;
    UInt32 frames = 0;
};

// ---- The render driver's slots -----------------------------------------------------------

SInt32 RenderBufferFrames() { return RenderPacketFrames(); }

// Any width other than 16 or 24 becomes 32, the float format, so the driver holds one of three
// widths whatever the settings say.
OSErr ConfigureRenderStream(SInt32)
{
    gRenderDriver.sampleRate = kRenderRates[RenderRateIndex()];
    gRenderDriver.sampleBits = gRenderSettings.bits == 16 || gRenderSettings.bits == 24 ? gRenderSettings.bits : 32;
    gRenderDriver.flags = kDriverHasOutputs;
    return noErr;
}

OSErr AttachRenderChannel(EngineChannel* c)
{
    // An analysis listens to the song as it stands, so no channel is turned away by the job's
    // track switches.
    if (!gJob || gJob->kind == kRenderAnalysis) return noErr;
    // A track's channel takes part only while its track is switched on for the pass; instrument
    // and bus channels play what reaches them.
    if (c->trackNumber >= 0 && c->trackNumber < kTrackEntries && !c->live && !gJob->entries[c->trackNumber].on) {
        // Refusing the channel is not the only step: with the audible flag cleared,
        // RenderOutputRoutine also skips its output unless it is a bus or strip.
        c->flags.fetch_and(~kChannelAudible);
        return -4;
    }
    return noErr;
}

// Adds one channel's finished half into the mix, as a device would hear it.
void RenderOutputRoutine(EngineChannel* c, SInt32 half, void* argument)
{
    auto* t = static_cast<MixTarget*>(argument);
    if (c->idle.load(std::memory_order_relaxed) || half < 0) return;
    if (!(c->flags.load(std::memory_order_relaxed) & kChannelAudible) && !IsBusOrStrip(c)) return;
    const void* block = c->output[half];
    // A half counts only while its valid flag is set. The flag is cleared after mixing, so the
    // same half cannot be added twice if the channel delivers nothing new for the next packet.
    if (!block || !c->outputValid[half].load(std::memory_order_relaxed)) return;
    // The shorter of the two lengths bounds the loops, so neither the channel's block nor the mix
    // buffer is overrun.
    const UInt32 frames = std::min<UInt32>(t->frames, c->frames);
    float* d = t->mix.data();
    float peakL = 0.0f, peakR = 0.0f;
    if (IsFloatPath(c)) {
        const auto* s = static_cast<const float*>(block);
        for (UInt32 i = 0; i < 2 * frames; i += 2) {
            d[i] += s[i];
            d[i + 1] += s[i + 1];
            peakL = std::max(peakL, std::abs(s[i]));
            peakR = std::max(peakR, std::abs(s[i + 1]));
        }
    } else {
        const auto* s = static_cast<const SInt16*>(block);
        for (UInt32 i = 0; i < 2 * frames; i += 2) {
            d[i] += static_cast<float>(s[i]) * (1.0f / 32768.0f);
            d[i + 1] += static_cast<float>(s[i + 1]) * (1.0f / 32768.0f);
            peakL = std::max(peakL, std::abs(d[i]));
            peakR = std::max(peakR, std::abs(d[i + 1]));
        }
    }
    c->outputValid[half].store(0, std::memory_order_relaxed);
    // An analysis notes each channel it hears once; the search keeps a channel that plays in many
    // packets from being listed again.
    if (c->mixerChannel >= 0 && gJob && gJob->kind == kRenderAnalysis &&
        std::find(gRenderHeardChannels.begin(), gRenderHeardChannels.end(), c->mixerChannel) == gRenderHeardChannels.end())
        gRenderHeardChannels.push_back(c->mixerChannel);
    // Meters only rise here, and a peak is held to the 16-bit range: 0.5 gives 16384, while 1.0
    // would give 32768 and is stored as 32767.
    const auto meter = [](std::atomic<SInt32>& m, float p) {
        const auto v = static_cast<SInt32>(std::min(p * 32768.0f, 32767.0f));
        if (v > m.load(std::memory_order_relaxed)) m.store(v, std::memory_order_relaxed);
    };
    meter(c->peakLeft, peakL);
    meter(c->peakRight, peakR);
}

void WaitForEngineWorker()
{
    // The wait is bounded so that a stalled worker cannot hang the render. After 8 seconds it
    // returns even if the worker is still busy, and the caller is not told which happened.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (EngineWorkerBusy() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

// The MIDI side of the render: the tracks' events are played tick by tick as the packets
// reach them, so that instruments hear them at the frames they belong to.
struct OfflineClock {
    double tickFrames = 0.0;  // frames owed to the next tick
    bool hadTimer = false;
};

void StartOfflineClock(OfflineClock* clock, SInt32 startTick, SInt32 endTick)
{
    // The running timer is stopped so that ticks come only from StepOfflineClock, in step with
    // rendered frames and not with real time. hadTimer lets StopOfflineClock restart it only if it
    // was running before.
    clock->hadTimer = gMidiClock.timerId != 0;
    if (clock->hadTimer) StopMidiTimer();
    BeginOfflinePlay(startTick, endTick);
    clock->tickFrames = 0.0;
}

// Turns rendered frames into MIDI ticks and carries the remainder over. With 100.5 frames per
// tick, a 512-frame packet plays 5 ticks and leaves 9.5 frames; the next packet brings that to
// 521.5, plays 5 more and leaves 19. Dropping the remainder would make the MIDI drift behind the
// audio.
void StepOfflineClock(OfflineClock* clock, UInt32 frames, float rate)
{
    const UInt16 tempo = GetScaledTempo();
    // A tempo of 0 is replaced by 1200, and the lower bound keeps perTick positive; with a zero
    // tick length the loop below would never end. The tempo is read once per call, so a change
    // made by a tick takes effect with the next packet.
    const double perTick = std::max(1e-6, static_cast<double>(rate) * SecondsPerTick(tempo ? tempo : 1200));
    clock->tickFrames += frames;
    while (clock->tickFrames >= perTick) {
        clock->tickFrames -= perTick;
        InternalClockTick();
    }
}

void StopOfflineClock(OfflineClock* clock)
{
    // Offline play ends before the idle clock returns, so the two never drive the ticks together.
    EndOfflinePlay();
    if (clock->hadTimer) StartIdleClock();
}

// Writes one packet of the mix to the pass's file; a file begins at its first packet that is
// not silent unless it is the mixdown's.
OSErr WritePacket(RenderJob* job, const float* mix, UInt32 frames, SInt64 atFrame, float peak)
{
    RenderFile* f = job->target;
    if (!f || !f->file) return noErr;
    // Leading silence is skipped only until startFrame is set; silent packets after that are
    // written, which keeps later sound in its place. The skipped length is not lost, since
    // startFrame records where the file's audio belongs on the time line.
    if (f->startFrame < 0 && f != &job->mix && peak <= 0.0f) return noErr;
    return AppendRenderFrames(f, mix, frames, gRenderDriver.sampleBits, atFrame);
}

// The whole render: runs as the render driver's ArmStream, with the run's chain built.
OSErr RunRenderLoop(EngineChannel* head)
{
    RenderJob* job = gJob;
    // With no channel to play, an analysis simply ends with a peak of 0, which leaves the gains
    // unchanged. For a file render the same case is an error.
    if (!job || !head) return job && job->kind == kRenderAnalysis ? noErr : kMixdownLogicErr;
    const float rate = gRenderDriver.sampleRate;
    const UInt32 packet = static_cast<UInt32>(RenderPacketFrames());
    const SInt64 first = RegionFrameOfTick(job->startTick, rate);
    // The range is at least one frame long, so the loop and the progress window never get an empty
    // span.
    const SInt64 last = std::max<SInt64>(first + 1, RegionFrameOfTick(job->endTick, rate));
    MixTarget target;
    target.mix.assign(static_cast<size_t>(packet) * 2, 0.0f);
    target.frames = packet;

    // If the window can't be opened, the render still runs, but without progress and without a way
    // to cancel from it.
    const bool progress = BeginProgress(job->kind == kRenderMixdown ? kMixingAudioMessage : kRenderingAudioMessage, 0,
                                        last - first, 0) == noErr;
    OfflineClock clock;
    StartOfflineClock(&clock, job->startTick, job->endTick);
    // A freeze renders the tracks as they are before the master: its own plug-ins stay out.
    if (job->freeze)
        for (EngineChannel* c = head; c; c = c->next)
            if (c->master) c->flags.fetch_or(kChannelMasterChainOff);
    // Every channel has its first audio, then the halves are primed as a device's start does.
    WaitForEngineWorker();
    // Each warm-up step may hand work to the engine worker, so the loop waits before asking again.
    // It gives up after 64 steps so that a channel that never becomes ready cannot block the
    // render.
    for (int i = 0; i < 64 && !EngineWarmUpStep(head, packet); ++i) WaitForEngineWorker();
    gRenderDriver.outputHalf = 0;
    // Channels that are idle at the start are marked silent and left out of the priming mix. Half
    // 0 is mixed here and becomes the first packet the loop below writes, so outputHalf moves on
    // to 1 only afterwards.
    for (EngineChannel* c = head; c; c = c->next) c->silent.store(c->idle.load());
    std::fill(target.mix.begin(), target.mix.end(), 0.0f);
    for (EngineChannel* c = head; c; c = c->next)
        if (!c->silent.load()) RenderOutputRoutine(c, 0, &target);
    gRenderDriver.outputHalf = 1;

    SilenceWatch silence(std::max(gRenderSettings.silenceThreshold, kLowestSilenceThreshold), gRenderSettings.silenceSeconds,
                         rate);
    // A tail past the end is rendered only for normal file renders. Freezes and analyses stop
    // exactly at the range's end.
    const bool untilSilence = gRenderSettings.untilSilence && !job->freeze && job->kind != kRenderAnalysis;
    SInt64 at = first;
    OSErr err = noErr;
    float peak = 0.0f;
    for (;;) {
        // The packet rendered last is in the mix: written, then the next one is rendered.
        const bool past = at >= last;
        // The last packet inside the range is cut to fit: for 1000 frames and packets of 512, the
        // loop writes 512 and then 488. Packets of the tail are written whole.
        const UInt32 frames = past ? packet : static_cast<UInt32>(std::min<SInt64>(packet, last - at));
        const float p = RenderPeak(target.mix.data(), frames);
        if (job->kind == kRenderAnalysis || !past) peak = std::max(peak, p);
        // The packet is written before the end tests, so the one that completes the silence or the
        // range is still in the file.
        if ((err = WritePacket(job, target.mix.data(), frames, at, p)) != noErr) break;
        at += frames;
        if (past && (!untilSilence || silence.Stop(p, frames))) break;
        // Without a tail the loop leaves here as soon as the range is covered, before another
        // packet is rendered for nothing.
        if (!past && at >= last && !untilSilence) break;
        // Errors raised elsewhere in the engine arrive through this variable. It is reset once
        // taken, so the same error does not also stop the next run.
        if (const SInt16 pending = gPendingEngineError.load(); pending != 0) {
            err = pending;
            gPendingEngineError.store(0);
            break;
        }
        // The position is held at the range's length, since the tail runs beyond the total given
        // to BeginProgress.
        if (progress && (err = SetProgressPosition(std::min(at, last) - first)) != noErr) {
            // Stop in the progress window cancels the render, without a report.
            if (err == kProgressStopped) err = userCanceledErr;
            break;
        }
        // The clock moves by a full packet even when fewer frames were written, because the
        // channels always render whole packets. It runs before the channels so that instruments
        // have the events of this packet when they produce it.
        StepOfflineClock(&clock, packet, rate);
        if (head == gClockChannel) AdvanceClockChannel(head, packet);
        std::fill(target.mix.begin(), target.mix.end(), 0.0f);
        RenderChannelChain(head, RenderOutputRoutine, &target, &gEngineWorker, 0);
        // The worker has to finish before the mix is read at the top of the loop, and before the
        // next pass over the channels.
        WaitForEngineWorker();
    }
    // Every way out of the loop leads here, so the clock is stopped and the window closed after
    // errors and cancels too.
    job->peak = std::max(job->peak, peak);
    FlushDeferredEvents();
    StopOfflineClock(&clock);
    if (progress) CloseProgressWindow();
    return err;
}

OSErr ArmRenderStream(EngineChannel* master) { return RunRenderLoop(master); }

void InitRenderDriver()
{
    AudioDriver& d = gRenderDriver;
    d.GetBufferFrames = RenderBufferFrames;
    d.ConfigureStream = ConfigureRenderStream;
    d.ArmStream = ArmRenderStream;
    d.AttachChannel = AttachRenderChannel;
    d.id = kRenderDriverId;
    d.next = nullptr;
}

// ---- Runs --------------------------------------------------------------------------------------

// The engine's run over the job's range with every channel playing through the render driver.
OSErr RunOfflineRender(RenderJob* job)
{
    InitRenderDriver();
    // Configured before the engine starts, so that the rate and width are already valid when the
    // run is built.
    ConfigureRenderStream(0);
    StopAudioEngine();
    AudioDriver* savedList = gAudioDriverList;
    gAudioDriverList = &gRenderDriver;
    gOfflineDriver = &gRenderDriver;
    gJob = job;
    // The master plays at its strip's level; a freeze renders the tracks at unity.
    const SInt16 savedMaster = gMasterVolume;
    SetMasterVolumeFromConductor(job->freeze ? 127 : GetChannelVolume(-1), false);
    TimeRecord start{}, end{};
    start.tick = job->startTick;
    end.tick = job->endTick;
    // The whole render takes place inside this call, because arming the stream runs the loop to
    // its end. Nothing is left playing in the background afterwards.
    const OSErr err = StartAudioEngine(&start, &end, false, &gRenderDriver, job->kind == kRenderPerChannel ? kRunOffline : kRunTransport);
    // The engine is shut down while the render driver and gJob are still in place, so that the
    // stop finds the same driver the run was started with.
    if (gEngineRunning || gEngineMode.load() != 0) {
        SetAudioEngineMode(3, false);
        SetAudioEngineMode(0, false);
    }
    gOfflineDriver = nullptr;
    gAudioDriverList = savedList;
    gJob = nullptr;
    SetMasterVolumeFromConductor(savedMaster, false);
    return err;
}

// The range: the time selection, or the section when nothing is selected.
void ChooseRange(RenderJob* job)
{
    // Ticks count from 1, so a selection start of 0 becomes 1. An empty selection, such as 5 to 5,
    // is replaced by tick 1 up to the section's length, with an end of at least 2.
    SInt32 from = std::max<SInt32>(1, SInt32(gSelectionStart.tick));
    SInt32 to = SInt32(gSelectionEnd.tick);
    if (to <= from && gCurrentSection) {
        from = 1;
        to = std::max<SInt32>(2, gCurrentSection->lengthTicks);
    }
    job->startTick = from;
    job->endTick = to;
}

// Switching on also lifts mute and silencing, so a pass hears the track whatever the user had set.
// This overwrites the user's choice, so SaveTrackFlags must have run first. The changed flag is
// raised in both directions.
void SwitchTrack(TrackRecord* t, bool on)
{
    if (on) t->playFlags = static_cast<UInt8>((t->playFlags | kTrackAudible) & ~(kTrackMute | kTrackSilenced));
    else t->playFlags = static_cast<UInt8>((t->playFlags & ~kTrackAudible) | kTrackMute);
    t->playFlags |= kTrackAudibleChanged;
}

// Must run before the first SwitchTrack of the job; called later, it would record the pass's
// switches as the user's own.
void SaveTrackFlags(RenderJob* job)
{
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && t->number < kTrackEntries) job->entries[t->number].savedFlags = t->playFlags;
}

// May run more than once: RenderPass calls it after each run, and RenderMixdown again at the end
// to cover passes that stopped early. The changed flag is added so that the return to the old
// state is noticed like any other switch.
void RestoreTrackFlags(RenderJob* job)
{
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && t->number < kTrackEntries)
            t->playFlags = static_cast<UInt8>(job->entries[t->number].savedFlags | kTrackAudibleChanged);
}

bool IsSelected(const TrackRecord* t) { return TrackSetContains(gTrackSelection, t->number); }

// The name of a render file in the audio folder, from the track (frozen files get ".frz").
OSErr MakeTrackFileSpec(const TrackRecord* t, bool freeze, bool aiff, FSSpec* spec)
{
    Str255 base{};
    // Blanks and zero bytes at the end of the name's first 32 characters are dropped. A name made
    // only of these gives a length of 0 and falls back to "Track", so the file never starts with
    // its extension.
    int n = 32;
    while (n > 0 && (t->name[n - 1] == ' ' || t->name[n - 1] == 0)) --n;
    if (n == 0) {
        static const char kUntitled[] = "Track";
        n = sizeof kUntitled - 1;
        std::memcpy(base + 1, kUntitled, static_cast<size_t>(n));
    } else {
        std::memcpy(base + 1, t->name, static_cast<size_t>(n));
    }
    // A Pascal string: the length goes in byte 0 and the characters start at byte 1.
    base[0] = static_cast<UInt8>(n);
    static const unsigned char kFrozen[] = "\4.frz";
    static const unsigned char kCaf[] = "\4.caf";
    static const unsigned char kAiff[] = "\5.aiff";
    AudioFileSpecRecord made;
    EnsureAudioFolder();
    // The freeze extension takes precedence over the AIFF one.
    if (!MakeFileSpecInAudioFolder(&made, freeze ? kFrozen : aiff ? kAiff : kCaf, base, false) || !made.made) return fnfErr;
    *spec = made.spec;
    return noErr;
}

OSErr MakeMixFileSpec(bool toFileToo, bool aiff, FSSpec* spec)
{
    // With toFileToo set, the place comes from the override or from a save dialog; otherwise a
    // "Mix" file is made in the audio folder. Closing the dialog returns userCanceledErr, which
    // RenderMixdown passes on without an error message.
    if (toFileToo) {
        if (gMixdownFileOverride) {
            *spec = *gMixdownFileOverride;
            return noErr;
        }
        static const unsigned char kName[] = "\7Mix.caf";
        static const unsigned char kAiffName[] = "\10Mix.aiff";
        const OSType types[] = {aiff ? kFileTypeAiff : kFileTypeCaf};
        FileDialogReply reply;
        static const unsigned char kNoTitle[] = "\0";
        if (!RunFileDialog(true, types, 1, kNoTitle, aiff ? kAiffName : kName, &reply, nullptr)) return userCanceledErr;
        *spec = reply.spec;
        return noErr;
    }
    static const unsigned char kMix[] = "\3Mix";
    static const unsigned char kCaf[] = "\4.caf";
    static const unsigned char kAiff[] = "\5.aiff";
    AudioFileSpecRecord made;
    EnsureAudioFolder();
    if (!MakeFileSpecInAudioFolder(&made, aiff ? kAiff : kCaf, kMix, false) || !made.made) return fnfErr;
    *spec = made.spec;
    return noErr;
}

}  // namespace

SInt32 RenderPacketFrames()
{
    // A requested size counts only if it is listed in kRenderPacketSizes. Otherwise the selected
    // driver's buffer size is used under the same condition, and 512 is the last resort, so
    // callers can size their buffers from the result.
    const SInt32 asked = gRenderSettings.packetFrames;
    for (SInt32 size : kRenderPacketSizes)
        if (size == asked) return size;
    AudioDriver* d = nullptr;
    for (AudioDriver* l = gAudioDriverList; l; l = l->next)
        if (l->id == gAudioDriverId) d = l;
    const SInt32 current = d && d->GetBufferFrames ? d->GetBufferFrames() : 0;
    for (SInt32 size : kRenderPacketSizes)
        if (size == current) return size;
    return 512;
}

UInt8 RenderRateIndex()
{
    // An index beyond the table means no fixed choice: the selected driver's rate is looked up
    // instead, and index 0 is used when the table does not hold it. The result is always a valid
    // index into kRenderRates.
    if (gRenderSettings.rateIndex < std::size(kRenderRates)) return gRenderSettings.rateIndex;
    for (AudioDriver* l = gAudioDriverList; l; l = l->next)
        if (l->id == gAudioDriverId)
            for (UInt8 i = 0; i < std::size(kRenderRates); ++i)
                if (kRenderRates[i] == l->sampleRate) return i;
    return 0;
}

// The limits match the branches of PackRenderSamples. If they came apart, the header would
// describe a different sample layout from the one written.
OSType RenderFormatCode(SInt32 bits) { return bits <= 16 ? kFormatNone : bits <= 24 ? kFormatIn24 : kFormatFl32; }

// Converts interleaved stereo floats to big-endian samples and returns the bytes written. The
// output needs room for 4, 6 or 8 bytes per frame, depending on the width.
UInt32 PackRenderSamples(const float* frames, UInt32 frameCount, SInt32 bits, UInt8* out)
{
    const UInt32 n = frameCount * 2;
    UInt8* p = out;
    for (UInt32 i = 0; i < n; ++i) {
        const float v = frames[i];
        if (bits <= 16) {
            // Full scale is one step too large for the positive side, hence the clamp: 0.5 becomes
            // 16384, bytes 40 00, while 1.0 would be 32768 and is held at 32767, bytes 7F FF.
            const auto s = static_cast<SInt32>(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
            p[0] = static_cast<UInt8>((s >> 8) & 0xFF);
            p[1] = static_cast<UInt8>(s & 0xFF);
            p += 2;
        } else if (bits <= 24) {
            const float c = std::clamp(v, -1.0f, 1.0f);
            // The same limit applies at 24 bits: 1.0 scales to 8388608 and is held at 8388607,
            // bytes 7F FF FF.
            const auto s = static_cast<SInt32>(std::clamp<double>(std::lround(static_cast<double>(c) * 8388608.0), -8388608.0, 8388607.0));
            p[0] = static_cast<UInt8>((s >> 16) & 0xFF);
            p[1] = static_cast<UInt8>((s >> 8) & 0xFF);
            p[2] = static_cast<UInt8>(s & 0xFF);
            p += 3;
        } else {
            // Float samples keep their bits and are not clamped, so peaks above 1.0 survive in a
            // 32-bit file. The value 1.0 is written as 3F 80 00 00.
            UInt32 b;
            std::memcpy(&b, &v, 4);
            p[0] = static_cast<UInt8>(b >> 24);
            p[1] = static_cast<UInt8>(b >> 16);
            p[2] = static_cast<UInt8>(b >> 8);
            p[3] = static_cast<UInt8>(b);
            p += 4;
        }
    }
    return static_cast<UInt32>(p - out);
}

// Takes the largest absolute sample of both stereo sides together; zero frames give 0.
float RenderPeak(const float* frames, UInt32 frameCount)
{
    float peak = 0.0f;
    for (UInt32 i = 0; i < 2 * frameCount; ++i) peak = std::max(peak, std::abs(frames[i]));
    return peak;
}

// The threshold has a lower bound and negative seconds count as 0. Times become frames at the
// render's rate: half a second at 44100 needs 22050 silent frames.
SilenceWatch::SilenceWatch(float t, float seconds, float rate)
    : threshold(std::max(t, kLowestSilenceThreshold)),
      neededFrames(static_cast<SInt64>(std::max(0.0f, seconds) * rate)),
      longestTail(static_cast<SInt64>(kLongestSilenceTailSeconds * rate))
{
}

// Called once for each tail packet. Silence has to be unbroken: a packet louder than the threshold
// restarts the count, while one exactly at the threshold counts as silent. If 22050 frames are
// needed, the 44th silent packet of 512 reaches 22528 and stops the render. The total tail length
// is a second limit, for sound that never dies away.
bool SilenceWatch::Stop(float peak, UInt32 frames)
{
    tailFrames += frames;
    if (peak > threshold) silentFrames = 0;
    else silentFrames += frames;
    return silentFrames >= neededFrames || tailFrames > longestTail;
}

// Leaves the file open with a header for zero bytes of audio, ready for AppendRenderFrames. The
// real size is known only at the end, when FinishRenderFile writes the header again.
OSErr CreateRenderFile(RenderFile* f, float rate, SInt32 bits)
{
    f->code = RenderFormatCode(bits);
    if (!f->type) f->type = kFileTypeCaf;
    // A file of that name is used again: the render writes it from its start.
    OSErr e = FSpCreate(&f->spec, FourCharCode("VLTx"), f->type, -1);
    if (e != noErr && e != dupFNErr) return e;
    FileHandle file = kInvalidFileHandle;
    if ((e = OpenFileSpec(&f->spec, kFileReadWritePermission, &file)) != noErr) return e;
    f->file = file;
    // The file is emptied first, so that audio from an earlier, longer render of that name cannot
    // remain behind the new data.
    if ((e = SetFileEOF64(file, 0)) == noErr) e = CreateAudioFile(file, 2, rate, static_cast<SInt16>(bits > 24 ? 32 : bits), f->code, 0, f->type);
    SInt64 header = 0;
    if (e == noErr) e = GetFilePos64(file, &header);
    if (e != noErr) {
        CloseFileHandle(file);
        f->file = nullptr;
        FSpDelete(&f->spec);
        return e;
    }
    // The position after the header is where the samples start. FinishRenderFile uses it to work
    // out the file's final length, which relies on the second header being as long as this one.
    f->headerBytes = static_cast<UInt32>(header);
    // A negative start means that no audio has been written yet; the first successful append sets
    // it.
    f->startFrame = -1;
    f->frames = 0;
    return noErr;
}

OSErr AppendRenderFrames(RenderFile* f, const float* frames, UInt32 frameCount, SInt32 bits, SInt64 atFrame)
{
    if (!f->file || frameCount == 0) return noErr;
    // Eight bytes per frame hold the widest case, two channels of four bytes.
    std::vector<UInt8> bytes(static_cast<size_t>(frameCount) * 8);
    SInt32 count = static_cast<SInt32>(PackRenderSamples(frames, frameCount, bits, bytes.data()));
    // The write call reports its byte count through the same variable, so the request is kept for
    // comparison. A short write without an error is treated as a full disk.
    const SInt32 asked = count;
    OSErr e = WriteFileBytes(f->file, &count, bytes.data());
    if (e == noErr && count != asked) e = dskFulErr;
    if (e != noErr) return e;
    // The start and the frame count change only after a complete write, so the final header never
    // counts samples that failed to reach the file.
    if (f->startFrame < 0) f->startFrame = atFrame;
    f->frames += frameCount;
    return noErr;
}

// Closes the file in every case and keeps it only if it holds audio and its header could be
// completed. An empty file is deleted and reported as 1, which RenderPass takes as a silent pass
// and not as an error. A file that is not open gives noErr.
OSErr FinishRenderFile(RenderFile* f, float rate, SInt32 bits)
{
    if (!f->file) return noErr;
    const UInt32 frameBytes = 2 * (bits <= 16 ? 2u : bits <= 24 ? 3u : 4u);
    // At 24 bits a stereo frame takes 6 bytes, so 1000 frames give 6000.
    const UInt64 bytes = static_cast<UInt64>(f->frames) * frameBytes;
    OSErr e = noErr;
    if (f->frames > 0) {
        e = SetFilePos64(f->file, kFromStart, 0);
        if (e == noErr) e = CreateAudioFile(f->file, 2, rate, static_cast<SInt16>(bits > 24 ? 32 : bits), f->code, bytes, f->type);
        // Cutting the file at header plus audio also removes bytes left by a write that broke off
        // partway.
        if (e == noErr) e = SetFileEOF64(f->file, f->headerBytes + static_cast<SInt64>(bytes));
    }
    CloseFileHandle(f->file);
    f->file = nullptr;
    if (f->frames == 0 || e != noErr) {
        FSpDelete(&f->spec);
        return e != noErr ? e : 1;
    }
    return noErr;
}

// Divides each gain by the peak so that the measured mix would reach full scale: with a peak of
// 0.5 a gain of 20000 becomes 40000, with a peak of 2.0 it becomes 10000. The result is capped at
// 131072, which limits the boost after a very quiet song.
void ScaleChannelGainsByPeak(const std::vector<SInt32>& channels, float peak)
{
    // Written as a negation so that a NaN peak is turned away together with zero and negative
    // ones.
    if (!(peak > 0.0f)) return;
    std::vector<SInt32> done;
    for (SInt32 ch : channels) {
        // The list may name a channel twice, since RenderMixdown appends the aux busses to the
        // channels already heard. Without this check such a channel would be divided by the peak
        // twice.
        if (std::find(done.begin(), done.end(), ch) != done.end()) continue;
        done.push_back(ch);
        const double gain = static_cast<double>(GetChannelGain(ch)) / static_cast<double>(peak);
        SetChannelGain(ch, static_cast<SInt32>(std::min(gain, 32768.0 * 4)));
    }
}

namespace {

void BeginMixAudioUndo() { BeginUndoTask(47); }     // "Mix Audio"
void BeginNormalizeFadersUndo() { BeginUndoTask(58); }  // "Normalize Faders"

void RefreshAfterRender()
{
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
    InvalidateTrackStateViews();
    MarkDocumentDirty();
}

// The rendered file as the audio of a new track, from the frame it starts at.
OSErr PlaceOnNewTrack(const RenderFile& f)
{
    // A new track moves the section's records: the current one is found again by its number.
    const SInt32 saved = gCurrentTrack ? gCurrentTrack->number : -1;
    // On success the new track stays current. On failure the former track is looked up again by
    // number, as a pointer kept from before could refer to a moved record.
    OSErr e = PrepareAudioTrack(gDefaultAudioOutputKind);
    if (e == noErr) e = LayAudioFileIntoTrack(&f.spec, 0, std::max<SInt64>(0, f.startFrame), 0, true);
    if (e == noErr) {
        gCurrentTrack->kind = 1;
        RecalcTrackLength(true);
    } else if (saved >= 0) {
        if (TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(saved))) gCurrentTrack = t;
    }
    return e;
}

// The frozen file as the track's frozen audio: a silent gap up to its first frame, then the
// file; the track plays it from then on instead of its plug-in.
OSErr PlaceAsFrozen(TrackRecord* t, const RenderFile& f)
{
    TrackRecord* saved = gCurrentTrack;
    // The import and the output update below work on the current track, so t takes that place for
    // the time being and the former one is put back on both outcomes.
    gCurrentTrack = t;
    // Old frozen audio is detached from the record before it is disposed of, so the track never
    // points at a freed handle.
    if (Handle old = t->frozen.get()) {
        t->frozen.set(nullptr);
        DisposeChannelAudioState(old);
    }
    SInt32 index = -1;
    OSErr e = ImportAudioFileIntoTrack(&f.spec, &index, false, 0, true, true, false);
    Handle block = t->frozen.get();
    Handle list = block ? GetBlockSlot(block, kAudioStateRegions) : nullptr;
    if (e == noErr && !list) e = paramErr;
    // The file begins at its first audible packet, so the gap restores the position. A startFrame
    // of 4410 at 44100 frames per second puts a tenth of a second of silence in front of it.
    if (e == noErr && f.startFrame > 0) e = InsertRegionGap(list, 0, f.startFrame);
    if (e == noErr && f.startFrame > 0) {
        // The gap opened before the first region leaves it empty there: the list is tidied.
        Handle rebuilt = RebuildRegionList(list, false);
        // Rebuilding may return a different handle. The slot must then be updated, or the block
        // would keep pointing at the former list.
        if (rebuilt != list) SetBlockSlot(block, kAudioStateRegions, rebuilt);
        list = rebuilt;
        if (!list) e = paramErr;
    }
    if (e == noErr) {
        MarkLastRegion(list);
        t->kindFlags |= kTrackFrozen;
        // After a failure the partly imported block is removed again, so the track is not left
        // with unusable frozen audio.
        UpdateTrackOutputKind();
    } else if (block) {
        t->frozen.set(nullptr);
        DisposeChannelAudioState(block);
    }
    gCurrentTrack = saved;
    return e;
}

// Muted and silenced tracks are judged by the flags saved at the job's start. For a freeze, tracks
// that are already frozen or have no length are left out as well.
bool CandidateForPass(const RenderJob& job, const TrackRecord* t)
{
    if (!IsSelected(t) || t->number >= kTrackEntries) return false;
    const UInt8 flags = job.entries[t->number].savedFlags;
    if ((flags & kTrackSilenced) || (flags & kTrackMute)) return false;
    if (job.freeze && (IsTrackFrozen(t) || t->lengthTicks <= 1)) return false;
    // Something to render: events for an instrument, or audio of its own.
    return t->kind == 3 || t->kind == 1 || t->portKind == kPortKindPlugin;
}

// One pass: the tracks of `numbers` alone, into one file named after `base` (a track's name);
// the file goes to the track's frozen audio, to a new track, or stays a file.
enum class PassResult { Frozen, NewTrack, FileOnly, Mp3 };

// base is read only before the run starts. Afterwards the track is fetched again by its number,
// and the entry belongs to the first number of the list.
OSErr RenderPass(RenderJob* job, const std::vector<UInt16>& numbers, const TrackRecord* base, bool aiff, PassResult result)
{
    if (numbers.empty() || !base) return noErr;
    // All tracks are switched, not just the wanted ones, so that nothing from outside the list
    // sounds in this file.
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* o = GetNthTrackRecord(i); o && o->number < kTrackEntries) {
            const bool on = std::find(numbers.begin(), numbers.end(), o->number) != numbers.end();
            job->entries[o->number].on = on ? 1 : 0;
            SwitchTrack(o, on);
        }
    RenderEntry& entry = job->entries[numbers.front()];
    entry.state = 1;
    // A freeze covers the track from tick 1 to its own length and ignores the time selection. This
    // overwrites the job's range, so RenderMixdown sets the range again before each pass.
    if (job->freeze) {
        job->startTick = 1;
        job->endTick = std::max<SInt32>(2, base->lengthTicks);
    }
    entry.file = RenderFile{};
    entry.file.type = aiff ? kFileTypeAiff : kFileTypeCaf;
    OSErr e = MakeTrackFileSpec(base, job->freeze, aiff, &entry.file.spec);
    if (e == noErr) e = CreateRenderFile(&entry.file, kRenderRates[RenderRateIndex()], gRenderSettings.bits);
    if (e != noErr) return e;
    entry.state = 2;
    // Set as soon as a file is open, even if it turns out silent and is deleted. RenderMixdown can
    // thus tell a quiet result from passes that never got as far as a file.
    job->anyFile = true;
    job->target = &entry.file;
    e = RunOfflineRender(job);
    job->target = nullptr;
    // The user's flags come back before the file is placed, so that placing it does not work on
    // the pass's switches.
    RestoreTrackFlags(job);
    const OSErr finished = FinishRenderFile(&entry.file, gRenderDriver.sampleRate, gRenderDriver.sampleBits);
    entry.state = 3;
    if (e != noErr) return e;
    if (finished == 1) return noErr;  // nothing audible: no file
    if (finished != noErr) return finished;
    switch (result) {
    case PassResult::Frozen: {
        TrackRecord* t = GetTrackRecordByNumber(numbers.front());
        return t ? PlaceAsFrozen(t, entry.file) : noErr;
    }
    case PassResult::NewTrack: return PlaceOnNewTrack(entry.file);
    case PassResult::FileOnly: return noErr;
    case PassResult::Mp3: return ExportRenderedAudio(&entry.file.spec, nullptr);
    }
    return noErr;
}

// A mixer strip's name as a track's, for naming its file.
TrackRecord NamedAfterStrip(SInt32 index, const TrackRecord* fallback)
{
    TrackRecord named = *fallback;
    const MixerChannel* mc = MixerChannelAt(static_cast<UInt32>(index));
    if (mc && mc->name[0]) {
        std::memset(named.name, ' ', sizeof named.name);
        std::memcpy(named.name, mc->name + 1, std::min<size_t>(mc->name[0], 15));
    }
    // The copy serves only to name a file, so it drops its references to the original track's
    // audio.
    named.audio.set(nullptr);
    named.frozen.set(nullptr);
    return named;
}

}  // namespace

// Without kRenderEachTrack, one run covers the analysis, the mixdown or a group freeze; with it,
// each track or mixer strip gets its own run and file. Internally an err of 1 means that there was
// nothing to render, and it is reported as kNothingSelectedErr. After the setup, both branches
// meet in one ending that restores flags, frees the job and refreshes the windows.
OSErr RenderMixdown(UInt16 flags, bool toTrack, bool trackOnly, bool freeze, UInt8 quality, UInt8 destination)
{
    if (!gCurrentSection) return noErr;
    auto* job = new (std::nothrow) RenderJob();
    if (!job) {
        ReportError(memFullErr);
        return memFullErr;
    }
    gRenderSettings.quality = quality;
    job->destination = destination;
    job->freeze = freeze;
    const bool aiff = (flags & kRenderAsAiff) != 0;
    ChooseRange(job);
    // The undo record has to exist before gains, flags or tracks change. If it can't be made,
    // nothing has been altered yet and the render is given up.
    if (flags & kRenderUndoable) {
        const OSErr u = (flags & kRenderAnalysisOnly) ? DoUndoableSectionsEdit(BeginNormalizeFadersUndo, true)
                                                      : DoUndoableEditAllTracks(BeginMixAudioUndo);
        if (u != noErr) {
            delete job;
            ReportError(memFullErr);
            return memFullErr;
        }
    }
    SaveTrackFlags(job);
    // The render plays the song itself: a play or recording in progress ends first.
    if (gTransportRunning) StopTransport();
    StopAudioEngine();
    // Records move when tracks are added: tracks are held by their numbers.
    const SInt32 savedTrack = gCurrentTrack ? gCurrentTrack->number : -1;
    OSErr err = noErr;
    if (!(flags & kRenderEachTrack)) {
        const bool analysis = (flags & kRenderAnalysisOnly) != 0;
        job->kind = analysis ? kRenderAnalysis : freeze ? kRenderFreezeGroup : kRenderMixdown;
        std::vector<UInt16> chosen;
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
            TrackRecord* t = GetNthTrackRecord(i);
            if (!t || t->number >= kTrackEntries) continue;
            const bool on = analysis || IsSelected(t);
            job->entries[t->number].on = on ? 1 : 0;
            // Only unselected tracks are switched off. Selected ones keep their own flags, so a
            // muted track stays muted in a mixdown, unlike in RenderPass, which switches its
            // tracks on.
            if (!analysis && !on) SwitchTrack(t, false);
            if (!analysis && on) chosen.push_back(t->number);
        }
        if (analysis) gRenderHeardChannels.clear();
        if (!analysis && chosen.empty()) err = 1;
        if (err == noErr && !analysis) {
            if (freeze) {
                job->startTick = 1;
                SInt32 end = 2;
                // The group shares one file, so the range reaches to the end of its longest track:
                // lengths of 960 and 3840 give an end of 3840.
                for (UInt16 n : chosen) end = std::max<SInt32>(end, GetTrackRecordByNumber(n)->lengthTicks);
                job->endTick = end;
                err = MakeTrackFileSpec(GetTrackRecordByNumber(chosen.front()), true, aiff, &job->mix.spec);
            } else {
                err = MakeMixFileSpec(destination >= 2, aiff, &job->mix.spec);
            }
            job->mix.type = aiff ? kFileTypeAiff : kFileTypeCaf;
            if (err == noErr) err = CreateRenderFile(&job->mix, kRenderRates[RenderRateIndex()], gRenderSettings.bits);
            // With no target, WritePacket writes nothing; that is also how an analysis runs
            // without a file.
            job->target = err == noErr ? &job->mix : nullptr;
        }
        if (err == noErr) err = RunOfflineRender(job);
        RestoreTrackFlags(job);
        if (analysis) {
            gLastRenderPeak = job->peak;
            if (err == noErr && job->peak > 0.0f) {
                std::vector<SInt32> channels = gRenderHeardChannels;
                // The aux busses are added whether or not they were heard. ScaleChannelGainsByPeak
                // ignores those that are already in the list.
                for (UInt32 b = 0; b < gAuxChannelCount && b < kMaxAuxBusses; ++b)
                    channels.push_back(static_cast<SInt32>(gMainChannelCount + b));
                ScaleChannelGainsByPeak(channels, job->peak);
                InvalidateMixerWindow();
                MarkDocumentDirty();
            }
        } else if (job->mix.file) {
            // The file is closed even after a failed run, but an error from the run takes
            // precedence over one from finishing the file.
            const OSErr finished = FinishRenderFile(&job->mix, gRenderDriver.sampleRate, gRenderDriver.sampleBits);
            if (err == noErr && finished != noErr) err = finished;
            if (err == noErr && freeze) {
                // The group's file plays on its first track; the others are frozen with it and
                // play nothing of their own, and the tracks become one group.
                for (UInt16 n : chosen) {
                    TrackRecord* t = GetTrackRecordByNumber(n);
                    if (!t || err != noErr) continue;
                    if (n == chosen.front()) {
                        err = PlaceAsFrozen(t, job->mix);
                    } else {
                        TrackRecord* saved = gCurrentTrack;
                        gCurrentTrack = t;
                        t->kindFlags |= kTrackFrozen;
                        // The output slot is marked as unused only when the track has no layer of
                        // its own in that place.
                        if (t->layerCount <= kFrozenOutputLayer) t->outputLayers[kFrozenOutputLayer] = kNoFrozenOutput;
                        UpdateTrackOutputKind();
                        gCurrentTrack = saved;
                    }
                }
                if (err == noErr) DoTrackOperationCommand(7);
            } else if (err == noErr && toTrack) {
                err = PlaceOnNewTrack(job->mix);
            } else if (err == noErr && destination == 4) {
                err = ExportRenderedAudio(&job->mix.spec, nullptr);
            }
            (void)trackOnly;
        }
    } else {
        job->kind = freeze ? kRenderFreezeTracks : kRenderPerTrack;
        std::vector<UInt16> tracks;
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (TrackRecord* t = GetNthTrackRecord(i); t && CandidateForPass(*job, t)) tracks.push_back(t->number);
        if (tracks.empty()) err = 1;
        // Kept aside because a freeze pass replaces the job's range with the length of its track.
        const SInt32 start = job->startTick, end = job->endTick;
        const bool perChannel = (flags & kRenderEachChannel) && !freeze;
        if (perChannel) {
            // One file per main mixer strip, of the selected tracks that play through it.
            job->kind = kRenderPerChannel;
            std::vector<std::pair<SInt32, std::vector<UInt16>>> strips;
            for (UInt16 n : tracks) {
                const TrackRecord* t = GetTrackRecordByNumber(n);
                const SInt32 strip = t && (t->playFlags & kTrackBound) ? GetTrackMixerChannelForLayer(t, 0) : -1;
                // Tracks without a main strip are left out: unbound ones, and those whose channel
                // number lies at or beyond gMainChannelCount.
                if (strip < 0 || static_cast<UInt32>(strip) >= gMainChannelCount) continue;
                // Strips keep the order in which they are first met. If tracks 2, 5 and 7 play
                // through strips 0, 1 and 0, the result is strip 0 with tracks 2 and 7, then strip
                // 1 with track 5.
                auto it = std::find_if(strips.begin(), strips.end(), [&](const auto& g) { return g.first == strip; });
                if (it == strips.end()) strips.push_back({strip, {n}});
                else it->second.push_back(n);
            }
            if (err == noErr && strips.empty()) err = 1;
            const PassResult result = destination == 1 || destination == 2 ? PassResult::NewTrack
                                      : destination == 4                     ? PassResult::Mp3
                                                                             : PassResult::FileOnly;
            for (const auto& [strip, numbers] : strips) {
                if (err != noErr) break;
                job->startTick = start;
                job->endTick = end;
                const TrackRecord named = NamedAfterStrip(strip, GetTrackRecordByNumber(numbers.front()));
                err = RenderPass(job, numbers, &named, aiff, result);
            }
        } else {
            for (UInt16 n : tracks) {
                if (err != noErr) break;
                job->startTick = start;
                job->endTick = end;
                err = RenderPass(job, {n}, GetTrackRecordByNumber(n), aiff, freeze ? PassResult::Frozen : PassResult::NewTrack);
            }
        }
        if (err == noErr && !job->anyFile && !tracks.empty()) err = kMixdownLogicErr;
    }
    RestoreTrackFlags(job);
    delete job;
    // A render that failed, was cancelled or had nothing to do leaves no undo step behind.
    if ((flags & kRenderUndoable) && err != noErr) DiscardCurrentUndoRecord(true);
    // The former track becomes current again only when the result did not go to new tracks and no
    // separate passes were run.
    if (savedTrack >= 0 && !(flags & kRenderEachTrack) && !toTrack)
        if (TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(savedTrack))) gCurrentTrack = t;
    RefreshAfterRender();
    if (err == 1) ReportError(kNothingSelectedErr);
    else if (err != noErr && err != userCanceledErr) ReportError(err);
    return err;
}

void ThawCurrentTrack()
{
    TrackRecord* t = gCurrentTrack;
    if (!t || !IsTrackFrozen(t)) return;
    // A run may be streaming the frozen audio: the engine lets go of it before it goes.
    StopAudioEngine();
    // The handle is kept aside, taken off the record and disposed of last, after the output has
    // been updated, so that nothing reached through the track refers to freed audio.
    Handle frozen = t->frozen.get();
    t->frozen.set(nullptr);
    t->kindFlags = static_cast<UInt8>(t->kindFlags & ~kTrackFrozen);
    // The strip its frozen audio played through stays in the mixer; the track no longer names it.
    if (t->layerCount < kFrozenOutputLayer + 1) t->outputLayers[kFrozenOutputLayer] = kNoFrozenOutput;
    UpdateTrackOutputKind();
    DisposeChannelAudioState(frozen);
}

void NormalizeMixerFaders()
{
    // The analysis runs as the device would play: its buffer size and rate, 32-bit.
    const RenderSettings saved = gRenderSettings;
    gRenderSettings.packetFrames = 0;
    gRenderSettings.bits = 32;
    // If the table doesn't hold the driver's rate, the index from the settings stays in force.
    if (AudioDriver* d = CurrentAudioDriver())
        for (UInt8 i = 0; i < std::size(kRenderRates); ++i)
            if (kRenderRates[i] == d->sampleRate) gRenderSettings.rateIndex = i;
    RenderMixdown(kRenderAnalysisOnly | kRenderUndoable, false, false, false, saved.quality, 0);
    gRenderSettings = saved;
}
