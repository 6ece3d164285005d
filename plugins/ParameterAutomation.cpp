/*
 * Records plug-in parameter moves as automation points in two stages. Changes are stamped with the
 * current tick and put in a fixed queue, which threads that render audio may also fill;
 * FlushPluginAutomation later empties it and writes the points in the order they were queued. Each
 * point goes into the automation list of the audio state whose chain holds the plug-in, found by
 * searching the tracks and then the mixer channels. A spin flag guards the queue, while the touch
 * in progress is used by the flush alone.
 */
#include "plugins/ParameterAutomation.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/SongRefresh.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/Recording.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginParameters.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

namespace {

enum class Change : UInt8 { kValue, kTouch, kRelease };

struct QueuedChange {
    PluginInstance* instance;
    SInt32 tick;
    float value;
    SInt16 index;
    Change change;
};

// Room for a second of a busy plug-in's changes between two idle passes.
constexpr size_t kQueueSize = 2048;
QueuedChange gQueue[kQueueSize];
size_t gQueued = 0;
// Guards both gQueue and gQueued; true while a thread holds them.
std::atomic<bool> gQueueLock{false};

// True means the caller holds the queue and must call ReleaseQueue; after false it must touch
// neither the entries nor the count.
bool TakeQueue()
{
    if (!ThreadRendersAudio()) {
        while (gQueueLock.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
        return true;
    }
    // The audio side never waits: a change that finds the queue taken is dropped.
    return !gQueueLock.exchange(true, std::memory_order_acquire);
}

void ReleaseQueue() { gQueueLock.store(false, std::memory_order_release); }

bool Queue(PluginInstance* instance, int index, float value, Change change)
{
    // The upper limit is the largest SInt16, so the narrowing cast below loses nothing. Negative
    // indices down to -4 are accepted too.
    if (!instance || index < -4 || index > 0x7FFF) return false;
    if (!TakeQueue()) return false;
    const bool room = gQueued < kQueueSize;
    // The tick is taken here and not at the flush, so a point keeps its musical place however late
    // it is written. When the queue is full the new change is dropped and the older ones stay.
    if (room)
        gQueue[gQueued++] = QueuedChange{instance, gCurrentTick.load(std::memory_order_relaxed), value,
                                         static_cast<SInt16>(index), change};
    ReleaseQueue();
    return room;
}

// The touch in progress: the chain being recorded and the parameters touched.
struct Touch {
    PluginInstance* instance = nullptr;
    // These start as an empty range (lowest above highest), so a loop over them does nothing.
    SInt16 lowest = 0x7FFF, highest = -1;
};
Touch gTouch;

// Only compares addresses and never reads through `instance`, which may already be gone.
bool IsLive(const PluginInstance* instance)
{
    struct Find {
        const PluginInstance* wanted;
        bool found;
    } find{instance, false};
    ForEachPluginInstance(
        [](PluginInstance* p, void* arg) {
            auto* f = static_cast<Find*>(arg);
            if (p == f->wanted) f->found = true;
        },
        &find);
    return find.found;
}

// `state` is both the result and the stop sign: once it is set, the remaining sections and
// channels are passed over.
struct SlotSearch {
    const PluginInstance* wanted;
    Handle state;
    SInt32 position;
};

bool SearchState(SlotSearch* s, Handle state)
{
    SInt32 n = 0;
    for (PluginInstance* p = GetLiveChain(state); p; p = p->next, ++n)
        if (p == s->wanted) {
            s->state = state;
            s->position = n;
            return true;
        }
    return false;
}

void SearchSection(void* arg)
{
    auto* s = static_cast<SlotSearch*>(arg);
    if (s->state || !gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && SearchState(s, t->audio.get())) return;
}

// One point of the instance's parameter into its audio state's list.
bool WritePoint(PluginInstance* instance, int index, float value, SInt32 tick)
{
    SInt32 position = 0;
    Handle state = FindSlotOfInstance(instance, &position);
    if (!state) return false;
    AutomationRecord r{};
    // The tick is raised to at least 1, and the frame is limited in 64 bits before it is narrowed,
    // so the time stays below kAutomationEnd.
    r.time = static_cast<UInt32>(
        std::min<SInt64>(TickToAutomationFrame(std::max<SInt32>(1, tick), AutomationRate(state)), kAutomationEnd - 1));
    r.parameter = std::clamp(value, 0.0f, 1.0f);
    SetAutomationPluginSlot(&r, static_cast<UInt32>(position));
    r.type = kAutomationPlugin;
    r.index = static_cast<SInt16>(index);
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    const OSErr err = InsertAutomationRecord(&list, r, false);
    // The insert takes the handle by address and can change it, so the slot is written again
    // whatever the result.
    SetBlockSlot(state, kAudioStateAutomation, list);
    return err == noErr;
}

}  // namespace

bool IsMixAutomationRecording()
{
    return (gMixerAutomationSwitches & 0x02) && gTransportRunning && !IsRecordingStarted();
}

bool RecordPluginAutomation(PluginInstance* instance, int index, float value, bool touch)
{
    return Queue(instance, index, value, touch ? Change::kTouch : Change::kValue);
}

bool EndParameterTouch(PluginInstance* instance) { return Queue(instance, 0, 0.0f, Change::kRelease); }

// The first match wins. `chainPosition` counts from 0 along the chain and is left untouched when
// nothing is found.
Handle FindSlotOfInstance(const PluginInstance* instance, SInt32* chainPosition)
{
    SlotSearch s{instance, nullptr, 0};
    if (!instance) return nullptr;
    // Sub-sections too: a section copied into a track plays plug-ins of its own.
    ForEachSectionDeep(SearchSection, &s);
    for (UInt32 i = 0; !s.state && i < MixerRecordCount(); ++i)
        if (MixerChannel* mc = MixerChannelAt(i)) SearchState(&s, mc->audioState.get());
    if (s.state && chainPosition) *chainPosition = s.position;
    return s.state;
}

SInt32 FlushPluginAutomation()
{
    std::vector<QueuedChange> changes;
    TakeQueue();
    // Copied out so the flag is held only briefly; points are written after its release, when new
    // changes can queue again.
    changes.assign(gQueue, gQueue + gQueued);
    gQueued = 0;
    ReleaseQueue();
    SInt32 written = 0;
    for (const QueuedChange& c : changes) {
        // A plug-in closed since its change was queued is gone with its points.
        if (!IsLive(c.instance)) continue;
        switch (c.change) {
        case Change::kTouch:
            gTouch = Touch{c.instance, c.index, c.index};
            written += WritePoint(c.instance, c.index, c.value, c.tick);
            break;
        case Change::kValue:
            if (gTouch.instance == c.instance) {
                // Widens one continuous range: a touch of 5 followed by values for 3 and 7 gives
                // 3..7, and the release then writes a point for 4 and 6 as well. Negative indices
                // are left out there.
                gTouch.lowest = std::min(gTouch.lowest, c.index);
                gTouch.highest = std::max(gTouch.highest, c.index);
            }
            written += WritePoint(c.instance, c.index, c.value, c.tick);
            break;
        case Change::kRelease:
            // The touched parameters end where the plug-in left them.
            if (gTouch.instance == c.instance)
                for (SInt32 i = std::max<SInt32>(0, gTouch.lowest); i <= gTouch.highest; ++i)
                    written += WritePoint(c.instance, i, GetPluginParameterChecked(c.instance, i), c.tick);
            gTouch = Touch{};
            break;
        }
    }
    // A flush that wrote nothing leaves the document's dirty flag and the window alone.
    if (written > 0) {
        gDocumentDirty = 1;
        InvalidateLaneDrawCache();
        RedrawSequenceWindow();
    }
    return written;
}
