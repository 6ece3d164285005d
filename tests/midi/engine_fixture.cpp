#include "tests/midi/engine_fixture.h"

#include <cstdlib>

#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/Scheduler.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

std::vector<Sent> gSent;

void RecordSend(MidiMessage* m, UInt8 port)
{
    Sent s{port, m->length, {m->data[0], m->data[1], m->data[2]}, gCurrentTick.load()};
    gSent.push_back(s);
}

static void DisposeSongAtExit()
{
    DisposeDocumentData();
    DisposeMixerTable();
    gSectionTable.clear();
    gSectionTable.shrink_to_fit();
}

void ResetEngineForTest()
{
    static bool registered = false;
    if (!registered) {
        std::atexit(DisposeSongAtExit);
        registered = true;
    }
    gPPQ = 384;
    gConductorState = ConductorState{};
    ClearTrackPlayers();
    DisposeDocumentData();
    NewEmptyDocument();
    InitNoteOffPool();
    ResetMidiSetup();
    ResetExternalSync();
    gSent.clear();
    gMetronome = MetronomeSettings{};
    gMidiClock.stopHook = nullptr;
    gMidiClock.metronomeRoutine = nullptr;
    gTickRoutine = AdvanceClock;
    gClockOutRoutine = SendToAllMidiOuts;
    gMidiClock.mode.store(kClockOff);
    gMidiClock.ticksPerBeat = 384;
    gMidiClock.beatsPerBar = 4;
    gSmpteRateIndex = 3;
    SetSmpteFrameRate(3);
    LoadTempoStep(1200);
    gCurrentTempo = 1200;
    gClockFlags.store(0);
    gLateTicks.store(0);
    gEngineLock.store(0);
    gSongHeader.syncMode = 0;
    gPlayEndTick = 0;
    gTransportSwitches = 0;
}

TrackRecord* AddTrack(UInt32 number, UInt8 port)
{
    gCurrentTrackNumber = number;
    CreateTrackRecord();
    RegisterTrackNumber();
    TrackRecord* t = gCurrentTrack;
    t->kind = 0;
    t->playFlags |= kTrackAudible;
    t->portKind = kPortKindMidiDevice;
    t->portChannel = port;
    t->lengthTicks = 0x7FFFFFF0;
    return t;
}

void AddNote(SInt32 tick, UInt8 channel, UInt8 key, UInt8 velocity, UInt32 duration)
{
    InsertNote(tick, channel, key, velocity, duration);
}

void UseCurrentSectionForPlayback()
{
    SetPlaySection(gCurrentSectionHandle);
}
