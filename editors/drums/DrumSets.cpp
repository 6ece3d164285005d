/*
 * Keeps a track's drum map in step with the drum sets of the preferences file. The index resource
 * links instruments to sets: a lookup there picks the set, BuildTrackDrumMap copies its key table
 * and user drums into a map the track owns, and the notes then give the map its rows. Names are
 * resolved from a one-byte drum value, through the master list for low values and through the
 * block's own user drums from kFirstUserDrumValue up. Most functions work on the current track and
 * the current resource file, so callers select the preferences file first and restore the old one
 * afterwards. MigrateDrumSets fills that file from the program's resources, and the last functions
 * convert sets to and from drum set files.
 */
#include "editors/drums/DrumSets.h"

#include <algorithm>
#include <cstring>

#include "editors/drums/Polyrhythms.h"
#include "midi/MidiMessages.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "shell/NoteNames.h"
#include "shell/RandomValues.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

constexpr ResType kSetType = FourCharCode("DSET");
// Resource types are case-sensitive, so the program's own sets and index, stored under these
// variants, are not found by a lookup for the user's types even when both files are in the search
// chain.
constexpr ResType kFactorySetType = FourCharCode("DSEt");
constexpr ResType kIndexType = FourCharCode("DIDS");
constexpr ResType kFactoryIndexType = FourCharCode("DIDs");
constexpr ResType kMasterType = FourCharCode("DRUM");
constexpr ResType kWeightType = FourCharCode("DWGT");
// The empty resource that records that the General MIDI kit was refreshed from the program.
constexpr ResType kMarkerType = FourCharCode("PUPD");
constexpr ResID kMarkerId = 17491;
constexpr SInt16 kGeneralMidiSet = 132;

// A Pascal string: the length byte 9 counts the two leading spaces as well as the seven letters.
const UInt8 kUnknown[] = "\x09  Unknown";

// Copies the length byte and the text, so `out` needs room for s[0] + 1 bytes.
void CopyP(Str255 out, const UInt8* s) { std::memcpy(out, s, s[0] + 1u); }

// Set and map words are kept in host byte order in memory; only drum set files and the weight
// table are read as big-endian.
UInt16 Word(Handle h, int at) { return GetHost<UInt16>(DrumBytes(h) + at); }
void SetWord(Handle h, int at, UInt16 v) { PutHost(DrumBytes(h) + at, v); }

// The size of a user-drum entry whose name is `length` long.
Size UserEntrySize(UInt8 length) { return 10 + length - (length % 2); }

// The offset of user drum `index` in a block whose entries start at `first`, or -1 when the
// entries before it or it itself do not lie inside the block.
Size UserEntryOffset(const UInt8* bytes, Size size, Size first, int index)
{
    // Entries vary in length, so an index can only be reached by walking from the first. Each has
    // 8 bytes, a length byte and the name, padded to an even size: a name of 4 takes 8 + 1 + 4 =
    // 13, padded to 14, and a name of 5 takes exactly 14.
    Size at = first;
    for (int i = 0;; ++i) {
        // The length byte is the ninth byte of the entry and must lie inside the block before it
        // is read.
        if (at + 9 > size)
            return -1;
        const Size entry = UserEntrySize(bytes[at + 8]);
        if (at + entry > size)
            return -1;
        if (i == index)
            return at;
        at += entry;
    }
}

// Walks the master list's strings to drum `number`; false when it is not there.
bool MasterEntry(Handle list, int number, const UInt8** name)
{
    // The list is a 16-bit count followed by Pascal strings packed without padding, so drum
    // `number` is reached by stepping over the strings before it. The name handed back points into
    // the resource and is good only while the list stays loaded and in place.
    if (!list || !*list)
        return false;
    const Size size = GetHandleSize(list);
    if (size < 2)
        return false;
    const UInt8* b = DrumBytes(list);
    const int count = GetHost<UInt16>(b);
    if (number < 0 || number >= count)
        return false;
    Size at = 2;
    for (int i = 0; i < number; ++i) {
        if (at >= size)
            return false;
        at += 1 + b[at];
    }
    // The first test must come first, since the second reads the length byte at `at`.
    if (at >= size || at + 1 + b[at] > size)
        return false;
    *name = b + at;
    return true;
}

// The name of `value` given a block's user drums (starting at `first`, `users` of them).
void ValueName(Handle list, const UInt8* block, Size size, Size first, int users, UInt8 value, Str255 out)
{
    // Values below the master count are master drums, and a damaged master entry leaves the name
    // empty. Values from kFirstUserDrumValue up index the block's own user drums: that value plus
    // 2 is the third entry. A value that fits neither range, or whose user entry cannot be
    // reached, gets the unknown name.
    out[0] = 0;
    const UInt8* name = nullptr;
    const int master = list ? GetHost<UInt16>(DrumBytes(list)) : 0;
    if (value < master) {
        if (MasterEntry(list, value, &name))
            CopyP(out, name);
        return;
    }
    if (value >= kFirstUserDrumValue && value - kFirstUserDrumValue < users) {
        const Size at = UserEntryOffset(block, size, first, value - kFirstUserDrumValue);
        if (at >= 0) {
            CopyP(out, block + at + 8);
            return;
        }
    }
    CopyP(out, kUnknown);
}

