#pragma once
// A plug-in's programs as the host keeps them: its factory programs, read from the plug-in, and
// the additional programs made from preset files. A program is described either by its
// parameter values or by an opaque state the plug-in gave (a chunk), or it refers to a bank file
// whose programs are loaded into the plug-in's slots when it is chosen.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"

// PluginProgram::flags
constexpr UInt32 kProgramHasChunk = 0x1;      // `state` holds a chunk
constexpr UInt32 kProgramWholeBank = 0x2;     // the chunk is a whole bank's
constexpr UInt32 kProgramCaptured = 0x4;      // taken from the plug-in's current state
constexpr UInt32 kProgramBankFile = 0x8;      // `bankFile` names a bank file to load

// A program's name is at most 31 characters.
constexpr size_t kProgramNameLength = 31;

struct PluginProgram {
    UInt32 uniqueId = 0;
    std::string name;
    std::vector<UInt8> state;
    std::string bankFile;
    UInt32 flags = 0;
    std::vector<float> values;  // normalised, as the plug-in gives them
};

struct ProgramBank {
    std::vector<PluginProgram> programs;
};
