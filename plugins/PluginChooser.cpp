// The plug-in chooser, its lists, and inserting and removing plug-ins of a track's chain.

#include "plugins/PluginChooser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "audio/AudioDriver.h"
#include "audio/RunControl.h"
#include "editors/sequence/EfxLanes.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "midi/ThruRouting.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginPoints.h"
#include "plugins/PluginTable.h"
#include "shell/ErrorReporter.h"
#include "shell/PopupMenu.h"
#include "shell/Preferences.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "plugins/EffectsWindow.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

RecentPlugin gRecentPlugins[kRecentPluginCount] = {};
UInt8 gChooserViewMode = 1;

namespace {

constexpr ResType kBmid = FourCharCode("BMID");
constexpr ResID kRecentPluginsId = 140;
constexpr int kListSteps = 30;

bool Hidden(const PluginInfo* r) { return !r || (r->flags & kPluginFlagNoRecentLists); }

bool Loadable(const PluginInfo* r)
{
    return r && r->type != kPluginTypeInvalid && r->type != kPluginTypeClap && !(r->flags & kPluginFlagProbeFailed) &&
           !(r->flags & kPluginFlagShell);
}

bool IsInstrumentRecord(const PluginInfo* r) { return r && (r->capabilities & kPluginInstrument); }

std::string Manufacturer(const PluginInfo* r)
{
    if (r->prefixLength > 1 && r->prefixLength <= r->name[0])
        return std::string(reinterpret_cast<const char*>(r->name + 1), r->prefixLength - 1);
    char first[64];
    CategoryName(first, sizeof first, 0);
    return first;
}

std::string CategoryOf(const PluginInfo* r)
{
    char name[64];
    CategoryName(name, sizeof name, r->category);
    return name;
}

// Which records a chooser of title mode f lists: 0 instruments, 1 effects and instruments with
// audio inputs, 2 everything.
bool Listed(const PluginInfo* r, int f)
{
    if (Hidden(r) || (r->flags & kPluginFlagShell)) return false;
    if (f == 2) return true;
    if (f == 0) return IsInstrumentRecord(r);
    return !IsInstrumentRecord(r) || r->inputs > 0;
}

bool InChain(PluginInstance* head, SInt32 index)
{
    for (PluginInstance* p = head; p; p = p->next)
        if (GetPluginInfoIndex(p, false) == index) return true;
    return false;
}

double DeviceRate()
{
    AudioDriver* d = CurrentAudioDriver();
    return d && d->sampleRate > 0 ? d->sampleRate : 44100.0;
}

SInt32 DeviceBlock()
{
    AudioDriver* d = CurrentAudioDriver();
    const SInt32 n = d && d->GetBufferFrames ? d->GetBufferFrames() : 0;
    return n > 0 ? n : 512;
}

void RedrawPluginViews()
{
    // The event editor too: its automation view names the plug-ins of the track's points.
    gWindowDirtyBits |= (1u << kEffectsKind) | (1u << kTracksKind) | (1u << kGraphicEditorKind) | (1u << kEventEditorKind);
    for (WindowRecord* w : {gEffectsWindow, gTracksWindow})
        if (w && w->window) InvalidateRect(w->window, nullptr, FALSE);
}

// The track's index in the current section.
UInt16 TrackIndexOf(const TrackRecord* t)
{
    if (gCurrentSection)
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (GetNthTrackRecord(i) == t) return i;
    return 0;
}

PluginSlotOwner TrackOwner(TrackRecord* t)
{
    PluginSlotOwner owner;
    owner.track = t;
    owner.sectionId = gCurrentSection ? gCurrentSection->sectionId : 0xFFFF;
    owner.trackIndex = TrackIndexOf(t);
    return owner;
}

// A track's plug-in points and EFX rows follow a change of its chain.
void FollowChain(const TrackRecord* t, const ChainPlaces& place)
{
    RenumberPluginPoints(t->audio.get(), place);
    FollowChainChange(t->number, place);
}

bool ChainHasInstrument(PluginInstance* head)
{
    for (PluginInstance* p = head; p; p = p->next)
        if (IsInstrumentRecord(GetPluginInfo(p))) return true;
    return false;
}

// No engine run may render a chain while it changes (an input-monitoring run among them); the
// monitoring run starts again when the change is done.
struct ChainChange {
    ChainChange()
    {
        if (gTransportRunning) StopTransport();
        StopAudioEngine();
    }
    ~ChainChange() { StartMonitorEngine(); }
};

// After a track's chain changed: while the chain holds an instrument (and the track is no audio
// track) its entry in the table names the chain's first instance, under `id` when that is free
// or the chain's own (else a new one), and the track plays into it.
void RewireTrackInstrument(TrackRecord* track, SInt32 id)
{
    PluginInstance* head = TrackChain(track);
    if (IsAudioTrackRecord(track) || !ChainHasInstrument(head)) return;
    if (const PluginTableEntry* e = FindPluginTableEntryById(id, kPluginEntryGone); e && FindPluginInstanceById(id) != head)
        id = 0;  // another track's instrument keeps its id
    if (RegisterPluginInstance(head, &id, TrackOwner(track)) != noErr) return;
    track->portKind = kPluginPortKind;
    track->portChannel = static_cast<UInt8>(id);
    track->playFlags &= static_cast<UInt8>(~kTrackBound);
    if (track->kind == 0) track->kind = 3;
    SetTrackSendRoutine(track, nullptr);
}

// The id of the chain's entry in the table, 0 when it has none.
SInt32 ChainEntryId(const PluginInstance* head)
{
    const PluginTableEntry* e = FindPluginTableEntry(head);
    return e ? e->id : 0;
}

}  // namespace

