// The Pulsewright preferences (see GeneratorPrefsDialog.h). Each page fills its controls from the
// settings in use when it is made and stores them back when it goes (another tab, or OK). The
// pop-up buttons, the note images and the scale list act on the settings (or the dialog's
// context) at once; Cancel undoes everything from the snapshot taken before the dialog opened.

#include "compose/GeneratorPrefsDialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "compose/PulsewrightWindow.h"
#include "compose/ArtistPresets.h"
#include "compose/MusicCodeEditor.h"
#include "compose/ScaleLists.h"
#include "editors/sequence/DataTypeField.h"
#include "midi/OutputDialogs.h"
#include "platform/win32/WinDialogs.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/IntegerMath.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

// Runs a modal, tabbed settings dialog in which a single page exists at a time. PreferencesCommand
// passes one PrefsContext to the dialog, and ExchangePage hands the same pointer to every page.
// Most typed values reach the settings when a page is stored, whereas menu choices are written at
// once. Three things are worked on outside the settings: the scale masks and the motif block in
// the context, and the note-value mask in this global, which InitDialog loads and OK writes back.
// The list, weight and mask rules near the end take plain arrays or values and touch no window.
UInt32 gTryUseNoteValues = 0;

namespace {

// Dialog template ids, compared with the entries of kGeneratorPrefsPages to tell which page is up.
// The numbers do not follow the tab order, so code must test the id and not the tab index.
enum : SInt16 { kGeneralPage = 134, kLead1Page = 133, kLead2Page = 135 };

// Byte position and length of the motif block inside the settings, reached through Bytes(). Both
// must match the layout of GeneratorSettings, as the copies made with them have no type checking.
constexpr Size kMotifOffset = 222, kMotifSize = 72;
constexpr int kNoteValueCount = 18;
// Bits 1 to 11 stand for the single algorithms. Bit 0 means "All" and is left out here, because
// ToggleSpiralAlgorithm derives it from the others.
constexpr UInt16 kSpiralAlgorithmBits = 0x0FFE;
// Doubles as the value of a "None" choice. It differs from the -1 that ChooseScale gives for a
// dismissed menu, so callers can tell clearing from leaving alone.
constexpr int kNoScale = 0;
// The "Pitchbend Range:" field of the output definition dialog.
constexpr int kOutputBendRangeItem = 16;

// Index i labels the page made from kGeneratorPrefsPages[i], so the two tables must stay in the
// same order.
const char* const kTabNames[kGeneratorPrefsPageCount] = {"General", "Lead Generator 1", "Lead Generator 2"};

// The index is the note value used throughout: the bit number in gTryUseNoteValues, the index of
// noteWeights and the row of kGlyphs. NoteValueItemDraw also finds a value by this text, so the
// names must stay distinct.
const char* const kNoteValueNames[kNoteValueCount] = {
    "Whole",       "Dotted Half",  "Half Triplet",    "Half",         "Dotted Quarter", "Quarter Triplet",
    "Quarter",     "Dotted Eighth", "Eighth Triplet", "Eighth",       "Dotted 16th",    "16th Triplet",
    "16th",        "Dotted 32nd",  "32nd Triplet",    "32nd",         "64th Triplet",   "64th"};

// A note value's glyph: its plain value (0 whole .. 6 sixty-fourth) and whether it is dotted or
// a triplet.
struct NoteGlyph {
    // Also gives the drawing: 0 and 1 have a hollow head, 1 and up a stem, and from 3 on there are
    // value - 2 flags. A sixteenth (4) thus gets two.
    UInt8 value;
    bool dotted, triplet;
};
// Row for row parallel to kNoteValueNames; a value inserted in one table must go into the other at
// the same place.
constexpr NoteGlyph kGlyphs[kNoteValueCount] = {
    {0, false, false}, {1, true, false}, {1, false, true}, {1, false, false}, {2, true, false}, {2, false, true},
    {2, false, false}, {3, true, false}, {3, false, true}, {3, false, false}, {4, true, false}, {4, false, true},
    {4, false, false}, {5, true, false}, {5, false, true}, {5, false, false}, {6, false, true}, {6, false, false}};

// The index is the bit number in spiralAlgorithms as well as the menu position, so reordering the
// names would change what stored settings mean.
const char* const kSpiralAlgorithmNames[12] = {
    "All",       "Normal",      "Repeating",        "Spiral Repeat",   "Exotic Durations", "Exotic Fill Beat",
    "Stay On Q", "Fill Beat",   "Fill Half Beats All", "Fill Half Beats", "Scales",          "Chord Melodic"};

// What the dialog keeps while it runs.
struct PrefsContext {
    // Working copy of the motif block. It is written back over the settings on OK, so whatever
    // changes the block while the dialog is open must refresh this copy too.
    UInt8 motif[kMotifSize];
    // Working copy of the listed scales, 0 marking an empty entry. StoreLead1 copies it to the
    // settings, while the matching weights are edited in the settings directly; entry i of both
    // belongs together.
    UInt16 scaleMasks[8];
    int userPattern = 0;    // the note value of the "User Pattern" image
    // While set, the page procedure ignores WM_COMMAND. Filling an edit field sends EN_CHANGE just
    // as typing does, and for the scale weight that would put a scale on the list merely because
    // it was shown.
    bool initialising = false;
    HWND dialog = nullptr;
    HWND tabs = nullptr;
    HWND page = nullptr;
    // Index of the page shown, -1 for none. PageTemplate depends on it, so it has to name the old
    // page until that page is stored.
    int tab = -1;
    // Whether the editor's motif was in use when the dialog opened; Cancel passes it to
    // SetUseEditorMotif.
    bool motifAtStart = false;
    // Lead Generator 1: what its controls show.
    int shownType = 0;
    // Like the type and the note value shown, this says which array element the shared controls
    // belong to. Store the controls before changing it, or the numbers land in the wrong element.
    int shownSlot = 0;
    int shownNoteValue = 0;
    // A scale id, or kNoScale. The scale need not be on the list: the check box tells whether it
    // is.
    SInt32 shownScale = kNoScale;
    // Set when a field gets the focus and reset to 0 with each new page; at 0 StepField does
    // nothing.
    int spinField = 0;       // the field the page's spin steps
};

// The type and slot shown are kept for the next opening of the dialog.
int gLastShownType = 0;
// A page is destroyed on every tab change, so these also bring Lead Generator 1 back to the same
// selection within one session of the dialog. FillLead1 clamps them before use.
int gLastShownSlot = 0;
int gLastShownNoteValue = 0;

// There is no null check, so gGeneratorSettings must point to settings before the dialog is
// opened.
GeneratorSettings& S() { return *gGeneratorSettings; }
// Raw view of the settings for the block copies that work by byte offset: the motif block and the
// snapshot.
UInt8* Bytes() { return reinterpret_cast<UInt8*>(gGeneratorSettings); }

// GetKeyState sets the high bit of its SHORT result while the key is down, which makes the value
// negative. It reports the state as of the message being handled.
bool AltHeld() { return GetKeyState(VK_MENU) < 0; }

// With no page up the result is 0, which matches none of the page ids, so the switches on it fall
// to their defaults.
SInt16 PageTemplate(const PrefsContext& c) { return c.tab >= 0 ? kGeneratorPrefsPages[c.tab] : 0; }

std::string LoadText(UINT id)
{
    // Starts empty so that an id with no string gives an empty text; LoadStringA cuts longer
    // strings to 255 characters.
    char text[256] = "";
    LoadStringA(gAppInstance, id, text, sizeof text);
    return text;
}

// ---- Fields ----

// The range of a number field, as its spin steps it and as storing clamps it.
void FieldRange(SInt16 page, int item, SInt32* lo, SInt32* hi, int presetCount)
{
    *lo = 0;
    *hi = item >= 74 ? 127 : 100;
    // Item numbers are unique across the pages, so the item alone picks the range. Items not
    // listed get 0..100 below 74 and 0..127 from 74 on; for example 40 is a percentage and 91 goes
    // to 127.
    switch (item) {
    case 4: *lo = 1; *hi = 150; break;
    case 5: *hi = 150; break;
    case 37:
    case 38:
    case 58:
    case 59:
    case 81:
    case 82:
    case 78: *hi = 127; break;
    case 49:
    case 66: *hi = 255; break;
    case 67: *hi = presetCount; break;
    case 68: *hi = 9999; break;
    case 80: *hi = 100; break;
    default: break;
    }
    (void)page;
}

bool IsNoteField(const PrefsContext& c, int item)
{
    // Items 50 and 69 are shared by several generation types and hold notes only for type 3 (strum
    // up and down); for the other types they are plain numbers.
    if (item == 37 || item == 38 || item == 78 || item == 81 || item == 82) return true;
    return PageTemplate(c) == kLead1Page && c.shownType == 3 && (item == 50 || item == 69);
}

// Reads a number and brings it into lo..hi, so a stored value is within range whatever was typed.
SInt32 Typed(HWND page, int item, SInt32 lo, SInt32 hi) { return ClampWithBeep(lo, hi, GetDlgItemSigned(page, item)); }

// A note field: a note name or a number; a text that is neither keeps `previous`.
int TypedNote(HWND page, int item, int previous)
{
    // The text is trimmed here only to decide what kind of entry it is; a note name is read again
    // from the control by GetDlgItemNoteNumber.
    std::string text = GetDlgItemString(page, item);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    size_t first = 0;
    while (first < text.size() && text[first] == ' ') ++first;
    text.erase(0, first);
    if (text.empty()) return previous;
    const bool digits = std::all_of(text.begin(), text.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
    // The cap of 100000 comes before the cast to a signed type, so a very long number cannot turn
    // negative. "99999999999" becomes 100000 and is then clamped to 127.
    if (digits) return ClampWithBeep(0, 127, static_cast<SInt32>(std::min<size_t>(std::strtoul(text.c_str(), nullptr, 10), 100000)));
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // Only the first letter is tested. "-5" or "H3" keeps the previous value, because neither
    // starts with A to G nor consists of digits alone.
    if (letter < 'A' || letter > 'G') return previous;
    return std::clamp(GetDlgItemNoteNumber(page, item), 0, 127);
}

void SetNumber(HWND page, int item, SInt32 value) { SetDlgItemSigned(page, value, item); }

// The position is clamped as well, so a setting outside the control's range shows at the nearest
// end. A passes value of 0 arrives as -1 and shows as 0.
void SetTrackbarRange(HWND page, int item, int lo, int hi, int position)
{
    SendDlgItemMessageA(page, item, TBM_SETRANGE, TRUE, MAKELONG(lo, hi));
    SendDlgItemMessageA(page, item, TBM_SETPOS, TRUE, std::clamp(position, lo, hi));
}

int TrackbarPosition(HWND page, int item) { return static_cast<int>(SendDlgItemMessageA(page, item, TBM_GETPOS, 0, 0)); }

// Clamps before narrowing: 300 becomes 255 instead of wrapping to 44.
UInt8 ToByte(SInt32 v) { return static_cast<UInt8>(std::clamp<SInt32>(v, 0, 255)); }

// ---- Note images ----

void DrawNoteValue(HDC dc, const RECT& r, int index)
{
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &r, white);
    DeleteObject(white);
    HBRUSH frame = CreateSolidBrush(RGB(128, 128, 128));
    FrameRect(dc, &r, frame);
    DeleteObject(frame);
    // The box is already cleared and framed, so an index of -1 from FirstSetNoteValue shows an
    // empty frame when no note value is chosen.
    if (index < 0 || index >= kNoteValueCount) return;
    const NoteGlyph g = kGlyphs[index];
    // A whole note sits in the middle; a note with a stem low enough for the stem above it.
    const int cx = (r.left + r.right) / 2 - 3, cy = g.value == 0 ? (r.top + r.bottom) / 2 : r.bottom - 7;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // Whole and half notes are drawn as outlines through the stock null brush. Stock objects need
    // no deletion; the black brush is kept for the dot as well.
    HGDIOBJ oldBrush = SelectObject(dc, g.value <= 1 ? GetStockObject(NULL_BRUSH) : black);
    Ellipse(dc, cx - 5, cy - 3, cx + 5, cy + 4);
    if (g.value > 0) {
        const int top = r.top + 3;
        MoveToEx(dc, cx + 4, cy, nullptr);
        LineTo(dc, cx + 4, top);
        // The subtraction is done in int, so values 1 and 2 give a count of 0 or less and no
        // flags. Each flag is drawn twice, one pixel apart, to make it thicker.
        for (int f = 0; f < g.value - 2; ++f)
            for (int thick = 0; thick < 2; ++thick) {
                MoveToEx(dc, cx + 4, top + f * 4 + thick, nullptr);
                LineTo(dc, cx + 10, top + 6 + f * 4 + thick);
            }
    }
    if (g.dotted) {
        RECT dot{cx + 8, cy - 1, cx + 11, cy + 2};
        FillRect(dc, &dot, black);
    }
    // The old pen and brush go back first, because a GDI object should not be deleted while it is
    // selected into a device context.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(black);
    // The "3" is drawn last, and with a transparent background, so its text cell does not wipe out
    // parts of the note.
    if (g.triplet) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        TextOutA(dc, cx + 12, r.top + 1, "3", 1);
    }
}

