// Plug-in instances: loading from the database, the lifecycle calls, and the insert chains.

#include "plugins/PluginInstance.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginCache.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginParameters.h"
#include "songdb/SongModel.h"

// The shell member being made, for the time its entry point runs and until InstantiatePlugin ends;
// 0 otherwise.
UInt32 gCurrentShellPluginId = 0;
// 1 while an entry point runs, 0 outside. A 2 found when the first entry call returns makes
// InstantiatePlugin mark the instance for effIdle calls.
UInt8 gInstantiatePhase = 0;

namespace {

// The instance whose code runs on this thread. Kept per thread, so that a call on one thread does
// not change what another sees.
thread_local PluginInstance* tCurrentPlugin = nullptr;
thread_local bool tRendering = false;

// Plug-ins of other machines' formats have no module steps.
constexpr UInt32 kForeignTypes = 0x1BE0;

double Days() { return DaysOfUnixTime(static_cast<double>(std::time(nullptr))); }

}  // namespace

// An address no instance can have. It stands for a plug-in that is being made and has no instance
// yet, which null could not tell from no plug-in at all.
PluginInstance* const kEntryRunning = reinterpret_cast<PluginInstance*>(static_cast<intptr_t>(-1));
PluginInstance* CurrentThreadPlugin() { return tCurrentPlugin; }
void SetCurrentThreadPlugin(PluginInstance* instance) { tCurrentPlugin = instance; }
bool ThreadRendersAudio() { return tRendering; }
void SetThreadRendersAudio(bool rendering) { tRendering = rendering; }

VstIntPtr PluginDispatch(PluginInstance* instance, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt)
{
    // Gives 0 without calling anything when there is no instance or effect, so callers take 0 as
    // no answer.
    if (!instance || !instance->effect) return 0;
    // Put back afterwards rather than cleared, because calls nest: a plug-in may call the host,
    // which dispatches to a second plug-in, and the first must be current again when that returns.
    PluginInstance* const saved = tCurrentPlugin;
    tCurrentPlugin = instance;
    const VstIntPtr r = instance->effect->dispatcher(instance->effect, opcode, index, value, ptr, opt);
    tCurrentPlugin = saved;
    return r;
}

// The begin and end calls bracket the change, so that the plug-in can take it as one step.
void PluginSetProgram(PluginInstance* instance, SInt32 program)
{
    PluginDispatch(instance, effBeginSetProgram);
    PluginDispatch(instance, effSetProgram, 0, program);
    PluginDispatch(instance, effEndSetProgram);
}

VstIntPtr PluginCanDo(PluginInstance* instance, const char* text)
{
    // The request takes a pointer that is not const, so the plug-in gets a copy and never the
    // caller's text. A text longer than 63 characters is cut.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", text);
    return PluginDispatch(instance, effCanDo, 0, 0, buffer);
}

VstIntPtr PluginGetPlugCategory(PluginInstance* instance) { return PluginDispatch(instance, effGetPlugCategory); }

bool GetPluginKeyName(PluginInstance* instance, int channel, int key, Str255 out)
{
    // Every false return thus leaves an empty string in out.
    out[0] = 0;
    if (!instance || !instance->effect || key < 0 || key > 127)
        return false;
    MidiKeyName query{};
    // Key names can differ from program to program, so the question names the current one.
    query.thisProgramIndex = static_cast<VstInt32>(PluginDispatch(instance, effGetProgram));
    query.thisKeyNumber = key;
    if (PluginDispatch(instance, effGetMidiKeyName, channel & 0x0F, 0, &query) == 0)
        return false;
    // The plug-in's buffer need not be terminated: read no further than its size.
    size_t length = 0;
    while (length < sizeof query.keyName && query.keyName[length] != 0)
        ++length;
    length = std::min<size_t>(length, 255);
    // A Pascal string: the length goes into the first byte and the characters follow, with no end
    // mark. "Kick" is stored as 4, K, i, c, k.
    out[0] = static_cast<UInt8>(length);
    std::memcpy(out + 1, query.keyName, length);
    return true;
}

namespace {
// The instances made by NewPluginInstance and not yet released: a rebuilt database finds them
// their records again.
std::vector<PluginInstance*> gLiveInstances;
}  // namespace

