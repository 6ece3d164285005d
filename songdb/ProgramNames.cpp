// Program-name sets: the table, its lookups, the names lists, bank selection and the store.

#include "songdb/ProgramNames.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "midi/MidiMessages.h"
#include "midi/prefs_services.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/FileLayer.h"
#include "shell/GuardedMemory.h"
#include "shell/PStrings.h"
#include "shell/PopupMenu.h"
#include "shell/Startup.h"
#include "songdb/ByteOrder.h"
#include "songdb/Chase.h"
#include "songdb/EventList.h"
#include "songdb/FavoriteControllers.h"
#include "songdb/InstrumentDefinitions.h"
#include "songdb/MixerTable.h"
#include "songdb/Outputs.h"
#include "songdb/SongModel.h"

// Keeps a table of fixed-size records, each a set of program names with optional bank-select and
// controller lists, and finds, edits, loads and saves them. The table is one relocatable block and
// a record without names counts as free, so sets are passed on by index or 16-bit key, and record
// pointers last only until the table grows. Track lookups join the key with the output port and
// channel. Loading runs from file bytes through ReadNameTable to InstallProgramNameSets; saving
// runs through WriteNameTable and a temporary file. Bank selects and programs go out through the
// chase code on a copy of the track.
Handle gProgramNameSets = nullptr;
// Side result of FindProgramNameSet and FindSetForTrack: the options of the set they last found. A
// lookup that finds nothing leaves the old value standing.
UInt8 gCurrentSetOptions = 0;
// Borrowed, not owned: it is either a set's own controllers list or gDefaultControllerNames. Code
// that frees a set's list must therefore reset it first.
Handle gControllerNames = nullptr;
Handle gDefaultControllerNames = nullptr;
// The first 31 bytes of the name GetControllerNameString made last, as a Pascal string.
Str31 gLaneControllerName = {0};
UInt8 gDefaultFavorites[16] = {0};
// Points at gDefaultFavorites or at gFavoriteCopy, not into the table, so it stays valid when the
// table block moves.
const UInt8* gFavoriteControllers = gDefaultFavorites;
// The port and kind a new set is given, and the ones FindSetByName searches. Callers of
// NewProgramNameSet and AddPluginProgramSet set them beforehand.
UInt8 gDialogSetPort = 0, gDialogSetKind = kPortKindMidiDevice;
// Index into the table, -1 for none. It goes back to -1 when its set is cleared or the whole table
// is replaced.
SInt32 gDialogSetIndex = -1;

namespace {

UInt8 gFavoriteCopy[16];
// While this is null no port resolves to a plug-in, so plug-in sets match nothing and
// BindSetToPlugin changes nothing.
PluginOfPortProc gPluginOfPort = nullptr;

UInt16 ReadBE16(const UInt8* p) { return static_cast<UInt16>(p[0] << 8 | p[1]); }
UInt32 ReadBE32(const UInt8* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }
void AppendBE32(std::vector<UInt8>* out, UInt32 v)
{
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<UInt8>(v >> s));
}

