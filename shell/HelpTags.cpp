// Help: the Help menu, the help option word and help tags (see HelpTags.h).

#include "shell/HelpTags.h"

#include "editors/sequence/SequenceHelpTags.h"

#include "compose/PulsewrightWindow.h"
#include "editors/events/EventEditor.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/LaneRows.h"
#include "editors/tracks/TracksWindow.h"
#include "media/JukeboxWindow.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "midi/transport/TransportWindow.h"
#include "platform/shell/ShellApi.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacEvents.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/MenuBar.h"
#include "shell/MessageLoop.h"
#include "shell/ModifierKeys.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "shell/SkinPictures.h"
#include "shell/WindowKinds.h"
#include "shell/WindowOverview.h"
#include "songdb/SectionsWindow.h"

#include <sys/stat.h>

#include <cstdio>

UInt16 gHelpOptions = 0;

namespace {

// Help menu items.
constexpr SInt16 kHelpCenterItem = 3, kOnlineManualItem = 4, kHelpTagsItem = 6, kLocalHelpItem = 7;
// The manual's start page.
constexpr UInt32 kManualTopic = 2;
// Help topics by the name of the Help menu item that opens them: bytes 4 to 7, big-endian.
constexpr ResType kHelpTopicType = FourCharCode("MhmI");
// The help server of the web help page (the program fixes its path and query).
constexpr const char* kHelpServer = "https://help.velto.example";

std::string Text(ConstStr255Param p)
{
    // A Pascal string has at most 255 characters, so the buffer has room for the longest one and
    // its terminator.
    char c[257];
    return PToCString(p, c);
}

}  // namespace

// ---- The option word and the menu ----------------------------------------------------------------------

void MarkHelpMenu(HMENU menu, UInt16 word)
{
    if (!menu) menu = HelpMenuHandle();
    if (!menu) return;
    SetMenuItemChecked(menu, kHelpTagsItem, (word & kHelpTagsOnBit) != 0);
    SetMenuItemChecked(menu, kLocalHelpItem, (word & kLocalHelpOnBit) != 0);
}

void ApplyHelpOptions(UInt16 word)
{
    gHelpOptions = word;
    MarkHelpMenu(nullptr, word);
    // A shown tag must go here, because UpdateHelpTag returns at once while tags are off and would
    // leave it on the screen.
    if (!HelpTagsOn()) HideHelpTag(true);
}

UInt32 HelpMenuItemTopic(HMENU menu, SInt16 item)
{
    Str255 text{};
    if (menu) GetMenuItemString(menu, item, text);
    // The item's text without its access key's '&' names its 'MhmI' resource.
    std::string name;
    for (int i = 1; i <= text[0]; ++i)
        if (text[i] != '&') name += static_cast<char>(text[i]);
    // A missing menu, or an item without text, ends up here as topic 0.
    if (name.empty()) return 0;
    Str255 key;
    CToPString(name.c_str(), key);
    Handle topic = GetNamedResource(kHelpTopicType, key);
    if (!topic) return 0;
    LoadResource(topic);
    UInt32 value = 0;
    // Shorter resources give topic 0 instead of a read past their end. Bytes 00 00 13 8B at offset
    // 4 give 5003.
    if (*topic && GetHandleSize(topic) >= 8) {
        const auto* b = reinterpret_cast<const UInt8*>(*topic);
        value = (UInt32(b[4]) << 24) | (UInt32(b[5]) << 16) | (UInt32(b[6]) << 8) | b[7];
    }
    ReleaseResource(topic);
    return value;
}

SInt16 DoHelpMenuCommand(SInt16 item)
{
    switch (item) {
    case kHelpCenterItem:
    // An item without a topic resource still opens something: HelpTopicTarget turns topic 0 into
    // the general web page.
    case kOnlineManualItem: OpenHelpTopic(HelpMenuItemTopic(HelpMenuHandle(), item)); return 0;
    case kHelpTagsItem:
    case kLocalHelpItem: {
        // The exclusive-or flips just the chosen item's bit and leaves the rest of the word as it
        // was.
        const UInt16 word = static_cast<UInt16>(gHelpOptions ^ (item == kHelpTagsItem ? kHelpTagsOnBit : kLocalHelpOnBit));
        ApplyHelpOptions(word);
        // The choice lasts to the next start even when the Preferences dialog never saves; while
        // another running copy owns the file the choice holds for this run only.
        const OSErr err = SaveHelpOptions(word);
        if (err != noErr && err != wrPermErr) ReportError(err);
        return 0;
    }
    default: return 0;
    }
}

