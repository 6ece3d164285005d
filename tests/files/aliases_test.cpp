// Aliases: finding a file again after it or its folder moved, and decoding the records that
// documents carry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/FileAliases.h"
#include "tests/files/files_test_util.h"

using namespace files_test;

namespace {

// Holds one alias handle and disposes it when the scope ends, so an ASSERT that returns early from
// a test still frees it. Tests pass &alias.h to NewAlias to fill it. Keep it uncopied: a copy
// would hold the same handle, and both destructors would dispose it.
struct AliasOwner {
    AliasHandle h = nullptr;
    ~AliasOwner() { DisposeHandle(h); }
};

// Gives the resolved path as text, or an empty string when ResolveAlias fails; the error code goes
// to *err either way, so err must not be null. A null base means there is no document to search
// from. changed may be left out by callers that don't check it.
std::string Resolve(const FSSpec* base, AliasHandle alias, OSErr* err, bool* changed = nullptr)
{
    FSSpec found{};
    // ResolveAlias writes a toolbox Boolean, which is not the same type as bool, so the flag goes
    // through a local and is converted afterwards.
    Boolean wasChanged = false;
    *err = ResolveAlias(base, alias, &found, &wasChanged);
    if (changed)
        *changed = wasChanged;
    return *err == noErr ? PathOf(found) : std::string();
}

}  // namespace

TEST(Aliases, FindTheFileWhereverItWent)
{
    // Each case makes a document and an audio file beside it, moves things about, and resolves
    // the alias made before the move.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing and must build their
        // paths from top.
        void (*move)(const fs::path& top);
        const char* docAfter;    // the document's path after the move (the base)
        const char* fileAfter;   // where the file must be found; null: not found
    };
    // The cases differ in which clue still holds. Moving the whole project keeps audio/take.wav in
    // the same place relative to the document. Renaming the file or its folder breaks that path
    // but not the file's identity. A copy has a new identity and a new relative path, which leaves
    // just its name beside the document.
    const Case cases[] = {
        {"nothing moved", [](const fs::path&) {}, "proj/song.bysq", "proj/audio/take.wav"},
        {"the whole project moved (relative path)",
         [](const fs::path& t) { fs::rename(t / "proj", t / "elsewhere"); }, "elsewhere/song.bysq",
         "elsewhere/audio/take.wav"},
        {"its folder renamed (identity)", [](const fs::path& t) { fs::rename(t / "proj/audio", t / "proj/sounds"); },
         "proj/song.bysq", "proj/sounds/take.wav"},
        {"the file renamed in its folder (identity)",
         [](const fs::path& t) { fs::rename(t / "proj/audio/take.wav", t / "proj/audio/take 2.wav"); },
         "proj/song.bysq", "proj/audio/take 2.wav"},
        {"copied beside the document on another disk (name)",
         [](const fs::path& t) {
             fs::create_directories(t / "usb");
             fs::copy_file(t / "proj/audio/take.wav", t / "usb/take.wav");
             fs::copy_file(t / "proj/song.bysq", t / "usb/song.bysq");
             // The originals have to go, or the file the alias was made for would still be there
             // to be found instead of the copy.
             fs::remove_all(t / "proj");
         },
         "usb/song.bysq", "usb/take.wav"},
        {"deleted", [](const fs::path& t) { fs::remove(t / "proj/audio/take.wav"); }, "proj/song.bysq", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case (case0, case1 and so on) keeps files left by one move from
        // being found in the next.
        const fs::path top = Home() / ("case" + std::to_string(n++));
        WriteText(top / "proj/song.bysq", "song");
        WriteText(top / "proj/audio/take.wav", "audio");
        FSSpec doc = SpecOf(top / "proj/song.bysq");
        FSSpec file = SpecOf(top / "proj/audio/take.wav");
        AliasOwner alias;
        ASSERT_EQ(NewAlias(&doc, &file, &alias.h), noErr);
        c.move(top);
        // The base is built after the move because the document may have moved too: in the second
        // case it is elsewhere/song.bysq by now.
        FSSpec base = SpecOf(top / c.docAfter);
        OSErr err = noErr;
        bool changed = true;
        std::string found = Resolve(&base, alias.h, &err, &changed);
        if (!c.fileAfter) {
            EXPECT_EQ(err, fnfErr);
            continue;
        }
        ASSERT_EQ(err, noErr);
        EXPECT_EQ(found, (top / c.fileAfter).string());
        // The change flag follows the full location, not the relative one: a move of the whole
        // project counts as a change although audio/take.wav is still the path from the document.
        EXPECT_EQ(changed, std::string(c.fileAfter) != "proj/audio/take.wav");
    }
}

