// Colour schemes: the shipped schemes, applying a scheme and its colours, old colour tables,
// scheme text files imported into the add-on file and exported again, and damaged input.

#include "shell/ColorSchemes.h"

#include "editors/sequence/EditorDrawing.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/DrawingUtilities.h"
#include "shell/ErrorReporter.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"
#include "shell/ShellControls.h"
#include "shell/SkinPictures.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"
#include "tests/shell/shell_test_util.h"
#include "tests/toolbox/resource_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> gAlerts;

void RecordAlerts(HWND dialog, UINT templateId, void*)
{
    char text[1024] = "";
    GetDlgItemTextA(dialog, 3, text, sizeof text);
    if (!*text) {
        // The warning's text item.
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char t[1024] = "";
            GetWindowTextA(c, t, sizeof t);
            if (std::strlen(t) > std::strlen(text)) std::snprintf(text, sizeof text, "%s", t);
        }
    }
    gAlerts.push_back(std::to_string(templateId) + ": " + text);
    EndDialog(dialog, 1);
}

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scheme text of every kind of field, with a colour table of three colours.
std::string SchemeText(const std::string& name, const std::string& picture = "")
{
    std::string t = "VeltoColorScheme\r\"" + name + "\"\r{\r";
    t += "DWRD = 3\r";                  // version
    t += "DWRD = 0\r";                  // the colour table's id, set by the import
    t += picture.empty() ? "RSID = 1380\r" : "RSID = \"" + picture + "\"\r";  // the Transport picture
    t += "RSID = 0\r";
    t += "RECT = (1, 2, 3, 4)\r";       // bytes 8 to 15
    t += "RECT = (-5, 6,\r 7, 8)\r";    // over two lines
    t += "DBYT = 255\r";
    t += "DBYT = 7\r";
    t += "BB01 = 1\rBB01 = 0\rBB01 = 1\rBB05\r";  // byte 26: bits 0 and 2
    t += "ST31 = \"DejaVu Sans\"\r";
    t += "CLUT\r#112233 #445566\r#A0B0C0\r}\r";
    return t;
}

// The program's fork (the shipped schemes), the byte-order filters, the preferences file and a
// port to draw on.
class Schemes : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ASSERT_EQ(InitializeQTML(0x47), 0);
        ASSERT_EQ(RegisterResourceFlippers(), noErr);
        gAppResFile = OpenProgramForkCopy();
        ASSERT_NE(gAppResFile, kResFileNotOpened);
        UseResFile(gAppResFile);
        InstallDialogTemplateLoader();
        const fs::path program = velto::test::TestHome() / "velto";
        NativePathNameToFSSpec(program.c_str(), &gProgramFileSpec, 0);
        // The skin pictures the program ships beside itself.
        fs::copy(velto::test::BinDir() / "veltoResources", velto::test::TestHome() / "veltoResources",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        gDisplayFlagByte = kDisplayColour | kDisplayColourPort;
        gAlerts.clear();
        velto::win32::SetModalDialogHook(RecordAlerts, nullptr);
        velto::win32::SetMessageBoxAnswer(IDNO);
        Rect bounds{0, 0, 10, 10};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
        SetGWorld(world, nullptr);
    }
    void TearDown() override
    {
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        SetGWorld(nullptr, nullptr);
        DisposeGWorld(world);
        CloseAddOnFile();
        ClosePrefsFiles();
        CloseResFile(gAppResFile);
        gAppResFile = kResFileNotOpened;
    }
    // Imports a scheme text from a file in the scheme folder; gives the result.
    OSErr Import(const std::string& text, const std::string& file = "Test.MSTY")
    {
        const fs::path folder = velto::test::TestHome() / "schemes";
        fs::create_directories(folder);
        std::ofstream(folder / file, std::ios::binary) << text;
        SchemeImportContext context;
        NativePathNameToFSSpec((folder / file).c_str(), &context.file, 0);
        return ImportColorSchemeFile(&context);
    }
    static SInt16 IdOf(const std::string& name)
    {
        PStr n(name);
        const ResFileRefNum saved = UseSchemeResFiles();
        Handle h = GetNamedResource(FourCharCode("MSTL"), n);
        SInt16 id = 0;
        if (h) {
            ResID rid;
            ResType t;
            Str255 ignored;
            GetResInfo(h, &rid, &t, ignored);
            id = rid;
        }
        UseResFile(saved);
        return id;
    }
    GWorldPtr world = nullptr;
};

}  // namespace

