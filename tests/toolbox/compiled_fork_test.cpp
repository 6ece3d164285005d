/*
 * Tests the resource compiler from source text to finished fork. A source is parsed in the test
 * process to get the expected resources, then a fork written by the compiler is opened through the
 * resource layer and compared with that list. OpenForkCopy makes the fork the current resource
 * file, which the Count1 and Get1 calls in ExpectForkHolds read from, so the checks have to run
 * between it and CloseResFile. A last test needs no open fork: it feeds faulty sources to the
 * parser and a duplicate to the fork writer, and checks the messages.
 */
#include "platform/toolbox/MacResources.h"
#include "tests/support/services.h"
#include "tests/toolbox/resource_test_util.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Opens a fork file through the layer, from a copy beside a data file in the test's home.
ResFileRefNum OpenForkCopy(const fs::path& fork, const std::string& name)
{
    // The data file stays empty; the layer is given its spec, and the fork lies beside it under
    // the same name plus ".#res". With the name "sample" that makes "sample" and "sample.#res".
    // Working on a copy leaves the built fork untouched.
    fs::path data = velto::test::TestHome() / name;
    WriteFileBytesAll(data, {});
    fs::copy_file(fork, data.string() + ".#res", fs::copy_options::overwrite_existing);
    FSSpec spec = SpecOf(data);
    return FSpOpenResFile(&spec, fsRdPerm);
}

// Every compiled resource reads back through the layer with its data, name and attributes,
// and the fork holds nothing else.
void ExpectForkHolds(const std::vector<rescomp::CompiledResource>& resources)
{
    // The lookups below find resources that are missing or differ, but can't notice extra ones;
    // the total over all types does. Type indexes start at 1.
    size_t total = 0;
    for (SInt16 t = 1; t <= Count1Types(); ++t) {
        ResType type = 0;
        Get1IndType(&type, t);
        total += static_cast<size_t>(Count1Resources(type));
    }
    EXPECT_EQ(total, resources.size());
    for (const auto& r : resources) {
        Handle h = Get1Resource(r.type, r.id);
        // A fatal assertion in a helper returns from the helper only, so the calling test goes on
        // and still closes the file.
        ASSERT_NE(h, nullptr) << r.where;
        EXPECT_EQ(BytesOf(h), r.data) << r.where;
        Str255 name;
        GetResInfo(h, nullptr, nullptr, name);
        // A Str255 has its length in byte 0 and its text from byte 1, with no closing zero, so the
        // string is built from both.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), r.name) << r.where;
        // resChanged describes the state of the resource in memory, not an attribute a source
        // sets, so it is left out of the comparison.
        EXPECT_EQ(GetResAttrs(h) & ~resChanged, r.attrs) << r.where;
    }
}

TEST(ResourceCompiler, SampleForkReadsBackEqual)
{
    std::vector<rescomp::CompiledResource> parsed;
    std::string error;
    fs::path source = velto::test::Fixture("toolbox/sample.vres");
    ASSERT_TRUE(rescomp::ParseResourceFile(source.string(), &parsed, &error)) << error;
    // Without a fixed count, a parser that found nothing would agree with a fork that holds
    // nothing.
    ASSERT_EQ(parsed.size(), 6u);

    fs::path out = velto::test::TestHome() / "compiled.#res";
    // RunCommand gives -1 when the tool can't be started or dies by a signal, so 0 means a normal,
    // successful exit.
    ASSERT_EQ(velto::test::RunCommand({(velto::test::BinDir() / "rescomp").string(), "-o", out.string(), source.string()}), 0);
    ResFileRefNum ref = OpenForkCopy(out, "sample");
    ASSERT_NE(ref, kResFileNotOpened) << ResError();
    ExpectForkHolds(parsed);

    // What the format promises, seen through the layer.
    Str255 s;
    GetIndString(s, 300, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), "two \xD0 with a dash");
    // Item 4 is empty, yet item 5 still reads "five": an empty item keeps its place and doesn't
    // shift the later ones.
    GetIndString(s, 300, 4);
    EXPECT_EQ(s[0], 0);
    GetIndString(s, 300, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), "five");
    Handle list = Get1Resource(FourCharCode("STR#"), 300);
    UInt16 count;
    // The count is read in the machine's own byte order. On a little-endian machine the bytes 00
    // 06 would give 1536 here, not 6.
    std::memcpy(&count, *list, 2);
    EXPECT_EQ(count, 6);
    Handle table = Get1Resource(FourCharCode("SERR"), 128);
    EXPECT_EQ(BytesOf(table), (std::vector<UInt8>{0, 2, 0, 0, 0xFF, 0xD5, 0, 12, 0, 0, 0, 27, 'F', 'i', 'l', 'e', ' ', 'n',
                                                   'o', 't', ' ', 'f', 'o', 'u', 'n', 'd', 0, 'N', 'o', ' ', 'e', 'r',
                                                   'r', 'o', 'r', 0}));
    Handle fields = Get1Resource(FourCharCode("MSG\xA8"), 1);
    EXPECT_EQ(BytesOf(fields), (std::vector<UInt8>{1, 2, 3, 4, 0xFF, 0xFE, 0xFF, 0xFF, 'B', 'Y', 'S', 'Q', 1, 'p', 'c', 0,
                                                    't', 0xDE, 0xAD, 0xBE, 0xEF, 0x7F, 0x7F, 0x7F}));
    Handle text = Get1Resource(FourCharCode("TEXT"), 2);
    // This text carries neither a length byte nor a closing zero; the handle's size is its length.
    EXPECT_EQ(std::string(*text, GetHandleSize(text)), "tab\there\r\"quoted\"\\");
    EXPECT_EQ(GetResAttrs(text) & (resLocked | resPreload), resLocked | resPreload);
    CloseResFile(ref);
}

