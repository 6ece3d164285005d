/*
 * Runs the resource layer against real fork files in the test home. Five of the tests start from
 * the fork that MakeFork writes through the layer itself, then reopen it to look up, change or
 * remove resources and check what reached the disk. The other two feed it raw bytes to see which
 * forks it refuses and with what code. The current file, the load switch, the filters and the
 * memory limit are shared by the whole process, so tests close their files and put the settings
 * back.
 */
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "tests/support/services.h"
#include "tests/toolbox/resource_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const ResType kTEXT = FourCharCode("TEXT");
const ResType kDATA = FourCharCode("DATA");
const ResType kSTRL = FourCharCode("STR#");

// A fresh fork with a few resources, written and closed.
fs::path MakeFork(const std::string& name)
{
    // The name must not have a filled fork yet, since FSpCreateResFile answers dupFNErr for one
    // and the check below would fail.
    fs::path file = velto::test::TestHome() / name;
    FSSpec spec = SpecOf(file);
    FSpCreateResFile(&spec, FourCharCode("VLTx"), FourCharCode("MPRF"), smSystemScript);
    EXPECT_EQ(ResError(), noErr);
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    EXPECT_NE(ref, kResFileNotOpened);
    Str255 pname;
    PName("Greeting", pname);
    // AddResource works on the current file, which is the one just opened. Once added, the handle
    // belongs to that file, so nothing here disposes of it.
    AddResource(HandleOf(std::string("hello")), kTEXT, 128, pname);
    EXPECT_EQ(ResError(), noErr);
    AddResource(HandleOf(std::string("world")), kTEXT, 129, nullptr);
    // A negative ID checks that IDs are kept signed: readers must find -5 and must not find 5.
    AddResource(HandleOf(std::vector<UInt8>{1, 2, 3, 4}), kDATA, -5, nullptr);
    // A string list as the layer hands it out: the count in native order.
    std::vector<UInt8> list(2);
    UInt16 count = 2;
    std::memcpy(list.data(), &count, 2);
    for (const char* s : {"first", "second"}) {
        // Each string is a length byte and its characters, with no terminator. The list comes to 2
        // + (1 + 5) + (1 + 6) = 15 bytes, a size another test relies on.
        list.push_back(static_cast<UInt8>(std::strlen(s)));
        list.insert(list.end(), s, s + std::strlen(s));
    }
    AddResource(HandleOf(list), kSTRL, 200, nullptr);
    UpdateResFile(ref);
    EXPECT_EQ(ResError(), noErr);
    CloseResFile(ref);
    EXPECT_EQ(ResError(), noErr);
    return file;
}

TEST(ResourceManager, WrittenForkReadsBack)
{
    fs::path file = MakeFork("a");
    EXPECT_TRUE(fs::exists(file.string() + ".#res"));
    FInfo info{};
    FSSpec spec = SpecOf(file);
    ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
    EXPECT_EQ(info.fdType, FourCharCode("MPRF"));

    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(ref, kResFileNotOpened);
    EXPECT_EQ(CurResFile(), ref);
    EXPECT_EQ(Count1Types(), 3);
    EXPECT_EQ(Count1Resources(kTEXT), 2);
    Handle h = Get1Resource(kTEXT, 128);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(*h, GetHandleSize(h)), "hello");
    EXPECT_EQ(Get1Resource(kTEXT, 128), h);  // the same handle while it is loaded
    ResID id = 0;
    ResType type = 0;
    Str255 name;
    GetResInfo(h, &id, &type, name);
    EXPECT_EQ(id, 128);
    EXPECT_EQ(type, kTEXT);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Greeting");
    EXPECT_EQ(HomeResFile(h), ref);
    Str255 lookFor;
    // The stored name is "Greeting", so this lookup succeeds only if case is ignored.
    PName("greeting", lookFor);
    EXPECT_EQ(Get1NamedResource(kTEXT, lookFor), h);
    // Indexes start at 1. With two TEXT resources, 2 is the last valid index and 3 must give null
    // with resNotFound.
    Handle byIndex = Get1IndResource(kTEXT, 2);
    ASSERT_NE(byIndex, nullptr);
    EXPECT_EQ(std::string(*byIndex, GetHandleSize(byIndex)), "world");
    EXPECT_EQ(Get1IndResource(kTEXT, 3), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
    Handle data = Get1Resource(kDATA, -5);
    EXPECT_EQ(BytesOf(data), (std::vector<UInt8>{1, 2, 3, 4}));
    EXPECT_EQ(Get1Resource(kDATA, 5), nullptr);
    EXPECT_EQ(ResError(), resNotFound);

    Str255 s;
    GetIndString(s, 200, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), "second");
    // The list holds two strings, so 3 is past its end and 0 is before its start. Both, like a
    // list that does not exist, give an empty string. The buffer still holds "second" here, so a
    // zero length shows it was overwritten.
    GetIndString(s, 200, 3);
    EXPECT_EQ(s[0], 0);
    GetIndString(s, 200, 0);
    EXPECT_EQ(s[0], 0);
    GetIndString(s, 999, 1);
    EXPECT_EQ(s[0], 0);

    // Read-only: changes are refused.
    Handle refused = HandleOf(std::string("x"));
    AddResource(refused, kTEXT, 300, nullptr);
    EXPECT_EQ(ResError(), wrPermErr);
    // A refused AddResource leaves the handle with the caller, who must dispose of it.
    DisposeHandle(refused);
    ChangedResource(h);
    EXPECT_EQ(ResError(), wrPermErr);
    CloseResFile(ref);
    EXPECT_EQ(CurResFile(), kResFileNotOpened);
}