// Gives the lowest set bit, or -1 for an empty mask. A mask with bits 6 and 9 set gives 6.
int FirstSetNoteValue(UInt32 mask)
{
    for (int v = 0; v < kNoteValueCount; ++v)
        if (mask & (1u << v)) return v;
    return -1;
}

POINT BelowItem(HWND page, int item)
{
    // GetWindowRect works in screen coordinates, and the pop-up calls take the point as it is,
    // without converting it to the page.
    RECT r{};
    GetWindowRect(GetDlgItem(page, item), &r);
    return POINT{r.left + 2, r.bottom + 2};
}

// The items of the note-value pop-up leave room for the glyph before the name.
constexpr char kGlyphRoom[] = "       ";

// Draws an item's glyph in the room before its name (the item found by its name), once the
// name is drawn: drawing the name paints over the blanks before it.
void NoteValueItemDraw(void*, StringPtr text, const Rect* r, Point at, int phase, bool)
{
    if (phase != 2 || !text || !r) return;
    // The menu text is a Pascal string: its length is in byte 0 and the characters follow without
    // a terminator.
    std::string item(reinterpret_cast<const char*>(text + 1), text[0]);
    // A text of blanks alone is erased completely, since find_first_not_of then gives npos. It
    // matches no name and nothing is drawn.
    item.erase(0, item.find_first_not_of(' '));
    int index = -1;
    for (int v = 0; v < kNoteValueCount; ++v)
        if (item == kNoteValueNames[v]) index = v;
    if (index < 0) return;
    const NoteGlyph g = kGlyphs[index];
    const short x = static_cast<short>(at.h + 4);
    const short y = g.value == 0 ? static_cast<short>((r->top + r->bottom) / 2) : static_cast<short>(r->bottom - 4);
    // A toolbox Rect is ordered top, left, bottom, right, unlike the Windows RECT used in
    // DrawNoteValue.
    const Rect head{static_cast<SInt16>(y - 2), static_cast<SInt16>(x - 3), static_cast<SInt16>(y + 2), static_cast<SInt16>(x + 3)};
    if (g.value <= 1) FrameOval(&head);
    else PaintOval(&head);
    if (g.value > 0) {
        const short top = static_cast<short>(r->top + 1);
        MoveTo(static_cast<short>(x + 2), y);
        LineTo(static_cast<short>(x + 2), top);
        for (int f = 0; f < g.value - 2; ++f) {
            MoveTo(static_cast<short>(x + 2), static_cast<short>(top + 3 * f));
            LineTo(static_cast<short>(x + 6), static_cast<short>(top + 3 * f + 3));
        }
    }
    if (g.dotted) {
        const Rect dot{static_cast<SInt16>(y - 1), static_cast<SInt16>(x + 5), static_cast<SInt16>(y + 1), static_cast<SInt16>(x + 7)};
        PaintRect(&dot);
    }
}

