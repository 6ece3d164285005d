/*
 * Turns the document into printed sheets and keeps the settings for doing so. Print runs the
 * dialog and hands its answer to PrintTo, which opens a PDF and has PrintPages draw each sheet
 * into an offscreen and add it. Paper and margins come from the print record, decoded by
 * ReadRecord; PageSetup and SetPrintRecord clear the sheet grid after changing it, because the
 * grid holds sizes measured from the old record. While a sheet is drawn, gArtist and gPrinting are
 * swapped, then put back.
 */
#include "notation/framework/CPrinter.h"

#include "notation/framework/CZelDoc.h"
#include "platform/print/PrintJob.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

const PaperKind kPaperKinds[] = {
    {"Letter", 8500, 11000}, {"Legal", 8500, 14000}, {"Tabloid", 11000, 17000},
    {"A4", 8268, 11693},     {"A3", 11693, 16535},   {"A5", 5827, 8268},
};
const int kPaperKindCount = static_cast<int>(sizeof kPaperKinds / sizeof kPaperKinds[0]);

void CPrArtist::SetResolution(SInt16 device, SInt16 page)
{
    deviceUnits = device;
    pageUnits = page;
}

// Turns pen growing on for one drawing call. It puts back the value it found rather than false, so
// a construct drawn inside another does not switch growing off early.
class CPrArtist::GrowPens {
public:
    explicit GrowPens(CPrArtist& artist) : artist_(artist), was_(artist.growPens_) { artist.growPens_ = true; }
    ~GrowPens() { artist_.growPens_ = was_; }
    GrowPens(const GrowPens&) = delete;
    GrowPens& operator=(const GrowPens&) = delete;

private:
    CPrArtist& artist_;
    bool was_;
};

void CPrArtist::DrawStaffLines(SInt16 h1, SInt16 v, SInt16 h2, UInt16 mask, SInt16 spacing)
{
    GrowPens grow(*this);
    CArtist::DrawStaffLines(h1, v, h2, mask, spacing);
}

void CPrArtist::DrawLedgerLines(SInt16 h, SInt16 v, SInt16 position, SInt16 spacing, SInt16 headWidth)
{
    GrowPens grow(*this);
    CArtist::DrawLedgerLines(h, v, position, spacing, headWidth);
}

void CPrArtist::DrawStem(SInt16 h, SInt16 top, SInt16 bottom, bool shifted)
{
    GrowPens grow(*this);
    CArtist::DrawStem(h, top, bottom, shifted);
}

void CPrArtist::DrawGlyphColumn(SInt16 h, SInt16 top, SInt16 bottom, UInt8 glyph, SInt16 step, bool alignRight)
{
    GrowPens grow(*this);
    CArtist::DrawGlyphColumn(h, top, bottom, glyph, step, alignRight);
}

void CPrArtist::PenSize(SInt16 width, SInt16 height)
{
    if (!growPens_) {
        CArtist::PenSize(width, height);
        return;
    }
    // Page units of zero or less cannot be divided by, so 72 is used. With 288 device units to 72
    // page units, a pen of 2 by 1 becomes 8 by 4. The clamp keeps the result within 16 bits.
    const SInt32 page = pageUnits > 0 ? pageUnits : 72;
    auto grow = [&](SInt16 v) { return static_cast<SInt16>(std::clamp<SInt32>(SInt32{v} * deviceUnits / page, -32768, 32767)); };
    CArtist::PenSize(grow(width), grow(height));
}