TEST_F(Schemes, TheShippedSchemesAndTheirColourTables)
{
    struct Case {
        SInt16 id;
        const char* name;
    } const cases[] = {{131, "LowTech"}, {137, "Tweed"}, {138, "Golden"}};
    for (const Case& c : cases) {
        Handle h = GetResourceNoted(FourCharCode("MSTL"), c.id);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(StyleSizeKind(h), 1);
        ResID id;
        ResType type;
        Str255 name;
        GetResInfo(h, &id, &type, name);
        EXPECT_EQ(Text(name), c.name);
        ApplyColorScheme(c.id, false, false);
        ASSERT_NE(gCurrentStyle, nullptr);
        EXPECT_EQ(StyleWord(style::kVersion), 3);
        EXPECT_EQ(StyleWord(style::kColorTable), static_cast<UInt16>(c.id));
        EXPECT_EQ(TransportWidth(), 760);
        EXPECT_EQ(TransportHeight(), 80);
        EXPECT_TRUE(StyleFlag(style::kTransportLayoutFlags, style::kAllTransportRects));
        EXPECT_TRUE(StyleFlag(style::kSchemeFlags, style::kSchemeBackgrounds));
        EXPECT_TRUE(StyleFlag(style::kDrawingFlags, style::kLitByClipping));
        // The six buttons inside the state area, the counters inside the window.
        const Rect state = StyleRect(style::kTransportStateArea);
        for (int b = 0; b < style::kTransportButtonCount; ++b) {
            const Rect r = StyleRect(style::kTransportButtons + 8 * b);
            Rect both;
            SectRect(&r, &state, &both);
            EXPECT_TRUE(EqualRect(&both, &r)) << c.name << " button " << b;
        }
        const Rect counter = StyleRect(style::kBarBeatClockCounter);
        EXPECT_GT(counter.right, counter.left);
        EXPECT_LE(counter.right, 760);
        // The Transport picture (a picture of the fork, or a skin picture beside the program) is
        // the window's size.
        PicHandle picture = LoadPictureOrJpeg(static_cast<short>(StyleWord(style::kTransportPicture)));
        ASSERT_NE(picture, nullptr);
        Rect frame;
        GetPictureBounds(picture, &frame);
        EXPECT_EQ(frame.right, 760);
        EXPECT_EQ(frame.bottom, 80);
        EXPECT_EQ(IsSkinPicture(picture), c.id == kTweedScheme);
        ASSERT_NE(gTransportWorld, nullptr);
        // Every colour the windows use is there; the table has all 117 entries.
        ASSERT_NE(gSchemeColorTable, nullptr);
        EXPECT_EQ(GetHandleSize(gSchemeColorTable), kSchemeColorTableSize);
        for (int n : {0, 2, 4, 22, 24, 27, 34, 35, 36, 38, 39, 40, 41, 42, 46, 52, 73, 116})
            EXPECT_NE(GetSchemeColor(n), nullptr) << n;
        EXPECT_EQ(GetSchemeColor(117), nullptr);
        // The selection colour is the scheme's colour 46.
        RGBColor c46;
        ASSERT_TRUE(SchemeColor(46, &c46));
        EXPECT_EQ(gSelectionColor.red, c46.red);
    }
    // The three schemes look different: their list backgrounds differ.
    std::vector<UInt32> backs;
    for (SInt16 id : {131, 137, 138}) {
        ApplyColorScheme(id, false, false);
        const UInt8* c = GetSchemeColor(34);
        backs.push_back(static_cast<UInt32>(c[0] << 16 | c[1] << 8 | c[2]));
    }
    EXPECT_NE(backs[0], backs[1]);
    EXPECT_NE(backs[1], backs[2]);
    EXPECT_NE(backs[0], backs[2]);
}

