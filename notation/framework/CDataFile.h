#pragma once
// The notation editor's object for one file on disk, named by a volume, a directory id and a
// file name. Every error of the file layer becomes the framework failure with its code.
//
// Opening is not available: Open always fails with -4. The read, write, length and mark
// operations work on the reference that only Open could set, so a data file can be named, tested
// for existence, created, deleted and have its Finder information read, but is never read or
// written; a library that tries to load from its file catches the failure and stays as built.

#include "notation/framework/ByteStream.h"
#include "notation/framework/CObject.h"
#include "platform/toolbox/MacFiles.h"
#include "shell/FileLayer.h"

class CFile : public CObject {
public:
    bool IsMemberOf(std::string_view className) const override;
};

class CDataFile : public CFile, public ByteStream {
public:
    CDataFile();
    // Close, then the object goes.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    // Names the file (the directory cleared); an existing file is resolved as an alias.
    virtual void SetNameAndVolume(ConstStr255Param name, SInt16 volume);
    virtual void SpecifyFile(ConstStr255Param name, SInt16 volume, SInt32 directory);
    virtual void SetFileSpec(const FSSpec& spec);
    // With the environment's alias support: an alias file is replaced by its target (following
    // chains); a target that is a folder raises -50.
    virtual void ResolveAlias();
    // Raises -4.
    virtual void Open(SInt8 permission);
    // Closes the file when it is open.
    virtual void Close();
    virtual bool Exists();
    virtual void GetName(StringPtr name) const;
    virtual void GetFileInfo(FInfo* info);
    virtual void GetFileSpec(FSSpec* spec) const;
    virtual void CreateFile(OSType creator, OSType fileType);
    // Close, then the file is deleted (a failing delete is not reported).
    virtual void DeleteFile();
    virtual void SetLength(SInt32 length);
    virtual SInt32 GetLength();
    // Mode 1 from the start, 2 from the end, 3 from the mark.
    virtual void SetMark(SInt32 offset, SInt16 mode);
    virtual SInt32 GetMark();
    // The end of the file raises -39.
    void ReadSome(void* buffer, SInt32 count) override;
    void WriteSome(const void* buffer, SInt32 count) override;

    SInt16 GetVolume() const { return volume_; }
    SInt32 GetDirectory() const { return directory_; }
    // Null while the file is not open.
    FileHandle GetFileRef() const { return fileRef_; }

protected:
    ~CDataFile() override = default;

private:
    FSSpec MakeSpec() const;
    // Raises -51 (no such file reference) while the file is not open.
    void RequireOpen() const;

    Str255 fileName_;
    SInt16 volume_ = 0;
    SInt32 directory_ = 0;
    FileHandle fileRef_ = nullptr;
};