void ForEachPluginInstance(void (*fn)(PluginInstance* instance, void* arg), void* arg)
{
    // Runs over a copy, so fn may make instances or release the one it was given. An instance
    // released ahead of its turn would still be visited, so fn must not release others.
    const std::vector<PluginInstance*> live = gLiveInstances;
    for (PluginInstance* p : live) fn(p, arg);
}

// Makes the host's side of an effect. No reference is counted yet: AppendToChain adds the first
// one.
PluginInstance* NewPluginInstance(AEffect* effect, SInt32 infoIndex, SInt32 blockSize, double sampleRate)
{
    auto* p = new (std::nothrow) PluginInstance;
    if (!p) return nullptr;
    gLiveInstances.push_back(p);
    // Comes before the rate and block size calls below, as PluginDispatch does nothing without it.
    p->effect = effect;
    p->infoIndex = infoIndex;
    if (effect) {
        p->numInputs = effect->numInputs;
        p->numOutputs = effect->numOutputs;
        p->numParams = effect->numParams;
        p->numPrograms = effect->numPrograms;
        p->initialDelay = effect->initialDelay;
        // A plug-in that cannot replace is processed with the accumulating call.
        if (!effect->processReplacing) effect->flags &= ~effFlagsCanReplacing;
        effect->resvd1 = reinterpret_cast<VstIntPtr>(p);  // the host's field: back to the instance
        AccessRangeFile(p, p->numParams, false);
    }
    if (p->outputBusCount == 0) {
        p->outputBusCount = 1;
        // An instance without output buses gets one: stereo with two or more outputs, mono with a
        // single one.
        p->outputStereoMask = p->numOutputs > 1 ? 1 : 0;
    }
    SetPluginSampleRate(p, sampleRate);
    p->blockSize = blockSize;
    PluginDispatch(p, effSetBlockSize, 0, blockSize);
    return p;
}