TEST_F(Schemes, SchemeColoursSetThePortsColours)
{
    ApplyColorScheme(138, false, false);
    SetSchemeForeColor(22);
    RGBColor fore, expected;
    GetForeColor(&fore);
    ASSERT_TRUE(SchemeColor(22, &expected));
    EXPECT_EQ(fore.red, expected.red);
    EXPECT_EQ(fore.blue, expected.blue);
    SetSchemeBackColor(27);
    RGBColor back;
    GetBackColor(&back);
    ASSERT_TRUE(SchemeColor(27, &expected));
    EXPECT_EQ(back.green, expected.green);
    // Without colour drawing the colours stay as they are.
    gDisplayFlagByte = 0;
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    SetSchemeForeColor(22);
    GetForeColor(&fore);
    EXPECT_EQ(fore.red, 0xFFFF);
}

TEST_F(Schemes, TheWindowsHighlightInTheSchemesSelectionColourButTheNotationWindow)
{
    GWorldPtr ports[2] = {nullptr, nullptr};
    Rect bounds{0, 0, 10, 10};
    for (GWorldPtr& p : ports) ASSERT_EQ(NewGWorld(&p, 32, &bounds, nullptr, nullptr, 0), 0);
    WindowRecord tracks, notation;
    tracks.port = ports[0];
    tracks.kind = kTracksKind;
    notation.port = ports[1];
    notation.kind = kNotationKind;
    tracks.nextWindow = &notation;
    WindowRecord* const head = gWindowListHead;
    gWindowListHead = &tracks;
    // The notation port had a colour of its own: it goes back to the program's.
    SetGWorld(ports[1], nullptr);
    const RGBColor red{0xFFFF, 0, 0};
    HiliteColor(&red);
    SetGWorld(world, nullptr);
    ApplyColorScheme(kTweedScheme, false, false);
    RGBColor c46{}, c{}, program{};
    ASSERT_TRUE(SchemeColor(46, &c46));
    LMGetHiliteRGB(&program);
    GetPortHiliteColor(ports[0], &c);
    EXPECT_EQ(c.red, c46.red);
    EXPECT_EQ(c.blue, c46.blue);
    GetPortHiliteColor(ports[1], &c);
    EXPECT_EQ(c.red, program.red);
    EXPECT_EQ(c.green, program.green);
    // For the current port only.
    GetPortHiliteColor(world, &c);
    EXPECT_EQ(c.green, program.green);
    SetHighlightColours(false);
    GetPortHiliteColor(world, &c);
    EXPECT_EQ(c.green, c46.green);
    gWindowListHead = head;
    SetGWorld(world, nullptr);
    for (GWorldPtr p : ports) DisposeGWorld(p);
}

TEST_F(Schemes, ARecordOfTheWrongSizeIsRemovedWithAWarning)
{
    ASSERT_TRUE(UsePrefsResFile());
    ApplyColorScheme(138, false, false);
    Handle before = gCurrentStyle;
    // A record of a size the program does not know is taken out of its file, and nothing changes.
    AddResource(HandleOf(std::vector<UInt8>(1000, 0)), FourCharCode("MSTL"), 151, PStr("Odd"));
    ApplyColorScheme(151, false, false);
    EXPECT_EQ(gCurrentStyle, before);
    UseResFile(gPrefsResFile);
    EXPECT_EQ(Get1Resource(FourCharCode("MSTL"), 151), nullptr);
}