// Reads in the machine's own byte order, unlike ReadBE32. The memcpy allows any alignment, which
// the byte-packed event lists need.
UInt32 LoadU32(const UInt8* p)
{
    UInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// The pointer is good only until the table is resized or replaced; fetch it again after any call
// that can add a set.
ProgramNameSet* Sets() { return gProgramNameSets ? reinterpret_cast<ProgramNameSet*>(*gProgramNameSets) : nullptr; }

// Adds the length byte and the characters modulo 256: "AB" gives 2 + 65 + 66 = 133. It has to be
// renewed whenever the name changes, as SetProgramSetName does.
UInt8 NameChecksum(const UInt8* name)
{
    UInt32 sum = name[0];
    for (int i = 1; i <= name[0]; ++i) sum += name[i];
    return static_cast<UInt8>(sum);
}

// Compares at most 31 bytes, the most a set name can hold, so a longer name typed by the user
// still matches the set it was cut down to. Case counts.
bool SameName31(const UInt8* a, const UInt8* b)
{
    const int na = std::min<int>(a[0], 31), nb = std::min<int>(b[0], 31);
    return na == nb && std::memcmp(a + 1, b + 1, static_cast<size_t>(na)) == 0;
}

UInt16 DeviceIdOfPortEntry(UInt8 port)
{
    UInt16 id = 0, channels = 0;
    GetMidiPortIdAndChannels(port, &id, &channels);
    return id;
}

// Kinds whose sets are identified by the device id of their port; NewProgramNameSet fills in the
// identity accordingly.
bool IsDeviceKind(UInt8 kind) { return kind == 6 || kind == 18 || kind == kPortKindMidiDevice; }

// A list block of the table body: u32 big-endian length, then the bytes.
bool TakeBlock(const UInt8* bytes, Size size, Size* pos, Handle* out)
{
    *out = nullptr;
    // Checking for four bytes first keeps the subtraction in the next test from going below zero.
    // On failure the position stays put and the output handle is null.
    if (size - *pos < 4) return false;
    const UInt32 n = ReadBE32(bytes + *pos);
    // Comparing with the bytes left, rather than adding n to the position, keeps a huge length
    // from overflowing. With 10 bytes left, 4 are the length and n may be 6 at most.
    if (n > static_cast<UInt32>(size - *pos - 4)) return false;
    Handle h = NewHandle(static_cast<Size>(n));
    if (!h) return false;
    if (n) std::memcpy(*h, bytes + *pos + 4, n);
    *pos += 4 + static_cast<Size>(n);
    *out = h;
    return true;
}

// A string list is count, then that many length-prefixed strings; the count word counts only
// as far as the strings fit.
UInt32 ListCount(Handle list)
{
    const Size size = GetHandleSize(list);
    // A list too short for its count word reads as empty.
    if (size < 2) return 0;
    UInt16 count;
    // The count is in the machine's own order here; names from single files pass through
    // ConvertCountWord before they are used as a list.
    std::memcpy(&count, *list, 2);
    return count;
}

// The offset of entry n in the list, or -1 past the list's count or bytes.
Size EntryOffset(Handle list, UInt32 n)
{
    const Size size = GetHandleSize(list);
    if (n >= ListCount(list)) return -1;
    const UInt8* p = reinterpret_cast<const UInt8*>(*list);
    // Entries have no index, so each one before n is stepped over by its length byte. With "abc"
    // as entry 0 at offset 2, entry 1 starts at 2 + 1 + 3 = 6.
    Size pos = 2;
    for (UInt32 i = 0; i < n; ++i) {
        if (pos >= size) return -1;
        pos += 1 + p[pos];
    }
    // The length byte and the whole text must lie inside the block, otherwise a list cut short
    // would be read past its end.
    return pos < size && pos + 1 + p[pos] <= size ? pos : -1;
}

// Indexed by controller number. MakeDefaultControllerNames leaves the empty strings out, and an
// empty name is shown as "Undefined" by GetControllerNameString.
const char* const kStandardControllers[128] = {
    "Bank Select",     "Modulation",     "Breath Control", "",
    "Foot Controller", "Portamento Time", "Data Entry",    "Volume",
    "Balance",         "",               "Pan",            "Expression",
    "Effect Control 1", "Effect Control 2", "", "",
    "General Purpose 1", "General Purpose 2", "General Purpose 3", "General Purpose 4",
    "", "", "", "", "", "", "", "", "", "", "", "",
    "Bank Select LSB", "Modulation LSB", "Breath Control LSB", "",
    "Foot Controller LSB", "Portamento Time LSB", "Data Entry LSB", "Volume LSB",
    "Balance LSB", "", "Pan LSB", "Expression LSB",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "Sustain",         "Portamento",     "Sostenuto",      "Soft Pedal",
    "Legato Footswitch", "Hold 2",       "Sound Variation", "Timbre",
    "Release Time",    "Attack Time",    "Brightness",     "Decay Time",
    "Vibrato Rate",    "Vibrato Depth",  "Vibrato Delay",  "Sound Controller 10",
    "General Purpose 5", "General Purpose 6", "General Purpose 7", "General Purpose 8",
    "Portamento Control", "", "", "", "", "", "",
    "Reverb Depth",    "Tremolo Depth",  "Chorus Depth",   "Celeste Depth",
    "Phaser Depth",    "Data Increment", "Data Decrement", "NRPN LSB",
    "NRPN MSB",        "RPN LSB",        "RPN MSB",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "All Sound Off",   "Reset All Controllers", "Local Control", "All Notes Off",
    "Omni Off",        "Omni On",        "Mono On",        "Poly On",
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The table.

UInt32 ProgramNameSetCount() { return static_cast<UInt32>(GetHandleSize(gProgramNameSets) / kProgramNameSetSize); }

// An index of -1 cast to UInt32 becomes 4294967295, which is past any table, so a failed lookup
// can be passed straight in and gives null.
ProgramNameSet* ProgramNameSetAt(UInt32 index) { return index < ProgramNameSetCount() ? Sets() + index : nullptr; }

ProgramNameSet* ProgramNameSetByKey(UInt16 key)
{
    // Key 0 stands for "no set" in a track, and MakeProgramSetKey does not hand it out.
    if (key == 0) return nullptr;
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i)
        if (SetHasNames(Sets() + i) && Sets()[i].key == key) return Sets() + i;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lookups.

void SetPluginOfPortSource(PluginOfPortProc proc) { gPluginOfPort = proc; }

bool PluginOfPort(UInt8 port, UInt32* instance, UInt32* uniqueId)
{
    return gPluginOfPort && gPluginOfPort(port, instance, uniqueId);
}

// With source 0 this is the track's own output. Any other value asks for the mixer channel behind
// the first output layer of a bound track, and falls back to the track's own output when there is
// none.
SetOutput GetSetOutput(int source)
{
    SetOutput out;
    const TrackRecord* t = gCurrentTrack;
    if (!t) return out;
    out.port = t->portChannel;
    out.kind = t->portKind;
    out.channel = GetTrackMidiChannel(t);
    if (source != 0 && (t->playFlags & kTrackBound) && t->layerCount > 0) {
        // The mixer channel number is the high byte of the layer word: 0x0512 gives channel 5. The
        // UInt16 cast keeps the result within 0 to 255.
        if (const MixerChannel* c = MixerChannelAt(UInt16(t->outputLayers[0]) >> 8)) {
            const ChannelOutput o = OutputOfChannel(*c);
            out.port = o.port;
            out.kind = o.kind;
            out.channel = o.channel & 0x0F;
        }
    }
    return out;
}

// Ports other than plug-in ports compare by number and kind. For a plug-in port the number is
// first resolved to the plug-in behind it.
bool SetMatchesPort(const ProgramNameSet* set, UInt8 port, UInt8 kind)
{
    if (kind != kPortKindPlugin) return set->port == port && set->kind == kind;
    UInt32 instance = 0, uniqueId = 0;
    if (!gPluginOfPort || !gPluginOfPort(port, &instance, &uniqueId)) return false;
    // Sets that came from a plug-in belong to one running instance. Other sets match by the
    // plug-in's unique id, so they fit every instance of it.
    if (set->origin == kSetOriginPluginBank || set->origin == kSetOriginPluginAuto) return set->identity == instance;
    // Zero means that no plug-in was recorded, so it must not match a port whose id is zero too.
    return set->pluginId != 0 && set->pluginId == uniqueId;
}

// Looser than SetMatchesPort for devices: the device id decides instead of the port number, so all
// ports with the same id share their sets. Kind 6 is treated this way only while kPortIdOption is
// on.
bool SetServesPort(const ProgramNameSet* set, UInt8 port, UInt8 kind)
{
    if (!SetHasNames(set)) return false;
    const bool devices = (kind == kPortKindMidiDevice && set->kind == kPortKindMidiDevice) ||
                         (kind == 6 && set->kind == 6 && (gMidiOptionByte & kPortIdOption));
    if (devices) return set->identity == DeviceIdOfPortEntry(port);
    return SetMatchesPort(set, port, kind);
}

// The channel comes from the caller while port and kind come from GetSetOutput(source), so both
// must describe the same output. The first match in table order wins.
SInt32 FindProgramNameSet(UInt8 channel, UInt16 key, int source)
{
    if (key == 0) return -1;
    const SetOutput o = GetSetOutput(source);
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* s = Sets() + i;
        // Bit n of the mask stands for channel n: a set with mask 0x0201 serves channels 0 and 9.
        if (!SetHasNames(s) || s->key != key || !(s->channelMask & (1u << (channel & 15)))) continue;
        if (!SetMatchesPort(s, o.port, o.kind)) continue;
        gCurrentSetOptions = s->options;
        return static_cast<SInt32>(i);
    }
    return -1;
}

SInt32 FindTrackProgramSet()
{
    const TrackRecord* t = gCurrentTrack;
    if (!t) return -1;
    // A bound track plays through its layer's mixer channel, so channel and port are both taken
    // from there. GetSetOutput treats the sources 1 and 2 alike.
    if ((t->playFlags & kTrackBound) && t->layerCount > 0) {
        const SetOutput o = GetSetOutput(2);
        return FindProgramNameSet(o.channel, t->programSetKey, 1);
    }
    return FindProgramNameSet(GetTrackMidiChannel(t), t->programSetKey, 0);
}

// Searches the table as a ring, so a caller can go on from a given index: with 5 sets and start 3
// the order is 3, 4, 0, 1, 2. The key of the track plays no part.
SInt32 FindSetForTrack(SInt32 start)
{
    const UInt32 n = ProgramNameSetCount();
    // An index out of range, such as the -1 of a failed lookup, starts at the first set.
    if (start < 0 || static_cast<UInt32>(start) >= n) start = 0;
    const SetOutput o = GetSetOutput(0);
    for (UInt32 k = 0; k < n; ++k) {
        const UInt32 i = (static_cast<UInt32>(start) + k) % n;
        const ProgramNameSet* s = Sets() + i;
        if (!(s->channelMask & (1u << (o.channel & 15))) || !SetServesPort(s, o.port, o.kind)) continue;
        gCurrentSetOptions = s->options;
        return static_cast<SInt32>(i);
    }
    return -1;
}

SInt32 FindSetByName(ConstStr255Param name)
{
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i)
        if (SameName31(Sets()[i].name, name) && SetServesPort(Sets() + i, gDialogSetPort, gDialogSetKind))
            return static_cast<SInt32>(i);
    return -1;
}