// The note-value pop-up: the values checked in `checked`; gives the value chosen or -1.
int ChooseNoteValue(HWND page, int item, UInt32 checked)
{
    BeginPopupMenu();
    for (int v = 0; v < kNoteValueCount; ++v) {
        std::string text = kGlyphRoom;
        text.append(kNoteValueNames[v]);
        AppendPopupItemC(text.c_str());
        // Item v is appended in table order, so the menu position is the note value itself and
        // needs no translation afterwards.
        if (checked & (1u << v)) CheckPopupItem(v);
    }
    // The callback is set for this one menu and removed straight after it. Left in place, it would
    // also be called for menus that have nothing to do with note values.
    SetPopupDrawCallback(NoteValueItemDraw, nullptr);
    const POINT p = BelowItem(page, item);
    // The first checked value is handed to the pop-up as its starting item; an empty mask starts
    // at item 0.
    const int first = FirstSetNoteValue(checked);
    const bool chosen = PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), first < 0 ? 0 : first);
    SetPopupDrawCallback(nullptr, nullptr);
    const int value = PopupChoice();
    // Dismissing the menu gives -1, which callers take as "change nothing".
    return chosen && value >= 0 && value < kNoteValueCount ? value : -1;
}

// ---- General ----

void FillGeneral(HWND page, PrefsContext* c)
{
    const GeneratorSettings& s = S();
    SetNumber(page, 4, s.densityFrom);
    SetNumber(page, 5, s.densityTo);
    SetNumber(page, 32, s.layerRatio);
    SetTrackbarRange(page, 36, 0, 100, s.articulation);
    SetTrackbarRange(page, 16, 0, 2, s.durationVariability);
    SetDlgItemNoteName(page, s.insertLow, 37);
    SetDlgItemNoteName(page, s.insertHigh, 38);
    SetNumber(page, 74, s.velocityLow);
    SetNumber(page, 75, s.velocityHigh);
    // A stored 0 is shown as 127; StoredReduceVelocitiesAbove does the reverse.
    SetNumber(page, 78, s.reduceVelocitiesAbove == 0 ? 127 : s.reduceVelocitiesAbove);
    SetTrackbarRange(page, 18, 0, 100, s.chordProbability);
    // The slider runs from 0 to 5 for 1 to 6 passes; StoreGeneral adds the 1 again.
    SetTrackbarRange(page, 6, 0, 5, s.passes - 1);
    c->userPattern = std::clamp<int>(s.userPattern, 0, kNoteValueCount - 1);
}

// The insert note range, lower key first.
void SetInsertNoteRange(int low, int high)
{
    // Swaps the two keys if needed, so insertLow never ends up above insertHigh: 72 and 48 are
    // stored as 48 and 72.
    S().insertLow = static_cast<UInt8>(std::min(low, high));
    S().insertHigh = static_cast<UInt8>(std::max(low, high));
}

void StoreGeneral(HWND page, PrefsContext* c)
{
    GeneratorSettings& s = S();
    const SInt32 from = Typed(page, 4, 1, 150);
    s.densityFrom = static_cast<UInt16>(from);
    // The value just stored is the lower limit here, which keeps the range in order. Typing 40 and
    // 20 stores 40 and 40. The velocities below work the same way.
    s.densityTo = static_cast<UInt16>(Typed(page, 5, from, 150));
    s.userPattern = static_cast<UInt16>(c->userPattern);
    s.layerRatio = static_cast<UInt16>(Typed(page, 32, 0, 100));
    // The slider can stand at 0, but the smallest articulation stored from here is 1.
    s.articulation = static_cast<UInt16>(std::max(1, TrackbarPosition(page, 36)));
    s.durationVariability = static_cast<UInt8>(std::clamp(TrackbarPosition(page, 16), 0, 2));
    // Both fields are read before SetInsertNoteRange writes anything, so an unreadable name falls
    // back to the old value of its own end.
    SetInsertNoteRange(TypedNote(page, 37, s.insertLow), TypedNote(page, 38, s.insertHigh));
    const SInt32 low = Typed(page, 74, 0, 127);
    s.velocityLow = static_cast<UInt8>(low);
    s.velocityHigh = static_cast<UInt8>(Typed(page, 75, low, 127));
    const int shownReduce = s.reduceVelocitiesAbove == 0 ? 127 : s.reduceVelocitiesAbove;
    s.reduceVelocitiesAbove = StoredReduceVelocitiesAbove(TypedNote(page, 78, shownReduce));
    s.chordProbability = static_cast<UInt8>(std::clamp(TrackbarPosition(page, 18), 0, 100));
    s.passes = static_cast<UInt8>(std::clamp(TrackbarPosition(page, 6), 0, 5) + 1);
}

// ---- Lead Generator 1 ----

constexpr int kPresetItems[] = {54, 67, 68, 85, 86};
// Two fields and their labels, used with different meanings by types 2, 3, 4 and 6. What they hold
// depends on shownType.
constexpr int kPairItems[] = {50, 69, 87, 88};
constexpr int kThirdItems[] = {94, 95};
constexpr int kMusicCodeItems[] = {92, 93};
constexpr int kTrackSyncItems[] = {101};
constexpr int kSpiralItems[] = {96, 97};
// The union of the groups above. ShowGenerationType hides this list first, so an item added to a
// group has to be added here too, or it would stay visible after a change of type.
constexpr int kAllTypeItems[] = {54, 67, 68, 85, 86, 50, 69, 87, 88, 92, 93, 94, 95, 96, 97, 101};

void ShowItems(HWND page, const int* ids, int n, bool on)
{
    // Ids without a control on the page are skipped. SW_SHOWNA shows a control without activating
    // it.
    for (int i = 0; i < n; ++i)
        if (HWND h = GetDlgItem(page, ids[i])) ShowWindow(h, on ? SW_SHOWNA : SW_HIDE);
}

void SpiralAlgorithmsCaption(UInt16 bits, char* text, size_t size)
{
    // Tests bits 1 to 11 and not bit 0, so the caption is right whatever bit 0 says.
    if ((bits & kSpiralAlgorithmBits) == kSpiralAlgorithmBits) {
        std::snprintf(text, size, "All");
        return;
    }
    std::string caption;
    // Joins the names of the set bits in bit order: bits 1 and 3 give "Normal, Spiral Repeat". A
    // caption longer than the buffer is cut by snprintf.
    for (int bit = 1; bit <= 11; ++bit) {
        if (!(bits & (1u << bit))) continue;
        if (!caption.empty()) caption += ", ";
        caption += kSpiralAlgorithmNames[bit];
    }
    std::snprintf(text, size, "%s", caption.empty() ? "None" : caption.c_str());
}

void ShowSpiralAlgorithms(HWND page)
{
    char text[256];
    SpiralAlgorithmsCaption(S().spiralAlgorithms, text, sizeof text);
    SetDlgItemTextA(page, 96, text);
}

// Shows the type-specific controls, labels and values of generation type `type`.
void ShowGenerationType(HWND page, PrefsContext* c, int type)
{
    const GeneratorSettings& s = S();
    // From here on the shared controls belong to the new type. The caller must have run
    // StoreGenerationType for the old one if its typed values are to be kept.
    c->shownType = type;
    gLastShownType = type;
    SetDlgItemTextA(page, 76, LoadText(static_cast<UINT>(1250 + type)).c_str());
    SetNumber(page, 49, s.typeWeights[type]);
    SetNumber(page, 90, s.polyrhythms[type]);
    // Everything type-specific is hidden first, and the switch then shows what this type uses. No
    // case has to know which type was shown before.
    ShowItems(page, kAllTypeItems, static_cast<int>(std::size(kAllTypeItems)), false);
    auto pair = [&](const char* first, const char* second) {
        SetDlgItemTextA(page, 87, first);
        SetDlgItemTextA(page, 88, second);
        ShowItems(page, kPairItems, static_cast<int>(std::size(kPairItems)), true);
    };
    auto third = [&](const char* label, SInt32 value) {
        SetDlgItemTextA(page, 95, label);
        SetNumber(page, 94, value);
        ShowItems(page, kThirdItems, 2, true);
    };
    switch (type) {
    case 0:
    case 1: ShowItems(page, kPresetItems, static_cast<int>(std::size(kPresetItems)), true); break;
    case 2:
        ShowItems(page, kPresetItems, static_cast<int>(std::size(kPresetItems)), true);
        pair("Rhythm:", "Amalgamated:");
        SetNumber(page, 50, s.rhythmPercent);
        SetNumber(page, 69, s.amalgamated);
        break;
    case 3:
        pair("Strum Up:", "Strum Down:");
        SetDlgItemNoteName(page, s.strumUp, 50);
        SetDlgItemNoteName(page, s.strumDown, 69);
        third("Chord Staccato:", s.chordStaccato);
        break;
    case 4:
        pair("Repeat Call Sequence:", "Duplication:");
        SetNumber(page, 50, s.repeatCallSequence);
        SetNumber(page, 69, s.duplication);
        SetDlgItemCheck(page, 93, (s.motifFlags & 1u) != 0);
        ShowItems(page, kMusicCodeItems, 2, true);
        break;
    case 5:
        // Bit 0x40 has the opposite sense of the check box: checked means the bit is clear.
        // StoreGenerationType turns it round in the same way.
        SetDlgItemCheck(page, 101, !(s.flags94 & 0x40));
        ShowItems(page, kTrackSyncItems, 1, true);
        break;
    case 6:
        pair("Repeat Transpose:", "Duplication:");
        SetNumber(page, 50, s.repeatTranspose);
        SetNumber(page, 69, s.duplication);
        third("Exotic Rhythms:", s.exoticRhythms);
        ShowSpiralAlgorithms(page);
        ShowItems(page, kSpiralItems, 2, true);
        break;
    default: break;
    }
}