// ---- The recent list and the lists of the database ------------------------------------------

void NoteRecentPlugin(SInt32 infoIndex)
{
    const PluginInfo* r = PluginInfoAt(infoIndex);
    if (!r) return;
    RecentPlugin kept[kRecentPluginCount] = {};
    int n = 0;
    kept[n++] = RecentPlugin{r->uniqueId, r->type, 0, {0, 0}, infoIndex};
    for (const RecentPlugin& e : gRecentPlugins) {
        if (n == kRecentPluginCount) break;
        if (e.uniqueId == 0 || (e.uniqueId == r->uniqueId && e.type == r->type)) continue;
        kept[n++] = e;
    }
    std::memcpy(gRecentPlugins, kept, sizeof kept);
    StoreRecentPlugins();
}

void StoreRecentPlugins()
{
    Handle h = NewHandle(sizeof gRecentPlugins);
    if (!h) return;
    std::memcpy(*h, gRecentPlugins, sizeof gRecentPlugins);
    // The resource is written and detached again: the block stays ours.
    WriteBmidResource(h, kRecentPluginsId, reinterpret_cast<ConstStr255Param>("\x0E" "Recent Plug-ins"), true);
    DisposeHandle(h);
    UseAppResFile();
}

void LoadRecentPlugins()
{
    std::memset(gRecentPlugins, 0, sizeof gRecentPlugins);
    if (!UsePrefsResFile()) return;
    if (Handle h = Get1Resource(kBmid, kRecentPluginsId)) {
        std::memcpy(gRecentPlugins, *h, std::min<size_t>(sizeof gRecentPlugins, static_cast<size_t>(GetHandleSize(h))));
        ReleaseResource(h);
    }
    UseAppResFile();
    for (RecentPlugin& e : gRecentPlugins) {
        if (e.uniqueId == 0) continue;
        SInt32 found = 0;
        FindRecordByUniqueId(&found, nullptr, e.uniqueId);
        e.unresolved = found ? 0 : 1;
        e.index = found ? found - 1 : -1;
    }
}

std::vector<SInt32> RecentPluginList()
{
    std::vector<SInt32> list;
    for (const RecentPlugin& e : gRecentPlugins)
        if (e.uniqueId != 0 && !e.unresolved && PluginInfoAt(e.index) && PluginInfoAt(e.index)->uniqueId == e.uniqueId)
            list.push_back(e.index);
    return list;
}

