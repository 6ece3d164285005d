// The plug-in database and its cache: the cache file's formats, names and backups, the lookup
// and store of a record's entry, and the folder walk that builds the database.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/PluginCache.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginProbe.h"
#include "songdb/SongModel.h"
#include "tests/plugins/plugin_test_util.h"
#include "tests/shell/shell_test_util.h"

namespace fs = std::filesystem;
using namespace plugin_test;

namespace {

// Puts real files under a home folder and runs the plug-in cache and search on them. Most tests
// place plug-in files below the folder VST_PATH names, run a search, read the records back through
// the free functions, then load the cache file to see what was stored. The records and counters
// are global, so a record pointer is looked up again after a search. Later tests edit the cache on
// disk between two searches, because a search takes its knowledge from the file and not from a
// handle the test holds.
class PluginDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs, which is why the
        // member starts as "not opened".
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        // The cache warning is shown once and then held back. Without this reset, a test that
        // counts alerts would depend on which tests ran before it.
        ResetPluginCacheWarnings();
        vst_ = Home() / "plugins" / "vst";
        fs::create_directories(vst_);
        // The environment belongs to the whole process, so each test sets both paths again. The
        // final 1 replaces a value that is already there, and the CLAP path names a folder that is
        // not created here, so only tests that set it themselves find CLAP files.
        setenv("VST_PATH", vst_.c_str(), 1);
        setenv("CLAP_PATH", (Home() / "no-clap").c_str(), 1);
    }
    void TearDown() override
    {
        // The records are reached without any object of this fixture, so they would outlast it and
        // show up in the next test.
        DisposePluginDatabase();
        CloseResFile(fork_);
    }
    // The database's names in its order.
    static std::vector<std::string> Names()
    {
        // The order is the database's own. Tests that care only about which plug-ins were found
        // sort the result first.
        std::vector<std::string> out;
        for (SInt32 i = 0; i < PluginCount(); ++i) out.push_back(PluginInfoName(PluginInfoAt(i)));
        return out;
    }
    static const PluginInfo* Named(const std::string& name)
    {
        // The comparison is exact and includes any vendor prefix, as in "Maker-Synth". When two
        // records share a name the first one is returned, and nullptr means none was found.
        for (SInt32 i = 0; i < PluginCount(); ++i)
            if (PluginInfoName(PluginInfoAt(i)) == name) return PluginInfoAt(i);
        return nullptr;
    }
    ResFileRefNum fork_ = kResFileNotOpened;
    fs::path vst_;
};

// Builds a zeroed record with a Pascal name: the length in byte 0, the text from byte 1, no
// terminator. The prefix length covers the vendor and its dash, so "Maker-Synth" goes with 6 and
// leaves "Synth" as the part after it.
PluginInfo InfoNamed(const std::string& name, UInt8 prefixLength = 0, UInt8 type = kPluginTypeVst)
{
    PluginInfo info{};
    info.name[0] = static_cast<UInt8>(name.size());
    std::memcpy(info.name + 1, name.data(), name.size());
    info.prefixLength = prefixLength;
    info.type = type;
    return info;
}

}  // namespace

TEST_F(PluginDatabaseTest, CacheFileFormatsReadAsWholeRecordsWithTheirTextsLimited)
{
    // The claimed bytes are what the file says it holds, while the records are what is really
    // written. Keeping the two apart lets a case make them disagree.
    struct Case {
        const char* what;
        UInt32 version;
        size_t recordSize, records, claimedBytes, expected;
    };
    // The count is the smaller of claim and content, in whole records. A claim of 10000 over two
    // records gives 2; a claim of 277 bytes over three gives 2, as 277 / 136 leaves 5 over; two
    // records less 40 bytes leave 232, which is 1 whole record.
    const Case cases[] = {
        {"version 1 widens 128-byte records", 1, 128, 3, 3 * 128, 3},
        {"version 2 as it stands", 2, 136, 3, 3 * 136, 3},
        {"a count beyond the file is cut to whole records", 2, 136, 2, 10000, 2},
        {"a count short of the file is honoured", 2, 136, 3, 2 * 136 + 5, 2},
        {"a half record at the end is dropped", 2, 136, 2, 2 * 136, 1},
        {"another version is an empty cache", 3, 136, 2, 2 * 136, 0},
    };
    for (const Case& c : cases) {
        std::vector<UInt8> file = CacheFileBytes(c.version, c.claimedBytes, c.records, c.recordSize);
        // The word "half" in the case's description switches the cut on, so rewording that text
        // would change what is tested.
        if (std::strstr(c.what, "half")) file.resize(file.size() - 40);
        Handle h = ParsePluginCache(file.data(), file.size());
        ASSERT_EQ(CacheRecordCount(h), static_cast<SInt32>(c.expected)) << c.what;
        for (SInt32 i = 0; i < CacheRecordCount(h); ++i) {
            const PluginCacheRecord* r = CacheRecordAt(h, i);
            // The ids rise from 0x1000 in file order, so this also shows that no record is skipped
            // or moved while reading.
            EXPECT_EQ(r->uniqueId, 0x1000u + static_cast<UInt32>(i)) << c.what;
            // The shorter version 1 record brings no file time, and it reads as zero.
            EXPECT_EQ(r->fileTime, c.version == 1 ? 0.0 : 77.5) << c.what;
            // The file claims 200 characters; the record holds at most 31.
            EXPECT_EQ(r->category[0], 31) << c.what;
        }
        DisposeHandle(h);
    }
    // No data at all gives a null handle, not an empty one.
    EXPECT_EQ(ParsePluginCache(nullptr, 0), nullptr);
}