// Stores the fields of the type shown; with `onlyType` >= 0 the other types' weights go to 0.
void StoreGenerationType(HWND page, PrefsContext* c, int onlyType)
{
    GeneratorSettings& s = S();
    // Uses the type the controls were filled for, not one just picked in the menu.
    const int type = c->shownType;
    s.polyrhythms[type] = static_cast<UInt8>(Typed(page, 90, 0, 127));
    switch (type) {
    case 2:
        s.rhythmPercent = static_cast<UInt8>(Typed(page, 50, 0, 100));
        s.amalgamated = static_cast<UInt8>(Typed(page, 69, 0, 100));
        break;
    case 3:
        s.strumUp = static_cast<UInt8>(TypedNote(page, 50, s.strumUp));
        s.strumDown = static_cast<UInt8>(TypedNote(page, 69, s.strumDown));
        s.chordStaccato = static_cast<UInt8>(Typed(page, 94, 0, 127));
        break;
    case 4:
        s.repeatCallSequence = static_cast<UInt8>(Typed(page, 50, 0, 100));
        s.duplication = static_cast<UInt8>(Typed(page, 69, 0, 100));
        break;
    case 5: s.flags94 = static_cast<UInt8>(IsDlgItemChecked(page, 101) ? s.flags94 & ~0x40u : s.flags94 | 0x40u); break;
    // The duplication value is a single setting shared with type 4; whichever of the two types is
    // stored last sets it for both.
    case 6:
        s.repeatTranspose = static_cast<UInt8>(Typed(page, 50, 0, 100));
        s.duplication = static_cast<UInt8>(Typed(page, 69, 0, 100));
        s.exoticRhythms = static_cast<UInt16>(Typed(page, 94, 0, 127));
        break;
    default: break;
    }
    // The weight goes through the rule function and not straight into typeWeights, because the sum
    // of the weights must be updated with it.
    StoreGenerationTypeWeight(&s, type, Typed(page, 49, 0, 255), onlyType);
}

void ShowControllerSlot(HWND page, PrefsContext* c, int slot)
{
    const GeneratorSettings& s = S();
    c->shownSlot = slot;
    gLastShownSlot = slot;
    SetDlgItemTextA(page, 71, LoadText(static_cast<UINT>(1233 + slot)).c_str());
    // The kind is limited to 5 for the label only, so a larger stored value shows the last of the
    // six names and stays unchanged in the settings.
    SetDlgItemTextA(page, 70, LoadText(static_cast<UINT>(1260 + std::min<int>(s.modType[slot], 5))).c_str());
    SetNumber(page, 41, s.controllerChance[slot]);
    SetNumber(page, 58, s.controllerLow[slot]);
    SetNumber(page, 59, s.controllerHigh[slot]);
    // Slots 6 and 7 are the user controllers, at userControllers[0] and [1]. For the other slots
    // the button is disabled and shows a fixed caption.
    const bool user = slot >= 6;
    EnableWindow(GetDlgItem(page, 100), user ? TRUE : FALSE);
    SetDlgItemTextA(page, 100, user ? ControllerName(s.userControllers[slot - 6]).c_str() : "Controller");
}

void StoreControllerSlot(HWND page, PrefsContext* c)
{
    GeneratorSettings& s = S();
    // The slot's kind is not stored here, since its menu writes modType at once.
    const int slot = c->shownSlot;
    s.controllerChance[slot] = static_cast<UInt8>(Typed(page, 41, 0, 100));
    s.controllerLow[slot] = static_cast<UInt8>(Typed(page, 58, 0, 127));
    s.controllerHigh[slot] = static_cast<UInt8>(Typed(page, 59, 0, 127));
}

void ShowNoteWeight(HWND page, PrefsContext* c, int value)
{
    c->shownNoteValue = value;
    gLastShownNoteValue = value;
    SetNumber(page, 48, S().noteWeights[value]);
    // The box shows this value's bit in the working mask, so anything that changes the mask should
    // do so before this call.
    SetDlgItemCheck(page, 56, (gTryUseNoteValues >> value) & 1u);
    // The image is owner-drawn from shownNoteValue in WM_DRAWITEM; without this it would go on
    // showing the previous note.
    InvalidateDlgItem(page, 53);
}

void StoreNoteWeight(HWND page, PrefsContext* c)
{
    S().noteWeights[c->shownNoteValue] = static_cast<UInt8>(Typed(page, 48, 0, 100));
}

// The scale shown by the "Use scale" controls: its name, whether it is listed and its weight.
void ShowScale(HWND page, PrefsContext* c, SInt32 id)
{
    c->shownScale = id;
    const char* name = id == kNoScale ? nullptr : ScaleNameOfId(id);
    SetDlgItemTextA(page, 61, name ? name : "None");
    // A scale is looked up by its pitch mask and not by its id, so two scales with the same
    // pitches share one entry and one weight.
    const int entry = id == kNoScale ? -1 : FindListedScale(c->scaleMasks, ScaleMaskOfId(id));
    SetDlgItemCheck(page, 65, entry >= 0);
    // An unlisted scale shows weight 0. Setting this field sends EN_CHANGE, so callers set
    // `initialising` around this function.
    SetNumber(page, 66, entry >= 0 ? S().scaleWeights[entry] : 0);
}

// The weight field into the weight of the scale shown, when it is listed.
void StoreScaleWeight(HWND page, PrefsContext* c)
{
    if (c->shownScale == kNoScale) return;
    const int entry = FindListedScale(c->scaleMasks, ScaleMaskOfId(c->shownScale));
    // Acts on the scale still shown and therefore has to run before ShowScale moves on to another
    // one. For an unlisted scale there is no entry to write to.
    if (entry >= 0) S().scaleWeights[entry] = static_cast<UInt8>(Typed(page, 66, 0, 255));
}

// The check box or the weight of the shown scale changed: an unlisted scale takes the first
// empty entry; a cleared check box takes a listed one out.
void ScaleControlsChanged(HWND page, PrefsContext* c, bool fromCheck)
{
    if (c->shownScale == kNoScale) {
        // With "None" shown there is nothing to list, so a click on the box is undone.
        if (fromCheck) SetDlgItemCheck(page, 65, false);
        return;
    }
    const UInt16 mask = ScaleMaskOfId(c->shownScale);
    const int entry = FindListedScale(c->scaleMasks, mask);
    // Clamped without the beep that Typed may give, since this runs at each keystroke in the
    // weight field.
    const UInt8 weight = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(page, 66), 0, 255));
    if (fromCheck && !IsDlgItemChecked(page, 65)) {
        if (entry >= 0) UnlistScale(c->scaleMasks, S().scaleWeights, entry);
        return;
    }
    if (entry >= 0) {
        // Reached both by typing and by checking the box; an entry that exists only gets the new
        // weight.
        S().scaleWeights[entry] = weight;
        return;
    }
    // ListScale gives -1 when all eight entries are taken or the scale has no mask. The next line
    // then clears the box, so it shows what the list really holds.
    if (ListScale(c->scaleMasks, S().scaleWeights, mask, weight) < 0) SoundBeep(5);
    SetDlgItemCheck(page, 65, FindListedScale(c->scaleMasks, mask) >= 0);
}

