// The edit control: a text field with a selection and a caret, keyboard editing, the clipboard
// (copy, cut, paste), one level of undo, and the Ctrl keys (A, C, V, X, Z). A multi-line edit
// (ES_MULTILINE) lays its text out in lines, broken at "\n" (a "\r" before it belongs to the
// break) and, unless ES_AUTOHSCROLL, wrapped at the last blank that fits; the caret moves
// across lines keeping its column, Home and End go to the line's ends (with Ctrl to the text's),
// Enter breaks the line with ES_WANTRETURN, and the view scrolls by lines to keep the caret in
// sight.

#include "platform/win32/controls/ControlKit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace velto::win32::controls {
namespace {

// Turns window messages into edits of one EditState per window. Typed keys, clipboard messages and
// EM_REPLACESEL change the text through ReplaceSelection, which filters the input, saves the undo
// snapshot and ends in Changed; that scrolls the caret into view, repaints and tells the parent.
// Undo and WM_SETTEXT replace the text themselves. Caret moves change only the selection and the
// scroll position. Lines are not stored: Layout works them out again from the text, the font and
// the client width for each caller, so there is no cached layout to refresh. Style bits are
// likewise read from the window when needed.
constexpr int kPad = 3;

// Holds all that the control remembers between messages. Positions are byte offsets into text, not
// character counts, and anchor may lie after caret when the selection was made backwards; SelStart
// and SelEnd put them in order.
struct EditState : FontHolder {
    std::string text;
    size_t anchor = 0, caret = 0;  // selection from anchor to caret (byte offsets)
    // Counted in bytes. It is applied when text is inserted or set by WM_SETTEXT; lowering it does
    // not shorten text already there.
    size_t limit = 30000;
    bool modified = false;
    bool focused = false;
    bool dragging = false;
    // Used by single-line edits only; a multi-line edit scrolls by topLine and does not move
    // sideways.
    int scroll = 0;  // pixels scrolled to the left
    // The snapshot that RememberUndo takes before an edit: the text together with the selection
    // that belongs to it.
    std::string undoText;
    size_t undoAnchor = 0, undoCaret = 0;
    bool canUndo = false;
    int topLine = 0;   // first line shown by a multi-line edit
    // In pixels from the line's start, or -1 when no vertical move is under way. KeepCaretVisible
    // resets it, so the next Up or Down measures the column afresh.
    int goalX = -1;    // the column the caret keeps while it moves up and down
    std::string cue;   // shown in grey while the text is empty
    bool cueWhileFocused = false;
    bool ownColour = false;  // the text is drawn in `colour` instead of the control kit's
    COLORREF colour = 0;
};

bool IsMultiLine(HWND hwnd);
size_t Next(const std::string& t, size_t p);

// ---- Lines of a multi-line edit --------------------------------------------------------------

struct Line {
    size_t start, end;  // the line's text, without its break
};

int TextWidth(HDC dc, const std::string& t, size_t from, size_t to)
{
    SIZE sz{};
    GetTextExtentPoint32A(dc, t.c_str() + from, static_cast<int>(to - from), &sz);
    return sz.cx;
}

// Splits the text into paragraphs at each "\n" and, when wrapping, cuts pieces off a paragraph
// until the rest fits. The result holds at least one line, {0,0} for empty text, and callers index
// into it relying on that. A text ending in "\n" gets an empty last line for the caret to stand
// on.
std::vector<Line> Layout(HWND hwnd, const EditState* s)
{
    std::vector<Line> lines;
    const std::string& t = s->text;
    RECT r;
    GetClientRect(hwnd, &r);
    // At least one pixel, so a window narrower than its padding still gives a usable width.
    const int width = std::max(1, static_cast<int>(r.right - r.left) - 2 * kPad);
    const bool wrap = !(GetWindowLongPtrA(hwnd, GWL_STYLE) & ES_AUTOHSCROLL);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, FontOf(*s));
    size_t at = 0;
    for (;;) {
        size_t nl = t.find('\n', at);
        size_t paraEnd = nl == std::string::npos ? t.size() : nl;
        // Looks at the byte before the break only if the paragraph is not empty; otherwise it
        // could read before the text or into the previous line's break.
        size_t textEnd = paraEnd > at && t[paraEnd - 1] == '\r' ? paraEnd - 1 : paraEnd;
        size_t from = at;
        while (wrap && from < textEnd && TextWidth(dc, t, from, textEnd) > width) {
            // The longest run that fits, broken after its last blank when it has one.
            size_t fit = Next(t, from);
            for (size_t p = fit; p <= textEnd && TextWidth(dc, t, from, p) <= width; p = Next(t, p)) {
                fit = p;
                // Next returns the text size once it is at the end, so p would stop growing there;
                // this ends the scan.
                if (p >= textEnd) break;
            }
            size_t cut = fit;
            // Looks backwards for a blank and cuts just after it, so the blank stays on the upper
            // line. With "one two three" and room for "one two th", fit is 10, the blank is at 7
            // and cut becomes 8, giving {0,8} and {8,13}. A word too long for the line has no
            // blank and is cut at fit.
            for (size_t p = fit; p > from; --p)
                if (t[p - 1] == ' ') {
                    cut = p;
                    break;
                }
            lines.push_back({from, cut});
            from = cut;
        }
        lines.push_back({from, textEnd});
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    // The old font goes back before the DC is released; a font still selected into a DC cannot be
    // deleted.
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return lines;
}

// The line that holds a text position: a position at the end of a wrapped line belongs to the
// line after it.
int LineOf(const std::vector<Line>& lines, size_t pos)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        if (pos < lines[i].end || (pos == lines[i].end && (last || lines[i + 1].start != pos))) return static_cast<int>(i);
        if (!last && pos < lines[i + 1].start) return static_cast<int>(i);
    }
    return static_cast<int>(lines.size()) - 1;
}

