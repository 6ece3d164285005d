// The Resource Manager: a chain of open resource forks held in memory, read from and written
// to the classic fork format.

#include "platform/toolbox/MacResources.h"

#include "platform/toolbox/Endian.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTextUtils.h"
#include "platform/toolbox/MemoryInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// The fork's layout.
constexpr size_t kHeaderBytes = 16;
constexpr size_t kDataStart = 256;       // header, system area and application area
constexpr size_t kMapHeaderBytes = 28;   // header copy, next map, file ref, attributes, offsets
constexpr size_t kTypeEntryBytes = 8;
constexpr size_t kRefEntryBytes = 12;
constexpr UInt32 kMaxDataOffset = 0xFFFFFF;  // reference entries hold 24-bit data offsets
constexpr off_t kMaxForkBytes = 256 << 20;

// Held by unique_ptr, so its address stays fixed while the entries vector grows; gHandles keeps
// raw pointers to it. The data has three states: no handle (the data is in the image or there is
// none), a handle whose master pointer is null (emptied, to be filled again from the image), and a
// loaded handle, whose contents take precedence over the image when the fork is written.
struct Entry {
    ResType type = 0;
    ResID id = 0;
    UInt8 attrs = 0;
    bool hasName = false;
    std::string name;
    bool onDisk = false;      // data in the file image
    UInt32 diskOffset = 0;    // of the data (behind its length word), in the image
    UInt32 diskLength = 0;
    Handle handle = nullptr;  // the resource's handle, once handed out
};

// The diskOffset values of the entries index into image, so the two must be replaced together, as
// WriteFile does. The changed flag, not a bit in mapAttrs, records that the fork needs writing.
struct ResFile {
    ResFileRefNum refNum = kResFileNotOpened;
    std::string forkPath;
    bool writable = false;
    UInt16 mapAttrs = 0;
    bool changed = false;
    std::vector<UInt8> image;  // the fork as last read or written
    std::vector<std::unique_ptr<Entry>> entries;
};

// The open maps live as long as the process: threads that are still running while the process
// exits may release resources, and a map taken down under them would hand them freed memory
// (or, for handles still out when it goes, lose them).
template <class T>
union Lasting {
    constexpr Lasting() : value() {}
    // A union does not destroy its members by itself, so this empty body leaves value constructed
    // when the process exits.
    ~Lasting() {}
    T value;
};

// Recursive because calls nest under it: GetIndString calls GetResource with the lock held, and
// the dispose hook takes it too. Endian filters also run while it is held.
Lasting<std::recursive_mutex> gLockStore;
Lasting<std::vector<std::unique_ptr<ResFile>>> gChainStore;
Lasting<std::map<ResType, ResourceEndianFilterPtr>> gFiltersStore;
Lasting<std::unordered_map<Handle, std::pair<ResFile*, Entry*>>> gHandlesStore;
std::recursive_mutex& gLock = gLockStore.value;
std::vector<std::unique_ptr<ResFile>>& gChain = gChainStore.value;  // opened first at the front
// Kept as a number, not a pointer. FindFile turns it into a file, and gives null when no file is
// current.
ResFileRefNum gCurrent = kResFileNotOpened;
ResFileRefNum gNextRefNum = 1000;
// Shared by all threads, unlike tResErr: when false, the Get calls hand out empty handles that
// LoadResource fills later.
bool gResLoad = true;
thread_local OSErr tResErr = noErr;
std::map<ResType, ResourceEndianFilterPtr>& gFilters = gFiltersStore.value;
// The way back from a handle to its file and entry. A handle is listed here exactly while its
// entry's handle field points to it: Materialise and AddResource set both sides, Forget clears
// both.
std::unordered_map<Handle, std::pair<ResFile*, Entry*>>& gHandles = gHandlesStore.value;

OSErr SetErr(OSErr err)
{
    tResErr = err;
    return err;
}