namespace {

// The dialogs and their items.
constexpr SInt16 kPageSetupDialog = 10400, kPrintDialog = 10401;
// PageSetupProc reaches the margin items as kMarginLeft + i, so these four must stay consecutive
// and in the order of the margins array.
constexpr int kPaperList = 10, kPortrait = 11, kLandscape = 12, kMarginLeft = 13, kMarginTop = 14,
              kMarginRight = 15, kMarginBottom = 16;
constexpr int kAllPages = 10, kPageRange = 11, kFromPage = 12, kToPage = 13, kToPrinter = 14, kToFile = 15,
              kPrinterName = 16, kFilePath = 17;

// The front of the print record, copied to and from the handle byte for byte: 4 + 16 + 8 + 8 = 36
// bytes, with the PrintDevice right behind. Changing a field's size or order changes how existing
// records are read.
struct RecordHeader {
    UInt32 tag;
    SInt32 margins[4];
    SInt32 paperWidth, paperHeight;
    SInt32 zero[2];
};
static_assert(sizeof(RecordHeader) == kPrintRecordHeader);

// Limits a value to the SInt16 range before a cast, so an oversized coordinate stops at the limit
// instead of wrapping to the other sign.
SInt32 Clamp16(SInt32 v) { return std::clamp<SInt32>(v, -32768, 32767); }

void SetMarginText(HWND dialog, int item, SInt32 thousandths)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", thousandths / 1000.0);
    SetDlgItemTextA(dialog, item, text);
}

// Reads the leading number and ignores what follows, so "0.75 in" gives 750. Text without a
// number, a negative one or one above 10 inches gives the fallback.
SInt32 GetMarginText(HWND dialog, int item, SInt32 fallback)
{
    char text[64] = {};
    GetDlgItemTextA(dialog, item, text, sizeof text);
    char* end = nullptr;
    const double inches = std::strtod(text, &end);
    if (end == text || inches < 0 || inches > 10)
        return fallback;
    return static_cast<SInt32>(inches * 1000.0 + 0.5);
}

INT_PTR CALLBACK PageSetupProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* values = static_cast<PageSetupValues*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!values)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        // The names go in table order, because the list position is stored as the paper index.
        // This holds only while the list does not sort itself.
        for (int i = 0; i < kPaperKindCount; ++i)
            SendDlgItemMessageA(dialog, kPaperList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPaperKinds[i].name));
        SendDlgItemMessageA(dialog, kPaperList, CB_SETCURSEL, static_cast<WPARAM>(values->device.paper), 0);
        CheckRadioButton(dialog, kPortrait, kLandscape, values->device.landscape ? kLandscape : kPortrait);
        for (int i = 0; i < 4; ++i)
            SetMarginText(dialog, kMarginLeft + i, values->margins[i]);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            // The choice is built in a copy, so refused margins can keep the dialog open with
            // nothing stored.
            PageSetupValues chosen = *values;
            const LRESULT paper = SendDlgItemMessageA(dialog, kPaperList, CB_GETCURSEL, 0, 0);
            chosen.device.paper = static_cast<SInt16>(paper >= 0 && paper < kPaperKindCount ? paper : 0);
            chosen.device.landscape = IsDlgButtonChecked(dialog, kLandscape) == BST_CHECKED ? 1 : 0;
            const PaperKind& kind = kPaperKinds[chosen.device.paper];
            // The table lists papers upright, so landscape swaps the sides: A4 becomes 11693 wide
            // and 8268 high.
            chosen.paperWidth = chosen.device.landscape ? kind.height : kind.width;
            chosen.paperHeight = chosen.device.landscape ? kind.width : kind.height;
            for (int i = 0; i < 4; ++i)
                chosen.margins[i] = GetMarginText(dialog, kMarginLeft + i, values->margins[i]);
            // Margins that leave no page are not taken: the sheet keeps at least an inch each way.
            if (chosen.margins[0] + chosen.margins[2] > chosen.paperWidth - 1000 ||
                chosen.margins[1] + chosen.margins[3] > chosen.paperHeight - 1000) {
                MessageBeep(0);
                return TRUE;
            }
            *values = chosen;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

struct PrintDialogState {
    PrintJobRequest request;
    SInt16 pageCount = 1;
};

