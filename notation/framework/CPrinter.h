#pragma once
// The notation document's print job object: the printer settings as a print record (margins and
// paper in thousandths of an inch, then the device record of the chosen paper), the page-setup
// and print dialogs, the grid of printed sheets the document's drawing area is divided into, and
// the job itself: each sheet is drawn by the document through a printer artist into a 32-bit
// offscreen at the printer's resolution, and the offscreen goes to the print target (a PDF
// document, sent on to the system printer unless it was printed to a file).

#include "notation/framework/CArtist.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

class CZelDoc;

namespace velto::print {
class PageSink;
}

// ---- The print record -----------------------------------------------------------------------------------
constexpr UInt32 kPrintRecordTag = 0x56515052;
constexpr Size kPrintRecordHeader = 36;
// The papers offered, in the order of the page-setup dialog's list.
struct PaperKind {
    const char* name;
    SInt32 width, height;  // thousandths of an inch, upright
};
extern const PaperKind kPaperKinds[];
extern const int kPaperKindCount;

// The device record kept at the end of the print record: its own size, the paper (an index of
// kPaperKinds) and the orientation.
struct PrintDevice {
    UInt16 size = sizeof(PrintDevice);
    UInt16 extra = 0;
    SInt16 paper = 0;
    SInt16 landscape = 0;
};

// What the page-setup dialog chooses: margins left, top, right, bottom and the paper's size
// (thousandths of an inch, as the paper lies), with the device record.
struct PageSetupValues {
    SInt32 margins[4] = {500, 500, 500, 500};
    SInt32 paperWidth = 8500, paperHeight = 11000;
    PrintDevice device;
};

// The error of a score that would take more than 999 sheets.
constexpr OSErr kTooManySheets = 3;

// The print dialog's answer.
struct PrintJobRequest {
    SInt16 first = 1, last = 9999;
    bool toFile = true;
    std::string path;
    std::string printerName;  // empty: the system's default printer
};

// The printer artist: it stands in gArtist while a sheet is drawn. The page is laid out at the
// printer's resolution before the job, so it draws like the screen artist at that scale; it keeps
// the resolution pair, and leaves out what only the screen shows (gPrinting is set meanwhile).
class CPrArtist : public CArtist {
public:
    void SetResolution(SInt16 deviceUnits, SInt16 pageUnits) override;
    // The constructs drawn with the fixed widths of the notation (staff and ledger lines, stems,
    // rules) take those widths in 1/288 of a page unit and grow them to device units, so that a
    // half-point staff line prints half a point thick rather than one dot. Other pens are already
    // at the scale the page is laid out at.
    void PenSize(SInt16 width, SInt16 height) override;
    void DrawStaffLines(SInt16 h1, SInt16 v, SInt16 h2, UInt16 mask, SInt16 spacing) override;
    void DrawLedgerLines(SInt16 h, SInt16 v, SInt16 position, SInt16 spacing, SInt16 headWidth) override;
    void DrawStem(SInt16 h, SInt16 top, SInt16 bottom, bool shifted) override;
    void DrawGlyphColumn(SInt16 h, SInt16 top, SInt16 bottom, UInt8 glyph, SInt16 step, bool alignRight) override;

private:
    bool growPens_ = false;
    class GrowPens;

public:
    SInt16 deviceUnits = 72, pageUnits = 72;
};

class CPrinter {
public:
    explicit CPrinter(CZelDoc* document);
    ~CPrinter();
    CPrinter(const CPrinter&) = delete;
    CPrinter& operator=(const CPrinter&) = delete;

    // The first time: the default settings (Letter, half-inch margins) and a print record of them
    // when there is none.
    void Init();
    bool IsSetUp() const { return isSetUp_; }
    // The print record (none until set up); a record handed in is copied, and one that is not a
    // readable print record is refused (false).
    Handle GetPrintRecord() const { return printRecord_; }
    bool SetPrintRecord(Handle record);
    // The settings of the print record, false without one.
    bool ReadRecord(PageSetupValues* values) const;
    // A new print record of the settings.
    void WriteRecord(const PageSetupValues& values);

    // The paper and the page within the margins, in device units of resolution dotsPerInch (0:
    // 72, no device), the page's origin at the top left inside the margins. Without a print record
    // both rectangles and both resolutions are 0.
    void GetPageRects(Rect* paper, Rect* page, SInt16* resH, SInt16* resV, SInt16 dotsPerInch = 0) const;
    // The page-setup dialog; on OK the record takes the choice and the sheet grid is cleared.
    bool PageSetup();

    // ---- The grid of printed sheets (runs of column widths and row heights)
    void SetPageOrder(bool columnMajor) { columnMajor_ = columnMajor; }
    bool HasPages() const { return !columnWidths_.empty() && !rowHeights_.empty(); }
    void ClearPages();
    // columns x rows sheets of the page's width and height (nothing without a print record).
    void SetUniformPages(SInt16 columns, SInt16 rows);
    void SetColumnWidth(SInt16 column, SInt32 width);
    void SetRowHeight(SInt16 row, SInt32 height);
    void GetGrid(SInt16* columns, SInt16* rows) const;
    // Sheets from 1: row and column from 1, along the rows (down the columns when column-major).
    void PageToCell(SInt16 page, SInt16* row, SInt16* column) const;
    void PageOrigin(SInt16 page, Point* origin) const;
    void PageRect(SInt16 page, Rect* rect) const;

    // Prints sheets first to last (from 1; 9999 the last there is) of the document into the job
    // at the resolution: 0, or the error that ended it (1: a sheet could not begin, 2: it could
    // not be finished, -108 no memory, others from the offscreen).
    OSErr PrintPages(velto::print::PageSink& job, SInt16 dotsPerInch, SInt16 first, SInt16 last);
    // The whole job to the request's target: the PDF file, or a temporary PDF handed to the
    // system printer. 0 or the error.
    OSErr PrintTo(const PrintJobRequest& request, const std::string& title);
    // The print dialog, then the job; true when something was printed.
    bool Print();

    bool printing = false;
    bool drawingPage = false;
    // The resolution the sheets are drawn at.
    static constexpr SInt16 kDotsPerInch = 288;

private:
    CZelDoc* document_;
    Handle printRecord_ = nullptr;
    PageSetupValues setup_;
    bool isSetUp_ = false;
    bool columnMajor_ = false;
    std::vector<SInt32> columnWidths_, rowHeights_;
    std::string lastPath_;
};