TEST(ResourceManager, ChainSearchAndCurrentFile)
{
    FSSpec a = SpecOf(MakeFork("a"));
    fs::path bPath = velto::test::TestHome() / "b";
    FSSpec b = SpecOf(bPath);
    FSpCreateResFile(&b, 0, 0, smSystemScript);
    // The order of opening sets the chain: b is opened last, so it is searched first and becomes
    // the current file, with a below it.
    ResFileRefNum ra = FSpOpenResFile(&a, fsRdPerm);
    ResFileRefNum rb = FSpOpenResFile(&b, fsRdWrPerm);
    ASSERT_NE(rb, kResFileNotOpened);
    AddResource(HandleOf(std::string("from b")), kTEXT, 128, nullptr);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_EQ(CurResFile(), rb);

    Handle top = GetResource(kTEXT, 128);
    EXPECT_EQ(std::string(*top, GetHandleSize(top)), "from b");
    Handle below = GetResource(kTEXT, 129);  // only in a, found down the chain
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(HomeResFile(below), ra);
    EXPECT_EQ(Get1Resource(kTEXT, 129), nullptr);
    // Counting down the chain adds up both files, 1 in b and 2 in a, even though ID 128 occurs in
    // each. Types are counted once: b's TEXT is already among a's three, so CountTypes stays at 3.
    EXPECT_EQ(CountResources(kTEXT), 3);
    EXPECT_EQ(Count1Resources(kTEXT), 1);
    EXPECT_EQ(CountTypes(), 3);

    // From a, the file above is out of sight.
    UseResFile(ra);
    Handle own = GetResource(kTEXT, 128);
    EXPECT_EQ(std::string(*own, GetHandleSize(own)), "hello");
    EXPECT_EQ(CountResources(kTEXT), 2);
    // A reference number that is not open sets an error and leaves the current file as it was.
    UseResFile(12345);
    EXPECT_EQ(ResError(), resFNotFound);
    EXPECT_EQ(CurResFile(), ra);

    UseResFile(rb);
    // With b current, 129 is in use only in a, further down the chain. The new ID must avoid it
    // too, or b would hide a's resource.
    ResID fresh = UniqueID(kTEXT);
    EXPECT_GE(fresh, 128);
    EXPECT_NE(fresh, 129);
    CloseResFile(rb);  // closing the current file makes the one below current
    EXPECT_EQ(CurResFile(), ra);
    CloseResFile(ra);

    // b was changed: closing wrote it.
    rb = FSpOpenResFile(&b, fsRdPerm);
    Handle kept = Get1Resource(kTEXT, 128);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::string(*kept, GetHandleSize(kept)), "from b");
    CloseResFile(rb);
}