// At least 1, since VisibleLines and PosFromPoint divide by it.
int LineHeight(HWND hwnd, const EditState* s)
{
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, FontOf(*s));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return std::max(1, static_cast<int>(tm.tmHeight));
}

// Counts whole lines only, but never fewer than one, so that paging and scrolling still move in a
// very low window.
int VisibleLines(HWND hwnd, const EditState* s)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return std::max(1, (static_cast<int>(r.bottom - r.top) - 2 * kPad) / LineHeight(hwnd, s));
}

// The x of a position measured from the line's start, without the padding. Positions outside the
// line are pulled to its nearer end, so one inside a break measures as the end of the text before
// it.
int XInLine(HWND hwnd, const EditState* s, const Line& line, size_t pos)
{
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, FontOf(*s));
    int x = TextWidth(dc, s->text, line.start, std::clamp(pos, line.start, line.end));
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return x;
}

// Tries each character boundary of the line and keeps the closest. The test is strict, so a tie
// goes to the earlier one: with boundaries at 0 and 8 pixels, x = 4 gives the first and x = 5 the
// second.
size_t PosInLine(HWND hwnd, const EditState* s, const Line& line, int x)
{
    size_t best = line.start;
    int bestDist = 1 << 30;
    for (size_t p = line.start;; p = Next(s->text, p)) {
        int d = std::abs(XInLine(hwnd, s, line, p) - x);
        if (d < bestDist) {
            bestDist = d;
            best = p;
        }
        if (p >= line.end) break;
    }
    return best;
}

// The text position under a client point of a multi-line edit.
size_t PosFromPoint(HWND hwnd, const EditState* s, int x, int y)
{
    std::vector<Line> lines = Layout(hwnd, s);
    // y may be negative while the mouse is dragged above the window. With topLine 4, a height of
    // 16 and y = -40, -43 / 16 is -2 and the line is 2, so the drag reaches lines scrolled out of
    // sight and the view follows the caret.
    int line = s->topLine + (y - kPad) / LineHeight(hwnd, s);
    line = std::clamp(line, 0, static_cast<int>(lines.size()) - 1);
    return PosInLine(hwnd, s, lines[static_cast<size_t>(line)], x - kPad);
}

void KeepCaretLineVisible(HWND hwnd, EditState* s)
{
    std::vector<Line> lines = Layout(hwnd, s);
    const int line = LineOf(lines, s->caret);
    const int visible = VisibleLines(hwnd, s);
    if (line < s->topLine) s->topLine = line;
    if (line >= s->topLine + visible) s->topLine = line - visible + 1;
    s->topLine = std::clamp(s->topLine, 0, std::max(0, static_cast<int>(lines.size()) - 1));
}

// Up and down by lines (negative: up), keeping the caret's column.
void MoveCaretByLines(HWND hwnd, EditState* s, int delta, bool extend)
{
    std::vector<Line> lines = Layout(hwnd, s);
    const int line = LineOf(lines, s->caret);
    if (s->goalX < 0) s->goalX = XInLine(hwnd, s, lines[static_cast<size_t>(line)], s->caret);
    const int to = std::clamp(line + delta, 0, static_cast<int>(lines.size()) - 1);
    // On the first or last line the caret stays where it is.
    const size_t pos = to == line ? s->caret : PosInLine(hwnd, s, lines[static_cast<size_t>(to)], s->goalX);
    const int goal = s->goalX;
    s->caret = pos;
    if (!extend) s->anchor = pos;
    KeepCaretLineVisible(hwnd, s);
    InvalidateRect(hwnd, nullptr, FALSE);
    s->goalX = goal;
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }
bool IsMultiLine(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }

size_t SelStart(const EditState* s) { return std::min(s->anchor, s->caret); }
size_t SelEnd(const EditState* s) { return std::max(s->anchor, s->caret); }

// True for the bytes 0x80 to 0xBF, which in UTF-8 continue a character. Next and Prev skip them so
// that the caret steps over a whole character: from the start of "é" (C3 A9) Next goes from 0 to
// 2.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
size_t Next(const std::string& t, size_t p)
{
    if (p >= t.size())
        return t.size();
    ++p;
    while (p < t.size() && IsContinuation(t[p]))
        ++p;
    return p;
}
size_t Prev(const std::string& t, size_t p)
{
    if (p == 0)
        return 0;
    --p;
    while (p > 0 && IsContinuation(t[p]))
        --p;
    return p;
}
// The cast matters: isalnum is undefined for a negative char, which is what bytes from 0x80 up are
// where char is signed.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || IsContinuation(c) || c == '_'; }

// Writes one star per byte, not per character, so that offsets into the text are equally valid in
// the masked string.
std::string Shown(HWND hwnd, const EditState* s)
{
    if (StyleOf(hwnd) & ES_PASSWORD)
        return std::string(s->text.size(), '*');
    return s->text;
}

// Measures the text as shown, so carets and selections in a password field line up with the stars.
// The width is counted from the start of the text and ignores scrolling.
int WidthTo(HWND hwnd, const EditState* s, size_t pos)
{
    std::string shown = Shown(hwnd, s);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, FontOf(*s));
    SIZE sz{};
    GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(std::min(pos, shown.size())), &sz);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return sz.cx;
}

size_t PosFromX(HWND hwnd, const EditState* s, int x)
{
    // Turns the client x into a distance from the start of the text: x = 53 with scroll 20 is 53 -
    // 3 + 20 = 70.
    int target = x - kPad + s->scroll;
    size_t best = 0;
    int bestDist = 1 << 30;
    for (size_t p = 0;; p = Next(s->text, p)) {
        int d = std::abs(WidthTo(hwnd, s, p) - target);
        if (d < bestDist) {
            bestDist = d;
            best = p;
        }
        if (p >= s->text.size())
            break;
    }
    return best;
}

void KeepCaretLineVisible(HWND hwnd, EditState* s);

// Call it after the text and caret have their new values, since it measures up to the caret. It
// also ends a vertical move by clearing goalX.
void KeepCaretVisible(HWND hwnd, EditState* s)
{
    s->goalX = -1;
    if (IsMultiLine(hwnd)) {
        KeepCaretLineVisible(hwnd, s);
        return;
    }
    RECT r;
    GetClientRect(hwnd, &r);
    int width = std::max(1, static_cast<int>(r.right - r.left) - 2 * kPad);
    int x = WidthTo(hwnd, s, s->caret);
    // Past the right edge, the caret is put exactly on that edge: with width 90 and the caret at
    // 200, scroll becomes 110.
    if (x - s->scroll > width)
        s->scroll = x - width;
    // Past the left edge, a third of the width is kept to the left of the caret, so the text
    // before it can be seen: with width 90, the caret at 50 and scroll 80, scroll becomes 20.
    if (x < s->scroll)
        s->scroll = std::max(0, x - width / 3);
}

// The state is complete before the parent hears of it, and modified is set first, so a handler
// that sends EM_GETMODIFY or reads the text gets the new values.
void Changed(HWND hwnd, EditState* s, bool notify)
{
    KeepCaretVisible(hwnd, s);
    InvalidateRect(hwnd, nullptr, FALSE);
    if (notify) {
        s->modified = true;
        NotifyParent(hwnd, EN_UPDATE);
        NotifyParent(hwnd, EN_CHANGE);
    }
}

// Must run before the text changes. It overwrites the previous snapshot, so only the latest
// undoable edit can be taken back; as each typed character is an edit of its own, that is one
// character when typing.
void RememberUndo(EditState* s)
{
    s->undoText = s->text;
    s->undoAnchor = s->anchor;
    s->undoCaret = s->caret;
    s->canUndo = true;
}

