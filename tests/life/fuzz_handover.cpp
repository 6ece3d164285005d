// Fuzz target: the command line another start of the program hands over (WM_COPYDATA to the
// frame) over any bytes: the first eight bytes are the message's tag, the rest its data. A
// request is taken only for an absolute path of a file that can be opened, and then queued once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/PendingOpens.h"
#include "shell/FrameWindow.h"

namespace {
int gOpened = 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The seeds name files of this folder. It is shared by every run (they only read it) and
    // stays, as the seeds need it again.
    const std::string folder = "/tmp/velto-fuzz-handover";
    std::error_code ec;
    std::filesystem::create_directories(folder + "/My Songs", ec);
    std::filesystem::create_directories(folder + "/folder.bysq", ec);
    for (const char* file : {"song.bysq", "My Songs/a song.bysq", "take.mid"})
        if (!std::filesystem::exists(folder + "/" + file)) std::ofstream(folder + "/" + file) << "x";
    SetPendingOpenProc([](const FSSpec*) { ++gOpened; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    COPYDATASTRUCT cds{};
    std::uint64_t tag = 0;
    const size_t head = size < 8 ? size : 8;
    std::memcpy(&tag, data, head);
    cds.dwData = static_cast<ULONG_PTR>(tag);
    // The bytes travel as the window layer copies them: with a zero byte after them.
    std::vector<char> bytes(data + head, data + size);
    bytes.push_back(0);
    cds.cbData = static_cast<DWORD>(size - head);
    cds.lpData = cds.cbData ? bytes.data() : nullptr;
    const int before = CountPendingOpens();
    const LRESULT taken = TakeForwardedCommandLine(&cds);
    if (CountPendingOpens() != before + (taken ? 1 : 0)) std::abort();
    gOpened = 0;
    OpenPendingDocuments();
    if (gOpened != (taken ? 1 : 0)) std::abort();
    return 0;
}
