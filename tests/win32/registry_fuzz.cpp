// The registry store read from a damaged file: whatever the file holds, opening keys and reading
// values gives results or error codes, and a write after it leaves a store that reads back.

#include "platform/win32/Windows.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace {

std::string gFolder;

void RemoveFolder()
{
    std::error_code ec;
    if (!gFolder.empty())
        std::filesystem::remove_all(gFolder, ec);
}

std::string StoreFile()
{
    static std::string file = [] {
        // A private configuration folder: the fuzz run never touches the user's store.
        char tmpl[] = "/tmp/velto-registry-fuzz-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (dir) {
            gFolder = dir;
            std::atexit(RemoveFolder);
        }
        setenv("XDG_CONFIG_HOME", dir ? dir : "/tmp", 1);
        HKEY probe;  // makes the store's folder
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Probe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &probe, nullptr) ==
            ERROR_SUCCESS)
            RegCloseKey(probe);
        return std::string(dir ? dir : "/tmp") + "/velto/registry";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string file = StoreFile();
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // Each key with the values the program reads there (and the default value); every query
    // reads the store again, so a run asks only for those.
    struct Place {
        HKEY root;
        const char* path;
        std::initializer_list<const char*> names;
    };
    const Place places[] = {{HKEY_LOCAL_MACHINE, "Software\\VST", {"VSTPluginsPath", "Flag"}},
                            {HKEY_LOCAL_MACHINE, "Software\\Velto", {""}},
                            {HKEY_LOCAL_MACHINE, "Software", {""}},
                            {HKEY_LOCAL_MACHINE, "", {""}},
                            {HKEY_CURRENT_USER, "Software\\Velto\\Settings", {"Name", "Window", "Paths"}},
                            {HKEY_CURRENT_USER, "Software\\Velto\\Recent", {"File0", "File9"}}};
    for (const Place& p : places) {
        HKEY key;
        if (RegOpenKeyExA(p.root, p.path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        for (const char* name : p.names) {
            BYTE small[4], big[512];
            DWORD type = 0, n = sizeof small;
            RegQueryValueExA(key, name, nullptr, &type, small, &n);
            n = sizeof big;
            if (RegQueryValueExA(key, name, nullptr, &type, big, &n) == ERROR_SUCCESS && n > sizeof big)
                std::abort();
        }
        RegCloseKey(key);
    }
    if (size > 0 && (data[0] & 0x0F) == 0) {
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velto", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            DWORD v = 7, back = 0, n = 4;
            RegSetValueExA(key, "Written", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
            if (RegQueryValueExA(key, "Written", nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &n) != ERROR_SUCCESS ||
                back != 7)
                std::abort();
            RegCloseKey(key);
        }
    }
    return 0;
}
