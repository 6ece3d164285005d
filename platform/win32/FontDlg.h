#pragma once
// The font chooser. The layer draws it itself as a modal window of standard controls: the
// families that fontconfig knows, the styles, the sizes, the effects when asked for, a sample
// and OK/Cancel. Tests answer it through SetFontDialogHook without any window.

#include "platform/win32/WinGdi.h"
#include "platform/win32/WinUser.h"

#include <functional>
#include <vector>
#include <string>

using LPCFHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct CHOOSEFONTA {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LPLOGFONTA lpLogFont;   // in (with CF_INITTOLOGFONTSTRUCT) and out
    INT iPointSize;         // out: the chosen size in tenths of a point
    DWORD Flags;
    COLORREF rgbColors;     // in and out with CF_EFFECTS
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    HINSTANCE hInstance;
    LPSTR lpszStyle;
    WORD nFontType;         // out: BOLD_FONTTYPE, ITALIC_FONTTYPE, REGULAR_FONTTYPE, SCREEN_FONTTYPE
    WORD reserved;
    INT nSizeMin;           // with CF_LIMITSIZE, in points
    INT nSizeMax;
};
using LPCHOOSEFONTA = CHOOSEFONTA*;

constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_PRINTERFONTS = 0x00000002;
constexpr DWORD CF_BOTH = CF_SCREENFONTS | CF_PRINTERFONTS;
constexpr DWORD CF_SHOWHELP = 0x00000004;
constexpr DWORD CF_ENABLEHOOK = 0x00000008;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_EFFECTS = 0x00000100;
constexpr DWORD CF_LIMITSIZE = 0x00002000;
constexpr DWORD CF_FORCEFONTEXIST = 0x00010000;
constexpr DWORD CF_SCALABLEONLY = 0x00020000;
constexpr DWORD CF_TTONLY = 0x00040000;
constexpr DWORD CF_NOFACESEL = 0x00080000;
constexpr DWORD CF_NOSTYLESEL = 0x00100000;
constexpr DWORD CF_NOSIZESEL = 0x00200000;
constexpr DWORD CF_NOSCRIPTSEL = 0x00800000;

constexpr WORD BOLD_FONTTYPE = 0x0100;
constexpr WORD ITALIC_FONTTYPE = 0x0200;
constexpr WORD REGULAR_FONTTYPE = 0x0400;
constexpr WORD SCREEN_FONTTYPE = 0x2000;

constexpr DWORD CFERR_MAXLESSTHANMIN = 0x2002;

// Shows the font chooser; TRUE when the user confirmed a font (the LOGFONTA, iPointSize,
// nFontType and, with CF_EFFECTS, rgbColors are filled). FALSE with CommDlgExtendedError() 0
// when the user cancelled; nothing is changed then.
BOOL ChooseFontA(LPCHOOSEFONTA cf);

namespace velto::win32 {

// A font as the chooser shows it: face, size in tenths of a point, style and effects.
struct FontChoice {
    std::string face;
    int pointSize = 100;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    COLORREF color = 0;
};
// What the chooser was asked to show.
struct FontDialogRequest {
    FontChoice initial;
    bool effects = false;     // CF_EFFECTS: underline, strike-out and colour are offered
    bool styles = true;       // no CF_NOSTYLESEL
    int sizeMin = 0;          // points; 0 when the sizes are not limited
    int sizeMax = 0;
};
// The hook's answer: false cancels; true confirms `choice`, which starts as the request's
// initial font.
using FontDialogHook = std::function<bool(const FontDialogRequest& request, FontChoice* choice)>;
// While a hook is set the chooser asks it instead of showing a window. Without a hook and
// without a display, the chooser is cancelled.
void SetFontDialogHook(FontDialogHook hook);
// Lets the drawn chooser run on the headless display too, for tests that drive it.
void ShowFontDialogWindowsHeadless(bool show);
// The font families the chooser lists, sorted, each once.
const std::vector<std::string>& FontFamilyNames();

// Control ids of the drawn chooser, for tests that drive it with messages.
enum FontDialogControl : int {
    kFontFaceEdit = 1152,
    kFontFaceList = 1136,
    kFontStyleList = 1137,
    kFontSizeEdit = 1153,
    kFontSizeList = 1138,
    kFontStrikeOutCheck = 1040,
    kFontUnderlineCheck = 1041,
    kFontColorCombo = 1139,
    kFontSample = 1092,
};
constexpr const char* kFontDialogClass = "VeltoFontDialog";

}  // namespace velto::win32