bool Contains(const char* text, const char* pattern)
{
    // The search is case-sensitive, and a null pattern matches nothing.
    return pattern && std::strstr(text, pattern) != nullptr;
}

// The drum filter: set when some key of the map does not play, so that the players skip notes
// of silent keys.
void SetDrumFilter(TrackRecord* t, bool on)
{
    if (on)
        t->flags |= kTrackDrumMap;
    else
        t->flags &= static_cast<UInt8>(~kTrackDrumMap);
}

// Gives every key of the track's notes that has no row the next row, in the order of first use.
// Stops at the last row the map can hold.
void AddRowsForNotes(TrackRecord* t, Handle map)
{
    Handle events = t->events.get();
    if (!events || !*events)
        return;
    const Size size = GetHandleSize(events);
    Size at = 0;
    // A step of 14 bytes is the least that is read as an event. The walk ends at an event with
    // tick 0, and also at a step of zero, which would otherwise loop forever, or one that runs
    // past the handle.
    while (at + 14 <= size) {
        const auto* e = reinterpret_cast<const SeqEvent*>(DrumBytes(events) + at);
        if (e->tick == 0u)
            break;
        const UInt32 step = EventSize(e);
        if (step == 0 || at + step > size)
            break;
        // A high nibble of 9 is a MIDI note-on, whatever the channel in the low nibble.
        if ((e->status >> 4) == 9) {
            const UInt8 key = e->data[0] & 0x7F;
            UInt8* m = DrumBytes(map);
            // Row 0 means the key has no row, so rows count from 1 and the count is raised before
            // it is used. Both tables are written together: they must stay inverse to each other.
            // Once the map is full, further new keys simply remain without a row.
            if (m[kDrumMapKeyRows + key] == 0 && m[kDrumMapRowCount] < kMaxDrumRows) {
                const UInt8 row = ++m[kDrumMapRowCount];
                m[kDrumMapKeyRows + key] = row;
                m[kDrumMapRowKeys + row] = key;
            }
        }
        at += step;
    }
}

// Sorts the rows by key from the highest down and rebuilds the key-to-row table.
void SortRowsByKey(Handle map)
{
    // Entry 0 of the row table is unused, hence the + 1. Rows holding keys 36, 42, 38 become 42,
    // 38, 36, so key 42 then maps to row 1 and key 36 to row 3. The key table is cleared first so
    // that keys without a row read 0.
    UInt8* m = DrumBytes(map);
    const int count = m[kDrumMapRowCount];
    std::sort(m + kDrumMapRowKeys + 1, m + kDrumMapRowKeys + 1 + count, std::greater<UInt8>());
    std::memset(m + kDrumMapKeyRows, 0, 128);
    for (int r = 1; r <= count; ++r)
        m[kDrumMapKeyRows + m[kDrumMapRowKeys + r]] = static_cast<UInt8>(r);
}

Handle FirstSet()
{
    // Resource indexes count from 1. This is the fallback when a wanted set id does not exist.
    Handle set = GetIndResource(kSetType, 1);
    return set;
}

}  // namespace

int DrumMapRowCount(Handle map) { return map && *map ? DrumBytes(map)[kDrumMapRowCount] : 0; }

// Rows run from 1 to the row count; anything else, or a missing map, gives -1, because 0 is a
// valid key.
int DrumMapKeyOfRow(Handle map, int row)
{
    if (row < 1 || row > DrumMapRowCount(map))
        return -1;
    return DrumBytes(map)[kDrumMapRowKeys + row];
}

// Gives 0 for a key without a row, for a key out of range and for a missing map.
int DrumMapRowOfKey(Handle map, int key)
{
    if (!map || !*map || key < 0 || key > 127)
        return 0;
    return DrumBytes(map)[kDrumMapKeyRows + key];
}

// A value of 0 means that no drum is assigned to the key.
UInt8 DrumMapKeyValue(Handle map, int key)
{
    if (!map || !*map || key < 0 || key > 127)
        return 0;
    return DrumBytes(map)[kDrumMapKeyValues + key];
}

bool DrumMapsSwitchedOff() { return (PrefU8(kPrefDrumOptions) & kDrumMapsOff) != 0; }
// The preference bit has the opposite sense: velocity colouring is on while the bit is clear.
bool DrumStrikesColouredByVelocity() { return (PrefU8(kPrefDrumOptions) & kDrumStrikesInNoteColour) == 0; }

// The handle still belongs to the track, so callers must not release it.
Handle GetTrackDrumMap() { return gCurrentTrack ? gCurrentTrack->drumMap.get() : nullptr; }

Handle GetMasterDrumList() { return GetResource(kMasterType, 128); }

int MasterDrumCount()
{
    Handle list = GetMasterDrumList();
    return list && *list && GetHandleSize(list) >= 2 ? GetHost<UInt16>(DrumBytes(list)) : 0;
}

