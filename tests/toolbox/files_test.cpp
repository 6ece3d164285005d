/*
 * Tests the file layer on real files in the test's home folder. A native path is turned into a
 * spec, whose name holds the whole path, and the spec is then used to create, describe and delete
 * files and folders. A spec for something that doesn't exist yet comes back with fnfErr but is
 * filled in, and the tests rely on that to create the file next. The tests share one home folder,
 * so each uses names of its own.
 */
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the name by its length byte, since a spec's name has no closing zero.
std::string SpecText(const FSSpec& s) { return std::string(reinterpret_cast<const char*>(s.name + 1), s.name[0]); }

// Makes a length-prefixed string. The length has to fit in one byte, so `t` may have at most 255
// bytes, and `out` needs room for one byte more than the text.
void PStr(const std::string& t, unsigned char* out)
{
    out[0] = static_cast<unsigned char>(t.size());
    std::memcpy(out + 1, t.data(), t.size());
}

TEST(ToolboxFiles, SpecsFromPathsAndSiblings)
{
    fs::path home = velto::test::TestHome();
    fs::create_directories(home / "songs");
    std::string song = (home / "songs" / "a.song").string();

    FSSpec spec{};
    EXPECT_EQ(NativePathNameToFSSpec(song.c_str(), &spec, 0), fnfErr);  // filled in all the same
    EXPECT_EQ(SpecText(spec), song);
    EXPECT_EQ(spec.vRefNum, kVeltoVolumeRefNum);
    // The creator comes before the type in this call; the type and creator test below reads them
    // back in that order.
    ASSERT_EQ(FSpCreate(&spec, FourCharCode("VLTx"), FourCharCode("BYSQ"), smSystemScript), noErr);
    EXPECT_EQ(FSpCreate(&spec, FourCharCode("VLTx"), FourCharCode("BYSQ"), smSystemScript), dupFNErr);
    EXPECT_EQ(NativePathNameToFSSpec(song.c_str(), &spec, 0), noErr);

    // A sibling through the parent directory id, and odd spellings of the same path.
    Str255 leaf;
    PStr("b.song", leaf);
    FSSpec sibling{};
    // The folder exists and only the leaf is missing, hence fnfErr. A missing folder gives
    // dirNFErr, as checked further down.
    EXPECT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, leaf, &sibling), fnfErr);
    EXPECT_EQ(SpecText(sibling), (home / "songs" / "b.song").string());
    Str255 odd;
    // The "." drops out, ".." leads back to the home folder and the double slash counts as one, so
    // this names the same a.song. Its parent id has to match too: one folder has one id, however
    // it is spelled.
    PStr((home / "songs" / "." / ".." / "songs//a.song").string(), odd);
    FSSpec same{};
    EXPECT_EQ(FSMakeFSSpec(0, 0, odd, &same), noErr);
    EXPECT_EQ(SpecText(same), song);
    EXPECT_EQ(same.parID, spec.parID);

    // The directory's own spec, from its id and an empty name.
    Str255 empty = {0};
    FSSpec dir{};
    EXPECT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, empty, &dir), noErr);
    EXPECT_EQ(SpecText(dir), (home / "songs").string());
    SInt32 dirId = 0;
    EXPECT_EQ(FSpGetDirectoryID(&dir, &dirId), noErr);
    EXPECT_EQ(dirId, spec.parID);

    // Here the parent folder itself is missing, so there is no directory the spec could refer to.
    PStr((home / "missing" / "x").string(), odd);
    EXPECT_EQ(FSMakeFSSpec(0, 0, odd, &same), dirNFErr);
    EXPECT_EQ(FSMakeFSSpec(0, 9999, leaf, &same), dirNFErr);  // an id the layer never gave

    char native[kMaxNativePath];
    EXPECT_EQ(FSSpecToNativePathName(&spec, native, sizeof native, kFullNativePath), noErr);
    EXPECT_EQ(std::string(native), song);
    EXPECT_EQ(FSSpecToNativePathName(&spec, native, sizeof native, kFileNameOnly), noErr);
    EXPECT_EQ(std::string(native), "a.song");
    // Five bytes can't hold the full path; the call has to report that and not hand back a
    // shortened path.
    EXPECT_EQ(FSSpecToNativePathName(&spec, native, 5, kFullNativePath), bdNamErr);
}

