// Kernel services: errors, time, interlocked operations, critical sections, events, threads,
// waits, thread-local storage, text conversion and memory blocks.

#include "platform/win32/Internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace velto::win32 {

namespace {
// Each thread has its own last-error code, so a failure on one thread doesn't disturb what
// GetLastError returns on another.
thread_local DWORD tLastError = 0;

std::mutex& ObjectsLock()
{
    static std::mutex m;
    return m;
}
// The set is allocated once and never destroyed, so handles can still be looked up while static
// destructors run at process exit.
std::unordered_set<KObject*>& Objects()
{
    static auto* s = new std::unordered_set<KObject*>;
    return *s;
}
}  // namespace

// One mutex guards the state of all waitable objects: event signals and the finished and suspended
// flags of threads. With a single lock, a wait on several objects can test them all as one atomic
// step.
std::mutex& WaitLock()
{
    static std::mutex m;
    return m;
}
// Every blocked wait sleeps on this one condition variable, whatever object it is waiting for.
// Wakers therefore use notify_all, and each waiter rechecks its own objects; notify_one could wake
// a thread interested in something else and lose the wake-up.
std::condition_variable& WaitCondition()
{
    static std::condition_variable c;
    return c;
}

// A handle is simply the object's address. Being in the set is what makes that address a valid
// handle, so an object must be registered before its handle is given out.
HANDLE RegisterObject(KObject* object)
{
    std::lock_guard<std::mutex> g(ObjectsLock());
    Objects().insert(object);
    return object;
}

KObject* LookupObject(HANDLE h)
{
    std::lock_guard<std::mutex> g(ObjectsLock());
    // The cast value is only compared with the set's entries and not dereferenced, so a null,
    // closed or made-up handle yields nullptr instead of a bad memory access. The lock covers only
    // the lookup; the returned pointer isn't pinned.
    auto* o = static_cast<KObject*>(h);
    return Objects().count(o) ? o : nullptr;
}

// Returns false when the object was not in the set. The object itself is not freed here; that is
// left to the caller.
static bool UnregisterObject(KObject* o)
{
    std::lock_guard<std::mutex> g(ObjectsLock());
    return Objects().erase(o) != 0;
}

// Maps several errno values onto one Windows code where the distinction is lost, and anything
// unlisted becomes ERROR_GEN_FAILURE. It takes the value as a parameter because pthread functions
// return their error instead of setting errno.
DWORD ErrorFromErrno(int e)
{
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    // On Linux EAGAIN has the same value as EWOULDBLOCK, so it lands here too, and a separate
    // EAGAIN label would be a duplicate case.
    case EWOULDBLOCK: return ERROR_LOCK_VIOLATION;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EIO: return ERROR_IO_DEVICE;
    default: return ERROR_GEN_FAILURE;
    }
}

// Call this straight after the failing system call, since any library call in between may
// overwrite errno.
BOOL FailErrno()
{
    tLastError = ErrorFromErrno(errno);
    return FALSE;
}

// Returns FALSE so that callers can write "return Fail(code)". In functions that return a count or
// a length the same value reads as 0, their failure result.
BOOL Fail(DWORD code)
{
    tLastError = code;
    return FALSE;
}

// ---- Text conversion ------------------------------------------------------------------------

namespace {
// Indexed by byte minus 0x80 and covering only 0x80 to 0x9F; byte 0x80 gives 0x20AC. Entries such
// as 0x0081 map a byte to the code point of the same value, so every byte decodes to something.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
// Indexed by byte minus 0x80 for the whole upper half, 0x80 to 0xFF. WideCharToMultiByte also
// searches this table backwards, so the order of entries defines both directions.
const char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

char32_t Cp1252(unsigned char c)
{
    return (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : c;
}

// Length of a valid UTF-8 sequence at p (0 when it is not one).
int Utf8Sequence(const unsigned char* p, int left, char32_t* out)
{
    unsigned char c = p[0];
    // The lead byte's high bits give the sequence length. A stray continuation byte (10xxxxxx) or
    // a byte from 0xF8 up matches no pattern and gives 0.
    int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || n > left)
        return 0;
    // Keeps only the payload bits of the lead byte; each continuation byte then adds six more. For
    // E2 82 AC, v goes from 0x2 to 0x82 to 0x20AC.
    char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // Smallest code point that needs n bytes, indexed by n. It rejects overlong forms: C0 80
    // decodes to 0, which is below the 0x80 required of two bytes. Surrogates and values above
    // 0x10FFFF are refused as well.
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < minimum[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *out = v;
    return n;
}
}  // namespace

// Turns bytes into code points. The two Mac code pages and 1252 map one byte to one character; any
// other code page value is treated as UTF-8. A null text gives an empty result, a negative length
// means NUL-terminated, and with an explicit length embedded NULs are kept as characters.
std::u32string DecodeText(UINT codePage, const char* text, int length)
{
    std::u32string out;
    if (!text)
        return out;
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length;) {
        unsigned char c = p[i];
        if (codePage == CP_MACROMAN || codePage == CP_MACCP) {
            out.push_back(c < 0x80 ? c : kMacRomanHigh[c - 0x80]);
            ++i;
        } else if (codePage == CP_1252) {
            out.push_back(Cp1252(c));
            ++i;
        } else {
            char32_t v;
            int n = Utf8Sequence(p + i, length - i, &v);
            if (n == 0) {
                // A byte that doesn't start a valid sequence is read as code page 1252 and
                // decoding resumes at the next byte. For example E9 20 gives U+00E9 and a space,
                // so legacy text still comes through instead of failing.
                out.push_back(Cp1252(c));
                ++i;
            } else {
                out.push_back(v);
                i += n;
            }
        }
    }
    return out;
}

