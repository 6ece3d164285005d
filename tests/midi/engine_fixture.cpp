/*
 * Sets the engine's globals to a known state, builds small songs through the song database's
 * current section and track, and gathers sent messages in gSent. A test resets first, then adds
 * tracks and notes, then makes the section the playing one. The helpers share the current track:
 * AddTrack leaves its new track current, and AddNote, MakeSubSection and AddSectionPlay work on
 * it, so the order of calls decides where an event lands.
 */
#include "tests/midi/engine_fixture.h"

#include <cstdlib>
#include <cstring>

#include "media/media_services.h"
#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/Scheduler.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

std::vector<Sent> gSent;

void RecordSend(MidiMessage* m, UInt8 port)
{
    // Three data bytes are copied whatever the length says, so a test that cares must look at
    // length too.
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

void ResetAudioForTest()
{
    ResetEngineForTest();
    ClearAudioFileTable();
    DisposeMixerTable();
    AllocateMixerTable();
}

void ResetEngineForTest()
{
    static bool registered = false;
    // The reset runs many times in one process; the flag keeps the exit handler from being
    // registered, and so run, once for each.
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
    gMetronomeFlags.store(0);
    // A test may leave its own hooks here, so they go back to null before the next one ticks.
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

UInt32 MakeSubSection(TrackRecord* owner, const char* name, PortSendRoutine routine)
{
    const UInt16 ownerIndex = GetCurrentRecordIndex();
    // Read before the count is raised, the old count is the new slot's index: with two
    // sub-sections there, n is 2 and the count becomes 3.
    const UInt8 n = owner->subCount;
    SetSubSectionCount(static_cast<UInt8>(n + 1));
    if (PushSongContext() != noErr) return n;
    // A detached section block holding one track.
    CreateDetachedSection(false, SectionBlockSize(1));
    Handle block = gCurrentSectionHandle;
    SetTrackRecordCount(1);
    gCurrentSection->name[0] = static_cast<UInt8>(std::strlen(name));
    std::memcpy(gCurrentSection->name + 1, name, std::strlen(name));
    gCurrentSection->lengthTicks = 3073;
    SelectTrackRecord(0);
    gCurrentTrack->number = 0;
    gCurrentTrack->kind = 0;
    gCurrentTrack->playFlags |= kTrackAudible;
    gCurrentTrack->portKind = kPortKindMidiDevice;
    gCurrentTrack->portChannel = 0;
    gCurrentTrack->lengthTicks = 3073;
    gCurrentTrackNumber = 0;
    // The keys come out as 71, 71 and 74: 1 and 400 leave 1 on division by 7, and 1600 leaves 4.
    for (SInt32 tick : {1, 400, 1600}) InsertNote(tick, 4, static_cast<UInt8>(70 + tick % 7), 90, 30);
    if (routine) SetTrackSendRoutine(gCurrentTrack, routine);
    PopSongContext();
    // The detached section was current until the pop, so the owner is selected again by index and
    // its slot reached through gCurrentTrack, not the pointer passed in.
    SelectTrackRecord(ownerIndex);
    TrackSubSections(gCurrentTrack)[n].section.set(block);
    return n;
}

void AddSectionPlay(SInt32 tick, UInt32 index, UInt32 length, UInt16 bars)
{
    // A section-play event has the size and play length of a note.
    if (InsertNote(tick, 15, 0, 0, length) != noErr) return;
    // Channel 15 marks the new note: other events at this tick are stepped over until status 0x9F,
    // so the tick must hold no other note on that channel.
    SeqEvent* e = FindEventAtOrAfter(GetTrackEvents(), tick);
    while (e->status != 0x9F) e = NextEventPtr(e);
    e->status = 0x50;
    const UInt16 reference = static_cast<UInt16>(index << 2);
    std::memcpy(&e->data[0], &reference, sizeof reference);
    // The bar count is split around data[3], which belongs to the duration: 300 gives 44 here and
    // 1 in data[4].
    e->data[2] = static_cast<UInt8>(bars & 0xFF);
    e->data[4] = static_cast<UInt8>(bars >> 8);
    SetNoteDuration(e, length);
}

bool OpenLoopbackMidi(UInt32 pairs)
{
    velto::winmm::MidiConfig config;
    config.backend = velto::winmm::MidiBackend::None;
    config.loopbackPairs = pairs;
    if (velto::winmm::ConfigureMidi(config) != MMSYSERR_NOERROR) return false;
    ResetEngineForTest();
    InitMidiDevices();
    return gValidMidiPorts == pairs;
}

void CloseLoopbackMidi()
{
    CloseMidiOutputs();
    velto::winmm::ShutdownMidi();
}