TEST(ResourceManager, RemoveDetachReleaseAndLoad)
{
    FSSpec spec = SpecOf(MakeFork("a"));
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    Handle h = Get1Resource(kTEXT, 129);
    // Removal takes the resource out of the file's map but leaves its handle alive, so the handle
    // must be disposed by hand.
    RemoveResource(h);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(Get1Resource(kTEXT, 129), nullptr);
    DisposeHandle(h);  // the caller owns a removed resource

    Handle detached = Get1Resource(kDATA, -5);
    // Detaching cuts the tie between handle and file but keeps the resource in the fork. The next
    // Get1Resource therefore loads a second, separate handle, and the resource is still counted
    // after the file is reopened.
    DetachResource(detached);
    EXPECT_EQ(HomeResFile(detached), kResFileNotOpened);
    Handle again = Get1Resource(kDATA, -5);
    EXPECT_NE(again, detached);

    Handle released = Get1Resource(kTEXT, 128);
    ReleaseResource(released);
    EXPECT_EQ(ResError(), noErr);

    // With loading off, a lookup gives a handle without data. The resource had to be released
    // first, or the loaded handle would be found instead. The switch affects all later lookups, so
    // it is turned on again at once.
    SetResLoad(false);
    Handle empty = Get1Resource(kTEXT, 128);
    SetResLoad(true);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(*empty, nullptr);
    // The size comes from the fork, as nothing is in memory yet: 5 bytes for "hello".
    EXPECT_EQ(GetResourceSizeOnDisk(empty), 5);
    LoadResource(empty);
    EXPECT_EQ(std::string(*empty, GetHandleSize(empty)), "hello");

    // A resource handle disposed directly is forgotten, not left dangling.
    DisposeHandle(Get1Resource(kSTRL, 200));
    Handle fresh = Get1Resource(kSTRL, 200);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetHandleSize(fresh), 2 + 6 + 7);

    UpdateResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    CloseResFile(ref);
    EXPECT_EQ(GetHandleSize(detached), 4);  // a detached handle outlives its file
    DisposeHandle(detached);

    ref = FSpOpenResFile(&spec, fsRdPerm);
    // Of the two TEXT resources only 128 is left, while the detached DATA resource is still there.
    EXPECT_EQ(Count1Resources(kTEXT), 1);
    EXPECT_EQ(Count1Resources(kDATA), 1);
    CloseResFile(ref);
}

