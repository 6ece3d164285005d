#pragma once
// "Change Ports": the output ports a song names that this machine lacks, each with a proposed
// new port, and the rewrite of every place in the song and the settings that names an old port.
// It runs from Setup > Change Ports..., and by itself (confirming its own proposals) after
// start-up and after a document is opened when a port is missing.

#include <string>

#include "platform/toolbox/MacTypes.h"

constexpr int kPortReassignEntries = 8;

// The old and the new side of each entry, kept as four arrays in this order.
struct PortReassignTable {
    UInt8 oldPort[kPortReassignEntries];
    UInt8 newPort[kPortReassignEntries];
    UInt8 oldKind[kPortReassignEntries];
    UInt8 newKind[kPortReassignEntries];
};
static_assert(sizeof(PortReassignTable) == 32);

extern PortReassignTable gPortReassignTable;
extern SInt32 gPortReassignCount;  // entries filled, at most kPortReassignEntries

// Options kept between uses.
constexpr UInt8 kChangeOnlySelectedOutputs = 0x01;
constexpr UInt8 kConformAudioInputs = 0x02;
extern UInt8 gChangePortsOptions;

// ChangePorts flags.
constexpr SInt16 kChangePortsReplaceNames = 0x01;     // "Replace output names" starts ticked
constexpr SInt16 kChangePortsNoSelectedOnly = 0x02;   // never preselect "Change only selected outputs"
constexpr SInt16 kChangePortsConfirm = 0x04;          // act on the proposals without asking
constexpr SInt16 kChangePortsClearStartup = 0x08;     // the loader's start-up check is done
constexpr SInt16 kChangePortsFromMenu = kChangePortsReplaceNames;
constexpr SInt16 kChangePortsAtStartup = 14;
constexpr SInt16 kChangePortsAfterOpen = 6;

// The ports the song uses that are missing, by kind: a bit per kind found and how many kinds.
struct MissingPortKinds {
    UInt32 kindMask = 0;  // bit k: kind k (kinds up to 31)
    SInt32 count = 0;
};
// True when a track of the current section or a mixer channel plays on a missing port.
bool CheckForMissingPorts(MissingPortKinds* found);

// A (kind, port) pair that is the old side of an entry and differs from its new side becomes
// the new side (the document is marked changed): true when it changed.
bool ReassignPort(UInt8* kind, UInt8* port);

// Rewrites every place that names an old port of the table (one Undo step).
void ApplyPortChanges(bool replaceNames, bool programNamePorts);

// Collects the missing ports into the table with their proposals (what opening the dialog does).
void CollectOldPorts();

// The open MIDI output whose name is closest to `oldName` by character counts: (22, its index),
// or (11, 0) when none is close enough.
void FindClosestMidiPort(const std::string& oldName, UInt8* kind, UInt8* port);

// Runs the dialog (or, with kChangePortsConfirm, acts on its proposals at once).
void ChangePorts(SInt16 flags);
