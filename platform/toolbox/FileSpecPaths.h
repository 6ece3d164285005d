#pragma once
// Inside the Toolbox layer only: paths of file specs and of their resource forks.

#include "platform/toolbox/MacFiles.h"

#include <map>
#include <string>

namespace toolbox {

// The path a spec holds (empty for a null spec).
std::string SpecPath(const FSSpec* spec);

// The sidecar that holds a file's resource fork: "NAME.#res" beside it.
std::string ResourceForkPath(const std::string& path);

// Fills a spec for an absolute, normalised path; bdNamErr when it does not fit.
OSErr SpecFromPath(const std::string& path, FSSpec* spec);

// Records the type and creator of a file.
OSErr SetFileInfo(const std::string& path, const FInfo& info);

// The per-user table that keeps the information of files on file systems without extended
// attributes, read from its text: one line per file, the 16 bytes in hex, a blank, the path.
// Lines of another form are skipped.
std::map<std::string, FInfo> ParseFileInfoTable(const std::string& text);

}  // namespace toolbox
