#include "editors/events/AutomationView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/StreamAutomation.h"
#include "editors/conductor/ConductorList.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EfxLanes.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginChains.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

UInt8 gAutomationViewFilter = 0x1F;

namespace {

constexpr Size kRecord = static_cast<Size>(sizeof(AutomationRecord));

Handle State() { return gCurrentTrack ? gCurrentTrack->audio.get() : nullptr; }

Handle List()
{
    Handle s = State();
    return s && GetHandleSize(s) >= kChannelAudioStateSize ? GetBlockSlot(s, kAudioStateAutomation) : nullptr;
}

size_t PointCount(Handle list)
{
    if (!list) return 0;
    const size_t n = static_cast<size_t>(GetHandleSize(list) / kRecord);
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    size_t i = 0;
    while (i < n && r[i].time < kAutomationEnd) ++i;
    return i;
}

bool IsLevel(UInt8 type) { return type == kAutomationVolume || type == kAutomationSendLevel; }
bool IsLocation(EventColumn c) { return c >= kEventBar && c <= (gSmpteDisplay ? kEventBits : kEventClock); }

// After a change of the track's points: the playing channel, the lanes and the windows.
void PointsChanged()
{
    if (Handle s = State()) RefreshStreamAutomation(gCurrentSectionHandle, gCurrentTrack->number, s);
    RecalcSectionLength();
    NotifyTrackEventsEditedAudio(0);
    InvalidateLaneDrawCache();
    MarkDocumentDirty();
    UpdateEventEditorScrollForView();
    for (WindowRecord* w : {gGraphicEditorWindow, gEventEditorWindow})
        if (w && w->window) InvalidateRect(w->window, nullptr, FALSE);
}

}  // namespace

bool IsAutomationView()
{
    return gCurrentTrack && gCurrentTrack->laneKind >= kLaneAudioVolume && gCurrentTrack->laneKind <= kLaneSendPan;
}

void SetAutomationView(bool automation)
{
    if (!gCurrentTrack) return;
    gCurrentTrack->laneKind = automation ? kLaneAudioVolume : kLaneNotes;
}

