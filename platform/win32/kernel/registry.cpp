// The registry as a per-user file store. One text file holds every key:
//   [HKEY_CURRENT_USER\Software\VST]
//   VSTPluginsPath=1:2f7573722f6c69622f76737400
// (value name, type, the data bytes in hex). Key and value names compare without case, as on
// Windows. Each change rewrites the file through a temporary file and a rename, under a lock
// file, so that two processes never interleave their writes.

#include "platform/win32/Internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velto::win32 {

namespace {

// Keeps the registry calls' keys and typed values in one text file, with no copy held in memory
// between calls. A call turns its handle into a full path with FullPath, takes StoreLock, reads
// the whole file with Load, works on that Store and, if it changed something, writes it back with
// Save. The lock must be taken before Load and kept until Save is done, or a change made elsewhere
// in between would be lost. Map keys are lower-case for lookup, while the name fields keep the
// spelling that goes to the file.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    // The full path, not just the last part, in the spelling of the call that made the key or last
    // set a value in it.
    std::string name;
    std::map<std::string, Value> values;  // by lower-case name
};

using Store = std::map<std::string, Key>;  // by lower-case full path

std::string Lower(std::string s)
{
    // The cast matters for bytes above 127: tolower is undefined for a negative char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string StoreFile() { return UserConfigDir() + "/registry"; }

// Each instance opens the lock file anew, so flock also keeps two threads of one process apart.
// For the same reason one thread must not hold two at once: the second would wait forever for the
// first.
struct StoreLock {
    int fd;
    StoreLock()
    {
        fd = open((UserConfigDir() + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            flock(fd, LOCK_EX);
    }
    ~StoreLock()
    {
        // Closing the descriptor also releases the flock.
        if (fd >= 0)
            close(fd);
    }
};

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// Needs StoreLock held. A missing file gives an empty store, and a line that does not parse is
// skipped, so the next Save writes the file without it.
Store Load()
{
    Store store;
    std::ifstream in(StoreFile());
    std::string line;
    // Stays valid while further keys are added, because std::map does not move its elements.
    Key* key = nullptr;
    while (std::getline(in, line)) {
        // A value line cannot be taken for a key line, as it ends in a hex digit or the colon,
        // never in ']'.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string name = line.substr(1, line.size() - 2);
            key = &store[Lower(name)];
            key->name = name;
            continue;
        }
        size_t eq = line.rfind('=');
        if (!key || eq == std::string::npos)
            continue;
        size_t colon = line.find(':', eq);
        if (colon == std::string::npos)
            continue;
        Value v;
        v.name = line.substr(0, eq);
        // For VSTPluginsPath=1:2f75 strtoul stops at the colon and gives type 1; the loop below
        // then yields the bytes 0x2f and 0x75.
        v.type = static_cast<DWORD>(std::strtoul(line.c_str() + eq + 1, nullptr, 10));
        bool ok = true;
        for (size_t i = colon + 1; i + 1 < line.size() + 1 && i < line.size(); i += 2) {
            // An odd number of digits leaves lo at -1, which drops the whole value instead of
            // keeping part of its data.
            int hi = Hex(line[i]), lo = i + 1 < line.size() ? Hex(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
                ok = false;
                break;
            }
            v.data.push_back(static_cast<BYTE>(hi * 16 + lo));
        }
        if (ok)
            key->values[Lower(v.name)] = v;
    }
    return store;
}

// Needs StoreLock held, since the temporary file has one fixed name. Readers find either the old
// file or the complete new one, because the rename comes last.
bool Save(const Store& store)
{
    std::string file = StoreFile();
    std::string tmp = file + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::ostringstream out;
    for (const auto& [lk, key] : store) {
        out << '[' << key.name << "]\n";
        for (const auto& [lv, v] : key.values) {
            out << v.name << '=' << v.type << ':';
            static const char* digits = "0123456789abcdef";
            for (BYTE b : v.data)
                out << digits[b >> 4] << digits[b & 15];
            out << '\n';
        }
    }
    std::string s = out.str();
    bool ok = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    // Flushed before the rename, so that the new name does not reach the disk ahead of the
    // contents.
    ok = (fsync(fd) == 0) && ok;
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

struct KRegKey : KObject {
    KRegKey() : KObject(RegKey) {}
    std::string path;
};

// Callers also use the null result as the test for a handle that is not one of the four predefined
// keys.
const char* RootName(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS)
        return "HKEY_USERS";
    return nullptr;
}

// The full path of a key and a sub key, or false for a bad key.
bool FullPath(HKEY key, LPCSTR subKey, std::string* out)
{
    std::string base;
    if (const char* root = RootName(key)) {
        base = root;
    } else if (auto* k = Lookup<KRegKey>(key, KObject::RegKey)) {
        base = k->path;
    } else {
        return false;
    }
    std::string sub = subKey ? subKey : "";
    // Outer backslashes go, so that "\Software\VST\" under HKEY_CURRENT_USER and "Software\VST"
    // give the same path.
    while (!sub.empty() && sub.front() == '\\')
        sub.erase(0, 1);
    while (!sub.empty() && sub.back() == '\\')
        sub.pop_back();
    // These characters would break the one-line [path] form that Load reads back.
    if (sub.find('[') != std::string::npos || sub.find(']') != std::string::npos ||
        sub.find('\n') != std::string::npos)
        return false;
    *out = sub.empty() ? base : base + "\\" + sub;
    return true;
}

HKEY NewKeyHandle(const std::string& path)
{
    auto* k = new KRegKey;
    k->path = path;
    return static_cast<HKEY>(RegisterObject(k));
}

}  // namespace
}  // namespace velto::win32

