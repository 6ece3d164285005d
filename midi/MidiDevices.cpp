/*
 * Keeps the program's choice of MIDI devices, opens and closes them through WinMM, and carries
 * messages both ways. A chosen device is remembered by a hash of its name; ResolveSetupDevices
 * turns that into a present device number, which the opening code reads, so resolving has to come
 * before opening and the port table is rebuilt after it. Incoming messages reach MidiInProc on the
 * callback thread, pass the sync filter where the input is a sync source, and go on to the router
 * or to the SysEx gathering. Outgoing SysEx is copied into a ring of slots under gMidiOutLock and
 * sent part by part, each done callback starting the next part. The setup dialog works on a copy
 * of the choices while the devices are closed, and both of its exits open them again.
 */
#include "midi/MidiDevices.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/RecordBuffer.h"
#include "midi/InputPorts.h"
#include "platform/winmm/WinMMControl.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinKernel.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/Preferences.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

// The record that is saved and loaded as a whole. It holds identities, device numbers and open
// markers; the real handles live in the arrays below.
MidiSetupRecord gMidiSetup;
UInt32 gMidiInDeviceCount = 0;
std::vector<DeviceNamePair> gInputNames;
std::vector<DeviceNamePair> gOutputNames;
// Null until a receiver is installed; MidiInProc then drops channel messages instead of routing
// them.
MidiInputRouter gMidiInputRouter = nullptr;
// Holds the latest alert text, since each new alert replaces the one before.
std::string gLastMidiDeviceAlert;

namespace {

// Indexed from zero, while the setup slots keep the device number plus one, so a slot with device
// number 3 uses entry 2. A null entry is a device that is not open.
HMIDIOUT gOutputHandles[128] = {};   // by output device number
// The index is also the instance value given to midiInOpen, which is how MidiInProc knows the slot
// a message came in on.
HMIDIIN gInputHandles[kRecordInputSlots] = {};
// Used when the sync source is not open as a record input as well; a device that serves both
// purposes has its handle in gInputHandles.
HMIDIIN gSyncInputHandle = nullptr;

// SysEx input buffers of the sync input, so that full-frame time code arrives.
struct SyncSysExBuffer {
    // The driver keeps the address of a queued header and of its bytes, so both must stay in place
    // until the buffer comes back.
    MIDIHDR header{};
    char bytes[256]{};
};
// With two buffers one can stay queued while the callback handles the other.
SyncSysExBuffer gSyncBuffers[2];

// SysEx input buffers of the record inputs during a recording run, carved from one block.
struct RecordSysExBuffer {
    MIDIHDR header{};
    HMIDIIN handle = nullptr;
};
// The headers in gRecordSysExBuffers point into this block, so it may not be resized or freed
// while a buffer is queued.
std::vector<char> gSysExInputBlock;
std::vector<RecordSysExBuffer> gRecordSysExBuffers;
// Set while the buffers are taken back: a buffer that comes back then is not queued again.
std::atomic<bool> gSysExBuffersEnding{false};

// A SysEx message being gathered from the buffers of a record input (callback thread only).
struct SysExGathering {
    // True from the buffer that begins with F0 until the message ends or is abandoned.
    bool active = false;
    // Set when the message outgrew its room: the rest is swallowed up to its end and nothing is
    // recorded.
    bool dropped = false;
    // Taken when the first buffer arrives, so a message spread over several buffers is recorded at
    // its beginning.
    SInt32 startTick = 0;
    std::vector<UInt8> data;
    // The swap gives the memory back, which clear() alone would not do.
    void Clear()
    {
        active = false;
        dropped = false;
        std::vector<UInt8>().swap(data);
    }
};
SysExGathering gSysExGathering[kRecordInputSlots];

// Copies through memcpy because the record fields are plain byte arrays, which need not be aligned
// for T. The bytes are taken in the machine's own order.
template <typename T>
T Load(const UInt8* b)
{
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

template <typename T>
void Store(UInt8* b, T v)
{
    std::memcpy(b, &v, sizeof v);
}

// The handle field of a slot is a mere marker, 1 for open and 0xFFFFFFFF for closed. No pointer
// gets into the saved record this way.
void SetSlotHandleWord(MidiDeviceSlot& s, bool open) { Store<UInt32>(s.handle, open ? 1u : 0xFFFFFFFFu); }

void Alert(const char* message, MMRESULT code, const char* device)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s, error #%u on device '%s'", message, static_cast<unsigned>(code), device);
    gLastMidiDeviceAlert = text;
}

bool IsGsWavetable(const char* name) { return std::strstr(name, "Microsoft GS Wavetable") != nullptr; }

// ---- SysEx output ring ----------------------------------------------------------------------

struct SysExPart {
    // The header's lpData points into this vector, so it must not grow or be reassigned while the
    // slot is busy.
    std::vector<UInt8> data;   // the message after its F0, copied so that an edit cannot pull it away
    // Bytes the driver has reported done; the next part starts at this offset.
    UInt32 sent = 0;
    // Bytes handed over with the current header, added to sent when the done callback comes.
    UInt32 inFlight = 0;
    HMIDIOUT handle = nullptr;
    // Stays true between the parts of one message, when the header itself is briefly not queued,
    // so that no other message takes the slot.
    bool busy = false;

    // A new part for a handle; the buffer keeps the room it has, so that the timer thread sends
    // a message that fits it without allocating.
    void Start(HMIDIOUT to)
    {
        data.clear();
        sent = 0;
        inFlight = 0;
        handle = to;
        busy = true;
    }
};

// One message on its way out. The header's address identifies the slot in MidiOutDoneProc, so
// slots stay where they are in the ring.
struct SysExSlot {
    MIDIHDR header{};
    SysExPart part;
    UInt8 single = 0xF0;
};

// The ring, its headers and gSysExLast are changed under gMidiOutLock, because the done callback
// works on them from another thread.
SysExSlot gSysExRing[kSysExHeaders];
int gSysExLast = 0;

// Room for a part in every slot of the ring, made when the outputs open (off the timer thread).
void PrepareSysExRing()
{
    // Existing contents are untouched, and a slot that already has the room keeps it, so the call
    // can be repeated at each opening.
    for (auto& s : gSysExRing) s.part.data.reserve(kSysExPartBytes);
}

// Finds a free slot, beginning with the one taken last, or returns null when the whole ring is in
// use. The caller holds gMidiOutLock and must call Start on the slot before asking for another,
// since taking it does not mark it busy and the same slot would be returned again.
SysExSlot* TakeSysExSlot()
{
    for (int i = 0; i < kSysExHeaders; ++i) {
        const int k = (gSysExLast + i) % kSysExHeaders;
        SysExSlot& s = gSysExRing[k];
        // Both tests are needed: busy covers the gap between two parts, and MHDR_INQUEUE covers a
        // header the driver still holds.
        if (!s.part.busy && !(s.header.dwFlags & MHDR_INQUEUE)) {
            gSysExLast = k;
            return &s;
        }
    }
    return nullptr;
}

// Hands the next piece of the message to the driver, at most kSysExPartBytes of it. For a message
// two and a half parts long it runs three times: once from SendSysExToHandle and twice from the
// done callback. The caller holds gMidiOutLock.
void SendSysExPart(SysExSlot& s)
{
    SysExPart& p = s.part;
    const UInt32 remaining = static_cast<UInt32>(p.data.size()) - p.sent;
    p.inFlight = std::min(remaining, kSysExPartBytes);
    // The header of the previous part has to be unprepared with its old contents before it is
    // overwritten.
    if (s.header.dwFlags & MHDR_PREPARED) midiOutUnprepareHeader(p.handle, &s.header, sizeof(MIDIHDR));
    s.header = MIDIHDR{};
    s.header.lpData = reinterpret_cast<LPSTR>(p.data.data() + p.sent);
    s.header.dwBufferLength = p.inFlight;
    s.header.dwUser = reinterpret_cast<DWORD_PTR>(&s);
    midiOutPrepareHeader(p.handle, &s.header, sizeof(MIDIHDR));
    // When the driver refuses the part no done callback will follow, so the slot is released here
    // and the rest of the message is given up.
    if (midiOutLongMsg(p.handle, &s.header, sizeof(MIDIHDR)) != MMSYSERR_NOERROR) p.busy = false;
}

}  // namespace

// Zero marks an empty slot; any other value is a name hash, possibly counted up to keep devices of
// one name apart.
UInt32 SlotIdentity(const MidiDeviceSlot& s) { return Load<UInt32>(s.identity); }
// Zero means that the device is not present; otherwise it is the WinMM number plus one.
UInt32 SlotDeviceNumber(const MidiDeviceSlot& s) { return Load<UInt32>(s.deviceNumber); }
// Bit 1 is set for a record input and bit 2 for a sync input, so 3 is a device that serves as
// both.
UInt32 SlotMode(const MidiDeviceSlot& s) { return Load<UInt32>(s.mode); }

// Fills a slot and marks it closed. A null name leaves the name blank, and the clearing before the
// copy, which leaves out the last byte, keeps the field terminated.
void SetSlot(MidiDeviceSlot& s, UInt32 identity, UInt32 deviceNumber, UInt32 mode, const char* name)
{
    Store(s.identity, identity);
    Store(s.deviceNumber, deviceNumber);
    Store(s.mode, mode);
    SetSlotHandleWord(s, false);
    std::memset(s.name, 0, sizeof s.name);
    if (name) std::strncpy(s.name, name, sizeof s.name - 1);
}

void ResetMidiSetup()
{
    std::memset(&gMidiSetup, 0, sizeof gMidiSetup);
    // An all-zero handle word is not the closed marker, so after the memset each slot has to be
    // marked closed explicitly.
    for (auto& s : gMidiSetup.inputs) SetSlotHandleWord(s, false);
    SetSlotHandleWord(gMidiSetup.syncInput, false);
    for (auto& s : gMidiSetup.syncOutputs) SetSlotHandleWord(s, false);
    gMidiSetup.flags = kSetupHideGsWavetable;
}