// Compares the stored port number and kind alone, without plug-in or device ids, and passes over
// sets that serve no channel.
SInt32 FindSetForPortKind(UInt8 port, UInt8 kind)
{
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* s = Sets() + i;
        if (SetHasNames(s) && s->channelMask && s->port == port && s->kind == kind) return static_cast<SInt32>(i);
    }
    return -1;
}

// Counts with SetMatchesPort, not SetServesPort, so device sets are counted by port number here.
UInt32 CountSetsForTrack(bool onlyChannel)
{
    const SetOutput o = GetSetOutput(0);
    UInt32 count = 0;
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* s = Sets() + i;
        if (!SetHasNames(s) || !SetMatchesPort(s, o.port, o.kind)) continue;
        if (onlyChannel && !(s->channelMask & (1u << (o.channel & 15)))) continue;
        ++count;
    }
    return count;
}

UInt32 CountNamedSets()
{
    UInt32 count = 0;
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) count += SetHasNames(Sets() + i);
    return count;
}

UInt16 FindSetByBank(SInt16 bank, UInt16 key)
{
    // The sets of the current track in table order; the last one on the bank wins.
    const SetOutput o = GetSetOutput(0);
    UInt16 found = 0;
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* s = Sets() + i;
        if (!(s->channelMask & (1u << (o.channel & 15))) || !SetServesPort(s, o.port, o.kind)) continue;
        // A key limits the search to the sets before the one that has it. Key 0 searches the whole
        // table.
        if (key != 0 && s->key == key) break;
        UInt8 msb = 0, lsb = 0;
        ParseBankSelectHandle(s->bankSelect.get(), &msb, &lsb);
        // The bank number joins both 7-bit halves: msb 2 and lsb 44 make 2 * 128 + 44 = 300. A set
        // without a bank select parses as bank 0 and so matches a search for bank 0.
        if (msb * 128 + lsb == bank) found = s->key;
    }
    return found;
}

// ---------------------------------------------------------------------------------------------
// Names.

std::string NameListEntry(Handle list, UInt32 n)
{
    const Size at = list ? EntryOffset(list, n) : -1;
    if (at < 0) return {};
    const UInt8* p = reinterpret_cast<const UInt8*>(*list) + at;
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

Handle NewEmptyNameList()
{
    // The cleared bytes after the count are zero length bytes, which read as empty names.
    Handle h = NewHandleClear(kEmptyNameListSize);
    if (!h) return nullptr;
    const UInt16 count = 128;
    std::memcpy(*h, &count, 2);
    return h;
}

// Entries have varying lengths, so the whole list is built anew beside the old one and copied over
// it. The handle itself stays the same, and whoever holds it sees the change.
OSErr SetNameListEntry(Handle list, UInt32 n, const std::string& name)
{
    // The count word has 16 bits: n = 65534 gives a count of 65535, the largest that fits.
    if (!list || n > 0xFFFE) return paramErr;
    // The length of an entry is a single byte, so longer text is cut.
    const std::string text = name.substr(0, 255);
    std::vector<UInt8> bytes(2, 0);
    // Writing past the end lengthens the list: entry 200 of a 128-name list gives a count of 201,
    // with entries 128 to 199 empty.
    const UInt32 count = std::max<UInt32>(ListCount(list), n + 1);
    for (UInt32 i = 0; i < count; ++i) {
        const std::string e = i == n ? text : NameListEntry(list, i);
        bytes.push_back(static_cast<UInt8>(e.size()));
        bytes.insert(bytes.end(), e.begin(), e.end());
    }
    const UInt16 c = static_cast<UInt16>(count);
    std::memcpy(bytes.data(), &c, 2);
    // The old contents are overwritten only after the resize succeeded. The block may have moved
    // by then, so it is dereferenced afresh below.
    if (SetHandleSizeSafe(list, static_cast<Size>(bytes.size())) != noErr) return memFullErr;
    std::memcpy(*list, bytes.data(), bytes.size());
    return noErr;
}

std::string ProgramNameOf(const ProgramNameSet* set, UInt8 program)
{
    return SetHasNames(set) ? NameListEntry(set->names.get(), program) : std::string();
}

void MakeDefaultControllerNames()
{
    // Built once and then kept. If no memory is left for the list, the pointer stays null and the
    // next call tries again.
    if (gDefaultControllerNames) return;
    Handle list = NewEmptyNameList();
    if (!list) return;
    // A failed entry ends the filling, but the list made so far is still used; the remaining
    // controllers just have no name.
    for (UInt32 i = 0; i < 128; ++i)
        if (kStandardControllers[i][0] && SetNameListEntry(list, i, kStandardControllers[i]) != noErr) break;
    gDefaultControllerNames = list;
    // The user's own defaults from the preferences replace the standard ones.
    LoadFavoriteControllerDefaults();
}

void GetControllerName(SInt32 n, Str255 out)
{
    out[0] = 0;
    if (n < 0 || !gControllerNames) return;
    const std::string s = NameListEntry(gControllerNames, static_cast<UInt32>(n));
    // An entry holds at most 255 characters because its length is one byte, so it fits the Str255.
    out[0] = static_cast<UInt8>(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}

// Numbers above 127 are not controllers and give an empty name, while an unnamed or negative
// number gives "Undefined". Either result is also kept in gLaneControllerName.
void GetControllerNameString(SInt32 n, Str255 out)
{
    GetControllerName(n, out);
    if (n > 127) out[0] = 0;
    else if (out[0] == 0) GetMiscString(44, out);  // "Undefined"
    const int keep = std::min<int>(out[0], 31);
    gLaneControllerName[0] = static_cast<UInt8>(keep);
    std::memcpy(gLaneControllerName + 1, out + 1, static_cast<size_t>(keep));
}

void SelectLaneController(SInt16 n)
{
    // The names are looked up only when the lane changes. Code that replaces the table sets
    // gLaneController to -32768 so that the next call gets past this test.
    if (n != gLaneController) {
        MakeDefaultControllerNames();
        Handle names = gDefaultControllerNames;
        gFavoriteControllers = gDefaultFavorites;
        if (const ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(FindTrackProgramSet()));
            s && s->controllers.get()) {
            names = s->controllers.get();
            // The favorites are copied because they lie inside the table record, and a pointer to
            // them would go stale once the table moves. The names list is a handle of its own and
            // can be borrowed.
            std::memcpy(gFavoriteCopy, s->favorites, sizeof gFavoriteCopy);
            gFavoriteControllers = gFavoriteCopy;
        }
        gControllerNames = names;
        // The name cached below is read from gControllerNames, so that must be switched to the new
        // list first.
        gLaneController = n;
        Str255 scratch;
        GetControllerNameString(n, scratch);
    }
    gCurrentLaneRow = static_cast<UInt8>(n);
}

// ---------------------------------------------------------------------------------------------
// Making and changing sets.

void SetProgramSetName(ProgramNameSet* set, ConstStr255Param name)
{
    const int n = std::min<int>(name[0], 31);
    // Clearing the whole field keeps the remains of a longer name out of the saved record. The
    // source must not be set->name itself, since it would be wiped before the copy.
    std::memset(set->name, 0, sizeof set->name);
    set->name[0] = static_cast<UInt8>(n);
    std::memcpy(set->name + 1, name + 1, static_cast<size_t>(n));
    set->nameChecksum = NameChecksum(set->name);
}

void SetProgramSetAbbreviation(ProgramNameSet* set, ConstStr255Param text)
{
    // Five characters plus the length byte; "Strings" becomes "Strin".
    const int n = std::min<int>(text[0], 5);
    std::memset(set->abbreviation, 0, sizeof set->abbreviation);
    set->abbreviation[0] = static_cast<UInt8>(n);
    std::memcpy(set->abbreviation + 1, text + 1, static_cast<size_t>(n));
}

// Gives a key that no other named set uses. The set itself is left out of the comparison, so it
// can keep its present key when that is passed as preferred.
UInt16 MakeProgramSetKey(const ProgramNameSet* set, UInt16 preferred)
{
    UInt16 key = preferred;
    if (key == 0) {
        if (set->name[0] > 0) {
            // Derived from the name, in 16 bits: "AB" gives 65 * 512 + 66 = 33346. The same name
            // thus tends to give the same key each time.
            key = static_cast<UInt16>(set->name[1] * 512);
            for (int i = 2; i <= set->name[0]; ++i) key = static_cast<UInt16>(key + set->name[i]);
        }
        // An empty name, or one whose sum wraps to zero, gets a random key from 1 to 65534.
        if (key == 0) key = static_cast<UInt16>(1 + std::rand() % 65534);
    }
    for (;;) {
        // Counting up from 65535 wraps to 0, which is reserved for "no set", so the search goes on
        // at 1.
        if (key == 0) ++key;
        bool taken = false;
        for (UInt32 i = 0, n = ProgramNameSetCount(); i < n && !taken; ++i)
            taken = Sets() + i != set && SetHasNames(Sets() + i) && Sets()[i].key == key;
        if (!taken) return key;
        ++key;
    }
}

// When the port resolves to no plug-in, the ids the set already has are kept.
void BindSetToPlugin(ProgramNameSet* set, UInt8 port)
{
    UInt32 instance = 0, uniqueId = 0;
    if (!gPluginOfPort || !gPluginOfPort(port, &instance, &uniqueId)) return;
    set->pluginId = uniqueId;
    set->identity = instance;
}

static SInt32 TakeFreeSet()
{
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i)
        if (!SetHasNames(Sets() + i)) {
            // A record without names can still own a bank select or a controller list; clearing
            // frees those before the record is used again.
            ClearProgramNameSet(Sets() + i);
            return static_cast<SInt32>(i);
        }
    const Size size = GetHandleSize(gProgramNameSets);
    if (!gProgramNameSets) {
        gProgramNameSets = NewHandleClear(kProgramNameSetSize);
        return gProgramNameSets ? 0 : -1;
    }
    const SignedByte state = HGetState(gProgramNameSets);
    // A locked block cannot move, which could keep it from growing. The former lock state is put
    // back afterwards, whether or not the resize worked.
    HUnlock(gProgramNameSets);
    const OSErr err = SetHandleSizeSafe(gProgramNameSets, size + kProgramNameSetSize);
    HSetState(gProgramNameSets, state);
    if (err != noErr) return -1;
    // The added bytes are undefined, and random list slots would be taken for live handles.
    std::memset(*gProgramNameSets + size, 0, kProgramNameSetSize);
    // The old size gives the index of the new record: a table that held three records returns 3.
    // Pointers taken before this call may now be stale.
    return static_cast<SInt32>(size / kProgramNameSetSize);
}

