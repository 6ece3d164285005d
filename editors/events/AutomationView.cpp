/*
 * Lists, formats and edits automation points as rows of an event list, taken from the current
 * track or, while gShownAuxBus is above 0, from that aux bus of the mixer. A row is a position
 * among the points that pass the filter, so a row is first mapped to a record index through
 * ListedAutomationPoints. Edits of a point change a copy and hand it to ReplaceAutomationPoint,
 * which opens the undo step, takes the old record out and inserts the copy by time. PointsChanged
 * then passes the result to playback and the windows. Rows and record pointers hold only until the
 * list or filter changes.
 */
#include "editors/events/AutomationView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/EngineChannel.h"
#include "audio/StreamAutomation.h"
#include "editors/conductor/ConductorList.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataLanes.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginInstance.h"
#include "shell/PopupMenu.h"
#include "songdb/MixerTable.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// Bit t - 1 stands for point type t, so 0x1F covers types 1 to 5.
UInt8 gAutomationViewFilter = 0x1F;
// Counted from 1; 0 means that the current track's points are shown.
int gShownAuxBus = 0;

namespace {

// Aux channels follow the main channels in the mixer table: with 16 main channels, bus 2 is entry
// 16 + 2 - 1 = 17. The number is checked on each call because gAuxChannelCount may have dropped
// below the shown bus.
MixerChannel* ShownBus()
{
    if (gShownAuxBus < 1 || static_cast<UInt32>(gShownAuxBus) > gAuxChannelCount) return nullptr;
    return MixerChannelAt(gMainChannelCount + static_cast<UInt32>(gShownAuxBus) - 1);
}

constexpr Size kRecord = static_cast<Size>(sizeof(AutomationRecord));

// The audio state whose points are listed: the shown aux bus's, else the current track's.
Handle State()
{
    // A shown bus that does not exist gives null and does not fall back to the track, so an edit
    // cannot land on the track's points by mistake.
    if (gShownAuxBus > 0) {
        MixerChannel* bus = ShownBus();
        return bus ? bus->audioState.get() : nullptr;
    }
    return gCurrentTrack ? gCurrentTrack->audio.get() : nullptr;
}

// The same, made when it is missing.
Handle EnsureState()
{
    if (gShownAuxBus <= 0) return EnsureTrackAudioState(gCurrentTrack);
    MixerChannel* bus = ShownBus();
    if (!bus) return nullptr;
    // A state too short to hold the full channel layout counts as missing and is replaced by a new
    // one.
    if (Handle s = bus->audioState.get(); s && GetHandleSize(s) >= kChannelAudioStateSize) return s;
    Handle s = NewChannelAudioState();
    if (s) bus->audioState.set(s);
    return s;
}

// An edit of a bus's points is undone with the mixer, a track's with the track.
bool BeginPointsEdit(void (*kind)())
{
    // The track number is kept and selected again, so the same track is current afterwards
    // whatever the undo call selects. Callers must fetch handles and record pointers again after
    // this.
    const UInt32 number = gCurrentTrackNumber;
    const bool ok = gShownAuxBus > 0 ? DoUndoableTimeEdit(kind) : DoUndoableEditCurrentTrack(kind);
    SelectTrackNumber(number);
    return ok;
}

// Null when there is no state or it is too short for its slots to be read.
Handle List()
{
    Handle s = State();
    return s && GetHandleSize(s) >= kChannelAudioStateSize ? GetBlockSlot(s, kAudioStateAutomation) : nullptr;
}

// Counts the records ahead of the first one timed at kAutomationEnd or later, which closes the
// list. This relies on the records being in time order.
size_t PointCount(Handle list)
{
    if (!list) return 0;
    const size_t n = static_cast<size_t>(GetHandleSize(list) / kRecord);
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    size_t i = 0;
    while (i < n && r[i].time < kAutomationEnd) ++i;
    return i;
}

// Level types keep their value in the level field (0 to 32768), pan types in the pan field (0 to
// 127).
bool IsLevel(UInt8 type) { return type == kAutomationVolume || type == kAutomationSendLevel; }
// Relies on the order of the EventColumn values; the last location column depends on whether SMPTE
// times are displayed.
bool IsLocation(EventColumn c) { return c >= kEventBar && c <= (gSmpteDisplay ? kEventBits : kEventClock); }

// After a change of the track's points: the playing channel, the lanes and the windows.
void PointsChanged()
{
    if (Handle s = State()) {
        if (gShownAuxBus > 0) {
            // The bus's playing channel takes the new points at once.
            if (gShownAuxBus < kBusChannelSlots)
                if (EngineChannel* c = gAuxBusChannels[gShownAuxBus - 1])
                    if (Handle list = GetBlockSlot(s, kAudioStateAutomation)) SwapStreamAutomation(c, list, AutomationRate(s));
        } else if (gCurrentTrack) {
            RefreshStreamAutomation(gCurrentSectionHandle, gCurrentTrack->number, s);
        }
    }
    // From here on the steps run even when there is no audio state, so lengths, lanes and windows
    // are refreshed in that case too.
    RecalcSectionLength();
    NotifyTrackEventsEditedAudio(0);
    InvalidateLaneDrawCache();
    MarkDocumentDirty();
    UpdateEventEditorScrollForView();
    for (WindowRecord* w : {gGraphicEditorWindow, gEventEditorWindow})
        if (w && w->window) InvalidateRect(w->window, nullptr, FALSE);
}

}  // namespace