// Takes over a saved record, provided its size matches exactly; otherwise the present setup is
// left as it was. The counts at the front of the resource are not read back.
bool LoadMidiSetupResource(const UInt8* bytes, UInt32 size)
{
    if (!bytes || size != kSetupResourceSize) return false;
    // The record occupies the last sizeof(MidiSetupRecord) bytes of the resource, whatever lies
    // before it.
    std::memcpy(&gMidiSetup, bytes + (kSetupResourceSize - sizeof(MidiSetupRecord)), sizeof gMidiSetup);
    // The saved flag describes an earlier run. Left set, it would make OpenMidiInputs refuse to
    // open anything.
    gMidiSetup.flags &= static_cast<UInt8>(~kSetupInputsOpen);
    for (auto& s : gMidiSetup.inputs) SetSlotHandleWord(s, false);
    SetSlotHandleWord(gMidiSetup.syncInput, false);
    for (auto& s : gMidiSetup.syncOutputs) SetSlotHandleWord(s, false);
    return true;
}

// Builds the resource image: three 4-byte counts at offsets 0, 4 and 8, zeros, and the setup
// record at the end, where LoadMidiSetupResource looks for it.
std::vector<UInt8> MakeMidiSetupResource()
{
    std::vector<UInt8> out(kSetupResourceSize, 0);
    Store<UInt32>(out.data(), gMidiInDeviceCount);
    Store<UInt32>(out.data() + 4, gMidiOutDeviceCount);
    Store<UInt32>(out.data() + 8, gValidMidiPorts);
    // The markers are cleared in a copy, so that saving while the devices are open does not mark
    // the live slots closed.
    MidiSetupRecord copy = gMidiSetup;
    for (auto& s : copy.inputs) SetSlotHandleWord(s, false);
    SetSlotHandleWord(copy.syncInput, false);
    for (auto& s : copy.syncOutputs) SetSlotHandleWord(s, false);
    std::memcpy(out.data() + (kSetupResourceSize - sizeof copy), &copy, sizeof copy);
    return out;
}

bool ReadMidiSetupResource()
{
    // The default for a user with nothing saved; a record that loads replaces it with its own
    // flag.
    gMidiSetup.flags |= kSetupHideGsWavetable;
    if (!UsePrefsResFile()) return false;
    bool taken = false;
    if (Handle h = Get1Resource(FourCharCode("BMID"), kMidiSetupResourceId)) {
        if (*h) taken = LoadMidiSetupResource(reinterpret_cast<const UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
        ReleaseResource(h);
    }
    // Undoes UsePrefsResFile, and is therefore reached on each path after that call succeeded,
    // whether or not a resource was found.
    UseAppResFile();
    return taken;
}

// Writes the setup through a temporary handle, which is disposed of here whether or not the write
// succeeded.
OSErr SaveMidiSetupResource()
{
    const std::vector<UInt8> bytes = MakeMidiSetupResource();
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!h) return memFullErr;
    std::memcpy(*h, bytes.data(), bytes.size());
    const OSErr err = WriteBmidResource(h, kMidiSetupResourceId, nullptr, true);
    DisposeHandle(h);
    return err;
}

// Adds up the bytes of the name, each times 13, wrapping at 32 bits: "AB" gives (65 + 66) * 13 =
// 1703. Saved setups are matched by this value, so changing the formula would orphan the devices
// they name.
UInt32 DeviceNameHash(const char* name, bool ignoreUsbPort)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    if (ignoreUsbPort) {
        // Counts the leading digits, hyphens and spaces, such as the "2- " that Windows puts
        // before a USB device's name when it is plugged into another port.
        size_t run = 0;
        while (p[run] && (std::isdigit(p[run]) || p[run] == '-' || p[run] == ' ')) ++run;
        // A short run is skipped, so "2- Synth" hashes like "Synth". A longer run, as in "12345
        // Box", is taken as part of the name and hashed in full.
        if (run <= 4) p += run;
    }
    UInt32 h = 0;
    for (; *p; ++p) h += static_cast<UInt32>(*p) * 13u;
    return h;
}

// Counts a hash up until no record slot has it: with 1703 and 1704 in use the result is 1705. It
// ends because the slots are limited in number, and it needs slots of an older choice to be
// cleared first.
UInt32 UniqueInputHash(UInt32 hash)
{
    for (;;) {
        bool clash = false;
        for (const auto& s : gMidiSetup.inputs)
            if (SlotIdentity(s) == hash) clash = true;
        if (!clash) return hash;
        ++hash;
    }
}

// ---- Device names file -------------------------------------------------------------------------

std::string DeviceNamesFilePath()
{
    // An environment variable that is set but empty counts as unset, and without either one the
    // path is relative to the current directory.
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::filesystem::path(h) / ".local/share";
    else base = ".";
    return (base / "velto" / "OrselTechMIDIDeviceNames").string();
}

namespace {

// Reads a 16-bit little-endian count and then that many pairs of strings, each with a length byte
// in front. It returns false when the data ends early, and pairs read before that point stay in
// the output for the caller to clear.
bool ParseNameList(const UInt8* p, size_t size, std::vector<DeviceNamePair>* out)
{
    if (size < 2) return false;
    const UInt16 count = static_cast<UInt16>(p[0] | (p[1] << 8));
    size_t at = 2;
    // Reads one string and moves on, or reports false when its length byte or its text would run
    // past the end.
    auto take = [&](std::string* s) {
        if (at >= size) return false;
        const size_t len = p[at++];
        if (at + len > size) return false;
        // Names fill 32-byte fields elsewhere: keep at most 31 characters.
        s->assign(reinterpret_cast<const char*>(p + at), std::min<size_t>(len, 31));
        // Moves by the stored length and not by the 31 characters kept; otherwise the next string
        // would be read from the middle of a long one.
        at += len;
        return true;
    };
    for (UInt16 i = 0; i < count; ++i) {
        DeviceNamePair pair;
        if (!take(&pair.device) || !take(&pair.user)) return false;
        out->push_back(std::move(pair));
    }
    return true;
}

// Appends a 4-byte length and then the list. A single pair "AB" and "C" makes the body 01 00 02 41
// 42 01 43, which is 7 bytes, preceded by 07 00 00 00.
void EncodeNameList(const std::vector<DeviceNamePair>& list, std::vector<UInt8>* out)
{
    std::vector<UInt8> body;
    const UInt16 count = static_cast<UInt16>(std::min<size_t>(list.size(), 0xFFFF));
    body.push_back(static_cast<UInt8>(count & 0xFF));
    body.push_back(static_cast<UInt8>(count >> 8));
    auto put = [&](const std::string& s) {
        // The length has to fit its single byte, so a longer string is cut to 255.
        const size_t len = std::min<size_t>(s.size(), 255);
        body.push_back(static_cast<UInt8>(len));
        body.insert(body.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len));
    };
    for (UInt16 i = 0; i < count; ++i) {
        put(list[i].device);
        put(list[i].user);
    }
    const UInt32 n = static_cast<UInt32>(body.size());
    // Writes the length low byte first, whatever the machine's own order, to match GetLE32 in the
    // reader.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<UInt8>(n >> (8 * i)));
    out->insert(out->end(), body.begin(), body.end());
}

}  // namespace

// Accepts a 32-byte header whose first word is 1, followed by the input list and the output list.
// Both results are emptied at the start and again on failure, so a damaged file gives no names at
// all rather than half of them.
bool ParseDeviceNames(const UInt8* bytes, size_t size, std::vector<DeviceNamePair>* inputs,
                      std::vector<DeviceNamePair>* outputs)
{
    inputs->clear();
    outputs->clear();
    // The size is tested before the first word is read, so an empty file with no data behind its
    // pointer is turned away here.
    if (size < 32 || GetLE32(bytes) != 1) return false;
    size_t at = 32;
    for (int list = 0; list < 2; ++list) {
        // The words at offsets 4 and 8 say whether each list is there; an absent one takes up no
        // bytes and its result stays empty.
        if (GetLE32(bytes + 4 + 4 * list) != 1) continue;
        if (at + 4 > size) return inputs->clear(), outputs->clear(), false;
        const UInt32 len = GetLE32(bytes + at);
        at += 4;
        // The test above guarantees that at is not beyond size here, so the unsigned subtraction
        // cannot wrap, as adding len to at could.
        if (len > size - at || !ParseNameList(bytes + at, len, list == 0 ? inputs : outputs)) {
            inputs->clear();
            outputs->clear();
            return false;
        }
        at += len;
    }
    return true;
}

std::vector<UInt8> EncodeDeviceNames(const std::vector<DeviceNamePair>& inputs,
                                     const std::vector<DeviceNamePair>& outputs)
{
    std::vector<UInt8> out(32, 0);
    // These are the low bytes of three little-endian words: the 1 the reader checks for and the
    // marks that both lists follow.
    out[0] = 1;
    out[4] = 1;
    out[8] = 1;
    EncodeNameList(inputs, &out);
    EncodeNameList(outputs, &out);
    return out;
}

// Replaces both lists from the file. They are emptied first, so on fnfErr (no file) or eofErr
// (unreadable contents) devices show under their own names.
OSErr ReadDeviceNamesFile()
{
    gInputNames.clear();
    gOutputNames.clear();
    std::ifstream in(DeviceNamesFilePath(), std::ios::binary);
    if (!in) return fnfErr;
    std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ParseDeviceNames(bytes.data(), bytes.size(), &gInputNames, &gOutputNames)) return eofErr;
    return noErr;
}

// Writes beside the real file and then renames over it, so a failed write leaves the former names
// file intact.
OSErr WriteDeviceNamesFile()
{
    const std::filesystem::path path = DeviceNamesFilePath();
    std::error_code ec;
    // A failure here is not reported by itself; the file cannot be opened without its directory,
    // and that ends in ioErr below.
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::vector<UInt8> bytes = EncodeDeviceNames(gInputNames, gOutputNames);
    const std::filesystem::path temp = path.string() + ".new";
    {
        // The inner block closes the stream before the rename, so that buffered bytes are written
        // out first.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::filesystem::remove(temp, ec);
            return ioErr;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return ioErr;
    }
    return noErr;
}

// Looks for an exact match on the device's own name. An empty user name or "--" means that none
// was given, and the device's own name is returned.
std::string DisplayDeviceName(const std::vector<DeviceNamePair>& names, const std::string& device)
{
    for (const auto& p : names)
        if (p.device == device) return p.user.empty() || p.user == "--" ? device : p.user;
    return device;
}