// ---- Opening help -------------------------------------------------------------------------------------

std::string HelpTopicTarget(UInt32 topic, bool local, const std::string& programFolder)
{
    const std::string digits = std::to_string(topic);
    // Topic 0 has no local page and goes to the web even when local help is chosen. Locally, topic
    // 2 is the manual's start page, and 5003 becomes Help5003.shtml in the inner Manual folder; on
    // the web the digits are appended to the page name.
    if (topic != 0 && local) {
        const std::string folder = programFolder + "/Manual/";
        return topic == kManualTopic ? folder + "VeltoManual.html" : folder + "Manual/Help" + digits + ".shtml";
    }
    std::string address;
    address.reserve(96);
    address.append(kHelpServer).append("/cgi-bin/apphelp.pl?page=help");
    if (topic != 0) address.append(digits);
    return address;
}

bool OpenHelpTopic(UInt32 topic)
{
    std::string folder;
    char path[260] = "";
    if (GetModuleFileNameA(nullptr, path, sizeof path)) {
        folder = path;
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    }
    // Holding the Option key asks for the local manual for this one call, without changing the
    // stored option.
    const bool local = (gHelpOptions & kLocalHelpOnBit) || IsOptionKeyDown();
    const std::string target = HelpTopicTarget(topic, local, folder);
    // A leading slash tells a local file from a web address. The file is looked up first, so that
    // a missing page is reported by its name and nothing is handed to the shell.
    if (target.front() == '/') {
        struct stat st {};
        if (stat(target.c_str(), &st) != 0) {
            Str255 name;
            CToPString(target.substr(target.rfind('/') + 1).c_str(), name);
            ReportErrorNamingFile(fnfErr, name);
            return false;
        }
    }
    return ShellOpenTarget(target);
}

UInt32 ContextHelpTopic(SInt16 kind)
{
    static const std::pair<SInt16, UInt16> kTopics[] = {
        {2, 3},   {3, 14},  {4, 5},   {5, 4},   {6, 8},   {7, 6},   {8, 7},   {9, 16},  {10, 19}, {11, 9},
        {12, 20}, {13, 21}, {14, 22}, {15, 11}, {16, 12}, {18, 1},  {19, 17}, {20, 18}, {21, 23}, {22, 24},
    };
    // The keyboard window is answered before the table is searched. The other kinds add their
    // table value to 5000, so kind 2 gives 5003; a kind that is not listed gives 0.
    if (kind == kKeyboardKind) return 5025;
    for (const auto& [k, value] : kTopics)
        if (k == kind) return 5000u + value;
    return 0;
}

void OpenContextHelp()
{
    const WindowRecord* front = FrontWindowRecord();
    const UInt32 topic = front ? ContextHelpTopic(front->kind) : 0;
    // Unlike the Help menu, a window without a topic opens nothing here, not the general page.
    if (topic) OpenHelpTopic(topic);
}

// ---- What the window kinds name --------------------------------------------------------------------------

std::string HelpTagPairText(SInt16 listId, SInt16 pair)
{
    if (pair < 0) return {};
    Str255 title{}, text{};
    // String lists count from 1 and hold title and text in turn: pair 0 reads strings 1 and 2,
    // pair 3 reads strings 7 and 8.
    GetIndString(title, listId, static_cast<SInt16>(2 * pair + 1));
    GetIndString(text, listId, static_cast<SInt16>(2 * pair + 2));
    std::string out = Text(title);
    const std::string more = Text(text);
    // A text equal to its title is shown once, and an empty title leaves no blank first line.
    if (!more.empty() && more != out) out += out.empty() ? more : "\n" + more;
    return out;
}