TEST(ResourceManager, ChangedResourcesAreWrittenAndUntouchedOnesKeepTheirBytes)
{
    FSSpec spec = SpecOf(MakeFork("a"));
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    Handle h = Get1Resource(kTEXT, 128);
    // This changes only the bytes in memory, from 5 to 12. ChangedResource marks the resource, and
    // without that mark WriteResource would have nothing to write.
    PtrToXHand("changed text", h, 12);
    ChangedResource(h);
    WriteResource(h);
    EXPECT_EQ(ResError(), noErr);
    Str255 newName;
    PName("Renamed", newName);
    // The new ID replaces the old one, so after reopening 129 must be gone and 130 must carry the
    // new name.
    SetResInfo(Get1Resource(kTEXT, 129), 130, newName);
    CloseResFile(ref);

    ref = FSpOpenResFile(&spec, fsRdPerm);
    Handle back = Get1Resource(kTEXT, 128);
    EXPECT_EQ(std::string(*back, GetHandleSize(back)), "changed text");
    EXPECT_EQ(Get1Resource(kTEXT, 129), nullptr);
    Handle renamed = Get1Resource(kTEXT, 130);
    ASSERT_NE(renamed, nullptr);
    Str255 name;
    // Null may be passed for the parts of the answer that are not wanted.
    GetResInfo(renamed, nullptr, nullptr, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Renamed");
    EXPECT_EQ(BytesOf(Get1Resource(kDATA, -5)), (std::vector<UInt8>{1, 2, 3, 4}));
    CloseResFile(ref);
}

// Filters convert on load and convert a copy on write, so the handle stays native.
int gLoads = 0;
// The filter counts its calls by direction, so the test can tell a conversion on load from one on
// write.
int gWrites = 0;
bool gFailWrites = false;

// Swaps the two bytes of each pair. The swap undoes itself, so the same loop serves both
// directions and currentlyNative only picks the counter and allows the forced failure. The two
// error codes differ so that the test can tell which refusal came back through ResError.
OSErr SwapPairs(Handle h, Boolean currentlyNative)
{
    (currentlyNative ? gWrites : gLoads)++;
    if (currentlyNative && gFailWrites)
        return -4940;
    Size n = GetHandleSize(h);
    if (n % 2)
        return -4941;
    for (Size i = 0; i + 1 < n; i += 2)
        std::swap((*h)[i], (*h)[i + 1]);
    return noErr;
}

TEST(ResourceManager, FiltersOnLoadAndWrite)
{
    // The filter must be registered before MakeFork, or the bytes would be stored unswapped and
    // the first load would turn 1, 2, 3, 4 into 2, 1, 4, 3.
    ASSERT_EQ(RegisterResourceEndianFilter(kDATA, SwapPairs), noErr);
    fs::path file = MakeFork("a");  // written through the filter: stored as 2,1,4,3
    EXPECT_EQ(gWrites, 1);
    FSSpec spec = SpecOf(file);
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    Handle h = Get1Resource(kDATA, -5);
    EXPECT_EQ(gLoads, 1);
    EXPECT_EQ(BytesOf(h), (std::vector<UInt8>{1, 2, 3, 4}));
    ChangedResource(h);
    UpdateResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_EQ(BytesOf(h), (std::vector<UInt8>{1, 2, 3, 4}));  // still native
    // This copy of the fork is the reference for the two failed writes below; each must leave the
    // file equal to it byte for byte.
    std::vector<UInt8> onDisk = ReadFileBytesAll(file.string() + ".#res");

    // A write that its filter refuses fails and leaves the fork on disk as it was.
    gFailWrites = true;
    ChangedResource(h);
    UpdateResFile(ref);
    EXPECT_EQ(ResError(), -4940);
    EXPECT_EQ(ReadFileBytesAll(file.string() + ".#res"), onDisk);
    gFailWrites = false;

    // So does a write that runs out of memory.
    ToolboxTestSetFreeMemory(0);
    // The resource is not marked again: the refused write has left the change pending, so this
    // call tries once more and fails for lack of memory. The last call, with the limit lifted,
    // then succeeds.
    UpdateResFile(ref);
    EXPECT_EQ(ResError(), memFullErr);
    ToolboxTestSetFreeMemory(-1);
    EXPECT_EQ(ReadFileBytesAll(file.string() + ".#res"), onDisk);
    UpdateResFile(ref);
    EXPECT_EQ(ResError(), noErr);
    CloseResFile(ref);

    // A resource its filter refuses does not load.
    Handle odd = nullptr;
    ref = FSpOpenResFile(&spec, fsRdWrPerm);
    // No filter is registered for this type yet, so the three bytes are stored as they are. Once
    // SwapPairs is registered, their odd length makes it refuse them on load.
    AddResource(odd = HandleOf(std::vector<UInt8>{9, 9, 9}), FourCharCode("ODDS"), 1, nullptr);
    UpdateResFile(ref);
    CloseResFile(ref);
    RegisterResourceEndianFilter(FourCharCode("ODDS"), SwapPairs);
    ref = FSpOpenResFile(&spec, fsRdPerm);
    EXPECT_EQ(Get1Resource(FourCharCode("ODDS"), 1), nullptr);
    EXPECT_EQ(ResError(), -4941);
    CloseResFile(ref);
    // A null filter removes the registration. Without this, later tests in the same process would
    // have their DATA resources swapped as well.
    RegisterResourceEndianFilter(FourCharCode("ODDS"), nullptr);
    RegisterResourceEndianFilter(kDATA, nullptr);
}

TEST(ResourceManager, OpeningFailures)
{
    FSSpec missing = SpecOf(velto::test::TestHome() / "missing");
    EXPECT_EQ(FSpOpenResFile(&missing, fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), fnfErr);
    fs::path plain = velto::test::TestHome() / "plain";
    WriteFileBytesAll(plain, {1, 2, 3});
    FSSpec spec = SpecOf(plain);
    EXPECT_EQ(FSpOpenResFile(&spec, fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), eofErr);  // no fork
    WriteFileBytesAll(plain.string() + ".#res", {});
    EXPECT_EQ(FSpOpenResFile(&spec, fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), eofErr);  // an empty fork
    // Eight bytes are too few for the 16-byte fork header. The two offsets they hold, 256 for the
    // data and 4096 for the map, also lie far outside the file.
    WriteFileBytesAll(plain.string() + ".#res", {0, 0, 1, 0, 0, 0, 0x10, 0});
    EXPECT_EQ(FSpOpenResFile(&spec, fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), mapReadErr);
    FSpCreateResFile(&spec, 0, 0, smSystemScript);  // a damaged fork is never replaced
    EXPECT_EQ(ResError(), dupFNErr);
    WriteFileBytesAll(plain.string() + ".#res", {});
    FSpCreateResFile(&spec, 0, 0, smSystemScript);  // an empty one may be
    EXPECT_EQ(ResError(), noErr);
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdPerm);
    EXPECT_NE(ref, kResFileNotOpened);
    EXPECT_EQ(Count1Types(), 0);
    CloseResFile(ref);
    // The fork created above has no resources but does have a header and a map, so it is no longer
    // empty and a second create is refused.
    FSpCreateResFile(&spec, 0, 0, smSystemScript);
    EXPECT_EQ(ResError(), dupFNErr);
}