// The scale id of "Use scale:" (+65, the id plus one) from the name shown.
UInt8 UseScaleOfName(const std::string& name)
{
    for (int i = 0; i < ScaleListCount(); ++i) {
        const SInt32 id = ScaleListId(i);
        // The id is stored plus one so that 0 can mean "no scale". FillLead1 subtracts the one
        // again.
        if (name == ScaleNameOfId(id)) return ToByte(id + 1);
    }
    return 0;
}

SInt32 FirstListedScale(const PrefsContext& c)
{
    for (UInt16 mask : c.scaleMasks) {
        if (!mask) continue;
        // Masks are turned back into an id by searching the scale menu's list; among scales with
        // equal masks, the first one in that list is taken.
        for (int i = 0; i < ScaleListCount(); ++i)
            if (ScaleMaskOfId(ScaleListId(i)) == mask) return ScaleListId(i);
    }
    return kNoScale;
}

void FillLead1(HWND page, PrefsContext* c)
{
    const GeneratorSettings& s = S();
    SetNumber(page, 91, s.diddlyizer);
    SetNumber(page, 40, s.pitchbendChance);
    SetNumber(page, 42, s.trill);
    // Stored plus one, like the derivation limit below: a stored 6 shows 5. A stored 0 shows 0
    // instead of -1.
    SetNumber(page, 98, s.vkSwitches > 0 ? s.vkSwitches - 1 : 0);
    SetNumber(page, 43, s.derivationFrom);
    SetNumber(page, 44, s.derivationTo > 0 ? s.derivationTo - 1 : 0);
    // Shown through 64 bits because the value uses all 32 bits unsigned: 3000000000 would come out
    // negative as an SInt32.
    SetDlgItemInt64(page, 62, static_cast<SInt64>(static_cast<UInt32>(s.derivationMagic)));
    SetDlgItemCheck(page, 47, (s.flags41 & 0x01) != 0);
    SetDlgItemCheck(page, 57, (s.flags41 & 0x20) != 0);
    // Bit 0x08 is inverted, so a checked box means a clear bit; the other two bits of this byte
    // are set when their box is checked.
    SetDlgItemCheck(page, 55, !(s.flags41 & 0x08));
    SetNumber(page, 67, s.presetFrom);
    SetNumber(page, 68, s.presetTo);
    ShowGenerationType(page, c, std::clamp(gLastShownType, 0, kGenerationTypeCount - 1));
    ShowControllerSlot(page, c, std::clamp(gLastShownSlot, 0, kControllerSlotCount - 1));
    ShowNoteWeight(page, c, std::clamp(gLastShownNoteValue, 0, kNoteValueCount - 1));
    SInt32 scale = s.useScale > 0 ? SInt32(s.useScale) - 1 : kNoScale;
    // An id that no longer has a name is dropped, and the first listed scale is shown in its
    // place.
    if (scale != kNoScale && !ScaleNameOfId(scale)) scale = kNoScale;
    ShowScale(page, c, scale != kNoScale ? scale : FirstListedScale(*c));
}

void StoreLead1(HWND page, PrefsContext* c)
{
    GeneratorSettings& s = S();
    s.pitchbendChance = static_cast<UInt8>(Typed(page, 40, 0, 100));
    s.trill = static_cast<UInt8>(Typed(page, 42, 0, 100));
    s.diddlyizer = static_cast<UInt8>(Typed(page, 91, 0, 127));
    s.derivationFrom = static_cast<UInt8>(Typed(page, 43, 0, 100));
    s.derivationTo = static_cast<UInt8>(Typed(page, 44, 0, 100) + 1);
    // Reads the controls of the note value shown; the line after it puts that value's check box
    // into the working mask.
    StoreNoteWeight(page, c);
    gTryUseNoteValues = IsDlgItemChecked(page, 56) ? gTryUseNoteValues | (1u << c->shownNoteValue)
                                                   : gTryUseNoteValues & ~(1u << c->shownNoteValue);
    // Holding Alt while leaving the page or pressing OK keeps only the shown type's weight and
    // sets all others to 0.
    StoreGenerationType(page, c, AltHeld() ? c->shownType : -1);
    StoreControllerSlot(page, c);
    s.derivationMagic = static_cast<UInt32>(std::clamp<SInt64>(GetDlgItemInt64(page, 62), 0, 0xFFFFFFFFLL));
    for (int i = 0; i < 8; ++i) s.scaleMasks[i] = c->scaleMasks[i];
    // The byte is changed bit by bit from its current value, so bits without a control on this
    // page survive.
    UInt8 f = s.flags41;
    f = IsDlgItemChecked(page, 47) ? f | 0x01 : f & ~0x01;
    f = IsDlgItemChecked(page, 57) ? f | 0x20 : f & ~0x20;
    f = IsDlgItemChecked(page, 55) ? f & ~0x08 : f | 0x08;
    s.flags41 = f;
    // The choice is read back from the name on display, so "None", or any text that is no scale
    // name, stores 0.
    s.useScale = UseScaleOfName(GetDlgItemString(page, 61));
    // The two numbers may be typed in either order: 50 and 20 are stored as from 20 to 50.
    const SInt32 a = Typed(page, 67, 0, LeadPresetCount()), b = Typed(page, 68, 0, 9999);
    s.presetFrom = static_cast<UInt16>(std::min(a, b));
    s.presetTo = static_cast<UInt16>(std::max(a, b));
    StoreScaleWeight(page, c);
    s.vkSwitches = static_cast<UInt8>(Typed(page, 98, 0, 127) + 1);
}

// A pop-up of string-table entries first..first + n - 1 below a button; the chosen index or -1.
int ChooseFromStrings(HWND page, int item, UINT first, int n, int checked)
{
    BeginPopupMenu();
    for (int i = 0; i < n; ++i) {
        AppendPopupItemC(LoadText(first + static_cast<UINT>(i)).c_str());
        // If `checked` lies outside the list, no item gets a mark; the starting item is still kept
        // from going below 0.
        if (i == checked) CheckPopupItem(i);
    }
    const POINT p = BelowItem(page, item);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), std::max(checked, 0))) return -1;
    const int chosen = PopupChoice();
    return chosen >= 0 && chosen < n ? chosen : -1;
}

// The scale menu (by name) with a line and "None" after it; gives the id chosen, kNoScale for
// "None", or -1.
SInt32 ChooseScale(HWND page, int item, const UInt16* listed, SInt32 checkedId)
{
    BeginPopupMenu();
    const int n = ScaleListCount();
    for (int i = 0; i < n; ++i) {
        const SInt32 id = ScaleListId(i);
        AppendPopupItemC(ScaleNameOfId(id));
        // Works in two ways: given a list, it marks every listed scale; without one, it marks the
        // single scale checkedId.
        const bool on = listed ? FindListedScale(listed, ScaleMaskOfId(id)) >= 0 : id == checkedId;
        if (on) CheckPopupItem(i);
    }
    AppendPopupItemC("-");
    AppendPopupItemC("None");
    // The separator takes position n, so "None" is item n + 1. With a list it is never marked,
    // since there it means clearing the list.
    if (!listed && checkedId == kNoScale) CheckPopupItem(n + 1);
    const POINT p = BelowItem(page, item);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), 0)) return -1;
    const int chosen = PopupChoice();
    if (chosen == n + 1) return kNoScale;
    return chosen >= 0 && chosen < n ? ScaleListId(chosen) : -1;
}

// "Range...": the bend range is the track's output's, set in the output definition of the mixer
// channel the track is bound to.
void DefineBendRange(HWND page)
{
    TrackRecord* t = gCurrentTrack;
    // Needs a real track that is bound to the mixer and at least one channel; otherwise there is
    // no output whose range could be edited, and error 12 is reported.
    if (!t || t == &gBlankTrackRecord || !(t->playFlags & kTrackBound) || gMainChannelCount == 0) {
        ReportError(12);
        return;
    }
    const SInt32 index = GetTrackMixerChannelForLayer(t, 0);
    MixerChannel* channel = index >= 0 ? MixerChannelAt(static_cast<UInt32>(index)) : nullptr;
    if (!channel) {
        ReportError(12);
        return;
    }
    HWND dialog = GetAncestor(page, GA_ROOT);
    // The preferences are disabled while the output dialog runs on top, so that the two cannot be
    // used at the same time.
    EnableWindow(dialog, FALSE);
    RunDefineOutputDialog(channel, kOutputBendRangeItem, !(t->outputOptions & kTrackMultichannel));
    // Enabled before it is activated, because a disabled window does not take input.
    EnableWindow(dialog, TRUE);
    SetActiveWindow(dialog);
}

