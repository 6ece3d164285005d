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
    UInt8 flags = 0;          // bit 0 thru channel forced, bit 1 record channel forced, bit 2 filter program changes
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
};

struct MidiInputPort {
    explicit MidiInputPort(UInt32 ringSize) : ring(ringSize) {}
    MidiInputPort* next = nullptr;
    std::atomic<UInt32> peakVelocity{0};
    UInt16 channelFilter = 0;  // bit n: channel n + 1 neither passes thru nor is queued
    UInt32 deviceIdentity = 0;  // 0 listens to every device
    std::atomic<int> arpeggiator{8};  // 0..7 feeds that arpeggiator; 8 or more none
    std::mutex thruLock;        // the thru state: the callback thread and the user-interface thread
    InputThruState thru;
    MidiInputRing ring;
};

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

// A count-off in "Wait" mode: the next note-on that a port queues ends the wait (the run starts
// on its downbeat) and is stamped with the run's start tick.
void WaitForFirstNote(bool wait);
bool IsWaitingForFirstNote();

// The thru target of every port that does not keep its own: the record-armed track's output.
void SetInputThruTarget(PortSendRoutine routine, UInt8 port);
// Lets go of every note a port holds thru and clears its forced thru and record channels;
// RestoreInputPortFlags forces them again.
void ResetMidiInputPorts();
void RestoreInputPortFlags();
// Sends a note-off for every note the ports hold through (on the thru channel, or on every
// channel where none is forced) and forgets them.
void ReleaseInputHeldNotes();