std::vector<SInt32> LatestUsedPlugins()
{
    std::vector<SInt32> list;
    double below = 1.8e307;
    for (int step = 0; step < kListSteps; ++step) {
        SInt32 best = -1;
        for (SInt32 i = 0; i < PluginCount(); ++i) {
            const PluginInfo* r = PluginInfoAt(i);
            if (Hidden(r) || r->lastUse <= 0 || r->lastUse > below) continue;
            // Records of the same time as the last one taken follow it, each once.
            if (r->lastUse == below && std::find(list.begin(), list.end(), i) != list.end()) continue;
            if (r->lastUse == below || best < 0 || r->lastUse > PluginInfoAt(best)->lastUse ||
                (r->lastUse == PluginInfoAt(best)->lastUse && std::find(list.begin(), list.end(), best) != list.end()))
                if (std::find(list.begin(), list.end(), i) == list.end()) best = i;
        }
        if (best < 0) break;
        list.push_back(best);
        below = PluginInfoAt(best)->lastUse;
    }
    return list;
}

std::vector<SInt32> MostUsedPlugins()
{
    std::vector<SInt32> list;
    UInt64 below = UINT64_MAX;
    while (list.size() < static_cast<size_t>(kListSteps)) {
        SInt32 best = -1;
        for (SInt32 i = 0; i < PluginCount(); ++i) {
            const PluginInfo* r = PluginInfoAt(i);
            if (Hidden(r) || r->useCount == 0 || r->useCount > below) continue;
            if (std::find(list.begin(), list.end(), i) != list.end()) continue;
            if (best < 0 || r->useCount > PluginInfoAt(best)->useCount) best = i;
        }
        if (best < 0) break;
        list.push_back(best);
        below = PluginInfoAt(best)->useCount;
    }
    return list;
}

bool IsEffectRecord(const PluginInfo* r)
{
    if (!r) return false;
    if (r->type == 3 || r->type == 6 || r->type == 8 || r->type == 12) return false;
    return !(IsInstrumentRecord(r) && r->inputs <= 0);
}

// ---- The chooser ----------------------------------------------------------------------------

PluginInstance* TrackChain(const TrackRecord* t) { return t ? GetLiveChain(t->audio.get()) : nullptr; }

bool IsAudioTrackRecord(const TrackRecord* t) { return t && t->kind == 1; }

void ForEachPluginOutput(const PluginInstance* instance, PluginOutputFn fn, void* arg)
{
    if (!instance) instance = TrackChain(gCurrentTrack);
    const AudioDriver* d = CurrentAudioDriver();
    if (!instance || !fn || !d) return;
    fn(arg, d->id, 0, 0);
}

void ShowPluginOrTarget(PluginInstance* instance)
{
    if (instance && (instance->flags & 0x04)) {
        OpenPluginEditor(instance, nullptr, nullptr, -1, true);
        return;
    }
    if (gEffectsWindow && gEffectsWindow->window) ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL);
}

std::string PluginInstanceName(const PluginInstance* p)
{
    const PluginInfo* r = p ? GetPluginInfo(p) : nullptr;
    return r ? PluginInfoName(r) : std::string("--");
}

