// Live and stored plug-in chains of the song's audio states, and making a read song's plug-ins.

#include "plugins/PluginChains.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "audio/RunControl.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

namespace {

constexpr UInt32 kLiveMagic = 0x564C4348;  // 'VLCH'
constexpr SInt32 kDefaultBlock = 512;

struct LiveBlock {
    UInt32 magic;
    UInt32 reserved;
    PluginInstance* head;
};

// The live blocks this process made: a block read from a file can never pass for one, whatever
// its bytes.
std::unordered_set<Handle>& LiveBlocks()
{
    static std::unordered_set<Handle> blocks;
    return blocks;
}

bool IsState(Handle s) { return s && GetHandleSize(s) >= kChannelAudioStateSize; }
UInt8 Flags(Handle s) { return static_cast<UInt8>((*s)[kAudioStateFlags]); }
void SetFlags(Handle s, UInt8 f) { (*s)[kAudioStateFlags] = static_cast<char>(f); }

void PutBE(std::vector<UInt8>& v, UInt32 x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<UInt8>(x >> (24 - 8 * i)));
}

UInt32 GetBE(const UInt8* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }

// The record for a stored plug-in: the one with its unique id and name, else the first with its
// id; -1 when the database has none.
SInt32 FindStoredRecord(UInt32 uniqueId, const std::string& name)
{
    SInt32 byId = -1;
    for (SInt32 i = 0; i < PluginCount(); ++i) {
        const PluginInfo* r = PluginInfoAt(i);
        if (!r || r->uniqueId != uniqueId || r->type == kPluginTypeInvalid) continue;
        if (PluginInfoName(r) == name) return i;
        if (byId < 0) byId = i;
    }
    return byId;
}

}  // namespace

bool IsLiveChainBlock(Handle block)
{
    if (!block || !LiveBlocks().count(block) || GetHandleSize(block) != static_cast<Size>(sizeof(LiveBlock))) return false;
    UInt32 magic;
    std::memcpy(&magic, *block, 4);
    return magic == kLiveMagic;
}

PluginInstance* GetLiveChain(Handle s)
{
    if (!IsState(s) || (Flags(s) & kAudioChainDuplicated)) return nullptr;
    Handle b = GetBlockSlot(s, kAudioStatePluginChain);
    if (!IsLiveChainBlock(b)) return nullptr;
    LiveBlock live;
    std::memcpy(&live, *b, sizeof live);
    return live.head;
}

bool HasStoredChain(Handle s)
{
    return IsState(s) && (Flags(s) & kAudioChainDuplicated) && GetBlockSlot(s, kAudioStatePluginChain);
}

void SetLiveChain(Handle s, PluginInstance* head)
{
    if (!IsState(s)) return;
    Handle b = GetBlockSlot(s, kAudioStatePluginChain);
    if (!head) {
        LiveBlocks().erase(b);
        DisposeHandle(b);
        SetBlockSlot(s, kAudioStatePluginChain, nullptr);
        SetFlags(s, static_cast<UInt8>(Flags(s) & ~kAudioChainDuplicated));
        return;
    }
    if (!IsLiveChainBlock(b) || (Flags(s) & kAudioChainDuplicated)) {
        LiveBlocks().erase(b);
        DisposeHandle(b);
        b = NewHandleClear(sizeof(LiveBlock));
        SetBlockSlot(s, kAudioStatePluginChain, b);
        if (!b) return;
        LiveBlocks().insert(b);
    }
    LiveBlock live{kLiveMagic, 0, head};
    std::memcpy(*b, &live, sizeof live);
    SetFlags(s, static_cast<UInt8>(Flags(s) & ~kAudioChainDuplicated));
}