TEST(ResourceCompiler, ProgramForkHoldsItsSources)
{
    std::vector<rescomp::CompiledResource> parsed;
    std::string error;
    // The folder is listed in no fixed order, which does no harm: ExpectForkHolds looks each
    // resource up by type and id.
    for (const auto& entry : fs::directory_iterator(velto::test::SourceDir() / "resources"))
        if (entry.path().extension() == ".vres") {
            ASSERT_TRUE(rescomp::ParseResourceFile(entry.path().string(), &parsed, &error)) << error;
        }
    // This fork comes from the build, not from the test, so a source edited without rebuilding the
    // fork fails here.
    ResFileRefNum ref = OpenForkCopy(velto::test::BinDir() / "velto.#res", "velto");
    ASSERT_NE(ref, kResFileNotOpened) << ResError();
    ExpectForkHolds(parsed);

    Str255 s;
    // Item numbers are the message code plus one, so item 8 belongs to code 7 and item 43 to code
    // 42.
    GetIndString(s, 505, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), "No record track selected.");
    Handle messages = Get1Resource(FourCharCode("STR#"), 505);
    UInt16 count;
    std::memcpy(&count, *messages, 2);
    EXPECT_EQ(count, 127);
    GetIndString(s, 505, 13);
    EXPECT_EQ(s[0], 0);  // code 12 has no message
    GetIndString(s, 505, 43);
    // The bytes are Mac Roman, not UTF-8: 0xD5 is the curly apostrophe and 0xAA the trademark
    // sign. The closing return is part of the message.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]),
              "Can\xD5t connect to Deck\xAA II because it is not launched.\r");
    GetIndString(s, 129, 72);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), "Out of memory");
    CloseResFile(ref);
}

TEST(ResourceCompiler, SourceErrorsNameTheLine)
{
    struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"resource 'STR#' 1 strings {\n \"a\"\n", "3: expected a text"},
        {"resource 'STR' 1 data {}", "1: expected a resource type"},
        {"resource 'TEXT' 40000 data {}", "1: number out of range"},
        {"resource 'TEXT' 1 data {\n u8 256 }", "2: number out of range"},
        {"resource 'TEXT' 1 data { text \"\xE4\xB8\x80\" }", "1: a character that Mac Roman does not have"},
        {"resource 'TEXT' 1 blob { }", "1: unknown body kind"},
        {"resource 'STR#' 1 strings { 3: \"c\" 2: \"b\" }", "1: item numbers must grow"},
        {"resource 'TEXT' 1 data { hex \"ABC\" }", "1: hex needs pairs"},
        {"resource 'TEXT' 1 data { text \"open }", "1: unterminated text"},
    };
    for (const auto& c : cases) {
        std::vector<rescomp::CompiledResource> out;
        std::string error;
        EXPECT_FALSE(rescomp::ParseResourceSource(c.source, "x.vres", &out, &error)) << c.source;
        EXPECT_NE(error.find(std::string("x.vres:") + c.message), std::string::npos) << error;
    }
    std::vector<rescomp::CompiledResource> twice;
    std::string error;
    ASSERT_TRUE(rescomp::ParseResourceSource("resource 'TEXT' 1 data {}\nresource 'TEXT' 1 data {}", "x.vres",
                                             &twice, &error));
    EXPECT_FALSE(rescomp::WriteResourceFork(twice, (velto::test::TestHome() / "t.#res").string(), &error));
    EXPECT_NE(error.find("x.vres:2: a second resource"), std::string::npos) << error;
}

}  // namespace