// Makes an effect, or takes givenEffect, appends its instance to the chain and returns the
// effect's unique id. A result of 0 with *error set means that no instance was made.
UInt32 InstantiatePlugin(UInt32 shellId, VstPluginMainProc entry, double sampleRate, PluginInstance** chainHead,
                         SInt32 infoIndex, PluginInfo* info, UInt32 flags, AEffect* givenEffect, OSErr* error)
{
    *error = 0;
    // Set until the instance exists, so host calls made from the entry point can be told from
    // those of a finished plug-in.
    tCurrentPlugin = kEntryRunning;
    if (sampleRate <= 0) sampleRate = 44100.0;
    gInstantiatePhase = 0;
    AEffect* effect = givenEffect;
    bool needsIdle = false;
    if (entry && !givenEffect) {
        gInstantiatePhase = 1;
        try {
            // The plug-in's entry may call PluginHostCallback before it returns. An exception from
            // it counts as a failed load.
            effect = entry(PluginHostCallback);
        } catch (...) {
            effect = nullptr;
        }
        needsIdle = gInstantiatePhase == 2;
        gInstantiatePhase = 0;
    }
    // An entry point that returns something else than an effect lacks the magic number; nothing
    // more of it is read.
    if (effect && effect->magic != kEffectMagic) effect = nullptr;
    PluginInstance* instance = nullptr;
    if (!effect) {
        *error = kPluginLoadFailed;
    } else if (effect->numOutputs > 128 || effect->numOutputs < 0 || effect->numInputs < 0) {
        *error = kPluginTooManyOutputs;
    } else {
        // A shell answers for one of its members once the host names it.
        const UInt32 wanted = shellId ? shellId : (info && info->type == kPluginTypeShellMember ? info->uniqueId : 0);
        // Called directly, since PluginDispatch needs an instance and there is none yet. A shell
        // is only a container: it fails here unless a member was asked for.
        if (effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f) == kPlugCategShell) {
            if (!wanted) {
                *error = kPluginLoadFailed;
            } else {
                *error = kPluginLoadFailed;
                char name[256];
                // Steps through the shell's members until the wanted id or the end (0), and for
                // 256 at most, so a shell that never ends its list cannot hold the program.
                for (int n = 0; n < 256; ++n) {
                    std::memset(name, 0, sizeof name);
                    const VstIntPtr id = effect->dispatcher(effect, effShellGetNextPlugin, 0, 0, name, 0.0f);
                    if (id == 0) break;
                    if (static_cast<UInt32>(id) == wanted) break;
                }
                // Set before the entry point is called a second time, for that call must produce
                // the member and not the shell again.
                gCurrentShellPluginId = wanted;
                gInstantiatePhase = 1;
                AEffect* member = nullptr;
                try {
                    member = entry ? entry(PluginHostCallback) : nullptr;
                } catch (...) {
                    member = nullptr;
                }
                gInstantiatePhase = 0;
                // The error was set beforehand and is cleared only here, so a member that is
                // missing or not valid ends as a failed load.
                if (member && member->magic == kEffectMagic) {
                    effect = member;
                    *error = 0;
                }
            }
        }
        if (*error == 0) instance = NewPluginInstance(effect, infoIndex, 512, sampleRate);
    }
    tCurrentPlugin = nullptr;
    if (instance && *error == 0) {
        // 0 for a plug-in that did not come out of a shell.
        instance->shellPluginId = gCurrentShellPluginId;
        if (info && (info->flags & 0x80000000u)) instance->flags2 |= 0x20;
        if (needsIdle) instance->flags |= 0x02;
        // Opened before the questions below, as a plug-in may not answer properly until then. The
        // rate goes out directly afterwards because SetPluginSampleRate would send nothing for a
        // rate it already knows.
        PluginDispatch(instance, effOpen);
        // The rate and block size again: a plug-in that makes its processor only when it is
        // opened drops what it was told before, and would run at a rate of its own choosing
        // until the rate changed (a song's plug-ins would sound otherwise than when chosen).
        PluginDispatch(instance, effSetSampleRate, 0, 0, nullptr, instance->lastSampleRate);
        PluginDispatch(instance, effSetBlockSize, 0, instance->blockSize);
        // From here on the chain holds the instance with one reference.
        AppendToChain(instance, chainHead);
        instance->vstVersion = static_cast<SInt32>(PluginDispatch(instance, effGetVstVersion));
        // An instrument, or a plug-in that says it takes MIDI, gets the events; a 2.4 plug-in
        // says so by its flag or its answer, not through the older request.
        if ((effect->flags & effFlagsIsSynth) || PluginCanDo(instance, "receiveVstMidiEvent") > 0) instance->wantsMidi = 1;
        if (info) {
            UInt8 caps = effect->realQualities < 0 ? 0 : kPluginNormal;
            if (effect->flags & effFlagsHasEditor) instance->flags |= 0x04;
            if (effect->flags & effFlagsProgramChunks) instance->flags2 |= 0x01;
            if (effect->flags & effFlagsHasClip) caps |= 0x10;
            if (effect->flags & effFlagsHasVu) caps |= 0x08;
            if (instance->flags & 0x04) caps |= kPluginHasEditor;
            // The capabilities are worked out anew at each load, but the user's own mark is
            // carried over from the record.
            caps |= info->capabilities & kPluginUserMark;
            // Without the synth flag, an effect that has outputs and no inputs is taken for an
            // instrument as well.
            if ((effect->flags & effFlagsIsSynth) || (effect->numInputs == 0 && effect->numOutputs > 0))
                caps |= kPluginInstrument;
            info->capabilities = caps;
            if (instance->vstVersion > 2300 && info->useCount == 0) info->flags |= 0x110;
            // Bit 9 of the record's flags goes to bit 0 and bit 15 to bit 2: 0x8200 gives 1 + 4 =
            // 5. With bit 2 set, the first ResumePlugin leaves the plug-in on for good.
            instance->programReport = static_cast<UInt8>(((info->flags >> 9) & 1) | (((info->flags >> 15) & 1) << 2));
        }
    }
    if (!instance && *error == 0) *error = kPluginLoadFailed;
    if (*error && !(flags & kLoadSilent)) SongReportError(*error);
    gCurrentShellPluginId = 0;
    if (!instance) return 0;
    return static_cast<UInt32>(effect->uniqueID);
}