// Makes a named set for the port and kind in gDialogSetPort and gDialogSetKind. An empty name
// becomes "Untitled"; -1 means no memory and leaves no half-made set behind.
SInt32 NewProgramNameSet(UInt16 mask, ConstStr255Param name)
{
    // The names come first because a record without names counts as free, and so that a failure
    // here leaves the table untouched.
    Handle names = NewEmptyNameList();
    if (!names) return -1;
    const SInt32 index = TakeFreeSet();
    if (index < 0) {
        DisposeHandle(names);
        return -1;
    }
    ProgramNameSet* s = Sets() + index;
    s->names.set(names);
    s->channelMask = mask;
    s->port = gDialogSetPort;
    s->kind = gDialogSetKind;
    Str255 untitled;
    CToPString("Untitled", untitled);
    SetProgramSetName(s, name[0] ? name : untitled);
    if (IsDeviceKind(s->kind)) s->identity = DeviceIdOfPortEntry(s->port);
    else if (s->kind == kPortKindPlugin) BindSetToPlugin(s, s->port);
    s->identityRecorded = 1;
    // Made last, since the key is derived from the name set above.
    s->key = MakeProgramSetKey(s, 0);
    return index;
}

// Takes over the names handle on success only; when -1 comes back the caller still owns it. The
// set serves all 16 channels.
SInt32 AddPluginProgramSet(Handle names, SInt16 bank, ConstStr255Param name, UInt8 origin, UInt32 plugin)
{
    const SInt32 index = NewProgramNameSet(0xFFFF, name);
    if (index < 0) return -1;
    ProgramNameSet* s = Sets() + index;
    // NewProgramNameSet has put an empty list in place, which must be freed before the slot is
    // overwritten.
    DisposeHandle(s->names.get());
    s->names.set(names);
    s->origin = origin;
    s->bankSelect.set(MakeStandardBankSelect(s, bank));
    char digits[8];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(bank));
    Str255 abbreviation;
    CToPString(digits, abbreviation);
    SetProgramSetAbbreviation(s, abbreviation);
    // Replaces the identity NewProgramNameSet recorded with the given plug-in instance, which is
    // what SetMatchesPort compares for sets of plug-in origin.
    s->identity = plugin;
    s->pluginId = 0;
    return index;
}

void RemovePluginSets(UInt8 port, UInt8 origin)
{
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        ProgramNameSet* s = Sets() + i;
        // Port 0 stands for every port here. The records stay in the table as free ones, so the
        // indexes of the other sets do not change.
        if ((s->kind == kPortKindPlugin || s->kind == kPortKindReWire) && s->origin == origin &&
            (port == 0 || s->port == port))
            ClearProgramNameSet(s);
    }
}

// Also records the number in set->bank, so list and field agree. The caller owns the new list and
// has to store it in the set.
Handle MakeStandardBankSelect(ProgramNameSet* set, SInt16 bank)
{
    Handle h = NewHandleClear(kStandardBankSelectSize);
    if (!h) return nullptr;
    set->bank = bank;
    UInt8* p = reinterpret_cast<UInt8*>(*h);
    for (int e = 0; e < 2; ++e) {
        UInt8* ev = p + 8 * e;
        // A tick of 0 marks the end of a list, so both events need another value. The cleared
        // bytes after them serve as that end.
        const UInt32 tick = 1;
        std::memcpy(ev, &tick, 4);
        ev[5] = 0xB0;
        ev[6] = e == 0 ? 0 : 32;
        // Controller 0 carries the upper seven bits and controller 32 the lower seven: bank 300
        // gives 2 and 44.
        ev[7] = static_cast<UInt8>(e == 0 ? (bank >> 7) & 0x7F : bank & 0x7F);
    }
    return h;
}

