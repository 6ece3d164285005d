#pragma once
// File aliases held by documents: the program's own compact record (a file spec with a full
// path) and standard alias records (items with the file's path), which the layer's aliases
// also are.

#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

// The program's own record: 268 bytes in the machine's order.
constexpr Size kOwnAliasRecordSize = 268;
constexpr int kOwnAliasSpecOffset = 6;
constexpr int kOwnAliasPathOffset = 12;  // the spec's length-prefixed path
// Result of a standard record whose paths name no existing file.
constexpr OSErr kAliasPathNotFound = 213;

// Decodes either kind. Every output may be null. name receives the file's name (nameSize bytes
// with its NUL) and nameLength its length + 1; drive the drive letter (0 when none); spec the
// file. -50 for a missing handle or a record of neither kind, -43 for an own record whose file
// is missing (unless noExistenceCheck), 213 when no path of a standard record exists.
OSErr DecodeAliasRecord(AliasHandle alias, char* name, long nameSize, long* nameLength, char* drive, FSSpec* spec,
                        bool noExistenceCheck);

// An own record is decoded directly (changed false); any other is resolved by the alias layer,
// relative to the document's file when it has one.
OSErr ResolveAliasToSpec(AliasHandle alias, FSSpec* spec, Boolean* changed);

// Makes an alias of the file, relative to the document's file when it has one.
OSErr NewAliasWithShortPath(const FSSpec* spec, AliasHandle* alias);

// The target's file name (cut to size - 1) as a NUL-ended text; with resolve, a record that
// cannot be decoded is resolved for its name.
OSErr GetAliasTargetPath(AliasHandle alias, char* out, long size, bool resolve);
OSErr GetAliasPathName(AliasHandle alias, char* out, long size);

// Builds an own record for a path (for tests and for files that carry this kind).
Handle NewOwnAliasRecord(const char* path);