// Fills the dialog from the state and writes the answer into its request field by field. A refused
// OK can leave the request partly updated; the next accepted one sets each field again.
INT_PTR CALLBACK PrintProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* state = static_cast<PrintDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!state)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(dialog, kAllPages, kPageRange, kAllPages);
        SetDlgItemInt(dialog, kFromPage, 1, FALSE);
        SetDlgItemInt(dialog, kToPage, static_cast<UINT>(state->pageCount), FALSE);
        CheckRadioButton(dialog, kToPrinter, kToFile, state->request.toFile ? kToFile : kToPrinter);
        SetDlgItemTextA(dialog, kPrinterName, state->request.printerName.c_str());
        SetDlgItemTextA(dialog, kFilePath, state->request.path.c_str());
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            PrintJobRequest& r = state->request;
            if (IsDlgButtonChecked(dialog, kPageRange) == BST_CHECKED) {
                BOOL ok1 = FALSE, ok2 = FALSE;
                const UINT from = GetDlgItemInt(dialog, kFromPage, &ok1, FALSE);
                const UINT to = GetDlgItemInt(dialog, kToPage, &ok2, FALSE);
                if (!ok1 || !ok2 || from < 1 || to < from) {
                    MessageBeep(0);
                    return TRUE;
                }
                // Capped before the cast, since a large typed number would not fit 16 bits. 9999
                // stands for the last sheet there is.
                r.first = static_cast<SInt16>(std::min<UINT>(from, 9999));
                r.last = static_cast<SInt16>(std::min<UINT>(to, 9999));
            } else {
                r.first = 1;
                r.last = 9999;
            }
            r.toFile = IsDlgButtonChecked(dialog, kToFile) == BST_CHECKED;
            char text[1024] = {};
            GetDlgItemTextA(dialog, kPrinterName, text, sizeof text);
            r.printerName = text;
            // Clears the printer's name from the shared buffer, so it cannot be taken for the path
            // if the next read writes nothing.
            std::memset(text, 0, sizeof text);
            GetDlgItemTextA(dialog, kFilePath, text, sizeof text);
            r.path = text;
            if (r.toFile && r.path.empty()) {
                MessageBeep(0);
                return TRUE;
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

// The screen artist comes back however the sheet's drawing ends.
class PrinterArtistInPlace {
public:
    PrinterArtistInPlace(SInt16 dotsPerInch) : screen_(gArtist), wasPrinting_(gPrinting)
    {
        // With this pair CPrArtist::PenSize multiplies grown pens by dotsPerInch / 72, which is 4
        // at 288.
        printer_.SetResolution(dotsPerInch, 72);
        printer_.SetScalePercent(screen_ ? screen_->GetScalePercent() : 100);
        gArtist = &printer_;
        gPrinting = true;
    }
    ~PrinterArtistInPlace()
    {
        printer_.SetResolution(72, 72);
        // gArtist must stop pointing at printer_ here, because printer_ is a member and is
        // destroyed with this object.
        gArtist = screen_;
        if (screen_)
            gArtistScale = screen_->GetScalePercent();
        gPrinting = wasPrinting_;
    }
    PrinterArtistInPlace(const PrinterArtistInPlace&) = delete;
    PrinterArtistInPlace& operator=(const PrinterArtistInPlace&) = delete;

private:
    CArtist* screen_;
    bool wasPrinting_;
    CPrArtist printer_;
};

// The current port and device come back, and the offscreen goes, however the job ends.
class OffscreenInPlace {
public:
    OffscreenInPlace() { GetGWorld(&savedPort_, &savedDevice_); }
    ~OffscreenInPlace()
    {
        // The saved port comes back first, so the current port is not left pointing at a disposed
        // world.
        SetGWorld(savedPort_, savedDevice_);
        if (world_)
            DisposeGWorld(world_);
    }
    OffscreenInPlace(const OffscreenInPlace&) = delete;
    OffscreenInPlace& operator=(const OffscreenInPlace&) = delete;
    OSErr Make(const Rect& bounds) { return NewGWorld(&world_, 32, &bounds, nullptr, nullptr, 0); }
    GWorldPtr World() const { return world_; }

private:
    CGrafPtr savedPort_ = nullptr;
    GDHandle savedDevice_ = nullptr;
    GWorldPtr world_ = nullptr;
};

}  // namespace