// Reads a fork image into entries. Every offset and count is checked against the bounds of the
// image before use; anything that does not fit gives mapReadErr.
OSErr ParseFork(const std::vector<UInt8>& img, ResFile* file)
{
    // 64-bit arithmetic keeps the sums below from wrapping: offset and length are 32-bit fields,
    // and 0xFFFFFFFF + 2 must come out larger than the image, not as 1.
    const UInt64 size = img.size();
    // An empty fork gives the same error as a missing one in ReadWhole, so callers can tell "no
    // resources here" from a damaged map.
    if (size == 0)
        return eofErr;
    if (size < kHeaderBytes)
        return mapReadErr;
    const UInt8* p = img.data();
    UInt64 dataOff = GetBE32(p), mapOff = GetBE32(p + 4), dataLen = GetBE32(p + 8), mapLen = GetBE32(p + 12);
    if (dataOff + dataLen > size || mapOff + mapLen > size || mapLen < kMapHeaderBytes + 2)
        return mapReadErr;
    const UInt8* map = p + mapOff;
    file->mapAttrs = GetBE16(map + 22);
    UInt64 typeListOff = GetBE16(map + 24);
    UInt64 nameListOff = GetBE16(map + 26);
    if (typeListOff + 2 > mapLen || nameListOff > mapLen)
        return mapReadErr;
    const UInt8* typeList = map + typeListOff;
    // The count is stored less one. A stored 0 means one type; a stored 0xFFFF wraps to 0 and
    // means an empty map, which is what BuildFork writes for a file without entries.
    UInt64 typeCount = (GetBE16(typeList) + 1u) & 0xFFFFu;
    if (typeListOff + 2 + typeCount * kTypeEntryBytes > mapLen)
        return mapReadErr;
    UInt64 totalRefs = 0;
    for (UInt64 t = 0; t < typeCount; ++t) {
        const UInt8* te = typeList + 2 + t * kTypeEntryBytes;
        ResType type = GetBE32(te);
        // Also stored less one, but without the wrap: a listed type has at least one reference,
        // and 0xFFFF means 65536.
        UInt64 refCount = GetBE16(te + 4) + 1u;
        // Reference lists are located from the start of the type list, not from the start of the
        // map.
        UInt64 refListOff = typeListOff + GetBE16(te + 6);
        // Reference lists of a sound fork never share bytes, so all of them together fit in
        // the map; a damaged map that reuses one list for many types cannot multiply entries.
        totalRefs += refCount;
        if (totalRefs * kRefEntryBytes > mapLen || refListOff + refCount * kRefEntryBytes > mapLen)
            return mapReadErr;
        for (UInt64 r = 0; r < refCount; ++r) {
            const UInt8* re = map + refListOff + r * kRefEntryBytes;
            auto e = std::make_unique<Entry>();
            e->type = type;
            e->id = static_cast<ResID>(GetBE16(re));
            SInt16 nameOff = static_cast<SInt16>(GetBE16(re + 2));
            e->attrs = static_cast<UInt8>(re[4] & ~resChanged);
            UInt64 off = GetBE24(re + 5);
            if (nameOff != -1) {
                // -1 marks a resource without a name. Other values are taken as unsigned again, so
                // a stored 0x8000 means 32768 and not a negative offset.
                UInt64 at = nameListOff + static_cast<UInt16>(nameOff);
                // The first test must come first: it proves that the length byte map[at] is inside
                // the map before the second test reads it to check the characters.
                if (at + 1 > mapLen || at + 1 + map[at] > mapLen)
                    return mapReadErr;
                e->hasName = true;
                e->name.assign(reinterpret_cast<const char*>(map + at + 1), map[at]);
            }
            // The length word has to lie within the data area before it can be read; the data it
            // announces is checked afterwards.
            if (off + 4 > dataLen)
                return mapReadErr;
            UInt64 len = GetBE32(p + dataOff + off);
            if (off + 4 + len > dataLen)
                return mapReadErr;
            e->onDisk = true;
            // Counted from the start of the image: with dataOff 256 and off 10 the length word is
            // at 266 and the data at 270.
            e->diskOffset = static_cast<UInt32>(dataOff + off + 4);
            e->diskLength = static_cast<UInt32>(len);
            file->entries.push_back(std::move(e));
        }
    }
    return noErr;
}