void MasterDrumName(int number, Str255 out)
{
    out[0] = 0;
    const UInt8* name = nullptr;
    if (MasterEntry(GetMasterDrumList(), number, &name))
        CopyP(out, name);
}

DrumIdentity CurrentInstrumentIdentity()
{
    // Without a current track the identity is returned as constructed.
    DrumIdentity id;
    TrackRecord* t = gCurrentTrack;
    if (!t)
        return id;
    UInt8 kind = t->portKind;
    UInt8 port = t->portChannel;
    UInt16 device = 0;
    if (kind == kPortKindMidiDevice) {
        // A MIDI device is known by its port's id, whichever slot it has today.
        if (MidiOutPort* table = GetMidiPortTable(); table && port < kMidiPortTableEntries)
            device = PortId(table[port]);
        // The slot is dropped so that the same device in another slot gives the same identity.
        port = 0;
    }
    // Packs the kind into bits 0-7, the slot into bits 8-15 and the device id into bits 16-31.
    // Kind 2 in slot 3 without a device would give 0x00000302. The index lookups rely on the kind
    // being the low byte.
    id.port = static_cast<UInt32>(kind) | static_cast<UInt32>(port) << 8 | static_cast<UInt32>(device) << 16;
    // A plug-in instrument is known by the plug-in in its slot, so that every slot that plays
    // the same plug-in shares its set.
    if (kind == kPortKindPlugin)
        if (const PluginInstance* instance = FindPluginInstanceById(port); instance && instance->effect)
            id.plugin = static_cast<UInt32>(instance->effect->uniqueID);
    return id;
}

// An entry holds the set id in 2 bytes, the port identity in 4 and the plug-in id in 4. The first
// entry that matches either the set id or the instrument wins, so the order of entries matters. On
// success the caller gets the loaded index and must release it; without a match it is released
// here and the outputs are left untouched.
Handle FindDrumSetIndexEntry(SInt16 setId, DrumIdentity identity, bool repoint, SInt32* offset, SInt16* entrySet)
{
    Handle index = Get1Resource(kIndexType, 128);
    if (!index || !*index)
        return nullptr;
    const Size count = GetHandleSize(index) / static_cast<Size>(kDrumIndexEntrySize);
    for (Size i = 0; i < count; ++i) {
        UInt8* e = DrumBytes(index) + i * kDrumIndexEntrySize;
        const UInt16 id = GetHost<UInt16>(e);
        // A set id of 0 switches off the match by set, leaving a search by instrument alone.
        bool match = setId != 0 && id == static_cast<UInt16>(setId);
        if (!match) {
            // Byte 2 is the low byte of the port word, which is the kind. Plug-in entries are
            // compared by plug-in id alone, so the slot does not matter, and an identity of 0
            // matches nothing.
            if (e[2] == kPortKindPlugin)
                match = identity.plugin != 0 && GetHost<UInt32>(e + 6) == identity.plugin;
            else
                match = identity.port != 0 && GetHost<UInt32>(e + 2) == identity.port;
        }
        if (!match)
            continue;
        if (offset)
            *offset = static_cast<SInt32>(i * kDrumIndexEntrySize);
        // Changes the loaded copy only: the caller has to mark and write the resource. It comes
        // before the read below, so `entrySet` receives the new id.
        if (repoint)
            PutHost(e, static_cast<UInt16>(setId));
        if (entrySet)
            *entrySet = static_cast<SInt16>(GetHost<UInt16>(e));
        return index;
    }
    ReleaseResource(index);
    return nullptr;
}

OSErr AppendDrumSetIndexEntry(SInt16 setId, DrumIdentity identity)
{
    Handle index = Get1Resource(kIndexType, 128);
    if (!index)
        return resNotFound;
    const Size old = GetHandleSize(index);
    SetHandleSize(index, old + kDrumIndexEntrySize);
    if (OSErr err = MemError(); err != noErr)
        return err;
    // The pointer is taken after the resize, which may have moved the block.
    UInt8* e = DrumBytes(index) + old;
    std::memset(e, 0, kDrumIndexEntrySize);
    PutHost(e, static_cast<UInt16>(setId));
    PutHost(e + 2, identity.port);
    // The kind has just been written as part of the port word. For other kinds the plug-in field
    // stays zero from the clearing above.
    if (e[2] == kPortKindPlugin)
        PutHost(e + 6, identity.plugin);
    ChangedResource(index);
    WriteResource(index);
    const OSErr err = ResError();
    ReleaseResource(index);
    return err;
}

void RemoveDrumSetIndexEntry(SInt16 setId)
{
    Handle index = Get1Resource(kIndexType, 128);
    if (!index || !*index)
        return;
    const Size count = GetHandleSize(index) / static_cast<Size>(kDrumIndexEntrySize);
    for (Size i = 0; i < count; ++i) {
        UInt8* b = DrumBytes(index);
        if (GetHost<UInt16>(b + i * kDrumIndexEntrySize) != static_cast<UInt16>(setId))
            continue;
        // Closes the gap: removing entry 1 of 4 moves the 2 entries behind it (4 - 1 - 1) down by
        // one, and the handle is then cut to 3 entries.
        std::memmove(b + i * kDrumIndexEntrySize, b + (i + 1) * kDrumIndexEntrySize,
                     static_cast<size_t>((count - i - 1) * kDrumIndexEntrySize));
        SetHandleSize(index, (count - 1) * kDrumIndexEntrySize);
        ChangedResource(index);
        WriteResource(index);
        break;
    }
    ReleaseResource(index);
}