CPrinter::CPrinter(CZelDoc* document) : document_(document) {}

CPrinter::~CPrinter() { DisposeHandle(printRecord_); }

void CPrinter::Init()
{
    // Later calls do nothing, so PageSetup and Print can both begin with this. SetPrintRecord also
    // marks the printer as set up, which keeps the defaults from replacing the settings it loaded.
    const bool first = !isSetUp_;
    isSetUp_ = true;
    if (!first)
        return;
    setup_ = PageSetupValues{};
    if (!printRecord_)
        WriteRecord(setup_);
}

// Checks the whole record before changing anything, so a refusal leaves the present record,
// settings and grid in place.
bool CPrinter::SetPrintRecord(Handle record)
{
    const Size size = GetHandleSize(record);
    if (size < kPrintRecordHeader + static_cast<Size>(sizeof(PrintDevice)))
        return false;
    RecordHeader header;
    std::memcpy(&header, *record, sizeof header);
    PrintDevice device;
    std::memcpy(&device, *record + kPrintRecordHeader, sizeof device);
    // The paper index is checked here because it selects an entry of kPaperKinds further down.
    if (header.tag != kPrintRecordTag || device.size != sizeof(PrintDevice) || device.paper < 0 ||
        device.paper >= kPaperKindCount || header.paperWidth < 0 || header.paperHeight < 0)
        return false;
    // Papers up to 100 inches, and margins that leave a page on them.
    if (header.paperWidth > 100000 || header.paperHeight > 100000)
        return false;
    for (SInt32 m : header.margins)
        if (m < 0 || m > 20000)
            return false;
    const PaperKind& kind = kPaperKinds[device.paper];
    // Sizes of zero are filled from the paper, as in ReadRecord, so the margins are tested against
    // the sheet that will be used.
    const SInt32 w = header.paperWidth ? header.paperWidth : device.landscape ? kind.height : kind.width;
    const SInt32 h = header.paperHeight ? header.paperHeight : device.landscape ? kind.width : kind.height;
    if (header.margins[0] + header.margins[2] >= w || header.margins[1] + header.margins[3] >= h)
        return false;
    // The copy is complete before the old record is disposed. The old one therefore survives a
    // lack of memory, and the handle from GetPrintRecord can itself be passed in.
    Handle copy = NewHandle(size);
    if (!copy)
        return false;
    std::memcpy(*copy, *record, static_cast<size_t>(size));
    DisposeHandle(printRecord_);
    printRecord_ = copy;
    ReadRecord(&setup_);
    isSetUp_ = true;
    ClearPages();
    return true;
}

// Leaves values untouched when it returns false; PageSetup relies on this and fills them from
// setup_ first.
bool CPrinter::ReadRecord(PageSetupValues* values) const
{
    if (!printRecord_ || GetHandleSize(printRecord_) < kPrintRecordHeader + static_cast<Size>(sizeof(PrintDevice)))
        return false;
    RecordHeader header;
    std::memcpy(&header, *printRecord_, sizeof header);
    std::memcpy(values->margins, header.margins, sizeof values->margins);
    std::memcpy(&values->device, *printRecord_ + kPrintRecordHeader, sizeof values->device);
    // WriteRecord stores the index unchecked, so it is clamped for the lookup; values->device
    // keeps the stored number.
    const PaperKind& kind = kPaperKinds[std::clamp<int>(values->device.paper, 0, kPaperKindCount - 1)];
    // A record without a paper size takes its paper's.
    values->paperWidth = header.paperWidth ? header.paperWidth : values->device.landscape ? kind.height : kind.width;
    values->paperHeight = header.paperHeight ? header.paperHeight : values->device.landscape ? kind.width : kind.height;
    return true;
}