TEST_F(PluginDatabaseTest, OlderCacheNamesAreTriedInTurnAndTheOldestIsKeptAside)
{
    // One record of 136 bytes, with a claim that matches it. The tests tell cache files apart by
    // their record counts.
    const std::vector<UInt8> bytes = CacheFileBytes(2, 136, 1, 136);
    WriteBytes(PluginCacheSpec(3, true), bytes);
    // Starting from a non-zero value proves that the load itself sets the error to 0.
    OSErr err = 1;
    Handle h = LoadPluginCache(&err, false);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(CacheRecordCount(h), 1);
    // Name 0 is the current cache and higher numbers are older names. Reading from this oldest one
    // renames it, so the records now live in the handle and in the ".old" copy until a whole write
    // makes the current file.
    EXPECT_FALSE(fs::exists(PluginCacheSpec(3)));
    EXPECT_TRUE(fs::exists(PluginCacheSpec(3) + ".old"));
    // The next whole write makes the current file, which is read from then on.
    ASSERT_EQ(WritePluginCache(h, -1), 0);
    DisposeHandle(h);
    // The older name gets two records and the current file has one, so the count alone tells which
    // file a load has read.
    WriteBytes(PluginCacheSpec(1), CacheFileBytes(2, 2 * 136, 2, 136));
    h = LoadPluginCache(&err, false);
    EXPECT_EQ(CacheRecordCount(h), 1);
    DisposeHandle(h);
    fs::remove(PluginCacheSpec(0));
    h = LoadPluginCache(&err, false);
    EXPECT_EQ(CacheRecordCount(h), 2) << "the next older name is used while the current is missing";
    DisposeHandle(h);
}

TEST_F(PluginDatabaseTest, AnUnreadableCacheWarnsOnceAndIsNeverWrittenOver)
{
    fs::create_directories(PluginCacheSpec(0));  // a folder where the file should be
    gSongAlertCount = 0;
    OSErr err = 0;
    // The load returns a null handle and an error, which sets this apart from a cache that is
    // merely empty.
    EXPECT_EQ(LoadPluginCache(&err, false), nullptr);
    EXPECT_NE(err, 0);
    // The second failure is there only to show that the alert count stays at 1.
    LoadPluginCache(&err, false);
    EXPECT_EQ(gSongAlertCount, 1u);
    EXPECT_STREQ(gLastSongAlert, "Permissions error on OrselTechHost7PluginInfo file");
    Handle one = NewHandleClear(136);
    // The write has to report an error too, otherwise a caller would believe that its records had
    // been kept.
    EXPECT_NE(WritePluginCache(one, -1), 0);
    DisposeHandle(one);
    // A search still lists the plug-in files found.
    TouchPlugin(vst_ / "Gain.so");
    EXPECT_EQ(SearchPlugins(false), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"Gain"});
}