TEST_F(Schemes, AnOldColourTableBecomesAnMcol)
{
    ASSERT_TRUE(UsePrefsResFile());
    // A 'clut' of three entries: value, r, g, b as u16 each, big-endian; count - 1 at byte 6.
    std::vector<UInt8> clut = {0, 0, 0, 0, 0, 0, 0, 2};
    for (UInt16 r : {0x1100, 0x2200, 0x3300}) {
        const UInt16 e[4] = {0, r, static_cast<UInt16>(r + 0x0100), static_cast<UInt16>(r + 0x0200)};
        for (UInt16 v : e) {
            clut.push_back(static_cast<UInt8>(v >> 8));
            clut.push_back(static_cast<UInt8>(v));
        }
    }
    AddResource(HandleOf(clut), FourCharCode("clut"), 4000, nullptr);
    EXPECT_TRUE(LoadSchemeColors(4000, false) || gSchemeColorTable);
    ASSERT_NE(gSchemeColorTable, nullptr);
    EXPECT_EQ(GetHandleSize(gSchemeColorTable), kSchemeColorTableSize);
    const UInt8* t = reinterpret_cast<const UInt8*>(*gSchemeColorTable);
    EXPECT_EQ(std::vector<int>({t[2], t[3], t[4]}), std::vector<int>({0x11, 0x12, 0x13}));
    EXPECT_EQ(std::vector<int>({t[10], t[11], t[12]}), std::vector<int>({0x33, 0x34, 0x35}));
    // Entries the old table lacks carry the marker.
    EXPECT_EQ(std::vector<int>({t[14], t[15], t[16], t[17]}), std::vector<int>({0xDE, 0xAD, 0xC0, 0xED}));
    // The converted table was added to the preferences as 'MCOL' 4000.
    UseResFile(gPrefsResFile);
    Handle stored = Get1Resource(FourCharCode("MCOL"), 4000);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(GetHandleSize(stored), kSchemeColorTableSize);
    // A short 'MCOL' is grown to all 117 entries.
    std::vector<UInt8> shortTable = {0, 2, 1, 2, 3, 0, 4, 5, 6, 0};
    AddResource(HandleOf(shortTable), FourCharCode("MCOL"), 4001, nullptr);
    EXPECT_TRUE(LoadSchemeColors(4001, true));
    SInt16 count;
    std::memcpy(&count, *gSchemeColorTable, 2);
    EXPECT_EQ(count, kSchemeColorCount);
    EXPECT_EQ(GetHandleSize(gSchemeColorTable), kSchemeColorTableSize);
    EXPECT_EQ(static_cast<UInt8>((*gSchemeColorTable)[6]), 4);
}

TEST_F(Schemes, UniqueIdsFromTheName)
{
    ASSERT_EQ(OpenAddOnFile(), noErr);
    PStr name("Ab");  // 65 + 98 = 163
    EXPECT_EQ(UniqueStyleId(FourCharCode("MSTL"), name), 163 % 22762 + 10005);
    AddResource(HandleOf(std::vector<UInt8>{1}), FourCharCode("MSTL"), 10168, nullptr);
    EXPECT_EQ(UniqueStyleId(FourCharCode("MSTL"), name), 10169);
    // An empty name gets no id, so no scheme is ever made unreachable by a taken id.
    PStr empty("");
    EXPECT_EQ(UniqueStyleId(FourCharCode("MSTL"), empty), 0);
}

TEST_F(Schemes, ASchemeFileIsImportedIntoTheAddOnFile)
{
    ASSERT_EQ(Import(SchemeText("Ocean")), noErr);
    const SInt16 id = IdOf("Ocean");
    ASSERT_GE(id, kFirstAddOnStyleId);
    ApplyColorScheme(id, false, false);
    ASSERT_NE(gCurrentStyle, nullptr);
    EXPECT_EQ(GetHandleSize(gCurrentStyle), style::kExtendedSize);
    EXPECT_EQ(StyleWord(style::kVersion), 3);
    EXPECT_EQ(StyleWord(style::kTransportPicture), 1380);
    const Rect a = StyleRect(8), b = StyleRect(16);
    EXPECT_EQ(std::vector<int>({a.top, a.left, a.bottom, a.right}), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int>({b.top, b.left, b.bottom, b.right}), std::vector<int>({-5, 6, 7, 8}));
    EXPECT_EQ(StyleByte(24), 255);
    EXPECT_EQ(StyleByte(25), 7);
    EXPECT_EQ(StyleByte(26), 0x05);
    Str255 font;
    StyleString(27, font);
    EXPECT_EQ(Text(font), "DejaVu Sans");
    // Its colour table is an 'MCOL' of its own, named like it.
    const UInt16 table = StyleWord(style::kColorTable);
    EXPECT_GE(table, kFirstAddOnStyleId);
    const UInt8* c = GetSchemeColor(2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::vector<int>({c[0], c[1], c[2]}), std::vector<int>({0xA0, 0xB0, 0xC0}));
    // The add-on file is the user's own.
    char folder[260];
    AddOnFolderPath(folder, sizeof folder);
    EXPECT_TRUE(fs::exists(fs::path(folder) / "AddOn.qtr.#res"));
    // Importing it again replaces it under the same id.
    ASSERT_EQ(Import(SchemeText("Ocean")), noErr);
    EXPECT_EQ(IdOf("Ocean"), id);
}