// Replaces the selection with text (filtered for the style, cut at the limit).
bool ReplaceSelection(HWND hwnd, EditState* s, std::string insert, bool undoable)
{
    DWORD style = StyleOf(hwnd);
    if (!(style & ES_MULTILINE)) {
        // A single-line field keeps the first line only.
        size_t nl = insert.find_first_of("\r\n");
        if (nl != std::string::npos)
            insert.resize(nl);
    }
    if (style & ES_NUMBER) {
        // A single character that is not a digit refuses the whole insertion, and the selection
        // stays as it was.
        for (char c : insert)
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                MessageBeep(0);
                return false;
            }
    }
    for (char& c : insert) {
        if (style & ES_UPPERCASE)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (style & ES_LOWERCASE)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    size_t a = SelStart(s), b = SelEnd(s);
    // The selected bytes are about to go, so they count as free space: with limit 10, 9 bytes of
    // text and 3 selected, room is 4. The comparison comes first because the text may already
    // exceed the limit, and the unsigned subtraction would then wrap to a huge number.
    size_t room = s->limit > s->text.size() - (b - a) ? s->limit - (s->text.size() - (b - a)) : 0;
    bool cut = false;
    if (insert.size() > room) {
        insert.resize(room);
        while (!insert.empty() && IsContinuation(insert.back()))
            insert.pop_back();
        cut = true;
    }
    // Nothing would change, so the undo snapshot is kept and no EN_CHANGE is sent. The parent
    // still learns of it if the limit was what left nothing to insert.
    if (a == b && insert.empty()) {
        if (cut)
            NotifyParent(hwnd, EN_MAXTEXT);
        return false;
    }
    if (undoable)
        RememberUndo(s);
    s->text.replace(a, b - a, insert);
    // The caret ends up after the inserted text with nothing selected. This comes before Changed,
    // which scrolls to the caret.
    s->anchor = s->caret = a + insert.size();
    Changed(hwnd, s, true);
    if (cut)
        NotifyParent(hwnd, EN_MAXTEXT);
    return true;
}

// A password field gives nothing to the clipboard, even when text is selected.
void Copy(HWND hwnd, EditState* s)
{
    if (SelStart(s) == SelEnd(s) || (StyleOf(hwnd) & ES_PASSWORD))
        return;
    std::string part = s->text.substr(SelStart(s), SelEnd(s) - SelStart(s));
    if (!OpenClipboard(hwnd))
        return;
    EmptyClipboard();
    // The clipboard requires movable memory, and CF_TEXT must end in a zero, hence the extra byte.
    // Once SetClipboardData has taken the block it belongs to the system, so it is not freed here.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, part.size() + 1);
    if (g) {
        auto* p = static_cast<char*>(GlobalLock(g));
        std::memcpy(p, part.c_str(), part.size() + 1);
        GlobalUnlock(g);
        SetClipboardData(CF_TEXT, g);
    }
    CloseClipboard();
}

void Paste(HWND hwnd, EditState* s)
{
    if (StyleOf(hwnd) & ES_READONLY)
        return;
    if (!OpenClipboard(hwnd))
        return;
    std::string text;
    if (HANDLE g = GetClipboardData(CF_TEXT)) {
        const char* p = static_cast<const char*>(GlobalLock(g));
        // The block comes from another program and may lack its terminating zero, so the search
        // for one stops at the block's size.
        if (p)
            text.assign(p, strnlen(p, GlobalSize(g)));
        GlobalUnlock(g);
    }
    // The text has been copied by now, as the handle may not be used once the clipboard is closed.
    // Closing before the insertion also keeps the clipboard free while the parent handles
    // EN_CHANGE.
    CloseClipboard();
    ReplaceSelection(hwnd, s, text, true);
}

// Swaps the current state with the snapshot instead of discarding it, so a second undo restores
// the edit: after typing "abc", the first gives "ab" and the next "abc" again.
void Undo(HWND hwnd, EditState* s)
{
    if (!s->canUndo)
        return;
    std::swap(s->text, s->undoText);
    std::swap(s->anchor, s->undoAnchor);
    std::swap(s->caret, s->undoCaret);
    s->anchor = std::min(s->anchor, s->text.size());
    s->caret = std::min(s->caret, s->text.size());
    Changed(hwnd, s, true);
}

