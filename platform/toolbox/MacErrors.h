#pragma once
// Result codes of the Toolbox layer. Zero is success; every code here is negative.

#include "platform/toolbox/MacTypes.h"

constexpr OSErr paramErr = -50;         // error in a parameter list
constexpr OSErr unimpErr = -4;          // unimplemented core routine
// Files
constexpr OSErr dirFulErr = -33;        // directory full
constexpr OSErr dskFulErr = -34;        // disk full
constexpr OSErr nsvErr = -35;           // no such volume
constexpr OSErr ioErr = -36;            // I/O error
constexpr OSErr bdNamErr = -37;         // bad file name (also: a path too long for a file spec)
constexpr OSErr fnOpnErr = -38;         // file not open
constexpr OSErr eofErr = -39;           // end of file
constexpr OSErr posErr = -40;           // position before the start of the file
constexpr OSErr tmfoErr = -42;          // too many files open
constexpr OSErr fnfErr = -43;           // file not found
constexpr OSErr wPrErr = -44;           // volume locked by hardware
constexpr OSErr fLckdErr = -45;         // file locked
constexpr OSErr vLckdErr = -46;         // volume locked
constexpr OSErr fBsyErr = -47;          // file busy
constexpr OSErr dupFNErr = -48;         // a file of that name exists already
constexpr OSErr opWrErr = -49;          // file already open for writing
constexpr OSErr rfNumErr = -51;         // bad file reference number
constexpr OSErr permErr = -54;          // permission error on open
constexpr OSErr wrPermErr = -61;        // write permission denied
constexpr OSErr dirNFErr = -120;        // directory not found
// Memory
constexpr OSErr memFullErr = -108;      // not enough room in the heap
constexpr OSErr nilHandleErr = -109;    // a null handle where one was needed
constexpr OSErr memWZErr = -111;        // a handle that is not one of the Memory Manager's
constexpr OSErr memPurErr = -112;       // a locked block where a purgeable one was needed
constexpr OSErr memLockedErr = -117;    // a locked block cannot move or grow
// Resources
constexpr OSErr resNotFound = -192;     // no resource of that type and id
constexpr OSErr resFNotFound = -193;    // resource file not found
constexpr OSErr addResFailed = -194;    // AddResource failed
constexpr OSErr rmvResFailed = -196;    // RemoveResource failed
constexpr OSErr resAttrErr = -198;      // an attribute forbids the operation
constexpr OSErr mapReadErr = -199;      // the resource map is damaged
// User
constexpr OSErr userCanceledErr = -128;