// Reads the leading run of controller events. A later bank value replaces an earlier one and other
// controllers are passed over; the result tells bank 0 apart from a list without any bank select.
bool ParseBankSelect(const UInt8* list, Size size, UInt8* msb, UInt8* lsb)
{
    *msb = *lsb = 0;
    bool found = false;
    for (Size pos = 0; list && pos + 8 <= size; pos += 8) {
        const UInt8* ev = list + pos;
        // The end of the list, or the first event that is not a controller change, stops the
        // reading.
        if (LoadU32(ev) == 0 || (ev[5] & 0xF0) != 0xB0) break;
        if (ev[6] == 0) *msb = ev[7], found = true;
        else if (ev[6] == 32) *lsb = ev[7], found = true;
    }
    return found;
}

bool ParseBankSelectHandle(Handle list, UInt8* msb, UInt8* lsb)
{
    if (!list) {
        *msb = *lsb = 0;
        return false;
    }
    return ParseBankSelect(reinterpret_cast<const UInt8*>(*list), GetHandleSize(list), msb, lsb);
}

// Frees the lists and leaves a zeroed record, which counts as free. The table does not shrink, so
// the other sets keep their indexes.
void ClearProgramNameSet(ProgramNameSet* set)
{
    if (gDialogSetIndex >= 0 && ProgramNameSetAt(static_cast<UInt32>(gDialogSetIndex)) == set) gDialogSetIndex = -1;
    DisposeHandle(set->names.get());
    DisposeHandle(set->bankSelect.get());
    // The controller lane may be borrowing this list; without the reset it would go on reading
    // freed memory.
    if (gControllerNames && gControllerNames == set->controllers.get()) gControllerNames = nullptr;
    DisposeHandle(set->controllers.get());
    std::memset(set, 0, sizeof *set);
}

// Works on any table, not just the current one. With dispose false the table keeps its size and
// holds only free records.
void DisposeProgramNameSets(Handle table, bool dispose)
{
    if (!table) return;
    const SignedByte state = HGetState(table);
    const UInt32 n = static_cast<UInt32>(GetHandleSize(table) / kProgramNameSetSize);
    auto* sets = reinterpret_cast<ProgramNameSet*>(*table);
    for (UInt32 i = 0; i < n; ++i) {
        ProgramNameSet* s = sets + i;
        if (gControllerNames && gControllerNames == s->controllers.get()) gControllerNames = nullptr;
        DisposeHandle(s->names.get());
        DisposeHandle(s->bankSelect.get());
        DisposeHandle(s->controllers.get());
        std::memset(s, 0, sizeof *s);
    }
    if (dispose) DisposeHandle(table);
    else HSetState(table, state);
}