// Picks the byte count from the size of the code point, then writes the high bits first, six per
// continuation byte. U+20AC takes the three-byte branch and becomes E2 82 AC.
std::string EncodeUtf8(const std::u32string& text)
{
    std::string out;
    for (char32_t v : text) {
        if (v < 0x80) {
            out.push_back(static_cast<char>(v));
        } else if (v < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (v >> 6)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        } else if (v < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (v >> 12)));
            out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (v >> 18)));
            out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        }
    }
    return out;
}

}  // namespace velto::win32

using namespace velto::win32;

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD code) { tLastError = code; }

// Supports only system messages written into a caller's buffer; the source, language and argument
// parameters are ignored. Returns the length without the terminating NUL, or 0 on failure with the
// last error set.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || !buffer ||
        size == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    const char* text = nullptr;
    switch (messageId) {
    case ERROR_SUCCESS: text = "The operation completed successfully."; break;
    case ERROR_FILE_NOT_FOUND: text = "The system cannot find the file specified."; break;
    case ERROR_PATH_NOT_FOUND: text = "The system cannot find the path specified."; break;
    case ERROR_TOO_MANY_OPEN_FILES: text = "The system cannot open the file."; break;
    case ERROR_ACCESS_DENIED: text = "Access is denied."; break;
    case ERROR_INVALID_HANDLE: text = "The handle is invalid."; break;
    case ERROR_NOT_ENOUGH_MEMORY: text = "Not enough memory resources are available to process this command."; break;
    case ERROR_WRITE_PROTECT: text = "The media is write protected."; break;
    case ERROR_SHARING_VIOLATION: text = "The process cannot access the file because it is being used by another process."; break;
    case ERROR_HANDLE_EOF: text = "Reached the end of the file."; break;
    case ERROR_FILE_EXISTS: text = "The file exists."; break;
    case ERROR_INVALID_PARAMETER: text = "The parameter is incorrect."; break;
    case ERROR_DISK_FULL: text = "There is not enough space on the disk."; break;
    case ERROR_INVALID_NAME: text = "The filename, directory name, or volume label syntax is incorrect."; break;
    case ERROR_MOD_NOT_FOUND: text = "The specified module could not be found."; break;
    case ERROR_PROC_NOT_FOUND: text = "The specified procedure could not be found."; break;
    case ERROR_ALREADY_EXISTS: text = "Cannot create a file when that file already exists."; break;
    case ERROR_FILENAME_EXCED_RANGE: text = "The filename or extension is too long."; break;
    case ERROR_DIR_NOT_EMPTY: text = "The directory is not empty."; break;
    default: break;
    }
    // Declared outside the if block because text may point into it until the copy into s below.
    char fallback[64];
    if (!text) {
        std::snprintf(fallback, sizeof fallback, "Error %u.", static_cast<unsigned>(messageId));
        text = fallback;
    }
    // The line break is added unless any of the width-mask bits is set. "Access is denied." has 17
    // characters, so it returns 19 with the break and needs a buffer of at least 20 bytes.
    std::string s = text;
    if (!(flags & FORMAT_MESSAGE_MAX_WIDTH_MASK))
        s += "\r\n";
    if (s.size() + 1 > size)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return static_cast<DWORD>(s.size());
}

// Output goes to stderr only when the environment variable is present, whatever its value. The
// text is passed as an argument to "%s", so percent signs in it are printed literally.
void OutputDebugStringA(LPCSTR text)
{
    if (text && std::getenv("VELTO_DEBUG_OUTPUT"))
        std::fprintf(stderr, "%s", text);
}

// ---- Time -------------------------------------------------------------------------------------

static ULONGLONG MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Keeps the low 32 bits, so the value wraps to 0 after 2^32 ms, about 49.7 days. Callers should
// compare ticks by unsigned subtraction.
DWORD GetTickCount() { return static_cast<DWORD>(MonotonicMs()); }
ULONGLONG GetTickCount64() { return MonotonicMs(); }