std::vector<ChooserItem> BuildChooserItems(TrackRecord* track, const ChooserRequest& request)
{
    std::vector<ChooserItem> items;
    const bool channel = request.channel >= 0;
    PluginInstance* head = channel ? ChannelChain(request.channel) : TrackChain(track);
    const SInt32 count = CountPluginChain(head);
    UInt8 mode = gChooserViewMode >= 1 && gChooserViewMode <= 4 ? gChooserViewMode : 1;
    if (request.returnOnly && mode <= 2) mode = static_cast<UInt8>(mode + 2);
    // What the chooser lists: instruments for a track, everything once the chain plays MIDI and
    // something goes next to it.
    int f = request.add || mode == 3 ? 2 : 0;
    if (mode == 4 && !request.add) f = 2;
    // An audio track's chain processes its audio: effects, and instruments that take audio in.
    if (channel || IsAudioTrackRecord(track)) f = 1;
    if (!channel && head && (request.add || count >= 2))
        for (PluginInstance* p = head; p; p = p->next)
            if (p->wantsMidi) f = 2;
    items.push_back({ChooserItem::kTitle, f == 0 ? "Select a Soft-Synth" : "Select a Plug-In", -1, false, false});
    if (count <= 1) {
        const std::string name = count == 1 ? " " + PluginInstanceName(head) : std::string();
        items.push_back({ChooserItem::kEdit, "Edit" + name, 0, count == 1, false});
        items.push_back({ChooserItem::kClear, "Clear" + name, 0, count == 1, false});
    } else {
        SInt32 n = 0;
        for (PluginInstance* p = head; p; p = p->next, ++n)
            items.push_back({ChooserItem::kEdit, "Edit " + std::to_string(n + 1) + ": " + PluginInstanceName(p), n, true, false});
        n = 0;
        for (PluginInstance* p = head; p; p = p->next, ++n)
            items.push_back({ChooserItem::kClear, "Clear " + std::to_string(n + 1) + ": " + PluginInstanceName(p), n, true, false});
    }
    items.push_back({ChooserItem::kSeparator, "-", -1, false, false});
    static const char* const views[] = {"By Category", "By Manufacturer", "All By Category", "All By Manufacturer"};
    for (int v = 1; v <= 4; ++v) items.push_back({ChooserItem::kView, std::string("View ") + views[v - 1], v, true, v == mode});
    // The recently instantiated, the latest used and the most used plug-ins, each a headed group
    // of the ones this chooser lists.
    const std::pair<const char*, std::vector<SInt32>> lists[] = {{"Recently Instantiated", RecentPluginList()},
                                                                 {"Recently Discovered", LatestUsedPlugins()},
                                                                 {"Most Instantiated", MostUsedPlugins()}};
    for (const auto& [heading, list] : lists) {
        std::vector<SInt32> shown;
        for (SInt32 i : list)
            if (Listed(PluginInfoAt(i), f)) shown.push_back(i);
        if (shown.empty()) continue;
        items.push_back({ChooserItem::kSeparator, "-", -1, false, false});
        items.push_back({ChooserItem::kHeader, heading, -1, false, false});
        for (SInt32 i : shown) {
            const PluginInfo* r = PluginInfoAt(i);
            items.push_back({ChooserItem::kPlugin, PluginInfoName(r), i, Loadable(r), InChain(head, i)});
        }
    }
    // The whole database, grouped by category or by manufacturer, the groups in name order.
    const bool byMaker = mode == 2 || mode == 4;
    std::map<std::string, std::vector<SInt32>> groups;
    for (SInt32 i = 0; i < PluginCount(); ++i) {
        const PluginInfo* r = PluginInfoAt(i);
        if (!Listed(r, f)) continue;
        groups[byMaker ? Manufacturer(r) : CategoryOf(r)].push_back(i);
    }
    for (const auto& [name, members] : groups) {
        items.push_back({ChooserItem::kSeparator, "-", -1, false, false});
        items.push_back({ChooserItem::kHeader, name, -1, false, false});
        for (SInt32 i : members) {
            const PluginInfo* r = PluginInfoAt(i);
            const bool loadable = Loadable(r);
            items.push_back({ChooserItem::kPlugin, PluginInfoName(r) + (loadable ? "..." : " (not loadable)"), i, loadable,
                             InChain(head, i)});
        }
    }
    return items;
}

SInt32 ShowPluginChooser(short h, short v, TrackRecord* track, const ChooserRequest& request)
{
    const bool channel = request.channel >= 0;
    if (!gPluginDatabase || (!track && !channel)) return -1;
    const std::vector<ChooserItem> items = BuildChooserItems(track, request);
    BeginPopupMenu();
    for (size_t i = 0; i < items.size(); ++i) {
        AppendPopupItemC(items[i].text.c_str());
        const int n = static_cast<int>(i);  // the pop-up counts its items from 0
        if (!items[i].enabled) DisablePopupItem(n);
        if (items[i].checked) CheckPopupItem(n);
        if (items[i].kind == ChooserItem::kHeader) SetPopupItemItalic(n);
    }
    SetPopupItemsPerColumn(28);
    if (!RunPopupMenu(h, v, 0, true)) return -1;
    const int chosen = PopupChoice();
    if (chosen < 0 || static_cast<size_t>(chosen) >= items.size()) return -1;
    const ChooserItem& item = items[static_cast<size_t>(chosen)];
    switch (item.kind) {
    case ChooserItem::kView: gChooserViewMode = static_cast<UInt8>(item.value); return -1;
    case ChooserItem::kClear:
        if (channel) {
            // One Undo step: the mixer's snapshot keeps the removed plug-in alive meanwhile.
            DoUndoableTimeEdit(BeginInsertPluginUndo);
            RemovePluginFromChannel(request.channel, item.value);
            return -1;
        }
        // Undo gives the removed plug-in back (the undo history keeps it alive meanwhile).
        if (track == gCurrentTrack) DoUndoableTimeEdit(BeginInsertPluginUndo);
        RemovePluginFromTrack(track, item.value);
        return -1;
    case ChooserItem::kEdit:
        ShowPluginOrTarget(GetPluginChainItem(channel ? ChannelChain(request.channel) : TrackChain(track), item.value));
        return -1;
    case ChooserItem::kPlugin: break;
    default: return -1;
    }
    if (request.returnOnly) return item.value;
    if (channel) {
        if (!request.add && InChain(ChannelChain(request.channel), item.value)) return item.value;
        // Undo gives the channel its former chain back, the same instances.
        DoUndoableTimeEdit(BeginInsertPluginUndo);
        InsertPluginOnChannel(request.channel, item.value, request.add);
        return item.value;
    }
    if (!request.add && InChain(TrackChain(track), item.value)) {
        if (gEffectsWindow && gEffectsWindow->window) ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL);
        return item.value;
    }
    if (track == gCurrentTrack) DoUndoableEditCurrentTrack(BeginInsertPluginUndo);
    InsertPluginOnTrack(track, item.value, request.add);
    return item.value;
}