Handle CopyProgramNameSets(Handle table)
{
    if (!table) return nullptr;
    Handle copy = nullptr;
    // This copies the records with the list handles in them, so until the loop below is done the
    // copy points at the lists of the original.
    if (CopyHandleSafe(table, &copy) != noErr) return nullptr;
    const UInt32 n = static_cast<UInt32>(GetHandleSize(copy) / kProgramNameSetSize);
    auto* sets = reinterpret_cast<ProgramNameSet*>(*copy);
    bool failed = false;
    for (UInt32 i = 0; i < n; ++i)
        for (HandleSlot* slot : {&sets[i].names, &sets[i].bankSelect, &sets[i].controllers}) {
            Handle h = slot->get();
            Handle dup = nullptr;
            // After the first failure no more lists are copied, but the loop still empties the
            // remaining slots. Disposing of the copy then frees only duplicates and not the lists
            // of the original table.
            if (!failed && h && CopyHandleSafe(h, &dup) != noErr) failed = true;
            slot->set(failed ? nullptr : dup);
        }
    if (failed) {
        DisposeProgramNameSets(copy, true);
        return nullptr;
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------
// The store.

void WriteNameTable(std::vector<UInt8>* out)
{
    // The layout is the table's byte length, the records, then each set's lists with their
    // lengths. Only the lengths are big-endian; records and lists are written as they lie in
    // memory.
    const UInt32 n = ProgramNameSetCount();
    AppendBE32(out, n * static_cast<UInt32>(kProgramNameSetSize));
    const size_t tableAt = out->size();
    if (n) out->insert(out->end(), *gProgramNameSets, *gProgramNameSets + n * kProgramNameSetSize);
    // A list slot is written as a presence mark, never as an address, so the same table always
    // saves to the same bytes.
    for (UInt32 i = 0; i < n; ++i) {
        UInt8* rec = out->data() + tableAt + i * kProgramNameSetSize;
        for (size_t at : {offsetof(ProgramNameSet, names), offsetof(ProgramNameSet, bankSelect),
                          offsetof(ProgramNameSet, controllers)}) {
            // A slot is eight bytes wide, and both halves must be tested: an address such as
            // 0x100000000 has a low half of zero.
            const bool present = LoadU32(rec + at) != 0 || LoadU32(rec + at + 4) != 0;
            const UInt32 mark = present ? 1 : 0, zero = 0;
            std::memcpy(rec + at, &mark, 4);
            std::memcpy(rec + at + 4, &zero, 4);
        }
    }
    for (UInt32 i = 0; i < n; ++i) {
        const ProgramNameSet* s = Sets() + i;
        // ReadNameTable takes the blocks in exactly this order, names, bank select, controllers,
        // so a change here must be made there too.
        for (Handle h : {s->names.get(), s->bankSelect.get(), s->controllers.get()}) {
            if (!h) continue;
            const Size size = GetHandleSize(h);
            AppendBE32(out, static_cast<UInt32>(size));
            out->insert(out->end(), *h, *h + size);
        }
    }
}

// When a list turns out damaged, the result still holds the sets read up to there, together with
// the error. Damage to the table itself, or a failed resize, gives a null result.
OSErr ReadNameTable(const UInt8* bytes, Size size, UInt16 version, Handle* result)
{
    *result = nullptr;
    Size pos = 0;
    Handle table = nullptr;
    if (version >= 788) {
        if (!TakeBlock(bytes, size, &pos, &table)) return kProgramNamesDamagedErr;
    } else {
        // Files before version 788 have no length word, just 96 records of 64 bytes, 6144 bytes in
        // all.
        constexpr Size kOldTable = 96 * 64;
        if (size < kOldTable) return kProgramNamesDamagedErr;
        table = NewHandle(kOldTable);
        if (!table) FatalError(12);
        std::memcpy(*table, bytes, kOldTable);
        pos = kOldTable;
    }
    const Size recordSize = version <= 923 ? 64 : kProgramNameSetSize;
    // A block that does not divide into whole records cannot be a table of this version.
    if (GetHandleSize(table) % recordSize != 0) {
        DisposeHandle(table);
        return kProgramNamesDamagedErr;
    }
    if (version <= 923) {
        // Spread the 64-byte records of older files from the last to the first, each into the
        // first half of a 128-byte record.
        const Size n = GetHandleSize(table) / 64;
        if (SetHandleSizeSafe(table, n * kProgramNameSetSize) != noErr) {
            DisposeHandle(table);
            return memFullErr;
        }
        // Going forward, record 1 would land at byte 128 and overwrite record 2 before that was
        // moved. Going backward with three records, 2 moves from 128 to 256, then 1 from 64 to
        // 128, and 0 stays.
        for (Size i = n; i-- > 0;) {
            UInt8* to = reinterpret_cast<UInt8*>(*table) + i * kProgramNameSetSize;
            std::memmove(to, *table + i * 64, 64);
            std::memset(to + 64, 0, 64);
        }
    }
    const UInt32 n = static_cast<UInt32>(GetHandleSize(table) / kProgramNameSetSize);
    auto* sets = reinterpret_cast<ProgramNameSet*>(*table);
    OSErr err = noErr;
    // Whatever the file said about the list slots, they hold no live handles yet.
    auto present = [](HandleSlot& slot) {
        bool any = !slot.empty();
        slot.clear();
        return any;
    };
    for (UInt32 i = 0; i < n; ++i) {
        ProgramNameSet* s = sets + i;
        bool hasNames = present(s->names), hasBank = present(s->bankSelect), hasControllers = present(s->controllers);
        // After an error the loop runs on only to clear the slots of the remaining sets; the marks
        // from the file would otherwise be taken for handles.
        if (err != noErr) continue;
        // Older records marked their lists in separate 4-byte fields. Any nonzero value means that
        // a block follows; the value itself is dropped.
        if (LoadU32(s->legacyNames)) hasNames = true;
        std::memset(s->legacyNames, 0, 4);
        if (s->legacyIdentityLow) {
            // Joins the two 16-bit halves: high 1 and low 2 give 0x00010002. Clearing them
            // afterwards keeps the conversion from running again on the next load.
            s->identity = UInt32(s->legacyIdentityHigh) << 16 | s->legacyIdentityLow;
            s->legacyIdentityLow = s->legacyIdentityHigh = 0;
        }
        Handle h = nullptr;
        if (hasNames) {
            if (!TakeBlock(bytes, size, &pos, &h)) err = kProgramNamesDamagedErr;
            s->names.set(h);
        }
        if (err == noErr && LoadU32(s->legacyBankSelect)) hasBank = true;
        std::memset(s->legacyBankSelect, 0, 4);
        if (err == noErr && hasBank) {
            if (!TakeBlock(bytes, size, &pos, &h)) err = kProgramNamesDamagedErr;
            // The block still has to be read, since the position must move past it to reach the
            // controllers, but a bank select of these versions is not kept.
            if (version < 784) {
                DisposeHandle(h);
                h = nullptr;
            }
            s->bankSelect.set(h);
        }
        if (version <= 784) s->nameChecksum = NameChecksum(s->name);
        if (err == noErr && LoadU32(s->legacyControllers)) hasControllers = true;
        std::memset(s->legacyControllers, 0, 4);
        if (err == noErr && hasControllers) {
            if (!TakeBlock(bytes, size, &pos, &h)) err = kProgramNamesDamagedErr;
            s->controllers.set(h);
        }
    }
    *result = table;
    return err;
}

// Takes ownership of the table and frees the current one. Null changes nothing, which lets
// LoadProgramNameSets pass on the result of a failed read.
void InstallProgramNameSets(Handle table)
{
    if (!table) return;
    gControllerNames = nullptr;
    gLaneController = -32768;  // the next lane selection looks its names up again
    DisposeProgramNameSets(gProgramNameSets, true);
    gProgramNameSets = table;
    gDialogSetIndex = -1;
    // These sets name a plug-in instance of the session that saved them, so they are dropped
    // before the ports are matched.
    RemovePluginSets(0, kSetOriginPluginAuto);
    // Device sets find their port again by the device's identifier.
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        ProgramNameSet* s = Sets() + i;
        if (!SetHasNames(s) || s->kind != kPortKindMidiDevice) continue;
        // No device was recorded, so the one now on the saved port is adopted.
        if (s->identity == 0) {
            s->identity = DeviceIdOfPortEntry(s->port);
            s->identityRecorded = 1;
            continue;
        }
        UInt32 index = 0;
        // When the device is not found the set keeps its saved port number.
        if (FindMidiPortById(static_cast<UInt16>(s->identity), &index)) {
            s->port = static_cast<UInt8>(index);
            s->identityRecorded = 1;
        }
    }
}

// Swaps without freeing: afterwards the caller owns the former table. The borrowed names and the
// dialog index belong to that table, so they are reset.
void ExchangeProgramNameSets(Handle* other)
{
    std::swap(*other, gProgramNameSets);
    gControllerNames = nullptr;
    gLaneController = -32768;
    gDialogSetIndex = -1;
}

std::string ProgramNamesPath() { return AppDataFolder() + "/VeltoProgramNames"; }

static OSErr ReadWholeFile(const FSSpec* spec, std::vector<UInt8>* bytes)
{
    FileHandle fh = kInvalidFileHandle;
    OSErr err = OpenFileSpec(spec, kFileReadPermission, &fh);
    if (err != noErr) return err;
    SInt64 size = 0;
    err = GetFileEOF64(fh, &size);
    // The limit is 64 MiB, 67108864 bytes, which also keeps the size within the SInt32 count used
    // below.
    if (err == noErr && (size < 0 || size > (64 << 20))) err = kProgramNamesDamagedErr;
    if (err == noErr) {
        bytes->resize(static_cast<size_t>(size));
        SInt32 count = static_cast<SInt32>(size);
        if (count > 0) err = ReadFileBytes(fh, &count, bytes->data());
        // Fewer bytes than the file's length would leave zeros at the end that look like data.
        if (err == noErr && count != static_cast<SInt32>(size)) err = kProgramNamesDamagedErr;
    }
    CloseFileHandle(fh);
    return err;
}

OSErr LoadProgramNameSets()
{
    FSSpec spec;
    // No file: the table from the preferences stands.
    if (NativePathNameToFSSpec(ProgramNamesPath().c_str(), &spec, 0) != noErr) return noErr;
    std::vector<UInt8> bytes;
    OSErr err = ReadWholeFile(&spec, &bytes);
    if (err == fnfErr) return noErr;  // no file: the table from the preferences stands
    Handle table = nullptr;
    // The first two bytes are the version. This check must come before the subtraction in the next
    // line, which would wrap for a shorter file.
    if (err == noErr && bytes.size() < 2) err = kProgramNamesDamagedErr;
    if (err == noErr) err = ReadNameTable(bytes.data() + 2, static_cast<Size>(bytes.size() - 2), ReadBE16(bytes.data()), &table);
    if (err != noErr) {
        // The damaged file is kept beside, so that saving the table later loses none of it.
        Str255 aside;
        CToPString((ProgramNamesPath() + ".damaged").c_str(), aside);
        LinkFileSpec(&spec, aside);
        ReportError(err);
    }
    // Runs after an error as well: a partly read table is installed with the sets that were whole,
    // while a null one leaves the present table standing.
    InstallProgramNameSets(table);
    return err;
}

OSErr SaveProgramNameSets()
{
    // The version goes first, high byte before low byte, as LoadProgramNameSets reads it.
    std::vector<UInt8> bytes{static_cast<UInt8>(kProgramNamesVersion >> 8), static_cast<UInt8>(kProgramNamesVersion & 0xFF)};
    WriteNameTable(&bytes);
    // Written beside and renamed over the old file in one step: a failed save leaves the old
    // file whole.
    FSSpec target, temp;
    // Either file may not exist yet: its spec is made all the same.
    OSErr err = NativePathNameToFSSpec(ProgramNamesPath().c_str(), &target, 0);
    if (err == fnfErr) err = noErr;
    if (err == noErr) err = NativePathNameToFSSpec((ProgramNamesPath() + ".new").c_str(), &temp, 0);
    if (err == fnfErr) err = noErr;
    if (err != noErr) return err;
    // Removes what an interrupted save may have left under this name.
    FSpDelete(&temp);
    err = FSpCreate(&temp, FourCharCode("VLTx"), kProgramNamesFileType, 0);
    FileHandle fh = kInvalidFileHandle;
    if (err == noErr) err = OpenFileSpec(&temp, kFileReadWritePermission, &fh);
    if (err == noErr) {
        SInt32 count = static_cast<SInt32>(bytes.size());
        err = WriteFileBytes(fh, &count, bytes.data());
        // Closed whether or not the write worked. An error on closing counts as well, but does not
        // hide an earlier one.
        const OSErr closed = CloseFileHandle(fh);
        if (err == noErr) err = closed;
    }
    // The new contents must be on the disk before the rename, otherwise a crash could leave the
    // new name on an incomplete file.
    if (err == noErr) err = SyncFileSpec(&temp);
    if (err == noErr) err = ReplaceFileSpec(&temp, &target);
    if (err != noErr) FSpDelete(&temp);
    return err;
}

// ---------------------------------------------------------------------------------------------
// Single program-name files.

OSErr ParseSingleNamesFile(const UInt8* bytes, Size size, bool withVersion, SingleNamesFile* out)
{
    *out = {};
    Size pos = 0;
    // A file without a version word counts as version 0, so a bank block in it ends with
    // kProgramNamesTooOldErr.
    UInt16 version = 0;
    if (withVersion) {
        if (size < 2) return kProgramNamesDamagedErr;
        version = ReadBE16(bytes);
        pos = 2;
    }
    Handle names = nullptr;
    if (!TakeBlock(bytes, size, &pos, &names)) return kProgramNamesDamagedErr;
    if (ConvertCountWord(*names, GetHandleSize(names)) != noErr) {
        DisposeHandle(names);
        return kProgramNamesDamagedErr;
    }
    // Handed over before the bank block is looked at: the later errors still leave the names with
    // the caller, who must check out->names and not just the error.
    out->names = names;
    // A bank block follows only when bytes are left after the names block.
    if (pos >= size) return noErr;
    Handle bank = nullptr;
    if (!TakeBlock(bytes, size, &pos, &bank)) return kProgramNamesDamagedErr;
    if (version < 784) {
        DisposeHandle(bank);
        return kProgramNamesTooOldErr;
    }
    // Converted in place from the file's form, so the list can be parsed and sent like any other.
    if (ConvertEventList(*bank, GetHandleSize(bank), Direction::FromFile, version) != noErr) {
        DisposeHandle(bank);
        return kProgramNamesDamagedErr;
    }
    out->bankSelect = bank;
    return noErr;
}

// Can return an error and still make a set: a bad bank block gives the names without a bank, with
// the index filled in. Instrument definition files can make several sets, and leave the index at
// -1.
OSErr OpenProgramNamesFile(const FSSpec* spec, UInt16 mask, SInt32* index)
{
    *index = -1;
    FInfo info{};
    FSpGetFInfo(spec, &info);
    char path[1024];
    if (FSSpecToNativePathName(spec, path, sizeof path, 0) != noErr) return bdNamErr;
    std::string leaf(path);
    if (const size_t slash = leaf.rfind('/'); slash != std::string::npos) leaf.erase(0, slash + 1);
    // A file without a type is known by its extension, as the Open dialog lists it.
    OSType type = info.fdType;
    auto endsWith = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        // The name needs at least one character before the extension, so a file called just
        // ".mpn2" does not count.
        return leaf.size() > n && strcasecmp(leaf.c_str() + leaf.size() - n, ext) == 0;
    };
    if (type == 0 && endsWith(".mpn2")) type = kSingleNamesFileType;
    if (type == 0 && endsWith(".mpnm")) type = kOldSingleNamesFileType;
    std::vector<UInt8> bytes;
    OSErr err = ReadWholeFile(spec, &bytes);
    // Any other file is read as an instrument definition file, into sets of their own names.
    if (type != kSingleNamesFileType && type != kOldSingleNamesFileType)
        return err != noErr ? err : ImportInstrumentDefinitions(bytes.data(), bytes.size(), mask, true);
    SingleNamesFile file;
    if (err == noErr)
        err = ParseSingleNamesFile(bytes.data(), static_cast<Size>(bytes.size()), type == kSingleNamesFileType, &file);
    // Without names there is nothing to make a set from, and the read or parse error goes back as
    // it is.
    if (!file.names) return err;
    Str255 name;
    CToPString(leaf.substr(0, 31).c_str(), name);
    const SInt32 made = NewProgramNameSet(mask, name);
    if (made < 0) {
        DisposeHandle(file.names);
        DisposeHandle(file.bankSelect);
        return memFullErr;
    }
    ProgramNameSet* s = Sets() + made;
    // The empty list from NewProgramNameSet gives way to the one from the file, which the set owns
    // from here on.
    DisposeHandle(s->names.get());
    s->names.set(file.names);
    s->bankSelect.set(file.bankSelect);
    UInt8 msb = 0, lsb = 0;
    if (ParseBankSelectHandle(file.bankSelect, &msb, &lsb)) s->bank = static_cast<SInt16>(msb * 128 + lsb);
    SetProgramSetAbbreviation(s, name);
    *index = made;
    return err;
}