// Counts nanoseconds, which is why QueryPerformanceFrequency reports 1000000000 ticks per second.
// The two must be changed together.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

// FILETIME counts 100 ns units since 1601-01-01 UTC.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ULL;

// Splits the value into its low and high 32 bits; FileTime64 is the inverse. Going through the two
// halves avoids reading a FILETIME as a 64-bit integer, for which it need not be aligned.
static void SetFileTime64(LPFILETIME t, ULONGLONG v)
{
    t->dwLowDateTime = static_cast<DWORD>(v);
    t->dwHighDateTime = static_cast<DWORD>(v >> 32);
}
static ULONGLONG FileTime64(const FILETIME* t)
{
    return (static_cast<ULONGLONG>(t->dwHighDateTime) << 32) | t->dwLowDateTime;
}

void GetSystemTimeAsFileTime(LPFILETIME time)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // One second is 10,000,000 units of 100 ns, and dividing the nanoseconds by 100 gives the
    // rest.
    SetFileTime64(time, kUnixEpochAsFileTime + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL +
                            ts.tv_nsec / 100);
}

// The C library counts years from 1900 and months from 0, hence the two offsets. Milliseconds are
// passed separately because std::tm has no field for them.
static void FromTm(const std::tm& tm, WORD ms, LPSYSTEMTIME out)
{
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = ms;
}

void GetSystemTime(LPSYSTEMTIME time)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    FileTimeToSystemTime(&ft, time);
}

// Shifts the time by the local offset first and then splits it with the UTC conversion, so the
// offset is applied exactly once.
void GetLocalTime(LPSYSTEMTIME time)
{
    FILETIME ft, local;
    GetSystemTimeAsFileTime(&ft);
    FileTimeToLocalFileTime(&ft, &local);
    FileTimeToSystemTime(&local, time);
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local)
{
    ULONGLONG v = FileTime64(utc);
    // Times before 1970 are copied through unshifted, because the subtraction below is unsigned
    // and would wrap.
    if (v < kUnixEpochAsFileTime) {
        *local = *utc;
        return TRUE;
    }
    time_t secs = static_cast<time_t>((v - kUnixEpochAsFileTime) / 10000000ULL);
    std::tm tm{};
    localtime_r(&secs, &tm);
    // The offset is the one in force at that moment, daylight saving included. One hour east adds
    // 3600 * 10,000,000 units. A negative offset becomes a huge unsigned number, but the addition
    // wraps modulo 2^64 and so still subtracts.
    SetFileTime64(local, v + static_cast<LONGLONG>(tm.tm_gmtoff) * 10000000LL);
    return TRUE;
}

// Accepts times from 1970 onwards and fails with ERROR_INVALID_PARAMETER for earlier ones, leaving
// the output untouched.
BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME out)
{
    ULONGLONG v = FileTime64(time);
    if (v < kUnixEpochAsFileTime)
        return Fail(ERROR_INVALID_PARAMETER);
    ULONGLONG units = v - kUnixEpochAsFileTime;
    time_t secs = static_cast<time_t>(units / 10000000ULL);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    // 10,000 units make a millisecond, and the modulo drops whole seconds: 12,345,678 units are 1
    // second and 234 ms.
    FromTm(tm, static_cast<WORD>((units / 10000) % 1000), out);
    return TRUE;
}

namespace {

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Expands a date picture; the day of the week is computed from the date itself.
std::string ExpandDatePicture(const SYSTEMTIME& d, const std::string& picture)
{
    std::string out;
    std::tm tm{};
    tm.tm_year = d.wYear - 1900;
    tm.tm_mon = d.wMonth - 1;
    tm.tm_mday = d.wDay;
    tm.tm_hour = 12;
    // The round trip through timegm and gmtime_r yields a weekday from 0 to 6 even if the caller
    // left wDayOfWeek unset, so it can index kDayNames directly.
    const time_t t = timegm(&tm);
    std::tm norm{};
    gmtime_r(&t, &norm);
    const int weekday = norm.tm_wday;
    // Used only to index the name table; a month outside 1 to 12 falls back to index 0 so the
    // access stays in bounds. The numeric forms print wMonth unchanged.
    const int month = d.wMonth >= 1 && d.wMonth <= 12 ? d.wMonth - 1 : 0;
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            // A quoted literal; '' inside it is one quote.
            ++i;
            // For 'o''clock' this emits o'clock. An unterminated quote takes the rest of the
            // picture as literal text.
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture[i++];
            }
            continue;
        }
        // Counts how often the character repeats, so the whole run is handled as one field and
        // skipped at the bottom of the loop.
        size_t n = 1;
        while (i + n < picture.size() && picture[i + n] == c) ++n;
        char num[16];
        if (c == 'd') {
            if (n == 1) std::snprintf(num, sizeof num, "%d", d.wDay), out += num;
            else if (n == 2) std::snprintf(num, sizeof num, "%02d", d.wDay), out += num;
            else if (n == 3) out += std::string(kDayNames[weekday], 3);
            else out += kDayNames[weekday];
        } else if (c == 'M') {
            if (n == 1) std::snprintf(num, sizeof num, "%d", d.wMonth), out += num;
            else if (n == 2) std::snprintf(num, sizeof num, "%02d", d.wMonth), out += num;
            else if (n == 3) out += std::string(kMonthNames[month], 3);
            else out += kMonthNames[month];
        } else if (c == 'y') {
            // One or two letters give the year within the century, so 2005 is "5" for y and "05"
            // for yy. Three or more give the full year.
            if (n <= 2) std::snprintf(num, sizeof num, n == 1 ? "%d" : "%02d", d.wYear % 100);
            else std::snprintf(num, sizeof num, "%d", d.wYear);
            out += num;
        } else {
            out.append(n, c);
        }
        i += n;
    }
    return out;
}

}  // namespace