namespace {

constexpr UInt32 kSnapshotMagic = 0x56534E50;  // 'VSNP'

// A chain snapshot: the instances of a chain in order with their bypass bytes. It keeps the
// instances alive (one reference and one undo reference each) and out of the engine, which
// only runs live chains.
struct SnapshotEntry {
    PluginInstance* instance;
    SInt32 position;
    UInt8 bypass;
    UInt8 pad[3];
};
struct SnapshotHeader {
    UInt32 magic;
    UInt32 count;
};

std::unordered_set<Handle>& Snapshots()
{
    static std::unordered_set<Handle> blocks;
    return blocks;
}

bool IsSnapshotBlock(Handle block)
{
    if (!block || !Snapshots().count(block) || GetHandleSize(block) < static_cast<Size>(sizeof(SnapshotHeader))) return false;
    SnapshotHeader h;
    std::memcpy(&h, *block, sizeof h);
    return h.magic == kSnapshotMagic &&
           GetHandleSize(block) == static_cast<Size>(sizeof h + h.count * sizeof(SnapshotEntry));
}

std::vector<SnapshotEntry> SnapshotEntries(Handle block)
{
    SnapshotHeader h;
    std::memcpy(&h, *block, sizeof h);
    std::vector<SnapshotEntry> v(h.count);
    if (h.count) std::memcpy(v.data(), *block + sizeof h, h.count * sizeof(SnapshotEntry));
    return v;
}

Handle NewSnapshot(const std::vector<SnapshotEntry>& entries)
{
    const SnapshotHeader h{kSnapshotMagic, static_cast<UInt32>(entries.size())};
    Handle b = NewHandle(static_cast<Size>(sizeof h + entries.size() * sizeof(SnapshotEntry)));
    if (!b) return nullptr;
    std::memcpy(*b, &h, sizeof h);
    if (!entries.empty()) std::memcpy(*b + sizeof h, entries.data(), entries.size() * sizeof(SnapshotEntry));
    Snapshots().insert(b);
    for (const SnapshotEntry& e : entries) {
        ++e.instance->refCount;
        ++e.instance->undoRefs;
    }
    return b;
}

Handle NewLiveBlock(PluginInstance* head)
{
    Handle b = NewHandleClear(sizeof(LiveBlock));
    if (!b) return nullptr;
    LiveBlock live{kLiveMagic, 0, head};
    std::memcpy(*b, &live, sizeof live);
    LiveBlocks().insert(b);
    return b;
}

Handle CopyBytes(Handle h)
{
    if (!h) return nullptr;
    Handle copy = h;
    return HandToHand(&copy) == noErr ? copy : nullptr;
}

}  // namespace

Handle SnapshotChain(PluginInstance* head)
{
    std::vector<SnapshotEntry> entries;
    SInt32 n = 0;
    for (PluginInstance* p = head; p; p = p->next) entries.push_back({p, n++, p->bypass, {}});
    return NewSnapshot(entries);
}

Handle MakePluginChainStash(Handle chain)
{
    if (IsLiveChainBlock(chain)) {
        LiveBlock live;
        std::memcpy(&live, *chain, sizeof live);
        return SnapshotChain(live.head);
    }
    if (IsSnapshotBlock(chain)) return NewSnapshot(SnapshotEntries(chain));
    // Stored data stays stored data.
    return CopyBytes(chain);
}

Handle RebuildChainFromStash(Handle stash)
{
    if (IsSnapshotBlock(stash)) {
        // The same instances, linked again in their order, with their bypass as it was.
        const std::vector<SnapshotEntry> entries = SnapshotEntries(stash);
        if (entries.empty()) return nullptr;
        Handle b = NewLiveBlock(entries.front().instance);
        if (!b) return nullptr;
        for (size_t i = 0; i < entries.size(); ++i) {
            PluginInstance* p = entries[i].instance;
            p->next = i + 1 < entries.size() ? entries[i + 1].instance : nullptr;
            p->bypass = entries[i].bypass;
            ++p->refCount;
        }
        StampChain(entries.front().instance, 0, nullptr);
        return b;
    }
    if (IsLiveChainBlock(stash)) {
        LiveBlock live;
        std::memcpy(&live, *stash, sizeof live);
        for (PluginInstance* p = live.head; p; p = p->next) ++p->refCount;
        return NewLiveBlock(live.head);
    }
    // Stored data: its plug-ins made anew.
    UInt32 count = 0;
    PluginInstance* head = InstantiateStoredChain(stash, 44100.0, kDefaultBlock, &count);
    return head ? NewLiveBlock(head) : CopyBytes(stash);
}