TEST_F(PluginDatabaseTest, OneRecordWritesLandAtTheirPlaceAndBackupsKeepFourStates)
{
    // Index -1 writes the whole handle, any other index writes just that record. The ids 10, 11
    // and 12 make each place recognisable.
    Handle h = NewHandleClear(3 * 136);
    for (SInt32 i = 0; i < 3; ++i) CacheRecordAt(h, i)->uniqueId = 10u + static_cast<UInt32>(i);
    ASSERT_EQ(WritePluginCache(h, -1), 0);
    CacheRecordAt(h, 1)->uniqueId = 99;
    CacheRecordAt(h, 0)->uniqueId = 98;  // not written
    // Both records 0 and 1 differ from the file in memory, but only index 1 is named. The file
    // then holds 10, 99, 12, which shows that the write neither shifts nor refreshes its
    // neighbours.
    ASSERT_EQ(WritePluginCache(h, 1), 0);
    OSErr err;
    Handle back = LoadPluginCache(&err, false);
    ASSERT_EQ(CacheRecordCount(back), 3);
    EXPECT_EQ(CacheRecordAt(back, 0)->uniqueId, 10u);
    EXPECT_EQ(CacheRecordAt(back, 1)->uniqueId, 99u);
    DisposeHandle(back);
    // An appended record is read back before the next whole write.
    SetHandleSize(h, 4 * 136);
    // Growing a handle does not clear the new bytes and may move the block, so the record is
    // zeroed here and its address is fetched afresh.
    std::memset(CacheRecordAt(h, 3), 0, 136);
    CacheRecordAt(h, 3)->uniqueId = 13;
    // Index 3 is one past the file's last record, so this write extends the file instead of
    // replacing something.
    ASSERT_EQ(WritePluginCache(h, 3), 0);
    back = LoadPluginCache(&err, false);
    ASSERT_EQ(CacheRecordCount(back), 4);
    EXPECT_EQ(CacheRecordAt(back, 3)->uniqueId, 13u);
    DisposeHandle(back);
    // -50 is the Toolbox's parameter error: there is nothing to write.
    EXPECT_EQ(WritePluginCache(nullptr, -1), -50);

    // Each backup pushes the earlier ones one number up. After six rounds bu1 holds state 6 and
    // bu4 holds state 3, which is the 7 - n checked below; states 1 and 2 have dropped off the
    // end.
    for (UInt32 state = 1; state <= 6; ++state) {
        CacheRecordAt(h, 0)->uniqueId = state;
        ASSERT_EQ(WritePluginCache(h, -1), 0);
        ASSERT_EQ(BackupPluginCache(), 0);
    }
    for (int n = 1; n <= 4; ++n) {
        const std::vector<UInt8> b = ReadBytes(PluginCacheSpec(0) + "bu" + std::to_string(n));
        Handle r = ParsePluginCache(b.data(), b.size());
        ASSERT_EQ(CacheRecordCount(r), 4) << n;
        EXPECT_EQ(CacheRecordAt(r, 0)->uniqueId, 7u - static_cast<UInt32>(n)) << "bu" << n;
        DisposeHandle(r);
    }
    EXPECT_FALSE(fs::exists(PluginCacheSpec(0) + "bu5"));
    DisposeHandle(h);
    fs::remove(PluginCacheSpec(0));
    EXPECT_NE(BackupPluginCache(), 0) << "no cache, no backup";
}

TEST_F(PluginDatabaseTest, LookupByKeyPrefersTheExactRecordOverA64BitVariant)
{
    Str255 key;
    PluginInfo maker = InfoNamed("Maker-Synth", 6);
    // The key is the name without its vendor prefix, so a plug-in is still found after its vendor
    // text changes. It is also cut to 31 characters, as the 40-character name shows.
    CacheKeyName(maker.name, key, maker.prefixLength);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key + 1), key[0]), "Synth");
    PluginInfo longName = InfoNamed(std::string(40, 'n'));
    CacheKeyName(longName.name, key, 0);
    EXPECT_EQ(key[0], 31);

    // The stored type is one higher than the real one, which leaves 0 free to mean that no type
    // was stored.
    struct Entry {
        const char* name;
        UInt32 typePlusOne;
    };
    struct Case {
        const char* what;
        std::vector<Entry> cache;
        UInt8 infoType;
        SInt32 expected;
    };
    // The expected value is the index of the matching record, or -1. The two orders of "Synth" and
    // "Synth 64" show that the exact name wins wherever it stands, and type 17 in the first case
    // rules out the exact name, so the variant at index 1 is taken.
    const Case cases[] = {
        {"a variant stands in for a record of another type", {{"Synth", 17 + 1}, {"Synth x64", 1}}, kPluginTypeVst, 1},
        {"the exact record wins over a variant", {{"Synth 64", 1}, {"Synth", 1}}, kPluginTypeVst, 1},
        {"the exact record wins over a later variant", {{"Synth", 1}, {"Synth 64", 1}}, kPluginTypeVst, 0},
        {"VST-like types are one kind", {{"Synth", kPluginTypeBridgedVst + 1}}, kPluginTypeVst, 0},
        {"no stored type matches an ordinary plug-in", {{"Synth", 0}}, kPluginTypeVst, 0},
        {"no stored type does not match a shell member", {{"Synth", 0}}, kPluginTypeShellMember, -1},
        {"the key is compared with case", {{"synth", 1}}, kPluginTypeVst, -1},
        {"an empty cache finds nothing", {}, kPluginTypeVst, -1},
    };
    for (const Case& c : cases) {
        // The case without entries passes a null handle, so it covers a cache that does not exist.
        Handle cache = c.cache.empty() ? nullptr : NewHandleClear(static_cast<Size>(c.cache.size() * 136));
        for (size_t i = 0; i < c.cache.size(); ++i) {
            PluginCacheRecord* r = CacheRecordAt(cache, static_cast<SInt32>(i));
            SetPascal(r->name, c.cache[i].name);
            SetPascal(r->category, "Synthesizer");
            r->typePlusOne = c.cache[i].typePlusOne;
            // Every record gets different flags, so the flags copied into the plug-in's info prove
            // which record they came from.
            r->flags = 0x40u + static_cast<UInt32>(i);
        }
        PluginInfo info = InfoNamed("Maker-Synth", 6, c.infoType);
        PluginCacheRecord out;
        // A hit does more than return the index: it also copies the record's values, such as flags
        // and category, into the info passed in.
        const SInt32 got = GetCachedPluginData(cache, &info, &out, nullptr);
        EXPECT_EQ(got, c.expected) << c.what;
        if (got >= 0) {
            EXPECT_EQ(info.flags, 0x40u + static_cast<UInt32>(got)) << c.what;
            EXPECT_EQ(info.category, CategoryIndexOfName("Synthesizer")) << c.what;
        }
        DisposeHandle(cache);
    }
}