// Builds a complete fork from the file's entries. Resource data that was never loaded is
// copied from the old image as it stands; loaded data is made big-endian on a copy.
OSErr BuildFork(ResFile* file, std::vector<UInt8>* out, std::vector<UInt32>* dataOffsets)
{
    // dataOffsets runs parallel to file->entries: element i is where the length word of entry i
    // starts within the data area. Both the reference lists below and WriteFile rely on that
    // pairing.
    std::vector<UInt8> data;
    dataOffsets->clear();
    for (const auto& e : file->entries) {
        // Only the start of a resource must fit in 24 bits, so the test looks at the offset about
        // to be recorded; the last resource may extend beyond the limit.
        if (data.size() > kMaxDataOffset)
            return addResFailed;
        dataOffsets->push_back(static_cast<UInt32>(data.size()));
        // Loaded data is used whether or not resChanged is set. A handle that has been emptied
        // falls through to the copy in the image.
        if (e->handle && *e->handle) {
            Handle copy = e->handle;
            // HandToHand replaces the handle in its argument with a duplicate, so the program's
            // own handle keeps its native data and only the duplicate is converted.
            if (HandToHand(&copy) != noErr)
                return memFullErr;
            OSErr err = noErr;
            if (e->type == FourCharCode("STR#")) {
                // Only the leading count word of a string list depends on byte order: a count of 3
                // turns from 03 00 into 00 03. The strings are bytes and stay as they are.
                // FillHandle makes the same swap when loading.
                if (GetHandleSize(copy) >= 2)
                    std::swap((*copy)[0], (*copy)[1]);
            } else if (auto it = gFilters.find(e->type); it != gFilters.end()) {
                // True asks for native to big-endian, the reverse of the call in FillHandle. An
                // error from a filter abandons the whole write, before the file on disk is
                // touched.
                err = it->second(copy, true);
            }
            if (err != noErr) {
                DisposeHandle(copy);
                return err;
            }
            // Taken after the conversion, since a filter gets the handle itself and may resize it.
            Size n = GetHandleSize(copy);
            AppendBE32(&data, static_cast<UInt32>(n));
            data.insert(data.end(), *copy, *copy + n);
            DisposeHandle(copy);
        } else if (e->onDisk) {
            AppendBE32(&data, e->diskLength);
            const UInt8* src = file->image.data() + e->diskOffset;
            data.insert(data.end(), src, src + e->diskLength);
        } else {
            // Even a resource without data needs its length word, because its reference entry
            // points at one.
            AppendBE32(&data, 0);
        }
    }
    // The type list in order of first appearance, each type with its references.
    std::vector<ResType> types;
    for (const auto& e : file->entries) {
        bool seen = false;
        for (ResType t : types)
            seen = seen || t == e->type;
        if (!seen)
            types.push_back(e->type);
    }
    std::vector<UInt8> names;
    std::vector<UInt8> typeList;
    std::vector<UInt8> refLists;
    // With no types, size() - 1 wraps and the cast stores 0xFFFF, which ParseFork reads back as
    // zero types.
    AppendBE16(&typeList, static_cast<UInt16>(types.size() - 1));
    // Offsets here count from the start of the type list: 2 bytes of count and 8 for each type.
    // With two types the lists start at 18; if the first type has three references, the second
    // type's list is at 18 + 36 = 54.
    size_t refBase = 2 + types.size() * kTypeEntryBytes;
    for (ResType t : types) {
        size_t count = 0;
        size_t listOffset = refBase + refLists.size();
        for (size_t i = 0; i < file->entries.size(); ++i) {
            const Entry& e = *file->entries[i];
            if (e.type != t)
                continue;
            ++count;
            AppendBE16(&refLists, static_cast<UInt16>(e.id));
            if (e.hasName) {
                // Keeps name offsets within 0x7FFF, so that none can be mistaken for the 0xFFFF
                // that stands for "no name".
                if (names.size() > 0x7FFF)
                    return addResFailed;
                AppendBE16(&refLists, static_cast<UInt16>(names.size()));
                // One length byte is enough, because names enter an Entry only from Pascal strings
                // of at most 255 characters.
                names.push_back(static_cast<UInt8>(e.name.size()));
                names.insert(names.end(), e.name.begin(), e.name.end());
            } else {
                AppendBE16(&refLists, 0xFFFF);
            }
            // resChanged describes the state in memory and is not stored; ParseFork masks it out
            // as well.
            refLists.push_back(static_cast<UInt8>(e.attrs & ~resChanged));
            AppendBE24(&refLists, (*dataOffsets)[i]);
            // Four reserved bytes complete the 12-byte entry: 2 for the ID, 2 for the name offset,
            // 1 for attributes, 3 for the data offset.
            AppendBE32(&refLists, 0);
        }
        // The stored count less one and the list offset are both 16-bit fields, so 65536
        // references are the most a type can have.
        if (count > 0x10000 || listOffset > 0xFFFF)
            return addResFailed;
        AppendBE32(&typeList, t);
        AppendBE16(&typeList, static_cast<UInt16>(count - 1));
        AppendBE16(&typeList, static_cast<UInt16>(listOffset));
    }
    size_t typeListOffset = kMapHeaderBytes;
    // The map holds its header, the type list, the reference lists and then the names. One type
    // with one resource gives 28 + 10 + 12 = 50.
    size_t nameListOffset = typeListOffset + typeList.size() + refLists.size();
    if (nameListOffset > 0xFFFF)
        return addResFailed;
    std::vector<UInt8> map(kMapHeaderBytes, 0);
    PutBE16(&map[22], static_cast<UInt16>(file->mapAttrs & ~mapChanged));
    PutBE16(&map[24], static_cast<UInt16>(typeListOffset));
    PutBE16(&map[26], static_cast<UInt16>(nameListOffset));
    map.insert(map.end(), typeList.begin(), typeList.end());
    map.insert(map.end(), refLists.begin(), refLists.end());
    map.insert(map.end(), names.begin(), names.end());

    out->assign(kDataStart, 0);
    // Keep the system and application areas of the old fork.
    if (file->image.size() >= kDataStart && GetBE32(file->image.data()) >= kDataStart)
        std::memcpy(out->data() + kHeaderBytes, file->image.data() + kHeaderBytes, kDataStart - kHeaderBytes);
    UInt32 mapOffset = static_cast<UInt32>(kDataStart + data.size());
    PutBE32(&(*out)[0], static_cast<UInt32>(kDataStart));
    PutBE32(&(*out)[4], mapOffset);
    PutBE32(&(*out)[8], static_cast<UInt32>(data.size()));
    PutBE32(&(*out)[12], static_cast<UInt32>(map.size()));
    // The map opens with a copy of the header, so this must follow the four PutBE32 calls and
    // precede the appending of the map.
    std::memcpy(map.data(), out->data(), kHeaderBytes);
    out->insert(out->end(), data.begin(), data.end());
    out->insert(out->end(), map.begin(), map.end());
    return noErr;
}