TEST(ToolboxFiles, PathsTooLongForASpecAreRefused)
{
    // The length byte of a spec's name goes up to 255, and this path has 301 bytes.
    std::string longPath = "/" + std::string(300, 'x');
    FSSpec spec{};
    EXPECT_EQ(NativePathNameToFSSpec(longPath.c_str(), &spec, 0), bdNamErr);
    // The leaf's 254 bytes would fit by themselves, but with "sub/" the path has 258: the limit
    // applies to the whole path, not to its last part.
    std::string relative = "sub/" + std::string(254, 'y');
    EXPECT_EQ(NativePathNameToFSSpec(relative.c_str(), &spec, 0), bdNamErr);
}

TEST(ToolboxFiles, TypeAndCreatorAreKeptAndDeletedWithTheFile)
{
    fs::path home = velto::test::TestHome();
    std::string path = (home / "doc").string();
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    FInfo info{};
    EXPECT_EQ(FSpGetFInfo(&spec, &info), fnfErr);
    ASSERT_EQ(FSpCreate(&spec, FourCharCode("VLTx"), FourCharCode("BYSQ"), smSystemScript), noErr);
    ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
    EXPECT_EQ(info.fdType, FourCharCode("BYSQ"));
    EXPECT_EQ(info.fdCreator, FourCharCode("VLTx"));

    // The record was read first and is written back whole, so the creator, which isn't touched
    // here, has to survive the change.
    info.fdType = FourCharCode("MPRF");
    info.fdFlags = 0x4000;
    ASSERT_EQ(FSpSetFInfo(&spec, &info), noErr);
    FInfo back{};
    ASSERT_EQ(FSpGetFInfo(&spec, &back), noErr);
    EXPECT_EQ(back.fdType, FourCharCode("MPRF"));
    EXPECT_EQ(back.fdCreator, FourCharCode("VLTx"));
    EXPECT_EQ(back.fdFlags, 0x4000);

    // A rename keeps them (they travel with the file).
    std::string moved = (home / "doc2").string();
    // The rename goes past the layer, so information that was kept under the old path would be
    // lost here.
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    FSSpec movedSpec{};
    NativePathNameToFSSpec(moved.c_str(), &movedSpec, 0);
    ASSERT_EQ(FSpGetFInfo(&movedSpec, &back), noErr);
    EXPECT_EQ(back.fdType, FourCharCode("MPRF"));

    // A file made by someone else has none.
    std::ofstream(home / "plain") << "x";
    FSSpec plain{};
    NativePathNameToFSSpec((home / "plain").c_str(), &plain, 0);
    // Missing type and creator are no error: the call succeeds and gives zero for both.
    ASSERT_EQ(FSpGetFInfo(&plain, &back), noErr);
    EXPECT_EQ(back.fdType, 0u);
    EXPECT_EQ(back.fdCreator, 0u);

    // Deleting takes the resource fork sidecar along.
    std::ofstream(moved + ".#res") << "fork";
    ASSERT_EQ(FSpDelete(&movedSpec), noErr);
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(moved + ".#res"));
    EXPECT_EQ(FSpDelete(&movedSpec), fnfErr);
}

TEST(ToolboxFiles, DirectoriesCreateAndDelete)
{
    fs::path home = velto::test::TestHome();
    FSSpec dir{};
    // The folder doesn't exist yet, so only the filled-in spec matters and the result is not
    // checked.
    NativePathNameToFSSpec((home / "folder").c_str(), &dir, 0);
    SInt32 id = 0;
    ASSERT_EQ(FSpDirCreate(&dir, smSystemScript, &id), noErr);
    EXPECT_NE(id, 0);
    Str255 name;
    PStr("inside", name);
    FSSpec inside{};
    // The id returned by FSpDirCreate works as a parent id at once, without asking for it again.
    EXPECT_EQ(FSMakeFSSpec(dir.vRefNum, id, name, &inside), fnfErr);
    ASSERT_EQ(FSpCreate(&inside, 0, 0, smSystemScript), noErr);
    // A folder has to be emptied first: the same call succeeds two lines down, once the file
    // inside is gone.
    EXPECT_EQ(FSpDelete(&dir), fBsyErr);  // not empty
    EXPECT_EQ(FSpDelete(&inside), noErr);
    EXPECT_EQ(FSpDelete(&dir), noErr);
    FSSpec nowhere{};
    NativePathNameToFSSpec((home / "no" / "file").c_str(), &nowhere, 0);
    // Creating a file doesn't create the folders above it; "no" is missing, so the call fails with
    // dirNFErr.
    EXPECT_EQ(FSpCreate(&nowhere, 0, 0, smSystemScript), dirNFErr);
}

}  // namespace
