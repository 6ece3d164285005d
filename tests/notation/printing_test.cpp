// Page setup and printing of the score: the page rectangles a print record gives at a resolution,
// the order of the sheets in the grid, the print record's layout and what a handed-in record must
// be, and whole print jobs: every score page becomes a sheet that shows its staves inside the
// margins, the view's scale and kept task survive the job, the page-setup dialog's paper reaches
// the document, and the print dialog writes a PDF file (or, cancelled, nothing).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "notation/framework/CArtist.h"
#include "notation/framework/CPrinter.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/score/Score.h"
#include "notation/tasks/DragTask.h"
#include "platform/print/PrintJob.h"
#include "platform/win32/Windows.h"
#include "tests/notation/notation_test_util.h"

namespace {

// A sink that keeps every sheet's image.
struct Sheet {
    int width = 0, height = 0;
    double dpi = 0;
    std::vector<std::uint8_t> pixels;  // blue, green, red, alpha; rows of width * 4 bytes
    // The index has no range check, so callers keep x and y inside the sheet. Alpha is ignored,
    // and all three colours must be below 0x60, so light grey edge pixels don't count as ink.
    bool Dark(int x, int y) const
    {
        const std::uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        return p[0] < 0x60 && p[1] < 0x60 && p[2] < 0x60;
    }
    // Tests find staff lines with this count: a row dark over more than half the sheet's width is
    // taken as part of one.
    int DarkInRow(int y) const
    {
        int n = 0;
        for (int x = 0; x < width; ++x)
            n += Dark(x, y);
        return n;
    }
};

// Copies the pixels out of the caller's buffer, so the sheets can still be compared once the print
// job has returned.
struct KeepSheets : velto::print::PageSink {
    std::vector<Sheet> sheets;
    bool AddPage(const std::uint8_t* pixels, int width, int height, int stride, double dpi) override
    {
        Sheet s{width, height, dpi, {}};
        s.pixels.resize(static_cast<size_t>(width) * height * 4);
        // Copied row by row because stride may be larger than width * 4. Dropping the padding
        // gives Dark its plain index and lets two sheets be compared as whole vectors.
        for (int y = 0; y < height; ++y)
            std::memcpy(&s.pixels[static_cast<size_t>(y) * width * 4], pixels + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(width) * 4);
        sheets.push_back(std::move(s));
        return true;
    }
};

// The notation editor with one document whose score has a staff of bars bars, each with four
// quarter notes; undone however the test ends.
class PrintedScore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(resources.Open());
        ASSERT_TRUE(StartScoreApplication(nullptr));
        SetCurrentScoreDocument(&doc);
    }
    void TearDown() override
    {
        // The hook is cleared first so that one set by a test can't answer dialogs of a later
        // test.
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        EndScore();
        SetCurrentScoreDocument(nullptr);
        EndScoreApplication();
    }
    void MakeScore(SInt16 staves, SInt16 bars)
    {
        ASSERT_TRUE(SetUpScore(staves, bars, {}));
        ASSERT_TRUE(SetScoreMeter(0, 4, 4));
        std::vector<SequencerNoteRecord> notes;
        // One note every 480 ticks, 460 long, which leaves a gap of 20 before the next. Pitches
        // climb in whole tones from 60 to 74 and start over after eight notes, that is every two
        // bars.
        for (SInt32 i = 0; i < 4 * bars; ++i) {
            SequencerNoteRecord n{};
            n.start = i * 480;
            n.duration = 460;
            n.velocity = 90;
            n.pitch = static_cast<UInt8>(60 + 2 * (i % 8));
            notes.push_back(n);
        }
        for (SInt16 s = 0; s < staves; ++s)
            ASSERT_TRUE(NotateScoreTrack(s, notes.data(), static_cast<SInt32>(notes.size()), 0));
        ASSERT_TRUE(LayOutScore());
    }

    ProgramResources resources;
    CZelDoc doc;
};