// ---------------------------------------------------------------------------------------------
// Tracks.

bool TrackInstrumentGivesPrograms() { return false; }

// Takes set and program of the current track from the events at its start. It marks the events it
// used in their flag byte and stores 255 when there is no program change.
void ReadInitialBankAndProgram()
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return;
    Handle events = t->events.get();
    const Size size = GetHandleSize(events);
    UInt8* base = events ? reinterpret_cast<UInt8*>(*events) : nullptr;
    auto at = [&](Size pos) -> UInt8* { return pos + 8 <= size ? base + pos : nullptr; };
    // Leading bank-select controllers.
    Size pos = 0;
    UInt8 msb = 0, lsb = 0;
    bool bankSeen = false;
    while (UInt8* e = at(pos)) {
        // Only controllers 0 and 32 in an unbroken run at the very start count; the first other
        // event ends it.
        if (LoadU32(e) == 0 || (e[5] & 0xF0) != 0xB0 || (e[6] != 0 && e[6] != 32)) break;
        (e[6] == 0 ? msb : lsb) = e[7];
        bankSeen = true;
        pos += 8;
    }
    // Leading bank-select events name the track's set; without them the set it names stays.
    if (bankSeen) {
        const UInt16 key = FindSetByBank(static_cast<SInt16>(msb * 128 + lsb), 0);
        if (key)
            for (Size p = 0; p < pos; p += 8) base[p + 4] |= 0x04;
        // A bank that no set of this track has gives key 0, so the track then names no set.
        t->programSetKey = key;
    }
    // The first program change among the leading 8-byte events.
    SInt32 program = -1;
    Size found = 0;
    for (Size p = pos; UInt8* e = at(p); p += 8) {
        // This walk uses fixed steps of 8 bytes, so it has to stop at the first event of another
        // size or at the end of the list.
        if (LoadU32(e) == 0 || EventKindSize(e[5]) != 8) break;
        if ((e[5] & 0xF0) == 0xC0) {
            program = e[6] & 0x7F;
            found = p;
            break;
        }
    }
    if (program >= 0) {
        bool second = false;
        // From here events of every size may follow, so the steps come from EventSize. Six bytes
        // must be left, as the status byte is the sixth of an event.
        for (Size p = found + 8; p + 6 <= size && !second;) {
            const auto* e = reinterpret_cast<const SeqEvent*>(base + p);
            if (LoadU32(base + p) == 0) break;
            second = (e->status & 0xF0) == 0xC0;
            const UInt32 step = EventSize(e);
            // An event without a size would keep the loop on the same spot forever.
            if (step == 0) break;
            p += step;
        }
        // The mark is set only when this is the track's sole program change.
        if (!second) base[found + 4] |= 0x08;
    }
    t->program = static_cast<UInt8>(program < 0 ? 255 : program);
}

