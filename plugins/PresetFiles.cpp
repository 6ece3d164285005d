/*
 * Reads and writes the big-endian preset and bank files of effect plug-ins, and finds the ones
 * that belong to a given plug-in. A scan walks the plug-in's own folder and then the user's preset
 * folder, passing each candidate file through a size-limited load to one parser that appends to a
 * shared program bank. The parser adds to that bank only after a file has passed its checks, so
 * one bad file leaves earlier results intact. Writing goes the other way: the whole file is built
 * in memory, its byte count is filled in last, and it reaches its final name by a rename.
 */
#include "plugins/PresetFiles.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/toolbox/MacErrors.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

// Packs four characters into a big-endian word, so "CcnK" becomes 0x43636E4B. The array type
// admits only four-character literals, and the casts through UInt8 keep a negative char from
// spreading its sign bits over the others.
constexpr UInt32 Code(const char (&c)[5])
{
    return (static_cast<UInt32>(static_cast<UInt8>(c[0])) << 24) | (static_cast<UInt32>(static_cast<UInt8>(c[1])) << 16) |
           (static_cast<UInt32>(static_cast<UInt8>(c[2])) << 8) | static_cast<UInt32>(static_cast<UInt8>(c[3]));
}
constexpr UInt32 kChunkMagic = Code("CcnK"), kProgramValues = Code("FxCk"), kProgramChunk = Code("FPCh"),
                 kBankPrograms = Code("FxBk"), kBankChunk = Code("FBCh");

// The fixed parts of the two layouts.
constexpr size_t kHeaderBytes = 24;          // magic, byte count, kind, version, id, plug-in version
// 24 + 4 + 28 = 56: the values or the chunk's length start here, and the name starts at offset 28.
constexpr size_t kProgramHeaderBytes = 56;   // + parameter count and the 28-byte name
constexpr size_t kBankHeaderBytes = 156;     // + program count and 128 reserved bytes
constexpr size_t kProgramNameField = 28;

UInt32 Big32(const UInt8* p)
{
    return (static_cast<UInt32>(p[0]) << 24) | (static_cast<UInt32>(p[1]) << 16) | (static_cast<UInt32>(p[2]) << 8) |
           static_cast<UInt32>(p[3]);
}

// The bits are copied rather than the pointer cast, which keeps within the language's aliasing and
// alignment rules; 3F 80 00 00 reads as 1.0.
float BigFloat(const UInt8* p)
{
    const UInt32 bits = Big32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void Put32(std::vector<UInt8>& out, UInt32 v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<UInt8>(v >> s));
}

void PutFloat(std::vector<UInt8>& out, float f)
{
    UInt32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    Put32(out, bits);
}

void PutName(std::vector<UInt8>& out, const std::string& name)
{
    UInt8 field[kProgramNameField] = {};
    // At most 27 bytes are copied into the zeroed field, so a terminator always remains.
    std::memcpy(field, name.data(), std::min(name.size(), kProgramNameField - 1));
    out.insert(out.end(), field, field + kProgramNameField);
}