TEST_F(Schemes, ExportAndImportRoundTrip)
{
    ASSERT_EQ(Import(SchemeText("Forest")), noErr);
    const SInt16 forest = IdOf("Forest");
    const fs::path out = velto::test::TestHome() / "Forest copy MSTY";
    ASSERT_EQ(ExportColorSchemeFile(forest, out.c_str()), noErr);
    std::string text = Read(out);
    ASSERT_EQ(text.rfind("VeltoColorScheme\n\"Forest\"\n{\n", 0), 0u) << text.substr(0, 60);
    // Under another name the copy is a scheme of its own with the same fields and colours.
    const size_t quote = text.find("\"Forest\"");
    text.replace(quote, 8, "\"Forest 2\"");
    ASSERT_EQ(Import(text, "Forest 2.MSTY"), noErr);
    const SInt16 copy = IdOf("Forest 2");
    ASSERT_NE(copy, forest);
    ApplyColorScheme(forest, false, false);
    std::vector<UInt8> first(reinterpret_cast<UInt8*>(*gCurrentStyle),
                             reinterpret_cast<UInt8*>(*gCurrentStyle) + GetHandleSize(gCurrentStyle));
    std::vector<UInt8> firstColours(reinterpret_cast<UInt8*>(*gSchemeColorTable) + 2,
                                    reinterpret_cast<UInt8*>(*gSchemeColorTable) + kSchemeColorTableSize);
    ApplyColorScheme(copy, false, false);
    std::vector<UInt8> second(reinterpret_cast<UInt8*>(*gCurrentStyle),
                              reinterpret_cast<UInt8*>(*gCurrentStyle) + GetHandleSize(gCurrentStyle));
    std::vector<UInt8> secondColours(reinterpret_cast<UInt8*>(*gSchemeColorTable) + 2,
                                     reinterpret_cast<UInt8*>(*gSchemeColorTable) + kSchemeColorTableSize);
    // Only the colour table's id differs.
    first[2] = second[2] = 0;
    first[3] = second[3] = 0;
    EXPECT_EQ(first, second);
    EXPECT_EQ(firstColours, secondColours);
    // The shipped schemes export and import too (their records grow to the extended form).
    const fs::path golden = velto::test::TestHome() / "Gold copy MSTY";
    ASSERT_EQ(ExportColorSchemeFile(138, golden.c_str()), noErr);
    std::string g = Read(golden);
    g.replace(g.find("\"Golden\""), 8, "\"Gold copy\"");
    ASSERT_EQ(Import(g, "Gold copy.MSTY"), noErr);
    ApplyColorScheme(IdOf("Gold copy"), false, false);
    EXPECT_EQ(StyleWord(style::kTransportPicture), 1380);
    EXPECT_EQ(TransportWidth(), 760);
    Str255 counterFont;
    StyleString(style::kCounterFontName, counterFont);
    EXPECT_EQ(Text(counterFont), "DejaVu Sans Mono");
}

// Not a test: writes the scheme text fuzz target's seed of a user's size, a shipped scheme as the
// program exports it. Run it after a change of the scheme text:
//   test_shell_color_schemes --gtest_also_run_disabled_tests --gtest_filter='*WriteTheFuzzSeed'
TEST_F(Schemes, DISABLED_WriteTheFuzzSeed)
{
    const fs::path seed = velto::test::SourceDir() / "tests/fixtures/fuzz/scheme_text/golden.MSTY";
    ASSERT_EQ(ExportColorSchemeFile(138, seed.c_str()), noErr);
    EXPECT_GT(fs::file_size(seed), 4000u);
}