void ChooseBendKinds(HWND page)
{
    BeginPopupMenu();
    for (int i = 0; i < 4; ++i) {
        AppendPopupItemC(LoadText(static_cast<UINT>(1270 + i)).c_str());
        if (i < 3 && (S().bendKinds & (1u << i))) CheckPopupItem(i);
    }
    const POINT p = BelowItem(page, 73);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), 0)) return;
    const int chosen = PopupChoice();
    // The first three items each flip one bit, so any combination is possible. The fourth is a
    // command that opens the bend range and has no bit.
    if (chosen >= 0 && chosen < 3) S().bendKinds = static_cast<UInt8>(S().bendKinds ^ (1u << chosen));
    if (chosen == 3) DefineBendRange(page);
}

void ChooseSpiralAlgorithms(HWND page)
{
    BeginPopupMenu();
    const UInt16 bits = S().spiralAlgorithms;
    for (int i = 0; i < 12; ++i) {
        AppendPopupItemC(kSpiralAlgorithmNames[i]);
        if (bits & (1u << i)) CheckPopupItem(i);
    }
    const POINT p = BelowItem(page, 96);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), 0)) return;
    const int chosen = PopupChoice();
    if (chosen < 0 || chosen >= 12) return;
    // Toggles against the bits read before the menu opened, the same ones its check marks were
    // drawn from.
    S().spiralAlgorithms = ToggleSpiralAlgorithm(bits, chosen);
    ShowSpiralAlgorithms(page);
}

void ChooseUserController(HWND page, PrefsContext* c)
{
    // Slots below 6 have fixed controllers; returning here also keeps the index into
    // userControllers from going negative.
    if (c->shownSlot < 6) return;
    UInt8& controller = S().userControllers[c->shownSlot - 6];
    const POINT p = BelowItem(page, 100);
    const int chosen = ChooseTrackController(gCurrentTrack, controller, static_cast<short>(p.x), static_cast<short>(p.y), true);
    // Choices outside 0..127 are not controller numbers and would not survive the narrowing to a
    // byte.
    if (chosen == kNoDataTypeChoice || chosen < 0 || chosen > 127) return;
    controller = static_cast<UInt8>(chosen);
    SetDlgItemTextA(page, 100, ControllerName(chosen).c_str());
}

bool Lead1Command(HWND page, PrefsContext* c, int item, UINT code)
{
    GeneratorSettings& s = S();
    if (code == EN_CHANGE) {
        // Only the scale weight reacts while it is being edited. Other fields are read when their
        // page, or the element they show, is stored.
        if (item == 66) ScaleControlsChanged(page, c, false);
        return item == 66;
    }
    if (code != BN_CLICKED) return false;
    switch (item) {
    case 76: {
        const int type = ChooseFromStrings(page, 76, 1250, kGenerationTypeCount, c->shownType);
        if (type < 0) return true;
        // The weight typed for the type shown is kept before Alt clears the others.
        StoreGenerationType(page, c, AltHeld() ? type : -1);
        // ShowGenerationType writes into edit fields, and each write sends EN_CHANGE back to this
        // page. The flag keeps those messages from being taken for typing.
        c->initialising = true;
        ShowGenerationType(page, c, type);
        c->initialising = false;
        return true;
    }
    case 71: {
        const int slot = ChooseFromStrings(page, 71, 1233, kControllerSlotCount, c->shownSlot);
        if (slot < 0) return true;
        // The old slot's numbers are saved before ShowControllerSlot overwrites the same three
        // fields.
        StoreControllerSlot(page, c);
        ShowControllerSlot(page, c, slot);
        return true;
    }
    case 70: {
        const int kind = ChooseFromStrings(page, 70, 1260, 6, s.modType[c->shownSlot]);
        if (kind < 0) return true;
        s.modType[c->shownSlot] = static_cast<UInt8>(kind);
        SetDlgItemTextA(page, 70, LoadText(static_cast<UINT>(1260 + kind)).c_str());
        return true;
    }
    case 100: ChooseUserController(page, c); return true;
    case 54: ChooseArtistPresetFile(); return true;
    case 92:
        // The editor edits the motif block of the settings: the dialog's copy takes it back.
        std::memcpy(Bytes() + kMotifOffset, c->motif, kMotifSize);
        RunMusicCodeEditor(c->dialog);
        std::memcpy(c->motif, Bytes() + kMotifOffset, kMotifSize);
        SetDlgItemCheck(page, 93, (S().motifFlags & 1u) != 0);
        return true;
    case 73: ChooseBendKinds(page); return true;
    case 96: ChooseSpiralAlgorithms(page); return true;
    case 45: {
        const SInt32 id = ChooseScale(page, 45, c->scaleMasks, 0);
        if (id < 0) return true;
        // Saves the weight typed for the scale still shown; the order matters, as ShowScale then
        // replaces both the scale and the field.
        StoreScaleWeight(page, c);
        if (id == kNoScale) {
            // "None" empties the whole list, masks and weights together, so that no weight is left
            // behind for an entry without a scale.
            std::fill(std::begin(c->scaleMasks), std::end(c->scaleMasks), UInt16{0});
            std::fill(std::begin(s.scaleWeights), std::end(s.scaleWeights), UInt8{0});
        }
        c->initialising = true;
        ShowScale(page, c, id);
        c->initialising = false;
        return true;
    }
    case 65: ScaleControlsChanged(page, c, true); return true;
    case 53: {
        StoreNoteWeight(page, c);
        const int value = ChooseNoteValue(page, 53, 1u << c->shownNoteValue);
        if (value < 0) return true;
        // With Alt the chosen value becomes the only one in the mask. This comes before
        // ShowNoteWeight so that its check box shows the new state.
        if (AltHeld()) gTryUseNoteValues = 1u << value;
        ShowNoteWeight(page, c, value);
        return true;
    }
    case 56:
        gTryUseNoteValues = IsDlgItemChecked(page, 56) ? gTryUseNoteValues | (1u << c->shownNoteValue)
                                                       : gTryUseNoteValues & ~(1u << c->shownNoteValue);
        return true;
    case 93:
        SetUseEditorMotif(IsDlgItemChecked(page, 93));
        // OK puts the dialog's copy of the motif block back: it takes the new state too.
        std::memcpy(c->motif, Bytes() + kMotifOffset, kMotifSize);
        return true;
    default: return false;
    }
}

// ---- Lead Generator 2 ----

void ShowOverrideScale(HWND page)
{
    const SInt32 id = S().overrideScale;
    const char* name = id == kNoScale ? nullptr : ScaleNameOfId(id);
    SetDlgItemTextA(page, 79, name ? name : "None");
}

void FillLead2(HWND page)
{
    const GeneratorSettings& s = S();
    SetNumber(page, 64, s.findTurnaround);
    SetNumber(page, 72, s.turnaroundPresets);
    SetNumber(page, 77, s.amalgamatedTurnarounds);
    // Stored as the complement: 30 in the field is 70 in the settings. The min keeps a stored
    // value above 100 from showing as negative.
    SetNumber(page, 80, 100 - std::min<int>(s.turnaroundRepeat, 100));
    ShowOverrideScale(page);
    SetDlgItemNoteName(page, s.fullChordLow, 81);
    SetDlgItemNoteName(page, s.fullChordHigh, 82);
}

void StoreLead2(HWND page)
{
    GeneratorSettings& s = S();
    s.turnaroundPresets = static_cast<UInt8>(Typed(page, 72, 0, 127));
    s.amalgamatedTurnarounds = static_cast<UInt8>(Typed(page, 77, 0, 127));
    s.findTurnaround = static_cast<UInt8>(Typed(page, 64, 0, 100));
    s.turnaroundRepeat = static_cast<UInt8>(100 - Typed(page, 80, 0, 100));
    s.fullChordLow = static_cast<UInt8>(TypedNote(page, 81, s.fullChordLow));
    s.fullChordHigh = static_cast<UInt8>(TypedNote(page, 82, s.fullChordHigh));
}

// ---- Pages ----