std::vector<int> ListedAutomationPoints()
{
    std::vector<int> out;
    Handle list = List();
    const size_t n = PointCount(list);
    const auto* r = list ? reinterpret_cast<const AutomationRecord*>(*list) : nullptr;
    for (size_t i = 0; i < n; ++i) {
        const UInt8 t = r[i].type;
        // All bits set lists every point, kinds the filter does not name included.
        if (gAutomationViewFilter == 0x1F || (t >= 1 && t <= 5 && (gAutomationViewFilter & (1u << (t - 1)))))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

AutomationRecord* AutomationPointOfRow(int row)
{
    const std::vector<int> listed = ListedAutomationPoints();
    if (row < 0 || row >= static_cast<int>(listed.size())) return nullptr;
    return reinterpret_cast<AutomationRecord*>(*List()) + listed[static_cast<size_t>(row)];
}

int CountAutomationRows() { return static_cast<int>(ListedAutomationPoints().size()) + (gCurrentTrack ? 1 : 0); }

SInt32 AutomationPointTick(const AutomationRecord& point) { return AutomationFrameToTick(point.time, AutomationRate(State())); }

AutomationRowText FormatAutomationRow(const AutomationRecord* p)
{
    AutomationRowText t;
    if (!p) {
        t.location = EventLocationText(gCurrentTrack ? std::max<SInt32>(1, gCurrentTrack->lengthTicks) : 1);
        t.type = "END";
        return t;
    }
    t.location = EventLocationText(AutomationPointTick(*p));
    char text[48];
    switch (p->type) {
    case kAutomationVolume: t.type = "Audio Volume"; break;
    case kAutomationPan: t.type = "Audio Pan"; break;
    case kAutomationPlugin: {
        // The chain's plug-in by the point's id, and its parameter (the pseudo-parameters by name).
        static const char* const kPseudo[4] = {"Send", "Dry", "Wet", "Bypass"};
        if (p->index >= -4 && p->index <= -1)
            std::snprintf(text, sizeof text, "EFX:%s ", kPseudo[p->index + 4]);
        else
            std::snprintf(text, sizeof text, "EFX:Parm %d ", p->index + 1);
        t.type = text;
        break;
    }
    case kAutomationSendLevel:
        std::snprintf(text, sizeof text, "Aux %d Send Volume", p->index + 1);
        t.type = text;
        break;
    case kAutomationSendPan:
        std::snprintf(text, sizeof text, "Aux %d Send Pan", p->index + 1);
        t.type = text;
        break;
    default: t.type = "Unknown"; break;
    }
    if (p->type == kAutomationPlugin)
        std::snprintf(text, sizeof text, "%f", static_cast<double>(p->parameter));
    else if (p->type >= 1 && p->type <= 5)
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(IsLevel(p->type) ? p->level : p->pan));
    else
        text[0] = 0;
    t.value = text;
    return t;
}

bool AutomationFieldRange(const AutomationRecord* p, EventColumn column, SInt32* value, SInt32* minimum, SInt32* maximum,
                          UInt8* chars)
{
    if (!p) return false;
    if (IsLocation(column)) {
        // The location fields are those of an event at the point's tick.
        SeqEvent e{};
        e.tick = static_cast<UInt32>(AutomationPointTick(*p));
        e.status = 0x90;
        return EventFieldRange(&e, column, value, minimum, maximum, chars);
    }
    if (column != kEventOffVelocity || p->type < 1 || p->type > 5 || p->type == kAutomationPlugin) return false;
    *chars = 6;
    *minimum = 0;
    if (IsLevel(p->type)) {
        *value = p->level, *maximum = 32768;
    } else {
        *value = p->pan, *maximum = 127;
    }
    return true;
}

int ApplyAutomationFieldEdit(int row, EventColumn column, SInt32 typed)
{
    AutomationRecord* at = AutomationPointOfRow(row);
    SInt32 value = 0, minimum = 0, maximum = 0;
    UInt8 chars = 0;
    if (!at || !AutomationFieldRange(at, column, &value, &minimum, &maximum, &chars)) return at ? row : -1;
    const SInt32 v = std::clamp(typed, minimum, maximum);
    if (v != typed) MessageBeep(0);
    AutomationRecord point = *at;
    const float rate = AutomationRate(State());
    if (IsLocation(column)) {
        const SInt32 oldTick = AutomationPointTick(point);
        const SInt32 tick = std::max<SInt32>(1, EditedLocationTick(oldTick, column, v, value));
        if (tick == oldTick) return row;
        point.time = static_cast<UInt32>(std::min<SInt64>(TickToAutomationFrame(tick, rate), kAutomationEnd - 1));
    } else if (IsLevel(point.type)) {
        point.level = static_cast<UInt16>(v);
    } else {
        point.pan = static_cast<SInt16>(v);
    }
    if (std::memcmp(&point, at, sizeof point) == 0) return row;
    const UInt32 number = gCurrentTrackNumber;
    if (!DoUndoableEditCurrentTrack(BeginContinuousUndo)) return row;
    SelectTrackNumber(number);
    Handle state = State();
    Handle list = List();
    at = AutomationPointOfRow(row);
    if (!state || !list || !at) return -1;
    // Out of the list, then back in time order.
    const size_t index = static_cast<size_t>(at - reinterpret_cast<AutomationRecord*>(*list));
    const Size size = GetHandleSize(list);
    std::memmove(*list + index * kRecord, *list + (index + 1) * kRecord, static_cast<size_t>(size) - (index + 1) * kRecord);
    SetHandleSize(list, size - kRecord);
    const OSErr err = InsertAutomationRecord(&list, point, false);
    SetBlockSlot(state, kAudioStateAutomation, list);
    PointsChanged();
    if (err != noErr) return -1;
    // The row of the point at its new place.
    const std::vector<int> listed = ListedAutomationPoints();
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    for (size_t i = 0; i < listed.size(); ++i)
        if (std::memcmp(&r[listed[i]], &point, sizeof point) == 0) return static_cast<int>(i);
    return -1;
}

int InsertAutomationPointOfKind(int kind)
{
    if (!gCurrentTrack || kind < 1 || kind > 5) return -50;
    const UInt32 number = gCurrentTrackNumber;
    if (!DoUndoableEditCurrentTrack(BeginInsertUndo)) return -108;
    SelectTrackNumber(number);
    Handle state = EnsureTrackAudioState(gCurrentTrack);
    if (!state) return -108;
    AutomationRecord p{};
    p.type = static_cast<UInt8>(kind);
    p.flags = 0x80;
    if (IsLevel(p.type)) p.level = 32768;
    else if (kind != kAutomationPlugin) p.pan = 64;
    // A plug-in point names the chain of the plug-in the track plays (its first).
    if (kind == kAutomationPlugin) {
        const UInt32 id = EfxPluginId(TrackFirstPlugin(gCurrentTrack));
        p.level = static_cast<UInt16>(id & 0xFFFF);
        p.pan = static_cast<SInt16>(id >> 16);
    }
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    const OSErr err = InsertAutomationRecord(&list, p, false);
    SetBlockSlot(state, kAudioStateAutomation, list);
    PointsChanged();
    return err;
}

int AutomationRowAtTick(SInt32 tick)
{
    const std::vector<int> listed = ListedAutomationPoints();
    Handle list = List();
    int row = -1;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (AutomationPointTick(reinterpret_cast<const AutomationRecord*>(*list)[listed[i]]) > tick) break;
        row = static_cast<int>(i);
    }
    return row;
}