TEST_F(Schemes, EveryTruncationOfASchemeFileIsRefused)
{
    const std::string text = SchemeText("Cut");
    ASSERT_EQ(Import(text), noErr);  // whole, it imports
    ASSERT_EQ(OpenAddOnFile(), noErr);
    const SInt16 count = Count1Resources(FourCharCode("MSTL"));
    int reported = 0;
    // Every shorter text, except those that end in blanks after the closing brace, is refused
    // and leaves the add-on file as it was.
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    for (size_t n = 0; n < end; ++n) {
        ParsedColorScheme parsed;
        SchemeParseError error;
        EXPECT_FALSE(ParseColorSchemeText(text.data(), n, &parsed, &error)) << n;
        if (error.message) ++reported;
    }
    EXPECT_GT(reported, 0);
    // Through the import: one cut of each kind is refused with its message and adds nothing.
    gAlerts.clear();
    for (size_t n : {size_t{0}, size_t{20}, text.find("RECT") + 10, text.find("#445566") + 3, end - 1}) {
        EXPECT_EQ(Import(text.substr(0, n), "Cut.MSTY"), paramErr) << n;
        ASSERT_EQ(OpenAddOnFile(), noErr);
        EXPECT_EQ(Count1Resources(FourCharCode("MSTL")), count) << n;
    }
    ASSERT_FALSE(gAlerts.empty());
    EXPECT_NE(gAlerts.back().find("Color scheme parsing Error on line"), std::string::npos) << gAlerts.back();
}