std::string ReadFile(const std::string& path)
{
    // A file that can't be opened reads as an empty string, so a caller's check of the contents
    // fails instead of the read.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sheets of a PDF file: its page objects.
int PdfPageCount(const std::string& pdf)
{
    int n = 0;
    // "/Type /Page" is also the start of "/Type /Pages", the page tree's node, so twelve
    // characters are compared to leave that one out. The search relies on this exact spacing and
    // on the dictionaries standing uncompressed in the file.
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        n += pdf.compare(at, 12, "/Type /Pages") != 0;
    return n;
}

// The Rect literals in these tests run top, left, bottom, right, so the height comes before the
// width.
bool Same(const Rect& a, const Rect& b) { return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right; }

std::string TempPath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

}  // namespace

TEST(PrintRecord, PageRectsFollowTheMarginsPaperAndResolution)
{
    CPrinter printer(nullptr);
    Rect paper, page;
    // Starting at -1 shows that the call writes zeros itself when there is no record.
    SInt16 resH = -1, resV = -1;
    printer.GetPageRects(&paper, &page, &resH, &resV);
    EXPECT_TRUE(Same(paper, Rect{0, 0, 0, 0}) && Same(page, Rect{0, 0, 0, 0}) && resH == 0 && resV == 0) << "no record: all empty";

    // 8 x 11 inches at 600 dots: 4800 x 6600 with half-inch margins.
    PageSetupValues v;
    // Paper and margins are in thousandths of an inch: 8000 is 8 inches, or 4800 dots at 600.
    v.paperWidth = 8000;
    v.paperHeight = 11000;
    printer.WriteRecord(v);
    printer.GetPageRects(&paper, &page, &resH, &resV, 600);
    EXPECT_EQ(resH, 600);
    EXPECT_EQ(resV, 600);
    // The page is the paper less its margins: 6600 - 2 * 300 = 6000 high and 4800 - 2 * 300 = 4200
    // wide. Its corner is the origin, so the paper's own corner is negative.
    EXPECT_TRUE(Same(page, Rect{0, 0, 6000, 4200})) << page.bottom << " " << page.right;
    EXPECT_TRUE(Same(paper, Rect{-300, -300, 6300, 4500})) << paper.top << " " << paper.left << " " << paper.bottom << " " << paper.right;
    // Uneven margins at the 72 units of the page layout.
    v.margins[0] = 1000;
    // The margins run left, top, right, bottom. Here they come to 72, 18, 36 and 144 units, and
    // the first two reappear, negated, as the paper's left and top.
    v.margins[1] = 250;
    v.margins[2] = 500;
    v.margins[3] = 2000;
    printer.WriteRecord(v);
    printer.GetPageRects(&paper, &page, &resH, &resV);
    EXPECT_EQ(resH, 72);
    EXPECT_TRUE(Same(page, Rect{0, 0, 792 - 18 - 144, 576 - 72 - 36}));
    EXPECT_TRUE(Same(paper, Rect{-18, -72, 792 - 18, 576 - 72}));
}

TEST(PrintRecord, SheetsRunAlongTheRowsOrDownTheColumns)
{
    CPrinter printer(nullptr);
    printer.WriteRecord(PageSetupValues{});  // Letter, half-inch margins: 540 x 720 pages
    printer.SetUniformPages(3, 2);
    SInt16 columns, rows;
    printer.GetGrid(&columns, &rows);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 2);
    // Pages, rows and columns count from 1. Page 5 along the rows of three: (5 - 1) / 3 = 1 gives
    // row 2, remainder 1 gives column 2. Down the columns of two: 4 / 2 = 2 gives column 3,
    // remainder 0 gives row 1.
    struct Case {
        bool columnMajor;
        SInt16 page, row, column;
    } cases[] = {{false, 1, 1, 1}, {false, 3, 1, 3}, {false, 5, 2, 2}, {false, 6, 2, 3},
                 {true, 1, 1, 1},  {true, 2, 2, 1},  {true, 5, 1, 3},  {true, 6, 2, 3}};
    for (const Case& c : cases) {
        printer.SetPageOrder(c.columnMajor);
        SInt16 row = 0, column = 0;
        printer.PageToCell(c.page, &row, &column);
        EXPECT_EQ(row, c.row) << "page " << c.page << (c.columnMajor ? " column-major" : "");
        EXPECT_EQ(column, c.column) << "page " << c.page << (c.columnMajor ? " column-major" : "");
    }
    // The last case left the order running down the columns; the rectangles below are worked out
    // for rows.
    printer.SetPageOrder(false);
    Rect r;
    printer.PageRect(5, &r);
    EXPECT_TRUE(Same(r, Rect{720, 540, 1440, 1080}));
    // A wider middle column moves the third one.
    printer.SetColumnWidth(1, 600);
    // Column widths are indexed from 0, unlike the cells above, so 1 is the middle column. The
    // third now starts at 540 + 600 = 1140 and keeps its own width of 540.
    printer.PageRect(3, &r);
    EXPECT_TRUE(Same(r, Rect{0, 1140, 720, 1680}));

    CPrinter none(nullptr);
    none.SetUniformPages(3, 2);
    EXPECT_FALSE(none.HasPages()) << "without a print record the grid stays empty";
}

