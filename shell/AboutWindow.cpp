// The About and splash window (see AboutWindow.h).

#include "shell/AboutWindow.h"

#include "platform/shell/ShellApi.h"
#include "platform/win32/OlePictures.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/HelpTags.h"
#include "shell/MessageLoop.h"
#include "shell/SkinPictures.h"
#include "shell/WindowKinds.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kAboutClass = "VeltoAbout";
// The window's size when the picture is missing.
constexpr int kTemplateWidth = 420, kTemplateHeight = 240;
constexpr const char* kYearLine = "2023";

struct ItemPlace {
    int item;
    RECT rect;
};
// Where the items lie over the picture.
constexpr ItemPlace kItemPlaces[] = {
    {kAboutVersion, {172, 154, 410, 170}}, {kAboutYear, {172, 172, 410, 186}},
    {kAboutWebSite, {172, 194, 410, 207}}, {kAboutOrders, {172, 208, 410, 221}},
    {kAboutInfo, {172, 222, 410, 235}},
};

// One window serves as splash and About window. It is made once and hidden between uses, while the
// picture is loaded for each showing and released on hiding. pictureSize is in pixels and counts
// only while picture is set.
struct About {
    HWND window = nullptr;
    IPicture* picture = nullptr;
    SIZE pictureSize{0, 0};
    bool showing = false;  // the About command's loop runs
    bool ended = false;    // an activation change or a lost capture ends the loop
};
About gAbout;

// An item without a place gives an empty rectangle, which PtInRect never hits.
RECT ItemRect(int item)
{
    for (const ItemPlace& p : kItemPlaces)
        if (p.item == item) return p.rect;
    return RECT{};
}

void LoadAboutPicture()
{
    // A picture still held is used again, so preparing the window twice does not leak the first
    // one.
    if (gAbout.picture) return;
    char path[260];
    BuildJpegPath(path, kDefaultAboutPicture, false);
    gAbout.picture = LoadOlePictureFile(path, nullptr);
    if (!gAbout.picture) return;
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    gAbout.picture->get_Width(&w);
    gAbout.picture->get_Height(&h);
    HDC screen = GetDC(nullptr);
    // OLE gives sizes in HIMETRIC, 2540 units to the inch: 5080 units at 96 dots per inch become
    // 192 pixels.
    gAbout.pictureSize = SIZE{MulDiv(w, GetDeviceCaps(screen, LOGPIXELSX), 2540), MulDiv(h, GetDeviceCaps(screen, LOGPIXELSY), 2540)};
    ReleaseDC(nullptr, screen);
}

void DrawItemText(HDC dc, int item, const std::string& text, int height, int weight, COLORREF colour, bool shadow)
{
    // A negative height asks for the character height rather than the cell height.
    HFONT font = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    RECT r = ItemRect(item);
    if (shadow) {
        // The shadow goes first, one pixel right and two up; the rectangle is then moved back so
        // that the text proper lies over it.
        OffsetRect(&r, 1, -2);
        SetTextColor(dc, RGB(12, 12, 12));
        DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        OffsetRect(&r, -1, 2);
    }
    SetTextColor(dc, colour);
    DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The font must be out of the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
}

