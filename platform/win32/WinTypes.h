/*
 * Builds the Win32 names on the cstdint types, so LONG and DWORD stay 32 bits wide even where the
 * platform's own long has 64. WPARAM, LPARAM and LRESULT are pointer sized, which lets a message
 * carry an address. Handle kinds made with VELTO_DECLARE_HANDLE point to unrelated structs, so
 * mixing two of them fails to compile, while HANDLE and HGDIOBJ are plain void pointers and take
 * either. Small inline helpers pack 16-bit halves into message parameters and take them out again.
 */
#pragma once
// The basic types of the Win32 layer, with the sizes a 64-bit Windows build gives them.

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using BOOL = std::int32_t;
using BOOLEAN = BYTE;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = ULONG_PTR;
using SIZE_T = ULONG_PTR;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;

using HANDLE = void*;

// Handles of distinct kinds are distinct types, as with STRICT on Windows.
#define VELTO_DECLARE_HANDLE(name) \
    struct name##__ {              \
        int unused;                \
    };                             \
    using name = name##__*

VELTO_DECLARE_HANDLE(HWND);
VELTO_DECLARE_HANDLE(HINSTANCE);
VELTO_DECLARE_HANDLE(HMENU);
VELTO_DECLARE_HANDLE(HDC);
VELTO_DECLARE_HANDLE(HBITMAP);
VELTO_DECLARE_HANDLE(HBRUSH);
VELTO_DECLARE_HANDLE(HPEN);
VELTO_DECLARE_HANDLE(HFONT);
VELTO_DECLARE_HANDLE(HRGN);
VELTO_DECLARE_HANDLE(HICON);
VELTO_DECLARE_HANDLE(HACCEL);
VELTO_DECLARE_HANDLE(HKEY);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGDIOBJ = void*;

#define WINAPI
#define CALLBACK
#define APIENTRY

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// The mask drops everything above the wanted half, including bits 32 to 63 of a 64-bit argument:
// 0x12345678 gives LOWORD 0x5678 and HIWORD 0x1234.
inline WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
inline BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// The high half is widened to DWORD before the shift. Left as a WORD it would be promoted to
// signed int, and 0x8000 shifted by 16 would land in the sign bit.
inline DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
inline WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

// More of the basic types, pointer forms and structures shared by every part of the layer.

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using FLOAT = float;
using LPINT = INT*;
using LPUINT = UINT*;
using LPWORD = WORD*;
using LPBOOL = BOOL*;
using PLONG = LONG*;
using PDWORD = DWORD*;
using PDWORD_PTR = DWORD_PTR*;
using PBOOL = BOOL*;
using PULONG_PTR = ULONG_PTR*;
using PSIZE_T = SIZE_T*;
using LPHANDLE = HANDLE*;
using PHANDLE = HANDLE*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HRESULT = LONG;
using LCID = DWORD;

VELTO_DECLARE_HANDLE(HDROP);
VELTO_DECLARE_HANDLE(HMONITOR);
VELTO_DECLARE_HANDLE(HRSRC);

// Not null, so a plain null test does not catch it; compare with this value where a call reports
// failure this way.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

using LPRECT = RECT*;
using LPCRECT = const RECT*;
using PRECT = RECT*;
using LPPOINT = POINT*;
using PPOINT = POINT*;
using LPSIZE = SIZE*;

struct POINTS {
    SHORT x;
    SHORT y;
};

// Both views share the same 8 bytes; on a little-endian machine LowPart is the lower half of
// QuadPart.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The cast to SHORT brings back the sign that LOWORD loses. Left of the primary monitor a low word
// of 0xFFF6 means x = -10, where LOWORD alone gives 65526.
inline SHORT GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))); }
inline SHORT GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp))); }
// MAKELONG gives an unsigned value, so widening fills the upper 32 bits with zeros: MAKELPARAM(0,
// 0x8000) is 0x80000000, a positive LPARAM.
inline LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
inline WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }
inline LRESULT MAKELRESULT(WORD lo, WORD hi) { return static_cast<LRESULT>(MAKELONG(lo, hi)); }
// Integer resource ids passed where a name is expected.
inline LPSTR MAKEINTRESOURCEA(ULONG_PTR id) { return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id))); }
// Also true for null. Ask this before reading a name as text: MAKEINTRESOURCEA(32512) is the
// pointer value 0x7F00, an id with no string behind it.
inline bool IS_INTRESOURCE(const void* p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }

constexpr DWORD MAX_PATH = 260;
constexpr DWORD INFINITE = 0xFFFFFFFF;