// ---- Insertion and removal ------------------------------------------------------------------

OSErr InsertPluginOnTrack(TrackRecord* track, SInt32 infoIndex, bool add)
{
    const PluginInfo* r = PluginInfoAt(infoIndex);
    if (!track || !r) return paramErr;
    const ChainChange change;
    Handle state = EnsureTrackAudioState(track);
    if (!state) return memFullErr;
    PluginInstance* head = GetLiveChain(state);
    if (!add) {
        // The plug-ins go, and their automation with them.
        if (head) FollowChain(track, [](SInt32) { return -1; });
        CloseChain(head);
        head = nullptr;
        SetLiveChain(state, nullptr);
    }
    const bool hadInstrument = ChainHasInstrument(head);
    const SInt32 before = CountPluginChain(head);
    const OSErr e = LoadPlugin(&head, infoIndex, 0, DeviceRate(), 0);
    if ((e != noErr && e != kPluginNoInputsInChain) || CountPluginChain(head) == before) {
        SetLiveChain(state, head);
        return e != noErr ? e : kPluginLoadFailed;
    }
    PrepareChain(head, DeviceRate(), DeviceBlock());
    SetLiveChain(state, head);
    NoteRecentPlugin(infoIndex);
    // An instrument that is the chain's first gets an entry of the plug-in table, and the track
    // plays into it: output port kind 20, the entry's id as the port. An audio track keeps its
    // audio output: its chain is an insert on what it plays.
    const bool firstInstrument = IsInstrumentRecord(r) && !hadInstrument && !IsAudioTrackRecord(track);
    const bool named = FindPluginTableEntry(head) ||
                       (track->portKind == kPluginPortKind && FindPluginTableEntryById(track->portChannel, kPluginEntryGone));
    if (!IsAudioTrackRecord(track) && (firstInstrument || named)) {
        SInt32 id = track->portKind == kPluginPortKind ? track->portChannel : 0;
        if (PluginTableEntry* old = FindPluginTableEntryById(id, 0); old && !(old->flags & kPluginEntryGone) &&
                                                                   FindPluginInstanceById(id) != head)
            id = 0;  // another track's instrument keeps its id
        if (RegisterPluginInstance(head, &id, TrackOwner(track)) == noErr &&
            (firstInstrument || track->portKind == kPluginPortKind)) {
            // The track plays straight into the instrument, no longer through its mixer channels.
            track->portKind = kPluginPortKind;
            track->portChannel = static_cast<UInt8>(id);
            track->playFlags &= static_cast<UInt8>(~kTrackBound);
            if (track->kind == 0) track->kind = 3;  // a track rendered by a plug-in, as a read song has it
            SetTrackSendRoutine(track, nullptr);
        }
    }
    // What is played in follows an armed track to its new port.
    RouteThruToArmedTracks();
    MarkDocumentDirty();
    RedrawPluginViews();
    // A track with audio under a plug-in that takes none in no longer plays its audio.
    if (r->inputs == 0 && RegionListHasAudio(GetBlockSlot(state, kAudioStateRegions))) {
        Str255 text;
        CToPString("This track contains audio but the plug-in just loaded has no audio inputs. Remove plug-in or undo to "
                   "access audio.",
                   text);
        ShowErrorAlert(text);
    }
    return e;
}

