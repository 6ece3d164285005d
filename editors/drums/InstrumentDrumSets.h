#pragma once
// Drum sets and instrument definition files: a definition's drum key names become a set of the
// preferences file, remembered for the definition's instrument, and the sets of an instrument
// are handed out to be written into a definition.

#include <functional>

#include "platform/toolbox/MacTypes.h"

// What a definition gives of one instrument's drums: its name, a name per key (length-prefixed,
// empty for a key without a drum), and the instrument's port kind and device port id.
struct InstrumentDrumNames {
    Str255 name{};
    Str255 keys[128]{};
    UInt8 portKind = 0;
    UInt16 devicePortId = 0;
};

// Saves a set under the definition's name (a set of that name is replaced only as the user or
// `flags` agree, as every save of a set asks): each named key gets the first master drum of that
// exact name, else a new user drum of the name (none once the set holds 128). noErr, the save's
// error, or paramErr without the master drum list.
OSErr BuildDrumSetFromNames(const InstrumentDrumNames& definition, UInt8* flags);

// Hands every set of the preferences file that belongs to an instrument to `writer`, in the
// file's order, with its name: with `identity` 0 every set that has an index entry; otherwise a
// plug-in's entry whose plug-in id is `pluginId` (not 0), or another entry whose device port id
// is 0 or the identity's (its high 16 bits). Stops at the writer's first error and returns it.
using DrumSetWriter = std::function<OSErr(ConstStr255Param name, Handle set)>;
OSErr ForEachDrumSetOfInstrument(UInt32 identity, UInt32 pluginId, const DrumSetWriter& writer);
