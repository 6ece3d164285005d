#pragma once
// MIDI Machine Control: the program as the master of a tape machine or another recorder when the
// sync mode is "Machine Control" (locate, deferred play, stop, record strobe and exit, punch by
// event registers; the slave's time code comes back as MTC), and the program following the
// Stop, Play, Deferred Play and Locate commands that reach its sync input in the other modes.
// Every message is a Universal Real Time SysEx F0 7F device 06 command data F7.

#include <atomic>

#include "platform/toolbox/MacTypes.h"

// The settings of the "MIDI Machine Control Setup" dialog.
struct MachineControlSettings {
    UInt8 masterId = 127;        // "Master ID:": the device addressed; 127 and above address all
    UInt16 preRollFrames = 0;    // "Tape pre-roll delay:" (frames)
    UInt16 commandDelay = 100;   // "Between commands delay:" (milliseconds)
    bool eventCommand = false;   // the device supports the "MMC Event" command
};
extern MachineControlSettings gMachineControl;

// The settings kept in the preferences record: taken from it after it is read, written to it
// when the dialog is confirmed.
void LoadMachineControlSettings();
void StoreMachineControlSettings();
// The dialog (Setup > MIDI Machine Control...): true when confirmed.
bool RunMachineControlSetupDialog();

constexpr UInt16 kMachineControlSyncMode = 4;
constexpr UInt32 kMmcBufferBytes = 64;

// Where the built messages go: by default every open MIDI output port whose channel mask holds
// channel 1, as a SysEx message. Tests may catch them instead.
using MmcSendRoutine = void (*)(const UInt8* message, UInt32 length);
extern MmcSendRoutine gMmcSend;
void SendMmcToPorts(const UInt8* message, UInt32 length);

// The time code field of a tick: hours with the rate bits, minutes, seconds, frames, 0; less
// the pre-roll when asked (never before the start).
void MmcTimeOfTick(SInt32 tick, bool lessPreRoll, UInt8 out[5]);

// The master's commands (user-interface thread). Each does nothing unless a song is open and
// the sync mode is "Machine Control".
void MmcReset();
void MmcAssignMaster();
void MmcLocate(SInt32 tick);
void MmcStartPlay(SInt32 tick);
void MmcSetPunch(bool range, SInt32 in, SInt32 out);
void MmcRecord(bool on);
void MmcStop();
// Reset (once) and master assignment before the first play of a run of the program, and again
// after the setup changes.
void MmcEnsureMasterAssigned();
void MmcForgetMasterAssigned();
bool MmcRecordStrobed();

// Following: a whole SysEx message F0 ... F7 from the sync input (the input callback thread).
// Only request bits and the pending locate are written here.
void ReceiveMachineControl(const UInt8* message, int length);
// User-interface thread, before the transport reconciles its requests: a received locate moves
// the play position (a playing transport is stopped first).
void FollowMachineControl();
// The subframe position of the last locate received and not yet followed, or -1.
SInt64 PendingMachineControlLocate();
// Forgets what was sent and received (a new document, tests).
void ResetMachineControl();