// Writes bytes to a new file beside `path` and renames it over `path`.
OSErr ReplaceFile(const std::string& path, const std::vector<UInt8>& bytes)
{
    std::string tmp = path + ".XXXXXX";
    // mkstemp overwrites the X's in tmp with the name it chose; the rename and unlink below depend
    // on that.
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return OSErrFromErrno(errno);
    size_t done = 0;
    OSErr err = noErr;
    // write may take fewer bytes than offered, so the loop goes on from done. A result of 0 is
    // reported as a full disk, as retrying it could loop for ever.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? OSErrFromErrno(errno) : dskFulErr;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The bytes must reach the disk before the rename; otherwise a crash could leave the final
    // name on a file with missing contents.
    if (err == noErr && fsync(fd) != 0)
        err = OSErrFromErrno(errno);
    // mkstemp makes the file accessible to its owner only. The replacement takes over the mode of
    // the file it replaces, or gets 0644 when there is none.
    struct stat st{};
    if (err == noErr && stat(path.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    else if (err == noErr)
        fchmod(fd, 0644);
    // close can still report a write error. The first error is the one kept, and the descriptor is
    // closed in either case.
    if (close(fd) != 0 && err == noErr)
        err = OSErrFromErrno(errno);
    if (err == noErr && rename(tmp.c_str(), path.c_str()) != 0)
        err = OSErrFromErrno(errno);
    // On failure only the temporary file goes; the file at path has not been altered.
    if (err != noErr) {
        unlink(tmp.c_str());
        return err;
    }
    // Syncing the directory makes the rename itself durable. Errors are ignored here, because the
    // new file is already in place. For "/a/b" the directory is "/a"; for "/b" the empty result is
    // opened as "/".
    std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return noErr;
}

// The pointer is good until CloseResFile erases the file, so it must not be kept beyond the lock.
ResFile* FindFile(ResFileRefNum refNum)
{
    for (auto& f : gChain)
        if (f->refNum == refNum)
            return f.get();
    return nullptr;
}

// The current file and every file opened before it, current first.
std::vector<ResFile*> SearchOrder()
{
    // With A, B and C opened in that order and B current, the result is B, A: files opened after
    // the current one are skipped. Without a current file it is empty, and searches report
    // resNotFound.
    std::vector<ResFile*> order;
    bool started = false;
    for (auto it = gChain.rbegin(); it != gChain.rend(); ++it) {
        if ((*it)->refNum == gCurrent)
            started = true;
        if (started)
            order.push_back(it->get());
    }
    return order;
}

// Compares the handle's value without dereferencing it, so a handle that is not a resource simply
// yields a null file. Callers test the file before they touch the entry.
std::pair<ResFile*, Entry*> Lookup(Handle h)
{
    auto it = gHandles.find(h);
    if (it == gHandles.end())
        return {nullptr, nullptr};
    return it->second;
}

// Cuts the link on both sides but neither disposes the handle nor removes the entry, so a later
// Get call makes a fresh handle. Call it before DisposeHandle: afterwards the same address may be
// given to another handle.
void Forget(Handle h)
{
    auto it = gHandles.find(h);
    if (it == gHandles.end())
        return;
    it->second.second->handle = nullptr;
    gHandles.erase(it);
}

// The dispose hook. It only forgets the handle, since whoever called it is already disposing of
// it.
void DisposedDirectly(Handle h)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Forget(h);
}

// Fills a handle with the entry's data made native. The handle is unchanged on failure.
OSErr FillHandle(Entry* e, ResFile* file, Handle h)
{
    Handle data = nullptr;
    const UInt8* src = file->image.data() + e->diskOffset;
    // An entry that has never been written has no bytes in the image and gives a block of length
    // zero.
    if (PtrToHand(e->onDisk ? src : nullptr, &data, e->onDisk ? e->diskLength : 0) != noErr)
        return memFullErr;
    OSErr err = noErr;
    if (e->type == FourCharCode("STR#")) {
        if (GetHandleSize(data) >= 2)
            std::swap((*data)[0], (*data)[1]);
    } else if (auto it = gFilters.find(e->type); it != gFilters.end()) {
        err = it->second(data, false);
    }
    if (err == noErr) {
        Size n = GetHandleSize(data);
        // Conversion takes place in the temporary handle, and h is overwritten only once the
        // filter has succeeded. The size is read again because the filter may have changed it.
        err = PtrToXHand(*data, h, n);
    }
    DisposeHandle(data);
    return err;
}

// Hands out the entry's handle, loading it when loading is on.
Handle Materialise(ResFile* file, Entry* e)
{
    if (e->handle) {
        // An emptied handle is filled in place, so copies of it held by the program become usable
        // again. A handle that still has data is returned as it is, and repeated requests share
        // one handle.
        if (gResLoad && !*e->handle) {
            ReallocateHandle(e->handle, 0);
            if (OSErr err = FillHandle(e, file, e->handle)) {
                // Emptied again on failure, so that the next request retries the load and does not
                // mistake the zero-length block for the resource.
                EmptyHandle(e->handle);
                SetErr(err);
                return nullptr;
            }
        }
        SetErr(noErr);
        return e->handle;
    }
    Handle h = NewEmptyHandle();
    if (!h) {
        SetErr(memFullErr);
        return nullptr;
    }
    if (gResLoad) {
        ReallocateHandle(h, 0);
        if (OSErr err = FillHandle(e, file, h)) {
            DisposeHandle(h);
            SetErr(err);
            return nullptr;
        }
        // Applied after the fill, which has to resize the block.
        if (e->attrs & resLocked)
            HLock(h);
        if (e->attrs & resPurgeable)
            HPurge(h);
    }
    // Marked and registered only after loading succeeded, so the failure paths above can dispose
    // of the handle with nothing else to undo.
    HSetRBit(h);
    e->handle = h;
    gHandles[h] = {file, e};
    SetErr(noErr);
    return h;
}

// The first match wins, so the order of files decides: a resource in the current file hides one
// with the same type and ID in a file opened earlier. When name is given, id is ignored.
Handle Find(const std::vector<ResFile*>& files, ResType type, ResID id, ConstStr255Param name)
{
    for (ResFile* f : files) {
        for (auto& e : f->entries) {
            if (e->type != type)
                continue;
            bool match;
            if (name) {
                Str255 own;
                own[0] = static_cast<unsigned char>(e->name.size());
                std::memcpy(own + 1, e->name.data(), e->name.size());
                // Letter case is ignored, diacritical marks count. The hasName test keeps an
                // unnamed resource from matching a request for the empty name.
                match = e->hasName && EqualString(own, name, false, true);
            } else {
                match = e->id == id;
            }
            if (match)
                return Materialise(f, e.get());
        }
    }
    SetErr(resNotFound);
    return nullptr;
}

// The index starts at 1 and runs on across the files: if the first holds two resources of the type
// and the second three, index 4 is the second one in the second file.
Handle FindIndexed(const std::vector<ResFile*>& files, ResType type, SInt16 index)
{
    if (index < 1) {
        SetErr(resNotFound);
        return nullptr;
    }
    int n = 0;
    for (ResFile* f : files)
        for (auto& e : f->entries)
            if (e->type == type && ++n == index)
                return Materialise(f, e.get());
    SetErr(resNotFound);
    return nullptr;
}

SInt16 Count(const std::vector<ResFile*>& files, ResType type)
{
    long n = 0;
    for (ResFile* f : files)
        for (auto& e : f->entries)
            n += e->type == type;
    SetErr(noErr);
    // The result is a 16-bit number, so 40000 resources are reported as 32767.
    return static_cast<SInt16>(n > 32767 ? 32767 : n);
}

// Each type once, in order of first appearance. GetIndType indexes this list, so an index keeps
// its meaning only while the files, their entries and the current file stay the same.
std::vector<ResType> Types(const std::vector<ResFile*>& files)
{
    std::vector<ResType> types;
    for (ResFile* f : files)
        for (auto& e : f->entries) {
            bool seen = false;
            for (ResType t : types)
                seen = seen || t == e->type;
            if (!seen)
                types.push_back(e->type);
        }
    return types;
}

// Rewrites the whole fork. The state in memory is updated only after the file has been replaced,
// so a failure leaves the image, the offsets and the changed flags as they were and the write can
// be tried again.
OSErr WriteFile(ResFile* file)
{
    if (!file->writable)
        return wrPermErr;
    std::vector<UInt8> bytes;
    std::vector<UInt32> offsets;
    if (OSErr err = BuildFork(file, &bytes, &offsets))
        return err;
    if (OSErr err = ReplaceFile(file->forkPath, bytes))
        return err;
    file->image = std::move(bytes);
    UInt32 dataOff = kDataStart;
    for (size_t i = 0; i < file->entries.size(); ++i) {
        Entry& e = *file->entries[i];
        // The lengths come from the new image, since filters may have altered them. An entry at
        // offset 20 has its length word at 256 + 20 = 276 and its data at 280.
        const UInt8* p = file->image.data() + dataOff + offsets[i];
        e.onDisk = true;
        e.diskOffset = dataOff + offsets[i] + 4;
        e.diskLength = GetBE32(p);
        // Cleared for every entry, as all of them have just been written.
        e.attrs = static_cast<UInt8>(e.attrs & ~resChanged);
    }
    file->changed = false;
    file->mapAttrs = static_cast<UInt16>(file->mapAttrs & ~mapChanged);
    return noErr;
}

std::vector<UInt8> ReadWhole(const std::string& path, OSErr* err)
{
    std::vector<UInt8> bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno == ENOENT ? eofErr : OSErrFromErrno(errno);
        return bytes;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *err = ioErr;
        return bytes;
    }
    // Data offsets are 24-bit: no sound fork comes near this size, and a damaged one is not
    // read into memory whole.
    if (st.st_size > kMaxForkBytes) {
        close(fd);
        *err = mapReadErr;
        return bytes;
    }
    // Read straight into the result, sized from the file (a file that grows meanwhile grows it).
    size_t have = 0;
    // The extra byte lets the end of the file show without growing the buffer: a 1000-byte file
    // gets 1001, the first full read fills 1000, and the next returns 0.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    for (;;) {
        if (have == bytes.size()) {
            // The size check above covers only the size at opening; this one stops a file that
            // keeps growing.
            if (bytes.size() > static_cast<size_t>(kMaxForkBytes)) {
                close(fd);
                *err = mapReadErr;
                return {};
            }
            bytes.resize(bytes.size() + 65536);
        }
        ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *err = OSErrFromErrno(errno);
            close(fd);
            return {};
        }
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    close(fd);
    *err = noErr;
    return bytes;
}