// Returns 0 for a loaded plug-in. kPluginNoInputsInChain is only a warning: the instance is loaded
// and in the chain all the same, and a caller must not treat it as missing.
OSErr LoadPlugin(PluginInstance** chainHead, SInt32 infoIndex, UInt32 shellId, double sampleRate, UInt32 flags)
{
    if (infoIndex < 0 || infoIndex >= PluginCount()) return kPluginLoadFailed;
    PluginInfo* info = PluginInfoAt(infoIndex);
    // The test below 32 keeps the shift within the word. Type 5 gives 0x20, which is in the mask,
    // and is refused; type 10 gives 0x400, which is not.
    if (info->type < 32 && (kForeignTypes & (1u << info->type))) return kPluginLoadFailed;
    if (info->type == kPluginTypeInvalid || info->type == kPluginTypeClap) return kPluginLoadFailed;
    // Plug-ins are loaded by the absolute path of the file the search found, never by a bare name.
    const std::string path = GetPluginFileSpec(info);
    if (path.empty() || path[0] != '/') return kPluginLoadFailed;
    // RTLD_NOW makes a module with unresolved symbols fail here and not in the middle of a later
    // call. RTLD_LOCAL keeps its symbols from being used to resolve those of other plug-ins.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    OSErr error = 0;
    PluginInstance* before = *chainHead;
    // Counted before the load, because the new instance is appended and this number is then its
    // index.
    const SInt32 countBefore = CountPluginChain(before);
    UInt32 id = 0;
    if (module) {
        auto entry = reinterpret_cast<VstPluginMainProc>(dlsym(module, "VSTPluginMain"));
        // The older name of the entry point, tried only when the newer one is absent.
        if (!entry) entry = reinterpret_cast<VstPluginMainProc>(dlsym(module, "main"));
        // Loaded silently whatever the caller asked, since a failure is reported below; otherwise
        // the user would see it twice.
        if (entry) id = InstantiatePlugin(shellId, entry, sampleRate, chainHead, infoIndex, info, flags | kLoadSilent,
                                          nullptr, &error);
        else error = kPluginLoadFailed;
    } else {
        error = kPluginLoadFailed;
    }
    if (error || !id) {
        if (!error) error = kPluginLoadFailed;
        // The type also keeps later calls for this record from trying again: they return before
        // dlopen.
        info->type = kPluginTypeInvalid;
        if (module) dlclose(module);
        if (!(flags & kLoadSilent)) SongReportError(error);
        return error;
    }
    // With two plug-ins in the chain before, the new one is item 2.
    PluginInstance* instance = GetPluginChainItem(*chainHead, countBefore);
    // Belongs to the instance from now on; ReleasePluginInstance closes it.
    instance->module = module;
    ++info->loadCount;
    if (!(flags & kLoadNoBridge)) {
        ++info->useCount;
        info->lastUse = Days();
        info->inputs = static_cast<SInt16>(instance->numInputs);
        info->outputs = static_cast<SInt16>(instance->numOutputs);
        StoreCachedPluginData(info, 'S', nullptr, nullptr);
    } else {
        info->useCount = 0;
    }
    // An instrument at the head of a chain is fine. Behind another plug-in it has no inputs to
    // take that one's sound.
    if (countBefore > 0 && instance->numInputs == 0 && !(flags & kLoadNoVendorData)) {
        const OSErr warning = kPluginNoInputsInChain;
        if (!(flags & kLoadSilent)) SongReportError(warning);
        return warning;
    }
    return 0;
}

SInt32 GetPluginInfoIndex(const PluginInstance* instance, bool preferSource)
{
    if (!instance) return -1;
    // sourceInfoIndex is stored one higher than the index so that 0 can mean none: 5 stands for
    // record 4.
    if (preferSource && instance->sourceInfoIndex) return instance->sourceInfoIndex - 1;
    return instance->infoIndex;
}

PluginInfo* GetPluginInfo(const PluginInstance* instance)
{
    const SInt32 i = GetPluginInfoIndex(instance, false);
    // The index is checked at every use, as the database may have changed since it was stored.
    return i >= 0 && i < PluginCount() ? PluginInfoAt(i) : nullptr;
}

