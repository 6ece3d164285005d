#pragma once
// The MIDI device layer: enumerating, identifying (by a hash of the device name), opening and
// closing the MIDI devices; the MIDI setup record; the device names file; short and SysEx
// output; the input callback; and the port table kept in step with the devices present.

#include <string>
#include <vector>

#include "midi/MidiMessages.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/winmm/MMSystem.h"

struct SeqEvent;

// A device slot of the MIDI setup (48 bytes).
struct MidiDeviceSlot {
    UInt8 identity[4];      // name hash, 0 = empty
    UInt8 deviceNumber[4];  // WinMM device number + 1 now, 0 = not present
    UInt8 handle[4];        // not meaningful when stored; 0xFFFFFFFF when none
    UInt8 mode[4];          // bit 0 record and thru, bit 1 sync
    char name[32];          // zero-terminated
};
static_assert(sizeof(MidiDeviceSlot) == 48);

constexpr int kRecordInputSlots = 8;
constexpr int kSyncOutputSlots = 4;

struct MidiSetupRecord {
    MidiDeviceSlot inputs[kRecordInputSlots];   // 0
    MidiDeviceSlot syncInput;                   // 384
    MidiDeviceSlot syncOutputs[kSyncOutputSlots];  // 432
    UInt8 flags;                                // 624: bit 4 inputs open, bit 6 hide GS Wavetable
    UInt8 flags2;                               // 625: bit 7 ignore USB device input port
    UInt8 reserved[34];                         // 626
};
static_assert(sizeof(MidiSetupRecord) == 660);
static_assert(offsetof(MidiSetupRecord, syncInput) == 384);
static_assert(offsetof(MidiSetupRecord, syncOutputs) == 432);
static_assert(offsetof(MidiSetupRecord, flags) == 624);

constexpr UInt8 kSetupInputsOpen = 0x10;
constexpr UInt8 kSetupHideGsWavetable = 0x40;
constexpr UInt8 kSetupIgnoreUsbPort = 0x80;
constexpr UInt32 kSetupResourceSize = 1184;

extern MidiSetupRecord gMidiSetup;
extern UInt32 gMidiInDeviceCount;

UInt32 SlotIdentity(const MidiDeviceSlot& s);
UInt32 SlotDeviceNumber(const MidiDeviceSlot& s);
UInt32 SlotMode(const MidiDeviceSlot& s);
void SetSlot(MidiDeviceSlot& s, UInt32 identity, UInt32 deviceNumber, UInt32 mode, const char* name);

// The default MIDI setup: empty slots, the GS Wavetable device hidden.
void ResetMidiSetup();
// Takes the setup from the bytes of a stored setup resource; one of another size is ignored
// (false).
bool LoadMidiSetupResource(const UInt8* bytes, UInt32 size);
std::vector<UInt8> MakeMidiSetupResource();
// The setup resource ('BMID' 144) of the preferences resource file: read at start-up (true
// when one of the right size was taken), written after the MIDI Setup dialog's OK.
constexpr ResID kMidiSetupResourceId = 144;
bool ReadMidiSetupResource();
OSErr SaveMidiSetupResource();

// Device name hash: the sum of the name's bytes times 13. With "Ignore USB Device Input Port"
// on, a leading run of at most four digits, dashes or blanks is skipped.
UInt32 DeviceNameHash(const char* name, bool ignoreUsbPort);
// An input hash made unique among the record input slots (counted up while it clashes).
UInt32 UniqueInputHash(UInt32 hash);

// The device names file: pairs of the device's own name and the user's name for it.
struct DeviceNamePair {
    std::string device;
    std::string user;
};
extern std::vector<DeviceNamePair> gInputNames;
extern std::vector<DeviceNamePair> gOutputNames;
std::string DeviceNamesFilePath();
// Reads the file (missing, damaged or of another version: the lists stay empty); noErr or the
// reason it was not taken.
OSErr ReadDeviceNamesFile();
OSErr WriteDeviceNamesFile();
// Decodes the file's bytes into the lists; false (lists cleared) when damaged.
bool ParseDeviceNames(const UInt8* bytes, size_t size, std::vector<DeviceNamePair>* inputs,
                      std::vector<DeviceNamePair>* outputs);
std::vector<UInt8> EncodeDeviceNames(const std::vector<DeviceNamePair>& inputs,
                                     const std::vector<DeviceNamePair>& outputs);
// The user's name for a device, or the device's own (an empty user name or "--" keeps it).
std::string DisplayDeviceName(const std::vector<DeviceNamePair>& names, const std::string& device);

void GetMidiInputName(UInt32 device, char* buffer, size_t size);
bool FindInputDeviceByName(const char* name, UInt32* hash, size_t length);

