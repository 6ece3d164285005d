#pragma once
// Length-prefixed strings for tests.

#include <cstring>
#include <string>

struct PStr {
    unsigned char s[256] = {};
    PStr() = default;
    explicit PStr(const std::string& t)
    {
        size_t n = t.size() > 255 ? 255 : t.size();
        s[0] = static_cast<unsigned char>(n);
        // (A loop: g++ 12 at -O2 takes a memcpy from a short string for a read past its end.)
        for (size_t i = 0; i < n; ++i)
            s[1 + i] = static_cast<unsigned char>(t[i]);
    }
    operator unsigned char*() { return s; }
    std::string str() const { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
};

inline std::string Text(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "tests/support/services.h"

#include <filesystem>
#include <fstream>

// Opens read-only a copy of the program's compiled fork, beside a stand-in for the executable in
// the test's home; kResFileNotOpened when it cannot.
inline ResFileRefNum OpenProgramForkCopy()
{
    namespace fs = std::filesystem;
    fs::path exe = velto::test::TestHome() / "velto";
    std::ofstream(exe).put('x');
    fs::copy_file(velto::test::BinDir() / "velto.#res", exe.string() + ".#res",
                  fs::copy_options::overwrite_existing);
    FSSpec spec{};
    NativePathNameToFSSpec(exe.c_str(), &spec, 0);
    return FSpOpenResFile(&spec, fsRdPerm);
}