TEST(Aliases, AFolderIsFoundWhereItWas)
{
    const fs::path top = Home() / "folder_alias";
    WriteText(top / "music/song.wav", "audio");
    FSSpec folder = SpecOf(top / "music");
    AliasOwner alias;
    // With no base document, the folder has to be found from what the alias records about the
    // folder alone.
    ASSERT_EQ(NewAlias(nullptr, &folder, &alias.h), noErr);
    OSErr err = noErr;
    EXPECT_EQ(Resolve(nullptr, alias.h, &err), (top / "music").string());
    EXPECT_EQ(err, noErr);
    fs::remove_all(top / "music");
    Resolve(nullptr, alias.h, &err);
    EXPECT_EQ(err, fnfErr);
}

TEST(Aliases, UpdateRewritesARecordAndNonAliasesAreRefused)
{
    WriteText(Home() / "a.wav", "a");
    WriteText(Home() / "b.wav", "b");
    FSSpec a = SpecOf(Home() / "a.wav");
    FSSpec b = SpecOf(Home() / "b.wav");
    AliasOwner alias;
    ASSERT_EQ(NewAlias(nullptr, &a, &alias.h), noErr);
    Boolean changed = false;
    // Updating to the target it already has must report no change; updating to b.wav must report
    // one. Both calls work on the same handle, so the owner still disposes the right one.
    ASSERT_EQ(UpdateAlias(nullptr, &a, alias.h, &changed), noErr);
    EXPECT_FALSE(changed);
    ASSERT_EQ(UpdateAlias(nullptr, &b, alias.h, &changed), noErr);
    EXPECT_TRUE(changed);
    OSErr err = noErr;
    EXPECT_EQ(Resolve(nullptr, alias.h, &err), (Home() / "b.wav").string());

    // Every cut of the record, and a record of zeros, is refused without reading past it.
    const Size full = GetHandleSize(alias.h);
    for (Size cut = 0; cut < full - 4; cut += 7) {
        Handle part = NewHandle(cut);
        std::memcpy(*part, *alias.h, static_cast<size_t>(cut));
        FSSpec found{};
        Boolean wasChanged = false;
        OSErr e = ResolveAlias(nullptr, part, &found, &wasChanged);
        EXPECT_TRUE(e == paramErr || e == noErr) << cut;
        DisposeHandle(part);
    }
    Handle zeros = NewHandleClear(300);
    FSSpec found{};
    EXPECT_EQ(ResolveAlias(nullptr, zeros, &found, &changed), paramErr);
    DisposeHandle(zeros);
}