// Handles of a closing file die with it, unless the program detached them. Forget comes first, so
// a dispose hook called from DisposeHandle would find nothing left to clear.
void DropHandles(ResFile* file)
{
    for (auto& e : file->entries)
        if (e->handle) {
            Handle h = e->handle;
            Forget(h);
            HClrRBit(h);
            DisposeHandle(h);
        }
}

// Registers the hook during static initialisation. It is defined after the stores, so the maps the
// hook uses are constructed before it can run.
struct HookInstaller {
    HookInstaller() { toolbox::SetResourceDisposeHook(DisposedDirectly); }
} gHookInstaller;

}  // namespace

ResFileRefNum FSpOpenResFile(const FSSpec* spec, SInt8 permission)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    std::string path = toolbox::SpecPath(spec);
    if (path.empty()) {
        SetErr(paramErr);
        return kResFileNotOpened;
    }
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        SetErr(fnfErr);
        return kResFileNotOpened;
    }
    std::string fork = toolbox::ResourceForkPath(path);
    // Opening a fork twice gives no second copy: the open file becomes current and its existing
    // number is returned. Its permission stays that of the first opening.
    for (auto& f : gChain)
        if (f->forkPath == fork) {
            gCurrent = f->refNum;
            SetErr(noErr);
            return f->refNum;
        }
    bool wantWrite = permission == fsWrPerm || permission == fsRdWrPerm || permission == fsRdWrShPerm;
    bool canWrite = access(fork.c_str(), W_OK) == 0;
    if (wantWrite && !canWrite) {
        // errno is still the one set by access, because canWrite is false only when that call
        // failed. A missing fork thus gives eofErr, as it does when reading.
        SetErr(errno == ENOENT ? eofErr : wrPermErr);
        return kResFileNotOpened;
    }
    OSErr err = noErr;
    auto file = std::make_unique<ResFile>();
    file->image = ReadWhole(fork, &err);
    if (err == noErr)
        err = ParseFork(file->image, file.get());
    if (err != noErr) {
        SetErr(err);
        return kResFileNotOpened;
    }
    file->forkPath = fork;
    // fsCurPerm takes write access where the fork allows it and otherwise opens read-only without
    // an error.
    file->writable = wantWrite || (permission == fsCurPerm && canWrite);
    // Numbers run from 1000 to 30000 and then start over.
    file->refNum = gNextRefNum++;
    if (gNextRefNum > 30000)
        gNextRefNum = 1000;
    gCurrent = file->refNum;
    gChain.push_back(std::move(file));
    SetErr(noErr);
    return gCurrent;
}

