#pragma once
// Plug-in preset files: VST 2 program files (.fxp) and bank files (.fxb), read into and written
// from a program bank; the preset files that lie beside a plug-in or in the user's presets
// folder for it.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "plugins/ProgramBank.h"

// What a file is read for: the plug-in it must belong to, whether a bank of programs becomes
// its programs (else one program that refers to the bank file), and whether programs are named
// after their file instead of the names inside it.
struct PresetReadRequest {
    UInt32 uniqueId = 0;
    bool expandBanks = false;
    bool fileNames = false;
};

// Error codes of a file that cannot be read as a preset: too short or cut off, and a header
// that is not a program or bank file.
constexpr OSErr kPresetFileDamaged = -39;  // eofErr
constexpr OSErr kPresetFileNotPreset = -50;

// Appends the programs of one file's bytes to `out`; `fileName` is the file's name (with its
// extension). A file of another plug-in adds nothing and gives 0; a damaged one adds nothing.
OSErr ReadPresetBytes(const UInt8* data, size_t size, const std::string& fileName, const std::string& path,
                      const PresetReadRequest& request, ProgramBank* out);
// The same from a file, judged by its extension (fxp or fxb, in any letter case); another
// extension adds nothing and gives 0.
OSErr ReadPresetFile(const std::string& path, const PresetReadRequest& request, ProgramBank* out);

// A program file (bank false: the first program, named `programName`) or a bank file (every
// program of the bank), for the plug-in with the unique id. A first program that holds a chunk
// is written as the file's chunk.
std::vector<UInt8> PresetFileBytes(const ProgramBank& bank, bool isBank, UInt32 uniqueId,
                                   const std::string& programName);
// Writes the file (a program file named after the file, without its extension); 0 or the
// file system's error.
OSErr WritePresetFile(const std::string& path, const ProgramBank& bank, bool isBank, UInt32 uniqueId);

// True when the text after the name's last dot (within its last five characters, not its
// first) equals `extension`, ignoring case.
bool ExtensionIs(const std::string& name, const char* extension);
// The name without its extension (as ExtensionIs finds one).
std::string NameWithoutExtension(const std::string& name);

// The user's presets folder of a plug-in (ending in "/"): "Presets/<plug-in name>" in the
// program's per-user data folder; made when asked.
std::string UserPresetFolder(const std::string& pluginName, bool make);
// Where presets of a plug-in are saved by default: a folder "<file name> Presets" beside the
// plug-in file when one exists and may be written, else the user's presets folder.
std::string PresetFolderOfPlugin(const std::string& pluginPath, const std::string& pluginName);

// Reads the preset files beside the plug-in file (its folder, 5 levels deep) and in the user's
// presets folder of the plug-in into `out` (banks not expanded). The names of files that could
// not be read go to `damaged` when given.
void ScanPluginPresets(const std::string& pluginPath, const std::string& pluginName, const PresetReadRequest& request,
                       ProgramBank* out, std::vector<std::string>* damaged);