// With extend the anchor stays put and the selection grows or shrinks to the new caret; without it
// the selection collapses there.
void MoveCaret(HWND hwnd, EditState* s, size_t to, bool extend)
{
    s->caret = to;
    if (!extend)
        s->anchor = to;
    KeepCaretVisible(hwnd, s);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Draws the whole client area each time, background first. That is why WM_ERASEBKGND does nothing
// and the InvalidateRect calls ask for no erasing.
void Paint(HWND hwnd, EditState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD style = StyleOf(hwnd);
    bool enabled = IsWindowEnabled(hwnd);
    bool readOnly = (style & ES_READONLY) != 0;
    Fill(dc, r, enabled && !readOnly ? kField : kFace);
    if (style & WS_BORDER || GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) {
        Frame(dc, r, s->focused ? kAccent : kBorder);
        if (s->focused) {
            RECT line{r.left, r.bottom - 2, r.right, r.bottom};
            Fill(dc, line, kAccent);
        }
    }
    HFONT font = FontOf(*s);
    HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    std::string shown = Shown(hwnd, s);
    // Disabled grey wins over a colour set by EM_SETCHARFORMAT.
    COLORREF colour = !enabled ? kGrayText : s->ownColour ? s->colour : kText;
    RECT inner = r;
    // Clips the text one pixel inside the edge so that long or scrolled text cannot paint over the
    // border.
    InflateRect(&inner, -1, -1);
    HRGN clip = CreateRectRgnIndirect(&inner);
    SelectClipRgn(dc, clip);
    SetBkMode(dc, TRANSPARENT);
    if (style & ES_MULTILINE) {
        const std::vector<Line> lines = Layout(hwnd, s);
        const int height = std::max(1, static_cast<int>(tm.tmHeight));
        const size_t a = SelStart(s), b = SelEnd(s);
        const bool showSel = a != b && (s->focused || (style & ES_NOHIDESEL));
        const int caretLine = LineOf(lines, s->caret);
        for (int i = s->topLine; i < static_cast<int>(lines.size()); ++i) {
            const int y = r.top + kPad + (i - s->topLine) * height;
            if (y >= r.bottom) break;
            const Line& line = lines[static_cast<size_t>(i)];
            const int x0 = r.left + kPad;
            SetTextColor(dc, colour);
            TextOutA(dc, x0, y, shown.c_str() + line.start, static_cast<int>(line.end - line.start));
            // The part of the selection that lies on this line. A selection from 4 to 12 over the
            // lines {0,8} and {8,13} gives 4 to 8 and 8 to 12; an empty line gives nothing to
            // highlight.
            const size_t sa = std::max(a, line.start), sb = std::min(b, line.end);
            if (showSel && sa < sb) {
                const int xa = x0 + XInLine(hwnd, s, line, sa), xb = x0 + XInLine(hwnd, s, line, sb);
                RECT sel{xa, y, xb, y + height};
                Fill(dc, sel, s->focused ? kSelection : kBorder);
                SetTextColor(dc, RGB(255, 255, 255));
                // Draws the selected part a second time, in white over the filled rectangle,
                // because the fill has covered the text drawn before.
                TextOutA(dc, xa, y, shown.c_str() + sa, static_cast<int>(sb - sa));
            }
            // The caret is a filled one-pixel bar, not the system caret, and it gives way to a
            // selection.
            if (s->focused && a == b && i == caretLine) {
                const int xc = x0 + XInLine(hwnd, s, line, s->caret);
                RECT caret{xc, y, xc + 1, y + height};
                Fill(dc, caret, kText);
            }
        }
    } else if (s->text.empty() && !s->cue.empty() && (!s->focused || s->cueWhileFocused)) {
        SetTextColor(dc, RGB(0x88, 0x88, 0x88));
        TextOutA(dc, r.left + kPad, (r.top + r.bottom - tm.tmHeight) / 2, s->cue.c_str(), static_cast<int>(s->cue.size()));
        // This branch replaces the normal text drawing, so it has to draw the caret itself, in
        // front of the cue.
        if (s->focused) {
            RECT caret{r.left + kPad, (r.top + r.bottom - tm.tmHeight) / 2, r.left + kPad + 1,
                       (r.top + r.bottom + tm.tmHeight) / 2};
            Fill(dc, caret, kText);
        }
    } else {
        int y = (r.top + r.bottom - tm.tmHeight) / 2;
        int x0 = r.left + kPad - s->scroll;
        int width = r.right - r.left - 2 * kPad;
        int textWidth = WidthTo(hwnd, s, shown.size());
        // Centring and right alignment apply only while the text fits; longer text starts at the
        // left and follows scroll. With width 100 and text 40 wide, centred text starts at 3 + 30
        // = 33.
        if ((style & ES_CENTER) && textWidth < width)
            x0 = r.left + kPad + (width - textWidth) / 2;
        else if ((style & ES_RIGHT) && textWidth < width)
            x0 = r.right - kPad - textWidth;
        SetTextColor(dc, colour);
        TextOutA(dc, x0, y, shown.c_str(), static_cast<int>(shown.size()));
        size_t a = SelStart(s), b = SelEnd(s);
        if (a != b && (s->focused || (style & ES_NOHIDESEL))) {
            int xa = x0 + WidthTo(hwnd, s, a), xb = x0 + WidthTo(hwnd, s, b);
            RECT sel{xa, y, xb, y + tm.tmHeight};
            Fill(dc, sel, s->focused ? kSelection : kBorder);
            SetTextColor(dc, RGB(255, 255, 255));
            TextOutA(dc, xa, y, shown.c_str() + a, static_cast<int>(b - a));
        }
        if (s->focused && a == b) {
            int xc = x0 + WidthTo(hwnd, s, s->caret);
            RECT caret{xc, y, xc + 1, y + tm.tmHeight};
            Fill(dc, caret, kText);
        }
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

// The high bit of GetKeyState tells that the key is down; the low bit is only the toggle state.
bool Ctrl() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool Shift() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// Handles the keys that yield no character; Backspace, Enter and the Ctrl letters arrive as
// WM_CHAR and go to Char. Clipboard keys are sent on as messages, so they take the same path as a
// request from outside.
LRESULT KeyDown(HWND hwnd, EditState* s, WPARAM vk)
{
    bool extend = Shift();
    bool word = Ctrl();
    const std::string& t = s->text;
    switch (vk) {
    case VK_LEFT: {
        size_t to;
        // Left with a selection and no Shift only drops the selection, leaving the caret at its
        // start; Right does the same at its end.
        if (!extend && SelStart(s) != SelEnd(s) && !word)
            to = SelStart(s);
        else if (word) {
            to = s->caret;
            // Skips what lies between words, then the word itself, so the caret lands on a word's
            // start: in "one two" it goes from 7 to 4, then to 0.
            while (to > 0 && !IsWordChar(t[to - 1]))
                to = Prev(t, to);
            while (to > 0 && IsWordChar(t[to - 1]))
                to = Prev(t, to);
        } else
            to = Prev(t, s->caret);
        MoveCaret(hwnd, s, to, extend);
        return 0;
    }
    case VK_RIGHT: {
        size_t to;
        if (!extend && SelStart(s) != SelEnd(s) && !word)
            to = SelEnd(s);
        else if (word) {
            to = s->caret;
            // Goes the other way round, first the rest of the word and then the gap, so it also
            // lands on a word's start: in "one two" from 0 to 4.
            while (to < t.size() && IsWordChar(t[to]))
                to = Next(t, to);
            while (to < t.size() && !IsWordChar(t[to]))
                to = Next(t, to);
        } else
            to = Next(t, s->caret);
        MoveCaret(hwnd, s, to, extend);
        return 0;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        if (!IsMultiLine(hwnd))
            return 0;
        // A page is one line less than the window shows, so one line stays as a point of
        // reference: with 10 visible lines it moves 9.
        const int page = std::max(1, VisibleLines(hwnd, s) - 1);
        const int delta = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -page : page;
        MoveCaretByLines(hwnd, s, delta, extend);
        return 0;
    }
    case VK_HOME:
    case VK_END: {
        size_t to = vk == VK_HOME ? 0 : t.size();
        if (IsMultiLine(hwnd) && !word) {
            std::vector<Line> lines = Layout(hwnd, s);
            const Line& line = lines[static_cast<size_t>(LineOf(lines, s->caret))];
            to = vk == VK_HOME ? line.start : line.end;
        }
        MoveCaret(hwnd, s, to, extend);
        return 0;
    }
    case VK_DELETE:
        if (StyleOf(hwnd) & ES_READONLY)
            return 0;
        if (extend) {  // Shift+Delete cuts
            SendMessageA(hwnd, WM_CUT, 0, 0);
            return 0;
        }
        // With nothing selected, the next character is selected first and then removed like any
        // selection. At the end of the text the selection stays empty and ReplaceSelection does
        // nothing.
        if (SelStart(s) == SelEnd(s))
            s->caret = Next(t, s->caret);
        ReplaceSelection(hwnd, s, "", true);
        return 0;
    case VK_INSERT:
        if (extend)
            SendMessageA(hwnd, WM_PASTE, 0, 0);
        else if (word)
            SendMessageA(hwnd, WM_COPY, 0, 0);
        return 0;
    default: return 0;
    }
}

// Ctrl with a letter arrives as the letter's place in the alphabet, so A is 1 and V is 22. Select
// all and copy work in a read-only edit too; cut and paste test the style in their own handlers.
LRESULT Char(HWND hwnd, EditState* s, WPARAM ch)
{
    bool readOnly = (StyleOf(hwnd) & ES_READONLY) != 0;
    switch (ch) {
    case 1: SendMessageA(hwnd, EM_SETSEL, 0, -1); return 0;   // Ctrl+A
    case 3: SendMessageA(hwnd, WM_COPY, 0, 0); return 0;      // Ctrl+C
    case 22: SendMessageA(hwnd, WM_PASTE, 0, 0); return 0;    // Ctrl+V
    case 24: SendMessageA(hwnd, WM_CUT, 0, 0); return 0;      // Ctrl+X
    case 26: SendMessageA(hwnd, WM_UNDO, 0, 0); return 0;     // Ctrl+Z
    case 8:                                                   // Backspace
        if (readOnly)
            return 0;
        if (SelStart(s) == SelEnd(s)) {
            if (s->caret == 0)
                return 0;
            // Selects the character before the caret so that ReplaceSelection can remove it, which
            // also makes it undoable.
            s->anchor = s->caret;
            s->caret = Prev(s->text, s->caret);
        }
        ReplaceSelection(hwnd, s, "", true);
        return 0;
    case '\r':
        if ((StyleOf(hwnd) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN) && !readOnly)
            ReplaceSelection(hwnd, s, "\r\n", true);
        return 0;
    default:
        // Drops the remaining control characters, such as Tab and Escape.
        if (ch < 32 || readOnly)
            return 0;
        ReplaceSelection(hwnd, s, std::string(1, static_cast<char>(ch)), true);
        return 0;
    }
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    EditState* s = TrackState<EditState>(hwnd, message);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        if (cs && cs->lpszName)
            s->text = cs->lpszName;
        s->anchor = s->caret = 0;
        // Breaks instead of returning, because creation goes on only if WM_NCCREATE returns TRUE,
        // which the default procedure does.
        break;
    }
    case WM_PAINT: Paint(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // In a dialog Enter would otherwise press the default button. Only an edit that breaks
        // lines with Enter asks for all keys.
        if ((StyleOf(hwnd) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT: {
        // The default procedure keeps its own copy of the window text, so it is given the new one
        // as well.
        DefWindowProcA(hwnd, message, wParam, lParam);
        s->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (s->text.size() > s->limit)
            s->text.resize(s->limit);
        s->anchor = s->caret = 0;
        s->scroll = 0;
        s->topLine = 0;
        // Text set by the program does not count as the user's change and cannot be undone. The
        // notifications are therefore sent here directly, as Changed would set modified.
        s->modified = false;
        s->canUndo = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyParent(hwnd, EN_UPDATE);
        NotifyParent(hwnd, EN_CHANGE);
        return TRUE;
    }
    case WM_GETTEXT: {
        int size = static_cast<int>(wParam);
        auto* out = reinterpret_cast<char*>(lParam);
        if (!out || size <= 0)
            return 0;
        // The buffer size includes the terminating zero: with size 5, "abcdef" is returned as
        // "abcd" and the result is 4.
        size_t n = std::min(s->text.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, s->text.data(), n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s->text.size());
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        s->dragging = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // Coordinates are read as signed, because with the mouse captured they can lie left of or
        // above the window: a low word of 0xFFF6 means -10, not 65526.
        size_t p = IsMultiLine(hwnd) ? PosFromPoint(hwnd, s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))
                                     : PosFromX(hwnd, s, static_cast<short>(LOWORD(lParam)));
        MoveCaret(hwnd, s, p, Shift());
        s->dragging = true;
        // Capture keeps the mouse moves and the button release coming here when the pointer leaves
        // the window.
        SetCapture(hwnd);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        size_t p = IsMultiLine(hwnd) ? PosFromPoint(hwnd, s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))
                                     : PosFromX(hwnd, s, static_cast<short>(LOWORD(lParam)));
        size_t a = p, b = p;
        while (a > 0 && IsWordChar(s->text[a - 1]))
            a = Prev(s->text, a);
        while (b < s->text.size() && IsWordChar(s->text[b]))
            b = Next(s->text, b);
        // The anchor goes to the word's start, and extending to its end selects the word: a double
        // click at 5 in "one two" selects 4 to 7.
        s->anchor = a;
        MoveCaret(hwnd, s, b, true);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->dragging)
            MoveCaret(hwnd, s,
                      IsMultiLine(hwnd) ? PosFromPoint(hwnd, s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))
                                        : PosFromX(hwnd, s, static_cast<short>(LOWORD(lParam))),
                      true);
        return 0;
    case WM_MOUSEWHEEL:
        if (IsMultiLine(hwnd)) {
            const int lines = static_cast<int>(Layout(hwnd, s).size());
            const int step = GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? -3 : 3;
            // Scrolling stops when the last line reaches the bottom: with 20 lines and 8 visible,
            // topLine goes up to 12. The caret stays where it is, perhaps out of sight, until its
            // next move brings the view back.
            s->topLine = std::clamp(s->topLine + step, 0, std::max(0, lines - VisibleLines(hwnd, s)));
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        // A single-line edit has nothing to scroll, so the default procedure passes the wheel on
        // to the parent.
        break;
    case WM_LBUTTONUP:
        if (s->dragging) {
            s->dragging = false;
            ReleaseCapture();
        }
        return 0;
    // When another window takes the capture, the button release may never arrive here, so the drag
    // ends now.
    case WM_CAPTURECHANGED: s->dragging = false; return 0;
    case WM_KEYDOWN: return KeyDown(hwnd, s, wParam);
    case WM_CHAR: return Char(hwnd, s, wParam);
    case WM_COPY: Copy(hwnd, s); return 0;
    case WM_CUT:
        if (StyleOf(hwnd) & ES_READONLY)
            return 0;
        Copy(hwnd, s);
        ReplaceSelection(hwnd, s, "", true);
        return 0;
    case WM_CLEAR:
        if (!(StyleOf(hwnd) & ES_READONLY))
            ReplaceSelection(hwnd, s, "", true);
        return 0;
    case WM_PASTE: Paste(hwnd, s); return 0;
    case WM_UNDO:
    case EM_UNDO: Undo(hwnd, s); return TRUE;
    case EM_CANUNDO: return s->canUndo;
    case EM_EMPTYUNDOBUFFER: s->canUndo = false; return 0;
    case EM_GETSEL: {
        auto start = static_cast<DWORD>(SelStart(s)), end = static_cast<DWORD>(SelEnd(s));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = start;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = end;
        // The return value has only 16 bits for each end, so larger offsets are reported as
        // 0xFFFF. The two DWORDs carry the full values.
        return MAKELONG(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF));
    }
    case EM_SETSEL: {
        // (0, -1) selects all; a negative start removes the selection.
        auto from = static_cast<long long>(static_cast<int>(wParam));
        auto to = static_cast<long long>(static_cast<int>(lParam));
        size_t n = s->text.size();
        if (from < 0) {
            s->anchor = s->caret;
        } else {
            size_t a = static_cast<size_t>(std::min<long long>(from, static_cast<long long>(n)));
            size_t b = to < 0 ? n : static_cast<size_t>(std::min<long long>(to, static_cast<long long>(n)));
            // The order of the two ends is kept: (5, 2) puts the caret at 2 and the anchor at 5,
            // so extending with Shift continues from the caret's side.
            s->anchor = a;
            s->caret = b;
        }
        KeepCaretVisible(hwnd, s);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case EM_REPLACESEL:
        // The read-only style is not tested, so a program can still change the text of a field the
        // user cannot edit. wParam decides whether the change can be undone.
        ReplaceSelection(hwnd, s, lParam ? reinterpret_cast<const char*>(lParam) : "", wParam != 0);
        return 0;
    case EM_GETMODIFY: return s->modified;
    case EM_SETMODIFY: s->modified = wParam != 0; return 0;
    // Zero asks for the largest limit instead of forbidding input.
    case EM_LIMITTEXT: s->limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
    case EM_GETLINECOUNT:
        if (IsMultiLine(hwnd))
            return static_cast<LRESULT>(Layout(hwnd, s).size());
        return 1 + static_cast<LRESULT>(std::count(s->text.begin(), s->text.end(), '\n'));
    case EM_SETCUEBANNER:
        s->cue = lParam ? reinterpret_cast<const char*>(lParam) : "";
        s->cueWhileFocused = wParam != 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case EM_SETCHARFORMAT: {
        const auto* format = reinterpret_cast<const CHARFORMATA*>(lParam);
        // Only the colour is supported, and it applies to the whole text. A format that sets no
        // colour is refused.
        if (!format || !(format->dwMask & CFM_COLOR)) return FALSE;
        // CFE_AUTOCOLOR switches back to the control kit's colour, whatever crTextColor holds.
        s->ownColour = !(format->dwEffects & CFE_AUTOCOLOR);
        s->colour = format->crTextColor;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case EM_GETCHARFORMAT: {
        auto* format = reinterpret_cast<CHARFORMATA*>(lParam);
        if (!format) return 0;
        // The mask tells the caller that the colour is the only field filled in.
        format->dwMask = CFM_COLOR;
        format->dwEffects = s->ownColour ? 0 : CFE_AUTOCOLOR;
        format->crTextColor = s->ownColour ? s->colour : kText;
        return CFM_COLOR;
    }
    case EM_GETCUEBANNER: {
        auto* out = reinterpret_cast<char*>(wParam);
        const size_t room = static_cast<size_t>(lParam);
        if (!out || room == 0) return FALSE;
        // Leaves room for the zero: "Search" in a buffer of 4 becomes "Sea", and the answer is
        // still TRUE.
        const size_t n = std::min(room - 1, s->cue.size());
        std::memcpy(out, s->cue.data(), n);
        out[n] = 0;
        return TRUE;
    }
    case EM_SETREADONLY: {
        LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
        // The window style is the only place where the read-only state is kept, so the next key or
        // paint sees the change at once.
        SetWindowLongPtrA(hwnd, GWL_STYLE, wParam ? style | ES_READONLY : style & ~static_cast<LONG_PTR>(ES_READONLY));
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

// Has to run before a window of this class is created, since the registration is what ties the
// class name to EditProc.
void RegisterEditClass() { RegisterControlClass("Edit", EditProc, LoadCursorA(nullptr, IDC_IBEAM)); }

}  // namespace velto::win32::controls