// A valid shown bus is enough, whatever lane the track is on. Otherwise the lane kind must lie
// between kLaneAudioVolume and kLaneSendPan, so the order of those constants matters.
bool IsAutomationView()
{
    if (gShownAuxBus > 0 && ShownBus()) return true;
    return gCurrentTrack && gCurrentTrack->laneKind >= kLaneAudioVolume && gCurrentTrack->laneKind <= kLaneSendPan;
}

// Leaving the view also drops the shown bus, while entering it keeps the bus. Entering puts the
// track on the volume lane, even if it was on another automation lane.
void SetAutomationView(bool automation)
{
    if (!automation) gShownAuxBus = 0;
    if (!gCurrentTrack) return;
    gCurrentTrack->laneKind = automation ? kLaneAudioVolume : kLaneNotes;
}

// Bus 0 is accepted and goes back to the track's points. A number out of range leaves the shown
// bus as it was.
bool ShowAuxBusAutomation(int bus)
{
    if (bus < 0 || static_cast<UInt32>(bus) > gAuxChannelCount) return false;
    gShownAuxBus = bus;
    return true;
}

std::string ShownAuxBusName()
{
    const MixerChannel* bus = ShownBus();
    if (!bus) return {};
    // The name is a Pascal string with its length in the first byte, capped here at 15 characters.
    // An empty name on bus 3 shows as "Aux 3".
    const int n = std::min<int>(bus->name[0], 15);
    return n ? std::string(reinterpret_cast<const char*>(bus->name + 1), static_cast<size_t>(n))
             : "Aux " + std::to_string(gShownAuxBus);
}

// Returns record indices in list order, and a row is a position in this result. With filter 0x02
// and points of types 1, 2, 1, 2 the result is {1, 3}, so row 1 is record 3.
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

// The pointer goes into the list's handle, so it must not be kept across anything that may resize
// or replace the list. The END row gives null, as it lies past the listed points.
AutomationRecord* AutomationPointOfRow(int row)
{
    const std::vector<int> listed = ListedAutomationPoints();
    if (row < 0 || row >= static_cast<int>(listed.size())) return nullptr;
    return reinterpret_cast<AutomationRecord*>(*List()) + listed[static_cast<size_t>(row)];
}

// The extra row is END, which is present only with a current track.
int CountAutomationRows() { return static_cast<int>(ListedAutomationPoints().size()) + (gCurrentTrack ? 1 : 0); }

SInt32 AutomationPointTick(const AutomationRecord& point) { return AutomationFrameToTick(point.time, AutomationRate(State())); }