// The 28-byte name field up to its terminator.
std::string NameField(const UInt8* p)
{
    size_t n = 0;
    while (n < kProgramNameField && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A name inside a file is used when it holds a letter-like character; "----" and the like give
// way to the file's name.
std::string ProgramName(const std::string& inside, const std::string& fileName, bool fileNames)
{
    // The range 'A' to 'z' also takes in the few signs between the two alphabets, such as the
    // underscore; digits, spaces and hyphens lie below it, so "01 - 2" gives way to the file's
    // name.
    const bool usable =
        !fileNames && std::any_of(inside.begin(), inside.end(), [](char c) { return c >= 'A' && c <= 'z'; });
    std::string name = usable ? inside : NameWithoutExtension(fileName);
    if (name.size() > kProgramNameLength) name.resize(kProgramNameLength);
    return name;
}

// One program record of values at p (its header's kind already checked), with room for
// `room` bytes.
bool ReadValues(const UInt8* p, size_t room, PluginProgram* out)
{
    // This must come first: the subtraction in the next check would wrap around for a smaller
    // room.
    if (room < kProgramHeaderBytes) return false;
    const UInt32 count = Big32(p + 24);
    // Dividing the room instead of multiplying the count keeps a huge count from overflowing. With
    // 64 bytes of room, (64 - 56) / 4 allows two values. It also bounds the allocation below.
    if (count > (room - kProgramHeaderBytes) / 4) return false;
    out->values.resize(count);
    for (UInt32 i = 0; i < count; ++i) out->values[i] = BigFloat(p + kProgramHeaderBytes + 4 * i);
    return true;
}

// Writes the 28 bytes both layouts share. The count is the number of parameters, of programs in a
// bank, 0 for a single chunk or 1 for a bank chunk.
void Header(std::vector<UInt8>& out, UInt32 kind, UInt32 uniqueId, UInt32 count)
{
    Put32(out, kChunkMagic);
    Put32(out, 0);  // the byte count, set when the file is complete
    Put32(out, kind);
    Put32(out, 1);
    Put32(out, uniqueId);
    Put32(out, 0);
    Put32(out, count);
}

void FinishByteCount(std::vector<UInt8>& out)
{
    // The count leaves out the magic and itself, 8 bytes in all: a program with two values is 64
    // bytes long and stores 56.
    const UInt32 rest = static_cast<UInt32>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<UInt8>(rest >> (24 - 8 * i));
}

}  // namespace

bool ExtensionIs(const std::string& name, const char* extension)
{
    const size_t dot = name.rfind('.');
    // An extension is the last dot with at most four characters after it, and a leading dot does
    // not count. In "Lead v1.2 warm" the dot and what follows make 7 characters, so the name has
    // no extension.
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 5) return false;
    return strcasecmp(name.c_str() + dot + 1, extension) == 0;
}

std::string NameWithoutExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 5) return name;
    return name.substr(0, dot);
}

// A noErr result does not mean that something was added: a preset with another plug-in's id gives
// it too. Bounds come from the size passed in, not from the byte count stored in the file.
OSErr ReadPresetBytes(const UInt8* data, size_t size, const std::string& fileName, const std::string& path,
                      const PresetReadRequest& request, ProgramBank* out)
{
    if (!out) return paramErr;
    if (!data || size < kHeaderBytes) return kPresetFileDamaged;
    if (Big32(data) != kChunkMagic) return kPresetFileNotPreset;
    const UInt32 kind = Big32(data + 8);
    if (kind != kProgramValues && kind != kProgramChunk && kind != kBankPrograms && kind != kBankChunk)
        return kPresetFileNotPreset;
    // Presets of other plug-ins lie in the same folders: they are passed over without a word.
    if (Big32(data + 16) != request.uniqueId) return noErr;
    PluginProgram p;
    p.uniqueId = request.uniqueId;
    switch (kind) {
    case kBankChunk: {
        if (size < kBankHeaderBytes + 4) return kPresetFileDamaged;
        const UInt32 n = Big32(data + kBankHeaderBytes);
        // The length is compared with what remains after the 160 fixed bytes, so no sum can
        // overflow: in a file of 170 bytes, 10 passes and 11 is damaged.
        if (n > size - kBankHeaderBytes - 4) return kPresetFileDamaged;
        p.state.assign(data + kBankHeaderBytes + 4, data + kBankHeaderBytes + 4 + n);
        p.flags = kProgramHasChunk | kProgramWholeBank;
        p.name = ProgramName("", fileName, true);
        out->programs.push_back(std::move(p));
        return noErr;
    }
    case kProgramChunk: {
        if (size < kProgramHeaderBytes + 4) return kPresetFileDamaged;
        const UInt32 n = Big32(data + kProgramHeaderBytes);
        if (n > size - kProgramHeaderBytes - 4) return kPresetFileDamaged;
        p.state.assign(data + kProgramHeaderBytes + 4, data + kProgramHeaderBytes + 4 + n);
        p.flags = kProgramHasChunk;
        p.name = ProgramName(NameField(data + 28), fileName, request.fileNames);
        out->programs.push_back(std::move(p));
        return noErr;
    }
    case kProgramValues:
        if (!ReadValues(data, size, &p)) return kPresetFileDamaged;
        p.name = ProgramName(NameField(data + 28), fileName, request.fileNames);
        out->programs.push_back(std::move(p));
        return noErr;
    default: break;
    }
    // A bank of programs: every program record must be whole, or the file adds nothing.
    if (size < kBankHeaderBytes) return kPresetFileDamaged;
    const UInt32 count = Big32(data + 24);
    // Programs gather here first, so a damaged record late in the bank leaves the caller's bank
    // untouched.
    std::vector<PluginProgram> programs;
    size_t at = kBankHeaderBytes;
    for (UInt32 i = 0; i < count; ++i) {
        // The subtraction cannot wrap: the offset starts within the size checked above, and each
        // record read was found to fit before the offset moved past it.
        if (size - at < kProgramHeaderBytes || Big32(data + at) != kChunkMagic || Big32(data + at + 8) != kProgramValues)
            return kPresetFileDamaged;
        PluginProgram q;
        q.uniqueId = request.uniqueId;
        if (!ReadValues(data + at, size - at, &q)) return kPresetFileDamaged;
        q.name = ProgramName(NameField(data + at + 28), fileName, request.fileNames);
        // Records lie back to back, and the step follows from the values read: a program with two
        // values moves the offset by 64.
        at += kProgramHeaderBytes + 4 * q.values.size();
        programs.push_back(std::move(q));
    }
    if (request.expandBanks) {
        for (auto& q : programs) out->programs.push_back(std::move(q));
        return noErr;
    }
    // Unexpanded, the bank becomes a single entry holding the file's path instead of its programs;
    // the records parsed above then served only as a check.
    p.flags = kProgramHasChunk | kProgramWholeBank | kProgramBankFile;
    p.bankFile = path;
    p.name = ProgramName("", fileName, true);
    out->programs.push_back(std::move(p));
    return noErr;
}