// A fork with a reference list that every type of a long type list points at: its entries
// would multiply far beyond the file's size.
TEST(ResourceManager, SharedReferenceListsAreRefused)
{
    std::vector<UInt8> fork(256, 0);
    // Fork headers are stored with the high byte first, whatever the machine's own order.
    auto put32 = [&](size_t at, UInt32 v) {
        fork[at] = static_cast<UInt8>(v >> 24);
        fork[at + 1] = static_cast<UInt8>(v >> 16);
        fork[at + 2] = static_cast<UInt8>(v >> 8);
        fork[at + 3] = static_cast<UInt8>(v);
    };
    // One resource of 4 bytes at data offset 0.
    std::vector<UInt8> data = {0, 0, 0, 4, 'a', 'b', 'c', 'd'};
    const UInt16 types = 2000;
    // The map starts with a 28-byte header. Bytes 24 and 25 hold the offset of the type list from
    // the map's start, here 28, directly behind the header.
    std::vector<UInt8> map(28, 0);
    map[24] = 0;
    map[25] = 28;
    // Reference lists are addressed from the start of the type list: 2 bytes of count and 2000
    // entries of 8 bytes make 16002, which still fits the 16-bit field.
    size_t refOffset = 2 + 8 * types;
    // The format stores counts less one, so 2000 types are written as 1999, or 07 CF.
    map.push_back(static_cast<UInt8>((types - 1) >> 8));
    map.push_back(static_cast<UInt8>(types - 1));
    for (UInt16 t = 0; t < types; ++t) {
        // Counting up from "AAAA" gives each entry a different type code, while all of them get
        // the same reference offset.
        UInt32 code = 0x41414141u + t;
        for (int k = 3; k >= 0; --k)
            map.push_back(static_cast<UInt8>(code >> (8 * k)));
        map.push_back(0xFF);  // 65536 references each
        map.push_back(0xFF);
        map.push_back(static_cast<UInt8>(refOffset >> 8));
        map.push_back(static_cast<UInt8>(refOffset));
    }
    // One list of 65536 references at 12 bytes each takes 786432 bytes. Shared by 2000 types it
    // would stand for 131072000 resources, from a file of about 800 KB.
    map.resize(map.size() + 12 * 65536, 0);
    // A name offset of FFFF marks a reference without a name. The data offset stays zero, so every
    // reference points at the one resource.
    for (size_t r = 0; r < 65536; ++r)
        map[28 + refOffset + 12 * r + 2] = map[28 + refOffset + 12 * r + 3] = 0xFF;
    size_t nameList = map.size();
    map[26] = static_cast<UInt8>(nameList >> 8);
    map[27] = static_cast<UInt8>(nameList);
    // The header gives the data offset, map offset, data length and map length: 256, 264, 8 and
    // the size of the map. They agree with the file, so the refusal must come from the lists.
    put32(0, 256);
    put32(4, static_cast<UInt32>(256 + data.size()));
    put32(8, static_cast<UInt32>(data.size()));
    put32(12, static_cast<UInt32>(map.size()));
    fork.insert(fork.end(), data.begin(), data.end());
    fork.insert(fork.end(), map.begin(), map.end());
    fs::path file = velto::test::TestHome() / "shared";
    WriteFileBytesAll(file, {});
    WriteFileBytesAll(file.string() + ".#res", fork);
    FSSpec spec = SpecOf(file);
    EXPECT_EQ(FSpOpenResFile(&spec, fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), mapReadErr);
}

}  // namespace