// Expects the preferences file to be current. A track that already has a map only gains rows, and
// `setId` and the index play no part; otherwise a new map is made from the set, or from the first
// set when `setId` is not found. The index stays the caller's to release.
OSErr BuildTrackDrumMap(SInt16 setId, Handle index, SInt32 entryOffset)
{
    TrackRecord* t = gCurrentTrack;
    if (!t)
        return paramErr;
    Handle map = t->drumMap.get();
    // Existing rows keep their numbers here, since the rhythms are kept by row; that is why the
    // rows are not sorted again.
    if (map && *map) {
        // A track keeps its map: only the keys it now uses get rows, at the end.
        const int before = DrumMapRowCount(map);
        AddRowsForNotes(t, map);
        // DefaultPolyrhythm takes rows from 0 while the map counts them from 1. With 5 rows before
        // and 7 now, it is called for 5 and 6, the two new ones.
        if (CurrentLaneIsPolyrhythm())
            for (int r = before; r < DrumMapRowCount(map); ++r)
                DefaultPolyrhythm(nullptr, map, r);
        return noErr;
    }
    Handle set = GetResource(kSetType, setId);
    if (!set)
        set = FirstSet();
    if (!set || !*set || GetHandleSize(set) < kDrumSetHeaderSize)
        return resNotFound;
    const Size setSize = GetHandleSize(set);
    // The map has its own fixed part in place of the set's header, followed by the same user drum
    // bytes. Clearing it matters: zero in the key-to-row table means no row.
    map = NewHandleClear(setSize - kDrumSetHeaderSize + kDrumMapBaseSize);
    if (!map) {
        ReleaseResource(set);
        return memFullErr;
    }
    ResID id = 0;
    ResType type = 0;
    Str255 name{};
    // The id and name are read from the loaded set, which may be the fallback and not the one
    // asked for.
    GetResInfo(set, &id, &type, name);
    SetDrumFilter(t, false);
    UInt8* m = DrumBytes(map);
    PutHost(m + kDrumMapSetId, static_cast<UInt16>(id));
    const UInt8 thresholds[8] = {122, 100, 78, 56, 34, 0, 0, 0};
    std::memcpy(m + kDrumMapThresholds, thresholds, 8);
    if (index && *index && entryOffset >= 0 &&
        entryOffset + static_cast<SInt32>(kDrumIndexEntrySize) <= GetHandleSize(index)) {
        // The instrument's entry moves to the front: the most recently used set comes first.
        UInt8* entries = DrumBytes(index);
        const DrumIdentity who = CurrentInstrumentIdentity();
        // Refreshes the entry with today's identity, because it may have been matched by its set
        // id and carry another instrument's.
        PutHost(entries + entryOffset + 2, who.port);
        if (entries[entryOffset + 2] == kPortKindPlugin)
            PutHost(entries + entryOffset + 6, who.plugin);
        // The entry trades places with the first one: with A B C D and C chosen, the order becomes
        // C B A D. The next lookup scans from the front and so meets it first.
        UInt8 tmp[kDrumIndexEntrySize];
        std::memcpy(tmp, entries, kDrumIndexEntrySize);
        std::memcpy(entries, entries + entryOffset, kDrumIndexEntrySize);
        std::memcpy(entries + entryOffset, tmp, kDrumIndexEntrySize);
        ChangedResource(index);
        WriteResource(index);
    }
    const UInt8* s = DrumBytes(set);
    std::memcpy(m + kDrumMapKeyValues, s + kDrumSetKeyValues, 128);
    PutHost(m + kDrumMapUserCount, GetHost<UInt16>(s + kDrumSetUserCount));
    std::memcpy(m + kDrumMapUserDrums, s + kDrumSetUserDrums, static_cast<size_t>(setSize - kDrumSetHeaderSize));
    // The name field holds a length byte and at most 31 characters. GetTrackDrumSet later finds
    // the set by this name.
    const UInt8 length = std::min<UInt8>(name[0], 31);
    m[kDrumMapSetName] = length;
    std::memcpy(m + kDrumMapSetName + 1, name + 1, length);
    m[kDrumMapRowCount] = 0;
    // From here the track holds the map, so it is not freed below.
    t->drumMap.set(map);
    AddRowsForNotes(t, map);
    // Sorted before the rows take their rhythms, which are kept by row: each row's defaults
    // then follow its own drum.
    SortRowsByKey(map);
    if (CurrentLaneIsPolyrhythm()) {
        // The set is still needed for the default rhythms, so it is released only after this loop.
        for (int r = 0; r < DrumMapRowCount(map); ++r)
            DefaultPolyrhythm(set, map, r);
    }
    ReleaseResource(set);
    return noErr;
}

