// The data file object: named, tested, created and deleted, its aliases resolved, but never
// opened.

#include "notation/framework/CDataFile.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/NotationEnvironment.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class DataFile : public testing::Test {
protected:
    void SetUp() override
    {
        CheckNotationEnvironment();
        folder = velto::test::TestHome() / "files";
        fs::create_directories(folder);
    }
    // Builds a Pascal string: a length byte, then the characters with no ending zero. The text may
    // have at most 255 characters, or the length byte wraps and the copy runs past the buffer.
    static void PString(const std::string& s, Str255 out)
    {
        out[0] = static_cast<UInt8>(s.size());
        std::memcpy(out + 1, s.data(), s.size());
    }
    // Takes the length from the first byte, as the name has no ending zero to stop at.
    static std::string Name(const CDataFile& file)
    {
        Str255 name;
        file.GetName(name);
        return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    // Runs the operation and gives the code of the framework failure it raised, or 0 if it raised
    // none. Other exceptions pass through and fail the test.
    SInt16 FailureOf(const std::function<void()>& operation)
    {
        try {
            operation();
        } catch (const FrameworkFailure& failure) {
            return failure.code;
        }
        return 0;
    }
    fs::path folder;
};

TEST_F(DataFile, AFileCanBeCreatedTestedAndDeletedButNeverOpened)
{
    auto file = MakeObject<CDataFile>();
    std::string path = (folder / "Expressions").string();
    Str255 name;
    PString(path, name);
    file->SetNameAndVolume(name, kVeltoVolumeRefNum);
    EXPECT_EQ(Name(*file), path) << "a missing file keeps the name as given";
    EXPECT_EQ(file->GetVolume(), kVeltoVolumeRefNum);
    EXPECT_EQ(file->GetDirectory(), 0);
    EXPECT_FALSE(file->Exists());
    FInfo missing{};
    EXPECT_EQ(FailureOf([&] { file->GetFileInfo(&missing); }), fnfErr);

    // The creator comes first and the file type second, as the file information read back below
    // confirms.
    file->CreateFile(FourCharCode("VLTx"), FourCharCode("ZLIB"));
    EXPECT_TRUE(file->Exists());
    FInfo info{};
    file->GetFileInfo(&info);
    EXPECT_EQ(info.fdType, FourCharCode("ZLIB"));
    EXPECT_EQ(info.fdCreator, FourCharCode("VLTx"));
    // The file is there already, so creating it again is refused whatever creator and type are
    // given.
    EXPECT_EQ(FailureOf([&] { file->CreateFile(0, 0); }), dupFNErr);

    // Open raises its failure and leaves the file reference null, which is why the six operations
    // below find no open file.
    EXPECT_EQ(FailureOf([&] { file->Open(fsRdPerm); }), unimpErr);
    EXPECT_EQ(file->GetFileRef(), nullptr);
    char buffer[4];
    // Wrapped as functions without arguments, so that calls of different shapes can go through one
    // check.
    for (auto operation : std::initializer_list<std::function<void()>>{
             [&] { file->ReadSome(buffer, 4); }, [&] { file->WriteSome(buffer, 4); }, [&] { file->GetLength(); },
             [&] { file->SetLength(0); }, [&] { file->GetMark(); }, [&] { file->SetMark(0, 1); }})
        EXPECT_EQ(FailureOf(operation), rfNumErr) << "only an open file can be read or written";

    FSSpec spec{};
    // The specification alone has to be enough for a second object to find the same file.
    file->GetFileSpec(&spec);
    auto again = MakeObject<CDataFile>();
    again->SetFileSpec(spec);
    EXPECT_TRUE(again->Exists());

    file->DeleteFile();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(FailureOf([&] { file->DeleteFile(); }), 0) << "deleting a missing file raises nothing";
}

TEST_F(DataFile, AnAliasFileIsReplacedByItsTargetAndAFolderTargetIsRefused)
{
    fs::path target = folder / "Orchestral Instruments";
    // The temporary stream is closed at the end of this statement, so the target exists on disk
    // before the links are made.
    std::ofstream(target).put('x');
    fs::create_symlink(target, folder / "link one");
    // The chain has two steps, link two to link one to the target, so stopping after one step
    // would give the wrong name.
    fs::create_symlink(folder / "link one", folder / "link two");
    fs::create_directory(folder / "a folder");
    fs::create_symlink(folder / "a folder", folder / "folder link");

    auto file = MakeObject<CDataFile>();
    Str255 name;
    PString((folder / "link two").string(), name);
    file->SetNameAndVolume(name, kVeltoVolumeRefNum);
    EXPECT_EQ(Name(*file), target.string()) << "the chain is followed to its end";

    // A link to a folder is no file, so naming it resolves nothing; resolving it is refused.
    auto folderFile = MakeObject<CDataFile>();
    PString((folder / "folder link").string(), name);
    folderFile->SetNameAndVolume(name, kVeltoVolumeRefNum);
    // Naming the link raised nothing; the explicit call is what reports that the target is a
    // folder.
    EXPECT_EQ(FailureOf([&] { folderFile->ResolveAlias(); }), paramErr);

    // Cleared only now, because the checks above need alias support. Other flags keep their
    // values.
    gEnvironmentFlags &= static_cast<UInt8>(~kEnvironmentAliases);
    auto plain = MakeObject<CDataFile>();
    PString((folder / "link one").string(), name);
    plain->SetNameAndVolume(name, kVeltoVolumeRefNum);
    // The same link one that was followed as part of the chain above now keeps its own name.
    EXPECT_EQ(Name(*plain), (folder / "link one").string()) << "without alias support nothing is resolved";
}

TEST_F(DataFile, DisposingAFileNeverOpenedClosesNothing)
{
    auto file = MakeObject<CDataFile>();
    // Disposed by hand, with no name set and no Open before it, so disposing has to cope with an
    // object that has no open file.
    EXPECT_NO_THROW(file.reset());
}

}  // namespace