// Adds an empty fork to a file that exists, or creates the file first. A fork that already has
// bytes is refused with dupFNErr and left alone. The new fork is not opened.
void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    std::string path = toolbox::SpecPath(spec);
    if (path.empty()) {
        SetErr(paramErr);
        return;
    }
    std::string fork = toolbox::ResourceForkPath(path);
    struct stat st{};
    if (stat(fork.c_str(), &st) == 0 && st.st_size > 0) {
        SetErr(dupFNErr);
        return;
    }
    if (stat(path.c_str(), &st) != 0) {
        OSErr err = FSpCreate(spec, creator, fileType, scriptTag);
        if (err != noErr) {
            SetErr(err);
            return;
        }
    }
    // A file without entries that never joins the chain. BuildFork turns it into 256 bytes of
    // header areas and a 30-byte map, 286 in all.
    ResFile empty;
    empty.writable = true;
    std::vector<UInt8> bytes;
    std::vector<UInt32> offsets;
    OSErr err = BuildFork(&empty, &bytes, &offsets);
    if (err == noErr)
        err = ReplaceFile(fork, bytes);
    SetErr(err);
}

void CloseResFile(ResFileRefNum refNum)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* file = FindFile(refNum);
    if (!file) {
        SetErr(resFNotFound);
        return;
    }
    // Writing must precede DropHandles, because BuildFork takes changed data from the handles. The
    // file is closed even if the write fails, and the error is reported at the end.
    OSErr err = file->changed && file->writable ? WriteFile(file) : noErr;
    DropHandles(file);
    ResFileRefNum below = kResFileNotOpened;
    for (size_t i = 0; i < gChain.size(); ++i)
        if (gChain[i].get() == file) {
            if (i > 0)
                below = gChain[i - 1]->refNum;
            gChain.erase(gChain.begin() + static_cast<long>(i));
            break;
        }
    // Falls back to the file opened just before the closed one. With A, B and C open, closing B
    // while current selects A; closing A while current selects C, the last in the chain.
    if (gCurrent == refNum)
        gCurrent = below != kResFileNotOpened ? below : gChain.empty() ? kResFileNotOpened : gChain.back()->refNum;
    SetErr(err);
}

void UseResFile(ResFileRefNum refNum)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    if (!FindFile(refNum)) {
        SetErr(resFNotFound);
        return;
    }
    gCurrent = refNum;
    SetErr(noErr);
}

ResFileRefNum CurResFile()
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    return gCurrent;
}

ResFileRefNum HomeResFile(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return kResFileNotOpened;
    }
    SetErr(noErr);
    return file->refNum;
}

void UpdateResFile(ResFileRefNum refNum)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* file = FindFile(refNum);
    if (!file) {
        SetErr(resFNotFound);
        return;
    }
    // An unchanged file succeeds without a write, even if it was opened read-only.
    SetErr(file->changed ? WriteFile(file) : noErr);
}

SInt16 GetResFileAttrs(ResFileRefNum refNum)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* file = FindFile(refNum);
    if (!file) {
        SetErr(resFNotFound);
        return 0;
    }
    SetErr(noErr);
    return static_cast<SInt16>(file->mapAttrs | (file->changed ? mapChanged : 0));
}

void SetResFileAttrs(ResFileRefNum refNum, SInt16 attrs)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* file = FindFile(refNum);
    if (!file) {
        SetErr(resFNotFound);
        return;
    }
    // The changed state lives in its own flag: passing mapChanged sets it, but leaving the bit out
    // does not clear it. Only a successful write does.
    file->mapAttrs = static_cast<UInt16>(attrs & ~mapChanged);
    if (attrs & mapChanged)
        file->changed = true;
    SetErr(noErr);
}

// Needs no lock, since each thread has its own error value.
OSErr ResError() { return tResErr; }

void SetResLoad(Boolean load)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    gResLoad = load != 0;
}

Handle GetResource(ResType theType, ResID theID)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    return Find(SearchOrder(), theType, theID, nullptr);
}

Handle Get1Resource(ResType theType, ResID theID)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* cur = FindFile(gCurrent);
    // Without a current file the list is empty, and Find reports resNotFound.
    return Find(cur ? std::vector<ResFile*>{cur} : std::vector<ResFile*>{}, theType, theID, nullptr);
}