void ReleasePluginStash(Handle block)
{
    if (!block) return;
    std::vector<PluginInstance*> release;
    if (IsSnapshotBlock(block)) {
        for (const SnapshotEntry& e : SnapshotEntries(block)) {
            if (e.instance->undoRefs > 0) --e.instance->undoRefs;
            release.push_back(e.instance);
        }
        Snapshots().erase(block);
    } else if (IsLiveChainBlock(block)) {
        LiveBlock live;
        std::memcpy(&live, *block, sizeof live);
        for (PluginInstance* p = live.head; p; p = p->next) release.push_back(p);
        LiveBlocks().erase(block);
    }
    DisposeHandle(block);
    // An instance whose last reference goes is unlinked from whatever chain it was in first.
    for (PluginInstance* p : release)
        if (p->refCount <= 1) p->next = nullptr;
    for (PluginInstance* p : release) ReleasePluginInstance(p);
}

Handle DuplicatePluginChain(Handle chain)
{
    // A duplicate is the chain's stored data (new instances with the same settings), made into
    // plug-ins of its own when the copy is rebuilt or the song's plug-ins are made.
    if (IsLiveChainBlock(chain)) {
        LiveBlock live;
        std::memcpy(&live, *chain, sizeof live);
        return SerializeChain(live.head);
    }
    if (IsSnapshotBlock(chain)) {
        const std::vector<SnapshotEntry> entries = SnapshotEntries(chain);
        return entries.empty() ? nullptr : SerializeChain(entries.front().instance);
    }
    return CopyBytes(chain);
}

bool IsChainSnapshot(Handle block) { return IsSnapshotBlock(block); }

void GiveCopyItsOwnChain(Handle s)
{
    if (!IsState(s) || !(Flags(s) & kAudioChainStashed)) return;
    Handle stash = GetBlockSlot(s, kAudioStatePluginChain);
    Handle stored = stash ? DuplicatePluginChain(stash) : nullptr;
    ReleasePluginStash(stash);
    SetBlockSlot(s, kAudioStatePluginChain, nullptr);
    SetFlags(s, static_cast<UInt8>(Flags(s) & ~(kAudioChainStashed | kAudioChainDuplicated)));
    if (!stored) return;
    float rate = 44100.0f;
    std::memcpy(&rate, *s + kAudioStateRate, 4);
    UInt32 count = 0;
    if (PluginInstance* head = InstantiateStoredChain(stored, rate > 0 ? rate : 44100.0, kDefaultBlock, &count)) {
        DisposeHandle(stored);
        SetLiveChain(s, head);
        return;
    }
    SetBlockSlot(s, kAudioStatePluginChain, stored);
    SetFlags(s, static_cast<UInt8>(Flags(s) | kAudioChainDuplicated));
}

Handle NewChannelAudioState()
{
    Handle s = NewHandleClear(kChannelAudioStateSize);
    if (!s) return nullptr;
    const float rate = 44100.0f;
    std::memcpy(*s + kAudioStateRate, &rate, 4);
    return s;
}

Handle EnsureTrackAudioState(TrackRecord* t)
{
    if (!t) return nullptr;
    if (Handle s = t->audio.get(); IsState(s)) return s;
    Handle s = NewChannelAudioState();
    if (s) t->audio.set(s);
    return s;
}