OSErr ReadPresetFile(const std::string& path, const PresetReadRequest& request, ProgramBank* out)
{
    const std::string name = fs::path(path).filename().string();
    if (!ExtensionIs(name, "fxp") && !ExtensionIs(name, "fxb")) return noErr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fnfErr;
    // A preset is small; a file larger than this is not one.
    constexpr std::streamoff kLargest = 64 << 20;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // A failed open position gives -1, which is refused before it can become an enormous
    // allocation.
    if (length < 0 || length > kLargest) return kPresetFileNotPreset;
    in.seekg(0);
    std::vector<UInt8> bytes(static_cast<size_t>(length));
    in.read(reinterpret_cast<char*>(bytes.data()), length);
    if (!in) return ioErr;
    return ReadPresetBytes(bytes.data(), bytes.size(), name, path, request, out);
}

std::vector<UInt8> PresetFileBytes(const ProgramBank& bank, bool isBank, UInt32 uniqueId,
                                   const std::string& programName)
{
    std::vector<UInt8> out;
    if (bank.programs.empty()) return out;
    const PluginProgram& first = bank.programs.front();
    // The first program decides the layout for the whole file, and a chunk flag with an empty
    // state falls back to values.
    const bool chunk = (first.flags & kProgramHasChunk) && !first.state.empty();
    if (!isBank) {
        Header(out, chunk ? kProgramChunk : kProgramValues, uniqueId, chunk ? 0 : static_cast<UInt32>(first.values.size()));
        PutName(out, programName);
        if (chunk) {
            Put32(out, static_cast<UInt32>(first.state.size()));
            out.insert(out.end(), first.state.begin(), first.state.end());
        } else {
            for (float v : first.values) PutFloat(out, v);
        }
    } else if (chunk) {
        Header(out, kBankChunk, uniqueId, 1);
        // Pads the 28 bytes written so far with zeros up to 156, the reserved part of a bank.
        out.resize(kBankHeaderBytes, 0);
        Put32(out, static_cast<UInt32>(first.state.size()));
        out.insert(out.end(), first.state.begin(), first.state.end());
    } else {
        Header(out, kBankPrograms, uniqueId, static_cast<UInt32>(bank.programs.size()));
        out.resize(kBankHeaderBytes, 0);
        for (const PluginProgram& p : bank.programs) {
            const size_t start = out.size();
            Header(out, kProgramValues, uniqueId, static_cast<UInt32>(p.values.size()));
            PutName(out, p.name.substr(0, kProgramNameField - 1));
            for (float v : p.values) PutFloat(out, v);
            // Each record inside a bank carries its own byte count, measured from its own start;
            // FinishByteCount below fills only the outer one.
            const UInt32 rest = static_cast<UInt32>(out.size() - start - 8);
            for (int i = 0; i < 4; ++i) out[start + 4 + static_cast<size_t>(i)] = static_cast<UInt8>(rest >> (24 - 8 * i));
        }
    }
    FinishByteCount(out);
    return out;
}

