// Fuzz target: a print record handed to the notation document from a song, over any bytes. The
// printer either refuses it and keeps the record it held, or takes a copy whose settings give
// page rectangles inside the paper at any resolution.

#include "notation/framework/CPrinter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPrinter printer(nullptr);
    printer.Init();
    Handle held = printer.GetPrintRecord();
    const Size heldSize = GetHandleSize(held);
    Handle given = NewHandle(static_cast<Size>(size));
    if (!given)
        return 0;
    if (size)
        std::memcpy(*given, data, size);
    const bool taken = printer.SetPrintRecord(given);
    if (taken) {
        if (printer.GetPrintRecord() == given || GetHandleSize(printer.GetPrintRecord()) != static_cast<Size>(size) ||
            std::memcmp(*printer.GetPrintRecord(), data, size) != 0)
            std::abort();
    } else if (printer.GetPrintRecord() != held || GetHandleSize(held) != heldSize) {
        std::abort();
    }
    DisposeHandle(given);
    for (SInt16 dpi : {SInt16{0}, SInt16{300}, SInt16{600}}) {
        Rect paper, page;
        SInt16 resH, resV;
        printer.GetPageRects(&paper, &page, &resH, &resV, dpi);
        if (page.left != 0 || page.top != 0 || paper.left > 0 || paper.top > 0)
            std::abort();
    }
    printer.SetUniformPages(3, 2);
    Rect r;
    printer.PageRect(6, &r);
    return 0;
}
