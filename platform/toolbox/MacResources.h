#pragma once
// The Resource Manager over the classic resource-fork format (header, data, map, type list,
// reference lists, names). A file's fork is the sidecar "NAME.#res" beside the file; the
// program's own fork is velto.#res beside the executable.
//
// Open files form a chain: the file opened last is on top. GetResource searches from the
// current file down to the first file opened; the Get1 calls look in the current file only.
// Resource data is big-endian on disk. The layer makes the 'STR#' count native itself; for any
// other type a filter registered with RegisterResourceEndianFilter converts the data when it is
// loaded (currentlyNative false) and a copy of it when it is written (currentlyNative true), so
// the handle stays native. A filter's error fails the load (a null handle, ResError() gives the
// filter's code) or the write.
//
// Writing: UpdateResFile (and WriteResource, CloseResFile of a changed file) writes a complete
// new fork beside the old one and renames it over the old one, so a failed write never
// damages the fork on disk. A damaged fork is refused on open with mapReadErr and never read
// beyond its bounds.

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

using ResFileRefNum = SInt16;
constexpr ResFileRefNum kResFileNotOpened = -1;

// Open permissions.
enum : SInt8 {
    fsCurPerm = 0,     // as the file allows: read and write when it can, else read
    fsRdPerm = 1,
    fsWrPerm = 2,
    fsRdWrPerm = 3,
    fsRdWrShPerm = 4,
};

// Resource attributes.
enum : SInt16 {
    resSysHeap = 64,
    resPurgeable = 32,
    resLocked = 16,
    resProtected = 8,
    resPreload = 4,
    resChanged = 2,
};

// Resource map attributes.
enum : SInt16 {
    mapReadOnly = 128,
    mapCompact = 64,
    mapChanged = 32,
};

// Files.
ResFileRefNum FSpOpenResFile(const FSSpec* spec, SInt8 permission);
// Creates the file (when missing, with creator and type) and an empty fork; dupFNErr when the
// file has a fork already.
void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag);
void CloseResFile(ResFileRefNum refNum);  // writes a changed fork first
void UseResFile(ResFileRefNum refNum);
ResFileRefNum CurResFile();
ResFileRefNum HomeResFile(Handle theResource);
void UpdateResFile(ResFileRefNum refNum);
SInt16 GetResFileAttrs(ResFileRefNum refNum);
void SetResFileAttrs(ResFileRefNum refNum, SInt16 attrs);
OSErr ResError();

// Loading. SetResLoad(false) makes the Get calls hand out empty handles; LoadResource fills
// one.
void SetResLoad(Boolean load);
Handle GetResource(ResType theType, ResID theID);
Handle Get1Resource(ResType theType, ResID theID);
Handle GetNamedResource(ResType theType, ConstStr255Param name);
Handle Get1NamedResource(ResType theType, ConstStr255Param name);
Handle GetIndResource(ResType theType, SInt16 index);   // 1-based, over the whole chain
Handle Get1IndResource(ResType theType, SInt16 index);  // 1-based, the current file
SInt16 CountResources(ResType theType);
SInt16 Count1Resources(ResType theType);
SInt16 CountTypes();
SInt16 Count1Types();
void GetIndType(ResType* theType, SInt16 index);
void Get1IndType(ResType* theType, SInt16 index);
void LoadResource(Handle theResource);
void ReleaseResource(Handle theResource);  // disposes the handle; the resource stays in the file
void DetachResource(Handle theResource);   // the caller owns the handle from now on

// Information.
void GetResInfo(Handle theResource, ResID* theID, ResType* theType, Str255 name);
void SetResInfo(Handle theResource, ResID theID, ConstStr255Param name);
SInt16 GetResAttrs(Handle theResource);
void SetResAttrs(Handle theResource, SInt16 attrs);
long GetResourceSizeOnDisk(Handle theResource);
long GetMaxResourceSize(Handle theResource);

// Changing the current file.
void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name);
void ChangedResource(Handle theResource);
void WriteResource(Handle theResource);  // writes the resource's file now when it is changed
void RemoveResource(Handle theResource); // the caller owns the handle from now on
ResID UniqueID(ResType theType);         // an id from 128 up that no open file uses
ResID Unique1ID(ResType theType);

// Byte-order filters of resource types.
using ResourceEndianFilterPtr = OSErr (*)(Handle theResource, Boolean currentlyNative);
OSErr RegisterResourceEndianFilter(ResType theType, ResourceEndianFilterPtr theFilterProc);

// Item `index` (from 1) of 'STR#' strListID; empty when the list or the item is missing.
void GetIndString(Str255 theString, SInt16 strListID, SInt16 index);