namespace {

constexpr UInt32 kStoredBypassed = 0x01;
constexpr UInt32 kStoredChunk = 0x02;
constexpr UInt32 kStoredProgram = 0x04;
constexpr UInt32 kStoredEditor = 0x08;  // the editor window's place follows

void PutParameters(std::vector<UInt8>& v, AEffect* e)
{
    for (VstInt32 i = 0; e && e->getParameter && i < e->numParams && v.size() < kMaxStoredPluginState; ++i) {
        const float f = e->getParameter(e, i);
        UInt32 bits;
        std::memcpy(&bits, &f, 4);
        PutBE(v, bits);
    }
}

// The stored parameter values set again where they differ from the instance's own: some
// plug-ins do not take back every value they report (an output value among them).
void SetStoredParameters(AEffect* fx, const std::vector<UInt8>& values)
{
    if (!fx || !fx->setParameter) return;
    for (size_t k = 0; k + 4 <= values.size() && static_cast<VstInt32>(k / 4) < fx->numParams; k += 4) {
        const UInt32 bits = GetBE(values.data() + k);
        float f;
        std::memcpy(&f, &bits, 4);
        const VstInt32 index = static_cast<VstInt32>(k / 4);
        if (fx->getParameter && fx->getParameter(fx, index) == f) continue;
        fx->setParameter(fx, index, f);
    }
}

}  // namespace

Handle SerializeChain(PluginInstance* head)
{
    if (!head) return nullptr;
    std::vector<UInt8> v;
    PutBE(v, static_cast<UInt32>(CountPluginChain(head)));
    for (PluginInstance* p = head; p; p = p->next) {
        const PluginInfo* info = GetPluginInfo(p);
        AEffect* e = p->effect;
        PutBE(v, e ? static_cast<UInt32>(e->uniqueID) : info ? info->uniqueId : 0);
        const bool chunk = e && (e->flags & effFlagsProgramChunks);
        SInt16 position[2] = {}, size[2] = {};
        UInt16 stacking = 0;
        const bool editor = GetEditorPlacement(p, position, size, &stacking);
        PutBE(v, (p->bypass ? kStoredBypassed : 0u) | (chunk ? kStoredChunk : 0u) | kStoredProgram |
                     (editor ? kStoredEditor : 0u));
        UInt8 name[64] = {};
        const std::string text = info ? PluginInfoName(info) : std::string();
        name[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 63));
        std::memcpy(name + 1, text.data(), name[0]);
        v.insert(v.end(), name, name + 64);
        std::vector<UInt8> state;
        if (chunk) {
            void* data = nullptr;
            const VstIntPtr n = PluginDispatch(p, effGetChunk, 0, 0, &data);
            if (data && n > 0 && static_cast<UInt64>(n) <= kMaxStoredPluginState)
                state.assign(static_cast<UInt8*>(data), static_cast<UInt8*>(data) + n);
        } else {
            PutParameters(state, e);
        }
        PutBE(v, static_cast<UInt32>(state.size()));
        v.insert(v.end(), state.begin(), state.end());
        // The program the plug-in plays, and beside a chunk the parameter values too: a chunk
        // need not hold the current program, nor every value.
        const SInt32 program = e && e->numPrograms > 0 ? static_cast<SInt32>(PluginDispatch(p, effGetProgram)) : -1;
        PutBE(v, static_cast<UInt32>(program));
        std::vector<UInt8> values;
        if (chunk) PutParameters(values, e);
        PutBE(v, static_cast<UInt32>(values.size() / 4));
        v.insert(v.end(), values.begin(), values.end());
        if (editor) {
            PutBE(v, UInt32(UInt16(position[0])) << 16 | UInt16(position[1]));
            PutBE(v, UInt32(UInt16(size[0])) << 16 | UInt16(size[1]));
            PutBE(v, stacking);
        }
    }
    Handle h = NewHandle(static_cast<Size>(v.size()));
    if (!h) return nullptr;
    std::memcpy(*h, v.data(), v.size());
    return h;
}