TEST(PrintRecord, LayoutAndWhatAHandedInRecordMustBe)
{
    CPrinter printer(nullptr);
    PageSetupValues v;
    v.margins[0] = 750;
    v.device.paper = 3;  // A4
    v.device.landscape = 1;
    v.paperWidth = 11693;
    v.paperHeight = 8268;
    printer.WriteRecord(v);
    Handle record = printer.GetPrintRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(GetHandleSize(record), kPrintRecordHeader + static_cast<Size>(sizeof(PrintDevice)));
    // Nine 32-bit words: the tag, four margins, paper width and height, and two that stay zero.
    // The device settings follow from byte 36.
    SInt32 word[9];
    std::memcpy(word, *record, sizeof word);
    EXPECT_EQ(static_cast<UInt32>(word[0]), 0x56515052u);
    EXPECT_EQ(word[1], 750);
    EXPECT_EQ(word[2], 500);
    EXPECT_EQ(word[5], 11693);
    EXPECT_EQ(word[6], 8268);
    EXPECT_EQ(word[7] | word[8], 0);

    // Another printer takes a copy; the settings come with it.
    CPrinter other(nullptr);
    ASSERT_TRUE(other.SetPrintRecord(record));
    // The printer holds its own handle, so the one passed in is neither adopted nor shared.
    EXPECT_NE(other.GetPrintRecord(), record);
    PageSetupValues read;
    ASSERT_TRUE(other.ReadRecord(&read));
    EXPECT_EQ(read.margins[0], 750);
    EXPECT_EQ(read.device.paper, 3);
    EXPECT_EQ(read.paperWidth, 11693);

    // Damaged records are refused and the one held stays.
    struct Damage {
        const char* what;
        // Byte offset into the record: 4 and 8 are the first two margins, 24 the paper's height,
        // and 36 + 4 the paper choice inside the device settings. The margin of 12000 is refused
        // because the paper is 11693 wide.
        size_t offset;
        SInt32 value;
    } damages[] = {{"tag", 0, 0x12345678},      {"negative margin", 8, -1},         {"paper out of range", 36 + 4, 99},
                   {"margins wider than the paper", 4, 12000}, {"a paper of miles", 24, 0x7FFFFFFF}};
    for (const Damage& d : damages) {
        // Each case starts from a fresh copy of the good record, so a refusal can come only from
        // the one damaged field.
        Handle bad = NewHandle(GetHandleSize(record));
        std::memcpy(*bad, *record, static_cast<size_t>(GetHandleSize(record)));
        // The paper choice is 16 bits wide; writing the full 32-bit value would damage the bytes
        // after it as well.
        if (d.offset == 40) {
            const SInt16 paper = static_cast<SInt16>(d.value);
            std::memcpy(*bad + d.offset, &paper, sizeof paper);
        } else {
            std::memcpy(*bad + d.offset, &d.value, sizeof d.value);
        }
        EXPECT_FALSE(other.SetPrintRecord(bad)) << d.what;
        // A refused handle still belongs to the caller.
        DisposeHandle(bad);
    }
    Handle shortRecord = NewHandleClear(20);
    EXPECT_FALSE(other.SetPrintRecord(shortRecord));
    DisposeHandle(shortRecord);
    // Read back after all the refusals, to show that none of them replaced or altered the record
    // accepted earlier.
    ASSERT_TRUE(other.ReadRecord(&read));
    EXPECT_EQ(read.margins[0], 750);
}