void UpdateTrackDrumMap()
{
    // Does nothing while drum maps are switched off, so existing maps stay as they are.
    if (DrumMapsSwitchedOff() || !gCurrentTrack)
        return;
    const SInt16 saved = CurResFile();
    UsePrefsResFile();
    SInt32 offset = -1;
    SInt16 setId = 0;
    // The set id of 0 makes this a lookup by instrument; `setId` then receives the set that the
    // entry names.
    Handle index = FindDrumSetIndexEntry(0, CurrentInstrumentIdentity(), false, &offset, &setId);
    if (index) {
        BuildTrackDrumMap(setId, index, offset);
        ReleaseResource(index);
    } else {
        // An unknown instrument gets the fallback set, and no index entry is made for it.
        BuildTrackDrumMap(0, nullptr, -1);
    }
    // The score shows a drum track by its map.
    NotifyScoreTrackEdited();
    UseResFile(saved);
}

void AssignDrumSetToTrack(SInt16 setId)
{
    // Links the instrument to the set in the index, then builds the map. A track that already has
    // a map keeps its key table, because the build then only adds rows.
    const SInt16 saved = CurResFile();
    UsePrefsResFile();
    SInt32 offset = -1;
    SInt16 entrySet = 0;
    Handle index = FindDrumSetIndexEntry(setId, CurrentInstrumentIdentity(), true, &offset, &entrySet);
    if (index) {
        // A re-pointed entry is written with the map's build.
        BuildTrackDrumMap(setId, index, offset);
        // Written here too, since the build returns before its own write when the track already
        // has a map, and the re-pointed id would be left in memory only.
        ChangedResource(index);
        WriteResource(index);
        ReleaseResource(index);
    } else {
        AppendDrumSetIndexEntry(setId, CurrentInstrumentIdentity());
        BuildTrackDrumMap(setId, nullptr, -1);
    }
    UseResFile(saved);
}

// Looks the set up by the name stored in the map, not by its id. The result is null when there is
// no map or no set of that name; otherwise the caller releases it.
Handle GetTrackDrumSet()
{
    Handle map = GetTrackDrumMap();
    if (!map || !*map)
        return nullptr;
    Str255 name{};
    std::memcpy(name, DrumBytes(map) + kDrumMapSetName, std::min<UInt8>(DrumBytes(map)[kDrumMapSetName], 31) + 1u);
    const SInt16 saved = CurResFile();
    UsePrefsResFile();
    Handle set = GetNamedResource(kSetType, name);
    UseResFile(saved);
    return set;
}

bool DrumNameInSet(Handle set, int key, Str255 out)
{
    out[0] = 0;
    Handle list = GetMasterDrumList();
    if (!set || !*set || !list || key < 0 || key > 127)
        return false;
    const Size size = GetHandleSize(set);
    if (size < kDrumSetHeaderSize)
        return false;
    const UInt8* s = DrumBytes(set);
    const UInt8 value = s[kDrumSetKeyValues + key];
    // False means the key has no drum, so callers can tell that from a drum whose name is unknown.
    if (value == 0)
        return false;
    ValueName(list, s, size, kDrumSetUserDrums, GetHost<UInt16>(s), value, out);
    return true;
}

void GetDrumRowName(Handle map, int key, Str255 out)
{
    out[0] = 0;
    if (!map || !*map || key < 0 || key > 127)
        return;
    const Size size = GetHandleSize(map);
    const UInt8* m = DrumBytes(map);
    const UInt8 value = m[kDrumMapKeyValues + key];
    if (value == 0) {
        // A key without a drum still needs a label in the list, so it shows its note name.
        FormatNoteName(out, key, 0);
        return;
    }
    ValueName(GetMasterDrumList(), m, size, kDrumMapUserDrums, GetHost<UInt16>(m + kDrumMapUserCount), value, out);
}

// Appends an entry and returns the value that a key table uses for it, or 0 on failure, which
// cannot be mistaken for a drum since 0 means none. The entry goes at the very end of the handle,
// so the user drums must remain the last part of both sets and maps.
UInt8 AddUserDrum(Handle block, bool isMap, ConstStr255Param name)
{
    if (!block || !*block)
        return 0;
    const int countAt = isMap ? kDrumMapUserCount : kDrumSetUserCount;
    const UInt16 count = Word(block, countAt);
    if (count >= kMaxUserDrums)
        return 0;
    const Size old = GetHandleSize(block);
    const Size entry = UserEntrySize(name[0]);
    SetHandleSize(block, old + entry);
    if (MemError() != noErr)
        return 0;
    // Taken after the resize, which may move the block. The 8 bytes before the name start as zero.
    UInt8* at = DrumBytes(block) + old;
    std::memset(at, 0, static_cast<size_t>(entry));
    std::memcpy(at + 8, name, name[0] + 1u);
    SetWord(block, countAt, static_cast<UInt16>(count + 1));
    return static_cast<UInt8>(kFirstUserDrumValue + count);
}

int SetUserDrumCount(Handle set)
{
    return set && *set && GetHandleSize(set) >= kDrumSetHeaderSize ? Word(set, kDrumSetUserCount) : 0;
}

