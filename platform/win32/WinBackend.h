#pragma once
// The display behind the Win32 layer, and the hooks that tests and the program's start-up use.
// These calls are this system's own (Windows has no such calls).

#include "platform/win32/Windows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velto::win32 {

enum class DisplayKind { Headless, Sdl };

// Chooses the display once, at the first window or the first call here: headless when
// VELTO_HEADLESS is set to a non-empty value other than "0", when UseHeadlessDisplay() was called
// first, or when no display can be opened (no DISPLAY or WAYLAND_DISPLAY, or SDL fails); SDL2
// otherwise.
DisplayKind CurrentDisplay();
void UseHeadlessDisplay();

// Writes a PNG of a window as it shows (its frame, client area and children), after its
// pending paints are done, on the window's own thread (from any thread: the caller waits up to
// ten seconds for it). Works with either display.
bool SnapshotWindowPng(HWND hwnd, const std::string& path);

// A window's picture as the window layer holds it, taken on the window's own thread (from any
// thread): its rectangle on the screen and its pixels (0xRRGGBB, row after row). False while
// the window is hidden, has paints pending or was drawn since its picture last went to the
// display, and when its thread does not answer within `timeoutMs`. Tests compare it with the
// screen to know that a window shows as it is before they click it.
bool WindowPicture(HWND hwnd, RECT* screen, std::vector<std::uint32_t>* pixels, int timeoutMs = 1000);

// Input as the display would deliver it, routed like real input (hit testing, capture,
// activation, focus, key state): points are in the client coordinates of the given window.
void InjectMouse(HWND hwnd, int x, int y, UINT message, WORD xbutton = 0, int wheelDelta = 0);
void InjectKey(UINT virtualKey, bool down);
// Key down, then up, for each character of an ASCII text (Shift where the character needs it).
void InjectText(const std::string& text);
void InjectDropFiles(HWND hwnd, int x, int y, const std::vector<std::string>& files);

// The desktop's id of a top-level window that shows (under X its X window, which programs of
// others, such as a plug-in's editor, can make their windows inside), asked on the display's
// thread; 0 on another thread, for a hidden or child window, and without a desktop.
std::uintptr_t NativeWindowId(HWND hwnd);
// Code of another connection (a plug-in's editor) ran on the display's thread: an OpenGL context
// it made current is let go, so that the windows' own pictures draw through theirs again.
void ForeignContextUsed();

// Headless message boxes return this answer (0: the box's default button).
void SetMessageBoxAnswer(int answer);
// The text of the last message box shown (for tests).
std::string LastMessageBoxText();
// Beeps counted since the start (Beep and MessageBeep), and the length of the last Beep in ms.
int BeepCount();
DWORD LastBeepDuration();

// The program's Win32 string table (LoadStringA reads it) and accelerator tables
// (LoadAcceleratorsA).
void SetStringResource(UINT id, const std::string& text);
void SetAcceleratorResource(UINT id, const std::vector<ACCEL>& entries);
// A menu template of the program by id (LoadMenuA reads it): per item a big-endian u16 flag word
// (MF_POPUP for a pop-up whose items follow, MF_END for the last item of its level, MF_GRAYED,
// MF_CHECKED, MF_SEPARATOR), a big-endian u16 command id unless a pop-up, and the text ended by a
// NUL; an item with id 0 and no text is a separator.
void SetMenuResource(UINT id, const std::vector<BYTE>& templateBytes);
// A bitmap of the program by id: LoadBitmapA gives a copy of it (the layer keeps the one given).
void SetBitmapResource(UINT id, HBITMAP bitmap);
// Installs an image resource of the program from its stored form: kind 'B' a bitmap ('W32B':
// a PNG file), 'I' an icon ('W32I': u16 count, then per image u16 width, u16 height, u32
// length and a PNG, big-endian). False when the data is not such an image (nothing changes).
bool InstallImageResource(char kind, UINT id, const void* data, size_t size);

// Installs a face under a name whose characters are glyphs of a font file chosen by glyph
// name: character code c draws the glyph glyphNames[c] (null or unknown: nothing, no advance).
// Text in the face passes its bytes as they are (no code page). False, and nothing installed,
// when the file cannot be read as a font. A name installed again takes the new file and table.
// The face is drawn at emScale times the size asked for.
bool InstallGlyphNamedFace(const std::string& face, const std::string& fontFile, const char* const glyphNames[256],
                           double emScale = 1.0);
bool IsGlyphNamedFace(const std::string& face);

// While on, every face measures by a fixed table instead of its outlines, so that tests of
// layout get the same figures on every machine: each character advances half the em size
// (at least 1 pixel), the ascent is the em size less a quarter of it, the descent that
// quarter, no leading; a glyph's ink box is its advance wide and ascent plus descent high.
// Drawing still draws the real glyphs.
void UseFixedFontMetrics(bool on);
bool FixedFontMetrics();

// SIGTERM and SIGHUP end the session as Windows ends one: every top-level window of the thread
// that runs the message loop gets WM_QUERYENDSESSION, then WM_ENDSESSION with TRUE.
void EnableSessionEndSignals();

// The per-user folder of the layer's sockets and lock files (empty when none is safe).
std::string RuntimeFolder();

// The socket on which this process answers for its windows (empty until its first top-level
// window), and whether the window server at a socket answers the caller (for tests of access).
std::string WindowServerPath();
bool ProbeWindowServer(const std::string& socketPath);

// The thumb-track position of a window's scroll-bar control while its thumb is dragged (what
// GetScrollInfo gives for SIF_TRACKPOS).
void SetScrollTrackPosition(HWND scrollBar, int position);

}  // namespace velto::win32