TEST_F(PrintedScore, EverySheetShowsItsPageStavesInsideTheMargins)
{
    MakeScore(2, 40);
    const SInt16 pages = doc.CountScorePages();
    ASSERT_GE(pages, 2) << "forty bars of two staves take more than one page";
    doc.MakePrinter();
    doc.ReadPrintRecord();
    LayOutScore();
    // A scale of 70 and a kept task give the job something to disturb; both are checked again at
    // the end of the test.
    doc.SetScale(70, false);
    doc.KeepTask(MakeObject<CTask>(7));
    CTask* kept = doc.GetUndoTask();

    KeepSheets sink;
    // The last page asked for may lie beyond the score: 9999 prints up to the final page. A result
    // of 0 means success.
    ASSERT_EQ(doc.GetPrinter()->PrintPages(sink, 144, 1, 9999), 0);
    ASSERT_EQ(static_cast<SInt16>(sink.sheets.size()), pages);
    for (const Sheet& s : sink.sheets) {
        // Letter at 144 dots to the inch.
        EXPECT_EQ(s.width, 1224);
        EXPECT_EQ(s.height, 1584);
        EXPECT_EQ(s.dpi, 144);
        // The half-inch margins (72 dots) stay white but for the pen of the lines that end at the page's
        // edge; staff lines run across the page between them.
        int inkInMargins = 0, staffRows = 0;
        for (int y = 0; y < s.height; ++y) {
            // Scanning 58 of the margin's 72 dots leaves 14 for pen strokes that reach over the
            // page's edge. Corner pixels are counted twice, which doesn't matter for a sum that
            // must be 0.
            for (int x = 0; x < 58; ++x)
                inkInMargins += s.Dark(x, y) + s.Dark(s.width - 1 - x, y);
            staffRows += s.DarkInRow(y) > s.width / 2;
        }
        for (int y = 0; y < 58; ++y)
            inkInMargins += s.DarkInRow(y);
        EXPECT_EQ(inkInMargins, 0);
        EXPECT_GE(staffRows, 10) << "two staves of five lines";
    }
    EXPECT_NE(std::memcmp(sink.sheets[0].pixels.data(), sink.sheets[1].pixels.data(), sink.sheets[0].pixels.size()), 0)
        << "each sheet shows its own page";
    // Only the second score page.
    KeepSheets one;
    ASSERT_EQ(doc.GetPrinter()->PrintPages(one, 144, 2, 2), 0);
    ASSERT_EQ(one.sheets.size(), 1u);
    // A page printed alone must match, pixel for pixel, the same page from the full job, so
    // nothing may carry over from the sheets before it.
    EXPECT_EQ(one.sheets[0].pixels, sink.sheets[1].pixels);

    // At 288 dots to the inch a half-point staff line is two dots thick, not one.
    KeepSheets fine;
    ASSERT_EQ(doc.GetPrinter()->PrintPages(fine, 288, 1, 1), 0);
    ASSERT_EQ(fine.sheets.size(), 1u);
    std::vector<int> thickness;
    // Counts neighbouring dark rows as one line and stores the run at the first lighter row after
    // it. The expected thickness is 0.5 * 288 / 72 = 2 dots.
    for (int y = 0, run = 0; y < fine.sheets[0].height; ++y) {
        if (fine.sheets[0].DarkInRow(y) > fine.sheets[0].width / 2) {
            ++run;
        } else if (run) {
            thickness.push_back(run);
            run = 0;
        }
    }
    // Without this check an empty list would let the loop below pass untested.
    ASSERT_GE(thickness.size(), 10u);
    for (int t : thickness)
        EXPECT_EQ(t, 2);

    EXPECT_EQ(doc.scale, 70) << "the view's scale comes back";
    EXPECT_EQ(doc.score->viewPercent, 70);
    EXPECT_EQ(doc.GetUndoTask(), kept) << "printing keeps the task for undo";
    EXPECT_FALSE(gPrinting);
    EXPECT_FALSE(doc.IsPrinting());
}

