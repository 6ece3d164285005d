#pragma once
// Remote control: stored remote events turn incoming MIDI messages into actions (transport, step
// entry, levels, modes ...) and rewrite MIDI on the way in. Matching runs on the MIDI input
// thread (FilterRemoteInput, no allocation and no waiting); what must touch the song or the
// windows is queued as a 16-byte action record and run on the user-interface thread
// (DispatchRemoteAction, from the idle routine).

#include <atomic>
#include <cstddef>

#include "midi/InputRing.h"
#include "platform/toolbox/MacTypes.h"

struct MidiInputPort;

#pragma pack(push, 1)
// One remote event. The same 128 bytes are kept in memory (machine order) and in files
// (big-endian multi-byte fields; see RemoteFiles.h).
struct RemoteEvent {
    UInt8 status;        // trigger kind (high nibble) and channel; 0x50 output event, 0x60 Block All Notes
    UInt8 data1;         // bit 7: any; output events: the output kind
    UInt8 data2;         // bit 7: any
    UInt8 flags;         // see kRemote... flag bits
    UInt16 action;       // 0..83
    UInt32 argument;     // upper 16 bits: the signed parameter; lower 16 bits: details
    UInt8 outChannel;    // 10: output events' MIDI channel; SysEx: maximum characters
    UInt8 byte11;        // SysEx: display lines; Option LED: option number
    UInt8 byte12;        // Toggle Option#: option number; output value; SysEx: value position; key modifiers low
    UInt8 byte13;        // Keystroke: modifiers high byte; SysEx: display start
    UInt8 outPort;       // 14
    UInt8 outPortChannel;  // 15: 255 no output
    UInt32 uniqueId;     // 16
    SInt32 ownerNumber;  // 20
    SInt32 inMin;        // 24
    SInt32 inMax;        // 28
    SInt32 outMin;       // 32
    SInt32 outMax;       // 36
    UInt8 reserved40[4];
    UInt32 portFilter;   // 44: identity of the input port the trigger must come from; 0 any
    UInt8 oldOutMin;     // 48: ranges of records written before file version 1600
    UInt8 oldOutMax;     // 49
    UInt8 conditions;    // 50: bit 0 Shift on, bits 1-7 Option 1-7 on
    UInt8 slot;          // 51
    UInt32 portIdentity;  // 52
    UInt8 sysex[24];     // 56
    UInt8 portName[16];  // 80: length-prefixed
    UInt32 ownerKind;    // 96
    UInt8 mode;          // 100: 0 any, 1-15 Mode n, 16 Initialize, 17 Play
    UInt8 rectX, rectY;  // 101, 102
    UInt8 reserved103;
    UInt8 rectWidth, rectHeight;  // 104, 105; height 0: no display rectangle
    UInt8 reserved106[2];
    UInt32 instance;     // 108: only while the program runs
    UInt8 reserved112[16];
};
#pragma pack(pop)
static_assert(sizeof(RemoteEvent) == 128);
static_assert(offsetof(RemoteEvent, argument) == 6 && offsetof(RemoteEvent, uniqueId) == 16 &&
              offsetof(RemoteEvent, portFilter) == 44 && offsetof(RemoteEvent, portIdentity) == 52 &&
              offsetof(RemoteEvent, ownerKind) == 96 && offsetof(RemoteEvent, mode) == 100 &&
              offsetof(RemoteEvent, instance) == 108);

constexpr UInt8 kRemoteDisabled = 0x01, kRemoteMapOutput = 0x02, kRemotePassResult = 0x04, kRemoteRelative = 0x10,
                kRemoteToggles = 0x20, kRemoteSelected = 0x80;
constexpr UInt8 kRemoteAny = 0x80;
constexpr UInt8 kRemoteOutputKind = 0x50, kRemoteBlockNotesKind = 0x60;
constexpr int kRemoteActionCount = 84;

// Action numbers named where the code singles them out.
enum RemoteAction : UInt16 {
    kRemotePlay = 0, kRemoteStop = 1, kRemotePlayStop = 2, kRemoteCue = 3, kRemoteReturn = 4, kRemoteRecord = 5,
    kRemoteSetSection = 6, kRemoteTriplet = 13, kRemoteRest = 15, kRemoteDot = 14, kRemoteOutputVol = 17, kRemoteOutputPan = 18,
    kRemoteTempo = 19, kRemoteController = 20, kRemoteRpn = 21, kRemoteNrpn = 22, kRemoteEfxParam = 23,
    kRemoteNote = 24, kRemoteOutputVolStep = 28, kRemoteOutputPanStep = 29, kRemoteMuteTrack = 30,
    kRemoteSoloTrack = 31, kRemoteArmTrack = 32, kRemoteSelectTrack = 33, kRemoteMute = 34, kRemoteSolo = 35,
    kRemoteArm = 36, kRemoteUndo = 37, kRemoteRedo = 38, kRemoteShiftOn = 39, kRemoteShiftOff = 40,
    kRemoteFastForward = 41, kRemoteSelectTrackStep = 42, kRemoteHome = 43, kRemotePrevMarker = 44,
    kRemoteAddMarker = 45, kRemoteNextMarker = 46, kRemoteEnd = 47, kRemoteSysEx = 48, kRemoteToggleOption = 53,
    kRemotePitchBend = 60, kRemoteKeystroke = 61, kRemoteTimeline = 62, kRemoteSetMode = 66,
    kRemoteArpSwitch = 76, kRemoteArpPattern = 81, kRemoteTrackProgramStep = 83,
    kRemoteLearnRecord = 254, kRemotePresetRecord = 255,
};

