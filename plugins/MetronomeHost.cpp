/*
 * Loads one plug-in library and keeps its single instance on a static track record, whose audio
 * state holds the live chain that the other functions read back. LoadMetronomePlugin looks up the
 * database record, registers the file if there is none, and hands the index to Instantiate, which
 * loads, checks, prepares and publishes the chain. The instance table is kept apart from that
 * chain, so a lost table entry is restored from the chain without loading the library again.
 */
#include "plugins/MetronomeHost.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "audio/AudioDriver.h"
#include "audio/RunControl.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "shell/PlatformUtilities.h"
#include "songdb/SongModel.h"

namespace {

constexpr VstInt32 kMetronomeUniqueId = VstFourCC('O', 't', 'M', 'e');
constexpr int kMetronomeWarning = 5;

// The record is built on the first call, as a copy of gBlankTrackRecord at that moment, and every
// later call returns the same object. The chain found through its audio state is therefore shared
// by all the functions here.
TrackRecord& MetronomeTrack()
{
    static TrackRecord track = [] {
        TrackRecord t = gBlankTrackRecord;
        t.name[0] = 'M';
        t.playFlags = 4;
        return t;
    }();
    return track;
}

std::string LibraryPath()
{
    char folder[4096] = {};
    // The normalised text matters because FindMetronomeRecord compares it as a plain string with
    // the path of each database record.
    ProgramFolderPath(folder, sizeof folder);
    // Always an absolute path: a library is never looked up by a name the loader resolves.
    return std::filesystem::absolute(std::string(folder) + "metronome.so").lexically_normal().string();
}

SInt32 Instantiate(SInt32 index)
{
    TrackRecord& t = MetronomeTrack();
    Handle state = EnsureTrackAudioState(&t);
    if (!state) return 0;
    // A chain already on the track means that at most the table entry is missing, so the entry is
    // put back and no second instance is loaded.
    if (GetLiveChain(state)) {
        RegisterMetronomeEntry();
        return FindPluginInstanceById(kMetronomePluginId) ? kMetronomePluginId : 0;
    }
    AudioDriver* d = CurrentAudioDriver();
    const double rate = d && d->sampleRate > 0 ? d->sampleRate : 44100.0;
    PluginInstance* head = nullptr;
    if (LoadPlugin(&head, index, 0, rate, kLoadSilent) != noErr || !head) return 0;
    // The identity is checked before the chain is prepared or put on the track, so a rejected one
    // only has to be closed.
    if (!head->effect || head->effect->uniqueID != kMetronomeUniqueId) {
        CloseChain(head);  // another plug-in under the metronome's file name
        return 0;
    }
    PrepareChain(head, rate, d && d->GetBufferFrames ? d->GetBufferFrames() : 512);
    // Resumed once more now that the host knows the instance: the metronome asks for its folder
    // (where its clicks are) when it resumes, and the first answer came before the instance was.
    SuspendPlugin(head);
    ResumePlugin(head);
    SetLiveChain(state, head);
    SInt32 id = kMetronomePluginId;
    PluginSlotOwner owner;
    owner.track = &t;
    // The id goes in by address and is compared again afterwards: registration under any other
    // number counts as a failure.
    if (RegisterPluginInstance(head, &id, owner) != noErr || id != kMetronomePluginId) return 0;
    t.portKind = static_cast<UInt8>(kPluginPortKind);
    t.portChannel = static_cast<UInt8>(id);
    return id;
}

}  // namespace

void RegisterMetronomeEntry()
{
    TrackRecord& t = MetronomeTrack();
    PluginInstance* head = GetLiveChain(t.audio.get());
    if (!head || FindPluginInstanceById(kMetronomePluginId) == head) return;
    SInt32 id = kMetronomePluginId;
    PluginSlotOwner owner;
    owner.track = &t;
    RegisterPluginInstance(head, &id, owner);
}

SInt32 FindMetronomeRecord()
{
    const std::string path = LibraryPath();
    for (SInt32 i = 0; i < PluginCount(); ++i)
        if (const PluginInfo* r = PluginInfoAt(i); r && r->type != kPluginTypeInvalid && GetPluginFileSpec(r) == path) return i;
    return -1;
}

SInt32 LoadMetronomePlugin(bool registered)
{
    // The flag bounds the recursion to one level: after a successful registration the function
    // calls itself with true, and a second miss then ends with the warning and 0.
    if (FindPluginInstanceById(kMetronomePluginId)) return kMetronomePluginId;
    // The program's own library, by its path: a plug-in of another maker that calls itself a
    // metronome is never taken for it.
    const SInt32 index = FindMetronomeRecord();
    if (index >= 0) {
        const SInt32 id = Instantiate(index);
        if (id != kMetronomePluginId) SetSystemWarning(kMetronomeWarning);
        return id;
    }
    if (registered) {
        SetSystemWarning(kMetronomeWarning);
        return 0;
    }
    const std::string path = LibraryPath();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetSystemWarning(kMetronomeWarning);
        return 0;
    }
    // Everything up to and including the last slash, so "/a/b/metronome.so" gives "/a/b/".
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (AddPluginRecord(kPluginTypeVstInstrument, path, folder, "Metronome", static_cast<UInt32>(kMetronomeUniqueId), nullptr,
                        nullptr, DaysOfUnixTime(static_cast<double>(st.st_mtime)), false) != noErr) {
        SetSystemWarning(kMetronomeWarning);
        return 0;
    }
    return LoadMetronomePlugin(true);
}

const PluginInstance* GetMetronomeChannel(SInt32* index)
{
    *index = -1;
    const PluginInstance* head = GetLiveChain(MetronomeTrack().audio.get());
    const AudioDriver* d = CurrentAudioDriver();
    if (head && d) *index = FindMixerChannelForOutput(d->id, 0, 0, 0);
    return head;
}

void ReleaseMetronomePlugin()
{
    TrackRecord& t = MetronomeTrack();
    Handle state = t.audio.get();
    if (PluginInstance* head = GetLiveChain(state)) {
        // The engine is stopped before the chain is closed, and the slot is cleared afterwards so
        // that GetLiveChain no longer finds the closed instance. Nothing here starts the engine
        // again.
        StopAudioEngine();
        CloseChain(head);
        SetLiveChain(state, nullptr);
    }
}
