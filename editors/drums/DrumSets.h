#pragma once
// Drum sets and the drum maps of tracks. A drum set names the drum behind each of the 128 keys
// (master drums of the program's list, or user drums of the set); sets live in the preferences
// file and are remembered per instrument, so that a track playing an instrument gets its set. A
// track shown on a drum lane owns a drum map: a copy of its set's key table, the lane's rows
// (one per key the track uses or the user added), per-key flags and the rows' polyrhythms.

#include <vector>

#include "editors/sequence/DataLanes.h"
#include "midi/MidiMessages.h"
#include "platform/toolbox/MacTypes.h"

// A drum set ('DSET' in the preferences file, 'DSEt' for the factory sets), native order.
constexpr Size kDrumSetHeaderSize = 134;
constexpr int kDrumSetUserCount = 0;     // u16
constexpr int kDrumSetKeyValues = 6;     // 128 bytes
constexpr int kDrumSetUserDrums = 134;   // the user-drum entries

// Drum values of a key: 0 no drum, 1..(master count - 1) a master drum, 128 + i user drum i.
constexpr UInt8 kFirstUserDrumValue = 128;
constexpr int kMaxUserDrums = 128;

// A track's drum map, native order (the song file keeps its two words big-endian).
constexpr Size kDrumMapBaseSize = 2612;
constexpr int kDrumMapSetName = 0;        // length-prefixed, at most 31 characters
constexpr int kDrumMapSetId = 32;         // u16
constexpr int kDrumMapRowCount = 34;
constexpr int kDrumMapFlags = 35;
constexpr int kDrumMapThresholds = 36;    // 8 strike velocity thresholds
constexpr int kDrumMapCurrentRow = 44;
constexpr int kDrumMapUserCount = 46;     // u16
constexpr int kDrumMapKeyValues = 52;     // 128 bytes
constexpr int kDrumMapKeyRows = 180;      // 128 bytes: 1-based row of each key, 0 none
constexpr int kDrumMapRowKeys = 308;      // byte 308 + r: the key of row r (1..row count)
constexpr int kDrumMapKeyFlags = 436;     // 128 bytes
constexpr int kDrumMapPolyrhythms = 564;  // 128 records of 16 bytes, by 0-based row
constexpr int kDrumMapUserDrums = 2612;

constexpr int kMaxDrumRows = 127;

// The drum lane kinds of the sequence window: strikes, bars and polyrhythms.
// (IsDrumLaneKind, the drum lane kinds 1, 16 and 17, is the lanes' own: editors/sequence/DataLanes.h.)

// Bits of the map's flags.
constexpr UInt8 kDrumMapEdited = 0x01;
constexpr UInt8 kDrumMapSelectByKey = 0x02;
// Bits of a key's flags.
constexpr UInt8 kDrumKeySolo = 0x01;
constexpr UInt8 kDrumKeyMute = 0x02;
constexpr UInt8 kDrumKeyPlays = 0x04;
constexpr UInt8 kDrumKeySelected = 0x08;
constexpr UInt8 kDrumKeyExpanded = 0x10;

// An entry of the instrument index ('DIDS' 128), native order.
constexpr Size kDrumIndexEntrySize = 16;

// The instrument a track plays: the port kind, port number and device port id packed from the
// low byte up (as an index entry's bytes 2 to 5 lie in memory), and a plug-in's unique id.
struct DrumIdentity {
    UInt32 port = 0;
    UInt32 plugin = 0;
};


// Accessors of the blocks above.
inline UInt8* DrumBytes(Handle h) { return reinterpret_cast<UInt8*>(*h); }
int DrumMapRowCount(Handle map);
int DrumMapKeyOfRow(Handle map, int row);  // row 1..count; -1 outside
int DrumMapRowOfKey(Handle map, int key);  // 0 when the key has no row
UInt8 DrumMapKeyValue(Handle map, int key);

// The preferences' switches: drum maps off (no map is built or brought up to date), and drum
// strikes coloured by their velocity (else in the note colour).
bool DrumMapsSwitchedOff();
bool DrumStrikesColouredByVelocity();