void FillPage(HWND page, PrefsContext* c)
{
    // Covers the whole fill, because setting each edit field sends notifications that would
    // otherwise be handled as the user's changes.
    c->initialising = true;
    switch (PageTemplate(*c)) {
    case kGeneralPage: FillGeneral(page, c); break;
    case kLead1Page: FillLead1(page, c); break;
    case kLead2Page: FillLead2(page); break;
    default: break;
    }
    c->initialising = false;
}

void StorePage(HWND page, PrefsContext* c)
{
    switch (PageTemplate(*c)) {
    case kGeneralPage: StoreGeneral(page, c); break;
    case kLead1Page: StoreLead1(page, c); break;
    case kLead2Page: StoreLead2(page); break;
    default: break;
    }
}

// The spin that steps the fields of a page (the General page's note range has its own).
int PageSpin(const PrefsContext& c, int field)
{
    switch (PageTemplate(c)) {
    // The two insert-note fields (37 and 38) use spin 39, the remaining fields of this page spin
    // 11.
    case kGeneralPage: return field == 37 || field == 38 ? 39 : 11;
    case kLead1Page: return 46;
    case kLead2Page: return 83;
    default: return 0;
    }
}

// The focused field takes the page's spin, placed beside it, with the field's range.
void AttachSpin(HWND page, PrefsContext* c, int field)
{
    // Item 62 holds an unsigned 32-bit number and item 61 a scale name; neither fits the stepping,
    // so the spin stays with the field it had.
    if (field == 62 || field == 61) return;
    const int spin = PageSpin(*c, field);
    HWND s = GetDlgItem(page, spin), f = GetDlgItem(page, field);
    if (!s || !f) return;
    c->spinField = field;
    RECT r{};
    GetWindowRect(f, &r);
    // The spin goes to the field's right edge and takes its height; the position is converted
    // because SetWindowPos wants coordinates relative to the page.
    POINT tl{r.right, r.top};
    ScreenToClient(page, &tl);
    RECT sr{};
    GetWindowRect(s, &sr);
    SetWindowPos(s, nullptr, tl.x, tl.y, sr.right - sr.left, r.bottom - r.top, SWP_NOACTIVATE | SWP_NOZORDER | SWP_SHOWWINDOW);
    InvalidateRect(s, nullptr, TRUE);
    SInt32 lo = 0, hi = 0;
    FieldRange(PageTemplate(*c), field, &lo, &hi, LeadPresetCount());
    // Needed for the strum fields 50 and 69, for which FieldRange gives 0..100 although they hold
    // notes while type 3 is shown.
    if (IsNoteField(*c, field)) hi = 127;
    SendMessageA(s, UDM_SETRANGE32, static_cast<WPARAM>(lo), hi);
}

void StepField(HWND page, PrefsContext* c, int delta)
{
    const int field = c->spinField;
    if (!field) return;
    // Only the sign of the delta counts, so the spin's acceleration does not make larger steps.
    const int step = delta > 0 ? 1 : delta < 0 ? -1 : 0;
    if (IsNoteField(*c, field)) {
        // An empty or unreadable field counts as 60, so one step up gives 61.
        const int note = std::clamp(TypedNote(page, field, 60) + step, 0, 127);
        SetDlgItemNoteName(page, note, field);
        return;
    }
    SInt32 lo = 0, hi = 0;
    FieldRange(PageTemplate(*c), field, &lo, &hi, LeadPresetCount());
    // The write sends EN_CHANGE like typing does, so stepping the scale weight updates the list at
    // once.
    SetNumber(page, field, std::clamp<SInt32>(GetDlgItemSigned(page, field) + step, lo, hi));
}