// A null point stands for the END row, matching what AutomationPointOfRow returns for it.
AutomationRowText FormatAutomationRow(const AutomationRecord* p)
{
    AutomationRowText t;
    if (!p) {
        // The END row at the track's end (a bus's at the section's).
        const SInt32 end = gShownAuxBus > 0 ? (gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 1)
                                            : (gCurrentTrack ? SInt32(gCurrentTrack->lengthTicks) : 1);
        t.location = EventLocationText(std::max<SInt32>(1, end));
        t.type = "END";
        return t;
    }
    t.location = EventLocationText(AutomationPointTick(*p));
    char text[48];
    switch (p->type) {
    case kAutomationVolume: t.type = "Audio Volume"; break;
    case kAutomationPan: t.type = "Audio Pan"; break;
    case kAutomationPlugin: {
        // The chain's plug-in at the point's place ("EFX" when the chain holds none there), and
        // its parameter.
        const PluginInstance* plugin = AutomationPointPlugin(*p);
        t.type = (plugin ? PluginInstanceName(plugin) : std::string("EFX")) + ":" +
                 AutomationParameterName(plugin, p->index) + " ";
        break;
    }
    case kAutomationSendLevel:
        // Send indices are stored from 0 and shown from 1: index 0 reads "Aux 1 Send Volume".
        std::snprintf(text, sizeof text, "Aux %d Send Volume", p->index + 1);
        t.type = text;
        break;
    case kAutomationSendPan:
        std::snprintf(text, sizeof text, "Aux %d Send Pan", p->index + 1);
        t.type = text;
        break;
    default: t.type = "Unknown"; break;
    }
    // Plug-in parameters are fractions and keep six decimals; levels and pans are whole numbers.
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
    // Besides the location, only the value column can be edited. Plug-in points are refused
    // because their fractional value does not fit an SInt32 field; ApplyAutomationParameterValue
    // takes it instead.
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

// Returns the point's row after the edit, which may differ since a new time can move it. A field
// that cannot be edited gives the row unchanged, and a row without a point gives -1.
int ApplyAutomationFieldEdit(int row, EventColumn column, SInt32 typed)
{
    AutomationRecord* at = AutomationPointOfRow(row);
    SInt32 value = 0, minimum = 0, maximum = 0;
    UInt8 chars = 0;
    if (!at || !AutomationFieldRange(at, column, &value, &minimum, &maximum, &chars)) return at ? row : -1;
    const SInt32 v = std::clamp(typed, minimum, maximum);
    if (v != typed) MessageBeep(0);
    // Edited as a copy, because ReplaceAutomationPoint compares it with the stored record and
    // still needs that record in place.
    AutomationRecord point = *at;
    const float rate = AutomationRate(State());
    if (IsLocation(column)) {
        const SInt32 oldTick = AutomationPointTick(point);
        const SInt32 tick = std::max<SInt32>(1, EditedLocationTick(oldTick, column, v, value));
        // An unchanged tick stops here, since converting it back to a frame could give a slightly
        // different time and shift the point.
        if (tick == oldTick) return row;
        // Held below kAutomationEnd, as PointCount would take a point at that time for the end of
        // the list. The minimum is taken in 64 bits before narrowing.
        point.time = static_cast<UInt32>(std::min<SInt64>(TickToAutomationFrame(tick, rate), kAutomationEnd - 1));
    } else if (IsLevel(point.type)) {
        point.level = static_cast<UInt16>(v);
    } else {
        point.pan = static_cast<SInt16>(v);
    }
    return ReplaceAutomationPoint(row, point);
}

int ApplyAutomationParameterValue(int row, double value)
{
    const AutomationRecord* at = AutomationPointOfRow(row);
    if (!at || at->type != kAutomationPlugin) return at ? row : -1;
    AutomationRecord point = *at;
    // Parameters run from 0 to 1: a value of 1.5 is stored as 1.0, with a beep.
    const double v = std::clamp(value, 0.0, 1.0);
    if (v != value) MessageBeep(0);
    point.parameter = static_cast<float>(v);
    return ReplaceAutomationPoint(row, point);
}

int ReplaceAutomationPoint(int row, const AutomationRecord& point)
{
    AutomationRecord* at = AutomationPointOfRow(row);
    if (!at) return -1;
    // An identical record returns before the undo call, so an edit that changes nothing leaves no
    // undo step.
    if (std::memcmp(&point, at, sizeof point) == 0) return row;
    if (!BeginPointsEdit(BeginContinuousUndo)) return row;
    // Fetched again because beginning the undo step may have replaced the handles behind the
    // earlier pointer.
    Handle state = State();
    Handle list = List();
    at = AutomationPointOfRow(row);
    if (!state || !list || !at) return -1;
    // Out of the list, then back in time order.
    const size_t index = static_cast<size_t>(at - reinterpret_cast<AutomationRecord*>(*list));
    const Size size = GetHandleSize(list);
    // Closes the gap, carrying the end record along: with 5 records and index 1, records 2 to 4
    // move down one place. The handle may shrink only after the move.
    std::memmove(*list + index * kRecord, *list + (index + 1) * kRecord, static_cast<size_t>(size) - (index + 1) * kRecord);
    SetHandleSize(list, size - kRecord);
    const OSErr err = InsertAutomationRecord(&list, point, false);
    // Stored back because the insertion takes the handle by address and may change it, and before
    // PointsChanged, which reads the list from this slot.
    SetBlockSlot(state, kAudioStateAutomation, list);
    PointsChanged();
    if (err != noErr) return -1;
    // The row of the point at its new place.
    const std::vector<int> listed = ListedAutomationPoints();
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    // Found by content, as the insertion does not report a position. Among identical records the
    // first listed one is returned.
    for (size_t i = 0; i < listed.size(); ++i)
        if (std::memcmp(&r[listed[i]], &point, sizeof point) == 0) return static_cast<int>(i);
    return -1;
}

// The new point starts at time 0, with level at its maximum, pan at the middle value 64, or
// parameter 0. Returns 0 or a Mac OS error: -50 for a bad kind or no track, -108 when the undo
// step or the state cannot be had.
int InsertAutomationPointOfKind(int kind)
{
    if (!gCurrentTrack || kind < 1 || kind > 5) return -50;
    if (!BeginPointsEdit(BeginInsertUndo)) return -108;
    // A track or bus without automation gets its audio state here, once the undo step has begun.
    Handle state = EnsureState();
    if (!state) return -108;
    AutomationRecord p{};
    p.type = static_cast<UInt8>(kind);
    p.flags = 0x80;
    if (IsLevel(p.type)) p.level = 32768;
    else if (kind != kAutomationPlugin) p.pan = 64;
    // A plug-in point names the first plug-in of the chain (the one the track plays).
    if (kind == kAutomationPlugin) SetAutomationPluginSlot(&p, 0);
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    const OSErr err = InsertAutomationRecord(&list, p, false);
    SetBlockSlot(state, kAudioStateAutomation, list);
    PointsChanged();
    return err;
}

const PluginInstance* AutomationPointPlugin(const AutomationRecord& point)
{
    if (point.type != kAutomationPlugin || !gCurrentTrack) return nullptr;
    UInt32 slot = AutomationPluginSlot(point);
    const PluginInstance* p = ShownChain();
    // Steps one link per slot, so slot 2 in a chain of two plug-ins runs off the end and gives
    // null.
    for (; p && slot > 0; --slot) p = p->next;
    return p;
}

const PluginInstance* ShownChain()
{
    if (gShownAuxBus > 0) return GetLiveChain(State());
    return gCurrentTrack ? TrackChain(gCurrentTrack) : nullptr;
}

// Indices -4 to -1 are the pseudo-parameters, so -4 is "Send" and -1 is "Bypass". Without a
// plug-in, with an index outside its parameters or with an empty name, the text is numbered from
// 1: index 4 gives "Parm 5".
std::string AutomationParameterName(const PluginInstance* plugin, int index)
{
    static const char* const kPseudo[4] = {"Send", "Dry", "Wet", "Bypass"};
    if (index >= -4 && index <= -1) return kPseudo[index + 4];
    char name[64] = {};
    if (plugin && index >= 0 && index < plugin->numParams) {
        // The host asks on a copy: the call takes no constant instance.
        PluginDispatch(const_cast<PluginInstance*>(plugin), effGetParamName, index, 0, name);
        name[sizeof name - 1] = 0;
    }
    if (name[0]) return name;
    return "Parm " + std::to_string(index + 1);
}

// Returns false when there is nothing to choose from or no choice is made, leaving the point as it
// was. Picking the current target again returns true without an undo step, as
// ReplaceAutomationPoint finds no difference.
bool ChooseAutomationPointTarget(int row, bool parameter, short h, short v)
{
    const AutomationRecord* at = AutomationPointOfRow(row);
    if (!at) return false;
    // Copied so that no pointer into the list is held while the menu is open.
    AutomationRecord point = *at;
    if (point.type == kAutomationSendLevel || point.type == kAutomationSendPan) {
        // The aux busses, the point's own checked.
        const int busses = static_cast<int>(gAuxChannelCount);
        if (busses <= 0) return false;
        BeginPopupMenu();
        char text[48];
        for (int bus = 0; bus < busses; ++bus) {
            std::snprintf(text, sizeof text, point.type == kAutomationSendLevel ? "Aux %d Send Volume" : "Aux %d Send Pan",
                          bus + 1);
            AppendPopupItemC(text);
        }
        // The clamp only decides where the menu opens; the check mark needs a valid index. Index 9
        // with 4 busses opens at the last item with nothing checked.
        const int current = std::clamp<int>(point.index, 0, busses - 1);
        if (point.index >= 0 && point.index < busses) CheckPopupItem(point.index);
        if (!PopUpChoice(h, v, current) || gPopupChoice < 0 || gPopupChoice >= busses) return false;
        point.index = static_cast<SInt16>(gPopupChoice);
    } else if (point.type == kAutomationPlugin) {
        std::vector<const PluginInstance*> chain;
        for (const PluginInstance* p = ShownChain(); p; p = p->next) chain.push_back(p);
        const PluginInstance* plugin = AutomationPointPlugin(point);
        BeginPopupMenu();
        if (!parameter) {
            // The plug-ins of the track's chain.
            if (chain.empty()) return false;
            int current = 0;
            for (size_t i = 0; i < chain.size(); ++i) {
                AppendPopupItemC(PluginInstanceName(chain[i]).c_str());
                if (chain[i] == plugin) CheckPopupItem(current = static_cast<int>(i));
            }
            if (!PopUpChoice(h, v, current) || gPopupChoice < 0 || gPopupChoice >= static_cast<int>(chain.size()))
                return false;
            SetAutomationPluginSlot(&point, static_cast<UInt32>(gPopupChoice));
        } else {
            // The pseudo-parameters, then the plug-in's own by name.
            const int count = plugin ? std::max<SInt32>(0, plugin->numParams) : 0;
            SetPopupItemsPerColumn(25);
            for (int index = -4; index < count; ++index) AppendPopupItemC(AutomationParameterName(plugin, index).c_str());
            // Menu items are the index plus 4: item 0 is -4 and parameter 2 is item 6. With no
            // plug-in, count is 0 and the four pseudo-parameters remain.
            const int current = std::clamp<int>(point.index + 4, 0, count + 3);
            if (point.index >= -4 && point.index < count) CheckPopupItem(current);
            if (!PopUpChoice(h, v, current) || gPopupChoice < 0 || gPopupChoice >= count + 4) return false;
            point.index = static_cast<SInt16>(gPopupChoice - 4);
        }
    } else {
        return false;
    }
    return ReplaceAutomationPoint(row, point) >= 0;
}

// Gives the last listed point at or before the tick, or -1 when there is none. With points at
// ticks 1, 481 and 961, tick 500 gives row 1. The early exit relies on time order.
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
