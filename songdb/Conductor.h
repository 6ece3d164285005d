#pragma once
// The conductor map of a section (tempo, meter, key and master-volume changes), musical time
// (bars, beats and ticks), real time in subframes (1/80 of a SMPTE frame), the conversions to
// samples and milliseconds, and the time selection.

#include "songdb/SongRecords.h"

extern ConductorState gConductorState;
extern TimeRecord gSelectionStart;
extern TimeRecord gSelectionEnd;
extern SInt32 gEditRangeStart;
extern SInt32 gEditRangeEnd;
extern UInt8 gNewConductorEntryFlag;
extern SInt16 gTimeFormat;   // negative while the document shows real time

// List handling (the current section unless one is given).
ConductorEntry* GetConductorList();
ConductorEntry* GetConductorListOf(SectionHeader* section);
ConductorEntry* GetConductorListEnd(SectionHeader* section);  // the end entry in use
bool IsEndEntry(const ConductorEntry* e);
Size GetConductorListSize();
OSErr NewConductorList(UInt32 bytes);
void InitConductorList();
OSErr InsertConductorEntry(SInt32 tick, ConductorEntry* e);
void DeleteConductorEntry(ConductorEntry* e);
ConductorEntry* FindConductorEntryAtOrAfter(SInt32 tick, ConductorEntry* list);
void SetMeterAt(SInt32 tick);
OSErr SetMeterFromState(SInt32 tick);
OSErr SetTempoAt(UInt16 tempo, SInt32 tick);
OSErr SetKeySignatureAt(SInt32 tick);
OSErr InsertMasterVolumeEntry(UInt16 value, SInt32 tick);
void DeleteConductorEntriesOfType(UInt8 type);
void SortConductorList();
void SnapMetersToBars();
void ShiftConductorForEdit(SInt32 delta);
void ShiftConductorInSelection(SInt32 delta, SInt32 kind);
OSErr ReapplyConductorEntry(const ConductorEntry* e, SInt32 tick);
void ClearTempoChangesInRange();
void TransformConductorInSelection(UInt32 mask, double factor);
bool HasTempoChanges();
// params: add amount, ramp start, ramp end, set value, scale percent.
OSErr EditMasterVolume(const double params[5], int mode);

// Conductor state.
void GetSectionMeter(const SectionHeader* section, ConductorState* state);
ConductorEntry* GetConductorStateAtIn(SInt32 tick, SectionHeader* section, ConductorState* state);
ConductorEntry* GetConductorStateAt(SInt32 tick);
UInt8 KeyAtTick(SInt32 tick, ConductorState* state);
ConductorEntry* FindMeterAtTick(SInt32 tick, ConductorState* state);

// Bars and beats (0-based; bar 0 starts at tick 1).
SInt32 BarsToTicksIn(SectionHeader* section, ConductorState* state, SInt32 bar);
SInt32 BarToTicks(SInt32 bar);
SInt32 BeatsToTicks(SInt32 beat);
void TicksToBarAndRemainderIn(SInt32 tick, SectionHeader* section, ConductorState* state, SInt32* bars,
                              SInt32* ticksIntoBar);
void TicksToBarAndRemainder(SInt32 tick, SInt32* bars, SInt32* ticksIntoBar);
void TicksToBarBeatTickIn(SInt32 tick, SectionHeader* section, ConductorState* state, SInt32* bar, SInt32* beat,
                          SInt32* tickInBeat);
void TicksToBarBeatTick(SInt32 tick, SInt32* bar, SInt32* beat, SInt32* tickInBeat);
SInt32 TicksToBarIndex(SInt32 tick);
SInt32 TicksToBarsRoundedUp(SInt32 tick);
SInt32 BarBeatTickToTicks(SInt32 bar, SInt32 beat, SInt32 tick);
double TicksToBeatsIn(SectionHeader* section, SInt32 tick);
float TicksToBeats(SInt32 tick);

// Real time.
UInt32 GetTickPeriodForTempo(SInt32 tempo);
double SubframesPerTick(SInt32 tempo);
double TicksToSubframesAtTempo(SInt32 ticks, SInt32 tempo);
double SecondsPerTick(SInt32 tempo);
double TicksToSubframesExact(SInt32 tempo, double ticks);
SInt32 TicksToSubframes(SInt32 tick);
SInt32 SubframesBetweenTicks(ConductorState* state, ConductorEntry** pos, SInt32 from, SInt32 to);
SInt32 SubframesToTicks(SInt32 subframes);
SInt64 SubframesToTicksIn(ConductorState* state, SectionHeader* section, double subframes);
double SectionTicksToSubframes(SectionHeader* section, SInt32 tick);
// Microseconds from a section's start to a tick and back, through its tempo map at the tempo
// scale in force (the stored times of markers).
UInt32 TickToMicroseconds(SectionHeader* section, SInt32 tick);
SInt32 MicrosecondsToTick(SectionHeader* section, UInt32 microseconds);

// Samples and milliseconds.
struct Millisecond32 {
    SInt32 whole;
    UInt32 fraction;  // units of 2^-32 ms
};
double DocumentSubframesPerSecond();
SInt64 SubframesToSamples(double subframes, double rate);
SInt64 SectionTicksToSamples(SInt32 tick, SectionHeader* section, float rate);
SInt64 TicksToSamples(SInt32 tick, float rate);
double SamplesToMilliseconds(float rate, double samples);
void SamplesToMillisecond32(Millisecond32* out, float rate, SInt64 samples);
double MillisecondsToSamples(const Millisecond32* ms, float rate);
double SamplesToSubframes(float rate, SInt64 samples);
SInt64 SamplesToTicks(ConductorState* state, SInt64 samples, float rate);

// Time selection.
void SetTimeSelection(SInt32 start, SInt32 end);
void SetTimeSelectionToPoint(SInt32 tick);
void SetTimeSelectionFromSamples(SInt64 start, SInt64 end, float rate);
bool IsTimeInSelection(SInt32 tick);
bool IsSelectionNonEmpty();
void SyncSelectionRateToTrack();
