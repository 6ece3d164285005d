#pragma once
// File specs from aliases as the media side hands them to the generators: the target of an
// alias, a spec's name, and the target found only when its drive is there.

#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

// 0 and the alias's file; -43 when no alias is given or its file cannot be found. The flag is
// kept for callers that pass one; it changes nothing.
OSErr AliasToFileSpec(AliasHandle alias, FSSpec* spec, bool flag);
// The spec's file name (without its folders), length-prefixed.
void GetFileSpecName(const FSSpec* spec, Str255 name);
// The alias's file; -43 at once when the drive its record names is absent.
OSErr ResolveAliasCheckDrive(AliasHandle alias, FSSpec* spec);