TEST_F(PluginDatabaseTest, StoringUpdatesOrAppendsAndLeavesAnotherPluginsIdentityAlone)
{
    Handle cache = NewEmptyHandle();
    PluginInfo synth = InfoNamed("Maker-Synth", 6);
    synth.uniqueId = 0x53796E31;
    synth.useCount = 3;
    synth.category = CategoryIndexOfName("Synthesizer");
    PluginCacheRecord file{};
    file.fileTime = 12.5;
    gPluginSubmenusStale = 0;
    // Mode 'S' stores. "Maker-Synth" is split at its prefix length into the name "Synth" and the
    // vendor "Maker", and the category goes in as text, not as its index.
    ASSERT_EQ(StoreCachedPluginData(&synth, 'S', &file, cache), 0);
    ASSERT_EQ(CacheRecordCount(cache), 1);
    const PluginCacheRecord* r = CacheRecordAt(cache, 0);
    EXPECT_EQ(PascalOf(r->name), "Synth");
    EXPECT_EQ(PascalOf(r->vendor), "Maker");
    EXPECT_EQ(PascalOf(r->category), "Synthesizer");
    EXPECT_EQ(r->uniqueId, 0x53796E31u);
    EXPECT_EQ(r->fileTime, 12.5);
    EXPECT_EQ(r->typePlusOne, 1u);
    // This plug-in has no channels yet, so a new record by itself does not mark the sub-menus
    // stale.
    EXPECT_EQ(gPluginSubmenusStale, 0u);

    // Channels reported for the first time make the chooser's sub-menus stale.
    synth.outputs = 2;
    // The same key finds the record already there, so it is updated in place and the count stays
    // at 1.
    ASSERT_EQ(StoreCachedPluginData(&synth, 'S', nullptr, cache), 0);
    EXPECT_EQ(gPluginSubmenusStale, 1u);
    EXPECT_EQ(CacheRecordAt(cache, 0)->outputs, 2u);
    EXPECT_EQ(CacheRecordAt(cache, 0)->fileTime, 12.5) << "no file record, no new file time";

    // A shell member of the same name takes over only vendor, use count and category.
    PluginInfo member = InfoNamed("Other-Synth", 6, kPluginTypeShellMember);
    member.uniqueId = 0x7777;
    member.useCount = 9;
    member.outputs = 8;
    // The lookup finds the existing record by its key, but the type differs. Id and channels
    // therefore stay those of the first plug-in, and 0x7777 and 8 outputs must not appear.
    ASSERT_EQ(StoreCachedPluginData(&member, 'S', nullptr, cache), 0);
    r = CacheRecordAt(cache, 0);
    EXPECT_EQ(r->uniqueId, 0x53796E31u);
    EXPECT_EQ(r->outputs, 2u);
    EXPECT_EQ(r->useCount, 9u);
    EXPECT_EQ(PascalOf(r->vendor), "Other");
    // The member's category was left at 0, and "(Other)" is the text stored for it.
    EXPECT_EQ(PascalOf(r->category), "(Other)");

    PluginInfo none = InfoNamed("");
    // An empty name gives no key to file the record under, so the store is refused.
    EXPECT_EQ(StoreCachedPluginData(&none, 'S', nullptr, cache), -50);
    // Any other mode is a lookup.
    PluginCacheRecord out;
    EXPECT_EQ(StoreCachedPluginData(&synth, 'G', &out, cache), 0);
    EXPECT_EQ(out.uniqueId, 0x53796E31u);
    DisposeHandle(cache);

    // Without a handle the store goes straight to the file, one record.
    ASSERT_EQ(StoreCachedPluginData(&synth, 'S', nullptr, nullptr), 0);
    OSErr err;
    Handle back = LoadPluginCache(&err, false);
    ASSERT_EQ(CacheRecordCount(back), 1);
    EXPECT_EQ(CacheRecordAt(back, 0)->uniqueId, 0x53796E31u);
    DisposeHandle(back);
}