TEST_F(PrintedScore, PageSetupChoosesThePaperAndPrintWritesAPdf)
{
    MakeScore(1, 8);
    // Page setup: A4 landscape with one-inch side margins.
    velto::win32::SetModalDialogHook(
        [](HWND dialog, UINT id, void*) {
            // The hook sees other modal dialogs too, so it acts only on the page setup's id.
            if (id != 10400)
                return;
            // Entry 3 is A4, the same number the print record keeps as its paper.
            SendDlgItemMessageA(dialog, 10, CB_SETCURSEL, 3, 0);
            CheckRadioButton(dialog, 11, 12, 12);
            // The two side margins are typed in different forms, "1" and "1.00"; both must read as
            // one inch.
            SetDlgItemTextA(dialog, 13, "1");
            SetDlgItemTextA(dialog, 15, "1.00");
            SendDlgItemMessageA(dialog, IDOK, BM_CLICK, 0, 0);
        },
        nullptr);
    doc.DoCommand(kCommandPageSetup);
    // A4 across is 8.268 * 72 = 595.3 high and 11.693 * 72 = 841.9 wide, cut to whole units.
    // One-inch sides then give 72 and 841 - 72 = 769, and the untouched half-inch margins give 36
    // and 595 - 36 = 559.
    EXPECT_TRUE(Same(doc.paperRect, Rect{0, 0, 595, 841})) << doc.paperRect.bottom << " x " << doc.paperRect.right;
    EXPECT_TRUE(Same(doc.printableRect, Rect{36, 72, 559, 769}));

    // The print dialog to a file.
    static std::string path;
    // The path is static because the hook is a plain function pointer, and its lambda can't
    // capture a local.
    path = TempPath("velto_printing_test.pdf");
    // Any file from an earlier run goes first, so what is read below was written by this job.
    std::filesystem::remove(path);
    velto::win32::SetModalDialogHook(
        [](HWND dialog, UINT id, void*) {
            if (id != 10401)
                return;
            CheckRadioButton(dialog, 14, 15, 15);
            SetDlgItemTextA(dialog, 17, path.c_str());
            SendDlgItemMessageA(dialog, IDOK, BM_CLICK, 0, 0);
        },
        nullptr);
    doc.DoCommand(kCommandPrint);
    const std::string pdf = ReadFile(path);
    ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
    EXPECT_EQ(PdfPageCount(pdf), doc.CountScorePages());
    // The PDF keeps the fraction of the paper's width that the document's whole-number rectangle
    // drops.
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 841.8"), std::string::npos) << "A4 across";

    // Cancelled, nothing is printed and the settings stay.
    std::filesystem::remove(path);
    Handle before = doc.GetPrintRecord();
    // The bytes are copied, not just the handle, so a change made in place would show as well.
    const std::string record(*before, static_cast<size_t>(GetHandleSize(before)));
    // This hook ignores the id, so it cancels both the print dialog and the page setup.
    velto::win32::SetModalDialogHook(
        [](HWND dialog, UINT, void*) { SendDlgItemMessageA(dialog, IDCANCEL, BM_CLICK, 0, 0); }, nullptr);
    doc.DoCommand(kCommandPrint);
    doc.DoCommand(kCommandPageSetup);
    EXPECT_FALSE(std::filesystem::exists(path));
    Handle after = doc.GetPrintRecord();
    EXPECT_EQ(std::string(*after, static_cast<size_t>(GetHandleSize(after))), record);
}

TEST(PdfJob, WritesOneSheetPerPageAndRefusesBadInput)
{
    const std::string path = TempPath("velto_pdfjob_test.pdf");
    velto::print::PdfJob job;
    ASSERT_TRUE(job.Begin(path, 612, 792));
    std::vector<std::uint8_t> white(100 * 50 * 4, 0xFF);
    // A stride of 400 is exactly 100 pixels of 4 bytes, the smallest that holds a row.
    EXPECT_TRUE(job.AddPage(white.data(), 100, 50, 400, 72));
    EXPECT_TRUE(job.AddPage(white.data(), 100, 50, 400, 72));
    EXPECT_FALSE(job.AddPage(white.data(), 100, 50, 100, 72)) << "rows shorter than the width";
    EXPECT_FALSE(job.AddPage(nullptr, 100, 50, 400, 72));
    // The two refused sheets neither end the job nor count: it still closes properly with two
    // pages.
    ASSERT_TRUE(job.End());
    EXPECT_EQ(job.PageCount(), 2);
    EXPECT_EQ(PdfPageCount(ReadFile(path)), 2);
    std::filesystem::remove(path);

    velto::print::PdfJob nowhere;
    EXPECT_FALSE(nowhere.Begin("/nonexistent-dir/x.pdf", 612, 792));
    EXPECT_FALSE(nowhere.Error().empty());
}