bool SetUserDrumName(Handle set, int index, Str255 out)
{
    out[0] = 0;
    if (index < 0 || index >= SetUserDrumCount(set))
        return false;
    const Size at = UserEntryOffset(DrumBytes(set), GetHandleSize(set), kDrumSetUserDrums, index);
    if (at < 0)
        return false;
    CopyP(out, DrumBytes(set) + at + 8);
    return true;
}

int MapUserDrumCount(Handle map)
{
    return map && *map && GetHandleSize(map) >= kDrumMapBaseSize ? Word(map, kDrumMapUserCount) : 0;
}

bool MapUserDrumName(Handle map, int index, Str255 out)
{
    out[0] = 0;
    if (index < 0 || index >= MapUserDrumCount(map))
        return false;
    const Size at = UserEntryOffset(DrumBytes(map), GetHandleSize(map), kDrumMapUserDrums, index);
    if (at < 0)
        return false;
    CopyP(out, DrumBytes(map) + at + 8);
    return true;
}

// Removes the entry and renumbers the set's key table, because values are positions in the list.
// Maps built earlier hold their own copy of the drums and are not touched.
bool RemoveUserDrum(Handle set, int index)
{
    const int count = SetUserDrumCount(set);
    if (index < 0 || index >= count)
        return false;
    const Size size = GetHandleSize(set);
    const Size at = UserEntryOffset(DrumBytes(set), size, kDrumSetUserDrums, index);
    if (at < 0)
        return false;
    const Size entry = UserEntrySize(DrumBytes(set)[at + 8]);
    UInt8* s = DrumBytes(set);
    std::memmove(s + at, s + at + entry, static_cast<size_t>(size - at - entry));
    SetHandleSize(set, size - entry);
    // Shrinking may move the block, so the pointer is fetched again before the key table is
    // edited.
    s = DrumBytes(set);
    SetWord(set, kDrumSetUserCount, static_cast<UInt16>(count - 1));
    // When the second user drum goes (index 1), keys with kFirstUserDrumValue + 1 lose their drum,
    // those with + 2 drop to + 1, and those with + 0 stay.
    const int removed = kFirstUserDrumValue + index;
    for (int k = 0; k < 128; ++k) {
        UInt8& v = s[kDrumSetKeyValues + k];
        if (v == removed)
            v = 0;
        else if (v > removed)
            --v;
    }
    return true;
}

