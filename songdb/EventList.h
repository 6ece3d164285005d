#pragma once
// Packed event lists: SeqEvent records back to back in tick order, closed by a 14-byte end
// marker whose tick is 0.

#include <string_view>

#include "songdb/SongRecords.h"

extern SeqEvent* gEventCursor;
extern UInt8 gEventKind;
extern UInt8 gEventChannel;
extern SeqEvent gScratchEvent;
extern UInt32 gLastInsertOffset;
extern UInt16 gViewFilterClasses;
extern UInt8 gViewFilterControllers[16];

constexpr UInt32 kEndMarkerSize = 14;

// The size table by kind (status >> 4); 255 for SysEx.
UInt8 EventKindSize(UInt8 status);
UInt32 EventSize(const SeqEvent* e);
SeqEvent* NextEventPtr(SeqEvent* e);
UInt32 DecodeEvent(const SeqEvent* e);
void DecodeCurrentEvent();
void NextEvent();

// Note fields: the 24-bit duration (+9 high byte, +12 low 16 bits).
UInt32 NoteDuration(const SeqEvent* e);
void SetNoteDuration(SeqEvent* e, UInt32 duration);
// The 24-bit play length of a section-play event (+9 high byte, +12 low 16 bits).
UInt32 SectionPlayLength(const SeqEvent* e);

void LockTrackEvents();
void UnlockTrackEvents();
SeqEvent* GetTrackEvents();
UInt32 GetEventCursorOffset();
void SetEventCursorOffset(UInt32 offset);

SeqEvent* FindEventAtOrAfter(SeqEvent* from, SInt32 tick);
SeqEvent* FindFirstEventAfter(SeqEvent* from, SInt32 tick);

OSErr InsertNewEventAt(SInt32 tick);
OSErr InsertShortEvent(UInt8 kind, SInt32 tick, UInt8 channel, UInt8 data1, UInt8 data2);
OSErr GrowEventList(UInt32 bytes);
void InsertEventInPlace(SInt32 tick, const SeqEvent* src, UInt32 size);
void InsertShortEventInPlace(SInt32 tick);
void InsertNoteInPlace(SInt32 tick);
// Inserts a note or a SysEx message (bytes after F0, through F7; named with the first 14
// characters of `name`) on the current track.
OSErr InsertNote(SInt32 tick, UInt8 channel, UInt8 key, UInt8 velocity, UInt32 duration);
OSErr InsertSysEx(SInt32 tick, const UInt8* data, UInt32 length, std::string_view name = {});

void OpenGapAt(SeqEvent* p, UInt32 size);
void CloseGap(SeqEvent* from, SeqEvent* to);
void DeleteEvent(SeqEvent* e, Handle list);
void UpdateEventBytes();
UInt32 GetEventListSize();
bool IsEventListEmpty();
SInt32 GetEventListEnd(HandleSlot* list, SInt32 start);
bool IsEventClassShown(const SeqEvent* e);
bool IsCurrentEventClassShown();
bool IsCurrentEventMarked();
UInt8 SetSubSectionCount(UInt8 n);

// Checks a list of `size` bytes (host order): every event lies inside, has a known size, and
// the list ends with an end marker. Gives the bytes up to and including the end marker, or 0
// when the list is damaged.
UInt32 ValidateEventList(const UInt8* bytes, UInt32 size);
