// Fuzz target for the resource-fork reader: the input is opened as a fork through the layer
// and everything in it is walked, with the private byte-order filters registered.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "shell/ResourceAccess.h"
#include "tests/toolbox/fork_walk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string gFolder;
std::string gDataPath;
FSSpec gSpec;

void RemoveScratch()
{
    unlink((gDataPath + ".#res").c_str());
    unlink(gDataPath.c_str());
    rmdir(gFolder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/fuzz_resfork-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    gFolder = folder;
    gDataPath = gFolder + "/fork";
    std::atexit(RemoveScratch);
    if (FILE* f = std::fopen(gDataPath.c_str(), "wb"))
        std::fclose(f);
    NativePathNameToFSSpec(gDataPath.c_str(), &gSpec, 0);
    RegisterResourceFlippers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string fork = gDataPath + ".#res";
    FILE* f = std::fopen(fork.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    ResFileRefNum ref = FSpOpenResFile(&gSpec, fsRdPerm);
    if (ref == kResFileNotOpened)
        return 0;
    WalkOpenFork();
    CloseResFile(ref);
    return 0;
}
