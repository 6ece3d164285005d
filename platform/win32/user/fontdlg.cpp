// The font chooser, drawn by the layer as a modal window of standard controls.

#include "platform/win32/FontDlg.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace velto::win32 {
namespace {

// When a hook is set, ChooseFontA asks it for the answer and opens no window.
FontDialogHook gHook;
// Lets ChooseFontA open its window even when the current display is not the Sdl one.
bool gShowHeadless = false;

constexpr const char* kDefaultFace = "DejaVu Sans";

// The installed family that shows a face: the face itself when it is installed (in the
// installed spelling), else the family that draws in its place, else the default face. The
// chooser never opens on a name that its list does not hold.
std::string InstalledFace(const std::string& face)
{
    // Compares without regard to case but returns the list's own spelling. An empty string means
    // no match.
    auto find = [](const std::string& name) -> std::string {
        for (const std::string& family : FontFamilyNames())
            if (strcasecmp(family.c_str(), name.c_str()) == 0)
                return family;
        return {};
    };
    // The order of the candidates is the order of preference. FamilyFor runs even when the face
    // itself is installed, since the whole list is built before the first lookup.
    for (const std::string& candidate : {face, FamilyFor(face), std::string(kDefaultFace)})
        if (std::string found = find(candidate); !found.empty())
            return found;
    // Reached when not even the default face is installed: the first family in sort order serves,
    // or the face as given when the list is empty.
    return FontFamilyNames().empty() ? face : FontFamilyNames().front();
}

constexpr int kStandardSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

struct NamedColor {
    const char* name;
    COLORREF color;
};
// A colour matches an entry only when the whole COLORREF is equal; Populate adds an extra entry
// for a colour that is not in this table.
constexpr NamedColor kColors[] = {
    {"Black", RGB(0, 0, 0)},       {"Maroon", RGB(128, 0, 0)},   {"Green", RGB(0, 128, 0)},
    {"Olive", RGB(128, 128, 0)},   {"Navy", RGB(0, 0, 128)},     {"Purple", RGB(128, 0, 128)},
    {"Teal", RGB(0, 128, 128)},    {"Gray", RGB(128, 128, 128)}, {"Silver", RGB(192, 192, 192)},
    {"Red", RGB(255, 0, 0)},       {"Lime", RGB(0, 255, 0)},     {"Yellow", RGB(255, 255, 0)},
    {"Blue", RGB(0, 0, 255)},      {"Fuchsia", RGB(255, 0, 255)}, {"Aqua", RGB(0, 255, 255)},
    {"White", RGB(255, 255, 255)},
};

// The position in this table is a bit mask: bit 0 is italic, bit 1 is bold, so index 3 is "Bold
// Italic". ReadChoice decodes the list selection this way and Populate encodes it, so the order
// must not change and the list must not be sorted.
const char* const kStyleNames[] = {"Regular", "Italic", "Bold", "Bold Italic"};

// ---- Layout (client pixels) ----------------------------------------------------------------------------
constexpr int kWidth = 440;
constexpr int kHeight = 356;

// Lives on the stack of ChooseFontA, and the dialog window keeps a pointer to it in GWLP_USERDATA,
// so it must outlive the window. The result starts as the initial font and is replaced only by
// Confirm.
struct DialogState {
    FontDialogRequest request;
    FontChoice result;
    // Owned here: UpdateSample replaces it and RunDialogWindow deletes the last one.
    HFONT sampleFont = nullptr;
    // Set while code moves a selection or fills a field. DialogProc then ignores the
    // notifications, so that a field and its list do not keep updating each other.
    bool updating = false;
    // Ends the message loop. Without ok it means the chooser was cancelled or closed.
    bool done = false;
    bool ok = false;
};

// For a child window the menu argument carries the control id. Returns null when creation fails.
HWND Make(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id)
{
    HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (c)
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return c;
}

// The caller passes the length and text messages, so the lookup is not tied to one kind of
// control. A negative length means there is no such item and gives an empty string; the extra byte
// makes room for the terminator, which the final resize drops again.
std::string ItemText(HWND dialog, int id, UINT getLen, UINT getText, int index)
{
    LRESULT n = SendDlgItemMessageA(dialog, id, getLen, static_cast<WPARAM>(index), 0);
    if (n < 0)
        return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    SendDlgItemMessageA(dialog, id, getText, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
    s.resize(std::strlen(s.c_str()));
    return s;
}

// Text beyond 255 characters is cut off by the buffer.
std::string EditText(HWND dialog, int id)
{
    char buffer[256] = "";
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    return buffer;
}

// A size as typed: points with at most one decimal ("10", "10.5"); tenths of a point, or -1
// when the text is not a size.
int ParseTenths(const std::string& text)
{
    size_t a = text.find_first_not_of(' ');
    size_t b = text.find_last_not_of(' ');
    if (a == std::string::npos)
        return -1;
    std::string t = text.substr(a, b - a + 1);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // Trailing text such as "10pt" is refused through *end, and !(v > 0) refuses NaN along with
    // zero and negatives. The upper bound also keeps the rounded result well within int.
    if (!end || *end || !(v > 0) || v > 1638)
        return -1;
    // Further decimals are rounded, so "10.25" gives 103. A tiny value such as "0.04" rounds to 0,
    // which is why callers test for a result above zero and not just for -1.
    return static_cast<int>(std::lround(v * 10));
}

// Whole sizes get no decimal part: 120 gives "12" and 105 gives "10.5". The exact search in the
// size list relies on this form.
std::string SizeText(int tenths)
{
    std::string s = std::to_string(tenths / 10);
    if (tenths % 10)
        s += "." + std::to_string(tenths % 10);
    return s;
}

// The limits are whole points while the size is in tenths. Both ends are inclusive and a limit of
// 0 means none: with sizeMin 8, 80 passes and 79 does not.
bool InLimits(const FontDialogRequest& r, int tenths)
{
    return !(r.sizeMin > 0 && tenths < r.sizeMin * 10) && !(r.sizeMax > 0 && tenths > r.sizeMax * 10);
}

// The font the controls show now (the typed face and size as they stand).
FontChoice ReadChoice(HWND dialog, const DialogState& s)
{
    // Starting from the stored result keeps the values for which there is no control, no selection
    // or no readable size.
    FontChoice c = s.result;
    c.face = EditText(dialog, kFontFaceEdit);
    int tenths = ParseTenths(EditText(dialog, kFontSizeEdit));
    if (tenths > 0)
        c.pointSize = tenths;
    if (s.request.styles) {
        LRESULT style = SendDlgItemMessageA(dialog, kFontStyleList, LB_GETCURSEL, 0, 0);
        // Undoes the index coding of kStyleNames: 2 is bold without italic.
        if (style >= 0) {
            c.italic = (style & 1) != 0;
            c.bold = (style & 2) != 0;
        }
    }
    if (s.request.effects) {
        c.strikeOut = IsDlgButtonChecked(dialog, kFontStrikeOutCheck) == BST_CHECKED;
        c.underline = IsDlgButtonChecked(dialog, kFontUnderlineCheck) == BST_CHECKED;
        LRESULT color = SendDlgItemMessageA(dialog, kFontColorCombo, CB_GETCURSEL, 0, 0);
        // The colour comes from the item data and not from the table, so the "Custom" entry works
        // like the others.
        if (color >= 0)
            c.color = static_cast<COLORREF>(SendDlgItemMessageA(dialog, kFontColorCombo, CB_GETITEMDATA,
                                                                 static_cast<WPARAM>(color), 0));
    }
    return c;
}

void UpdateSample(HWND dialog, DialogState& s)
{
    FontChoice c = ReadChoice(dialog, s);
    LOGFONTA lf{};
    // The size is in tenths of a point, hence 720 for 72 points to the inch: 120 gives 16 pixels
    // at 96 dpi. The negative sign asks for character height instead of cell height.
    lf.lfHeight = -MulDiv(c.pointSize, 96, 720);
    lf.lfWeight = c.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = c.italic;
    lf.lfUnderline = c.underline;
    lf.lfStrikeOut = c.strikeOut;
    // The structure was zeroed, so copying one byte less than the field holds leaves a terminator
    // in place.
    std::strncpy(lf.lfFaceName, c.face.c_str(), LF_FACESIZE - 1);
    // The old font is free to go because SampleProc selects it only for the length of one paint.
    if (s.sampleFont)
        DeleteObject(s.sampleFont);
    s.sampleFont = CreateFontIndirectA(&lf);
    if (HWND sample = GetDlgItem(dialog, kFontSample))
        InvalidateRect(sample, nullptr, TRUE);
}

// Selects the list item that a typed text names (prefix match), without echoing it back.
void FollowTyped(HWND dialog, DialogState& s, int editId, int listId, bool exact)
{
    std::string typed = EditText(dialog, editId);
    // Empty text clears the selection, since LB_ERR passed to LB_SETCURSEL selects nothing. Faces
    // use a prefix search, so a partly typed name already finds a family; sizes need the exact
    // search, or "1" would select "10".
    LRESULT at = typed.empty() ? LB_ERR
                               : SendDlgItemMessageA(dialog, listId, exact ? LB_FINDSTRINGEXACT : LB_FINDSTRING,
                                                     static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(typed.c_str()));
    s.updating = true;
    SendDlgItemMessageA(dialog, listId, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    if (at >= 0)
        SendDlgItemMessageA(dialog, listId, LB_SETTOPINDEX, static_cast<WPARAM>(at), 0);
    s.updating = false;
}

// The opposite direction to FollowTyped. The field's change notification is held back here, so the
// caller has to refresh the sample itself.
void TakeListChoice(HWND dialog, DialogState& s, int listId, int editId)
{
    LRESULT at = SendDlgItemMessageA(dialog, listId, LB_GETCURSEL, 0, 0);
    if (at < 0)
        return;
    s.updating = true;
    SetDlgItemTextA(dialog, editId, ItemText(dialog, listId, LB_GETTEXTLEN, LB_GETTEXT, static_cast<int>(at)).c_str());
    s.updating = false;
}

void Confirm(HWND dialog, DialogState& s)
{
    FontChoice c = ReadChoice(dialog, s);
    // Only an empty face is refused; a typed name that is not in the list is accepted. Each failed
    // check leaves the dialog open and the stored result as it was.
    if (c.face.empty()) {
        MessageBoxA(dialog, "Choose a font from the list of fonts.", "Font", MB_OK | MB_ICONWARNING);
        return;
    }
    // The size is parsed again because ReadChoice silently keeps the earlier size when the text
    // cannot be read.
    int tenths = ParseTenths(EditText(dialog, kFontSizeEdit));
    if (tenths <= 0) {
        MessageBoxA(dialog, "Size must be a number.", "Font", MB_OK | MB_ICONWARNING);
        return;
    }
    if (!InLimits(s.request, tenths)) {
        std::string text = "Size must be between " + std::to_string(s.request.sizeMin) + " and " +
                           std::to_string(s.request.sizeMax) + " points.";
        MessageBoxA(dialog, text.c_str(), "Font", MB_OK | MB_ICONWARNING);
        return;
    }
    s.result = c;
    s.ok = s.done = true;
}

void Populate(HWND dialog, DialogState& s)
{
    const FontDialogRequest& r = s.request;
    const int top = 12;
    // Creation order is tab order, and a label's access key moves to the control that follows it,
    // so each label is made directly before its field.
    Make(dialog, "STATIC", "&Font:", SS_LEFT, 12, top, 180, 16, -1);
    Make(dialog, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 12, top + 18, 180, 22, kFontFaceEdit);
    HWND faces = Make(dialog, "LISTBOX", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                      12, top + 42, 180, 150, kFontFaceList);
    for (const std::string& family : FontFamilyNames())
        SendMessageA(faces, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(family.c_str()));

    if (r.styles) {
        Make(dialog, "STATIC", "Font st&yle:", SS_LEFT, 202, top, 120, 16, -1);
        HWND styles = Make(dialog, "LISTBOX", "", WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 202,
                           top + 18, 120, 174, kFontStyleList);
        for (const char* name : kStyleNames)
            SendMessageA(styles, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // The list has no sort style, so its indexes match kStyleNames.
        SendMessageA(styles, LB_SETCURSEL, (s.result.bold ? 2 : 0) + (s.result.italic ? 1 : 0), 0);
    }

    Make(dialog, "STATIC", "&Size:", SS_LEFT, 332, top, 96, 16, -1);
    Make(dialog, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 332, top + 18, 96, 22, kFontSizeEdit);
    HWND sizes = Make(dialog, "LISTBOX", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                      332, top + 42, 96, 150, kFontSizeList);
    for (int size : kStandardSizes) {
        // Only sizes that Confirm would accept are offered: limits of 10 and 14 leave 10, 11, 12
        // and 14.
        if (!InLimits(r, size * 10))
            continue;
        std::string text = std::to_string(size);
        SendMessageA(sizes, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    const int lower = top + 204;
    if (r.effects) {
        Make(dialog, "BUTTON", "Stri&keout", BS_AUTOCHECKBOX | WS_TABSTOP, 24, lower + 20, 156, 20, kFontStrikeOutCheck);
        Make(dialog, "BUTTON", "&Underline", BS_AUTOCHECKBOX | WS_TABSTOP, 24, lower + 42, 156, 20, kFontUnderlineCheck);
        CheckDlgButton(dialog, kFontStrikeOutCheck, s.result.strikeOut ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kFontUnderlineCheck, s.result.underline ? BST_CHECKED : BST_UNCHECKED);
        Make(dialog, "STATIC", "&Color:", SS_LEFT, 24, lower + 68, 44, 18, -1);
        HWND colors = Make(dialog, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP, 70, lower + 64, 110,
                           200, kFontColorCombo);
        int chosen = -1;
        for (const NamedColor& c : kColors) {
            LRESULT at = SendMessageA(colors, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.name));
            SendMessageA(colors, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(c.color));
            if (c.color == s.result.color)
                chosen = static_cast<int>(at);
        }
        // A colour outside the table gets its own entry with its value as item data, so pressing
        // OK without touching the combo returns it unchanged.
        if (chosen < 0) {
            LRESULT at = SendMessageA(colors, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Custom"));
            SendMessageA(colors, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(s.result.color));
            chosen = static_cast<int>(at);
        }
        SendMessageA(colors, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    }
    Make(dialog, "VeltoFontSample", "AaBbYyZz", 0, 212, lower + 18, 206, 70, kFontSample);
    // The group boxes come after what they hold, so that they lie below it.
    if (r.effects)
        Make(dialog, "BUTTON", "Effects", BS_GROUPBOX, 12, lower, 180, 96, -1);
    Make(dialog, "BUTTON", "Sample", BS_GROUPBOX, 202, lower, 226, 96, -1);

    Make(dialog, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 262, kHeight - 36, 80, 26, IDOK);
    Make(dialog, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 348, kHeight - 36, 80, 26, IDCANCEL);

    // The initial font goes into the fields; the lists follow what the fields say.
    SetDlgItemTextA(dialog, kFontFaceEdit, s.result.face.c_str());
    SetDlgItemTextA(dialog, kFontSizeEdit, SizeText(s.result.pointSize).c_str());
    FollowTyped(dialog, s, kFontFaceEdit, kFontFaceList, false);
    // A size such as 10.5 matches no list entry; the list then shows no selection and the field
    // alone holds the size.
    FollowTyped(dialog, s, kFontSizeEdit, kFontSizeList, true);
    UpdateSample(dialog, s);
}

LRESULT SampleProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return DefWindowProcA(hwnd, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &r, white);
    DeleteObject(white);
    HWND dialog = GetParent(hwnd);
    // The state belongs to the parent dialog. Until it is attached, the paint falls back to the
    // default font and black.
    auto* s = reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    HGDIOBJ old = SelectObject(dc, s && s->sampleFont ? s->sampleFont : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, s && s->request.effects ? ReadChoice(dialog, *s).color : RGB(0, 0, 0));
    char text[64] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The font must be out of the device context before the paint ends, since UpdateSample may
    // delete it afterwards.
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
    return 0;
}

LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* s = reinterpret_cast<DialogState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Messages sent while the window is being created arrive before RunDialogWindow attaches the
    // state.
    if (!s)
        return DefWindowProcA(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH face = CreateSolidBrush(RGB(243, 243, 243));
        FillRect(reinterpret_cast<HDC>(wp), &r, face);
        DeleteObject(face);
        return 1;
    }
    // Tells IsDialogMessageA which button the Enter key presses.
    case DM_GETDEFID:
        return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_CLOSE:
        // Only ends the loop; RunDialogWindow destroys the window once the loop has stopped.
        s->done = true;
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wp);
        const WORD code = HIWORD(wp);
        if (id == IDOK) {
            Confirm(hwnd, *s);
        } else if (id == IDCANCEL) {
            s->done = true;
        } else if (s->updating) {
            // The change came from FollowTyped or TakeListChoice, whose callers refresh the sample
            // afterwards.
            return 0;
        } else if (id == kFontFaceList && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            // A double click counts as a plain selection and does not confirm the dialog.
            TakeListChoice(hwnd, *s, kFontFaceList, kFontFaceEdit);
            UpdateSample(hwnd, *s);
        } else if (id == kFontSizeList && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            TakeListChoice(hwnd, *s, kFontSizeList, kFontSizeEdit);
            UpdateSample(hwnd, *s);
        } else if (id == kFontFaceEdit && code == EN_CHANGE) {
            FollowTyped(hwnd, *s, kFontFaceEdit, kFontFaceList, false);
            UpdateSample(hwnd, *s);
        } else if (id == kFontSizeEdit && code == EN_CHANGE) {
            FollowTyped(hwnd, *s, kFontSizeEdit, kFontSizeList, true);
            UpdateSample(hwnd, *s);
        } else if ((id == kFontStyleList && code == LBN_SELCHANGE) || (id == kFontColorCombo && code == CBN_SELCHANGE) ||
                   ((id == kFontStrikeOutCheck || id == kFontUnderlineCheck) && code == BN_CLICKED)) {
            UpdateSample(hwnd, *s);
        }
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

bool RegisterClasses()
{
    static bool registered = false;
    if (registered)
        return true;
    // The standard control classes must exist before Populate creates edits, lists and buttons
    // from them.
    RegisterStandardControls();
    WNDCLASSA wc{};
    // No background brush is set; DialogProc fills the background in WM_ERASEBKGND.
    wc.lpfnWndProc = DialogProc;
    wc.lpszClassName = kFontDialogClass;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    WNDCLASSA sample{};
    sample.lpfnWndProc = SampleProc;
    sample.lpszClassName = "VeltoFontSample";
    registered = RegisterClassA(&wc) != 0 && RegisterClassA(&sample) != 0;
    return registered;
}

bool RunDialogWindow(HWND owner, DialogState& s)
{
    if (!RegisterClasses())
        return false;
    HWND hwnd = CreateCommonDialogWindow(kFontDialogClass, "Font", kWidth, kHeight, owner);
    if (!hwnd)
        return false;
    // The state is attached before Populate, because filling the controls can already send
    // notifications and paints that look for it.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    Populate(hwnd, s);
    // An owner that was already disabled stays disabled afterwards, as someone else is responsible
    // for it.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(GetDlgItem(hwnd, kFontFaceEdit));
    MSG msg;
    while (!s.done) {
        // No window filter is given, so the thread's other windows keep getting their messages
        // while the chooser is open.
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // Quitting ends the chooser; the loop that owns the quit still sees it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Handles Tab, Enter, Escape and the access keys; a message it has taken must not be
        // dispatched a second time.
        if (IsDialogMessageA(hwnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The owner is enabled before the dialog is destroyed, so that it can take the activation
    // back.
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    DestroyWindow(hwnd);
    if (s.sampleFont)
        DeleteObject(s.sampleFont);
    s.sampleFont = nullptr;
    if (owner)
        SetActiveWindow(owner);
    return s.ok;
}

// Vertical pixels per inch, used to convert between lfHeight and points. Falls back to 96 when no
// usable value is available.
int ScreenDpi()
{
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
        ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

}  // namespace

void SetFontDialogHook(FontDialogHook hook) { gHook = std::move(hook); }
void ShowFontDialogWindowsHeadless(bool show) { gShowHeadless = show; }

const std::vector<std::string>& FontFamilyNames()
{
    // Built once on the first call and kept for the life of the process, so the reference stays
    // valid and fonts installed later do not appear.
    static std::vector<std::string> names = [] {
        std::vector<std::string> out;
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* set = FcFontList(nullptr, pattern, objects);
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* family = nullptr;
                // Takes the first family name of each pattern. Names that begin with a dot are
                // left out, as are names too long to fit lfFaceName with its terminator.
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family &&
                    family[0] != '.' && std::strlen(reinterpret_cast<const char*>(family)) < LF_FACESIZE)
                    out.emplace_back(reinterpret_cast<const char*>(family));
            }
            // The family pointers point into this set, so it is released only after the names have
            // been copied.
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        // unique drops only neighbouring duplicates, so the sort has to come first.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }();
    return names;
}

}  // namespace velto::win32

using namespace velto::win32;

BOOL ChooseFontA(LPCHOOSEFONTA cf)
{
    // Cleared first, so that a FALSE after a cancel leaves error 0 and differs from a bad call.
    SetCommonDialogError(0);
    if (!cf || cf->lStructSize != sizeof(CHOOSEFONTA)) {
        SetCommonDialogError(CDERR_STRUCTSIZE);
        return FALSE;
    }
    if (!cf->lpLogFont) {
        SetCommonDialogError(CDERR_INITIALIZATION);
        return FALSE;
    }
    const bool limit = (cf->Flags & CF_LIMITSIZE) != 0;
    if (limit && cf->nSizeMax < cf->nSizeMin) {
        SetCommonDialogError(CFERR_MAXLESSTHANMIN);
        return FALSE;
    }
    const int dpi = ScreenDpi();
    const LOGFONTA& in = *cf->lpLogFont;
    DialogState s;
    FontDialogRequest& r = s.request;
    r.effects = (cf->Flags & CF_EFFECTS) != 0;
    r.styles = (cf->Flags & CF_NOSTYLESEL) == 0;
    if (limit) {
        // The lower limit is raised to at least 1 because InLimits reads 0 as no limit. Limits of
        // 0 and 0 become 1 and 1.
        r.sizeMin = std::max(1, cf->nSizeMin);
        r.sizeMax = std::max(r.sizeMin, cf->nSizeMax);
    }
    FontChoice& init = r.initial;
    init.face = kDefaultFace;
    if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
        std::string face(in.lfFaceName, strnlen(in.lfFaceName, LF_FACESIZE));
        if (!face.empty())
            init.face = InstalledFace(face);
        // The sign of lfHeight is dropped and the result is rounded to whole points before it
        // becomes tenths: at 96 dpi, -16 gives 120 and -17 gives 130. A height of 0 keeps the
        // default size.
        if (in.lfHeight != 0)
            init.pointSize = std::max(1, MulDiv(std::abs(static_cast<int>(in.lfHeight)), 72, dpi)) * 10;
        init.bold = in.lfWeight >= FW_SEMIBOLD;
        init.italic = in.lfItalic != 0;
        init.underline = in.lfUnderline != 0;
        init.strikeOut = in.lfStrikeOut != 0;
    }
    if (r.effects)
        init.color = cf->rgbColors;
    // Without this the dialog could open on a size that its own OK button refuses.
    if (limit)
        init.pointSize = std::clamp(init.pointSize, r.sizeMin * 10, r.sizeMax * 10);
    s.result = init;

    FontChoice chosen = init;
    if (gHook) {
        // The answer is preset to the initial font, so a hook can change only the parts it cares
        // about. Returning false counts as a cancel.
        if (!gHook(r, &chosen))
            return FALSE;
    } else {
        if (CurrentDisplay() != DisplayKind::Sdl && !gShowHeadless)
            return FALSE;
        if (!RunDialogWindow(cf->hwndOwner, s))
            return FALSE;
        chosen = s.result;
    }
    // An answer without a face or a size is no font: nothing is filled.
    if (chosen.face.empty() || chosen.pointSize <= 0)
        return FALSE;
    // Confirm has already checked a size from the dialog; this holds a hook's answer to the same
    // limits.
    if (limit)
        chosen.pointSize = std::clamp(chosen.pointSize, r.sizeMin * 10, r.sizeMax * 10);
    // Parts that the caller did not let the user choose go back to their initial values, whatever
    // the hook set.
    if (!r.styles) {
        chosen.bold = init.bold;
        chosen.italic = init.italic;
    }
    if (!r.effects) {
        chosen.underline = init.underline;
        chosen.strikeOut = init.strikeOut;
    }

    // Starting from the caller's structure keeps the fields that are not set below, such as
    // character set, quality and pitch.
    LOGFONTA out = (cf->Flags & CF_INITTOLOGFONTSTRUCT) ? in : LOGFONTA{};
    if (!(cf->Flags & CF_INITTOLOGFONTSTRUCT))
        out.lfCharSet = DEFAULT_CHARSET;
    // The reverse of the conversion on input: 120 tenths at 96 dpi gives -16.
    out.lfHeight = -MulDiv(chosen.pointSize, dpi, 720);
    out.lfWidth = 0;
    out.lfEscapement = 0;
    out.lfOrientation = 0;
    // The weight is reduced to two values, so an incoming semibold comes back as bold.
    out.lfWeight = chosen.bold ? FW_BOLD : FW_NORMAL;
    out.lfItalic = chosen.italic ? 1 : 0;
    out.lfUnderline = chosen.underline ? 1 : 0;
    out.lfStrikeOut = chosen.strikeOut ? 1 : 0;
    std::memset(out.lfFaceName, 0, LF_FACESIZE);
    // Copies at most LF_FACESIZE - 1 bytes into the cleared field, so a longer name is cut and
    // still terminated.
    std::memcpy(out.lfFaceName, chosen.face.data(), std::min<size_t>(chosen.face.size(), LF_FACESIZE - 1));
    *cf->lpLogFont = out;
    cf->iPointSize = chosen.pointSize;
    cf->nFontType = static_cast<WORD>((chosen.bold ? BOLD_FONTTYPE : REGULAR_FONTTYPE) |
                                      (chosen.italic ? ITALIC_FONTTYPE : 0) | SCREEN_FONTTYPE);
    if (r.effects)
        cf->rgbColors = chosen.color;
    return TRUE;
}
