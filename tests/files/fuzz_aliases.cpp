// Fuzz target: alias records of documents over any bytes: decoded as the program's own record or
// a standard one, named, and resolved by the alias layer from a document in a scratch folder
// (which holds the files the seeds point at, by their paths relative to that document).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/FileAliases.h"

namespace fs = std::filesystem;

namespace {

std::string gFolder;
FSSpec gDocument{};

void RemoveFolder()
{
    std::error_code ec;
    fs::remove_all(gFolder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/fuzz_aliases-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    gFolder = folder;
    std::atexit(RemoveFolder);
    fs::create_directories(gFolder + "/Audio");
    for (const char* file : {"Song.bysq", "Audio/take 1.wav", "Audio/loop.aif"})
        std::ofstream(gFolder + "/" + file) << "x";
    NativePathNameToFSSpec((gFolder + "/Song.bysq").c_str(), &gDocument, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Handle alias = NewHandle(static_cast<Size>(size));
    if (!alias) return 0;
    if (size) std::memcpy(*alias, data, size);
    char name[64];
    long length = 0;
    char drive = 0;
    FSSpec spec{};
    for (bool noCheck : {true, false}) {
        if (DecodeAliasRecord(alias, name, sizeof name, &length, &drive, &spec, noCheck) == noErr &&
            (length < 1 || length > static_cast<long>(sizeof name) || name[length - 1] != 0))
            std::abort();
    }
    char path[256];
    for (bool resolve : {false, true})
        if (GetAliasTargetPath(alias, path, sizeof path, resolve) == noErr && std::memchr(path, 0, sizeof path) == nullptr)
            std::abort();
    FSSpec found{};
    Boolean changed = false;
    if (ResolveAlias(&gDocument, alias, &found, &changed) == noErr && found.name[0] == 0) std::abort();
    DisposeHandle(alias);
    return 0;
}
