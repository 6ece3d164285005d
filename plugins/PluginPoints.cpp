// The plug-in points of an audio state's automation list, kept with their plug-ins' places.

#include "plugins/PluginPoints.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/MixerValues.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/SongRecords.h"

namespace {

// Edits the automation list as a run of fixed-size records in a handle, ending at the first one
// whose time reaches kAutomationEnd. Renumbering drops the points whose new place is negative,
// then rewrites the place in the others. Handing points over copies them from the source, builds
// the destination's new list outside its handle and stores it. Renumbering the source comes last,
// and that step is what removes the copied points there.
constexpr size_t kRecord = sizeof(AutomationRecord);

Handle ListOf(Handle state)
{
    return state && GetHandleSize(state) >= kChannelAudioStateSize ? GetBlockSlot(state, kAudioStateAutomation) : nullptr;
}

// The points before the list's terminator.
size_t PointCount(Handle list)
{
    // The handle's size bounds the search as well, so a list without a terminator counts all its
    // records.
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    const size_t n = static_cast<size_t>(GetHandleSize(list)) / kRecord;
    size_t i = 0;
    while (i < n && r[i].time < kAutomationEnd) ++i;
    return i;
}

AutomationRecord* Records(Handle list) { return reinterpret_cast<AutomationRecord*>(*list); }

bool IsPluginPoint(const AutomationRecord& r) { return r.type == kAutomationPlugin; }

float RateOf(Handle state)
{
    float rate = 0;
    std::memcpy(&rate, *state + kAudioStateRate, sizeof rate);
    // A zero, negative or not-a-number rate falls back to 44100, so HandPluginPoints never divides
    // by zero.
    return rate > 0 ? rate : 44100.0f;
}

// Takes out the points `take` picks (keeping the others and the terminator in order), giving
// them in their order.
template <class Pick>
std::vector<AutomationRecord> TakePoints(Handle list, Pick take)
{
    std::vector<AutomationRecord> taken;
    if (!list) return taken;
    const size_t n = PointCount(list), total = static_cast<size_t>(GetHandleSize(list)) / kRecord;
    AutomationRecord* r = Records(list);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (take(r[i])) taken.push_back(r[i]);
        else r[kept++] = r[i];
    }
    if (kept == n) return taken;
    // The tail from the terminator on moves down before the handle shrinks, or it would be cut
    // off. With 5 points, a terminator and 2 points taken, kept is 3: record 5 moves to index 3
    // and 4 records remain.
    std::memmove(r + kept, r + n, (total - n) * kRecord);
    SetHandleSize(list, static_cast<Size>((total - (n - kept)) * kRecord));
    return taken;
}

}  // namespace

SInt32 PlaceAfterRemoval(SInt32 place, SInt32 removed)
{
    return place == removed ? -1 : place > removed ? place - 1 : place;
}

SInt32 PlaceAfterMove(SInt32 place, SInt32 from, SInt32 to)
{
    // Moving 1 to 3 turns places 2 and 3 into 1 and 2; moving 3 to 1 turns places 1 and 2 into 2
    // and 3.
    if (place == from) return to;
    if (from < to && place > from && place <= to) return place - 1;
    if (to < from && place >= to && place < from) return place + 1;
    return place;
}

void RenumberPluginPoints(Handle state, const ChainPlaces& place)
{
    Handle list = ListOf(state);
    if (!list) return;
    auto to = [&](const AutomationRecord& r) {
        // The cap keeps a huge unsigned slot from turning negative in the cast.
        return place(static_cast<SInt32>(std::min<UInt32>(AutomationPluginSlot(r), 0x7FFFFFFF)));
    };
    // Removal must finish before any slot is rewritten, because both passes ask about old places.
    // `place` is asked twice for a surviving point and has to answer the same both times.
    TakePoints(list, [&](const AutomationRecord& r) { return IsPluginPoint(r) && to(r) < 0; });
    const size_t n = PointCount(list);
    AutomationRecord* r = Records(list);
    for (size_t i = 0; i < n; ++i)
        if (IsPluginPoint(r[i])) SetAutomationPluginSlot(&r[i], static_cast<UInt32>(to(r[i])));
}

OSErr HandPluginPoints(Handle from, SInt32 slot, Handle to, SInt32 toSlot)
{
    Handle source = ListOf(from);
    if (!source || slot < 0 || toSlot < 0 || !to || GetHandleSize(to) < kChannelAudioStateSize) return noErr;
    const UInt32 moving = static_cast<UInt32>(slot);
    std::vector<AutomationRecord> points;
    {
        const size_t n = PointCount(source);
        for (size_t i = 0; i < n; ++i)
            if (IsPluginPoint(Records(source)[i]) && AutomationPluginSlot(Records(source)[i]) == moving)
                points.push_back(Records(source)[i]);
    }
    OSErr error = noErr;
    if (!points.empty()) {
        // The destination's list: what it held at that place belongs to no plug-in and goes;
        // the moved points are merged in time order, at the destination's rate.
        Handle list = ListOf(to);
        std::vector<AutomationRecord> merged;
        if (list) {
            const size_t n = PointCount(list);
            for (size_t i = 0; i < n; ++i) {
                const AutomationRecord& r = Records(list)[i];
                if (!(IsPluginPoint(r) && AutomationPluginSlot(r) == static_cast<UInt32>(toSlot))) merged.push_back(r);
            }
        }
        const double scale = static_cast<double>(RateOf(to)) / RateOf(from);
        for (AutomationRecord p : points) {
            // From 44100 to 48000, time 44100 becomes 48000. The cap keeps a stretched time below
            // the terminator's, which would otherwise end the list early.
            p.time = static_cast<UInt32>(std::min<double>(std::llround(p.time * scale), kAutomationEnd - 1));
            SetAutomationPluginSlot(&p, static_cast<UInt32>(toSlot));
            merged.push_back(p);
        }
        // Stable, so at equal times the destination's own points stay ahead of the moved ones,
        // which were appended after them.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const AutomationRecord& a, const AutomationRecord& b) { return a.time < b.time; });
        AutomationRecord end{};
        end.time = kAutomationEnd;
        merged.push_back(end);
        const Size bytes = static_cast<Size>(merged.size() * kRecord);
        if (!list) {
            list = NewHandle(bytes);
            if (list) SetBlockSlot(to, kAudioStateAutomation, list);
            else error = MemError() ? MemError() : memFullErr;
        } else {
            SetHandleSize(list, bytes);
            error = MemError();
        }
        // The handle is dereferenced only here because resizing may have moved its block.
        if (error == noErr) std::memcpy(*list, merged.data(), static_cast<size_t>(bytes));
    }
    // The source's places close up whatever became of the points: they name its plug-ins.
    RenumberPluginPoints(from, [slot](SInt32 p) { return PlaceAfterRemoval(p, slot); });
    return error;
}
