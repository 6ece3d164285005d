#pragma once
// The text format of the program's resources (see docs/resources.md) and its compilation into
// resource data.

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

namespace rescomp {

struct CompiledResource {
    OSType type = 0;
    SInt16 id = 0;
    bool hasName = false;
    std::string name;        // Mac Roman
    UInt8 attrs = 0;         // resource attributes
    std::vector<UInt8> data; // as the Resource Manager hands it out: types that the layer
                             // converts itself ('STR#') in native order, all others as stored
    std::string where;       // "file:line" of the definition
};

// Parses one source text; `path` names it in messages and is the base of included files.
// Returns false with a message "file:line: ..." on the first error.
bool ParseResourceSource(const std::string& text, const std::string& path,
                         std::vector<CompiledResource>* out, std::string* error);

// Reads and parses a source file.
bool ParseResourceFile(const std::string& path, std::vector<CompiledResource>* out, std::string* error);

// Writes the resources as a resource fork at forkPath (through the layer's Resource Manager,
// in a scratch folder, then moved into place). Refuses two resources of one type and id.
bool WriteResourceFork(const std::vector<CompiledResource>& resources, const std::string& forkPath,
                       std::string* error);

}  // namespace rescomp
