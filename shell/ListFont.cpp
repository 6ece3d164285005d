// The Font command and the list font.

#include "shell/ListFont.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "editors/sequence/KeyLayout.h"
#include "editors/undo_services.h"
#include "shell/remote/RemoteWindow.h"
#include "shell/AppGlobals.h"
#include "shell/SetupRecord.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"

UInt8 gListFontStyle = 0;
HFONT gListFont = nullptr;
HFONT gListHeaderFont = nullptr;
HFONT gListCaptionFont = nullptr;

namespace {

// The face used when no name is stored (the program's application font).
constexpr const char* kDefaultListFace = "Tahoma";

int ScreenDpi()
{
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

HFONT MakeListFont(int points, int weight, bool italic, const std::string& face)
{
    return CreateFontA(-MulDiv(points, ScreenDpi(), 72), 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
}

struct FontSet {
    HFONT list, header, caption;
};

BOOL CALLBACK GiveListFont(HWND hwnd, LPARAM lp)
{
    const FontSet& fonts = *reinterpret_cast<const FontSet*>(lp);
    char cls[64] = "";
    GetClassNameA(hwnd, cls, sizeof cls);
    HFONT font = nullptr;
    // Class names compare without case, as Windows compares them.
    if (!strcasecmp(cls, "SysHeader32"))
        font = fonts.header;
    else if (!strcasecmp(cls, "SysListView32") || !strcasecmp(cls, "Edit") || !strcasecmp(cls, "Button"))
        font = fonts.list;
    if (font) SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return TRUE;
}

}  // namespace

SInt16 ListFontPointSize()
{
    const SInt16 stored = static_cast<SInt16>(gSetupSettings.listFontSize);
    return stored <= 0 ? 9 : std::min<SInt16>(stored, 16);
}

std::string StoredListFontName()
{
    const UInt8* p = gSetupSettings.listFontName;
    std::string name(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], sizeof gSetupSettings.listFontName - 1));
    return name.empty() ? kDefaultListFace : name;
}

void ApplyListFont()
{
    const int points = ListFontPointSize();
    const std::string face = StoredListFontName();
    const bool bold = gListFontStyle & 1;
    const bool italic = gListFontStyle & 2;
    HFONT list = MakeListFont(points, bold ? FW_BOLD : FW_NORMAL, italic, face);
    HFONT header = MakeListFont(points, bold ? FW_HEAVY : FW_BOLD, italic, face);
    HFONT caption = MakeListFont(std::min(points, 10), bold ? FW_BOLD : FW_NORMAL, italic, face);
    if (!list || !header || !caption) {
        // Keep the fonts in use when a new one cannot be made.
        if (list) DeleteObject(list);
        if (header) DeleteObject(header);
        if (caption) DeleteObject(caption);
        return;
    }
    if (gMainWindow) {
        FontSet fonts{list, header, caption};
        EnumChildWindows(gMainWindow, GiveListFont, reinterpret_cast<LPARAM>(&fonts));
    }
    // The windows hold the new fonts now; the old ones can go.
    for (HFONT old : {gListFont, gListHeaderFont, gListCaptionFont})
        if (old) DeleteObject(old);
    gListFont = list;
    gListHeaderFont = header;
    gListCaptionFont = caption;
    // The sequence window's bands are as high as a line of the list font.
    SetupEditorFonts(EditorFace(), points);
    ScaleRemoteColumns(points);
    LayoutEditorPanes();
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
}

void ApplyListFontByName(const char* name)
{
    std::string n = name ? name : "";
    if (n.size() > 63) n.resize(63);
    const size_t room = sizeof gSetupSettings.listFontName - 1;
    const size_t len = std::min(n.size(), room);
    std::memset(gSetupSettings.listFontName, 0, sizeof gSetupSettings.listFontName);
    gSetupSettings.listFontName[0] = static_cast<UInt8>(len);
    std::memcpy(gSetupSettings.listFontName + 1, n.data(), len);
    ApplyListFont();
}

bool ChooseTextFont(HWND owner, HWND, TextStyleRecord* style, SInt16 sizeLimit, SInt16)
{
    if (!style) return false;
    LOGFONTA lf{};
    const int points = std::max<int>(style->size, 1);
    lf.lfHeight = -MulDiv(points, ScreenDpi(), 72);
    lf.lfWeight = std::strstr(style->face, "Bold") || (style->style & 1) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style->style & 2) ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::memcpy(lf.lfFaceName, style->face, strnlen(style->face, LF_FACESIZE - 1));
    CHOOSEFONTA cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = owner;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | (sizeLimit > 0 ? CF_LIMITSIZE : 0);
    cf.nSizeMin = 1;
    cf.nSizeMax = sizeLimit;
    if (!ChooseFontA(&cf)) return false;
    std::memset(style->face, 0, sizeof style->face);
    std::strncpy(style->face, lf.lfFaceName, sizeof style->face - 1);
    style->size = static_cast<SInt16>(cf.iPointSize / 10);
    style->style = static_cast<UInt8>((lf.lfWeight >= FW_SEMIBOLD ? 1 : 0) | (lf.lfItalic ? 2 : 0) |
                                      (style->style & 4));
    return true;
}

void ChooseFontCommand()
{
    // The note pad, the score windows and the jukebox choose the font of their own text; those
    // targets are not built yet, so the command leaves them alone rather than changing the
    // list font behind them.
    if (WindowRecord* front = FrontWindowRecord()) {
        switch (front->kind) {
        case kNotePadKind:
        case kNotationKind:
        case kLyricsKind:
        case kJukeboxKind: return;
        default: break;
        }
    }
    TextStyleRecord style;
    const std::string face = StoredListFontName();
    std::strncpy(style.face, face.c_str(), sizeof style.face - 1);
    // The size the list font has now (a stored 0 is the default size), as the command counts it.
    style.size = static_cast<SInt16>(std::clamp<int>(ListFontPointSize() - 2, 1, 20));
    style.style = gListFontStyle;
    if (!ChooseTextFont(gMainWindow, nullptr, &style, 20, 0)) return;
    gListFontStyle = style.style;
    gSetupSettings.listFontSize = static_cast<UInt16>(style.size + 2);
    ApplyListFontByName(style.face);
}
