#pragma once
// Access to the resource fork that remembers the id of the resource being requested (the
// byte-order filters of 'SERR' and 'BMID' depend on it), the byte-swap helpers, and the
// registration of the byte-order filters of the program's private resource types.

#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacTypes.h"

extern SInt16 gLastResourceId;  // the id of the resource last requested through the wrappers

Handle GetResourceNoted(ResType type, ResID id);
Handle Get1ResourceNoted(ResType type, ResID id);
void AddResourceNoted(Handle handle, ResType type, ResID id, ConstStr255Param name);
StringPtr GetResourceName(Handle handle);   // the resource's name in gScratchString
// 'BMID' id, detached: the caller owns and disposes it. Null when missing.
Handle ReadBMIDResource(Handle* out, ResID id);

void ReverseBitOrder(UInt8* byte);          // bit 7 becomes bit 0 and so on
float SwapFloatBytes(float value);
UInt16 SwapWordInPlace(void* address);      // returns the old value
UInt32 SwapLongInPlace(void* address);      // returns the old value

// Registers the filters of the private types, in their fixed order; the first failure is
// returned and the registrations after it are not made.
OSErr RegisterResourceFlippers();

// The converters of the song model that two filters hand their work to: the 'BMID' record
// filter (by id, size and direction) and the track-record converter of 'TRKD'. Until the song
// model sets them those resources load unchanged.
using BMIDRecordFilterProc = OSErr (*)(Handle record, SInt16 id, Size size, Boolean currentlyNative);
using TrackTemplateFilterProc = OSErr (*)(Handle templates, Boolean currentlyNative);
void SetBMIDRecordFilter(BMIDRecordFilterProc proc);
void SetTrackTemplateFilter(TrackTemplateFilterProc proc);

// The filters themselves, for tests and for the song model.
OSErr FilterMSTL(Handle h, Boolean currentlyNative);
OSErr FilterFirstWord(Handle h, Boolean currentlyNative);  // 'aIsN', 'aOsN', 'DRUM'
OSErr FilterBYBM(Handle h, Boolean currentlyNative);
OSErr FilterSERR(Handle h, Boolean currentlyNative);
OSErr FilterDSET(Handle h, Boolean currentlyNative);
OSErr FilterBMID(Handle h, Boolean currentlyNative);
OSErr FilterChordProgressions(Handle h, Boolean currentlyNative);  // 'MSG' 0xA8
OSErr FilterDIDS(Handle h, Boolean currentlyNative);
OSErr FilterStyl(Handle h, Boolean currentlyNative);
OSErr FilterScPn(Handle h, Boolean currentlyNative);
OSErr FilterRSFd(Handle h, Boolean currentlyNative);
OSErr FilterTRKD(Handle h, Boolean currentlyNative);
OSErr FilterGRVE(Handle h, Boolean currentlyNative);  // also 'FRNK'
