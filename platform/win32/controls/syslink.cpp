// The link control: text with links written <a href="ADDRESS">shown text</a>; a click on a
// link, or Return or Space while the control has the focus, tells the parent (NM_CLICK,
// NM_RETURN) with the link's index and address.

#include "platform/win32/controls/ControlKit.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace velto::win32::controls {
namespace {

// Splits the marked-up text into runs of plain and link text, draws them word by word, and
// remembers where the link words landed so that a click can be matched to a link. Parse fills runs
// and links when the text is set; Paint rebuilds the hot rectangles from the runs; LinkProc looks
// up clicks in those rectangles. A run, a hot rectangle and focusLink all refer to a link by its
// index in the links list, and Tell turns that index into a notification for the parent.
struct Run {
    std::string text;
    int link = -1;  // index of the link, -1 for plain text
};

struct LinkInfo {
    std::string url, id;
};

// The focused link starts as the first one, even when the text has no links, so Tell checks the
// index before using it.
struct LinkState : FontHolder {
    std::vector<Run> runs;
    std::vector<LinkInfo> links;
    std::vector<std::pair<RECT, int>> hot;  // where each link run was drawn
    int focusLink = 0;
    bool focused = false;
};

// Searches a lowercase copy, whose positions match the original, and cuts the value from the
// original so its case survives: HREF="AbC" gives AbC. A quoted value with no closing quote runs
// to the end of the tag, an unquoted one to the next blank or ">", and a missing attribute gives
// an empty string.
std::string Attribute(const std::string& tag, const char* name)
{
    std::string lower = tag;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = std::string(name) + "=";
    size_t at = lower.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    if (at >= tag.size())
        return {};
    char q = tag[at];
    if (q == '"' || q == '\'') {
        size_t end = tag.find(q, at + 1);
        return tag.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    size_t end = tag.find_first_of(" \t>", at);
    return tag.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// For example, See <a id="x">this</a> now becomes the runs "See " (-1), "this" (0) and " now"
// (-1), with one link whose id is x and whose address is empty.
void Parse(LinkState* s, const std::string& text)
{
    s->runs.clear();
    s->links.clear();
    size_t i = 0;
    std::string plain;
    while (i < text.size()) {
        // The character after the "a" must be ">" or a space, so other tags that begin with a,
        // such as <abbr>, stay plain text.
        if (text[i] == '<' && i + 1 < text.size() && (text[i + 1] == 'a' || text[i + 1] == 'A') &&
            (i + 2 < text.size() && (text[i + 2] == '>' || text[i + 2] == ' '))) {
            size_t close = text.find('>', i);
            size_t end = close == std::string::npos ? std::string::npos : text.find("</", close);
            // A link with no ">" or no closing "</" is not taken as a link: its "<" falls through
            // to the plain text and scanning goes on with the next character.
            if (close != std::string::npos && end != std::string::npos) {
                // Plain text gathered so far goes in before the link, which keeps the runs in
                // reading order.
                if (!plain.empty())
                    s->runs.push_back({plain, -1});
                plain.clear();
                std::string tag = text.substr(i, close - i);
                LinkInfo info{Attribute(tag, "href"), Attribute(tag, "id")};
                s->links.push_back(info);
                s->runs.push_back({text.substr(close + 1, end - close - 1), static_cast<int>(s->links.size()) - 1});
                size_t after = text.find('>', end);
                i = after == std::string::npos ? text.size() : after + 1;
                continue;
            }
        }
        plain += text[i++];
    }
    if (!plain.empty())
        s->runs.push_back({plain, -1});
}

void Paint(HWND hwnd, LinkState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillParentBackground(hwnd, dc, r);
    HFONT font = FontOf(*s);
    LOGFONTA lf{};
    GetObjectA(font, sizeof lf, &lf);
    lf.lfUnderline = TRUE;
    // Made from the control's own font for this one paint. It has to be out of the DC before
    // DeleteObject, hence the order at the end.
    HFONT underlined = CreateFontIndirectA(&lf);
    TEXTMETRICA tm{};
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsA(dc, &tm);
    SetBkMode(dc, TRANSPARENT);
    // Positions depend on font, text and width, so they are gathered anew on each paint.
    s->hot.clear();
    int x = r.left, y = r.top;
    bool enabled = IsWindowEnabled(hwnd);
    // Word by word, so that long texts wrap inside the control.
    for (const Run& run : s->runs) {
        SelectObject(dc, run.link >= 0 ? underlined : font);
        SetTextColor(dc, !enabled ? kGrayText : run.link >= 0 ? kAccent : kText);
        size_t p = 0;
        while (p < run.text.size()) {
            size_t q = run.text.find(' ', p);
            // A word keeps its trailing space, so widths add up along the line and the next run
            // follows on with the right gap.
            q = q == std::string::npos ? run.text.size() : q + 1;
            std::string word = run.text.substr(p, q - p);
            SIZE sz{};
            GetTextExtentPoint32A(dc, word.c_str(), static_cast<int>(word.size()), &sz);
            // With a right edge of 100, a 30 pixel word at x 80 would reach 110 and moves to the
            // next line. A word wider than the control stays where it is when already at the left
            // edge, as a new line would not help.
            if (x + sz.cx > r.right && x > r.left) {
                x = r.left;
                y += tm.tmHeight;
            }
            TextOutA(dc, x, y, word.c_str(), static_cast<int>(word.size()));
            // One rectangle for each word, so a link that wraps can be clicked, and shows focus,
            // on both lines.
            if (run.link >= 0)
                s->hot.push_back({RECT{x, y, x + sz.cx, y + tm.tmHeight}, run.link});
            x += sz.cx;
            p = q;
        }
    }
    if (s->focused) {
        for (const auto& h : s->hot)
            if (h.second == s->focusLink)
                DrawFocusRect(dc, &h.first);
    }
    SelectObject(dc, old);
    DeleteObject(underlined);
    EndPaint(hwnd, &ps);
}

void Tell(HWND hwnd, LinkState* s, int link, UINT code)
{
    if (link < 0 || static_cast<size_t>(link) >= s->links.size())
        return;
    // Zeroing the structure and copying at most size - 1 characters keeps both strings terminated;
    // longer ones are cut.
    NMLINK nm{};
    nm.item.iLink = link;
    std::strncpy(nm.item.szUrl, s->links[static_cast<size_t>(link)].url.c_str(), sizeof nm.item.szUrl - 1);
    std::strncpy(nm.item.szID, s->links[static_cast<size_t>(link)].id.c_str(), sizeof nm.item.szID - 1);
    NotifyParentHeader(hwnd, &nm.hdr, code);
}

LRESULT CALLBACK LinkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LinkState* s = TrackState<LinkState>(hwnd, message);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        // The first text comes with the creation data, not through WM_SETTEXT. The message still
        // goes on to the default handling, whose result lets creation continue.
        Parse(s, cs && cs->lpszName ? cs->lpszName : "");
        break;
    }
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        Parse(s, lParam ? reinterpret_cast<const char*>(lParam) : "");
        InvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_PAINT: Paint(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wParam); InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        // Return is claimed only when there is a link to follow; otherwise a dialog can still use
        // it for its default button. The message pointer is null when the query is not about a
        // particular key.
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && !s->links.empty())
            return DLGC_WANTMESSAGE;
        return DLGC_WANTCHARS;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN: {
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // Before the first paint no rectangles exist, so a pending paint is forced now to let this
        // click find its link.
        if (s->hot.empty())
            UpdateWindow(hwnd);
        for (const auto& h : s->hot)
            if (PtInRect(&h.first, p)) {
                s->focusLink = h.second;
                if (GetFocus() != hwnd)
                    SetFocus(hwnd);
                Tell(hwnd, s, h.second, NM_CLICK);
                // The parent may cause a repaint while it handles the notification, and that
                // rebuilds hot, so the loop must not go on.
                break;
            }
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_SPACE)
            Tell(hwnd, s, s->focusLink, NM_RETURN);
        return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

// The hand cursor is set for the class, so it shows over plain text too.
void RegisterLinkClass() { RegisterControlClass(WC_LINK, LinkProc, LoadCursorA(nullptr, IDC_HAND)); }

}  // namespace velto::win32::controls