TEST_F(PluginDatabaseTest, FoldersGiveTheVendorPrefix)
{
    struct Case {
        const char* folder;  // below the home's "plugins"
        const char* expected;
    };
    // The outermost folder below the scanned root gives the vendor, so "Maker/Extra" still yields
    // "Maker". The root itself gives none, nor does a folder with the plug-in's own name.
    const Case cases[] = {
        {"Vstplugins/Maker", "Maker-Synth"},
        {"Vstplugins", "Synth"},
        {"Vstplugins/Synth", "Synth"},
        {"Vstplugins/Maker/Extra", "Maker-Synth"},
        {"Vstplugins/MoreVst", "Synth"},
    };
    for (const Case& c : cases) {
        // Emptying the database and removing the old tree keep one case's names out of the next.
        DisposePluginDatabase();
        const fs::path root = Home() / "prefix" / c.folder;
        fs::remove_all(Home() / "prefix");
        fs::remove(PluginCacheSpec(0));  // the cache would lend the last case's vendor
        fs::create_directories(root);
        TouchPlugin(root / "Synth.so");
        // The scan always starts at "Vstplugins", never at the case's own folder, because the
        // prefix comes from the path below the root.
        setenv("VST_PATH", (Home() / "prefix" / "Vstplugins").c_str(), 1);
        ASSERT_EQ(SearchPlugins(false), 0);
        EXPECT_EQ(Names(), std::vector<std::string>{c.expected}) << c.folder;
    }
    // The metronome never takes a prefix and is filed as a utility.
    DisposePluginDatabase();
    fs::create_directories(vst_ / "Maker");
    // The file lies in a vendor's folder on purpose: any other plug-in here would be listed with
    // "Maker-" in front.
    TouchPlugin(vst_ / "Maker" / "Metronome.so");
    setenv("VST_PATH", vst_.c_str(), 1);
    ASSERT_EQ(SearchPlugins(false), 0);
    ASSERT_EQ(Names(), std::vector<std::string>{"Metronome"});
    EXPECT_EQ(PluginInfoAt(0)->category, CategoryIndexOfName("Utility"));
}

TEST_F(PluginDatabaseTest, TheWalkSkipsDisabledFoldersForeignLinksAndFilesOthersMayWrite)
{
    fs::create_directories(vst_ / "a" / "b" / "c" / "d");
    TouchPlugin(vst_ / "Top.so");
    TouchPlugin(vst_ / "a" / "b" / "c" / "Deep.so");      // depth 3: found
    TouchPlugin(vst_ / "a" / "b" / "c" / "d" / "Too.so");  // below the depth limit
    // "DISABLED" counts anywhere in a folder's name, and "windows" is skipped in either case.
    for (const char* skipped : {"Old DISABLED ones", "windows", "WINDOWS"}) {
        fs::create_directories(vst_ / skipped);
        TouchPlugin(vst_ / skipped / "Hidden.so");
    }
    TouchPlugin(vst_ / "notes.txt");
    TouchPlugin(vst_ / ".Dot.so");
    TouchPlugin(vst_ / "Shared.so");
    // Write permission for others is enough to leave out a file that would otherwise be listed.
    fs::permissions(vst_ / "Shared.so", fs::perms::others_write, fs::perm_options::add);
    // Links: one to a plug-in inside the scanned folder, one to a plug-in outside it.
    fs::create_directories(vst_ / "real");
    TouchPlugin(vst_ / "real" / "Linked.so");
    fs::create_symlink(vst_ / "real" / "Linked.so", vst_ / "Shortcut.so");
    fs::create_directories(Home() / "elsewhere");
    TouchPlugin(Home() / "elsewhere" / "Foreign.so");
    fs::create_symlink(Home() / "elsewhere" / "Foreign.so", vst_ / "Foreign.so");
    // A CLAP folder is walked for ".clap" files only.
    fs::create_directories(Home() / "clap");
    TouchPlugin(Home() / "clap" / "Verb.clap");
    TouchPlugin(Home() / "clap" / "NotClap.so");
    setenv("CLAP_PATH", (Home() / "clap").c_str(), 1);

    ASSERT_EQ(SearchPlugins(false), 0);
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    // The file in "real" is listed twice, once directly and once through Shortcut.so, which takes
    // its name and prefix from the target. The order is by byte value, so capitals come before
    // small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"Top", "Verb", "a-Deep", "real-Linked", "real-Linked"}));
    EXPECT_EQ(Named("Verb")->type, kPluginTypeClap);
    // The link's record names the target file.
    SInt32 links = 0;
    for (SInt32 i = 0; i < PluginCount(); ++i)
        if (GetPluginFileSpec(PluginInfoAt(i)) == (vst_ / "real" / "Linked.so").string()) ++links;
    EXPECT_EQ(links, 2);
    EXPECT_EQ(FindRecordOfFile((vst_ / "Top.so").string()) >= 0, true);
}