void PaintAbout(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c;
    GetClientRect(hwnd, &c);
    if (gAbout.picture) {
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        gAbout.picture->get_Width(&w);
        gAbout.picture->get_Height(&h);
        // The source rectangle of an OLE picture has its origin at the bottom left with y running
        // upwards, so it starts at h with height -h; otherwise the picture would stand on its
        // head.
        gAbout.picture->Render(dc, 0, 0, c.right, c.bottom, 0, h, w, -h, &c);
    } else {
        HBRUSH fill = CreateSolidBrush(RGB(16, 37, 79));
        FillRect(dc, &c, fill);
        DeleteObject(fill);
    }
    RGBColor scheme{};
    // Scheme colours have 16 bits a component and the shift keeps the high byte, so 0xFFFF becomes
    // 255. Yellow is used when the scheme gives no colour.
    const COLORREF text = SchemeColor(112, &scheme) ? RGB(scheme.red >> 8, scheme.green >> 8, scheme.blue >> 8)
                                                     : RGB(255, 255, 0);
    DrawItemText(dc, kAboutVersion, BuildVersionText(gAppName, gProgramVersionWord, gProgramReleaseNumber, false), -10,
                 FW_BOLD, text, true);
    DrawItemText(dc, kAboutYear, kYearLine, -10, FW_BOLD, text, false);
    for (int item : {kAboutWebSite, kAboutOrders, kAboutInfo}) {
        // The label is the target itself less its prefix, so the text shown and what a click opens
        // cannot drift apart.
        std::string target = AboutItemTarget(item);
        if (target.rfind("mailto:", 0) == 0) target.erase(0, 7);
        if (target.rfind("https://", 0) == 0) target.erase(0, 8);
        DrawItemText(dc, item, target, -10, FW_NORMAL, RGB(156, 195, 255), false);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK AboutWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Claims the background as erased, since PaintAbout covers the whole client area; erasing
    // first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintAbout(hwnd); return 0;
    case WM_ACTIVATE:
    case WM_CAPTURECHANGED:
        // Ignored while the window is merely the splash, because showing is set by RunAboutWindow
        // alone.
        if (gAbout.showing) gAbout.ended = true;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_SETCURSOR: {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd, &p);
        SetCursor(LoadCursorA(nullptr, AboutItemAt(p, GetKeyState(VK_MENU) < 0) ? IDC_HAND : IDC_ARROW));
        // TRUE ends the handling here; the default procedure could put another cursor back.
        return TRUE;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

std::string BuildVersionText(const char* appName, UInt16 versionWord, UInt32 release, bool compact)
{
    std::string text = appName ? appName : "";
    if (compact) {
        // Only the first occurrence goes, together with its blank: six characters.
        const size_t at = text.find("Velto ");
        if (at != std::string::npos) text.erase(at, 6);
    }
    text += " x86 ";
    char number[64];
    // Each component is four bits wide, so 0x0123 reads as 1.2.3 and none can exceed 15; the top
    // four bits are ignored.
    std::snprintf(number, sizeof number, "%u.%u", (versionWord >> 8) & 15u, (versionWord >> 4) & 15u);
    text += number;
    const unsigned third = versionWord & 15u;
    if (third != 0 || release != 0) {
        text += "." + std::to_string(third);
        if (release != 0) text += "." + std::to_string(release);
    }
    text += ' ';
    if (text.size() > 255) text.resize(255);
    return text;
}

std::string AboutItemTarget(int item)
{
    switch (item) {
    case kAboutWebSite: return "https://www.velto.example";
    case kAboutOrders: return "mailto:orders@velto.example";
    case kAboutInfo: return "mailto:info@velto.example";
    default: return {};
    }
}

int AboutItemAt(POINT client, bool alt)
{
    for (int item : {kAboutWebSite, kAboutOrders, kAboutInfo}) {
        const RECT r = ItemRect(item);
        // The web site stands first in the list, so with Alt down it is returned before any
        // rectangle is tested.
        if ((item == kAboutWebSite && alt) || PtInRect(&r, client)) return item;
    }
    return 0;
}

void CreateSplashWindow()
{
    if (gAbout.window) return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = AboutWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kAboutClass;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    // Created hidden at the template size; PrepareAboutWindow gives it its real size and shows it.
    // The main window is passed as its owner, so it must be made before this call.
    gAbout.window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kAboutClass, gAppName, WS_POPUP | WS_BORDER, 0, 0,
                                    kTemplateWidth, kTemplateHeight, gMainWindow, nullptr, wc.hInstance, nullptr);
    // The property holds the kind number itself in place of a handle, so there is nothing to
    // close.
    if (gAbout.window) SetPropA(gAbout.window, "MWID", reinterpret_cast<HANDLE>(static_cast<intptr_t>(kSplashKind)));
}

HWND AboutWindow() { return gAbout.window; }
bool AboutWindowShowing() { return gAbout.window && IsWindowVisible(gAbout.window); }

void PrepareAboutWindow()
{
    if (!gAbout.window) return;
    LoadAboutPicture();
    // A loaded picture that reports no width or height also falls back to the template size.
    const SIZE size = gAbout.picture && gAbout.pictureSize.cx > 0 && gAbout.pictureSize.cy > 0
                          ? gAbout.pictureSize
                          : SIZE{kTemplateWidth, kTemplateHeight};
    RECT frame{0, 0, size.cx, size.cy};
    // Adds the border around the client size, so the picture is drawn unscaled. The styles must
    // match those in CreateSplashWindow.
    AdjustWindowRectEx(&frame, WS_POPUP | WS_BORDER, FALSE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    SetWindowPos(gAbout.window, HWND_TOPMOST, x, y, w, h, SWP_SHOWWINDOW);
    // RDW_UPDATENOW paints before the call returns, so the splash appears without waiting for
    // start-up to fetch messages.
    RedrawWindow(gAbout.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void HideAboutWindow()
{
    if (!gAbout.window) return;
    ShowWindow(gAbout.window, SW_HIDE);
    gAbout.showing = false;
    if (gAbout.picture) {
        gAbout.picture->Release();
        // The null pointer makes the next LoadAboutPicture load afresh instead of using a released
        // object.
        gAbout.picture = nullptr;
    }
}

void RunAboutWindow()
{
    if (!gAbout.window || ModalLoopRunning()) return;
    HideHelpTag(false);
    PrepareAboutWindow();
    // Both flags are set after PrepareAboutWindow, because showing the window can activate it, and
    // that WM_ACTIVATE must not end the loop before it starts.
    gAbout.showing = true;
    gAbout.ended = false;
    // Losing this capture sends WM_CAPTURECHANGED, which ends the loop.
    SetCapture(gAbout.window);
    MSG msg{};
    bool leftClick = false;
    POINT clickAt{};
    while (!gAbout.ended) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (!got) {
            // This loop has taken WM_QUIT from the queue, so it is posted again with the same exit
            // code for the outer loop to find.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        const UINT m = msg.message;
        // A key closes the window rather than acting behind it.
        if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_CHAR || m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
            if (m == WM_LBUTTONDOWN) {
                leftClick = true;
                // Kept in screen coordinates and converted once the loop is over.
                GetCursorPos(&clickAt);
            }
            break;
        }
        DispatchAppMessage(&msg);
    }
    const bool alt = GetKeyState(VK_MENU) < 0;
    // Cleared before the capture is released, so that the window procedure ignores the
    // WM_CAPTURECHANGED this causes.
    gAbout.showing = false;
    if (GetCapture() == gAbout.window) ReleaseCapture();
    if (leftClick) {
        POINT client = clickAt;
        ScreenToClient(gAbout.window, &client);
        RECT c;
        GetClientRect(gAbout.window, &c);
        // A left click outside the client area only closes the window, unless Alt is down, when
        // any point counts as the web site.
        const int item = PtInRect(&c, client) || alt ? AboutItemAt(client, alt) : 0;
        if (item) ShellOpenTarget(AboutItemTarget(item));
    }
    // Reached on every way out of the loop, WM_QUIT included, so the picture is released each
    // time.
    HideAboutWindow();
}
