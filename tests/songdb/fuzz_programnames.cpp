// Fuzz target: the program-names file and the single names files over any bytes. The first
// byte picks the reader (even: the program-names file, its version word first; odd: a single
// names file, with a version word when bit 1 is set). Reading must give a table or an error,
// never crash, hang or leak, and a table it gives must be one the lookups can walk.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/toolbox/MacMemory.h"
#include "songdb/ProgramNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (!(mode & 1)) {
        if (size < 2) return 0;
        const UInt16 version = static_cast<UInt16>(data[0] << 8 | data[1]);
        Handle table = nullptr;
        ReadNameTable(data + 2, static_cast<Size>(size - 2), version, &table);
        if (table) {
            InstallProgramNameSets(table);
            for (UInt32 i = 0; i < ProgramNameSetCount(); ++i) {
                const ProgramNameSet* s = ProgramNameSetAt(i);
                for (UInt8 p = 0; p < 130 && SetHasNames(s); ++p) ProgramNameOf(s, p);
                UInt8 msb, lsb;
                ParseBankSelectHandle(s->bankSelect.get(), &msb, &lsb);
                // Every list of a set that has names was read whole from the bytes.
                if (SetHasNames(s) && GetHandleSize(s->names.get()) > static_cast<Size>(size)) std::abort();
            }
            DisposeProgramNameSets(gProgramNameSets, true);
            gProgramNameSets = nullptr;
        }
    } else {
        SingleNamesFile file;
        ParseSingleNamesFile(data, static_cast<Size>(size), (mode & 2) != 0, &file);
        for (UInt32 n = 0; n < 130 && file.names; ++n) NameListEntry(file.names, n);
        DisposeHandle(file.names);
        DisposeHandle(file.bankSelect);
    }
    return 0;
}
