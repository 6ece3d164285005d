#pragma once
// Files by file spec. A file spec names a file by a volume, a parent directory and its name
// field; here the name field holds the file's whole UTF-8 POSIX path (at most 255 bytes) and
// the parent directory is a directory id that the layer hands out, so that a sibling can be
// named with FSMakeFSSpec(spec.vRefNum, spec.parID, leafName, &other).
//
// Each file has a file type and a creator (four-character codes), kept by the layer in the
// file's extended attribute "user.velto.finfo", or, where the file system has none, in a
// per-user table. A file that has never been given them reports 0 for both.

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

using ScriptCode = SInt16;
constexpr ScriptCode smSystemScript = -1;

// The one volume of the layer, and the directory id of its root.
constexpr SInt16 kVeltoVolumeRefNum = -1;
constexpr SInt32 fsRtDirID = 2;

struct FSSpec {
    SInt16 vRefNum;
    SInt32 parID;
    Str255 name;  // the full path
};

struct FInfo {
    OSType fdType;
    OSType fdCreator;
    UInt16 fdFlags;
    Point fdLocation;
    SInt16 fdFldr;
};

// Flags of FSSpecToNativePathName.
constexpr long kFullNativePath = 0;
constexpr long kFileNameOnly = 1;

// The longest native path the program's buffers take, with its NUL.
constexpr long kMaxNativePath = 260;

// Makes a spec. fileName may be a full path ("/home/a/song"), a path relative to the directory
// dirID (0: the working directory), or empty for the directory dirID itself. Gives noErr when
// the file exists, fnfErr when only its directory exists (the spec is still filled in, ready
// for FSpCreate), dirNFErr when the directory is missing, bdNamErr for a path that does not
// fit a spec.
OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec);

// The same from a native path (relative paths are taken from the working directory).
OSErr NativePathNameToFSSpec(const char* inName, FSSpec* outFile, long flags);

// The spec's path (or only its last component with kFileNameOnly) as a NUL-terminated text.
// bdNamErr when it does not fit outLen bytes.
OSErr FSSpecToNativePathName(const FSSpec* inFile, char* outName, long outLen, long flags);

// Creates an empty file with the given creator and type; dupFNErr when it exists.
OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag);

// Deletes a file (with its resource fork and its type and creator) or an empty directory.
OSErr FSpDelete(const FSSpec* spec);

OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo);
OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo);

// Creates a directory; *createdDirID receives its directory id.
OSErr FSpDirCreate(const FSSpec* spec, ScriptCode scriptTag, SInt32* createdDirID);

// The directory id of a directory's own spec (for FSMakeFSSpec of the files inside it).
OSErr FSpGetDirectoryID(const FSSpec* spec, SInt32* theDirID);

// A Toolbox result code for a POSIX errno value.
OSErr OSErrFromErrno(int err);