void GetMidiInputName(UInt32 device, char* buffer, size_t size)
{
    MIDIINCAPSA caps{};
    // With no room at all not even the terminator may be written. Otherwise the buffer is emptied
    // first, so a device that cannot be queried gives an empty name.
    if (!size) return;
    buffer[0] = 0;
    if (midiInGetDevCapsA(device, &caps, sizeof caps) != MMSYSERR_NOERROR) return;
    std::snprintf(buffer, size, "%s", DisplayDeviceName(gInputNames, caps.szPname).c_str());
}

// Compares the first length characters with the names as shown to the user, but returns the hash
// of the device's own name, which does not change when the user renames it. The hash is left
// untouched when nothing matches.
bool FindInputDeviceByName(const char* name, UInt32* hash, size_t length)
{
    const UInt32 n = midiInGetNumDevs();
    for (UInt32 d = 0; d < n; ++d) {
        char shown[64];
        GetMidiInputName(d, shown, sizeof shown);
        if (std::strncmp(shown, name, length) == 0) {
            MIDIINCAPSA caps{};
            midiInGetDevCapsA(d, &caps, sizeof caps);
            *hash = DeviceNameHash(caps.szPname, gMidiSetup.flags2 & kSetupIgnoreUsbPort);
            return true;
        }
    }
    return false;
}

// ---- Opening and closing ---------------------------------------------------------------------