OSErr WritePresetFile(const std::string& path, const ProgramBank& bank, bool isBank, UInt32 uniqueId)
{
    if (bank.programs.empty()) return paramErr;
    const std::string name = NameWithoutExtension(fs::path(path).filename().string());
    const std::vector<UInt8> bytes = PresetFileBytes(bank, isBank, uniqueId, name);
    // The file is written beside its final name and put in its place whole, so that a failed
    // write leaves an earlier preset of that name as it was.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return wrPermErr;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a full disk shows up in the check that follows and not
        // after the rename.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return ioErr;
        }
    }
    std::error_code ec;
    // Both names are in the same folder, so the rename replaces an existing preset in one step.
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return ioErr;
    }
    return noErr;
}

std::string UserPresetFolder(const std::string& pluginName, bool make)
{
    std::string safe = pluginName;
    // A slash would split the name into nested folders: "EQ/Comp" becomes "EQ-Comp". The names "."
    // and ".." are replaced below because they would lead to the Presets folder itself or its
    // parent.
    for (char& c : safe)
        if (c == '/') c = '-';
    if (safe.empty() || safe == "." || safe == "..") safe = "Untitled";
    const std::string folder = AppDataFolder() + "/Presets/" + safe + "/";
    if (make) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    return folder;
}

std::string PresetFolderOfPlugin(const std::string& pluginPath, const std::string& pluginName)
{
    const fs::path file(pluginPath);
    // For "/Plug-Ins/Echo.vst" this is "/Plug-Ins/Echo.vst Presets". It is used only if it already
    // exists and can be written to; otherwise the user's folder is made and used.
    const fs::path beside = file.parent_path() / (file.filename().string() + " Presets");
    std::error_code ec;
    if (!pluginPath.empty() && fs::is_directory(beside, ec) && access(beside.c_str(), W_OK) == 0)
        return beside.string() + "/";
    return UserPresetFolder(pluginName, true);
}

namespace {

void ScanFolder(const fs::path& folder, int depth, const PresetReadRequest& request, ProgramBank* out,
                std::vector<std::string>* damaged)
{
    std::error_code ec;
    std::vector<fs::path> entries;
    // The error code form does not throw: a missing or unreadable folder simply ends the loop,
    // with whatever was listed so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    // The same order on every disk.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        const std::string name = p.filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (fs::is_directory(p, ec)) {
            // The first folder has depth 1, so folders down to level 5 are read. Linked folders
            // are not entered, which keeps a link to a parent from repeating the scan.
            if (depth < 5 && !fs::is_symlink(p, ec)) ScanFolder(p, depth + 1, request, out, damaged);
            continue;
        }
        if (!ExtensionIs(name, "fxp") && !ExtensionIs(name, "fxb")) continue;
        // Any error, including a file that cannot be opened, puts the path on the list when the
        // caller gave one, and the scan goes on.
        if (ReadPresetFile(p.string(), request, out) != noErr && damaged) damaged->push_back(p.string());
    }
}

}  // namespace

void ScanPluginPresets(const std::string& pluginPath, const std::string& pluginName, const PresetReadRequest& request,
                       ProgramBank* out, std::vector<std::string>* damaged)
{
    if (!out) return;
    PresetReadRequest r = request;
    // Set on a copy, whatever the caller asked for: a scan lists a bank of programs as one entry.
    r.expandBanks = false;
    if (!pluginPath.empty()) ScanFolder(fs::path(pluginPath).parent_path(), 1, r, out, damaged);
    // Passing false keeps a mere search from creating the user's folder.
    ScanFolder(UserPresetFolder(pluginName, false), 1, r, out, damaged);
}