bool DrumNameMatches(Handle set, int key, const char* pattern1, const char* pattern2, const char* qualifier1,
                     const char* qualifier2)
{
    Str255 name{};
    if (!DrumNameInSet(set, key, name))
        return false;
    // A Pascal string has at most 255 characters, so the text and its terminator fit.
    char text[256];
    for (int i = 0; i < name[0]; ++i) {
        const char c = static_cast<char>(name[1 + i]);
        // Only the name is folded to capitals, so patterns and qualifiers must be given in
        // capitals to match.
        text[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    text[name[0]] = 0;
    // The name must contain one of the patterns and, when any qualifier is given, one of the
    // qualifiers as well.
    if (!Contains(text, pattern1) && !Contains(text, pattern2))
        return false;
    return (!qualifier1 && !qualifier2) || Contains(text, qualifier1) || Contains(text, qualifier2);
}

int ChooseDrumKeys(const UInt8* defaultKeys, UInt8* keys, int n, const char* pattern1, const char* pattern2,
                   const char* qualifier1, const char* qualifier2, const UInt8* excludedKeys)
{
    // Every slot starts with its default, so slots that are not filled below still hold a usable
    // key. The return value counts matches, up to `n`: with 2 found for 4 slots it is 2.
    for (int i = 0; i < n; ++i)
        keys[i] = defaultKeys[i];
    Handle set = GetTrackDrumSet();
    if (!set)
        return 0;
    Handle map = GetTrackDrumMap();
    // The excluded keys form a bit table: key 42 is bit 2 of byte 5 (42 >> 3 = 5, 42 & 7 = 2).
    const auto excluded = [&](int key) { return excludedKeys && (excludedKeys[key >> 3] & (1 << (key & 7))); };
    UInt8 candidates[16];
    int found = 0;
    const auto addIfNew = [&](int key) {
        if (found >= 16 || excluded(key) || std::find(candidates, candidates + found, key) != candidates + found)
            return;
        candidates[found++] = static_cast<UInt8>(key);
    };
    // Drums that already have a row on the track are preferred; the rest of the set is searched
    // only when none of them matches.
    for (int r = 1; r <= DrumMapRowCount(map); ++r) {
        const int key = DrumMapKeyOfRow(map, r);
        if (DrumNameMatches(set, key, pattern1, pattern2, qualifier1, qualifier2))
            addIfNew(key);
    }
    const bool fromRows = found > 0;
    if (!fromRows) {
        if (n == 0) {
            ReleaseResource(set);
            return 0;
        }
        // The defaults are tested by pattern alone, so a qualifier does not rule them out.
        for (int i = 0; i < n && found < 16; ++i)
            if (DrumNameMatches(set, defaultKeys[i], pattern1, pattern2, nullptr, nullptr))
                candidates[found++] = defaultKeys[i];
        for (int key = 1; key < 128 && found < n && found < 16; ++key)
            if (DrumNameMatches(set, key, pattern1, pattern2, qualifier1, qualifier2))
                addIfNew(key);
    }
    if (fromRows) {
        // Random picks, drawn again while a pick repeats and there are enough to go round.
        int draws = 0;
        // Distinct picks are possible only with at least as many candidates as slots: 2 candidates
        // for 3 slots must repeat. The limit of 250 redraws is shared by all slots and keeps the
        // loop finite, at the price of a possible repeat.
        for (int i = 0; i < n; ++i) {
            UInt8 pick = candidates[RandomIndex(found)];
            while (found >= n && draws < 250 && std::find(keys, keys + i, pick) != keys + i) {
                pick = candidates[RandomIndex(found)];
                ++draws;
            }
            keys[i] = pick;
        }
    } else {
        for (int i = 0; i < n && i < found; ++i)
            keys[i] = candidates[i];
    }
    ReleaseResource(set);
    return std::min(found, n);
}

void BuildDrumRemap(Handle oldMap, Handle newSet, UInt8 remap[128])
{
    // Starts as the identity, so keys without a drum, and every key when an input is missing, stay
    // where they are.
    for (int k = 0; k < 128; ++k)
        remap[k] = static_cast<UInt8>(k);
    if (!oldMap || !*oldMap || !newSet || !*newSet || GetHandleSize(newSet) < kDrumSetHeaderSize)
        return;
    Handle weights = GetResource(kWeightType, 128);
    // The weights are big-endian words indexed by drum value: value 5 is read from bytes 10 and 11
    // and needs a table of at least 12 bytes. Values beyond the table use word 0, as user drums
    // do.
    const auto weightOf = [&](UInt8 value) -> int {
        // User drums have no weight of their own: they weigh as the unknown drum.
        if (!weights || !*weights || value >= kFirstUserDrumValue || (value + 1) * 2 > GetHandleSize(weights))
            return GetBE16(DrumBytes(weights));
        return GetBE16(DrumBytes(weights) + 2 * value);
    };
    const UInt8* table = DrumBytes(newSet) + kDrumSetKeyValues;
    for (int k = 0; k < 128; ++k) {
        const UInt8 d = DrumMapKeyValue(oldMap, k);
        if (d == 0)
            continue;
        // The same drum in the new set beats any weight; if several keys carry it, the lowest is
        // taken.
        const UInt8* same = std::find(table, table + 128, d);
        if (same != table + 128) {
            remap[k] = static_cast<UInt8>(same - table);
            continue;
        }
        if (!weights || !*weights)
            continue;
        const int target = weightOf(d);
        int best = -1, bestDistance = 0;
        // Only keys that carry a drum are candidates: a key without one would draw every
        // unmatched note (all of them, for a set with no drums) onto the last key.
        for (int j = 0; j < 128; ++j) {
            if (table[j] == 0)
                continue;
            const int distance = std::abs(weightOf(table[j]) - target);
            // With <=, a tie goes to the higher key: for a target of 10, key 36 weighing 8 and key
            // 40 weighing 12 are both 2 away, and 40 is chosen.
            if (best < 0 || distance <= bestDistance) {
                best = j;
                bestDistance = distance;
            }
        }
        if (best >= 0)
            remap[k] = static_cast<UInt8>(best);
    }
    if (weights)
        ReleaseResource(weights);
}

// Brings the preferences file up to date in three cases: no sets yet (all are copied from the
// program), sets without the marker (the General MIDI kit is replaced once), and no index (the
// program's is copied). A user's existing index is left alone.
void MigrateDrumSets()
{
    const SInt16 saved = CurResFile();
    if (!UsePrefsResFile()) {
        UseResFile(saved);
        return;
    }
    // A detached copy of one of the program's resources, with its name.
    const auto programCopy = [&](ResType type, ResID id, Str255 name) -> Handle {
        UseResFile(gAppResFile);
        Handle h = Get1Resource(type, id);
        if (h) {
            ResID rid = 0;
            ResType t = 0;
            GetResInfo(h, &rid, &t, name);
            // Detached, the handle no longer belongs to the program's file and can be added to
            // another. The name is read before this, while the handle is still a resource.
            DetachResource(h);
        }
        // AddResource puts a handle into the current file, so the preferences file must be current
        // again before `add` runs.
        UseResFile(gPrefsResFile);
        return h;
    };
    // Adds a handle to the preferences file; a handle the file did not take is freed.
    const auto add = [&](Handle h, ResType type, ResID id, ConstStr255Param name) {
        AddResource(h, type, id, name);
        if (ResError() != noErr) {
            DisposeHandle(h);
            return false;
        }
        WriteResource(h);
        return true;
    };
    const auto addMarker = [&] {
        static const UInt8 kNoName[1] = {0};
        if (Handle marker = NewHandle(0))
            add(marker, kMarkerType, kMarkerId, kNoName);
    };
    bool marked = false;
    if (Handle marker = Get1Resource(kMarkerType, kMarkerId)) {
        marked = true;
        ReleaseResource(marker);
    }
    if (Count1Resources(kSetType) > 0) {
        if (!marked) {
            // The user's General MIDI kit goes only once the program's copy is at hand.
            Str255 name{};
            if (Handle fresh = programCopy(kFactorySetType, kGeneralMidiSet, name)) {
                if (Handle old = Get1Resource(kSetType, kGeneralMidiSet)) {
                    // RemoveResource takes the set out of the file's map but leaves its memory
                    // allocated, so the handle is disposed of separately. The old kit has to go
                    // first because the new one takes the same type and id.
                    RemoveResource(old);
                    DisposeHandle(old);
                }
                add(fresh, kSetType, kGeneralMidiSet, name);
            }
            addMarker();
        }
    } else {
        UseResFile(gAppResFile);
        // The ids are gathered first, because each programCopy call switches the current file.
        std::vector<ResID> ids;
        for (const DrumSetName& r : ResourcesInFileOrder(kFactorySetType)) ids.push_back(r.id);
        UseResFile(gPrefsResFile);
        for (ResID id : ids) {
            Str255 name{};
            if (Handle h = programCopy(kFactorySetType, id, name))
                add(h, kSetType, id, name);
        }
        // Fresh sets need no refresh: a later start keeps the user's edits of the kit.
        addMarker();
    }
    UseResFile(gPrefsResFile);
    if (Handle index = Get1Resource(kIndexType, 128)) {
        ReleaseResource(index);
    } else {
        Str255 name{};
        static const UInt8 kNoName[1] = {0};
        if (Handle h = programCopy(kFactoryIndexType, 128, name))
            add(h, kIndexType, 128, kNoName);
    }
    UpdateResFile(gPrefsResFile);
    UseResFile(saved);
}

bool IsDrumSetWhole(const UInt8* set, Size size)
{
    if (size < kDrumSetHeaderSize)
        return false;
    // Reaching the last user drum proves that all entries before it lie inside the block too, as
    // the walk checks each one. Extra bytes after the last entry are accepted.
    const int users = GetHost<UInt16>(set + kDrumSetUserCount);
    if (users > kMaxUserDrums)
        return false;
    return users == 0 || UserEntryOffset(set, size, kDrumSetUserDrums, users - 1) >= 0;
}

OSErr ParseDrumSetFile(const UInt8* bytes, Size size, Handle* set)
{
    *set = nullptr;
    // The file is a big-endian 32-bit length followed by the set, whose leading user drum count is
    // big-endian as well. On success the caller owns a plain handle that is not yet a resource; on
    // failure `set` is null.
    if (size < 4)
        return paramErr;
    const UInt32 count = GetBE32(bytes);
    // The size test above keeps size - 4 from going negative before the cast. A length of 1000
    // needs a file of at least 1004 bytes; bytes beyond that are ignored.
    if (count < kDrumSetHeaderSize || count > static_cast<UInt32>(size - 4))
        return paramErr;
    std::vector<UInt8> copy(bytes + 4, bytes + 4 + count);
    // The count is turned to host order in a copy, leaving the caller's bytes alone, and before
    // the check below, which reads it in host order.
    PutHost(copy.data(), GetBE16(copy.data()));
    if (!IsDrumSetWhole(copy.data(), static_cast<Size>(copy.size())))
        return paramErr;
    Handle h = NewHandle(static_cast<Size>(copy.size()));
    if (!h)
        return memFullErr;
    std::memcpy(*h, copy.data(), copy.size());
    *set = h;
    return noErr;
}

std::vector<UInt8> DrumSetFileBytes(Handle set)
{
    // The reverse of ParseDrumSetFile; a missing set gives an empty result.
    std::vector<UInt8> out;
    if (!set || !*set)
        return out;
    const Size size = GetHandleSize(set);
    out.resize(static_cast<size_t>(4 + size));
    PutBE32(out.data(), static_cast<UInt32>(size));
    std::memcpy(out.data() + 4, *set, static_cast<size_t>(size));
    // Overwrites the host-order count that was just copied, so that the file does not depend on
    // the machine's byte order.
    PutBE16(out.data() + 4, GetHost<UInt16>(DrumBytes(set)));
    return out;
}

// Lists the current resource file alone, without the others in the search chain.
std::vector<DrumSetName> ResourcesInFileOrder(ResType type)
{
    std::vector<DrumSetName> found;
    const SInt16 count = Count1Resources(type);
    for (SInt16 i = 1; i <= count; ++i) {
        // With loading off, the handle serves only to read the id and name, without bringing in
        // the data. It is switched back on at once, as the setting is global and later calls
        // expect their data.
        SetResLoad(false);
        Handle h = Get1IndResource(type, i);
        SetResLoad(true);
        if (!h) continue;
        ResID id = 0;
        ResType kind = 0;
        Str255 name{};
        GetResInfo(h, &id, &kind, name);
        ReleaseResource(h);
        // Resource indexes count from 1 and the stored ones from 0. The name keeps its length
        // byte, so a 4-letter name takes 5 bytes.
        found.push_back({static_cast<SInt16>(i - 1), id, std::vector<UInt8>(name, name + name[0] + 1)});
    }
    return found;
}