// Start-up and reopening.
SInt32 InitMidiDevices();
MMRESULT OpenMidiOutputs();
SInt32 OpenMidiInputs();
void CloseMidiOutputs();
OSErr CloseMidiInputs();
void ReopenMidiDevices();
void CheckMidiDeviceCount();
void ResolveSetupDevices();
bool ReidentifyInputs();
void RebuildMidiPortTable(bool redraw);

// The open output of a "Send Sync To" slot, or null.
HMIDIOUT GetSyncOutputHandle(int slot);
HMIDIOUT GetOutputDeviceHandle(UInt32 device);

// SysEx output of a stored event (data after its F0) to a port of the table.
void SendSysExOut(const SeqEvent* event, PortSendRoutine routine, UInt8 port);
void SendSysExBytes(const UInt8* data, UInt32 length, UInt8 port);
// A whole SysEx message (from its F0) to every open output port that plays channel 1, as the
// short messages of SendToAllOutputs go to the ports whose channels hold theirs.
void SendSysExToAllOutputs(const UInt8* message, UInt32 length);
// The same to an open output device (the data again after its F0).
void SendSysExToHandle(const UInt8* data, UInt32 length, HMIDIOUT handle);
constexpr UInt32 kSysExPartBytes = 64000;
constexpr int kSysExHeaders = 8;

// At the start of a recording run (begin): two SysEx input buffers for each open record
// input, carved from one block of the SysEx buffer preference's size. At its end: every SysEx
// buffer taken back (at most 3 seconds).
void SetSysExInputBuffers(bool begin);
constexpr UInt32 kSysExTakeBackTicks = 180;

void CALLBACK MidiOutDoneProc(HDRVR handle, UInt32 msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);
void CALLBACK MidiInProc(HDRVR handle, UInt32 msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);

// Where incoming short messages go once the sync filters have not taken them (the input
// router); the WinMM time stamp in milliseconds comes along.
using MidiInputRouter = void (*)(const MidiMessage& message, SInt32 tick, UInt32 ms, UInt32 slot);
extern MidiInputRouter gMidiInputRouter;

// The last device alert ("Failed to open MIDI output, ...").
extern std::string gLastMidiDeviceAlert;

// The MIDI Setup dialog (template 156): lets the user choose the input and output devices and
// rename them (the device name editor, template 1582), then reopens them; OK keeps the choices
// and writes the setup resources, Cancel reopens the devices as they were.
void RunMidiSetupDialog(HWND owner);

// What the MIDI Setup dialog shows and the user chooses. Lists are by device number, outputs
// without the hidden GS Wavetable device.
constexpr UInt16 kClocksPerQuarterChoices[12] = {24, 48, 96, 192, 240, 384, 480, 720, 768, 864, 960, 1728};
constexpr int kClocksChoiceCount = 12;
struct MidiSetupChoices {
    std::vector<std::string> inputs;     // "Record From:" and "Receive Sync From:"
    std::vector<bool> recordFrom;
    int syncFrom = -1;                   // an index of `inputs`, -1 for none
    std::vector<std::string> outputs;    // "Send Sync To:"
    std::vector<UInt32> outputDevices;   // the device number of each entry of `outputs`
    std::vector<bool> sendSyncTo;
    bool sendSongPosition = false;
    bool disableGsWavetable = true;
    bool ignoreUsbPort = false;
    int clocksPerQuarter = -1;           // an index of kClocksPerQuarterChoices
    // Frames the JACK outputs hold each message beyond one period, so that a timer callback
    // that runs that late still puts it at its own frame.
    UInt32 jackOutputMargin = 256;
};
constexpr UInt32 kMaxJackOutputMargin = 4800;
// The margin kept for this user (in the registry; 256 frames when none is kept), and keeping it.
UInt32 StoredJackOutputMargin();
void StoreJackOutputMargin(UInt32 frames);
// Opening: closes the devices, counts them again and fills `out` from the setup. With no
// devices at all error 66 is reported (once in a run of the program) and false given; the
// settings that are not device lists are filled all the same, so the dialog still opens.
bool BeginMidiSetup(MidiSetupChoices* out);
// OK: the setup rebuilt from the choices (at most 8 record inputs, 4 sync outputs), the
// resolution changed, the devices reopened and the setup resources written.
void ApplyMidiSetup(const MidiSetupChoices& choices);
// Cancel: the devices reopened as they were.
void CancelMidiSetup();
// The device names editor: each present device of a direction with its user name, and the
// edited pairs merged into the names list (a known device's user name replaced, new pairs
// appended) and the names file written.
std::vector<DeviceNamePair> DeviceNamesForEditing(bool inputs);
OSErr RenameMidiDevices(bool inputs, const std::vector<DeviceNamePair>& edited);
