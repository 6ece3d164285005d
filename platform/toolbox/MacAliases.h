#pragma once
// Aliases: records that find a file again after it was moved or renamed, or after the disk it
// was on changed. An alias keeps the file's absolute path, its path relative to a base file
// (the document that refers to it), its identity on the disk (device and inode) and its name.
//
// The record is big-endian and framed like a standard alias record, so that readers of those
// find its path: offset 4 the record's length (u16), offset 6 the version (2), offset 8 the mark
// 'VLTa'; from offset 150 items of a u16 tag, a u16 length and the data padded to an even
// length, ended by tag 0xFFFF. Tags: 18 the absolute POSIX path; 0x7601 the path relative to the
// base file's folder; 0x7602 the device and inode (two u64); 0x7603 the file's name. Paths are
// UTF-8.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

using AliasHandle = Handle;

constexpr OSType kAliasRecordMark = FourCharCode("VLTa");
constexpr UInt16 kAliasItemsOffset = 150;
constexpr UInt16 kAliasTagPosixPath = 18;
constexpr UInt16 kAliasTagRelativePath = 0x7601;
constexpr UInt16 kAliasTagIdentity = 0x7602;
constexpr UInt16 kAliasTagName = 0x7603;
constexpr UInt16 kAliasTagEnd = 0xFFFF;

// Makes an alias of target; fromFile (may be null) is the base of the relative path. The
// target need not exist (fnfErr is not given), but its path must fit a spec.
OSErr NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias);

// Finds the alias's file: at its absolute path; else at its relative path from fromFile's
// folder; else by its identity near where it was and near fromFile; else by its name in
// fromFile's folder and in its old folder. wasChanged is set when the file was found anywhere
// but its absolute path (the caller may then update the alias). fnfErr when none finds it,
// paramErr for a record that is not an alias of this layer.
OSErr ResolveAlias(const FSSpec* fromFile, AliasHandle alias, FSSpec* target, Boolean* wasChanged);

// Rewrites an alias to point at target.
OSErr UpdateAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle alias, Boolean* wasChanged);

// An alias file here is a symbolic link. Resolves the spec in place when it names one (every
// link of a chain with resolveChains, else one): *wasAliased tells whether it did, *targetIsFolder
// whether the file reached is a folder. fnfErr when the file or a link's target is missing,
// bdNamErr when a target's path does not fit a spec.
OSErr ResolveAliasFile(FSSpec* spec, Boolean resolveChains, Boolean* targetIsFolder, Boolean* wasAliased);