// A null date means today in local time, and an explicit format takes precedence over the flags.
// The locale is ignored.
int GetDateFormatA(DWORD, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR out, int size)
{
    SYSTEMTIME today{};
    if (!date) {
        GetLocalTime(&today);
        date = &today;
    }
    std::string picture = format ? format : (flags & DATE_LONGDATE) ? "dddd, MMMM d, yyyy" : "M/d/yyyy";
    const std::string text = ExpandDatePicture(*date, picture);
    // The count includes the NUL. "3/5/2024" has 8 characters, so a call with size 0 returns 9,
    // which is the buffer size to pass next.
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0) return needed;
    if (!out || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.c_str(), static_cast<size_t>(needed));
    return needed;
}

// Reads the fields as UTC, and does not look at wDayOfWeek. Dates before 1970 are refused,
// matching the lower limit of FileTimeToSystemTime.
BOOL SystemTimeToFileTime(const SYSTEMTIME* in, LPFILETIME time)
{
    std::tm tm{};
    tm.tm_year = in->wYear - 1900;
    tm.tm_mon = in->wMonth - 1;
    tm.tm_mday = in->wDay;
    tm.tm_hour = in->wHour;
    tm.tm_min = in->wMinute;
    tm.tm_sec = in->wSecond;
    time_t secs = timegm(&tm);
    if (secs < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    SetFileTime64(time, kUnixEpochAsFileTime + static_cast<ULONGLONG>(secs) * 10000000ULL +
                            static_cast<ULONGLONG>(in->wMilliseconds) * 10000ULL);
    return TRUE;
}

// Zero gives up the rest of the time slice without sleeping.
void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- Interlocked ------------------------------------------------------------------------------

LONG InterlockedIncrement(volatile LONG* t) { return __atomic_add_fetch(t, 1, __ATOMIC_SEQ_CST); }
// Increment and decrement return the new value, while InterlockedExchangeAdd returns the value
// from before the addition.
LONG InterlockedDecrement(volatile LONG* t) { return __atomic_sub_fetch(t, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* t, LONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedExchangeAdd(volatile LONG* t, LONG v) { return __atomic_fetch_add(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(volatile LONG* t, LONG exchange, LONG comparand)
{
    // When the comparison fails, the builtin writes the current value into comparand; when it
    // succeeds, comparand already equals the old value. Returning it is therefore right both ways.
    // With *t at 5, comparand 3 and exchange 9, *t stays 5 and 5 is returned.
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
PVOID InterlockedExchangePointer(PVOID volatile* t, PVOID v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
PVOID InterlockedCompareExchangePointer(PVOID volatile* t, PVOID exchange, PVOID comparand)
{
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// ---- Critical sections -----------------------------------------------------------------------

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount)
{
    // The mutex lives on the heap behind cs->impl, so each initialisation needs a matching
    // DeleteCriticalSection, and the section must not be used before or after. It is recursive
    // because the owning thread may enter again.
    cs->impl = new std::recursive_mutex;
    // Only the low 24 bits are kept as the count. SetCriticalSectionSpinCount applies the same
    // mask.
    cs->spinCount = spinCount & 0x00FFFFFF;
    cs->recursionCount = 0;
    cs->owningThread = 0;
    return TRUE;
}

DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount)
{
    DWORD old = cs->spinCount;
    cs->spinCount = spinCount & 0x00FFFFFF;
    return old;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs)
{
    auto* m = static_cast<std::recursive_mutex*>(cs->impl);
    bool got = false;
    // Tries for the lock up to spinCount times before blocking. With a count of 0 it goes straight
    // to lock().
    for (DWORD i = 0; i < cs->spinCount && !got; ++i)
        got = m->try_lock();
    if (!got)
        m->lock();
    // The owner is stored atomically because other threads may read it without holding the lock.
    // The recursion count needs no atomics, as it changes only while the mutex is held.
    __atomic_store_n(&cs->owningThread, GetCurrentThreadId(), __ATOMIC_RELAXED);
    ++cs->recursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    auto* m = static_cast<std::recursive_mutex*>(cs->impl);
    if (!m->try_lock())
        return FALSE;
    __atomic_store_n(&cs->owningThread, GetCurrentThreadId(), __ATOMIC_RELAXED);
    ++cs->recursionCount;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs)
{
    // The owner must be cleared before the unlock. Done afterwards, it could erase the id that the
    // next owner has just stored. The owner remains set while outer entries by the same thread are
    // still open.
    if (--cs->recursionCount == 0)
        __atomic_store_n(&cs->owningThread, 0u, __ATOMIC_RELAXED);
    static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

// No thread may hold the section or be waiting for it when the mutex is destroyed.
void DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

// ---- Events, threads and waits ------------------------------------------------------------------

namespace {

struct KEvent : KObject {
    KEvent() : KObject(Event) {}
    // A manual event stays signalled until it is reset; otherwise the first successful wait
    // consumes the signal, in TryAcquire.
    bool manual = false;
    // Read and written under WaitLock once the event has a handle.
    bool signalled = false;
};

struct KThread : KObject {
    KThread() : KObject(Thread) {}
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    // Stays 0 until the new thread stores its id; CreateThread spins on that.
    std::atomic<DWORD> tid{0};
    bool finished = false;  // under WaitLock
    bool suspended = false; // under WaitLock
    // Written together with finished under WaitLock, so whoever sees finished set also sees the
    // final code.
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
    pthread_t pthread{};
    bool joined = false;
    // Closing the handle and the end of ThreadMain each drop one reference. Either can happen
    // first, and the later one deletes the object.
    std::atomic<int> refs{2};  // the handle and the running thread
};

// Thrown by ExitThread and caught in ThreadMain, so the stack unwinds and destructors of local
// objects run on the way out.
struct ThreadExit {
    DWORD code;
};

// Stays null on threads not started through CreateThread, such as the main thread, so users must
// check it.
thread_local KThread* tThread = nullptr;

void ReleaseThread(KThread* t)
{
    if (--t->refs == 0)
        delete t;
}

void* ThreadMain(void* arg)
{
    auto* t = static_cast<KThread*>(arg);
    tThread = t;
    // Must come before the suspension wait. CreateThread does not return until the id is set, so
    // with CREATE_SUSPENDED the caller would otherwise spin forever and never get the handle it
    // needs for ResumeThread.
    t->tid = GetCurrentThreadId();
    {
        std::unique_lock<std::mutex> g(WaitLock());
        // The predicate covers both a resume that happened before the wait started and wake-ups
        // meant for other objects.
        WaitCondition().wait(g, [t] { return !t->suspended; });
    }
    DWORD code = 0;
    try {
        // Runs without WaitLock held, since the start routine may itself wait on or signal
        // objects.
        code = t->start(t->parameter);
    } catch (const ThreadExit& e) {
        code = e.code;
    }
    {
        std::lock_guard<std::mutex> g(WaitLock());
        t->exitCode = code;
        t->finished = true;
    }
    WaitCondition().notify_all();
    // Must be the last use of t, because this may delete it if the handle is already closed.
    ReleaseThread(t);
    return nullptr;
}

// True when the object is signalled; takes it for auto-reset events. Under WaitLock.
bool TryAcquire(KObject* o)
{
    if (o->kind == KObject::Event) {
        auto* e = static_cast<KEvent*>(o);
        if (!e->signalled)
            return false;
        if (!e->manual)
            e->signalled = false;
        return true;
    }
    if (o->kind == KObject::Thread)
        return static_cast<KThread*>(o)->finished;
    return false;
}

}  // namespace

namespace velto::win32 {
// Named mutexes are waited on in kernel/files.cpp.
DWORD WaitForNamedMutex(HANDLE h, DWORD milliseconds);
bool IsNamedMutex(HANDLE h);
BOOL CloseFileObject(KObject* o);
}  // namespace velto::win32

BOOL CloseHandle(HANDLE h)
{
    KObject* o = LookupObject(h);
    if (!o)
        return Fail(ERROR_INVALID_HANDLE);
    // Leaves the set first, so that later lookups of this handle fail before the object is torn
    // down.
    UnregisterObject(o);
    if (o->kind == KObject::Thread) {
        auto* t = static_cast<KThread*>(o);
        // Closing the handle does not stop the thread. Detaching lets the system reclaim its
        // resources when it ends, as nothing joins it.
        pthread_detach(t->pthread);
        ReleaseThread(t);
        return TRUE;
    }
    if (o->kind == KObject::File || o->kind == KObject::Mutex || o->kind == KObject::RegKey ||
        o->kind == KObject::Process)
        return CloseFileObject(o);
    delete o;
    return TRUE;
}

BOOL DuplicateHandle(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD)
{
    return Fail(ERROR_NOT_SUPPORTED);
}

// Security attributes and the name are ignored, so each call makes a separate event, even when a
// name is repeated.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR)
{
    auto* e = new KEvent;
    e->manual = manualReset != FALSE;
    e->signalled = initialState != FALSE;
    return RegisterObject(e);
}

static BOOL SetEventState(HANDLE h, bool state, bool pulse)
{
    auto* e = Lookup<KEvent>(h, KObject::Event);
    if (!e)
        return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard<std::mutex> g(WaitLock());
        e->signalled = state;
    }
    // Also reached by ResetEvent, where the woken waiters just find nothing signalled and go back
    // to sleep.
    WaitCondition().notify_all();
    if (pulse) {
        // Waiters that are already blocked get their chance before the event is reset.
        std::this_thread::yield();
        std::lock_guard<std::mutex> g(WaitLock());
        e->signalled = false;
    }
    return TRUE;
}

BOOL SetEvent(HANDLE h) { return SetEventState(h, true, false); }
BOOL ResetEvent(HANDLE h) { return SetEventState(h, false, false); }
BOOL PulseEvent(HANDLE h) { return SetEventState(h, true, true); }

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) { return WaitForMultipleObjects(1, &h, FALSE, milliseconds); }

// Takes events and threads, plus a named mutex when it is the only handle. For a wait on any
// object the result is WAIT_OBJECT_0 plus the lowest signalled index.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (count == 1 && IsNamedMutex(handles[0]))
        return WaitForNamedMutex(handles[0], milliseconds);
    std::vector<KObject*> objects;
    for (DWORD i = 0; i < count; ++i) {
        KObject* o = LookupObject(handles[i]);
        // A handle of another kind among several fails the whole call before anything has been
        // waited on or consumed.
        if (!o || (o->kind != KObject::Event && o->kind != KObject::Thread)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(o);
    }
    // Fixed once, so wake-ups caused by unrelated objects don't stretch the total wait. It goes
    // unused when the timeout is INFINITE.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> g(WaitLock());
    for (;;) {
        if (waitAll) {
            // First only looks, without consuming anything. If TryAcquire were used here, an
            // auto-reset event could lose its signal while another object in the list is still
            // unsignalled. The lock is held through the acquiring loop, so nothing changes in
            // between.
            bool all = std::all_of(objects.begin(), objects.end(), [](KObject* o) {
                if (o->kind == KObject::Event)
                    return static_cast<KEvent*>(o)->signalled;
                return static_cast<KThread*>(o)->finished;
            });
            if (all) {
                for (KObject* o : objects)
                    TryAcquire(o);
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i)
                if (TryAcquire(objects[i]))
                    return WAIT_OBJECT_0 + i;
        }
        // Reached after one check of the objects, so a zero timeout works as a poll.
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        if (milliseconds == INFINITE)
            WaitCondition().wait(g);
        else if (WaitCondition().wait_until(g, deadline) == std::cv_status::timeout &&
                 std::chrono::steady_clock::now() >= deadline) {
            // One last look before giving up.
            for (DWORD i = 0; i < count && !waitAll; ++i)
                if (TryAcquire(objects[i]))
                    return WAIT_OBJECT_0 + i;
            return WAIT_TIMEOUT;
        }
    }
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId)
{
    auto* t = new KThread;
    t->start = start;
    t->parameter = parameter;
    // Set before the thread exists, so it needs no lock here.
    t->suspended = (flags & CREATE_SUSPENDED) != 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Small requests are raised to 64 KB, so 4096 becomes 65536; 0 keeps the system default.
    if (stackSize)
        pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stackSize, 64 * 1024));
    HANDLE h = RegisterObject(t);
    int rc = pthread_create(&t->pthread, &attr, ThreadMain, t);
    pthread_attr_destroy(&attr);
    // No thread was started, so nobody holds the second reference and the object is deleted
    // directly instead of through ReleaseThread.
    if (rc != 0) {
        UnregisterObject(t);
        delete t;
        SetLastError(ErrorFromErrno(rc));
        return nullptr;
    }
    // The thread id is known once the thread runs; wait for it briefly so callers can use it.
    while (t->tid == 0)
        std::this_thread::yield();
    // t is still valid even if the thread has already finished, because the handle's reference has
    // not been dropped.
    if (threadId)
        *threadId = t->tid;
    return h;
}

// Returns the earlier suspend count, which is only ever 1 or 0 because suspension is a flag and
// not a counter. An unknown handle gives (DWORD)-1.
DWORD ResumeThread(HANDLE h)
{
    auto* t = Lookup<KThread>(h, KObject::Thread);
    if (!t)
        return static_cast<DWORD>(-1);
    DWORD was;
    {
        std::lock_guard<std::mutex> g(WaitLock());
        was = t->suspended ? 1 : 0;
        t->suspended = false;
    }
    WaitCondition().notify_all();
    return was;
}

// A constant pseudo-handle that is never registered, so LookupObject rejects it. Functions that
// accept it have to compare against it before looking anything up.
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
// The kernel's own thread id, which is what lets SetThreadPriority hand it to setpriority.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD GetThreadId(HANDLE h)
{
    if (h == GetCurrentThread())
        return GetCurrentThreadId();
    auto* t = Lookup<KThread>(h, KObject::Thread);
    return t ? t->tid.load() : 0;
}

// Gives STILL_ACTIVE until ThreadMain has recorded the result.
BOOL GetExitCodeThread(HANDLE h, LPDWORD code)
{
    auto* t = Lookup<KThread>(h, KObject::Thread);
    if (!t)
        return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> g(WaitLock());
    *code = t->exitCode;
    return TRUE;
}

// Only ThreadMain catches this, so it must be called on a thread started by CreateThread, and a
// catch-all handler further up the stack would intercept it.
void ExitThread(DWORD code) { throw ThreadExit{code}; }

BOOL SetThreadPriority(HANDLE h, int priority)
{
    KThread* t = h == GetCurrentThread() ? tThread : Lookup<KThread>(h, KObject::Thread);
    if (h != GetCurrentThread() && !t)
        return Fail(ERROR_INVALID_HANDLE);
    if (t)
        t->priority = priority;
    // Without a KThread, the caller is a thread not made here asking about itself; its nice value
    // is set but no priority is remembered.
    DWORD tid = t ? t->tid.load() : GetCurrentThreadId();
    // Higher Windows priorities mean lower nice values: 2 becomes -4 and -1 becomes 2, with fixed
    // values at the two extremes.
    int nice = priority >= THREAD_PRIORITY_TIME_CRITICAL ? -10 : priority <= THREAD_PRIORITY_IDLE ? 19 : -priority * 2;
    // On Linux this affects the single thread with that id. Lowering the nice value usually needs
    // privileges; if it is refused, GetThreadPriority still reports the requested priority.
    setpriority(PRIO_PROCESS, tid, nice);  // best effort
    return TRUE;
}

int GetThreadPriority(HANDLE h)
{
    KThread* t = h == GetCurrentThread() ? tThread : Lookup<KThread>(h, KObject::Thread);
    return t ? t->priority : THREAD_PRIORITY_NORMAL;
}

// ---- Thread-local storage ----------------------------------------------------------------------

namespace {
constexpr DWORD kTlsSlots = 1088;
std::mutex gTlsLock;
// Tells which indexes are taken, for the whole process and under gTlsLock. The values are in tTls,
// one array per thread, and so need no lock.
bool gTlsUsed[kTlsSlots];
thread_local LPVOID tTls[kTlsSlots];
}  // namespace

DWORD TlsAlloc()
{
    std::lock_guard<std::mutex> g(gTlsLock);
    for (DWORD i = 0; i < kTlsSlots; ++i)
        if (!gTlsUsed[i]) {
            gTlsUsed[i] = true;
            tTls[i] = nullptr;
            return i;
        }
    // All slots are in use; TLS_OUT_OF_INDEXES is the failure value because 0 is a valid index.
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index)
{
    std::lock_guard<std::mutex> g(gTlsLock);
    if (index >= kTlsSlots || !gTlsUsed[index])
        return Fail(ERROR_INVALID_PARAMETER);
    gTlsUsed[index] = false;
    return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
    if (index >= kTlsSlots) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Clears the last error on success, so that a caller who gets null can tell a stored null from
    // a bad index.
    SetLastError(ERROR_SUCCESS);
    return tTls[index];
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    if (index >= kTlsSlots)
        return Fail(ERROR_INVALID_PARAMETER);
    tTls[index] = value;
    return TRUE;
}

// ---- Text conversion ----------------------------------------------------------------------------

UINT GetACP() { return CP_UTF8; }

// Decodes to code points, then writes UTF-16. With a negative length the terminating NUL is
// converted and counted; with an explicit length none is added. outChars of 0 only returns the
// required number of units.
int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR out, int outChars)
{
    if (!text)
        return Fail(ERROR_INVALID_PARAMETER);
    bool withNul = length < 0;
    std::u32string u = DecodeText(codePage, text, withNul ? static_cast<int>(std::strlen(text)) : length);
    std::u16string w;
    for (char32_t c : u) {
        if (c >= 0x10000) {
            // Splits a code point above 0xFFFF into a surrogate pair. U+1F600 leaves 0xF600, whose
            // upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            c -= 0x10000;
            w.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            w.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            w.push_back(static_cast<char16_t>(c));
        }
    }
    if (withNul)
        w.push_back(0);
    int n = static_cast<int>(w.size());
    if (outChars == 0)
        return n;
    if (n > outChars) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(w.begin(), w.end(), out);
    return n;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int length, LPSTR out, int outBytes, LPCSTR defaultChar,
                        LPBOOL usedDefault)
{
    if (!text)
        return Fail(ERROR_INVALID_PARAMETER);
    bool withNul = length < 0;
    if (withNul) {
        length = 0;
        while (text[length])
            ++length;
    }
    std::u32string u;
    for (int i = 0; i < length; ++i) {
        char32_t c = text[i];
        // Joins a high surrogate with the low one after it, so D83D DE00 becomes U+1F600. The
        // bound check comes before text[i + 1] is read, so a high surrogate at the very end
        // doesn't read past the input.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        u.push_back(c);
    }
    std::string s;
    if (usedDefault)
        *usedDefault = FALSE;
    if (codePage == CP_1252 || codePage == CP_MACROMAN || codePage == CP_MACCP) {
        for (char32_t c : u) {
            int found = -1;
            if (c < 0x80) {
                found = static_cast<int>(c);
            } else {
                // Searches the upper half of the code page for the byte that decodes to c. U+20AC
                // is found at 0x80 in 1252 and at 0xDB in the Mac table.
                for (int b = 0x80; b < 0x100 && found < 0; ++b) {
                    char32_t m = codePage == CP_1252 ? Cp1252(static_cast<unsigned char>(b))
                                                     : kMacRomanHigh[b - 0x80];
                    if (m == c)
                        found = b;
                }
            }
            if (found < 0) {
                if (usedDefault)
                    *usedDefault = TRUE;
                // Only the first byte of defaultChar is used, with '?' when it is null.
                // usedDefault is set only in this single-byte branch, since UTF-8 needs no
                // replacement.
                found = defaultChar ? static_cast<unsigned char>(*defaultChar) : '?';
            }
            s.push_back(static_cast<char>(found));
        }
    } else {
        s = EncodeUtf8(u);
    }
    // As in MultiByteToWideChar, the NUL is part of the result and of the count only when the
    // input was NUL-terminated.
    if (withNul)
        s.push_back(0);
    int n = static_cast<int>(s.size());
    if (outBytes == 0)
        return n;
    if (n > outBytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, s.data(), s.size());
    return n;
}

// ---- Memory blocks -----------------------------------------------------------------------------

namespace {
// Header placed directly before the user's bytes. The handle points at the header while GlobalLock
// returns data, so the two addresses differ and can't be swapped.
struct GlobalBlock {
    std::uint32_t magic;
    LONG locks;
    SIZE_T size;
    // Start of the variable-length part, aligned to 16 bytes so it can hold any ordinary type.
    alignas(16) unsigned char data[1];
};
constexpr std::uint32_t kGlobalMagic = 0x474C4F42;

GlobalBlock* BlockOf(HGLOBAL h)
{
    // Reads the tag through the pointer, so a handle that isn't null must point to readable
    // memory.
    auto* b = static_cast<GlobalBlock*>(h);
    return (b && b->magic == kGlobalMagic) ? b : nullptr;
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    // Of the flags only GMEM_ZEROINIT matters here. The header size is added on top, so a request
    // for 0 bytes still gives a usable handle.
    void* mem = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(GlobalBlock) + bytes)
                                        : std::malloc(sizeof(GlobalBlock) + bytes);
    if (!mem) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* b = static_cast<GlobalBlock*>(mem);
    b->magic = kGlobalMagic;
    b->locks = 0;
    b->size = bytes;
    return b;
}

// Follows the Windows convention of returning null on success and the handle itself on failure.
// The lock count is not consulted.
HGLOBAL GlobalFree(HGLOBAL h)
{
    GlobalBlock* b = BlockOf(h);
    if (!b)
        return h;
    b->magic = 0;
    std::free(b);
    return nullptr;
}

// The block never moves, so the lock count is bookkeeping for GlobalUnlock and the pointer is the
// same on every call.
LPVOID GlobalLock(HGLOBAL h)
{
    GlobalBlock* b = BlockOf(h);
    if (!b)
        return nullptr;
    ++b->locks;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL h)
{
    GlobalBlock* b = BlockOf(h);
    if (!b || b->locks == 0)
        return FALSE;
    // TRUE means the block is still locked. After two locks, the first unlock returns TRUE and the
    // second FALSE.
    return --b->locks != 0;
}

// Reports the size that was asked for, without the header, and 0 for an invalid handle.
SIZE_T GlobalSize(HGLOBAL h)
{
    GlobalBlock* b = BlockOf(h);
    return b ? b->size : 0;
}

namespace velto::win32 {
std::atomic<int> gBeepCount{0};
std::atomic<DWORD> gLastBeepDuration{0};
}

BOOL Beep(DWORD, DWORD duration)
{
    // No sound is made; the call is only recorded. The duration is stored before the count goes
    // up, so a reader who sees the new count also sees this duration or a later one.
    gLastBeepDuration = duration;
    ++gBeepCount;
    return TRUE;
}