// Gives up one reference. Returns 1 when that was the last and the instance is gone, so the
// pointer must not be used again, and 0 while others still hold it.
SInt32 ReleasePluginInstance(PluginInstance* instance)
{
    if (!instance) return 0;
    if (--instance->refCount > 0) {
        // Kept only by the undo history: its editor goes until it is back in a chain.
        if (instance->refCount <= instance->undoRefs) ClosePluginEditor(instance);
        return 0;
    }
    if (PluginInfo* info = GetPluginInfo(instance); info && IsShellRecord(info) && IsVstLikeType(info->type))
        info->flags &= ~kPluginFlagNew;
    ClosePluginEditor(instance);
    {
        // The lock is part of the instance, so the block ends and lets go of it well before the
        // delete.
        std::lock_guard<PluginLock> hold(instance->lock);
        // ClosePluginEditor clears this flag when it closes an editor through its record. What is
        // still open here has no such record and is closed now.
        if (instance->flags & 0x01) {
            PluginDispatch(instance, effEditClose);
            instance->flags &= ~0x01;
        }
    }
    try {
        PluginDispatch(instance, effClose);
    } catch (...) {
        // Closing goes on: the host must not fall with the plug-in.
    }
    // Comes after effClose, whose code lies in the module, and after the last call to the effect.
    if (instance->module) dlclose(instance->module);
    std::erase(gLiveInstances, instance);
    delete instance;
    return 1;
}