// The current track's map, or none.
Handle GetTrackDrumMap();
// The master drum list ('DRUM' 128) and the number of drums it names (0 without it).
Handle GetMasterDrumList();
int MasterDrumCount();
// The master drum's name (empty when the list or the drum is missing).
void MasterDrumName(int number, Str255 out);

// The identity of the current track's instrument.
DrumIdentity CurrentInstrumentIdentity();

// Builds (or, for a track that has one, extends) the current track's map: from the set `setId`
// (else the first set of the resource chain), recording the instrument in `index` at byte
// `entryOffset` when one is given. noErr, or the memory error / resNotFound (no set at all).
OSErr BuildTrackDrumMap(SInt16 setId, Handle index, SInt32 entryOffset);
// Brings the current track's map up to date from its instrument's set (or the default one).
void UpdateTrackDrumMap();
// Gives the current track the set `setId` and remembers it for the track's instrument.
void AssignDrumSetToTrack(SInt16 setId);

// The instrument index. An entry matches a non-zero set id, a plug-in's id (kind 20 entries),
// or the instrument's port word. With `repoint` the matching entry takes `setId`.
Handle FindDrumSetIndexEntry(SInt16 setId, DrumIdentity identity, bool repoint, SInt32* offset, SInt16* entrySet);
OSErr AppendDrumSetIndexEntry(SInt16 setId, DrumIdentity identity);
void RemoveDrumSetIndexEntry(SInt16 setId);

// The set whose name the current track's map carries (preferences file first), or none.
Handle GetTrackDrumSet();

// The name a set gives a key: the master drum, the user drum, or "  Unknown"; false (and an empty
// name) when the set or list is missing or the key has no drum.
bool DrumNameInSet(Handle set, int key, Str255 out);
// The name a key shows in a track's map (the key's note name when it has no drum).
void GetDrumRowName(Handle map, int key, Str255 out);
// Appends a user drum to a set (or, with `isMap`, to a map); its value, or 0 when refused.
UInt8 AddUserDrum(Handle block, bool isMap, ConstStr255Param name);
// Removes user drum `index` of a set: the key that had it gets no drum, later ones move down.
bool RemoveUserDrum(Handle set, int index);
// The number of user drums of a set and the name of one of them.
int SetUserDrumCount(Handle set);
bool SetUserDrumName(Handle set, int index, Str255 out);

// The same of a track's map.
int MapUserDrumCount(Handle map);
bool MapUserDrumName(Handle map, int index, Str255 out);

// Whether the key's name in the set contains a pattern (upper case), with the qualifiers.
bool DrumNameMatches(Handle set, int key, const char* pattern1, const char* pattern2, const char* qualifier1,
                     const char* qualifier2);
// Chooses up to n keys of the current track's map whose drums pass the test (see the source).
int ChooseDrumKeys(const UInt8* defaultKeys, UInt8* keys, int n, const char* pattern1, const char* pattern2,
                   const char* qualifier1, const char* qualifier2, const UInt8* excludedKeys);

// The key each key of a map goes to in another set: the first key with the same drum, else the
// key whose drum weighs nearest ('DWGT' 128), else itself.
void BuildDrumRemap(Handle oldMap, Handle newSet, UInt8 remap[128]);

// Copies the factory sets into the preferences file the first time, and refreshes the General
// MIDI kit once in a file that already has sets.
void MigrateDrumSets();

// Drum set files: a big-endian byte count, then the set with its user-drum count big-endian.
// The reader checks every count and length against the file and refuses a damaged one
// (paramErr) without touching anything.
OSErr ParseDrumSetFile(const UInt8* bytes, Size size, Handle* set);
std::vector<UInt8> DrumSetFileBytes(Handle set);

// A resource of the current resource file by its place (from 0), id and length-prefixed name.
struct DrumSetName {
    SInt16 index;
    SInt16 id;
    std::vector<UInt8> name;
};
// The resources of a type in the current resource file, in file order; their data is not loaded.
std::vector<DrumSetName> ResourcesInFileOrder(ResType type);
// Whether a set's user-drum entries lie inside it.
bool IsDrumSetWhole(const UInt8* set, Size size);