TEST_F(PluginDatabaseTest, ARescanTakesWhatTheCacheKnowsAndHidesDisabledPlugins)
{
    TouchPlugin(vst_ / "Gain.so");
    TouchPlugin(vst_ / "Synth.so");
    TouchPlugin(vst_ / "Off.so");
    ASSERT_EQ(SearchPlugins(false), 0);
    ASSERT_EQ(PluginCount(), 3);
    // New plug-ins are flagged new, dated now and stored in the cache under their keys.
    const PluginInfo* gain = Named("Gain");
    EXPECT_TRUE(gain->flags & kPluginFlagNew);
    EXPECT_GT(gain->lastUse, 40000.0);
    // Comparing with the whole mask checks every bit of it, where a plain test would pass if only
    // one were set.
    EXPECT_EQ(gain->flags & kPluginFlagNoChannels, kPluginFlagNoChannels);
    OSErr err;
    Handle cache = LoadPluginCache(&err, false);
    ASSERT_EQ(CacheRecordCount(cache), 3);

    // What a load of the plug-ins would have taught the cache.
    for (SInt32 i = 0; i < 3; ++i) {
        // The records are told apart by name, since their order in the cache is not something to
        // rely on here.
        PluginCacheRecord* r = CacheRecordAt(cache, i);
        // A record dated before its file makes the search probe the file again. The late date
        // keeps the values set here in force.
        r->fileTime = 1e9;  // later than the files
        if (PascalOf(r->name) == "Synth") {
            r->uniqueId = 0x53796E31;
            r->inputs = 0;
            r->outputs = 2;
            r->flags = kPluginFlagVersionKnown;
            r->version = 1200;
            SetPascal(r->vendor, "Maker");
        } else if (PascalOf(r->name) == "Gain") {
            r->inputs = r->outputs = 2;
            r->flags = 0;
        } else {
            r->flags = kPluginFlagDisabled;
        }
    }
    // The next search reads the file, so without this write the edits in the handle would have no
    // effect.
    ASSERT_EQ(WritePluginCache(cache, -1), 0);
    DisposeHandle(cache);

    ASSERT_EQ(SearchPlugins(false), 0);
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    // Synth.so lies directly in the scanned folder, so its "Maker-" can only come from the cached
    // vendor. The disabled Off is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"Gain", "Maker-Synth"}));
    const PluginInfo* synth = Named("Maker-Synth");
    EXPECT_EQ(synth->uniqueId, 0x53796E31u);
    EXPECT_EQ(synth->prefixLength, 6);
    EXPECT_TRUE(synth->capabilities & kPluginInstrument) << "outputs without inputs make an instrument";
    EXPECT_TRUE(synth->flags & kPluginFlagInstrument);
    EXPECT_EQ(PluginTypeForDisplay(synth), kPluginTypeVstInstrument);
    char text[64];
    PluginTypeName(text, sizeof text, synth);
    EXPECT_STREQ(text, "VST Instrument");
    PluginVersionText(text, sizeof text, 0, synth);
    EXPECT_STREQ(text, "1.2");
    EXPECT_FALSE(Named("Gain")->capabilities & kPluginInstrument);
    PluginTypeName(text, sizeof text, Named("Gain"));
    EXPECT_STREQ(text, "VST");
    // Passing -1 starts at the first record. On return the position is one past the match, hence
    // the - 1 when the record is fetched below.
    SInt32 at = -1;
    EXPECT_EQ(FindRecordByUniqueId(&at, nullptr, 0x53796E31), synth);
    EXPECT_EQ(PluginInfoAt(at - 1), synth);

    // With Option/Alt held, disabled plug-ins are listed again.
    ASSERT_EQ(SearchPlugins(false, true), 0);
    EXPECT_EQ(PluginCount(), 3);

    // A file gone from the folders keeps its cache record unless the search drops missing ones.
    fs::remove(vst_ / "Gain.so");
    ASSERT_EQ(SearchPlugins(false), 0);
    cache = LoadPluginCache(&err, false);
    EXPECT_EQ(CacheRecordCount(cache), 3);
    DisposeHandle(cache);
    // The first argument asks for records without a file to be dropped, so Gain goes now, though
    // it survived the search before.
    ASSERT_EQ(SearchPlugins(true), 0);
    cache = LoadPluginCache(&err, false);
    std::vector<std::string> kept;
    for (SInt32 i = 0; i < CacheRecordCount(cache); ++i) kept.push_back(PascalOf(CacheRecordAt(cache, i)->name));
    EXPECT_EQ(kept, (std::vector<std::string>{"Off", "Synth"})) << "disabled records stay";
    DisposeHandle(cache);
    // The database's cache indexes follow the records that stayed.
    synth = Named("Maker-Synth");
    // The index counts from 1: Off is cache record 0 and Synth is record 1, so Synth's value is 2.
    EXPECT_EQ(synth->cacheIndex, 2);

    // A changed file is learned again: it is probed (and, being no plug-in, fails).
    fs::last_write_time(vst_ / "Synth.so", fs::file_time_type::clock::now() + std::chrono::hours(24 * 365 * 100));
    cache = LoadPluginCache(&err, false);
    // The stored time must be older than the file's for the file to count as changed, so both
    // sides are moved apart.
    CacheRecordAt(cache, 1)->fileTime = 1000;
    WritePluginCache(cache, -1);
    DisposeHandle(cache);
    gPluginProbeRuns = 0;
    ASSERT_EQ(SearchPlugins(false), 0);
    // One run means that only Synth was probed; Off still has its late file time.
    EXPECT_EQ(gPluginProbeRuns, 1u);
    EXPECT_EQ(Named("Maker-Synth")->type, kPluginTypeInvalid);
    EXPECT_FALSE(Named("Maker-Synth")->flags & kPluginFlagVersionKnown);
}