using namespace velto::win32;

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                        LPDWORD disposition)
{
    std::string path;
    if (!result || !FullPath(key, subKey, &path))
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    StoreLock lock;
    Store store = Load();
    std::string lk = Lower(path);
    bool existed = store.count(lk) != 0;
    if (!existed) {
        // Create the parents too, so that each level exists as on Windows.
        for (size_t pos = path.find('\\'); pos != std::string::npos; pos = path.find('\\', pos + 1)) {
            // For HKEY_CURRENT_USER\Software\VST this adds HKEY_CURRENT_USER, then
            // HKEY_CURRENT_USER\Software; the full path itself follows after the loop.
            std::string parent = path.substr(0, pos);
            if (!store.count(Lower(parent)))
                store[Lower(parent)].name = parent;
        }
        store[lk].name = path;
        if (!Save(store))
            return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    }
    if (disposition)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewKeyHandle(path);
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result)
{
    std::string path;
    if (!result || !FullPath(key, subKey, &path))
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    // A predefined key opens without a look at the store, so it works even while the file has no
    // line for it.
    if (RootName(key) && (!subKey || !*subKey)) {
        *result = NewKeyHandle(path);
        return ERROR_SUCCESS;
    }
    StoreLock lock;
    Store store = Load();
    if (!store.count(Lower(path)))
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    *result = NewKeyHandle(path);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    // Predefined keys are constants rather than registered objects, so there is nothing to
    // release.
    if (RootName(key))
        return ERROR_SUCCESS;
    if (!Lookup<KRegKey>(key, KObject::RegKey))
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    CloseHandle(key);
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    std::string path;
    if (!FullPath(key, nullptr, &path))
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    std::string vname = name ? name : "";
    // A newline or '=' in the name would make the stored line read back as something else.
    if (vname.find('\n') != std::string::npos || vname.find('=') != std::string::npos)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    StoreLock lock;
    Store store = Load();
    // Creates the key again if it was deleted while this handle stayed open.
    Key& k = store[Lower(path)];
    k.name = path;
    Value v;
    v.name = vname;
    v.type = type;
    if (data)
        v.data.assign(data, data + size);
    k.values[Lower(vname)] = v;
    return Save(store) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    std::string path;
    if (!FullPath(key, nullptr, &path))
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    StoreLock lock;
    Store store = Load();
    auto k = store.find(Lower(path));
    if (k == store.end())
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    auto v = k->second.values.find(Lower(name ? name : ""));
    if (v == k->second.values.end())
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    if (type)
        *type = v->second.type;
    DWORD need = static_cast<DWORD>(v->second.data.size());
    // With neither size nor data the call only tells whether the value exists, and its type.
    if (!size)
        return data ? static_cast<LSTATUS>(ERROR_INVALID_PARAMETER) : ERROR_SUCCESS;
    // A caller may pass null data to learn the size first. A buffer of 4 bytes for a value of 10
    // gets ERROR_MORE_DATA, size 10 and no data.
    if (data && *size < need) {
        *size = need;
        return static_cast<LSTATUS>(ERROR_MORE_DATA);
    }
    if (data && need)
        std::memcpy(data, v->second.data.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name)
{
    std::string path;
    if (!FullPath(key, nullptr, &path))
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    StoreLock lock;
    Store store = Load();
    auto k = store.find(Lower(path));
    if (k == store.end() || !k->second.values.erase(Lower(name ? name : "")))
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    return Save(store) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    std::string path;
    // An empty sub key is refused, as it would name the key of the handle itself.
    if (!subKey || !*subKey || !FullPath(key, subKey, &path))
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    StoreLock lock;
    Store store = Load();
    std::string lk = Lower(path);
    if (!store.count(lk))
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    // As on Windows, a key with sub keys is not deleted.
    for (const auto& [p, k] : store)
        if (p.size() > lk.size() && p.compare(0, lk.size(), lk) == 0 && p[lk.size()] == '\\')
            return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    store.erase(lk);
    return Save(store) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}