// Asks the window of the given kind what lies under the pointer. An empty text in the result means
// no tag; the item rectangle is in screen coordinates, as PlaceHelpTag needs it.
HelpTag GetHelpTagForWindow(HWND window, SInt16 kind, POINT screen)
{
    HelpTag tag;
    if (!window) return tag;
    POINT local = screen;
    ScreenToClient(window, &local);
    // A toolbox Point takes the vertical coordinate first, the reverse of a Windows POINT.
    const Point p{static_cast<SInt16>(local.y), static_cast<SInt16>(local.x)};
    // Kinds that name no rectangle get a small one around the pointer.
    tag.item = RECT{screen.x - 6, screen.y - 6, screen.x + 6, screen.y + 10};
    // The editors report their hot rectangles in client coordinates, so both corners are converted
    // before they replace the default around the pointer.
    auto itemFromLocal = [&](const Rect& r) {
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ClientToScreen(window, &a);
        ClientToScreen(window, &b);
        tag.item = RECT{a.x, a.y, b.x, b.y};
    };
    switch (kind) {
    case kSectionsKind: {
        Str255 text{};
        if (SectionsHelpTag(p, text) != kNoSectionsTag) tag.text = Text(text);
        break;
    }
    case kTransportKind: {
        Str255 text{};
        const SInt16 pair = TransportHelpTag(p, text);
        // A pair number selects strings from list 188; a negative one means that the text, if
        // there is one, was written straight into the buffer.
        tag.text = pair >= 0 ? HelpTagPairText(188, pair) : Text(text);
        break;
    }
    case kTracksKind: {
        Rect hot{};
        const SInt16 pair = TracksHelpTag(p, &hot);
        if (pair >= 0) {
            tag.text = HelpTagPairText(kTracksHelpTagList, pair);
            itemFromLocal(hot);
        }
        break;
    }
    case kEventEditorKind: {
        Rect hot{};
        const SInt16 pair = EventEditorHelpTag(p, &hot);
        if (pair >= 0) {
            tag.text = HelpTagPairText(kEventEditorHelpTagList, pair);
            itemFromLocal(hot);
        }
        break;
    }
    case kMixerKind: tag.text = MixerHelpTag(p); break;
    case kGraphicEditorKind: {
        Rect hot{};
        tag.text = SequenceWindowHelpTag(p, &hot);
        // A tag without a usable rectangle keeps the small one around the pointer.
        if (!tag.text.empty() && hot.right > hot.left) itemFromLocal(hot);
        break;
    }
    case kKeyboardKind:
    case kJukeboxKind:
    case kPulsewrightKind: {
        // These windows are made of child controls, so the control's id selects the text. The call
        // gives the window itself when the point is on no child, which counts as no tag.
        HWND control = ChildWindowFromPointEx(window, local, CWP_SKIPINVISIBLE);
        if (!control || control == window) break;
        const SInt16 id = static_cast<SInt16>(GetDlgCtrlID(control));
        if (kind == kKeyboardKind) {
            tag.text = KeyboardHelpTag(id, screen);
        } else if (kind == kJukeboxKind) {
            tag.text = JukeboxHelpTag(id);
        } else {
            char text[256] = "";
            PulsewrightHelpTag(id, text, sizeof text);
            tag.text = text;
        }
        // The whole control becomes the item, so the tag keeps its place while the pointer moves
        // within it.
        GetWindowRect(control, &tag.item);
        break;
    }
    default: break;
    }
    return tag;
}

// ---- The tag window -----------------------------------------------------------------------------------