void RemovePluginFromTrack(TrackRecord* track, SInt32 n)
{
    Handle state = track ? track->audio.get() : nullptr;
    PluginInstance* head = GetLiveChain(state);
    if (!head || n < 0 || n >= CountPluginChain(head)) return;
    const ChainChange change;
    PluginInstance* victim = GetPluginChainItem(head, n);
    const bool wasFirst = n == 0;
    MarkEntriesOfInstanceGone(victim);
    SInt32 freed = 0;
    head = RemoveChainItem(head, n, &freed, false);
    SetLiveChain(state, head);
    FollowChain(track, [n](SInt32 p) { return PlaceAfterRemoval(p, n); });
    // The entry follows the chain's new first instance while an instrument stays in it.
    if (wasFirst && head && track->portKind == kPluginPortKind) {
        if (ChainHasInstrument(head)) {
            SInt32 id = track->portChannel;
            RegisterPluginInstance(head, &id, TrackOwner(track));
            track->portChannel = static_cast<UInt8>(id);
        }
    }
    RouteThruToArmedTracks();
    MarkDocumentDirty();
    RedrawPluginViews();
}

namespace {

Handle ChannelState(SInt32 channel, bool make)
{
    MixerChannel* mc = channel >= 0 ? MixerChannelAt(static_cast<UInt32>(channel)) : nullptr;
    if (!mc) return nullptr;
    Handle state = mc->audioState.get();
    if (!state && make) {
        state = NewChannelAudioState();
        if (state) mc->audioState.set(state);
    }
    return state;
}

void RedrawMixerStrips()
{
    gWindowDirtyBits |= 1u << kMixerKind;
    if (gMixerWindow && gMixerWindow->window) InvalidateRect(gMixerWindow->window, nullptr, FALSE);
}

}  // namespace

PluginInstance* ChannelChain(SInt32 channel) { return GetLiveChain(ChannelState(channel, false)); }

OSErr InsertPluginOnChannel(SInt32 channel, SInt32 infoIndex, bool add)
{
    const PluginInfo* r = PluginInfoAt(infoIndex);
    if (!r || channel < 0 || !MixerChannelAt(static_cast<UInt32>(channel))) return paramErr;
    if (IsInstrumentRecord(r) && r->inputs == 0) return paramErr;
    const ChainChange change;
    Handle state = ChannelState(channel, true);
    if (!state) return memFullErr;
    PluginInstance* head = GetLiveChain(state);
    if (!add) {
        CloseChain(head);
        head = nullptr;
        SetLiveChain(state, nullptr);
    }
    const SInt32 before = CountPluginChain(head);
    const OSErr e = LoadPlugin(&head, infoIndex, 0, DeviceRate(), 0);
    SetLiveChain(state, head);
    if ((e != noErr && e != kPluginNoInputsInChain) || CountPluginChain(head) == before) return e != noErr ? e : kPluginLoadFailed;
    PrepareChain(head, DeviceRate(), DeviceBlock());
    NoteRecentPlugin(infoIndex);
    MarkDocumentDirty();
    RedrawPluginViews();
    RedrawMixerStrips();
    return e;
}

void RemovePluginFromChannel(SInt32 channel, SInt32 n)
{
    Handle state = ChannelState(channel, false);
    PluginInstance* head = GetLiveChain(state);
    if (!head || n < 0 || n >= CountPluginChain(head)) return;
    const ChainChange change;
    SInt32 freed = 0;
    head = RemoveChainItem(head, n, &freed, false);
    SetLiveChain(state, head);
    MarkDocumentDirty();
    RedrawPluginViews();
    RedrawMixerStrips();
}

SInt32 FindFreeAuxBus(bool includeHidden)
{
    for (UInt32 i = 0; i < gAuxChannelCount; ++i) {
        const UInt32 index = gMainChannelCount + i;
        const MixerChannel* mc = MixerChannelAt(index);
        if (!mc || (mc->hidden && !includeHidden)) continue;
        if (!ChannelChain(static_cast<SInt32>(index))) return static_cast<SInt32>(index);
    }
    return -1;
}