Handle GetNamedResource(ResType theType, ConstStr255Param name)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    if (!name) {
        SetErr(paramErr);
        return nullptr;
    }
    return Find(SearchOrder(), theType, 0, name);
}

Handle Get1NamedResource(ResType theType, ConstStr255Param name)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* cur = FindFile(gCurrent);
    if (!name) {
        SetErr(paramErr);
        return nullptr;
    }
    return Find(cur ? std::vector<ResFile*>{cur} : std::vector<ResFile*>{}, theType, 0, name);
}

Handle GetIndResource(ResType theType, SInt16 index)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    return FindIndexed(SearchOrder(), theType, index);
}

Handle Get1IndResource(ResType theType, SInt16 index)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* cur = FindFile(gCurrent);
    return FindIndexed(cur ? std::vector<ResFile*>{cur} : std::vector<ResFile*>{}, theType, index);
}

SInt16 CountResources(ResType theType)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    return Count(SearchOrder(), theType);
}

SInt16 Count1Resources(ResType theType)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* cur = FindFile(gCurrent);
    return Count(cur ? std::vector<ResFile*>{cur} : std::vector<ResFile*>{}, theType);
}

SInt16 CountTypes()
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    SetErr(noErr);
    return static_cast<SInt16>(Types(SearchOrder()).size());
}

SInt16 Count1Types()
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* cur = FindFile(gCurrent);
    SetErr(noErr);
    return cur ? static_cast<SInt16>(Types({cur}).size()) : 0;
}

void GetIndType(ResType* theType, SInt16 index)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto types = Types(SearchOrder());
    bool ok = index >= 1 && static_cast<size_t>(index) <= types.size();
    *theType = ok ? types[static_cast<size_t>(index - 1)] : 0;
    // An index outside the list stores 0 as the type and gives resNotFound.
    SetErr(ok ? noErr : resNotFound);
}

void Get1IndType(ResType* theType, SInt16 index)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* cur = FindFile(gCurrent);
    auto types = cur ? Types({cur}) : std::vector<ResType>{};
    bool ok = index >= 1 && static_cast<size_t>(index) <= types.size();
    *theType = ok ? types[static_cast<size_t>(index - 1)] : 0;
    SetErr(ok ? noErr : resNotFound);
}

void LoadResource(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return;
    }
    // Data already in memory is left alone, so edits are not overwritten. The load happens
    // whatever SetResLoad says.
    if (*theResource) {
        SetErr(noErr);
        return;
    }
    ReallocateHandle(theResource, 0);
    OSErr err = FillHandle(e, file, theResource);
    if (err != noErr)
        EmptyHandle(theResource);
    SetErr(err);
}

void ReleaseResource(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return;
    }
    if (e->attrs & resChanged) {
        SetErr(resAttrErr);  // a changed resource stays until it is written
        return;
    }
    Forget(theResource);
    HClrRBit(theResource);
    DisposeHandle(theResource);
    SetErr(noErr);
}

// Hands the handle over to the caller, who must dispose of it from now on. The resource stays in
// the file, and the next request for it makes a new handle. Changed resources are refused, as
// their new data exists only in the handle.
void DetachResource(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return;
    }
    if (e->attrs & resChanged) {
        SetErr(resAttrErr);
        return;
    }
    Forget(theResource);
    HClrRBit(theResource);
    SetErr(noErr);
}

void GetResInfo(Handle theResource, ResID* theID, ResType* theType, Str255 name)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return;
    }
    if (theID)
        *theID = e->id;
    if (theType)
        *theType = e->type;
    // The buffer must have room for 256 bytes. Each output may be null, and an unnamed resource
    // gives an empty string.
    if (name) {
        name[0] = static_cast<unsigned char>(e->name.size());
        std::memcpy(name + 1, e->name.data(), e->name.size());
    }
    SetErr(noErr);
}

void SetResInfo(Handle theResource, ResID theID, ConstStr255Param name)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return;
    }
    if (!file->writable) {
        SetErr(wrPermErr);
        return;
    }
    e->id = theID;
    // A null name keeps the present one, while an empty string gives the resource an empty name.
    if (name) {
        e->hasName = true;
        e->name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    // Marks the file but not the entry, so the resource can still be released before the new ID
    // and name are written.
    file->changed = true;
    SetErr(noErr);
}

SInt16 GetResAttrs(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return 0;
    }
    SetErr(noErr);
    return e->attrs;
}

void SetResAttrs(Handle theResource, SInt16 attrs)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return;
    }
    // Replaces all eight bits, resChanged included. The file is not marked as changed, so the new
    // bits reach the disk with the next write that something else brings about.
    e->attrs = static_cast<UInt8>(attrs);
    SetErr(noErr);
}

long GetResourceSizeOnDisk(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return -1;
    }
    SetErr(noErr);
    // The stored length, before any filter has run. A resource that has never been written has
    // none, and the handle's size stands in.
    return e->onDisk ? static_cast<long>(e->diskLength) : GetHandleSize(theResource);
}

long GetMaxResourceSize(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return -1;
    }
    SetErr(noErr);
    long disk = e->onDisk ? static_cast<long>(e->diskLength) : 0;
    long mem = *theResource ? GetHandleSize(theResource) : 0;
    return disk > mem ? disk : mem;
}

