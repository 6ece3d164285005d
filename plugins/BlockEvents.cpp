#include "plugins/BlockEvents.h"

#include <algorithm>
#include <cmath>

#include "plugins/PluginTable.h"

namespace {

constexpr double kBlocksBehind = 2.0;

bool IsNoteOn(const VstMidiEvent& e)
{
    return (static_cast<UInt8>(e.midiData[0]) & 0xF0) == 0x90 && e.midiData[2] != 0;
}

bool IsNoteOff(const VstMidiEvent& e)
{
    const UInt8 kind = static_cast<UInt8>(e.midiData[0]) & 0xF0;
    return kind == 0x80 || (kind == 0x90 && e.midiData[2] == 0);
}

bool SameKey(const VstMidiEvent& a, const VstMidiEvent& b)
{
    return (a.midiData[0] & 0x0F) == (b.midiData[0] & 0x0F) && a.midiData[1] == b.midiData[1];
}

}  // namespace

SInt32 BuildPluginBlockEvents(LiveEventRing* ring, InstrumentBlockClock* clock, VstMidiEvent* out, SInt32 max,
                              const BlockTiming& block)
{
    const UInt32 frames = block.frames;
    if (!ring || max <= 0 || frames == 0) return 0;
    UInt32 ticks[256];
    UInt64 stamps[256];
    max = std::min<SInt32>(max, 256);
    double framesPerTick = block.framesPerTick;
    double perBlock = framesPerTick > 0 ? frames / framesPerTick : 0.0;
    const bool running = block.running && perBlock > 0;
    SInt32 n = 0;
    double start = 0, end = 0;
    if (!running) {
        // Stopped: everything waiting is heard in this block.
        clock->valid = false;
        n = TakeDueLiveEvents(ring, out, ticks, stamps, max, 1e300, 1e300);
    } else {
        // Two blocks behind the transport (the one it has just played, and one for a late timer),
        // following the transport's pace: its clock and the audio device's need not keep the
        // same time, so the block clock's rate follows the transport slowly and its position
        // more slowly still, which keeps the transport's jitter out of the notes' frames. A
        // clock far off (the run started or jumped, the tempo changed sharply, the timer fell far
        // behind) starts again from the transport.
        const double tickNow = block.tickNow;
        // A chain that delays its sound takes its events that much earlier, up to the block the
        // clock keeps for a late timer.
        const double lead = std::clamp(block.leadFrames / framesPerTick, 0.0, perBlock);
        const double behind = kBlocksBehind * perBlock - lead;
        const double error = tickNow - behind * clock->rate - clock->tick;
        if (!clock->valid || error < -2 * perBlock || error > 6 * perBlock) {
            clock->tick = tickNow - behind;
            clock->rate = 1.0;
            clock->valid = true;
        } else {
            clock->rate = std::clamp(clock->rate + error / perBlock / 2048.0, 0.5, 2.0);
            clock->tick += error / 64.0;
        }
        perBlock *= clock->rate;
        framesPerTick = frames / perBlock;
        start = clock->tick;
        end = start + perBlock;
        n = TakeDueLiveEvents(ring, out, ticks, stamps, max, end, end + (kBlocksBehind + 2) * perBlock);
        clock->tick = end;
    }
    // Live events by when they came since the block before was rendered (after a pause, as if
    // that block had been rendered one block ago). The clock is read only for a block that has
    // live events: a block before without any counts as one block ago.
    bool live = false;
    for (SInt32 i = 0; i < n && !live; ++i) live = ticks[i] == 0;
    UInt64 from = 0;
    const double rate = block.sampleRate > 0 ? block.sampleRate : 44100.0;
    if (live) {
        const UInt64 now = block.nowNs ? block.nowNs : LiveEventClockNs();
        const double blockNs = frames / rate * 1e9;
        from = clock->liveFrom;
        if (from == 0 || now < from || static_cast<double>(now - from) > 1.5 * blockNs)
            from = now > static_cast<UInt64>(blockNs) ? now - static_cast<UInt64>(blockNs) : 0;
        clock->liveFrom = now;
    }
    for (SInt32 i = 0; i < n; ++i) {
        SInt32 at = 0;
        if (running && ticks[i] != 0) {
            if (ticks[i] >= start && ticks[i] < end) at = static_cast<SInt32>((ticks[i] - start) * framesPerTick + 0.001);
        } else if (ticks[i] == 0 && stamps[i] > from) {
            at = static_cast<SInt32>(std::lround(static_cast<double>(stamps[i] - from) * rate / 1e9));
        }
        out[i].deltaFrames = std::clamp<SInt32>(at, 0, static_cast<SInt32>(frames) - 1);
    }
    // In frame order, keeping the order of events at one frame; then a note-off of a key at the
    // frame of a note-on of that key goes before it.
    for (SInt32 i = 1; i < n; ++i) {
        const VstMidiEvent e = out[i];
        SInt32 j = i;
        for (; j > 0 && out[j - 1].deltaFrames > e.deltaFrames; --j) out[j] = out[j - 1];
        out[j] = e;
    }
    for (SInt32 i = 0; i < n; ++i) {
        if (!IsNoteOn(out[i])) continue;
        for (SInt32 j = i + 1; j < n && out[j].deltaFrames == out[i].deltaFrames; ++j) {
            if (!IsNoteOff(out[j]) || !SameKey(out[i], out[j])) continue;
            const VstMidiEvent off = out[j];
            for (SInt32 k = j; k > i; --k) out[k] = out[k - 1];
            out[i] = off;
            break;
        }
    }
    return n;
}