inline SInt16 RemoteParameter(const RemoteEvent& e) { return static_cast<SInt16>(e.argument >> 16); }
inline void SetRemoteParameter(RemoteEvent& e, SInt32 p)
{
    e.argument = (e.argument & 0xFFFF) | (static_cast<UInt32>(static_cast<UInt16>(p)) << 16);
}
inline bool IsRemoteOutputEvent(const RemoteEvent& e) { return (e.status & 0xF0) == kRemoteOutputKind; }
inline bool IsRemoteInputEvent(const RemoteEvent& e) { return e.status >= 0x80; }

// The three lists: 1 persistent, 2 document, 3 arpeggiator. GetRemoteEventList(0) is the list the
// Remote Control window shows; any view other than 1 and 3 is the document list.
// The arpeggiator list is the song's arpeggiator trigger table (gArpeggiatorTriggerTable).
extern Handle gPersistentRemoteEvents;
extern SInt16 gRemoteView;  // the View pop-up's value, 1..3
Handle GetRemoteEventList(SInt16 view);
void SetRemoteEventList(SInt16 view, Handle list);  // under LockRemoteLists(2)
Handle CurrentRemoteEventList();
size_t RemoteEventCount(Handle list);
RemoteEvent* RemoteEvents(Handle list);

// The lists' users. The input thread matches only while it is their one user; the user-interface
// thread takes them with LockRemoteLists(1) (share) or (2) (exclusive: waits up to 120 ticks
// for the input thread to leave, then goes on), and releases with LockRemoteLists(0).
extern std::atomic<int> gRemoteListUsers;
int LockRemoteLists(int mode);
class RemoteListsHold {
public:
    explicit RemoteListsHold(int mode = 2) { LockRemoteLists(mode); }
    ~RemoteListsHold() { LockRemoteLists(0); }
    RemoteListsHold(const RemoteListsHold&) = delete;
    RemoteListsHold& operator=(const RemoteListsHold&) = delete;
};

// Remote state, written by the actions and read by the conditions.
extern UInt8 gRemoteShift;
extern UInt16 gRemoteOptions;  // bit n-1: Option n
extern UInt16 gRemoteMode;     // 0 none, 1-15 Mode n, 16 Initialize, 17 Play
extern UInt16 gRemoteDisplayMode;
extern UInt32 gRemoteDisplayModeStart, gRemoteDisplayModeDuration;
// The display shows mode m for `ticks` ticks, then reverts to the current mode.
void StartTimedRemoteMode(UInt16 mode, UInt32 ticks);

struct RemoteLearnState {
    std::atomic<bool> armed{false};
    UInt8 status = 0, data1 = 0, data2 = 0;
    bool learnt = false;
    UInt8 action = 0;  // bit 7: output toggles
    SInt16 outMin = 0, outMax = 0;
    SInt16 parameter = 0;
};
extern RemoteLearnState gRemoteLearn;
void ArmRemoteLearn(UInt8 action, SInt16 outMin, SInt16 outMax, SInt16 parameter);
constexpr UInt8 kRemoteLearnToggles = 0x80;  // in ArmRemoteLearn's action: the learnt event toggles

// Appends a zeroed, selected event to a list: status, data 1 and data 2 are the three high bytes
// of triggerWord. -108 when memory is short (the list unchanged).
OSErr AddRemoteEvent(UInt32 triggerWord, UInt16 action, UInt32 argument, SInt16 view);

void DefaultRemoteRange(const RemoteEvent& e, UInt8 kind, SInt32* min, SInt32* max);
void EnsureRemoteRanges(RemoteEvent& e);
SInt32 ScaleRemoteValue(SInt32 inMin, SInt32 inMax, SInt32 outMin, SInt32 outMax, SInt32 value);
SInt32 MapRemoteValue(const RemoteEvent& e, SInt32 value);
bool IsRelativeAction(UInt16 action);
bool IsRelativeRemoteEvent(const RemoteEvent& e, UInt16 action);
SInt32 RemoteStep(const RemoteEvent& e, SInt32 v);
bool RemoteConditionsMet(const RemoteEvent& e, bool checkMode);

// The input thread's side. A port's message is its status, data 1 and data 2 (255 for two-byte
// messages). True: deliver the (possibly rewritten) message as usual; false: consumed.
// `source` is the identity of the input the message came from (0: the program's own keyboard);
// `deliver` hands a message produced in the middle of a scan to the ports at once.
struct RemoteInput {
    UInt32 source = 0;
    InputEvent message;
    void (*deliver)(const RemoteInput& input, const InputEvent& message) = nullptr;
    void* context = nullptr;
};
bool FilterRemoteInput(RemoteInput& input);
bool MatchRemoteEvents(const RemoteEvent* events, size_t byteCount, SInt16 view, RemoteInput& input);

// The queued action records: u32 time, 0xFD, action, value, extra, then the list (byte 8: view)
// and the event's index (bytes 9-11), and the s32 number (bytes 12-15) in the record bytes.
struct RemoteActionRecord {
    UInt32 time = 0;
    UInt8 action = 0;
    UInt8 value = 0;
    UInt8 extra = 0;
    SInt16 view = 0;
    SInt32 index = -1;
    SInt32 number = 0;
};
InputEvent PackRemoteAction(const RemoteActionRecord& r);
RemoteActionRecord UnpackRemoteAction(const InputEvent& e);
// The ring of action records, filled by the input thread and drained on the user-interface
// thread by RunQueuedRemoteActions (the idle routine).
MidiInputRing& RemoteActionRing();
void RunQueuedRemoteActions();
void DispatchRemoteAction(const InputEvent& record);

// Sets the unsaved-preset flag and marks the document changed.
void MarkRemoteEventsChanged();
extern bool gRemotePresetUnsaved;
// Where the window's redraw goes (the window installs it).
extern void (*gRemoteWindowChanged)();