void SetPluginSampleRate(PluginInstance* instance, double rate)
{
    // Compared as float because the stored rate is one. A rate that a float cannot hold exactly
    // would otherwise look new each time and be sent again.
    if (rate > 0 && static_cast<float>(rate) != instance->lastSampleRate) {
        instance->lastSampleRate = static_cast<float>(rate);
        PluginDispatch(instance, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    }
    // Read even when the rate stays the same, since a plug-in may change its delay at other times.
    if (instance->effect) instance->initialDelay = instance->effect->initialDelay;
}

void ResumePlugin(PluginInstance* instance)
{
    // Set before the test below, so it follows the song's resolution even when the plug-in needs
    // no call.
    gTimeInfoPpq = gPPQ > 0 ? gPPQ : 480;
    // Bit 0x04 comes from the database record and 0x08 from the first resume. Once both are set,
    // neither this nor SuspendPlugin sends anything more, and the plug-in stays on.
    if ((instance->programReport & 0x0C) == 0x0C) return;
    instance->programReport |= 0x08;
    instance->resumed = 1;
    PluginDispatch(instance, effMainsChanged, 0, 1);
}

void SuspendPlugin(PluginInstance* instance)
{
    if ((instance->programReport & 0x0C) == 0x0C) return;
    instance->resumed = 0;
    PluginDispatch(instance, effMainsChanged, 0, 0);
}

void SetPluginBypass(PluginInstance* instance, bool bypass, SInt32 how)
{
    // Switched on before the bypass is lifted, and below switched off only after the bypass is
    // set, so bypass does not read 0 while the plug-in is suspended by this call.
    if (!bypass) ResumePlugin(instance);
    instance->bypass = bypass ? 1 : 0;
    if (bypass) SuspendPlugin(instance);
    (void)how;
}

void PrepareChain(PluginInstance* head, double sampleRate, SInt32 blockSize)
{
    for (PluginInstance* p = head; p; p = p->next) {
        // A plug-in takes a new rate or block size only while suspended: many prepare their
        // processing for them when resumed, and one told while running plays on at the old rate.
        const bool changes = blockSize != p->blockSize || (sampleRate > 0 && static_cast<float>(sampleRate) != p->lastSampleRate);
        // Only plug-ins with something to change are suspended; for the others an interruption
        // would serve nothing.
        if (changes && p->resumed) SuspendPlugin(p);
        if (blockSize != p->blockSize) {
            p->blockSize = blockSize;
            PluginDispatch(p, effSetBlockSize, 0, blockSize);
        }
        SetPluginSampleRate(p, sampleRate);
        // A bypassed plug-in gets the new settings too but stays off until SetPluginBypass resumes
        // it.
        if (!p->bypass) ResumePlugin(p);
    }
}

SInt32 SumChainLatency(PluginInstance* head, bool refresh, bool firstOnly)
{
    SInt32 sum = 0;
    for (PluginInstance* p = head; p; p = p->next) {
        // Passing the rate it already has sends nothing to the plug-in and only reads its delay
        // again.
        if (refresh) SetPluginSampleRate(p, p->lastSampleRate);
        // Delays in a chain add up: 64 and 128 samples give 192, or 64 with firstOnly.
        sum += p->initialDelay;
        if (firstOnly) break;
    }
    return sum;
}

SInt32 CountPluginChain(const PluginInstance* head)
{
    SInt32 n = 0;
    for (; head; head = head->next) ++n;
    return n;
}

PluginInstance* GetPluginChainItem(PluginInstance* head, SInt32 n)
{
    for (; head && n > 0; --n) head = head->next;
    // Null for a negative n, which skips the loop, and for an n at or beyond the chain's end.
    return n == 0 ? head : nullptr;
}

void AppendToChain(PluginInstance* instance, PluginInstance** head)
{
    // Walks the links themselves and not the instances, so an empty chain needs no case of its
    // own: the head is then the link that is filled.
    PluginInstance** at = head;
    while (*at) at = &(*at)->next;
    *at = instance;
    // The instance becomes the end of the chain, whatever it was linked to before, and the chain
    // takes a reference to it.
    instance->next = nullptr;
    ++instance->refCount;
}

SInt32 ChainIndexOfEffect(const PluginInstance* head, const AEffect* effect)
{
    for (SInt32 i = 0; head; head = head->next, ++i)
        if (head->effect == effect) return i;
    return -1;
}

SInt32 StampChain(PluginInstance* head, SInt32 value, void* owner)
{
    SInt32 n = 0;
    for (; head; head = head->next) {
        // Positions count from 0. They are not kept up by the functions that add, move or remove
        // items, so a changed chain needs stamping again.
        head->chainPosition = n++;
        head->chainValue = value;
        head->ownerSlot = owner;
    }
    return n;
}

// Returns the chain's new head, which the caller must store; when there is no item n the head
// comes back unchanged.
PluginInstance* RemoveChainItem(PluginInstance* head, SInt32 n, SInt32* freed, bool keepForUndo)
{
    if (freed) *freed = 0;
    PluginInstance* item = GetPluginChainItem(head, n);
    if (!item) return head;
    PluginInstance* newHead = head;
    if (keepForUndo) {
        // In this mode undoRefs goes down together with the refCount lowered below, and the item's
        // links stay as they are.
        --item->undoRefs;
        if (n == 0) newHead = nullptr;
    } else {
        if (n == 0) newHead = item->next;
        else GetPluginChainItem(head, n - 1)->next = item->next;
        item->next = nullptr;
    }
    // Done last because it may delete the item, whose next link is needed above.
    const SInt32 f = ReleasePluginInstance(item);
    if (freed) *freed = f;
    return newHead;
}

// The target index counts in the chain with the item already taken out: in A, B, C, moving 0 to 2
// gives B, C, A, and moving 0 to 1 gives B, A, C.
OSErr MoveChainItems(PluginInstance** head, SInt32 from, SInt32 to)
{
    PluginInstance* item = GetPluginChainItem(*head, from);
    if (!item) return -50;
    if (from == 0) *head = item->next;
    else GetPluginChainItem(*head, from - 1)->next = item->next;
    item->next = nullptr;
    if (to <= 0 || !*head) {
        item->next = *head;
        *head = item;
    } else {
        // A target beyond the end is held to the chain's length, so the item goes last.
        PluginInstance* before = GetPluginChainItem(*head, std::min(to, CountPluginChain(*head)) - 1);
        item->next = before->next;
        before->next = item;
    }
    // The head may lack inputs, those behind it may not. The result is a warning only: the move
    // has been made and is not taken back.
    for (PluginInstance* p = (*head)->next; p; p = p->next)
        if (p->numInputs == 0) return kPluginNoInputsInChain;
    return 0;
}

OSErr GetPluginOutputRouting(const PluginInstance* instance, SInt32 bus, UInt8* driver, bool check)
{
    if (bus < 0 || bus > 31) return -50;
    UInt8 d = instance->outputDriver[bus];
    // With check set, a stored 0 is given back as 11; without it the caller sees the stored value
    // as it is.
    if (check && d == 0) d = 11;
    *driver = d;
    return 0;
}
