// Fuzz target: instrument definition files over any bytes. Reading must make sets or give an
// error, never crash, hang or leak, and every set it makes must hold lists the program can walk:
// 128 names at most per list, and bank selections that are whole event lists.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/toolbox/MacMemory.h"
#include "songdb/EventList.h"
#include "songdb/InstrumentDefinitions.h"
#include "songdb/ProgramNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImportInstrumentDefinitions(data, size, 0xFFFF, false);
    for (UInt32 i = 0; i < ProgramNameSetCount(); ++i) {
        const ProgramNameSet* s = ProgramNameSetAt(i);
        if (!SetHasNames(s)) continue;
        for (UInt8 p = 0; p < 130; ++p) ProgramNameOf(s, p);
        if (Handle bank = s->bankSelect.get();
            bank && ValidateEventList(reinterpret_cast<const UInt8*>(*bank), static_cast<UInt32>(GetHandleSize(bank))) == 0)
            std::abort();
    }
    InstrumentDefinitionsText(0, 22);
    DisposeProgramNameSets(gProgramNameSets, true);
    gProgramNameSets = nullptr;
    return 0;
}