TEST_F(PluginDatabaseTest, VersionTexts)
{
    struct Case {
        SInt32 version;
        UInt32 flags;
        UInt8 type, minor;
        const char* expected;
    };
    // Without the version-known flag each hex digit is a part and a last zero is dropped; an F in
    // the minor place takes the separate minor number, here 7. With the flag, 2345 reads in
    // decimal as 2, 3 and 45, while 0x010203 reads byte by byte.
    const Case cases[] = {
        {0x0123, 0, kPluginTypeVst, 0, "1.2.3"},
        {0x0120, 0, kPluginTypeVst, 0, "1.2"},
        {0x01F0, 0, kPluginTypeVst, 7, "1.7"},
        {0x020130, 0, kPluginTypeVst, 0, "2.1.3"},
        {1200, kPluginFlagVersionKnown, kPluginTypeVst, 0, "1.2"},
        {2345, kPluginFlagVersionKnown, kPluginTypeVst, 0, "2.3.45"},
        {0x010203, kPluginFlagVersionKnown, kPluginTypeVst, 0, "1.2.3"},
        {0x000102, 0, kPluginTypeClap, 0, "0.1.2"},
    };
    for (const Case& c : cases) {
        PluginInfo info = InfoNamed("X", 0, c.type);
        info.version = c.version;
        info.flags = c.flags;
        info.versionMinor = c.minor;
        char text[32];
        PluginVersionText(text, sizeof text, 0, &info);
        EXPECT_STREQ(text, c.expected) << std::hex << c.version;
    }
}