TEST_F(Schemes, DamagedSchemeTextsGiveTheirMessages)
{
    struct Case {
        std::string text;
        int line, message;
    } const cases[] = {
        {"VeltoColorScheme \"X\" DWRD = 1 }", 1, 3},
        {"VeltoColorScheme\r\"X\"\r{\rRECT = (1, 2, 3)\r}", 4, 2},
        {"VeltoColorScheme\r\"X\"\r{\rNOPE = 1\r}", 4, 4},
        {"VeltoColorScheme\r\"\"\r{\r}", 2, 5},
        {"VeltoColorScheme\r{\r}", 3, 5},
        {"NotAScheme \"X\" { }", 1, 0},
        {"VeltoColorScheme \"X\" { CLUT #12345 }", 1, 4},
        {"VeltoColorScheme \"X\" { CLUT #GGGGGG }", 1, 4},
    };
    for (const Case& c : cases) {
        ParsedColorScheme parsed;
        SchemeParseError error;
        EXPECT_FALSE(ParseColorSchemeText(c.text.data(), c.text.size(), &parsed, &error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
    }
    // Fields past the end of the 1808-byte record.
    std::string big = "VeltoColorScheme \"X\" {";
    for (int i = 0; i < 905; ++i) big += " DWRD = 1";
    big += " }";
    ParsedColorScheme parsed;
    SchemeParseError error;
    EXPECT_FALSE(ParseColorSchemeText(big.data(), big.size(), &parsed, &error));
    EXPECT_EQ(error.message, 1);
    // 904 words fill it exactly.
    std::string full = "VeltoColorScheme \"X\" {";
    for (int i = 0; i < 904; ++i) full += " DWRD = 1";
    full += " }";
    EXPECT_TRUE(ParseColorSchemeText(full.data(), full.size(), &parsed, &error));
}

TEST_F(Schemes, AFactoryNameIsKept)
{
    EXPECT_EQ(Import(SchemeText("Golden")), dupFNErr);
    ASSERT_FALSE(gAlerts.empty());
    EXPECT_NE(gAlerts.back().find("already exists as a factory preset"), std::string::npos) << gAlerts.back();
    EXPECT_EQ(IdOf("Golden"), 138);
}

TEST_F(Schemes, PicturesComeOnlyFromTheSchemesOwnFolder)
{
    const fs::path folder = velto::test::TestHome() / "schemes";
    fs::create_directories(folder);
    std::ofstream(folder / "sky.jpg") << "jpeg bytes";
    std::ofstream(velto::test::TestHome() / "secret.jpg") << "not for schemes";
    fs::create_symlink(velto::test::TestHome() / "secret.jpg", folder / "link.jpg");
    // A bare name inside the folder is copied to the add-on pictures and recorded.
    ASSERT_EQ(Import(SchemeText("Sky", "sky.jpg")), noErr);
    ApplyColorScheme(IdOf("Sky"), false, false);
    const UInt16 picture = StyleWord(style::kTransportPicture);
    EXPECT_GE(picture, kFirstAddOnStyleId);
    char copied[260];
    BuildJpegPath(copied, static_cast<short>(picture), true);
    EXPECT_EQ(Read(copied), "jpeg bytes");
    ASSERT_EQ(OpenAddOnFile(), noErr);
    Handle record = Get1Resource(FourCharCode("JPEG"), static_cast<short>(picture));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(GetHandleSize(record), kSkinPictureRecordSize);
    // Paths, parent folders and links out of the folder are refused, and nothing is added.
    for (const char* bad : {"../secret.jpg", "/etc/passwd", "sub/sky.jpg", "..", "link.jpg"}) {
        EXPECT_NE(Import(SchemeText("Evil", bad), "Evil.MSTY"), noErr) << bad;
        EXPECT_EQ(IdOf("Evil"), 0) << bad;
    }
    // Importing the scheme again replaces its picture with a new copy.
    std::ofstream(folder / "sky.jpg", std::ios::app) << " again";
    ASSERT_EQ(Import(SchemeText("Sky", "sky.jpg")), noErr);
    ApplyColorScheme(IdOf("Sky"), false, false);
    BuildJpegPath(copied, static_cast<short>(StyleWord(style::kTransportPicture)), true);
    EXPECT_EQ(Read(copied), "jpeg bytes again");
}

TEST_F(Schemes, AMissingSchemeFallsBackToGoldenWithAWarning)
{
    gCurrentSchemeId = 4321;
    SelectColorScheme(false, false);
    EXPECT_EQ(gCurrentSchemeId, kGoldenScheme);
    EXPECT_EQ(gColourScheme, kGoldenScheme);
    ASSERT_EQ(gAlerts.size(), 1u);
    EXPECT_NE(gAlerts[0].find("Color scheme ID 4321, not found"), std::string::npos) << gAlerts[0];
    // No scheme chosen yet: the default for the screen, without a warning.
    gAlerts.clear();
    gCurrentSchemeId = 0;
    SelectColorScheme(false, false);
    EXPECT_EQ(gCurrentSchemeId, kGoldenScheme);
    EXPECT_TRUE(gAlerts.empty());
    // The scheme files in the data folder are imported at start-up.
    char folder[260];
    MakeAppDataPath(folder, 0x23, "MSTYLES");
    fs::create_directories(folder);
    std::ofstream(fs::path(folder) / "Dawn.MSTY", std::ios::binary) << SchemeText("Dawn");
    std::ofstream(fs::path(folder) / "readme.txt") << "not a scheme";
    EXPECT_EQ(ImportStoredColorSchemes(), 1);
    EXPECT_GE(IdOf("Dawn"), kFirstAddOnStyleId);
}

TEST_F(Schemes, TheTransportWindowDrawsEachSchemesPictureAndDisplays)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "TRANSPORTHOST";
    RegisterClassA(&wc);
    HWND host = CreateWindowExA(0, "TRANSPORTHOST", "Transport", WS_POPUP | WS_VISIBLE, 0, 0, 760, 80, nullptr, nullptr,
                                nullptr, nullptr);
    GrafPtr port = CreatePortAssociation(host, nullptr, 0);
    struct Case {
        SInt16 id;
        bool lightDisplay;
    } const cases[] = {{kLowTechScheme, false}, {kTweedScheme, true}, {kGoldenScheme, false}};
    for (const Case& c : cases) {
        ApplyColorScheme(c.id, false, false);
        ASSERT_NE(gTransportWorld, nullptr) << c.id;
        SetPort(port);
        DrawWindowByKind(port, kTransportKind);
        // The display panel of the picture: paper in Tweed, dark glass in the others.
        RGBColor panel;
        GetCPixel(30, 50, &panel);
        const long sum = RGBSum(&panel);
        if (c.lightDisplay)
            EXPECT_GT(sum, 3 * 0xC000) << c.id;
        else
            EXPECT_LT(sum, 3 * 0x4000) << c.id;
        // The counter is drawn in the scheme's counter colour inside its rectangle.
        RGBColor counterColour;
        ASSERT_TRUE(SchemeColor(22, &counterColour));
        const Rect counter = StyleRect(style::kBarBeatClockCounter);
        int inked = 0;
        for (short y = counter.top; y < counter.bottom; ++y)
            for (short x = counter.left; x < counter.right; ++x) {
                RGBColor p;
                GetCPixel(x, y, &p);
                if (std::abs(p.red - counterColour.red) < 0x1000 && std::abs(p.green - counterColour.green) < 0x1000 &&
                    std::abs(p.blue - counterColour.blue) < 0x1000)
                    ++inked;
            }
        EXPECT_GT(inked, 40) << c.id;
    }
    SetPort(nullptr);
    DestroyPortAssociation(port);
    DestroyWindow(host);
}