namespace {

constexpr const char* kTagClass = "VeltoHelpTag";
constexpr int kMaxTagWidth = 400, kTagPadding = 4;
// The state is only ever compared with kTagShown, so the two hidden states behave alike.
enum TagState { kTagHidden = 0, kTagShown = 1, kTagHiddenByRequest = 2 };

// State of the one tag window, shared by the paint code, ShowTag, HideHelpTag and UpdateHelpTag.
// The window handle doubles as the sign that the tag exists: without it hiding and updating do
// nothing.
struct TagWindowState {
    HWND window = nullptr;
    int state = kTagHidden;
    // The last pointer position seen; (-1, -1) stands for none, so that the next update starts a
    // new rest.
    POINT mouse{-1, -1};
    // While the tag is hidden, the time at which the pointer came to rest; ShowTag sets it again
    // on each call.
    UInt32 mouseTime = 0;
    UInt32 hash = 0;
    std::string text;
    HFONT font = nullptr;
    RECT placed{};  // where the shown tag lies
};
TagWindowState gTag;

SIZE MeasureTag(const std::string& text)
{
    HDC dc = GetDC(gTag.window);
    // DrawTextA measures with the font selected in the device context, so it must be the one that
    // WM_PAINT uses.
    HGDIOBJ old = SelectObject(dc, gTag.font);
    RECT r{0, 0, kMaxTagWidth - 2 * kTagPadding, 0};
    DrawTextA(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(gTag.window, dc);
    // The padding must leave WM_PAINT at least the measured width, or the text would wrap
    // differently. A text 100 wide gives a window 110 wide, whose text rectangle runs from 5 to
    // 106.
    return SIZE{r.right - r.left + 2 * kTagPadding + 2, r.bottom - r.top + 2 * kTagPadding};
}

LRESULT CALLBACK TagWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // The tag is transparent to the mouse, so clicks reach the program window beneath it.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: HideHelpTag(false); return 0;
    // WM_PAINT fills the whole client area, so a separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT c;
        GetClientRect(hwnd, &c);
        HBRUSH fill = CreateSolidBrush(RGB(255, 255, 225));
        FillRect(dc, &c, fill);
        DeleteObject(fill);
        HBRUSH edge = CreateSolidBrush(RGB(118, 118, 118));
        FrameRect(dc, &c, edge);
        DeleteObject(edge);
        HGDIOBJ old = SelectObject(dc, gTag.font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        RECT t{c.left + kTagPadding + 1, c.top + kTagPadding, c.right - kTagPadding, c.bottom - kTagPadding};
        DrawTextA(dc, gTag.text.c_str(), -1, &t, DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

bool SamePoint(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

// The program window under a screen point: a control counts as the first ancestor that is a
// program window; the frame's own background is none.
HWND ProgramWindowAt(POINT screen, SInt16* kind)
{
    *kind = 0;
    for (HWND w = WindowFromPoint(screen); w; w = GetParent(w)) {
        const SInt16 k = GetWindowKindOfWindow(w);
        // The climb stops at the frame, so the desktop's background and controls placed directly
        // on the frame give no window.
        if (k == kFrameKind || w == gMainWindow) return nullptr;
        if (k) {
            *kind = k;
            return w;
        }
    }
    return nullptr;
}

void ShowTag(const HelpTag& tag, UInt32 now)
{
    gTag.mouseTime = now;
    const UInt32 hash = HashPString(tag.text);
    // UpdateHelpTag comes here again and again while a tag is up, so the text is stored and
    // repainted only when its hash changes or the tag was hidden.
    if (hash != gTag.hash || gTag.state != kTagShown) {
        gTag.hash = hash;
        gTag.text = tag.text;
        InvalidateRect(gTag.window, nullptr, FALSE);
    }
    const SIZE size = MeasureTag(gTag.text);
    const POINT at = PlaceHelpTag(tag.item, tag.placement, size, GetSystemMetrics(SM_CXSCREEN));
    const RECT placed{at.x, at.y, at.x + size.cx, at.y + size.cy};
    // An unchanged rectangle needs no move; a new text of the same size is still painted through
    // the invalidation above.
    if (gTag.state == kTagShown && EqualRect(&placed, &gTag.placed)) return;
    gTag.placed = placed;
    // The tag must not take activation from the window being used. The flags read the old state,
    // so it is set to shown only after this call.
    SetWindowPos(gTag.window, HWND_TOPMOST, at.x, at.y, size.cx, size.cy,
                 SWP_NOACTIVATE | (gTag.state == kTagShown ? 0 : SWP_SHOWWINDOW));
    gTag.state = kTagShown;
}

}  // namespace

UInt32 HashPString(const std::string& text)
{
    UInt32 hash = 5381;
    // The sum wraps at 32 bits. Reading the bytes as unsigned keeps characters above 127 from
    // being subtracted; the text "A" gives 5381 x 33 + 65 = 177638.
    for (unsigned char c : text) hash = hash * 33 + c;
    return hash;
}

POINT PlaceHelpTag(const RECT& item, SInt16 placement, SIZE tag, int screenRight)
{
    POINT at{item.left, 0};
    // The right edge is handled before the left, so a tag wider than the screen starts at 0. With
    // a screen of 1024, a tag 200 wide for an item at 900 moves to 824.
    if (at.x + tag.cx > screenRight) at.x = screenRight - tag.cx;
    if (at.x < 0) at.x = 0;
    if (placement == kTagBelow) {
        at.y = item.bottom + 4;
    } else if (placement == kTagCentred) {
        // Centring replaces the horizontal position worked out above, so the screen limits do not
        // apply to it.
        at.x = (item.left + item.right - tag.cx) / 2;
        at.y = (item.top + item.bottom - tag.cy) / 2;
    } else {
        // An item with its top at 100 puts a tag 20 high at 75; with its top at 10 the result is
        // -15, which sends the tag below.
        at.y = item.top - tag.cy - 5;
        // An item at the top of the screen gets its tag below it rather than off the screen.
        if (at.y < 0) at.y = item.bottom + 4;
    }
    return at;
}

void CreateHelpTagWindow()
{
    // A second call keeps the existing window and font.
    if (gTag.window) return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = TagWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kTagClass;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    // The frame owns the tag, so it must exist first. The window starts hidden, and its 10 by 10
    // size lasts only until ShowTag measures a text.
    gTag.window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTagClass, "", WS_POPUP, 0, 0,
                                  10, 10, gMainWindow, nullptr, wc.hInstance, nullptr);
    gTag.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    gTag.state = kTagHidden;
}

void DestroyHelpTagWindow()
{
    if (gTag.window) DestroyWindow(gTag.window);
    if (gTag.font) DeleteObject(gTag.font);
    // Clearing the state drops the dead handles, so later hides and updates do nothing and the tag
    // can be created again.
    gTag = TagWindowState{};
}

HWND HelpTagWindow() { return gTag.window; }

// The stored text outlives a hide, so the state decides whether it counts as shown.
std::string ShownHelpTagText() { return gTag.state == kTagShown ? gTag.text : std::string(); }

void HideHelpTag(bool update)
{
    if (!gTag.window) return;
    if (gTag.state == kTagShown) {
        ShowWindow(gTag.window, SW_HIDE);
        if (update) UpdateWindow(gTag.window);
    }
    gTag.state = kTagHiddenByRequest;
    // The pointer must rest again before the next tag.
    gTag.mouse = POINT{-1, -1};
    gTag.hash = 0;
}

// Meant to be called repeatedly with the current tick count. A hidden tag waits until the pointer
// has rested; a shown one follows the pointer from item to item without another wait, and goes
// when nothing under the pointer has a text.
void UpdateHelpTag(UInt32 now)
{
    if (!HelpTagsOn() || !gTag.window) return;
    POINT mouse;
    if (!GetCursorPos(&mouse)) return;
    if (gTag.state != kTagShown) {
        // The first call after a move only notes the place and time; the rest is counted from
        // there.
        if (!SamePoint(mouse, gTag.mouse)) {
            gTag.mouse = mouse;
            gTag.mouseTime = now;
            return;
        }
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ticks.
        if (now - gTag.mouseTime < kHelpTagRestTicks) return;
    }
    gTag.mouse = mouse;
    // No tag while a modal operation runs, a button is held or a pop-up menu is tracked.
    const bool busy = ModalLoopRunning() || gBusyFlag || gPopupMenuTracking || GetKeyState(VK_LBUTTON) < 0 ||
                      GetKeyState(VK_RBUTTON) < 0;
    SInt16 kind = 0;
    // While busy there is no window to ask, so the tag text stays empty and a shown tag is hidden
    // below.
    HWND window = busy ? nullptr : ProgramWindowAt(mouse, &kind);
    if (WindowFromPoint(mouse) == gTag.window) return;  // over the tag itself: it stays
    HelpTag tag;
    // Over the window overview's own drawing (the frame, or a plug-in editor's stand-in), the
    // overview names the thumbnail under the pointer.
    if (gWindowOverviewState != 0 && !busy && (!window || kind == kPluginEditorKind)) tag = OverviewHelpTag(mouse);
    else if (window) tag = GetHelpTagForWindow(window, kind, mouse);
    if (tag.text.empty()) {
        // Hiding forgets the pointer's place, so the next item needs a full rest. If no tag was
        // up, the rest already counted stays valid and later calls ask again at once.
        if (gTag.state == kTagShown) HideHelpTag(true);
        return;
    }
    ShowTag(tag, now);
}

// Takes the tag down on a click or a change of focus. It can return over the same item after a new
// rest, even if the pointer has not moved.
void HideHelpTagOnMessage(UINT message)
{
    switch (message) {
    case WM_SETFOCUS:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        if (gTag.state == kTagShown) HideHelpTag(false);
        break;
    default: break;
    }
}