namespace {

// Plays a packed event list to the current track's output as a chase would (on a copy of the
// track, so only the program it chooses comes back to the track).
void SendEventsToTrack(std::vector<UInt8> events)
{
    // The list must end with an end marker, because the chase is given no length. It comes by
    // value, so the caller's bytes stay untouched.
    TrackRecord* track = gCurrentTrack;
    if (!track) return;
    TrackRecord temporary;
    // A plain byte copy, so the temporary shares its handles with the track and must not free
    // them.
    std::memcpy(&temporary, track, sizeof temporary);
    const UInt16 flags = gChaseFlags;
    const SInt32 offset = gChaseTickOffset, limit = gChaseLimit;
    gCurrentTrack = &temporary;
    gChaseFlags = 0xFFFF;  // every kind, every program change and the SysEx
    gChaseTickOffset = 1;
    gChaseLimit = 0x7FFFFFFF;
    ChaseTrack(reinterpret_cast<SeqEvent*>(events.data()), 0x7FFFFFFF, kChaseAlways);
    SendChasedEvents(0, false);
    gChaseFlags = flags;
    gChaseTickOffset = offset;
    gChaseLimit = limit;
    // The globals are put back before the program is copied over. Leaving gCurrentTrack set would
    // make it point at a local that is about to vanish.
    gCurrentTrack = track;
    track->program = temporary.program;
}

}  // namespace

void SendBankSelect(const ProgramNameSet* set)
{
    Handle list = set ? set->bankSelect.get() : nullptr;
    if (!list || !gCurrentTrack) return;
    // A list that does not hold together (read from a damaged names file) sends nothing.
    const UInt32 size = static_cast<UInt32>(GetHandleSize(list));
    if (ValidateEventList(reinterpret_cast<const UInt8*>(*list), size) == 0) return;
    SendEventsToTrack(std::vector<UInt8>(reinterpret_cast<const UInt8*>(*list), reinterpret_cast<const UInt8*>(*list) + size));
}

void SendTrackProgram(UInt8 program)
{
    // Values above 127 send nothing, which includes the 255 ReadInitialBankAndProgram stores for
    // "no program".
    if (!gCurrentTrack || program > 127) return;
    // One 8-byte event, then zeros that end the list. The tick is 1 because a tick of 0 would
    // itself read as the end.
    std::vector<UInt8> events(8 + kEndMarkerSize, 0);
    const UInt32 tick = 1;
    std::memcpy(events.data(), &tick, 4);
    // Status 0xC0 is a program change and the low four bits are the channel: channel 9 gives 0xC9.
    events[5] = static_cast<UInt8>(0xC0 | (GetTrackMidiChannel(gCurrentTrack) & 0x0F));
    events[6] = program;
    SendEventsToTrack(std::move(events));
    gCurrentTrack->program = program;
}

// False means that the menu was dismissed and the track is unchanged. With all true, sets of other
// ports are offered too.
bool ChooseSetForTrack(short h, short v, bool all)
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return false;
    const SetOutput o = GetSetOutput(0);
    const SInt32 current = FindTrackProgramSet();
    std::vector<SInt32> shown;
    BeginPopupMenu();
    AppendPopupItemC("--");
    int checked = 0;
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* s = Sets() + i;
        if (!SetHasNames(s) || (!all && !SetMatchesPort(s, o.port, o.kind))) continue;
        shown.push_back(static_cast<SInt32>(i));
        AppendPopupItem(s->name);
        // Item 0 is "--", so a set's item number equals the size of the list just after it was
        // added. With sets 2 and 5 shown, choice 2 is shown[1], set 5.
        if (static_cast<SInt32>(i) == current) checked = static_cast<int>(shown.size());
        if (IsSetPortUnavailable(s)) SetPopupItemItalic(static_cast<int>(shown.size()));
    }
    CheckPopupItem(checked);
    if (!PopUpChoice(h, v, checked)) return false;
    if (gPopupChoice <= 0 || gPopupChoice > static_cast<int>(shown.size())) {
        // "--" takes the set away from the track; no bank select is sent.
        t->programSetKey = 0;
        return true;
    }
    ProgramNameSet* s = Sets() + shown[static_cast<size_t>(gPopupChoice - 1)];
    // This moves the set itself to the track's port, so other tracks that use it are affected as
    // well. Without it, a set picked from another port would not be found by its key for this
    // track.
    BindSetToTrackPort(s);
    t->programSetKey = s->key;
    SendBankSelect(s);
    return true;
}

void BindSetToTrackPort(ProgramNameSet* s)
{
    if (!s || !gCurrentTrack) return;
    const SetOutput o = GetSetOutput(0);
    s->port = o.port;
    s->kind = o.kind;
    // The identity field holds a plug-in instance for these kinds and a device id for the others,
    // so it has to be renewed together with port and kind.
    if (o.kind == kPortKindPlugin || o.kind == kPortKindReWire) BindSetToPlugin(s, o.port);
    else s->identity = DeviceIdOfPortEntry(o.port);
}

bool IsSetPortUnavailable(const ProgramNameSet* s)
{
    // Tells only about MIDI device ports within the valid range, and only while kPortIdOption is
    // on; in all other cases the answer is false.
    return s && (gMidiOptionByte & kPortIdOption) && s->kind == kPortKindMidiDevice && s->port < gValidMidiPorts &&
           !IsMidiPortOpen(s->port);
}