TEST_F(PluginDatabaseTest, NewFilesAreProbedApartAndFailuresAreRememberedUntilTheFileChanges)
{
    for (const char* kind : {"gain", "synth", "shell", "crash", "hang", "noentry"})
        fs::copy_file(velto::test::BinDir() / "test-plugins" / (std::string("Velto") + kind + ".so"),
                      vst_ / (std::string("Velto") + kind + ".so"));
    gPluginProbeTimeoutMs = 1500;  // the hanging plug-in is given up after this
    gPluginProbeRuns = 0;
    ASSERT_EQ(SearchPlugins(false), 0);
    // Each of the six files is probed once, the failing ones included, and a crash or a hang in
    // one does not stop the search.
    EXPECT_EQ(gPluginProbeRuns, 6u);
    const PluginInfo* gain = Named("Velto Tests-Veltogain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->uniqueId, 0x5674476Eu);  // 'VtGn'
    EXPECT_EQ(gain->inputs, 2);
    EXPECT_FALSE(gain->capabilities & kPluginInstrument);
    const PluginInfo* synth = Named("Velto Tests-Veltosynth");
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->outputs, 2);
    EXPECT_TRUE(synth->capabilities & kPluginInstrument);
    EXPECT_EQ(synth->category, CategoryIndexOfName("Synthesizer"));
    // The integer result is 3906, which splits into 3, 9 and 06 and so shows as "3.9.6".
    EXPECT_EQ(synth->version, 1000 * 1000 / 256);
    char text[32];
    PluginVersionText(text, sizeof text, 0, synth);
    EXPECT_STREQ(text, "3.9.6");
    // The shell is listed with its members, each a record of the same file.
    const PluginInfo* shell = Named("Velto Tests-Veltoshell");
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(IsShellRecord(shell));
    for (const char* member : {"Member One", "Member Two"}) {
        const PluginInfo* m = Named(member);
        ASSERT_NE(m, nullptr) << member;
        EXPECT_EQ(m->type, kPluginTypeShellMember);
        EXPECT_EQ(GetPluginFileSpec(m), (vst_ / "Veltoshell.so").string());
    }
    EXPECT_EQ(Named("Member Two")->uniqueId, 0x56744D32u);  // 'VtM2'
    // A failed plug-in stays listed under its bare file name, since no probe answer supplied a
    // vendor for the prefix.
    for (const char* failed : {"Veltocrash", "Veltohang", "Veltonoentry"}) {
        const PluginInfo* f = Named(failed);
        ASSERT_NE(f, nullptr) << failed;
        EXPECT_EQ(f->type, kPluginTypeInvalid) << failed;
    }

    // The next search loads only the shell (for its members); the failed files stay failed.
    gPluginProbeRuns = 0;
    ASSERT_EQ(SearchPlugins(false), 0);
    EXPECT_EQ(gPluginProbeRuns, 1u);
    // Six files and the shell's two members make eight records.
    EXPECT_EQ(PluginCount(), 8);
    EXPECT_EQ(Named("Veltocrash")->type, kPluginTypeInvalid);
    EXPECT_EQ(Named("Velto Tests-Veltosynth")->uniqueId, 0x56745379u);
    // A file replaced since is probed again.
    fs::copy_file(vst_ / "Veltogain.so", vst_ / "Veltocrash.so", fs::copy_options::overwrite_existing);
    // The date is set an hour ahead so that the file is clearly newer than the time kept with the
    // failure.
    fs::last_write_time(vst_ / "Veltocrash.so", fs::file_time_type::clock::now() + std::chrono::hours(1));
    gPluginProbeRuns = 0;
    ASSERT_EQ(SearchPlugins(false), 0);
    // One run is for the replaced file, the other for the shell, which is loaded on every search.
    EXPECT_EQ(gPluginProbeRuns, 2u);
    ASSERT_NE(Named("Velto Tests-Veltocrash"), nullptr);
    EXPECT_EQ(Named("Velto Tests-Veltocrash")->type, kPluginTypeVst);
}

TEST(PluginProbeOutput, OnlyACompleteAnswerCounts)
{
    struct Case {
        const char* text;
        bool ok;
        const char* error;
    };
    // The closing "end" line is what makes an answer complete: good values without it still count
    // as a crash. An error the probe reports is passed on by name, and a negative channel count is
    // refused as "effect".
    const Case cases[] = {
        {"id 5\ninputs 2\noutputs 2\nend\n", true, ""},
        {"id 5\ninputs 2\n", false, "crashed"},
        {"error entry\nend\n", false, "entry"},
        {"inputs -3\nend\n", false, "effect"},
        {"", false, "crashed"},
    };
    for (const Case& c : cases) {
        PluginProbeResult r;
        EXPECT_EQ(ParseProbeOutput(c.text, std::strlen(c.text), &r), c.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
    std::string many = "category 10\n";
    for (int i = 1; i <= 300; ++i) many += "member " + std::to_string(i) + " M" + std::to_string(i) + "\n";
    many += "member 0 zero\nmember x bad\nend\n";
    PluginProbeResult r;
    ASSERT_TRUE(ParseProbeOutput(many.data(), many.size(), &r));
    // The list stops at 256 of the 300 members. The surplus is dropped without failing the parse,
    // and the first ones are kept in order.
    EXPECT_EQ(r.members.size(), 256u);
    EXPECT_EQ(r.members[0], (std::pair<UInt32, std::string>{1, "M1"}));
}
