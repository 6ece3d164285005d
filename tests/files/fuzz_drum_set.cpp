// Fuzz target: a drum set file ('MRDM') over any bytes, read by the drum editor's import as the
// file chosen in the open dialog. The import gives the drum set's bytes or nothing; the set
// reader then takes a whole set, which writes back to the same file, or refuses the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "editors/drums/DrumSets.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/CommDlg.h"
#include "shell/UserInterfaceHooks.h"
#include "songdb/OpenSave.h"

namespace {

std::string gFolder;
std::string gFile;

void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/fuzz_drum_set-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    gFolder = folder;
    gFile = gFolder + "/Kit.drm";
    std::atexit(RemoveFolder);
    velto::win32::SetFileDialogHook([](const velto::win32::FileDialogRequest&, std::string* out, DWORD* index) {
        *out = gFile;
        *index = 1;
        return true;
    });
    // A damaged file is reported; the reports stay quiet here.
    SetErrorDialogProc([](ConstStr255Param) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(gFile.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    Handle kit = ReadDrumSetFile();
    if (kit) {
        // One blob: a length word, then the drum set.
        if (GetHandleSize(kit) < 2 || static_cast<size_t>(GetHandleSize(kit)) + 4 > size) std::abort();
        DisposeHandle(kit);
    }
    Handle set = nullptr;
    if (ParseDrumSetFile(data, static_cast<Size>(size), &set) == noErr) {
        if (!set || !IsDrumSetWhole(reinterpret_cast<const UInt8*>(*set), GetHandleSize(set))) std::abort();
        const std::vector<UInt8> again = DrumSetFileBytes(set);
        if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
        DisposeHandle(set);
    } else if (set) {
        std::abort();
    }
    return 0;
}
