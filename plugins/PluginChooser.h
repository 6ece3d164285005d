#pragma once
// How a plug-in gets into a track's chain and out of it: the chooser pop-up (reached from the
// Effects/Synths window), its lists of the database (recently instantiated, latest used, most
// used, and every plug-in grouped by category or by manufacturer), inserting a database record
// into the chain and wiring it (an instrument gets an entry of the plug-in table and the track
// plays into it), and removing plug-ins.
//
// The pop-up shows the groups as headed sections of one list (the program's pop-up windows have
// no sub-menus); the items of a group are its plug-ins' names followed by "...".

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"

struct PluginInfo;
struct PluginInstance;
struct TrackRecord;

// The recently instantiated plug-ins, newest first, stored as 'BMID' 140 in the preferences.
struct RecentPlugin {
    UInt32 uniqueId;
    UInt8 type;
    UInt8 unresolved;  // 1 when no database record matched at start-up
    UInt8 reserved[2];
    SInt32 index;      // the database record
};
static_assert(sizeof(RecentPlugin) == 12);
constexpr int kRecentPluginCount = 40;
extern RecentPlugin gRecentPlugins[kRecentPluginCount];
void NoteRecentPlugin(SInt32 infoIndex);
void StoreRecentPlugins();
// Reads the stored list and resolves it against the database.
void LoadRecentPlugins();

// The lists of the chooser (database indexes, in menu order).
std::vector<SInt32> RecentPluginList();
std::vector<SInt32> LatestUsedPlugins();  // up to 30, by last use
std::vector<SInt32> MostUsedPlugins();    // up to 30, by use count; never used ones not at all
bool IsEffectRecord(const PluginInfo* record);

// The chooser's view: 1 "By Category", 2 "By Manufacturer", 3 "All By Category", 4 "All By
// Manufacturer".
extern UInt8 gChooserViewMode;

struct ChooserRequest {
    bool add = false;         // insert next to the plug-ins already there instead of replacing them
    bool returnOnly = false;  // give back the chosen record, insert nothing
    SInt32 channel = -1;      // a mixer channel's chain (an aux bus's, the master's) instead of the track's
};

// One item of the chooser pop-up.
struct ChooserItem {
    enum Kind { kTitle, kEdit, kClear, kView, kHeader, kPlugin, kSeparator } kind;
    std::string text;
    SInt32 value = -1;  // kPlugin: the database index; kClear and kEdit: the chain index; kView: the mode
    bool enabled = true;
    bool checked = false;
};
std::vector<ChooserItem> BuildChooserItems(TrackRecord* track, const ChooserRequest& request);

// The chooser at (h, v), screen coordinates, for a track; the database index chosen, or -1 (also
// when the choice was an Edit, Clear or View item, which the chooser carries out itself).
SInt32 ShowPluginChooser(short h, short v, TrackRecord* track, const ChooserRequest& request);

// Inserts database record `infoIndex` into the track's chain (after its plug-ins with `add`, else
// in place of them) and wires it. 0, 103 (a warning: the plug-in stays), -50 for a bad index or
// no track, or the load's error.
OSErr InsertPluginOnTrack(TrackRecord* track, SInt32 infoIndex, bool add);
// Removes the n-th plug-in of the track's chain.
void RemovePluginFromTrack(TrackRecord* track, SInt32 n);
// A mixer channel's chain (of the mixer table's record `channel`: a main channel, an aux bus or
// the master): effects on what the channel plays, kept in its audio state with the song. Insert
// and remove as on a track; an instrument is refused (-50), as the channel's chooser lists
// effects only.
PluginInstance* ChannelChain(SInt32 channel);
OSErr InsertPluginOnChannel(SInt32 channel, SInt32 infoIndex, bool add);
void RemovePluginFromChannel(SInt32 channel, SInt32 n);
// The first shown aux bus (a hidden one too with includeHidden) whose chain is empty: its mixer
// table index, or -1. Whether an effect can go on such a bus.
SInt32 FindFreeAuxBus(bool includeHidden);
bool CanUseAuxBus();
// Inserts database record `infoIndex` on the first free aux bus, as one Undo step; -50 when no
// bus is free or the record is an instrument that takes no audio in.
OSErr InsertPluginOnFreeAuxBus(SInt32 infoIndex);
// The track's chain.
PluginInstance* TrackChain(const TrackRecord* track);
// An audio track: its chain processes the audio it plays, and its chooser lists effects.
bool IsAudioTrackRecord(const TrackRecord* track);
// Moves between chains (the drops of plug-in drags; the undoable step is the caller's), with the
// table entries following: an instrument's entry follows its chain's first instance, and an
// instrument that leaves a chain without another one takes its id along to a track that had no
// chain. -1857 when the move would do nothing or the destination does not take the plug-in (an
// audio track takes effects, a track without a chain an instrument).
constexpr OSErr kPluginDropRefused = -1857;
// The plug-in at `from` to place `to` (0-based, held to the chain) of its track's chain.
OSErr MovePluginInChain(TrackRecord* track, SInt32 from, SInt32 to);
// The n-th plug-in of one track's chain to the end of another's.
OSErr MovePluginToTrack(TrackRecord* from, SInt32 index, TrackRecord* to);
bool TrackTakesPlugin(const TrackRecord* track, const PluginInstance* instance);
// The audio outputs of the instrument whose chain `instance` heads (the current track's when
// `instance` is null), each as a port kind (the audio driver's id), port (its output pair) and
// channel: the engine plays every hosted chain on the current audio driver's first pair, so
// there is that one while a driver is there.
using PluginOutputFn = void (*)(void* arg, UInt8 kind, UInt8 port, UInt8 channel);
void ForEachPluginOutput(const PluginInstance* instance, PluginOutputFn fn, void* arg);
// The name of an instance as the chooser and the Effects/Synths window show it.
std::string PluginInstanceName(const PluginInstance* instance);
// A plug-in's own editor opened and brought forward; a plug-in without one is shown in the
// Effects/Synths window.
void ShowPluginOrTarget(PluginInstance* instance);