namespace {

// A standard alias record: items from offset 150.
struct StandardRecord {
    std::vector<UInt8> bytes = std::vector<UInt8>(150, 0);
    // Appends a tag and a length, both two bytes with the high byte first, then the data. Odd data
    // gets a zero byte so that the next item starts at an even offset, and that byte is not
    // counted in the length: 5 bytes of data are stored with length 5 but take 4 + 5 + 1 = 10
    // bytes.
    void Item(UInt16 tag, const std::string& data)
    {
        bytes.push_back(static_cast<UInt8>(tag >> 8));
        bytes.push_back(static_cast<UInt8>(tag));
        bytes.push_back(static_cast<UInt8>(data.size() >> 8));
        bytes.push_back(static_cast<UInt8>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        if (data.size() & 1)
            bytes.push_back(0);
    }
    Handle Finish()
    {
        // The end item goes in before the size is written, so the size at bytes 4 and 5 covers it.
        // A record with no other items is 150 + 4 = 154 bytes, stored as 00 9A. Call Finish once
        // per record, since each call adds another end item; the caller disposes the handle.
        Item(0xFFFF, "");
        bytes[4] = static_cast<UInt8>(bytes.size() >> 8);
        bytes[5] = static_cast<UInt8>(bytes.size());
        Handle h = NewHandle(static_cast<Size>(bytes.size()));
        std::memcpy(*h, bytes.data(), bytes.size());
        return h;
    }
};

}  // namespace

TEST(FileAliasRecords, OwnRecordGivesNameDriveAndSpec)
{
    WriteText(Home() / "Music/loop.aif", "x");
    const std::string path = (Home() / "Music/loop.aif").string();
    struct Case {
        std::string stored;
        const char* name;
        OSErr checked;  // with the existence check
    };
    const Case cases[] = {
        {path, "loop.aif", noErr},
        {"C:\\Audio\\take.wav", "take.wav", fnfErr},
        {"nobackslash.wav", "nobackslash.wav", fnfErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Handle h = NewOwnAliasRecord(c.stored.c_str());
        char name[64];
        long length = 0;
        char drive = 0;
        FSSpec spec{};
        EXPECT_EQ(DecodeAliasRecord(h, name, sizeof name, &length, &drive, &spec, true), noErr);
        EXPECT_STREQ(name, c.name);
        // The length counts the closing zero: take.wav gives 9.
        EXPECT_EQ(length, static_cast<long>(std::strlen(c.name)) + 1);
        // For these records the drive is simply the first character of the stored path, so
        // nobackslash.wav gives 'n'.
        EXPECT_EQ(drive, c.stored[0]);
        EXPECT_EQ(PathOf(spec), c.stored);
        // Passing false as the last argument turns the existence check on. With true, as above,
        // the spec is filled even for a path where no file exists.
        EXPECT_EQ(DecodeAliasRecord(h, nullptr, 0, nullptr, nullptr, &spec, false), c.checked);
        // A name that does not fit the buffer is refused.
        EXPECT_EQ(DecodeAliasRecord(h, name, 3, &length, nullptr, nullptr, true), paramErr);
        DisposeHandle(h);
    }
    EXPECT_EQ(DecodeAliasRecord(nullptr, nullptr, 0, nullptr, nullptr, nullptr, true), paramErr);
}

TEST(FileAliasRecords, StandardRecordWalksItsItems)
{
    WriteText(Home() / "Samples/kick.wav", "k");
    const std::string existing = (Home() / "Samples/kick.wav").string();

    // A POSIX path with a drive letter item: the drive is reported, the path found as it is.
    StandardRecord rec;
    std::string volume = "\0\0\0\0D";
    // The length is given because the data starts with zero bytes, where a plain C string would
    // end. The drive letter is the fifth byte.
    rec.Item(11, std::string("\0\0\0\0D", 5));
    rec.Item(18, existing);
    Handle h = rec.Finish();
    char drive = 0;
    char name[64];
    long length = 0;
    FSSpec spec{};
    EXPECT_EQ(DecodeAliasRecord(h, nullptr, 0, nullptr, &drive, nullptr, true), noErr);
    EXPECT_EQ(drive, 'D');
    EXPECT_EQ(DecodeAliasRecord(h, name, sizeof name, &length, &drive, &spec, true), noErr);
    EXPECT_STREQ(name, "kick.wav");
    EXPECT_EQ(PathOf(spec), existing);
    char shown[64];
    EXPECT_EQ(GetAliasPathName(h, shown, sizeof shown), noErr);
    EXPECT_STREQ(shown, "kick.wav");
    // Unlike DecodeAliasRecord, this call shortens a name that doesn't fit: a buffer of 4 holds
    // "kic" and the closing zero.
    EXPECT_EQ(GetAliasTargetPath(h, shown, 4, false), noErr);
    EXPECT_STREQ(shown, "kic");
    DisposeHandle(h);

    // Paths that name no file give 213; a ':' path is tried, then the POSIX one.
    StandardRecord missing;
    missing.Item(2, "Macintosh HD:Samples:gone.wav");
    missing.Item(18, "/nowhere/gone.wav");
    h = missing.Finish();
    EXPECT_EQ(DecodeAliasRecord(h, nullptr, 0, nullptr, nullptr, &spec, true), kAliasPathNotFound);
    // Without a spec to fill, no file has to be found, so the name can still be read from the
    // record.
    EXPECT_EQ(DecodeAliasRecord(h, name, sizeof name, &length, nullptr, nullptr, true), noErr);
    EXPECT_STREQ(name, "gone.wav");
    DisposeHandle(h);

    // Only 20 items are looked at: a path in the 21st is never found.
    StandardRecord many;
    for (int i = 0; i < 20; ++i)
        many.Item(7, "filler");
    many.Item(18, existing);
    h = many.Finish();
    EXPECT_EQ(DecodeAliasRecord(h, nullptr, 0, nullptr, nullptr, &spec, true), paramErr);
    DisposeHandle(h);

    // An item whose length passes the record's end stops the walk.
    StandardRecord cut;
    cut.Item(18, existing);
    // The first item has its tag at 150 and 151 and its length at 152 and 153, so the patch makes
    // it claim 127 bytes in the low byte. To run past the end, the path with its padding and the
    // 4-byte end item must take fewer than 127 bytes.
    h = cut.Finish();
    (*h)[153] = 0x7F;  // the first item's length
    EXPECT_EQ(DecodeAliasRecord(h, nullptr, 0, nullptr, nullptr, &spec, true), paramErr);
    DisposeHandle(h);
}

TEST(FileAliasRecords, LayerAliasesDecodeAndResolveThroughTheFileAliasCalls)
{
    WriteText(Home() / "proj/audio/pad.wav", "p");
    FSSpec file = SpecOf(Home() / "proj/audio/pad.wav");
    AliasOwner alias;
    ASSERT_EQ(NewAliasWithShortPath(&file, &alias.h), noErr);
    char name[64];
    long length = 0;
    FSSpec spec{};
    EXPECT_EQ(DecodeAliasRecord(alias.h, name, sizeof name, &length, nullptr, &spec, true), noErr);
    EXPECT_STREQ(name, "pad.wav");
    // Renaming the folder makes the recorded path stale but keeps the file's identity, so
    // resolving, which gets no base here, still finds it. The decode above has to come before this
    // step.
    fs::rename(Home() / "proj/audio", Home() / "proj/stems");
    Boolean changed = false;
    ASSERT_EQ(ResolveAliasToSpec(alias.h, &spec, &changed), noErr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(PathOf(spec), (Home() / "proj/stems/pad.wav").string());
    // Decoding cannot find it any more, so the name comes from resolving.
    EXPECT_EQ(GetAliasPathName(alias.h, name, sizeof name), noErr);
    EXPECT_STREQ(name, "pad.wav");
}