// Stores the page shown and destroys it; unless `index` is negative, makes page `index`.
void ExchangePage(PrefsContext* c, int index)
{
    if (c->page) {
        // Stored while the controls still exist and while `tab` still names this page, as
        // StorePage picks its routine by it.
        StorePage(c->page, c);
        DestroyWindow(c->page);
        c->page = nullptr;
    }
    // OK passes -1: the last page is stored and none is made.
    if (index < 0 || index >= kGeneratorPrefsPageCount) return;
    // Set before the page is created, because messages that reach the page procedure during
    // creation already ask which page it is.
    c->tab = index;
    c->spinField = 0;
    S().preferencesTab = static_cast<UInt8>(index);
    HWND page = CreateDialogParamA(gAppInstance, MAKEINTRESOURCEA(kGeneratorPrefsPages[index]), c->tabs,
                                   GeneratorPrefsPageProc, reinterpret_cast<LPARAM>(c));
    if (!page) {
        c->tab = -1;
        return;
    }
    c->page = page;
    RECT r{};
    GetClientRect(c->tabs, &r);
    // With FALSE the message turns the tab control's full area into the part below the tabs, where
    // the page is to lie.
    SendMessageA(c->tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    SetWindowPos(page, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
    FillPage(page, c);
}

void PlaceOverPulsewright(HWND dialog)
{
    HWND pw = gPulsewrightWindow ? gPulsewrightWindow->window : nullptr;
    if (!pw || !IsWindowVisible(pw)) return;
    RECT p{}, d{};
    GetWindowRect(pw, &p);
    GetWindowRect(dialog, &d);
    const int w = d.right - d.left, h = d.bottom - d.top;
    // Centres on the window but never goes past the left or top of the screen origin. A window
    // from 100 to 900 and a dialog 400 wide give x = 300.
    const int x = std::max(0, (p.left + p.right - w) / 2), y = std::max(0, (p.top + p.bottom - h) / 2);
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InitDialog(HWND dialog, PrefsContext* c)
{
    c->dialog = dialog;
    std::memcpy(c->motif, Bytes() + kMotifOffset, kMotifSize);
    // Loaded before the first page is made, because the pages show their note values from this
    // mask and not from the settings.
    gTryUseNoteValues = S().noteValueMask;
    c->tabs = GetDlgItem(dialog, kGeneratorPrefsTabs);
    for (int i = 0; i < kGeneratorPrefsPageCount; ++i) {
        // TCITEMA wants a pointer to writable characters, so the constant name is copied first.
        std::string text = kTabNames[i];
        TCITEMA tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = text.data();
        SendMessageA(c->tabs, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tab));
    }
    int index = S().preferencesTab;
    if (index >= kGeneratorPrefsPageCount) index = 0;
    SendMessageA(c->tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    PlaceOverPulsewright(dialog);
    // TCM_SETCURSEL does not send TCN_SELCHANGE, so the first page has to be made explicitly.
    ExchangePage(c, index);
}

}  // namespace

// ---- The rules ----

void StoreGenerationTypeWeight(GeneratorSettings* s, int type, int weight, int onlyType)
{
    if (type < 0 || type >= kGenerationTypeCount) return;
    s->typeWeights[type] = ToByte(weight);
    // Clears the other types after the weight is set. If onlyType differs from type, the weight
    // just written is cleared too, and the one that remains is the weight onlyType already had.
    if (onlyType >= 0)
        for (int t = 0; t < kGenerationTypeCount; ++t)
            if (t != onlyType) s->typeWeights[t] = 0;
    // typeWeightSum is always recomputed from the whole array, so it matches the weights after
    // either kind of change.
    UInt16 sum = 0;
    for (UInt8 w : s->typeWeights) sum = static_cast<UInt16>(sum + w);
    s->typeWeightSum = sum;
}

UInt16 ToggleSpiralAlgorithm(UInt16 bits, int item)
{
    // Item 0 switches all eleven bits together: off when all are on, otherwise on. Bits above 11
    // are left alone.
    if (item == 0)
        bits = (bits & kSpiralAlgorithmBits) == kSpiralAlgorithmBits ? bits & ~kSpiralAlgorithmBits : bits | kSpiralAlgorithmBits;
    else if (item >= 1 && item <= 11)
        bits = static_cast<UInt16>(bits ^ (1u << item));
    // Bit 0 follows from the others. From 0x0FFF, item 3 gives 0x0FF7 and then 0x0FF6; choosing
    // item 3 again sets its bit, and bit 0 comes back with it: 0x0FFF.
    return static_cast<UInt16>((bits & kSpiralAlgorithmBits) == kSpiralAlgorithmBits ? bits | 1u : bits & ~1u);
}

int FindListedScale(const UInt16 masks[8], UInt16 mask)
{
    // 0 marks an empty entry, so looking it up would find a free place instead of a scale.
    if (!mask) return -1;
    for (int i = 0; i < 8; ++i)
        if (masks[i] == mask) return i;
    return -1;
}

int ListScale(UInt16 masks[8], UInt8 weights[8], UInt16 mask, UInt8 weight)
{
    if (!mask) return -1;
    // Takes the first empty entry without looking for the mask elsewhere; callers use
    // FindListedScale first, or the same scale could be listed twice.
    for (int i = 0; i < 8; ++i)
        if (masks[i] == 0) {
            masks[i] = mask;
            weights[i] = weight;
            return i;
        }
    return -1;
}

void UnlistScale(UInt16 masks[8], UInt8 weights[8], int entry)
{
    if (entry < 0 || entry >= 8) return;
    // Later entries move down one place together with their weights, which keeps the list free of
    // gaps. Removing entry 1 of A, B, C leaves A, C.
    for (int i = entry; i < 7; ++i) {
        masks[i] = masks[i + 1];
        weights[i] = weights[i + 1];
    }
    masks[7] = 0;
    weights[7] = 0;
}

UInt16 ScaleMaskOfId(SInt32 id)
{
    UInt8 table[kScaleTableSize];
    if (!ScaleTableOfId(id, table)) return 0;
    // Bit 0, the root, is always set for a scale that has a table, so a mask of 0 can only mean
    // that there is none.
    UInt16 mask = 1;
    int pitch = 0;
    // Adds up the steps between notes and stops before the last one. A table of 7, 2, 2, 1, 2, 2,
    // 2, 1 gives pitches 0, 2, 4, 5, 7, 9, 11 and so the mask 0x0AB5.
    for (int i = 1; i < table[0]; ++i) {
        pitch += table[i];
        if (pitch < 12) mask = static_cast<UInt16>(mask | (1u << pitch));
    }
    return mask;
}

UInt8 StoredReduceVelocitiesAbove(SInt32 shown)
{
    const SInt32 key = std::clamp<SInt32>(shown, 0, 127);
    // 127 as a limit leaves nothing above it and is stored as 0; 126 stays 126.
    return static_cast<UInt8>(key > 126 ? 0 : key);
}

// ---- The procedures ----

INT_PTR CALLBACK GeneratorPrefsPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The context arrives with this message only. Messages sent earlier find a null pointer and
    // are left to the default handling.
    if (message == WM_INITDIALOG) SetWindowLongPtrA(page, DWLP_USER, lparam);
    auto* c = reinterpret_cast<PrefsContext*>(GetWindowLongPtrA(page, DWLP_USER));
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_DRAWITEM: {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (!d) return FALSE;
        const int item = static_cast<int>(d->CtlID);
        const SInt16 id = PageTemplate(*c);
        if (id == kGeneralPage && item == 10) DrawNoteValue(d->hDC, d->rcItem, c->userPattern);
        else if (id == kGeneralPage && item == 3) DrawNoteValue(d->hDC, d->rcItem, FirstSetNoteValue(gTryUseNoteValues));
        else if (id == kLead1Page && item == 53) DrawNoteValue(d->hDC, d->rcItem, c->shownNoteValue);
        else return FALSE;
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        StepField(page, c, nm->iDelta);
        // A dialog procedure returns a notification's result through DWLP_MSGRESULT. TRUE stops
        // the spin from changing its own position, since StepField has already changed the field.
        SetWindowLongPtrA(page, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        // Drops the notifications that the fill routines cause by writing to the controls.
        if (c->initialising) return FALSE;
        const int item = LOWORD(wparam);
        const UINT code = HIWORD(wparam);
        if (code == EN_SETFOCUS) {
            AttachSpin(page, c, item);
            return TRUE;
        }
        switch (PageTemplate(*c)) {
        case kGeneralPage:
            if (code != BN_CLICKED) return FALSE;
            if (item == 10) {
                const int value = ChooseNoteValue(page, 10, 1u << c->userPattern);
                if (value >= 0) c->userPattern = value;
                InvalidateDlgItem(page, 10);
                return TRUE;
            }
            if (item == 3) {
                const int value = ChooseNoteValue(page, 3, gTryUseNoteValues);
                // Flips one value per visit, so a set is built up by opening the menu repeatedly.
                // Item 10 above replaces its single value instead.
                if (value >= 0) gTryUseNoteValues ^= 1u << value;
                InvalidateDlgItem(page, 3);
                return TRUE;
            }
            return FALSE;
        case kLead1Page: return Lead1Command(page, c, item, code) ? TRUE : FALSE;
        case kLead2Page:
            if (code == BN_CLICKED && item == 79) {
                const SInt32 id = ChooseScale(page, 79, nullptr, S().overrideScale);
                // 0 is a real answer here ("None") and is stored; only -1, a dismissed menu,
                // leaves the scale as it was.
                if (id >= 0) S().overrideScale = static_cast<UInt16>(id);
                ShowOverrideScale(page);
                return TRUE;
            }
            return FALSE;
        default: return FALSE;
        }
    }
    default: return FALSE;
    }
}

INT_PTR CALLBACK GeneratorPrefsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<PrefsContext*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG: InitDialog(dialog, c); return TRUE;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
        if (!hdr || hdr->idFrom != static_cast<UINT_PTR>(kGeneratorPrefsTabs) || hdr->code != TCN_SELCHANGE) return FALSE;
        // The selection has already moved when this arrives, but c->tab still names the old page,
        // which ExchangePage needs in order to store it.
        ExchangePage(c, static_cast<int>(SendMessageA(c->tabs, TCM_GETCURSEL, 0, 0)));
        return TRUE;
    }
    case WM_COMMAND: {
        if (HIWORD(wparam) != BN_CLICKED) return FALSE;
        const int item = LOWORD(wparam);
        if (item == IDOK) {
            // Has to come first: storing Lead Generator 1 still changes gTryUseNoteValues, which
            // is written to the settings below.
            ExchangePage(c, -1);
            std::memcpy(Bytes() + kMotifOffset, c->motif, kMotifSize);
            S().noteValueMask = gTryUseNoteValues;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            // The page is destroyed directly and not through ExchangePage, which would store its
            // fields.
            if (c->page) DestroyWindow(c->page);
            c->page = nullptr;
            SetUseEditorMotif(c->motifAtStart);
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE:
        // Closing the window takes the same path as the Cancel button.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    default: return FALSE;
    }
}

void PreferencesCommand()
{
    UInt8 snapshot[kGeneratorSettingsSize];
    // A byte copy of the whole settings, used both to detect a change after OK and to restore them
    // after Cancel.
    std::memcpy(snapshot, Bytes(), sizeof snapshot);
    PrefsContext c;
    for (int i = 0; i < 8; ++i) c.scaleMasks[i] = S().scaleMasks[i];
    c.motifAtStart = (S().motifFlags & 1u) != 0;
    HWND pw = gPulsewrightWindow ? gPulsewrightWindow->window : nullptr;
    if (pw) EnableWindow(pw, FALSE);
    const INT_PTR result = RunModalDialog(kGeneratorPrefsTemplate, GeneratorPrefsDialogProc, &c);
    // Enabled again whatever the result, before the window is refreshed below.
    if (pw) EnableWindow(pw, TRUE);
    if (result == IDOK) {
        // OK without any difference in the settings does not mark the document as changed.
        if (std::memcmp(snapshot, Bytes(), sizeof snapshot) != 0) {
            MarkPresetsButtonChanged();
            MarkDocumentDirty();
        }
    } else {
        // The artist preset file chosen in the dialog stays: it was loaded already.
        constexpr Size kAlias = 86, kAliasSize = 8;
        // The eight bytes in use now are put into the snapshot first, so the restore on the next
        // line writes them back unchanged.
        std::memcpy(snapshot + kAlias, Bytes() + kAlias, kAliasSize);
        std::memcpy(Bytes(), snapshot, sizeof snapshot);
        // Called again after the restore, because the copy has just replaced the settings that the
        // call in the Cancel branch worked on.
        SetUseEditorMotif(c.motifAtStart);
    }
    InitPulsewrightWindow(false);
    UpdateTrackCaption();
    RefreshTakeLabels();
    // The whole window again: the group box's new caption paints over the buttons inside it.
    if (pw) RedrawWindow(pw, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}
