#pragma once
// Byte order of the song file. The file is big-endian; records are converted field by field in
// place, and the same routine converts in both directions. Routines that walk a variable number
// of items take the direction, because counts and sizes must be read in host order: before the
// swap when going to the file, after it when coming from the file. Every walk stays inside the
// block it is given and reports a damaged block instead of leaving it.

#include "platform/toolbox/Endian.h"
#include "songdb/SongRecords.h"

enum class Direction { ToFile, FromFile };

void ConvertSongHeader(SongHeader* header);
void ConvertSectionHeader(SectionHeader* section);
// The length words of `count` track records after the header, inside a block of `size` bytes.
OSErr ConvertTrackRecordLengths(void* block, Size size, UInt16 count, Direction dir);
void ConvertTrackRecord(TrackRecord* track);
// An event list of `size` bytes; version 0 is the current layout.
OSErr ConvertEventList(void* events, Size size, Direction dir, UInt16 version);
void ConvertConductorList(void* entries, Size size);
OSErr ConvertLoopBlock(void* loops, Size size, Direction dir);
void ConvertLaneRows(void* rows, Size size);
void ConvertDrumMap(void* map, Size size, Direction dir, UInt16 version);
void ConvertWindowLayout(void* layout, Size size);
void ConvertPortTable(void* table, Size size, UInt32 count);
OSErr ConvertCountWord(void* list, Size size);
void ConvertMixerChannel(void* channel);
OSErr ConvertSysExRecord(void* record, Size size, Direction dir);
void ConvertChannelAudioState(void* state, Size size, UInt8 kind);
void ConvertRegionList(void* regions, Size size);
void ConvertAutomationPoints(void* points, Size size);
void ConvertAudioFileTable(void* entries, Size size);
void ConvertBundleFormat(void* record, Size size);
// An arpeggiator record of any version (its own u16 at +0); item fields by version.
OSErr ConvertArpeggiatorRecord(void* record, Size size, Direction dir);