// Makes the new record before disposing the old one, so without memory both the record and setup_
// stay as they were. Clearing the grid is left to the caller.
void CPrinter::WriteRecord(const PageSetupValues& values)
{
    Handle record = NewHandleClear(kPrintRecordHeader + static_cast<Size>(sizeof(PrintDevice)));
    if (!record)
        return;
    RecordHeader header{};
    header.tag = kPrintRecordTag;
    std::memcpy(header.margins, values.margins, sizeof header.margins);
    header.paperWidth = values.paperWidth;
    header.paperHeight = values.paperHeight;
    std::memcpy(*record, &header, sizeof header);
    std::memcpy(*record + kPrintRecordHeader, &values.device, sizeof values.device);
    DisposeHandle(printRecord_);
    printRecord_ = record;
    setup_ = values;
}

void CPrinter::GetPageRects(Rect* paper, Rect* page, SInt16* resH, SInt16* resV, SInt16 dotsPerInch) const
{
    PageSetupValues v;
    if (!ReadRecord(&v)) {
        *paper = *page = Rect{0, 0, 0, 0};
        *resH = *resV = 0;
        return;
    }
    const SInt32 res = dotsPerInch > 0 ? dotsPerInch : 72;
    // Thousandths of an inch become device units, fractions dropped. Letter with half-inch margins
    // at 288 gives w 2448, h 3168 and 144 for each margin, so page is {0, 0, 2880, 2160} and paper
    // is {-144, -144, 3024, 2304}, in the order top, left, bottom, right.
    const SInt32 w = v.paperWidth * res / 1000, h = v.paperHeight * res / 1000;
    const SInt32 left = v.margins[0] * res / 1000, top = v.margins[1] * res / 1000;
    const SInt32 right = v.margins[2] * res / 1000, bottom = v.margins[3] * res / 1000;
    *page = Rect{0, 0, static_cast<SInt16>(Clamp16(h - top - bottom)), static_cast<SInt16>(Clamp16(w - left - right))};
    *paper = Rect{static_cast<SInt16>(-top), static_cast<SInt16>(-left), static_cast<SInt16>(Clamp16(h - top)),
                  static_cast<SInt16>(Clamp16(w - left))};
    *resH = *resV = static_cast<SInt16>(res);
}

bool CPrinter::PageSetup()
{
    Init();
    PageSetupValues values = setup_;
    ReadRecord(&values);
    if (RunModalDialog(kPageSetupDialog, PageSetupProc, &values) != IDOK)
        return false;
    WriteRecord(values);
    ClearPages();
    return true;
}

// ---- The sheet grid -------------------------------------------------------------------------------------

void CPrinter::ClearPages()
{
    columnWidths_.clear();
    rowHeights_.clear();
}

// Uses the page inside the margins at the default 72 units per inch. With the default settings, 3
// columns and 2 rows store three widths of 540 and two heights of 720. Negative counts are taken
// as 0.
void CPrinter::SetUniformPages(SInt16 columns, SInt16 rows)
{
    ClearPages();
    if (!printRecord_)
        return;
    Rect paper, page;
    SInt16 resH, resV;
    GetPageRects(&paper, &page, &resH, &resV);
    columnWidths_.assign(static_cast<size_t>(std::max<SInt16>(columns, 0)), page.right);
    rowHeights_.assign(static_cast<size_t>(std::max<SInt16>(rows, 0)), page.bottom);
}

// Columns count from 0 here, though PageToCell counts from 1. An index past the end appends just
// one entry, so a grid is filled in ascending order. SetRowHeight works the same way.
void CPrinter::SetColumnWidth(SInt16 column, SInt32 width)
{
    if (column < 0)
        return;
    if (static_cast<size_t>(column) >= columnWidths_.size())
        columnWidths_.push_back(width);
    else
        columnWidths_[static_cast<size_t>(column)] = width;
}