void ResolveSetupDevices()
{
    // Refills the device number of each slot from its identity, leaving 0 where the device is
    // absent. It must run again whenever devices or identities change, since the opening code goes
    // by these numbers.
    const bool ignoreUsb = gMidiSetup.flags2 & kSetupIgnoreUsbPort;
    const UInt32 ins = midiInGetNumDevs();
    auto resolveInput = [&](MidiDeviceSlot& s) {
        UInt32 found = 0;
        if (SlotIdentity(s)) {
            // Hashes given out so far in this pass. Two inputs called "AB" get 1703 and 1704, so a
            // slot with identity 1704 finds the second. InputIdentityOf counts the same way, and
            // the two must agree.
            std::vector<UInt32> seen;
            for (UInt32 d = 0; d < ins && !found; ++d) {
                MIDIINCAPSA caps{};
                if (midiInGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
                // Identical names are told apart by the order they come in, as the slots were.
                UInt32 h = DeviceNameHash(caps.szPname, ignoreUsb);
                while (std::find(seen.begin(), seen.end(), h) != seen.end()) ++h;
                seen.push_back(h);
                if (h == SlotIdentity(s)) found = d + 1;
            }
        }
        Store(s.deviceNumber, found);
    };
    for (auto& s : gMidiSetup.inputs) resolveInput(s);
    resolveInput(gMidiSetup.syncInput);
    const UInt32 outs = midiOutGetNumDevs();
    for (auto& s : gMidiSetup.syncOutputs) {
        UInt32 found = 0;
        // Outputs are matched on the plain hash, so among outputs of the same name the first is
        // taken.
        for (UInt32 d = 0; d < outs && SlotIdentity(s) && !found; ++d) {
            MIDIOUTCAPSA caps{};
            if (midiOutGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
            if (DeviceNameHash(caps.szPname, false) == SlotIdentity(s)) found = d + 1;
        }
        Store(s.deviceNumber, found);
        // Marks the slot open when its output is open at this moment, which is why resolving is
        // repeated after the outputs are opened. Testing found first keeps the index from going
        // below zero.
        SetSlotHandleWord(s, found && gOutputHandles[found - 1]);
    }
}

// Gives a slot whose identity no longer matches a present device a new one, going by the name
// stored in it; this helps when the way names are hashed has changed. Device numbers are not
// filled in, so when it returns true the caller must resolve again.
bool ReidentifyInputs()
{
    bool changed = false;
    const UInt32 ins = midiInGetNumDevs();
    for (int i = 0; i < kRecordInputSlots; ++i) {
        MidiDeviceSlot& s = gMidiSetup.inputs[i];
        // Empty slots and slots that already have their device are left alone.
        if (!SlotIdentity(s) || SlotDeviceNumber(s)) continue;
        Store<UInt32>(s.deviceNumber, 0);
        for (UInt32 d = 0; d < ins; ++d) {
            char shown[64];
            GetMidiInputName(d, shown, sizeof shown);
            if (std::strncmp(shown, s.name, 32) != 0) continue;
            MIDIINCAPSA caps{};
            midiInGetDevCapsA(d, &caps, sizeof caps);
            const UInt32 h = DeviceNameHash(caps.szPname, gMidiSetup.flags2 & kSetupIgnoreUsbPort);
            // An identity held by an earlier slot is passed over, so this slot does not take that
            // slot's device.
            bool taken = false;
            for (int j = 0; j < i; ++j)
                if (SlotIdentity(gMidiSetup.inputs[j]) == h) taken = true;
            if (taken) continue;
            Store(s.identity, h);
            changed = true;
            break;
        }
    }
    return changed;
}

// Opens all present outputs and not just chosen ones, because the port table offers each open
// output. One failure does not stop the rest; the first error is returned.
MMRESULT OpenMidiOutputs()
{
    PrepareSysExRing();
    MMRESULT first = MMSYSERR_NOERROR;
    const UInt32 outs = std::min<UInt32>(midiOutGetNumDevs(), 128);
    for (UInt32 d = 0; d < outs; ++d) {
        MIDIOUTCAPSA caps{};
        if (midiOutGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        // The hidden synthesizer is not opened either, so it gets no place in the port table.
        if ((gMidiSetup.flags & kSetupHideGsWavetable) && IsGsWavetable(caps.szPname)) continue;
        // Outputs that are already open are kept, so a second call opens just those that are
        // missing.
        if (gOutputHandles[d]) continue;
        HMIDIOUT h = nullptr;
        const MMRESULT r = midiOutOpen(&h, d, reinterpret_cast<DWORD_PTR>(&MidiOutDoneProc), 0, CALLBACK_FUNCTION);
        if (r != MMSYSERR_NOERROR) {
            Alert("Failed to open MIDI output", r, caps.szPname);
            if (first == MMSYSERR_NOERROR) first = r;
            continue;
        }
        gOutputHandles[d] = h;
        // The low byte is the status: A0 is polyphonic key pressure on the first channel, here for
        // note 0 with pressure 0, which sounds nothing.
        midiOutShortMsg(h, 0x0000A0);
    }
    return first;
}

namespace {

// Prepares both buffers afresh and queues them. It is called before midiInStart, so that the first
// time code message finds a buffer waiting.
void AddSyncBuffers(HMIDIIN h)
{
    for (auto& b : gSyncBuffers) {
        b.header = MIDIHDR{};
        b.header.lpData = b.bytes;
        b.header.dwBufferLength = sizeof b.bytes;
        midiInPrepareHeader(h, &b.header, sizeof(MIDIHDR));
        midiInAddBuffer(h, &b.header, sizeof(MIDIHDR));
    }
}

// Closes an input and clears the caller's handle, even when closing fails. WinMM refuses to close
// while buffers are queued, so on MIDIERR_STILLPLAYING the loop resets the input, unprepares its
// buffers and tries again after a millisecond, up to 1000 times.
MMRESULT CloseInput(HMIDIIN& h)
{
    if (!h) return MMSYSERR_NOERROR;
    midiInStop(h);
    MMRESULT r = MMSYSERR_NOERROR;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        r = midiInClose(h);
        if (r != MIDIERR_STILLPLAYING) break;
        midiInReset(h);
        for (auto& b : gSyncBuffers)
            if (b.header.dwFlags & MHDR_PREPARED) midiInUnprepareHeader(h, &b.header, sizeof(MIDIHDR));
        for (auto& b : gRecordSysExBuffers)
            if (b.handle == h && (b.header.dwFlags & MHDR_PREPARED))
                midiInUnprepareHeader(h, &b.header, sizeof(MIDIHDR));
        Sleep(1);
    }
    // Detaches the record buffers from the closed input, so that a later take-back in
    // SetSysExInputBuffers passes over them.
    for (auto& b : gRecordSysExBuffers)
        if (b.handle == h) b.handle = nullptr;
    h = nullptr;
    return r;
}

}  // namespace

// Opens the chosen record inputs and the sync source. Devices that fail are reported and skipped,
// and the last error is returned. The flag makes a second call fail with paramErr until
// CloseMidiInputs clears it.
SInt32 OpenMidiInputs()
{
    if (gMidiSetup.flags & kSetupInputsOpen) return paramErr;
    gMidiSetup.flags |= kSetupInputsOpen;
    SInt32 result = 0;
    const UInt32 syncDevice = SlotDeviceNumber(gMidiSetup.syncInput);
    bool syncOpen = false;
    for (UInt32 i = 0; i < kRecordInputSlots; ++i) {
        MidiDeviceSlot& s = gMidiSetup.inputs[i];
        const UInt32 dev = SlotDeviceNumber(s);
        if (!dev) continue;
        // A device chosen for both purposes is opened once and told apart by its mode. When there
        // is no sync source syncDevice is 0, which dev cannot be at this point.
        const bool isSync = dev == syncDevice;
        // Set before the input is started, because MidiInProc reads the mode to decide whether
        // messages go through the sync filter.
        Store<UInt32>(s.mode, isSync ? 3 : 1);
        HMIDIIN h = nullptr;
        // The slot index travels as the instance value, and the device number loses the one it was
        // stored with.
        MMRESULT r = midiInOpen(&h, dev - 1, reinterpret_cast<DWORD_PTR>(&MidiInProc), i, CALLBACK_FUNCTION);
        if (r != MMSYSERR_NOERROR) {
            Alert("Failed to open MIDI in", r, s.name);
            result = static_cast<SInt32>(r);
            continue;
        }
        if (isSync) AddSyncBuffers(h);
        r = midiInStart(h);
        if (r != MMSYSERR_NOERROR) Alert("Failed to start MIDI in", r, s.name);
        gInputHandles[i] = h;
        SetSlotHandleWord(s, true);
        if (isSync) syncOpen = true;
    }
    // Reached when the sync source is not among the record inputs, or when opening it as one
    // failed. It then gets an instance value just past the record slots, by which MidiInProc
    // recognizes it.
    if (syncDevice && !syncOpen) {
        Store<UInt32>(gMidiSetup.syncInput.mode, 2);
        HMIDIIN h = nullptr;
        const MMRESULT r = midiInOpen(&h, syncDevice - 1, reinterpret_cast<DWORD_PTR>(&MidiInProc),
                                      kRecordInputSlots, CALLBACK_FUNCTION);
        if (r != MMSYSERR_NOERROR) {
            Alert("Failed to open MIDI input sync", r, gMidiSetup.syncInput.name);
            result = static_cast<SInt32>(r);
        } else {
            AddSyncBuffers(h);
            midiInStart(h);
            gSyncInputHandle = h;
            SetSlotHandleWord(gMidiSetup.syncInput, true);
        }
    }
    return result;
}

// Closes the record inputs and the sync input, carrying on after a failure. An invalid handle
// yields userCanceledErr and takes precedence; otherwise the first WinMM error is returned less
// 5000, so 65 becomes -4935.
OSErr CloseMidiInputs()
{
    OSErr err = noErr;
    auto close = [&](HMIDIIN& h, MidiDeviceSlot& s) {
        const MMRESULT r = CloseInput(h);
        SetSlotHandleWord(s, false);
        if (r == MMSYSERR_INVALHANDLE) err = userCanceledErr;
        else if (r != MMSYSERR_NOERROR && err == noErr) err = static_cast<OSErr>(static_cast<int>(r) - 5000);
    };
    for (int i = 0; i < kRecordInputSlots; ++i) close(gInputHandles[i], gMidiSetup.inputs[i]);
    close(gSyncInputHandle, gMidiSetup.syncInput);
    gMidiSetup.flags &= static_cast<UInt8>(~kSetupInputsOpen);
    return err;
}

// Closes the inputs as well as the outputs, in spite of its name. Parts still under way are called
// back first, then each output has its ring slots released before it is closed, and the port table
// is left with no open entry.
void CloseMidiOutputs()
{
    {
        std::lock_guard<std::mutex> hold(gMidiOutLock);
        for (auto& s : gSysExRing) {
            // The reset makes the driver return its queued buffers; the headers cannot be
            // unprepared before that.
            if (s.part.busy && s.part.handle) midiOutReset(s.part.handle);
        }
    }
    for (UInt32 d = 0; d < 128; ++d) {
        if (!gOutputHandles[d]) continue;
        {
            // The done callback of a part the reset returned may still run on the callback thread.
            std::lock_guard<std::mutex> hold(gMidiOutLock);
            for (auto& s : gSysExRing) {
                if (s.part.handle != gOutputHandles[d]) continue;
                if (s.header.dwFlags & MHDR_PREPARED) midiOutUnprepareHeader(s.part.handle, &s.header, sizeof(MIDIHDR));
                s.part = SysExPart{};
                s.header = MIDIHDR{};
            }
        }
        // The lock has been let go by now, so a done callback waiting for it is not held up by the
        // close.
        midiOutClose(gOutputHandles[d]);
        gOutputHandles[d] = nullptr;
    }
    // The handles and the markers in the song's table are cleared together, since senders check
    // both.
    for (auto& h : gMidiPortHandles) h = nullptr;
    if (MidiOutPort* table = GetMidiPortTable())
        for (int i = 0; i < kMidiPortTableEntries; ++i) Store<UInt32>(table[i].handle, 0xFFFFFFFFu);
    CloseMidiInputs();
}

// The order matters: the numbers are resolved before the inputs are opened by them, and the table
// is rebuilt last because it lists open outputs. The rebuild resolves once more, which marks the
// sync outputs as open.
void ReopenMidiDevices()
{
    CloseMidiOutputs();
    gMidiInDeviceCount = midiInGetNumDevs();
    gMidiOutDeviceCount = midiOutGetNumDevs();
    ResolveSetupDevices();
    OpenMidiOutputs();
    OpenMidiInputs();
    RebuildMidiPortTable(false);
}

// Compares the numbers of devices with those of the last opening and reopens everything when
// either differs.
void CheckMidiDeviceCount()
{
    if (midiInGetNumDevs() != gMidiInDeviceCount || midiOutGetNumDevs() != gMidiOutDeviceCount) ReopenMidiDevices();
}

// Brings the MIDI devices up at program start from the saved setup. It returns -1 when no record
// input is present, even if a sync input was opened, and otherwise the result of OpenMidiInputs.
SInt32 InitMidiDevices()
{
    EnsureMidiInputPorts();
    // The JACK outputs' margin as this user keeps it.
    velto::winmm::SetJackOutputMargin(StoredJackOutputMargin());
    gMidiInDeviceCount = midiInGetNumDevs();
    gMidiOutDeviceCount = midiOutGetNumDevs();
    ReadMidiSetupResource();
    ResolveSetupDevices();
    // New identities have no device numbers yet, so the slots are resolved a second time.
    if (ReidentifyInputs()) ResolveSetupDevices();
    ReadDeviceNamesFile();
    OpenMidiOutputs();
    // Resolving again after the outputs are open lets the sync output slots be marked open.
    ResolveSetupDevices();
    // The port table is rebuilt whether or not an input is set up, so that a set-up with
    // outputs only still plays.
    RebuildMidiPortTable(false);
    bool anyInput = false;
    for (const auto& s : gMidiSetup.inputs)
        if (SlotDeviceNumber(s)) anyInput = true;
    if (!anyInput && !SlotDeviceNumber(gMidiSetup.syncInput)) return -1;
    const SInt32 r = OpenMidiInputs();
    return anyInput ? r : -1;
}

// Returns null for a slot out of range, for one without a present device, and for an output that
// is not open.
HMIDIOUT GetSyncOutputHandle(int slot)
{
    if (slot < 0 || slot >= kSyncOutputSlots) return nullptr;
    const UInt32 dev = SlotDeviceNumber(gMidiSetup.syncOutputs[slot]);
    return dev && dev <= 128 ? gOutputHandles[dev - 1] : nullptr;
}

// Takes the WinMM number counted from zero, unlike the numbers kept in the setup slots.
HMIDIOUT GetOutputDeviceHandle(UInt32 device) { return device < 128 ? gOutputHandles[device] : nullptr; }

// ---- The port table ---------------------------------------------------------------------------

void RebuildMidiPortTable(bool)
{
    // Fits the open outputs into the song's port table without moving entries already there, since
    // a port is addressed by its index. Known devices go back to their entries, missing ones stay
    // in brackets, and new ones take free places. Run it after opening or closing outputs, or the
    // handles here go stale.
    Handle h = gSongHeader.portTable.get();
    // A table that is absent or too small is replaced by a cleared one, in which all places are
    // free.
    if (!h || GetHandleSize(h) < static_cast<Size>(kMidiPortTableBytes)) {
        if (h) DisposeHandle(h);
        h = NewHandleClear(kMidiPortTableBytes);
        if (!h) return;
        gSongHeader.portTable.set(h);
        gSongHeader.portCount = kMidiPortTableEntries;
    }
    MidiOutPort* table = reinterpret_cast<MidiOutPort*>(*h);

    // Fresh entries from the present, open devices.
    std::vector<MidiOutPort> fresh;
    // Runs parallel to fresh, one handle for each entry at the same index.
    std::vector<HMIDIOUT> freshHandles;
    const UInt32 outs = std::min<UInt32>(midiOutGetNumDevs(), 128);
    for (UInt32 d = 0; d < outs; ++d) {
        MIDIOUTCAPSA caps{};
        if (midiOutGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        if ((gMidiSetup.flags & kSetupHideGsWavetable) && IsGsWavetable(caps.szPname)) continue;
        if (!gOutputHandles[d]) continue;
        MidiOutPort e{};
        const std::string shown = DisplayDeviceName(gOutputNames, caps.szPname);
        const size_t len = std::min<size_t>(shown.size(), 31);
        // The name has its length in front and 31 characters at most, so a 32-byte field holds it.
        e.name[0] = static_cast<UInt8>(len);
        std::memcpy(e.name + 1, shown.data(), len);
        const UInt32 hash = DeviceNameHash(caps.szPname, false);
        SetPortHash(e, hash);
        // The identifier is the low half of the hash. A zero identifier marks a free place, and
        // the searches below stop at the first one.
        SetPortId(e, static_cast<UInt16>(hash & 0xFFFF));
        Store<SInt16>(e.origin, -2);
        e.deviceNumber = static_cast<UInt8>(d);
        e.kindCode = 2;
        // A driver that reports no channels is taken to play on all sixteen.
        SetPortChannelMask(e, caps.wChannelMask ? caps.wChannelMask : 0xFFFF);
        Store<UInt32>(e.handle, 1);
        fresh.push_back(e);
        freshHandles.push_back(gOutputHandles[d]);
    }

    // All entries are marked closed first, so that an open one below means an entry already
    // claimed in this pass.
    for (int i = 0; i < kMidiPortTableEntries; ++i) {
        Store<UInt32>(table[i].handle, 0xFFFFFFFFu);
        gMidiPortHandles[i] = nullptr;
    }
    std::vector<bool> placed(fresh.size(), false);
    for (size_t f = 0; f < fresh.size(); ++f) {
        for (int i = 0; i < kMidiPortTableEntries && PortId(table[i]); ++i) {
            // A substitute identity set on the entry goes before its own hash, so the entry
            // answers to the device it was redirected to.
            const UInt32 identity = PortAltIdentity(table[i]) ? PortAltIdentity(table[i]) : PortHash(table[i]);
            // Skipping claimed entries lets two outputs of one name go to two different entries.
            if (identity != PortHash(fresh[f]) || PortIsOpen(table[i])) continue;
            // The entry is overwritten as a whole, so the substitute identity is saved first and
            // put back after; without this the redirection would be lost at the first rebuild.
            const UInt32 alt = PortAltIdentity(table[i]);
            table[i] = fresh[f];
            std::memcpy(table[i].altIdentity, &alt, 4);
            gMidiPortHandles[i] = freshHandles[f];
            placed[f] = true;
            break;
        }
    }
    // Entries whose device is gone keep their place, named in brackets.
    for (int i = 0; i < kMidiPortTableEntries && PortId(table[i]); ++i) {
        if (PortIsOpen(table[i])) continue;
        UInt8* n = table[i].name;
        // A name already in brackets is left alone, or each rebuild would add another pair.
        if (n[0] && n[1] == '[') continue;
        // With 29 characters kept, the two brackets bring the name to 31 at most. "AB" with length
        // 2 becomes "[AB]" with length 4.
        const size_t len = std::min<size_t>(n[0], 29);
        // Source and destination overlap by all but one byte, which memmove allows and memcpy does
        // not.
        std::memmove(n + 2, n + 1, len);
        n[1] = '[';
        n[2 + len] = ']';
        n[0] = static_cast<UInt8>(len + 2);
    }
    // Devices the table did not know go into the first free place and are flagged as new. When the
    // table is full they are left out.
    for (size_t f = 0; f < fresh.size(); ++f) {
        if (placed[f]) continue;
        for (int i = 0; i < kMidiPortTableEntries; ++i) {
            if (PortId(table[i]) && PortIsOpen(table[i])) continue;
            if (PortId(table[i])) continue;  // a missing device keeps its slot
            table[i] = fresh[f];
            table[i].flags |= kPortNewFlag;
            gMidiPortHandles[i] = freshHandles[f];
            break;
        }
    }
    // Counts the entries from the start up to the first free one, missing devices included; the
    // senders use it as their upper limit.
    gValidMidiPorts = 0;
    while (gValidMidiPorts < kMidiPortTableEntries && PortId(table[gValidMidiPorts])) ++gValidMidiPorts;
    ResolveSetupDevices();
}

// ---- Traffic ----------------------------------------------------------------------------------

void SendSysExBytes(const UInt8* data, UInt32 length, UInt8 port)
{
    // Sends a message given without its F0 to one port and flags the port as used. An unknown
    // port, a closed one or an empty message is dropped silently.
    MidiOutPort* table = GetMidiPortTable();
    if (!table || length == 0 || port >= gValidMidiPorts) return;
    HMIDIOUT h = gMidiPortHandles[port];
    if (!PortIsOpen(table[port]) || !h) return;
    table[port].flags |= kPortUsedFlag;
    SendSysExToHandle(data, length, h);
}

// Takes a complete message that starts with F0 and strips that byte, because the send routine puts
// it back. Ports whose mask lacks the first channel are left out.
void SendSysExToAllOutputs(const UInt8* message, UInt32 length)
{
    MidiOutPort* table = GetMidiPortTable();
    if (!table || length < 2 || message[0] != 0xF0) return;
    for (UInt32 i = 0; i < gValidMidiPorts && i < kMidiPortTableEntries; ++i)
        if (PortIsOpen(table[i]) && gMidiPortHandles[i] && (PortChannelMask(table[i]) & 1))
            SendSysExBytes(message + 1, length - 1, static_cast<UInt8>(i));
}

// Sends the F0 and the remaining bytes as two ring entries. The bytes are copied, so the caller's
// memory may change as soon as this returns. Without a free slot for the F0 nothing is sent.
void SendSysExToHandle(const UInt8* data, UInt32 length, HMIDIOUT h)
{
    if (length == 0 || !h) return;
    // Held over both entries, so that no other message from the ring falls between the F0 and the
    // first part of the body.
    std::lock_guard<std::mutex> hold(gMidiOutLock);
    SysExSlot* lead = TakeSysExSlot();
    if (!lead) return;
    // Starting the lead marks it busy, without which the second TakeSysExSlot would return the
    // same slot.
    lead->part.Start(h);
    lead->part.data.push_back(0xF0);
    SendSysExPart(*lead);
    SysExSlot* body = TakeSysExSlot();
    if (!body) return;
    body->part.Start(h);
    body->part.data.assign(data, data + length);
    SendSysExPart(*body);
}

// SysEx goes out when the event's routine is the one for MIDI ports; for others nothing is done.
// The message bytes follow directly after the event's header.
void SendSysExOut(const SeqEvent* event, PortSendRoutine routine, UInt8 port)
{
    if (routine != SendToMidiPort || !event) return;
    const auto* sx = reinterpret_cast<const SysExEventHeader*>(event);
    const UInt32 n = sx->dataLength;
    SendSysExBytes(reinterpret_cast<const UInt8*>(event) + sizeof(SysExEventHeader), n, port);
}

// Runs when the driver has finished with a header. It finds the slot by the header's address,
// counts the part as sent, and either sends the next one or frees the slot. Headers that are not
// from the ring match nothing and are ignored.
void CALLBACK MidiOutDoneProc(HDRVR, UINT msg, DWORD_PTR, DWORD_PTR p1, DWORD_PTR)
{
    if (msg != MOM_DONE) return;
    auto* hdr = reinterpret_cast<MIDIHDR*>(p1);
    if (!hdr) return;
    std::lock_guard<std::mutex> hold(gMidiOutLock);
    for (auto& s : gSysExRing) {
        if (&s.header != hdr || !s.part.busy) continue;
        s.part.sent += s.part.inFlight;
        s.part.inFlight = 0;
        if (s.part.sent < s.part.data.size()) {
            SendSysExPart(s);
        } else {
            midiOutUnprepareHeader(s.part.handle, &s.header, sizeof(MIDIHDR));
            s.part.busy = false;
        }
    }
}

namespace {

// The result is a length code and not the number of MIDI bytes: a note on (0x90) gives 9, a
// program change (0xC0) falls through to 8, a timing clock (0xF8) gives 7. A first byte below 0x80
// is treated like a three-byte message.
UInt8 MessageLength(UInt8 status)
{
    if (status < 0x80) return 9;
    if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF) || status == 0xF2) return 9;
    if (status == 0xF0 || status == 0xF4 || status >= 0xF7) return 7;
    if (status == 0xF6) return 6;
    return 8;
}

// Bytes of one SysEx input buffer of a record input: a buffer that starts with F0 starts a
// message, one that ends with F7 completes it. Only while the input's port collects SysEx.
void GatherSysEx(UInt32 slot, const UInt8* bytes, UInt32 count)
{
    SysExGathering& g = gSysExGathering[slot];
    const UInt32 capacity = SysExRecordCapacity(slot);
    if (capacity == 0) {
        // The port stopped collecting in the middle of a message, so what was gathered is thrown
        // away.
        if (g.active) g.Clear();
        return;
    }
    // Determined before the F0 is stepped over, while bytes and count still describe the whole
    // buffer.
    const bool ends = count > 0 && bytes[count - 1] == 0xF7;
    if (count > 0 && bytes[0] == 0xF0) {
        // A new F0 discards a message that was never completed.
        g.Clear();
        g.active = true;
        g.startTick = CurrentRecordTick();
        // The F0 is not stored but the closing F7 is: a buffer of F0 7E F7 is recorded as the two
        // bytes 7E F7.
        ++bytes;
        --count;
    }
    // A buffer that continues a message whose beginning was not seen is ignored.
    if (!g.active) return;
    if (!g.dropped) {
        // Too long for the port's room: the overflow is flagged once, the memory is released, and
        // later buffers are merely watched for the final F7.
        if (g.data.size() + count > capacity) {
            FlagSysExOverflow(slot);
            g.dropped = true;
            std::vector<UInt8>().swap(g.data);
        } else {
            g.data.insert(g.data.end(), bytes, bytes + count);
        }
    }
    if (ends) {
        if (!g.dropped && !g.data.empty())
            RecordSysExMessage(slot, g.startTick, g.data.data(), static_cast<UInt32>(g.data.size()));
        g.Clear();
    }
}

}  // namespace

namespace {

// The tick of the moment a message came in (its time stamp counts milliseconds from the
// input's start; the layer gives the microseconds they were rounded from), not of the moment it
// is read.
SInt32 InputTick(HMIDIIN handle, UInt32 ms)
{
    // Uses the layer's own microseconds where it has them. Otherwise the stamp is added to the
    // input's start: 5,000,000 us and a stamp of 250 ms give 5,250,000 us. With no start time
    // known, the current tick has to do.
    if (const std::int64_t us = velto::winmm::MidiInMessageTimeUs(); us >= 0) return TickAtTimeUs(us);
    const std::int64_t start = velto::winmm::MidiInStartedAtUs(handle);
    if (start < 0) return CurrentRecordTick();
    return TickAtTimeUs(start + static_cast<std::int64_t>(ms) * 1000);
}

}  // namespace

// Receives everything from the inputs, on the callback thread. The instance is the record slot, or
// kRecordInputSlots for an input opened for sync alone. Short messages pass the sync filter before
// the router; long ones feed the time code receiver and the SysEx gathering, and their buffer is
// queued again at the end.
void CALLBACK MidiInProc(HDRVR handle, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2)
{
    const UInt32 slot = static_cast<UInt32>(instance);
    if (msg == MIM_CLOSE) {
        // Forgets the handle of an input that has closed, so that nothing uses it afterwards.
        if (slot < kRecordInputSlots) gInputHandles[slot] = nullptr;
        else gSyncInputHandle = nullptr;
        return;
    }
    // The first test also guards the array, since the instance of the separate sync input lies
    // just past its end.
    const bool syncInput = slot >= kRecordInputSlots || (SlotMode(gMidiSetup.inputs[slot]) & 2);
    if (msg == MIM_DATA || msg == MIM_MOREDATA) {
        MidiMessage m;
        // The status is in the lowest byte and the data bytes above it: 0x643C90 unpacks to 90 3C
        // 64, a note on.
        m.data[0] = static_cast<UInt8>(p1 & 0xFF);
        m.data[1] = static_cast<UInt8>((p1 >> 8) & 0xFF);
        m.data[2] = static_cast<UInt8>((p1 >> 16) & 0xFF);
        m.length = MessageLength(m.data[0]);
        // A message the filter claims as sync is used up here and does not reach the recording.
        if (syncInput && ExternalSyncFilter(m)) return;
        if (slot < kRecordInputSlots && gMidiInputRouter)
            gMidiInputRouter(m, InputTick(reinterpret_cast<HMIDIIN>(handle), static_cast<UInt32>(p2)),
                             static_cast<UInt32>(p2), slot);
        return;
    }
    if (msg == MIM_LONGDATA || msg == MIM_LONGERROR) {
        auto* hdr = reinterpret_cast<MIDIHDR*>(p1);
        // A buffer with no bytes is not queued again: it comes back at reset and close.
        if (!hdr || hdr->dwBytesRecorded == 0) return;
        const UInt8* bytes = reinterpret_cast<const UInt8*>(hdr->lpData);
        if (msg == MIM_LONGERROR) {
            // The message was cut short: nothing of it is recorded.
            if (slot < kRecordInputSlots) gSysExGathering[slot].Clear();
        } else {
            if (syncInput)
                for (DWORD i = 0; i < hdr->dwBytesRecorded; ++i) ReceiveMTC(bytes[i]);
            if (slot < kRecordInputSlots) GatherSysEx(slot, bytes, hdr->dwBytesRecorded);
        }
        // Reset before the buffer goes back, because a count left over would look like new data to
        // the take-back code.
        hdr->dwBytesRecorded = 0;
        // Once the take-back has begun a returned buffer stays out; queued again, it would keep
        // SetSysExInputBuffers waiting.
        if (!gSysExBuffersEnding.load()) midiInAddBuffer(reinterpret_cast<HMIDIIN>(handle), hdr, sizeof(MIDIHDR));
    }
}

// Called with true it gives each open record input two buffers for the recording run; with false
// it takes back those and the SysEx output parts, waiting for the driver up to a time limit.
// Repeated calls with true do nothing while buffers are out.
void SetSysExInputBuffers(bool begin)
{
    if (begin) {
        gSysExBuffersEnding = false;
        if (!gRecordSysExBuffers.empty()) return;  // already given
        const UInt32 total = PrefU32(kPrefSysExSize);
        int inputs = 0;
        for (HMIDIIN h : gInputHandles)
            if (h) ++inputs;
        if (total == 0 || inputs == 0) return;
        // The preferred size is shared by all buffers, two for each input: 65536 bytes over two
        // inputs make four buffers of 16384.
        const UInt32 each = total / (2u * static_cast<UInt32>(inputs));
        if (each == 0) return;
        gSysExInputBlock.assign(static_cast<size_t>(each) * 2u * static_cast<size_t>(inputs), 0);
        // Both vectors get their final size before a header is handed over, since growing them
        // would move memory the driver points to.
        gRecordSysExBuffers.assign(static_cast<size_t>(2 * inputs), RecordSysExBuffer{});
        size_t k = 0;
        for (int slot = 0; slot < kRecordInputSlots; ++slot) {
            if (!gInputHandles[slot]) continue;
            for (int i = 0; i < 2; ++i, ++k) {
                RecordSysExBuffer& b = gRecordSysExBuffers[k];
                b.handle = gInputHandles[slot];
                b.header.lpData = gSysExInputBlock.data() + k * each;
                b.header.dwBufferLength = each;
                // A buffer that cannot be prepared is not queued, and without its prepared flag
                // the take-back below skips it.
                if (midiInPrepareHeader(b.handle, &b.header, sizeof(MIDIHDR)) == MMSYSERR_NOERROR)
                    midiInAddBuffer(b.handle, &b.header, sizeof(MIDIHDR));
            }
        }
        return;
    }
    // Set before the resets below, so that buffers returned by them are not queued again by the
    // callback.
    gSysExBuffersEnding = true;
    const UInt32 start = TickCount();
    for (;;) {
        bool pending = false;
        {
            std::lock_guard<std::mutex> hold(gMidiOutLock);
            for (auto& s : gSysExRing) {
                if (!s.part.handle) continue;
                // A part the driver still holds is called back and looked at again in the next
                // round; one it has returned is unprepared and its slot cleared.
                if (s.header.dwFlags & MHDR_INQUEUE) {
                    midiOutReset(s.part.handle);
                    pending = true;
                } else {
                    if (s.header.dwFlags & MHDR_PREPARED)
                        midiOutUnprepareHeader(s.part.handle, &s.header, sizeof(MIDIHDR));
                    s.part = SysExPart{};
                    s.header = MIDIHDR{};
                }
            }
        }
        for (auto& b : gRecordSysExBuffers) {
            if (!b.handle || !(b.header.dwFlags & MHDR_PREPARED)) continue;
            // A queued buffer that already holds bytes is treated as still in use without asking
            // the driver, which leads to the reset below.
            const bool queuedWithData = (b.header.dwFlags & MHDR_INQUEUE) && b.header.dwBytesRecorded > 0;
            const MMRESULT r = queuedWithData ? MIDIERR_STILLPLAYING
                                              : midiInUnprepareHeader(b.handle, &b.header, sizeof(MIDIHDR));
            if (r == MMSYSERR_NOERROR || r == MMSYSERR_INVALHANDLE) continue;
            // The reset returns the queued buffers but also stops the input, so it is started
            // again to keep short messages coming.
            midiInReset(b.handle);
            midiInStart(b.handle);
            pending = true;
        }
        // The unsigned difference stays right when TickCount wraps. After the limit the loop gives
        // up, so a driver that holds on to a buffer cannot hang the program.
        if (!pending || TickCount() - start >= kSysExTakeBackTicks) break;
        Sleep(1);
    }
    // Freed after the wait, because the driver writes through these headers into the block until
    // it returns them.
    gRecordSysExBuffers.clear();
    std::vector<char>().swap(gSysExInputBlock);
    for (auto& g : gSysExGathering) g.Clear();
}

// ---- The MIDI Setup dialog's choices ------------------------------------------------------------

namespace {

// Keeps the message about missing devices to one showing for each run of the program.
bool gNoDevicesReported = false;

// The identity under which a present input is found again: its name hash, counted up past
// the hashes of the inputs before it, so that devices of one name are told apart by order.
UInt32 InputIdentityOf(UInt32 device, bool ignoreUsb)
{
    // Has to start at device 0, since the result depends on the names before it: for the second of
    // two inputs called "AB" the first takes 1703 and the result is 1704. ResolveSetupDevices
    // repeats the same count to find the device again.
    std::vector<UInt32> seen;
    UInt32 h = 0;
    for (UInt32 d = 0; d <= device; ++d) {
        MIDIINCAPSA caps{};
        if (midiInGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        h = DeviceNameHash(caps.szPname, ignoreUsb);
        while (std::find(seen.begin(), seen.end(), h) != seen.end()) ++h;
        seen.push_back(h);
    }
    return h;
}

}  // namespace

namespace {

constexpr const char* kMidiSettingsKey = "Software\\Velto\\MIDI";
constexpr const char* kJackMarginValue = "JACK Output Margin";

}  // namespace

UInt32 StoredJackOutputMargin()
{
    HKEY key = nullptr;
    // The value in force stands when nothing is stored or the entry is not a number.
    DWORD frames = velto::winmm::JackOutputMargin();
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kMidiSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD value = 0, size = sizeof value, type = 0;
        if (RegQueryValueExA(key, kJackMarginValue, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
            type == REG_DWORD)
            frames = std::min<DWORD>(value, kMaxJackOutputMargin);
        RegCloseKey(key);
    }
    return frames;
}

// The margin takes effect at once; a failure to store it goes unreported and costs no more than
// its being remembered.
void StoreJackOutputMargin(UInt32 frames)
{
    frames = std::min(frames, kMaxJackOutputMargin);
    velto::winmm::SetJackOutputMargin(frames);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kMidiSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD value = frames;
    RegSetValueExA(key, kJackMarginValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

bool BeginMidiSetup(MidiSetupChoices* out)
{
    *out = MidiSetupChoices{};
    // Fills the dialog's choices from the present setup and closes the devices, so the caller must
    // follow with ApplyMidiSetup or CancelMidiSetup to get them open again. False means that there
    // are no devices at all; the settings that need none are filled in even then.
    out->jackOutputMargin = StoredJackOutputMargin();
    // Closes the inputs too, so the counts and names below are read with nothing of ours open.
    CloseMidiOutputs();
    gMidiInDeviceCount = midiInGetNumDevs();
    gMidiOutDeviceCount = midiOutGetNumDevs();
    // The settings that are not lists of devices are shown even when there are no devices.
    const bool hideGs = gMidiSetup.flags & kSetupHideGsWavetable;
    out->sendSongPosition = gSendSongPosition != 0;
    out->disableGsWavetable = hideGs;
    out->ignoreUsbPort = gMidiSetup.flags2 & kSetupIgnoreUsbPort;
    for (int i = 0; i < kClocksChoiceCount; ++i)
        if (kClocksPerQuarterChoices[i] == gSongHeader.ppq) out->clocksPerQuarter = i;
    if (gMidiInDeviceCount == 0 && gMidiOutDeviceCount == 0) {
        if (!gNoDevicesReported) ReportError(66);
        gNoDevicesReported = true;
        return false;
    }
    for (UInt32 d = 0; d < gMidiInDeviceCount; ++d) {
        char shown[64];
        GetMidiInputName(d, shown, sizeof shown);
        // A name is added for each input, even an empty one, because the row number serves as the
        // device number when the choices are applied.
        out->inputs.emplace_back(shown);
        bool chosen = false;
        for (const auto& s : gMidiSetup.inputs)
            if (SlotIdentity(s) && SlotDeviceNumber(s) == d + 1) chosen = true;
        out->recordFrom.push_back(chosen);
    }
    if (const UInt32 sync = SlotDeviceNumber(gMidiSetup.syncInput); SlotIdentity(gMidiSetup.syncInput) && sync && sync <= gMidiInDeviceCount)
        out->syncFrom = static_cast<int>(sync - 1);
    for (UInt32 d = 0; d < gMidiOutDeviceCount; ++d) {
        MIDIOUTCAPSA caps{};
        if (midiOutGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        // Outputs can be left out of the list, so rows and device numbers may differ;
        // outputDevices keeps the number for each row.
        if (hideGs && IsGsWavetable(caps.szPname)) continue;
        out->outputs.push_back(DisplayDeviceName(gOutputNames, caps.szPname));
        out->outputDevices.push_back(d);
        bool chosen = false;
        for (const auto& s : gMidiSetup.syncOutputs)
            if (SlotIdentity(s) && SlotDeviceNumber(s) == d + 1) chosen = true;
        out->sendSyncTo.push_back(chosen);
    }
    return true;
}

// Puts the dialog's choices into force: the slots are rewritten, the tick resolution is set, the
// devices are reopened, and the result is saved. Device numbers are taken from the rows, so no
// device may come or go between BeginMidiSetup and this call without upsetting the match.
void ApplyMidiSetup(const MidiSetupChoices& c)
{
    StoreJackOutputMargin(c.jackOutputMargin);
    gMidiSetup.flags = static_cast<UInt8>((gMidiSetup.flags & ~kSetupHideGsWavetable) | (c.disableGsWavetable ? kSetupHideGsWavetable : 0));
    gMidiSetup.flags2 = static_cast<UInt8>((gMidiSetup.flags2 & ~kSetupIgnoreUsbPort) | (c.ignoreUsbPort ? kSetupIgnoreUsbPort : 0));
    const bool ignoreUsb = c.ignoreUsbPort;

    // Emptied first, so that UniqueInputHash compares with the slots of this choice and not with
    // leftovers.
    for (auto& s : gMidiSetup.inputs) SetSlot(s, 0, 0, 0, nullptr);
    int slot = 0;
    for (size_t d = 0; d < c.inputs.size() && d < c.recordFrom.size() && slot < kRecordInputSlots; ++d) {
        if (!c.recordFrom[d]) continue;
        const UInt32 hash = UniqueInputHash(InputIdentityOf(static_cast<UInt32>(d), ignoreUsb));
        SetSlot(gMidiSetup.inputs[slot++], hash, static_cast<UInt32>(d) + 1, 1, c.inputs[d].c_str());
    }
    if (c.syncFrom >= 0 && static_cast<size_t>(c.syncFrom) < c.inputs.size()) {
        const UInt32 d = static_cast<UInt32>(c.syncFrom);
        // Keeps the plain identity even when a record slot has the same one. Both then resolve to
        // one device number, by which OpenMidiInputs sees that a single opening will do.
        SetSlot(gMidiSetup.syncInput, InputIdentityOf(d, ignoreUsb), d + 1, 2, c.inputs[d].c_str());
    } else {
        SetSlot(gMidiSetup.syncInput, 0, 0, 0, nullptr);
    }

    // An output is identified by its own name, whatever the user calls it, so that a renamed
    // device still receives sync.
    for (auto& s : gMidiSetup.syncOutputs) SetSlot(s, 0, 0, 0, nullptr);
    slot = 0;
    for (size_t i = 0; i < c.outputDevices.size() && i < c.sendSyncTo.size() && slot < kSyncOutputSlots; ++i) {
        if (!c.sendSyncTo[i]) continue;
        MIDIOUTCAPSA caps{};
        if (midiOutGetDevCapsA(c.outputDevices[i], &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        const char* shown = i < c.outputs.size() ? c.outputs[i].c_str() : caps.szPname;
        SetSlot(gMidiSetup.syncOutputs[slot++], DeviceNameHash(caps.szPname, false), c.outputDevices[i] + 1, 0, shown);
    }

    gSendSongPosition = c.sendSongPosition ? 1 : 0;
    const bool validClocks = c.clocksPerQuarter >= 0 && c.clocksPerQuarter < kClocksChoiceCount;
    // Without a valid choice the resolution is 384; ChangeTicksPerQuarter then works from the
    // value just stored.
    gSongHeader.ppq = validClocks ? kClocksPerQuarterChoices[c.clocksPerQuarter] : 384;
    ChangeTicksPerQuarter();

    // Reopening comes before saving, so the saved resource carries the present device counts and
    // number of ports.
    ReopenMidiDevices();
    gSetupOptionByte |= kSetupChanged;
    SaveSetupResource();
    SaveMidiSetupResource();
}

// The setup record was not touched by the dialog, so reopening restores the former state.
void CancelMidiSetup() { ReopenMidiDevices(); }

// Pairs each present device with its user name, which stays empty where none is known. Names kept
// for absent devices are not listed.
std::vector<DeviceNamePair> DeviceNamesForEditing(bool inputs)
{
    std::vector<DeviceNamePair> out;
    const std::vector<DeviceNamePair>& names = inputs ? gInputNames : gOutputNames;
    const UInt32 n = inputs ? midiInGetNumDevs() : midiOutGetNumDevs();
    for (UInt32 d = 0; d < n; ++d) {
        DeviceNamePair pair;
        if (inputs) {
            MIDIINCAPSA caps{};
            if (midiInGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
            pair.device = caps.szPname;
        } else {
            MIDIOUTCAPSA caps{};
            if (midiOutGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
            pair.device = caps.szPname;
        }
        for (const auto& known : names)
            if (known.device == pair.device) pair.user = known.user;
        out.push_back(std::move(pair));
    }
    return out;
}

// Merges the edited names into the known ones, so devices that are not connected keep theirs, and
// writes the file. An emptied user name stays as an entry that DisplayDeviceName treats as none.
OSErr RenameMidiDevices(bool inputs, const std::vector<DeviceNamePair>& edited)
{
    std::vector<DeviceNamePair>& names = inputs ? gInputNames : gOutputNames;
    for (const auto& pair : edited) {
        auto it = std::find_if(names.begin(), names.end(), [&](const DeviceNamePair& p) { return p.device == pair.device; });
        // Cut to the 31 characters that the names file gives back on reading.
        DeviceNamePair cut{pair.device.substr(0, 31), pair.user.substr(0, 31)};
        if (it != names.end()) it->user = cut.user;
        else names.push_back(std::move(cut));
    }
    return WriteDeviceNamesFile();
}

// ---- The MIDI Setup dialog and the device name editor -------------------------------------------

namespace {

// The numbers from here on must match the dialog resources.
constexpr SInt16 kMidiSetupDialogId = 156;
constexpr SInt16 kDeviceNameEditorId = 1582;
constexpr int kRecordFromList = 1012;
constexpr int kSyncFromCombo = 1000;
constexpr int kSendSyncToList = 1014;
constexpr int kSongPositionCheck = 1002;
constexpr int kClocksCombo = 1010;
constexpr int kDisableGsCheck = 1003;
constexpr int kIgnoreUsbCheck = 5;
constexpr int kJackMarginField = 6;
constexpr int kRenameInputsButton = 3;
constexpr int kRenameOutputsButton = 4;
// The name editor is a dialog of its own, so its item numbers may repeat those of the setup
// dialog, as 1000 and 1003 do.
constexpr int kNamesList = 1000;
constexpr int kUserNameEdit = 1001;
constexpr int kUserNameColumnTitle = 1003;
constexpr const char* kNoSyncSource = "None";

// Device names are 8-bit (Latin-1) like WinMM's; dialog items speak UTF-8.
std::string Latin1ToUtf8(const std::string& in)
{
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A character from 0x80 up becomes two bytes, the top two bits in the first: 0xE9
            // gives C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToLatin1(const std::string& in)
{
    // Reverses the conversion above, so C3 A9 becomes 0xE9 again. A character outside Latin-1,
    // such as the three bytes E2 82 AC, turns into a single question mark.
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // A two-byte sequence of U+0080..U+00FF keeps its byte; anything else becomes '?'.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (len == 2 && i + 1 < in.size() && (c == 0xC2 || c == 0xC3))
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3F));
        else
            out += '?';
        // Steps over the remaining bytes of the sequence; the loop itself adds the last one.
        i += len - 1;
    }
    return out;
}

std::string ItemText(HWND dialog, int item)
{
    char text[256] = {};
    GetDlgItemTextA(dialog, item, text, sizeof text);
    return text;
}

// Replaces the rows of a multiple-selection list. The row number has to equal the index in names,
// because ReadMultiList reads the selection back by it.
void FillMultiList(HWND dialog, int item, const std::vector<std::string>& names, const std::vector<bool>& chosen)
{
    SendDlgItemMessageA(dialog, item, LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < names.size(); ++i) {
        SendDlgItemMessageA(dialog, item, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Latin1ToUtf8(names[i]).c_str()));
        if (i < chosen.size() && chosen[i])
            SendDlgItemMessageA(dialog, item, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
    }
}

std::vector<bool> ReadMultiList(HWND dialog, int item, size_t count)
{
    std::vector<bool> chosen(count, false);
    // A row that does not exist answers with a negative value and so counts as not chosen.
    for (size_t i = 0; i < count; ++i)
        chosen[i] = SendDlgItemMessageA(dialog, item, LB_GETSEL, i, 0) > 0;
    return chosen;
}

// Each list is emptied before it is filled, so the function can run again after a rename without
// doubling the rows.
void FillSetupDialog(HWND dialog, const MidiSetupChoices& c)
{
    FillMultiList(dialog, kRecordFromList, c.inputs, c.recordFrom);
    FillMultiList(dialog, kSendSyncToList, c.outputs, c.sendSyncTo);
    // The sync source is one of the inputs or none at all (the program's own clock): the first
    // row says so, so that the field is never blank and a source can be given up again.
    SendDlgItemMessageA(dialog, kSyncFromCombo, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessageA(dialog, kSyncFromCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kNoSyncSource));
    for (const auto& name : c.inputs)
        SendDlgItemMessageA(dialog, kSyncFromCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Latin1ToUtf8(name).c_str()));
    // The extra first row shifts the inputs by one: no source (-1) selects row 0, and input 2
    // selects row 3.
    SendDlgItemMessageA(dialog, kSyncFromCombo, CB_SETCURSEL, static_cast<WPARAM>(c.syncFrom + 1), 0);
    SendDlgItemMessageA(dialog, kClocksCombo, CB_RESETCONTENT, 0, 0);
    for (UInt16 clocks : kClocksPerQuarterChoices) {
        const std::string text = std::to_string(clocks);
        SendDlgItemMessageA(dialog, kClocksCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendDlgItemMessageA(dialog, kClocksCombo, CB_SETCURSEL, static_cast<WPARAM>(c.clocksPerQuarter), 0);
    CheckDlgButton(dialog, kSongPositionCheck, c.sendSongPosition ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kDisableGsCheck, c.disableGsWavetable ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kIgnoreUsbCheck, c.ignoreUsbPort ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemInt(dialog, kJackMarginField, c.jackOutputMargin, FALSE);
}

// The reverse of FillSetupDialog. The names and device numbers in the choices are left alone, and
// their counts decide how many rows are read.
void ReadSetupDialog(HWND dialog, MidiSetupChoices* c)
{
    c->recordFrom = ReadMultiList(dialog, kRecordFromList, c->inputs.size());
    c->sendSyncTo = ReadMultiList(dialog, kSendSyncToList, c->outputs.size());
    // Takes the first row off again. Row 0 gives -1, and with nothing selected the result is lower
    // still; both end as no source.
    const LRESULT sync = SendDlgItemMessageA(dialog, kSyncFromCombo, CB_GETCURSEL, 0, 0) - 1;
    c->syncFrom = sync >= 0 && static_cast<size_t>(sync) < c->inputs.size() ? static_cast<int>(sync) : -1;
    const LRESULT clocks = SendDlgItemMessageA(dialog, kClocksCombo, CB_GETCURSEL, 0, 0);
    c->clocksPerQuarter = clocks >= 0 && clocks < kClocksChoiceCount ? static_cast<int>(clocks) : -1;
    c->sendSongPosition = IsDlgButtonChecked(dialog, kSongPositionCheck) == BST_CHECKED;
    c->disableGsWavetable = IsDlgButtonChecked(dialog, kDisableGsCheck) == BST_CHECKED;
    c->ignoreUsbPort = IsDlgButtonChecked(dialog, kIgnoreUsbCheck) == BST_CHECKED;
    // A margin out of range is held to it, with a beep.
    const SInt32 margin = GetDlgItemSigned(dialog, kJackMarginField);
    if (margin < 0 || margin > static_cast<SInt32>(kMaxJackOutputMargin)) MessageBeep(0);
    c->jackOutputMargin = static_cast<UInt32>(std::clamp<SInt32>(margin, 0, kMaxJackOutputMargin));
}

// The names the lists show after a rename: the user's names where set, the devices' own
// otherwise; the choices made so far stay.
void RenameShownDevices(MidiSetupChoices* c)
{
    // Relies on the row being the device number for inputs and on outputDevices for outputs. An
    // output that cannot be queried keeps its old text.
    for (size_t d = 0; d < c->inputs.size(); ++d) {
        char shown[64];
        GetMidiInputName(static_cast<UInt32>(d), shown, sizeof shown);
        c->inputs[d] = shown;
    }
    for (size_t i = 0; i < c->outputs.size() && i < c->outputDevices.size(); ++i) {
        MIDIOUTCAPSA caps{};
        if (midiOutGetDevCapsA(c->outputDevices[i], &caps, sizeof caps) == MMSYSERR_NOERROR)
            c->outputs[i] = DisplayDeviceName(gOutputNames, caps.szPname);
    }
}

struct NameEditorContext {
    std::vector<DeviceNamePair> pairs;
    // True while the program itself sets the edit field, so that the change notice this causes is
    // not taken for typing.
    bool filling = false;
};

// Shows the user name of the selected row. Without a valid row the field is emptied and disabled.
void ShowSelectedUserName(HWND dialog, NameEditorContext* ctx)
{
    const LRESULT row = SendDlgItemMessageA(dialog, kNamesList, LB_GETCURSEL, 0, 0);
    const bool valid = row >= 0 && static_cast<size_t>(row) < ctx->pairs.size();
    ctx->filling = true;
    SetDlgItemTextA(dialog, kUserNameEdit, valid ? Latin1ToUtf8(ctx->pairs[static_cast<size_t>(row)].user).c_str() : "");
    ctx->filling = false;
    EnableWindow(GetDlgItem(dialog, kUserNameEdit), valid);
}

// Draws one row of the owner-drawn list straight from the pairs, so an edited name shows as soon
// as the row is repainted.
void DrawNameRow(HWND dialog, const DRAWITEMSTRUCT* di, const NameEditorContext* ctx)
{
    // An empty list can ask for item -1, which as an unsigned number is beyond the end and is
    // turned away here.
    if (di->itemID >= ctx->pairs.size()) return;
    const DeviceNamePair& pair = ctx->pairs[di->itemID];
    const bool selected = di->itemState & ODS_SELECTED;
    HBRUSH fill = CreateSolidBrush(selected ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_WINDOW));
    FillRect(di->hDC, &di->rcItem, fill);
    DeleteObject(fill);
    // The user name column starts where its title does.
    RECT title;
    GetWindowRect(GetDlgItem(dialog, kUserNameColumnTitle), &title);
    POINT at{title.left, title.top};
    // The title's position is in screen coordinates, while the row is drawn in those of the list.
    ScreenToClient(di->hwndItem, &at);
    HGDIOBJ oldFont = SelectObject(di->hDC, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    SetBkMode(di->hDC, TRANSPARENT);
    SetTextColor(di->hDC, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
    RECT device = di->rcItem;
    device.left += 4;
    device.right = at.x - 4;
    RECT user = di->rcItem;
    user.left = at.x;
    user.right -= 4;
    const std::string deviceText = Latin1ToUtf8(pair.device);
    const std::string userText = Latin1ToUtf8(pair.user);
    const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    DrawTextA(di->hDC, deviceText.c_str(), -1, &device, format);
    DrawTextA(di->hDC, userText.c_str(), -1, &user, format);
    // The font belongs to the dialog, so the device context gets its former one back before it is
    // returned.
    SelectObject(di->hDC, oldFont);
    if (di->itemState & ODS_FOCUS) DrawFocusRect(di->hDC, &di->rcItem);
}

INT_PTR CALLBACK DeviceNameEditorProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until the context is attached to the dialog, so messages that come earlier are left to
    // the default handling.
    auto* ctx = static_cast<NameEditorContext*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!ctx) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        for (size_t i = 0; i < ctx->pairs.size(); ++i)
            SendDlgItemMessageA(dialog, kNamesList, LB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(Latin1ToUtf8(ctx->pairs[i].device).c_str()));
        // Matches the 31 characters to which names are cut when stored.
        SendDlgItemMessageA(dialog, kUserNameEdit, EM_LIMITTEXT, 31, 0);
        // An empty list gets no selection, and the edit field is then disabled by the call below.
        SendDlgItemMessageA(dialog, kNamesList, LB_SETCURSEL, ctx->pairs.empty() ? static_cast<WPARAM>(-1) : 0, 0);
        ShowSelectedUserName(dialog, ctx);
        return TRUE;
    case WM_DRAWITEM:
        if (static_cast<int>(wparam) == kNamesList) {
            DrawNameRow(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam), ctx);
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kNamesList:
            if (HIWORD(wparam) == LBN_SELCHANGE) {
                ShowSelectedUserName(dialog, ctx);
            } else if (HIWORD(wparam) == LBN_DBLCLK) {
                // A double click goes straight to editing, with the whole name selected so that
                // typing replaces it.
                ShowSelectedUserName(dialog, ctx);
                HWND edit = GetDlgItem(dialog, kUserNameEdit);
                SetFocus(edit);
                SendMessageA(edit, EM_SETSEL, 0, -1);
            }
            return TRUE;
        case kUserNameEdit:
            if (HIWORD(wparam) == EN_CHANGE && !ctx->filling) {
                const LRESULT row = SendDlgItemMessageA(dialog, kNamesList, LB_GETCURSEL, 0, 0);
                if (row >= 0 && static_cast<size_t>(row) < ctx->pairs.size()) {
                    // Converted first and cut afterwards, so the limit counts characters and
                    // cannot split a two-byte sequence.
                    ctx->pairs[static_cast<size_t>(row)].user = Utf8ToLatin1(ItemText(dialog, kUserNameEdit)).substr(0, 31);
                    // The list box does not know that the name changed, since it holds just the
                    // device names, so it is told to repaint.
                    InvalidateRect(GetDlgItem(dialog, kNamesList), nullptr, FALSE);
                }
            }
            return TRUE;
        case IDOK:
        // Edits are already in the context; the result tells RunDeviceNameEditor whether to store
        // or drop them.
        case IDCANCEL: EndDialog(dialog, LOWORD(wparam)); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// Edits the user names of one direction's devices; true when they were changed and written.
bool RunDeviceNameEditor(bool inputs)
{
    // The editor changes this local copy, so cancelling leaves the known names as they were.
    NameEditorContext ctx;
    ctx.pairs = DeviceNamesForEditing(inputs);
    if (RunModalDialog(kDeviceNameEditorId, DeviceNameEditorProc, &ctx) != IDOK) return false;
    const OSErr err = RenameMidiDevices(inputs, ctx.pairs);
    if (err != noErr) {
        ReportError(err);
        return false;
    }
    return true;
}

// Moves the choices between the caller's structure and the dialog's items. They are read back on
// OK and before a rename; Cancel leaves it to the caller to discard them.
INT_PTR CALLBACK MidiSetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* choices = static_cast<MidiSetupChoices*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!choices) return FALSE;
    switch (message) {
    case WM_INITDIALOG: FillSetupDialog(dialog, *choices); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK:
            ReadSetupDialog(dialog, choices);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case kRenameInputsButton:
        case kRenameOutputsButton:
            // Other notices from these buttons, such as a change of focus, must not open the
            // editor.
            if (HIWORD(wparam) != BN_CLICKED) return FALSE;
            // Saves the selections made so far; refilling the lists after the rename would lose
            // them otherwise.
            ReadSetupDialog(dialog, choices);
            if (RunDeviceNameEditor(LOWORD(wparam) == kRenameInputsButton)) {
                RenameShownDevices(choices);
                FillSetupDialog(dialog, *choices);
            }
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

}  // namespace

// Runs the whole exchange: the devices are closed, the dialog edits a copy of the choices, and
// either exit opens the devices again. Names changed in the name editor have already been written
// and survive a Cancel.
void RunMidiSetupDialog(HWND)
{
    // The dialog runs over the frame window like every modal dialog of the program.
    MidiSetupChoices choices;
    BeginMidiSetup(&choices);
    if (RunModalDialog(kMidiSetupDialogId, MidiSetupDialogProc, &choices) == IDOK)
        ApplyMidiSetup(choices);
    else
        CancelMidiSetup();
}
