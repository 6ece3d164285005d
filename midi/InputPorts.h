#pragma once
// MIDI input ports: every message that comes in from a record input is stamped with the tick
// of the moment it was played, sent through to the thru target (the record-armed track's
// output under automatic thru) with its held notes counted, and queued in the port's input
// ring, which the recording drains on the user-interface thread.

#include <atomic>
#include <mutex>

#include "midi/InputRing.h"
#include "midi/MidiMessages.h"
#include "platform/toolbox/MacTypes.h"

// One output layer of the mixer channel that a port plays thru to.
struct ThruLayer {
    PortSendRoutine routine = nullptr;
    UInt8 port = 0;
    UInt8 channel = 0;
};

struct InputThruState {
    UInt8 flags = 0;          // bit 0 thru channel forced, bit 1 record channel forced, bit 2 filter program changes (kPortFiltersPrograms)
    UInt8 thruChannel = 16;   // 0..15, used while bit 0 is set; 16 or more keeps the channel
    UInt8 held[128] = {};     // note-ons sent thru and not yet released, per key
    UInt16 channelsSeen = 0;  // channels that had note-ons
    bool sustain = false;
    PortSendRoutine routine = nullptr;  // the thru target; null sends nothing
    UInt8 kind = 0;           // the target's port kind; 0 no target
    UInt8 port = 0;
    SInt8 transpose = 0;
    // 255: thru plays on every layer in use of `mixerChannel` (copied into `layers` when the
    // target is set, so the input thread never reads the mixer table); 0: on the target port.
    UInt8 mixerTarget = 0;
    UInt16 mixerChannel = 0;
    ThruLayer layers[8];
    UInt8 layerCount = 0;
    UInt8 followedTrack = 255;  // the armed track whose settings the port follows; 255 none
    UInt8 fixedTarget = 0;    // bit 0: the target was chosen for this port and follows no track
    // The last program change played thru on a mixer-channel target (255 none), which the idle
    // work keeps in that channel's record (the input thread never writes the mixer table).
    UInt8 keptProgram = 255;
};

struct MidiInputPort {
    explicit MidiInputPort(UInt32 ringSize) : ring(ringSize) {}
    MidiInputPort* next = nullptr;
    std::atomic<UInt32> peakVelocity{0};
    // What the port listens to, set on the user-interface thread from the input of the armed
    // track it takes and read by the input thread. channelFilter bit n: channel n + 1 neither
    // passes thru nor is queued; deviceIdentity: the name hash of the one record input heard
    // (0 every input, kNoDeviceIdentity none).
    std::atomic<UInt16> channelFilter{0};
    std::atomic<UInt32> deviceIdentity{0};
    UInt8 inputTrack = 255;  // the armed track whose input the port takes; 255 none
    std::atomic<int> arpeggiator{8};  // 0..7 feeds that arpeggiator; 8 or more none
    std::mutex thruLock;        // the thru state: the callback thread and the user-interface thread
    InputThruState thru;
    MidiInputRing ring;
};

// The identity of a port that no record input is heard on (a track that takes the MIDI output
// of another track).
constexpr UInt32 kNoDeviceIdentity = 0xFFFFFFFF;

// Sources other than the record inputs. A plug-in's MIDI output enters as the source of its
// instrument's id in the plug-in table; a track whose input code is kInputFromTrackOutput + n
// ("MIDI From Track Output") hears the output of the instrument track n plays into.
constexpr UInt32 kPluginSourceIdentity = 0xFE000000;
inline UInt32 PluginSourceIdentity(SInt32 id) { return kPluginSourceIdentity | (static_cast<UInt32>(id) & 0xFF); }
constexpr UInt8 kInputFromTrackOutput = 101;

// Delivers one message of a source (a PluginSourceIdentity) to every port that hears that
// source, exactly as a record input's message is delivered: thru, then the port's ring. Runs on
// a thread that may wait (never a render thread).
void DispatchInputEvent(UInt32 sourceIdentity, const InputEvent& event);

// The first port of the chain, made at start-up (and again when the ring size changes).
MidiInputPort* FirstInputPort();
// Installs the input router and makes the first port when there is none (before inputs open).
void EnsureMidiInputPorts();
// Makes the chain anew with rings of `entries` (a power of 2), `count` ports (at least 1), and
// installs the input router. The ports keep their thru targets.
void ReallocateMidiInputRings(UInt32 entries, int count = 1);
// The n-th port of the chain (0 the first), null past its end.
MidiInputPort* NthInputPort(int n);
void DisposeMidiInputPorts();
int CountInputPorts();

// Gives each of `tracks` (track numbers of the current section, in order) a port of its own that
// hears what the track's input names: its record input (or every one) and its channel (or every
// one). The chain grows or shrinks to one port per track (at least one) unless `keepChain`, when
// the ports that are there are used and the tracks past them get none. Ports left over listen to
// everything. Gives the number of tracks that got a port.
int BindInputPortsToTracks(const UInt8* tracks, int count, bool keepChain);
// The port that takes the input of track `number`, or -1.
int InputPortOfTrack(UInt8 number);

// The device layer's input router: one short message of a record input with its tick.
void RouteInputMessage(const MidiMessage& message, SInt32 tick, UInt32 ms, UInt32 slot);
// A message the program plays itself (the Keyboard window), taken in like one played on the
// record inputs at the current tick.
void InjectInputMessage(UInt8 status, UInt8 data1, UInt8 data2);
// The thru path for one channel message of the port, then the queueing.
void DispatchMidiInput(MidiInputPort* port, const InputEvent& event);
// Appends to the port's ring: false (and the overflow flag) when full. MTC quarter frames are
// never queued.
bool QueueInputEvent(MidiInputPort* port, const InputEvent& event);

// Note entry from the MIDI input while the song is stopped: empties the first port's ring and
// gives the key and velocity of the last note-on it held. False when it held none (or the song
// plays, when the recording takes what comes in).
bool PollInputNote(UInt8* key, UInt8* velocity);
// A count-off in "Wait" mode: the next note-on that a port queues ends the wait (the run starts
// on its downbeat) and is stamped with the run's start tick.
void WaitForFirstNote(bool wait);
bool IsWaitingForFirstNote();

// The thru target of every port that does not keep its own: the record-armed track's output.
void SetInputThruTarget(PortSendRoutine routine, UInt8 port);
// The same for the n-th port alone.
void SetPortThruTarget(UInt32 n, PortSendRoutine routine, UInt8 port);
// Lets go of the notes a port holds thru, when its thru state can be had at once (the timer
// thread never waits for it); false when it could not.
bool TryReleasePortThruNotes(MidiInputPort* port);
// The first port's thru flags (0 without a port), and every port's flags set to (flags & keep) |
// set.
UInt8 InputPortFlags();
void SetInputPortFlags(UInt8 keep, UInt8 set);
// The first port's flags alone set to (flags & keep) | set; nothing without a port.
void SetFirstInputPortFlags(UInt8 keep, UInt8 set);
// Bit 2 of a port's flags: program changes are recorded but not played thru.
constexpr UInt8 kPortFiltersPrograms = 0x04;
// Lets go of every note a port holds thru and clears its forced thru and record channels;
// RestoreInputPortFlags forces them again.
void ResetMidiInputPorts();
void RestoreInputPortFlags();
// Sends a note-off for every note the ports hold through (on the thru channel, or on every
// channel where none is forced) and forgets them.
void ReleaseInputHeldNotes();