PluginInstance* InstantiateStoredChain(Handle stored, double rate, SInt32 block, UInt32* count, bool restoreEditors)
{
    if (count) *count = 0;
    if (!stored || GetHandleSize(stored) < 4) return nullptr;
    const UInt8* p = reinterpret_cast<const UInt8*>(*stored);
    const Size size = GetHandleSize(stored);
    const UInt32 n = GetBE(p);
    if (count) *count = n;
    // The record is read whole before any plug-in is made: a damaged one makes nothing.
    struct Item {
        UInt32 id, flags;
        std::string name;
        std::vector<UInt8> state;
        SInt32 program = -1;
        std::vector<UInt8> values;  // beside a chunk
        SInt16 position[2] = {}, size[2] = {};
        SInt16 stacking = 0;
    };
    std::vector<Item> items;
    Size at = 4;
    for (UInt32 i = 0; i < n && i < kMaxStoredChainPlugins; ++i) {
        if (at + 76 > size) return nullptr;
        Item item;
        item.id = GetBE(p + at);
        item.flags = GetBE(p + at + 4);
        const UInt8 len = std::min<UInt8>(p[at + 8], 63);
        item.name.assign(reinterpret_cast<const char*>(p + at + 9), len);
        const UInt32 bytes = GetBE(p + at + 72);
        at += 76;
        if (bytes > kMaxStoredPluginState || static_cast<Size>(bytes) > size - at) return nullptr;
        item.state.assign(p + at, p + at + bytes);
        at += bytes;
        if (item.flags & kStoredProgram) {
            if (at + 8 > size) return nullptr;
            item.program = static_cast<SInt32>(GetBE(p + at));
            const UInt32 values = GetBE(p + at + 4);
            at += 8;
            if (values > kMaxStoredPluginState / 4 || static_cast<Size>(values) * 4 > size - at) return nullptr;
            item.values.assign(p + at, p + at + values * 4);
            at += static_cast<Size>(values) * 4;
        }
        if (item.flags & kStoredEditor) {
            if (at + 12 > size) return nullptr;
            const UInt32 place = GetBE(p + at), extent = GetBE(p + at + 4), stacking = GetBE(p + at + 8);
            item.position[0] = static_cast<SInt16>(place >> 16);
            item.position[1] = static_cast<SInt16>(place & 0xFFFF);
            item.size[0] = static_cast<SInt16>(extent >> 16);
            item.size[1] = static_cast<SInt16>(extent & 0xFFFF);
            // A size past any screen is not kept.
            if (item.size[0] <= 0 || item.size[0] > 1200 || item.size[1] <= 0 || item.size[1] > 1400)
                item.size[0] = item.size[1] = 0;
            item.stacking = static_cast<SInt16>(std::min<UInt32>(stacking, 255));
            at += 12;
        }
        items.push_back(std::move(item));
    }
    if (n > kMaxStoredChainPlugins) return nullptr;
    PluginInstance* head = nullptr;
    for (const Item& item : items) {
        const SInt32 index = FindStoredRecord(item.id, item.name);
        if (index < 0) continue;
        const SInt32 before = CountPluginChain(head);
        const OSErr e = LoadPlugin(&head, index, 0, rate, kLoadSilent);
        if ((e != noErr && e != kPluginNoInputsInChain) || CountPluginChain(head) == before) continue;
        PluginInstance* made = GetPluginChainItem(head, before);
        AEffect* fx = made->effect;
        // The program first (it sets values of its own), then the chunk, then the values. A
        // program the new instance plays already is not chosen again: choosing it could replace
        // a first sound that is no program of the plug-in's list.
        if (fx && item.program >= 0 && item.program < fx->numPrograms && PluginDispatch(made, effGetProgram) != item.program)
            PluginSetProgram(made, item.program);
        if (fx && (item.flags & kStoredChunk) && !item.state.empty()) {
            // A zero past the end: some plug-ins read their chunk as text up to its terminator.
            std::vector<UInt8> chunk = item.state;
            chunk.push_back(0);
            PluginDispatch(made, effSetChunk, 0, static_cast<VstIntPtr>(item.state.size()), chunk.data());
            SetStoredParameters(fx, item.values);
        } else {
            SetStoredParameters(fx, item.state);
        }
        made->bypass = (item.flags & kStoredBypassed) ? 1 : 0;
        // The editor comes back where it was; OpenPendingEditors opens the shown ones in order.
        if (restoreEditors && (item.flags & kStoredEditor) && (item.position[0] || item.position[1]))
            OpenPluginEditor(made, item.position, item.size, item.stacking, false, false);
    }
    if (head) PrepareChain(head, rate, block);
    return head;
}

