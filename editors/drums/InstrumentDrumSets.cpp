/*
 * Builds a drum set from an instrument definition's key names, and hands an instrument's saved
 * sets to a callback. In the first direction a new set is filled key by key, master drums being
 * preferred to drums of the set's own, and goes to SaveDrumSet with the instrument's identity. In
 * the second the instrument index decides which sets of the preferences file belong, and the
 * writer gets them one at a time. That pass works in the preferences file and makes the caller's
 * resource file current again before it returns.
 */
#include "editors/drums/InstrumentDrumSets.h"

#include <cstring>
#include <vector>

#include "editors/drums/DrumSetEditor.h"
#include "editors/drums/DrumSets.h"
#include "midi/MidiMessages.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"

namespace {

constexpr ResType kSetType = FourCharCode("DSET");
constexpr ResType kIndexType = FourCharCode("DIDS");

bool SameName(ConstStr255Param a, ConstStr255Param b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// The first master drum named exactly `name` (0 none; drum 0 is the unknown drum, no drum at all).
UInt8 MasterDrumNamed(ConstStr255Param name)
{
    const int count = MasterDrumCount();
    // Values from 128 up mean user drums, so the search stops below 128 even if the list is
    // longer.
    for (int d = 1; d < count && d < kFirstUserDrumValue; ++d) {
        Str255 master{};
        MasterDrumName(d, master);
        if (SameName(master, name))
            return static_cast<UInt8>(d);
    }
    return 0;
}

}  // namespace

OSErr BuildDrumSetFromNames(const InstrumentDrumNames& definition, UInt8* flags)
{
    if (!GetMasterDrumList())
        return paramErr;
    Handle set = NewHandleClear(kDrumSetHeaderSize);
    if (!set)
        return paramErr;
    for (int key = 0; key < 128; ++key) {
        const UInt8* name = definition.keys[key];
        if (name[0] == 0)
            continue;
        UInt8 value = MasterDrumNamed(name);
        // A name the list lacks becomes a drum of the set's own; past 128 of them the key stays
        // without a drum.
        if (value == 0)
            value = AddUserDrum(set, false, name);
        // The block is reached through the handle again here, since adding a user drum can move
        // it. A refused drum stores 0.
        DrumBytes(set)[kDrumSetKeyValues + key] = value;
    }
    DrumIdentity identity;
    // Kind 2 with device port id 5 packs to 0x00050002; the port number byte stays 0.
    identity.port = static_cast<UInt32>(definition.portKind) | static_cast<UInt32>(definition.devicePortId) << 16;
    const OSErr err = SaveDrumSet(definition.name, set, flags, &identity);
    DisposeHandle(set);
    return err;
}

OSErr ForEachDrumSetOfInstrument(UInt32 identity, UInt32 pluginId, const DrumSetWriter& writer)
{
    const SInt16 saved = CurResFile();
    if (!UsePrefsResFile()) {
        UseResFile(saved);
        return noErr;
    }
    // The index's entries by set id, copied: the writer may use the resources itself.
    std::vector<UInt8> index;
    if (Handle h = Get1Resource(kIndexType, 128); h && *h) {
        // Only whole 16-byte entries are taken: 40 bytes give 32. Without an index no set belongs,
        // even for identity 0.
        index.assign(DrumBytes(h), DrumBytes(h) + GetHandleSize(h) / kDrumIndexEntrySize * kDrumIndexEntrySize);
        ReleaseResource(h);
    }
    const auto belongs = [&](SInt16 setId) {
        for (size_t at = 0; at + kDrumIndexEntrySize <= index.size(); at += kDrumIndexEntrySize) {
            const UInt8* e = index.data() + at;
            if (GetHost<UInt16>(e) != static_cast<UInt16>(setId))
                continue;
            // A set that several instruments share has an entry for each.
            if (identity == 0)
                return true;
            if (e[2] == kPortKindPlugin) {
                if (pluginId != 0 && GetHost<UInt32>(e + 6) == pluginId)
                    return true;
                // A plug-in entry is decided by its plug-in id alone and never falls through to
                // the port test.
                continue;
            }
            const UInt16 device = GetHost<UInt16>(e + 4);
            if (device == 0 || device == static_cast<UInt16>(identity >> 16))
                return true;
        }
        return false;
    };
    OSErr err = noErr;
    for (const DrumSetName& s : ResourcesInFileOrder(kSetType)) {
        if (!belongs(s.id))
            continue;
        // The writer may have made another resource file current, so the preferences file is
        // selected again for each set.
        UsePrefsResFile();
        Handle set = Get1Resource(kSetType, s.id);
        if (!set || !*set || !IsDrumSetWhole(DrumBytes(set), GetHandleSize(set)))
            continue;
        // The handle is released right after the call, so the writer must copy whatever it wants
        // to keep.
        err = writer(s.name.data(), set);
        ReleaseResource(set);
        if (err != noErr)
            break;
    }
    UseResFile(saved);
    return err;
}