void CPrinter::SetRowHeight(SInt16 row, SInt32 height)
{
    if (row < 0)
        return;
    if (static_cast<size_t>(row) >= rowHeights_.size())
        rowHeights_.push_back(height);
    else
        rowHeights_[static_cast<size_t>(row)] = height;
}

void CPrinter::GetGrid(SInt16* columns, SInt16* rows) const
{
    *columns = static_cast<SInt16>(columnWidths_.size());
    *rows = static_cast<SInt16>(rowHeights_.size());
}

void CPrinter::PageToCell(SInt16 page, SInt16* row, SInt16* column) const
{
    // With 3 columns, sheet 5 has p = 4 and lands in row 2, column 2; column-major with 2 rows, it
    // lands in row 1, column 3. An empty grid divides by 1. A sheet past the grid gets a cell
    // outside it.
    const int p = page - 1;
    if (columnMajor_) {
        const int d = std::max<int>(1, static_cast<int>(rowHeights_.size()));
        *column = static_cast<SInt16>(p / d + 1);
        *row = static_cast<SInt16>(p % d + 1);
    } else {
        const int d = std::max<int>(1, static_cast<int>(columnWidths_.size()));
        *row = static_cast<SInt16>(p / d + 1);
        *column = static_cast<SInt16>(p % d + 1);
    }
}

void CPrinter::PageOrigin(SInt16 page, Point* origin) const
{
    SInt16 row, column;
    PageToCell(page, &row, &column);
    // Adds up the columns to the left and the rows above. Three across, with widths of 540 and
    // heights of 720, sheet 5 starts at h 540, v 720.
    SInt32 h = 0, v = 0;
    for (int c = 0; c < column - 1 && c < static_cast<int>(columnWidths_.size()); ++c)
        h += columnWidths_[static_cast<size_t>(c)];
    for (int r = 0; r < row - 1 && r < static_cast<int>(rowHeights_.size()); ++r)
        v += rowHeights_[static_cast<size_t>(r)];
    origin->h = static_cast<SInt16>(Clamp16(h));
    origin->v = static_cast<SInt16>(Clamp16(v));
}

void CPrinter::PageRect(SInt16 page, Rect* rect) const
{
    Point origin;
    PageOrigin(page, &origin);
    SInt16 row, column;
    PageToCell(page, &row, &column);
    // A cell outside the grid gets size 0 in that direction, so its rectangle is empty.
    const SInt32 w = column >= 1 && column <= static_cast<int>(columnWidths_.size()) ? columnWidths_[static_cast<size_t>(column - 1)] : 0;
    const SInt32 h = row >= 1 && row <= static_cast<int>(rowHeights_.size()) ? rowHeights_[static_cast<size_t>(row - 1)] : 0;
    *rect = Rect{origin.v, origin.h, static_cast<SInt16>(Clamp16(origin.v + h)), static_cast<SInt16>(Clamp16(origin.h + w))};
}

// ---- The job --------------------------------------------------------------------------------------------