void CloseChain(PluginInstance* head)
{
    while (head) {
        MarkEntriesOfInstanceGone(head);
        SInt32 freed = 0;
        head = RemoveChainItem(head, 0, &freed, false);
    }
}

namespace {

struct Walk {
    bool loading = false;
    SInt32 count = 0;
};

// One audio state of the walk: counts its stored plug-ins, or makes them.
void LoadStoredChain(Walk* w, Handle s)
{
    if (!HasStoredChain(s)) return;
    Handle stored = GetBlockSlot(s, kAudioStatePluginChain);
    if (GetHandleSize(stored) < 4) return;
    const UInt8* p = reinterpret_cast<const UInt8*>(*stored);
    const UInt32 n = GetBE(p);
    if (w->loading) {
        float rate = 44100.0f;
        std::memcpy(&rate, *s + kAudioStateRate, 4);
        UInt32 count = 0;
        PluginInstance* head = InstantiateStoredChain(stored, rate > 0 ? rate : 44100.0, kDefaultBlock, &count, true);
        if (head) {
            DisposeHandle(stored);
            SetBlockSlot(s, kAudioStatePluginChain, nullptr);
            SetFlags(s, static_cast<UInt8>(Flags(s) & ~kAudioChainDuplicated));
            SetLiveChain(s, head);
        }
        // A chain none of whose plug-ins could be made keeps its stored data for a later pass.
    }
    w->count += static_cast<SInt32>(std::min<UInt32>(n, kMaxStoredChainPlugins));
}

void WalkSectionTracks(void* arg)
{
    auto* w = static_cast<Walk*>(arg);
    if (!gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i)) LoadStoredChain(w, t->audio.get());
}

void WalkOwners(Walk* w)
{
    // The mixer channels and busses first, then every section's tracks.
    for (UInt32 i = 0; i < MixerRecordCount(); ++i)
        if (MixerChannel* mc = MixerChannelAt(i)) LoadStoredChain(w, mc->audioState.get());
    ForEachSection(WalkSectionTracks, w);
}

}  // namespace

SInt32 DocumentHasPlugins()
{
    Walk counting;
    WalkOwners(&counting);
    if (counting.count == 0) return 0;
    Walk loading;
    loading.loading = true;
    WalkOwners(&loading);
    RebuildPluginTable();
    OpenPendingEditors();
    return counting.count;
}

namespace {

void CloseStateChain(Handle s)
{
    if (PluginInstance* head = GetLiveChain(s)) {
        CloseChain(head);
        SetLiveChain(s, nullptr);
    }
}

void CloseSectionChains(void*)
{
    if (!gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i)) CloseStateChain(t->audio.get());
}

}  // namespace

void CloseDocumentPlugins()
{
    // No engine run may render a chain that closes.
    StopAudioEngine();
    for (UInt32 i = 0; i < MixerRecordCount(); ++i)
        if (MixerChannel* mc = MixerChannelAt(i)) CloseStateChain(mc->audioState.get());
    // Sub-sections too: a section copied into a track plays plug-ins of its own.
    ForEachSectionDeep(CloseSectionChains, nullptr);
}

Handle ChainBlockForFile(Handle s)
{
    if (!IsState(s)) return nullptr;
    Handle b = GetBlockSlot(s, kAudioStatePluginChain);
    if (!b) return nullptr;
    if (Flags(s) & kAudioChainDuplicated) return b;
    PluginInstance* head = GetLiveChain(s);
    return head ? SerializeChain(head) : nullptr;
}