void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* file = FindFile(gCurrent);
    // The handle must have data and must not be a resource already: one handle can belong to only
    // one entry.
    if (!theData || !file || Lookup(theData).first || !*theData) {
        SetErr(addResFailed);
        return;
    }
    if (!file->writable) {
        SetErr(wrPermErr);
        return;
    }
    auto e = std::make_unique<Entry>();
    e->type = theType;
    e->id = theID;
    // Makes ReleaseResource and DetachResource refuse the handle until the file is written, since
    // until then it holds the only copy of the data.
    e->attrs = resChanged;
    if (name && name[0]) {
        e->hasName = true;
        e->name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    e->handle = theData;
    HSetRBit(theData);
    // Must come before the move below, which empties e; the Entry itself stays at the same
    // address.
    gHandles[theData] = {file, e.get()};
    file->entries.push_back(std::move(e));
    file->changed = true;
    SetErr(noErr);
}

void ChangedResource(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return;
    }
    if (!file->writable) {
        SetErr(wrPermErr);
        return;
    }
    // Keeps the handle from being released or detached before the write. The new contents are
    // picked up from the handle when the fork is built.
    e->attrs |= resChanged;
    file->changed = true;
    SetErr(noErr);
}

void WriteResource(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    if (!file) {
        SetErr(resNotFound);
        return;
    }
    if (!(e->attrs & resChanged)) {
        SetErr(noErr);
        return;
    }
    // There is no writing of a single resource: this saves all pending changes of the file.
    SetErr(WriteFile(file));
}

void RemoveResource(Handle theResource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto [file, e] = Lookup(theResource);
    // Only resources of the current file can be removed, even if the handle came from another open
    // file.
    if (!file || file->refNum != gCurrent) {
        SetErr(rmvResFailed);
        return;
    }
    if (!file->writable) {
        SetErr(wrPermErr);
        return;
    }
    // The handle is not disposed of; it stays with the caller as an ordinary handle. Once the
    // entry is erased below, e points to freed memory and must not be used.
    Forget(theResource);
    HClrRBit(theResource);
    for (size_t i = 0; i < file->entries.size(); ++i)
        if (file->entries[i].get() == e) {
            file->entries.erase(file->entries.begin() + static_cast<long>(i));
            break;
        }
    file->changed = true;
    SetErr(noErr);
}

namespace {

bool IdUsed(const std::vector<ResFile*>& files, ResType type, ResID id)
{
    for (ResFile* f : files)
        for (auto& e : f->entries)
            if (e->type == type && e->id == id)
                return true;
    return false;
}

ResID FreeId(const std::vector<ResFile*>& files, ResType type)
{
    // Shared by all callers, who must hold gLock.
    static UInt32 seed = 0x2545F491u;
    for (int tries = 0; tries < 100000; ++tries) {
        seed = seed * 1103515245u + 12345u;
        // Gives an ID from 128 to 32767: a remainder of 0 gives 128, the largest, 32639, gives
        // 32767. The shift drops the low bits, which repeat quickly in a generator of this kind.
        ResID id = static_cast<ResID>(128 + (seed >> 8) % (32767 - 128 + 1));
        if (!IdUsed(files, type, id))
            return id;
    }
    // Random picks may keep missing in a nearly full range, so a scan in order settles it. The
    // result is 0 only when every ID in the range is taken.
    for (int id = 128; id <= 32767; ++id)
        if (!IdUsed(files, type, static_cast<ResID>(id)))
            return static_cast<ResID>(id);
    return 0;
}

}  // namespace

ResID UniqueID(ResType theType)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    // Takes in every open file, also those opened after the current one, which SearchOrder would
    // leave out.
    std::vector<ResFile*> all;
    for (auto& f : gChain)
        all.push_back(f.get());
    return FreeId(all, theType);
}

ResID Unique1ID(ResType theType)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* cur = FindFile(gCurrent);
    return FreeId(cur ? std::vector<ResFile*>{cur} : std::vector<ResFile*>{}, theType);
}

OSErr RegisterResourceEndianFilter(ResType theType, ResourceEndianFilterPtr theFilterProc)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    // A null filter removes the registration. Handles already loaded are not converted again; the
    // change applies from the next load or write. "STR#" is handled before the table is consulted,
    // so a filter for it is not called.
    if (theFilterProc)
        gFilters[theType] = theFilterProc;
    else
        gFilters.erase(theType);
    return noErr;
}

void GetIndString(Str255 theString, SInt16 strListID, SInt16 index)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    // Set first, so that every early return leaves an empty string.
    theString[0] = 0;
    bool load = gResLoad;
    // The list must really be loaded here, whatever SetResLoad says. The lock is held until the
    // old value is back, so no other thread sees the change.
    gResLoad = true;
    Handle list = GetResource(FourCharCode("STR#"), strListID);
    gResLoad = load;
    if (!list || !*list || index < 1)
        return;
    Size size = GetHandleSize(list);
    if (size < 2)
        return;
    UInt16 count;
    // Already native, because FillHandle swapped the count on loading.
    std::memcpy(&count, *list, 2);
    if (index > count)
        return;
    const UInt8* p = reinterpret_cast<const UInt8*>(*list);
    Size at = 2;
    // Strings have no index, so each one before the wanted one is skipped by its length byte. With
    // strings of 3 and 2 characters, index 2 moves at from 2 to 6; the list is 9 bytes long, and 6
    // + 1 + 2 = 9 just fits.
    for (int i = 1; i < index; ++i) {
        if (at >= size)
            return;
        at += p[at] + 1;
    }
    if (at >= size || at + 1 + p[at] > size)
        return;
    std::memcpy(theString, p + at, static_cast<size_t>(p[at]) + 1);
}