OSErr CPrinter::PrintPages(velto::print::PageSink& job, SInt16 dotsPerInch, SInt16 first, SInt16 last)
{
    PageSetupValues v;
    if (!document_ || !ReadRecord(&v))
        return 0;
    // The sheet: the whole paper, the print target having no margins of its own.
    const SInt32 w = v.paperWidth * dotsPerInch / 1000, h = v.paperHeight * dotsPerInch / 1000;
    // Rect coordinates have 16 bits, which limits a side to 32767 dots; Letter at 288 takes 2448
    // by 3168.
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767)
        return -50;
    OffscreenInPlace offscreen;
    const Rect bounds{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
    if (const OSErr err = offscreen.Make(bounds))
        return err;
    PixMapHandle pixels = GetGWorldPixMap(offscreen.World());
    if (!pixels)
        return -108;
    // The offscreen becomes the current port before PreparePrint, so the document prepares in the
    // port it will draw in.
    SetGWorld(offscreen.World(), nullptr);
    ClearPages();
    // The range goes in by address and can be adjusted, so it is tested only afterwards. Once the
    // count is zero or more, each return below calls EndPrint first.
    const SInt16 count = document_->PreparePrint(dotsPerInch, &first, &last);
    if (count < 0)
        return kTooManySheets;
    if (count == 0 || first > last) {
        document_->EndPrint();
        return 0;
    }
    SetUniformPages(document_->pagesAcross, document_->pagesDown);
    printing = true;
    OSErr err = 0;
    for (SInt16 sheet = first; sheet <= last && !err; ++sheet) {
        const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
        // One offscreen serves all the sheets, so colours and contents left by the previous one
        // are reset. EraseRect paints in the back colour, so white must be set before it.
        RGBForeColor(&black);
        RGBBackColor(&white);
        EraseRect(&bounds);
        drawingPage = true;
        {
            // The inner block puts the screen artist back before the pixels are read.
            PrinterArtistInPlace artist(dotsPerInch);
            document_->PrintPage(sheet);
        }
        drawingPage = false;
        // The pixel address is good only while the pixels are locked, so AddPage runs between the
        // lock and the unlock.
        LockPixels(pixels);
        const auto* base = reinterpret_cast<const std::uint8_t*>(GetPixBaseAddr(pixels));
        if (!job.AddPage(base, w, h, static_cast<int>(GetPixRowBytes(pixels)), dotsPerInch))
            err = 2;
        UnlockPixels(pixels);
    }
    printing = false;
    document_->EndPrint();
    return err;
}

OSErr CPrinter::PrintTo(const PrintJobRequest& request, const std::string& title)
{
    PageSetupValues v;
    if (!ReadRecord(&v))
        return -1;
    std::string path = request.path;
    if (!request.toFile) {
        char name[] = "/tmp/velto-print-XXXXXX.pdf";
        // The 4 is the length of ".pdf", which mkstemps must leave alone while it replaces the
        // X's. The file now exists and the job is given only its path, so the descriptor is closed
        // at once.
        const int fd = mkstemps(name, 4);
        if (fd < 0)
            return -43;
        close(fd);
        path = name;
    }
    velto::print::PdfJob job;
    // PDF pages are measured in points, 72 to the inch: Letter is 612 by 792, with 4 dots to a
    // point at 288.
    if (!job.Begin(path, v.paperWidth * 72.0 / 1000.0, v.paperHeight * 72.0 / 1000.0))
        return -43;
    OSErr err = PrintPages(job, kDotsPerInch, request.first, request.last);
    // End runs even after a failed PrintPages, and the earlier error is kept over its own. It also
    // has to come before the file is sent to the printer.
    if (!job.End() && !err)
        err = -36;
    if (!request.toFile) {
        if (!err && velto::print::SendToPrinter(path, request.printerName, title) != 0)
            err = -1;
        unlink(path.c_str());
    }
    return err;
}

bool CPrinter::Print()
{
    Init();
    if (!document_)
        return false;
    PrintDialogState state;
    state.pageCount = std::max<SInt16>(1, document_->CountScorePages());
    std::string title = document_->DocumentName();
    // With no path remembered, the file is offered in the home directory: a HOME of /home/me and
    // an empty title give /home/me/Untitled.pdf.
    if (lastPath_.empty()) {
        const char* home = std::getenv("HOME");
        lastPath_ = std::string(home && *home ? home : "/tmp") + "/" + (title.empty() ? "Untitled" : title) + ".pdf";
    }
    state.request.path = lastPath_;
    ClearPages();
    if (RunModalDialog(kPrintDialog, PrintProc, &state) != IDOK)
        return false;
    // Remembered before the job runs, so the same path is offered again even after a failure. A
    // printer job leaves it alone.
    if (state.request.toFile)
        lastPath_ = state.request.path;
    const OSErr err = PrintTo(state.request, title);
    if (err)
        document_->ReportPrintError(err);
    return err == 0;
}
