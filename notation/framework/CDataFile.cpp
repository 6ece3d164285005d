/*
 * Keeps a file's name as three parts and turns file layer result codes into failures through
 * FailOSErr. The naming methods store the parts and then follow an alias; methods that act on the
 * file by name build a fresh FSSpec from them through MakeSpec. Methods that act on its contents
 * use fileRef_ instead and pass RequireOpen first.
 */
#include "notation/framework/CDataFile.h"

#include "notation/framework/NotationEnvironment.h"
#include "notation/score/ScoreFailure.h"
#include "platform/toolbox/MacAliases.h"
#include "shell/FileLayer.h"

#include <cstring>

bool CFile::IsMemberOf(std::string_view className) const
{
    return className == "CFile" || CObject::IsMemberOf(className);
}

// A zero length byte makes this an empty Pascal string, which the copies that read byte 0 depend
// on.
CDataFile::CDataFile() { fileName_[0] = 0; }

void CDataFile::Dispose()
{
    Close();
    CFile::Dispose();
}

bool CDataFile::IsMemberOf(std::string_view className) const
{
    return className == "CDataFile" || CFile::IsMemberOf(className);
}

FSSpec CDataFile::MakeSpec() const
{
    FSSpec spec{};
    // The result is not checked because a file that does not exist yet gives fnfErr and still a
    // usable spec, which CreateFile needs.
    FSMakeFSSpec(volume_, directory_, fileName_, &spec);
    return spec;
}

void CDataFile::SetNameAndVolume(ConstStr255Param name, SInt16 volume)
{
    // Byte 0 of a Pascal string holds its length, so the copy takes one byte more: a name of 5
    // characters copies 6 bytes.
    std::memcpy(fileName_, name, static_cast<size_t>(name[0]) + 1);
    volume_ = volume;
    directory_ = 0;
    // The name of a file still to be created must be accepted, so only an existing file goes
    // through alias resolution, which can raise.
    if (Exists())
        ResolveAlias();
}

void CDataFile::SpecifyFile(ConstStr255Param name, SInt16 volume, SInt32 directory)
{
    FSSpec spec{};
    FSMakeFSSpec(volume, directory, name, &spec);
    SetFileSpec(spec);
}

void CDataFile::SetFileSpec(const FSSpec& spec)
{
    std::memcpy(fileName_, spec.name, static_cast<size_t>(spec.name[0]) + 1);
    volume_ = spec.vRefNum;
    directory_ = spec.parID;
    if (Exists())
        ResolveAlias();
}

void CDataFile::ResolveAlias()
{
    // Without alias support the name stays as given, and the folder test below is not made either.
    if (!(gEnvironmentFlags & kEnvironmentAliases))
        return;
    FSSpec spec = MakeSpec();
    Boolean isFolder = false, wasAliased = false;
    FailOSErr(ResolveAliasFile(&spec, true, &isFolder, &wasAliased));
    if (wasAliased) {
        std::memcpy(fileName_, spec.name, static_cast<size_t>(spec.name[0]) + 1);
        volume_ = spec.vRefNum;
        directory_ = spec.parID;
    }
    if (isFolder)
        FailOSErr(paramErr);
}

void CDataFile::Open(SInt8) { FailOSErr(unimpErr); }

void CDataFile::Close()
{
    if (!fileRef_)
        return;
    FileHandle handle = fileRef_;
    // Cleared before the close is tried: if closing raises, the object already counts as closed,
    // and a later Close or Dispose does not use the same handle again.
    fileRef_ = nullptr;
    FailOSErr(CloseFileHandle(handle));
}

bool CDataFile::Exists()
{
    FSSpec spec = MakeSpec();
    FInfo info{};
    // Any error counts as absent, not only a missing file.
    return FSpGetFInfo(&spec, &info) == noErr;
}

void CDataFile::GetName(StringPtr name) const
{
    std::memcpy(name, fileName_, static_cast<size_t>(fileName_[0]) + 1);
}

void CDataFile::GetFileInfo(FInfo* info)
{
    FSSpec spec = MakeSpec();
    FailOSErr(FSpGetFInfo(&spec, info));
}

void CDataFile::GetFileSpec(FSSpec* spec) const
{
    GetName(spec->name);
    spec->parID = directory_;
    spec->vRefNum = volume_;
}

void CDataFile::CreateFile(OSType creator, OSType fileType)
{
    FSSpec spec = MakeSpec();
    FailOSErr(FSpCreate(&spec, creator, fileType, smSystemScript));
}

void CDataFile::DeleteFile()
{
    // An open reference is given up before its file is deleted; if that close raises, the file
    // stays.
    Close();
    FSSpec spec = MakeSpec();
    FSpDelete(&spec);
}

void CDataFile::RequireOpen() const { FailOSErr(fileRef_ ? noErr : rfNumErr); }

void CDataFile::SetLength(SInt32 length)
{
    RequireOpen();
    FailOSErr(SetFileEOF64(fileRef_, length));
}

SInt32 CDataFile::GetLength()
{
    RequireOpen();
    SInt64 size = 0;
    FailOSErr(GetFileEOF64(fileRef_, &size));
    return static_cast<SInt32>(size);
}

void CDataFile::SetMark(SInt32 offset, SInt16 mode)
{
    // Any mode other than 1 or 2 counts from the current mark, not just 3.
    RequireOpen();
    // The file layer counts its modes from 0 (current, start, end).
    SInt16 layerMode = mode == 1 ? kFromStart : mode == 2 ? kFromEnd : kFromCurrent;
    FailOSErr(SetFilePos(fileRef_, layerMode, offset));
}

SInt32 CDataFile::GetMark()
{
    RequireOpen();
    SInt64 position = 0;
    FailOSErr(GetFilePos64(fileRef_, &position));
    return static_cast<SInt32>(position);
}

void CDataFile::ReadSome(void* buffer, SInt32 count)
{
    RequireOpen();
    // The call overwrites count with the number of bytes read, so the request is kept apart.
    // Asking for 10 bytes with 4 left gives count 4, and the short read becomes eofErr.
    SInt32 wanted = count;
    OSErr err = ReadFileBytes(fileRef_, &count, buffer);
    if (err == noErr && count < wanted)
        err = eofErr;
    FailOSErr(err);
}

void CDataFile::WriteSome(const void* buffer, SInt32 count)
{
    RequireOpen();
    FailOSErr(WriteFileBytes(fileRef_, &count, buffer));
}