bool CanUseAuxBus() { return FindFreeAuxBus(false) >= 0; }

OSErr InsertPluginOnFreeAuxBus(SInt32 infoIndex)
{
    const PluginInfo* r = PluginInfoAt(infoIndex);
    const SInt32 bus = FindFreeAuxBus(false);
    if (!r || bus < 0 || (IsInstrumentRecord(r) && r->inputs == 0)) return paramErr;
    DoUndoableTimeEdit(BeginInsertPluginUndo);
    const OSErr e = InsertPluginOnChannel(bus, infoIndex, false);
    // The Effects/Synths window shows the bus's chain.
    if (e == noErr) SetEffectsTargetChannel(bus);
    return e;
}

// ---- Moves between chains --------------------------------------------------------------------

OSErr MovePluginInChain(TrackRecord* track, SInt32 from, SInt32 to)
{
    PluginInstance* head = TrackChain(track);
    const SInt32 n = CountPluginChain(head);
    if (from < 0 || from >= n) return paramErr;
    to = std::clamp<SInt32>(to, 0, n - 1);
    if (to == from) return kPluginDropRefused;
    const ChainChange change;
    const SInt32 id = ChainEntryId(head);
    if (id) MarkEntriesOfInstanceGone(head);
    const OSErr e = MoveChainItems(&head, from, to);
    SetLiveChain(track->audio.get(), head);
    FollowChain(track, [from, to](SInt32 p) { return PlaceAfterMove(p, from, to); });
    RewireTrackInstrument(track, id);
    MarkDocumentDirty();
    RedrawPluginViews();
    return e;
}

bool TrackTakesPlugin(const TrackRecord* track, const PluginInstance* instance)
{
    const PluginInfo* r = GetPluginInfo(instance);
    if (!track || !r) return false;
    // As the track's chooser would list it: an audio track takes effects, a track without a
    // chain an instrument, a chain anything.
    if (IsAudioTrackRecord(track)) return IsEffectRecord(r);
    return TrackChain(track) || IsInstrumentRecord(r);
}

OSErr MovePluginToTrack(TrackRecord* from, SInt32 index, TrackRecord* to)
{
    PluginInstance* head = TrackChain(from);
    PluginInstance* moving = GetPluginChainItem(head, index);
    if (!moving || !to || to == from || !TrackTakesPlugin(to, moving)) return kPluginDropRefused;
    const ChainChange change;
    Handle state = EnsureTrackAudioState(to);
    if (!state) return memFullErr;
    const bool destinationHadChain = TrackChain(to) != nullptr;
    // The source's entry is taken down while its chain changes, and given again below.
    const SInt32 sourceId = ChainEntryId(head);
    if (sourceId) MarkEntriesOfInstanceGone(head);
    if (index == 0) {
        head = moving->next;
    } else {
        GetPluginChainItem(head, index - 1)->next = moving->next;
    }
    moving->next = nullptr;
    SetLiveChain(from->audio.get(), head);
    // The source chain's reference goes with the instance: the destination takes one, the
    // source's is let go (the instance stays open).
    PluginInstance* destination = TrackChain(to);
    const SInt32 place = CountPluginChain(destination);
    AppendToChain(moving, &destination);
    ReleasePluginInstance(moving);
    SetLiveChain(state, destination);
    // Its automation goes along, to its place at the end of the destination's chain.
    if (const OSErr e = HandPluginPoints(from->audio.get(), index, state, place); e != noErr) ReportError(e);
    FollowChainChange(from->number, [index](SInt32 p) { return PlaceAfterRemoval(p, index); });
    // The source keeps its id while an instrument stays in it; an instrument that leaves it
    // alone takes the id along to a track that had no chain, so that the tracks that play into
    // that id go on playing it.
    const bool sourceKeepsInstrument = ChainHasInstrument(head);
    if (sourceKeepsInstrument) RewireTrackInstrument(from, sourceId);
    const SInt32 destinationId = destinationHadChain ? ChainEntryId(destination)
                                 : sourceKeepsInstrument ? 0
                                                         : sourceId;
    RewireTrackInstrument(to, destinationId);
    RouteThruToArmedTracks();
    MarkDocumentDirty();
    RedrawPluginViews();
    return noErr;
}
