// The Preferences dialog (see the header). Most of its items edit bits and numbers of the
// preferences record in place; the tables below name them, and the few that are not plain
// fields of the record are read and stored by the page code around them.

#include "shell/PreferencesDialog.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "media/Mp3Encoder.h"
#include "midi/InputPorts.h"
#include "midi/prefs_services.h"
#include "midi/transport/PlayCursor.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/WinDialogs.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ExportTags.h"
#include "shell/FloatingWindows.h"
#include "shell/NoteNames.h"
#include "shell/Preferences.h"
#include "shell/SetupRecord.h"
#include "songdb/KnownFiles.h"
#include "songdb/Undo.h"
#include "songdb/WindowPlacements.h"

// Runs a modal, tabbed dialog that edits the live option record, the colour table and a few
// globals, then keeps or undoes the edits as one. RunPreferencesDialog takes a snapshot first,
// because leaving a page writes its controls straight into the live values. One page window exists
// at a time: ExchangePreferencesPage stores and destroys the old one before it creates and fills
// the next. Tables drive the plain fields in both directions, and the switches in FillPage and
// StorePage handle the rest. Values that need more than a write to the record wait in the dialog
// state until ApplyKeptValues, which must run before SavePreferences.
UInt8 gOverviewInvokeMask = 0;
UInt8 gImageScalingQuality = 0;
UInt16 gLiveUpdateWord = 0;
// Owned here: a handle to zero-terminated text, or null when no folder is set. ApplyKeptValues
// disposes the old handle before it puts another in its place, so a pointer to the text must not
// be kept across the dialog.
Handle gAlternateAudioPath = nullptr;

namespace {

constexpr SInt16 kPreferencesTemplate = 600;
constexpr SInt16 kColorTemplate = 612;
constexpr int kTabControl = 101;
constexpr int kSaveButton = 99;

enum : SInt16 {
    kGeneralPage = 144,
    kTimerPage = 143,
    kBuffersPage = 157,
    kMoviePage = 153,
    kJukeboxPage = 155,
    kMp3Page = 160,
    kPathsPage = 161,
    kMousePage = 162,
};

struct PageInfo {
    UINT tabText;  // string table entry
    SInt16 templateId;
};
// The order here is the order of the tabs. The same index selects the tab, the page template and
// the remembered last page, so a page is added or moved by changing this table alone.
constexpr PageInfo kPages[] = {{215, kGeneralPage}, {216, kTimerPage}, {217, kBuffersPage}, {218, kMoviePage},
                               {219, kJukeboxPage}, {220, kMp3Page},   {221, kPathsPage},   {222, kMousePage}};

// The MP3 page's bitrates (kbit/s), one per trackbar step.
constexpr UInt32 kMp3Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kPageCount = static_cast<int>(std::size(kPages));

// Record offsets that only this dialog names.
enum : Size {
    kPrefMtcInThru = 136,
    kPrefHighlightColour = 205,
    kPrefCaptureBlock = 268,  // u32 time-lapse flag, frames, period in seconds, auto-render flag
    kPrefCaptureAudio = 308,
    kPrefFrameCacheWidth = 248,
    kPrefFrameCacheSize = 252,
    kPrefPreallocate = 317,
    kPrefJukeboxOptions = 321,
    kPrefJukeboxSleep = 323,
    kPrefDataBackgroundColour = 339,
};

// A check box over bits of a record field (1, 2 or 4 bytes wide); `inverted`: checked while
// the bits are clear.
// The jukebox option that its own Options menu toggles with side effects.
constexpr UInt32 kSleepTimerBit = 0x0400;

// Width must match the field's real size in the record, because storing writes that many bytes
// back and a wrong width would overwrite the neighbouring field. Several items may share one
// field, even from different pages; each changes only its own mask.
struct CheckItem {
    SInt16 page;
    int item;
    Size offset;
    int width;
    UInt32 mask;
    bool inverted;
};
constexpr CheckItem kChecks[] = {
    {kGeneralPage, 5, kPrefMtcInThru, 1, 0x01, false},
    {kGeneralPage, 17, kPrefWindowOptionByte, 1, 0x02, false},
    {kGeneralPage, 18, kPrefJukeboxOptions, 2, 0x20, true},
    {kGeneralPage, 19, kPrefDisplayOptions, 1, 0x10, false},
    {kGeneralPage, 20, kPrefDisplayOptions, 1, 0x40, true},
    {kGeneralPage, 22, kPrefDisplayOptions, 1, 0x80, false},
    {kGeneralPage, 23, kPrefDisplayOptions, 1, 0x01, false},
    {kMoviePage, 13, kPrefCaptureAudio, 1, 0x01, false},
    {kMoviePage, 14, kPrefCaptureBlock, 4, 0x01, false},
    {kMoviePage, 24, kPrefCaptureBlock + 12, 4, 0x01, false},
    {kJukeboxPage, 3, kPrefJukeboxOptions, 2, 0x0001, false},
    {kJukeboxPage, 4, kPrefJukeboxOptions, 2, 0x0002, false},
    {kJukeboxPage, 5, kPrefJukeboxOptions, 2, 0x0004, false},
    {kJukeboxPage, 6, kPrefJukeboxOptions, 2, 0x0008, false},
    {kJukeboxPage, 13, kPrefJukeboxOptions, 2, kSleepTimerBit, false},
    {kJukeboxPage, 15, kPrefJukeboxOptions, 2, 0x1000, false},
};

// Two radio buttons over one bit of a byte: `setItem` is checked while the bit is set.
struct RadioPair {
    // The two items need neighbouring ids, clearItem the lower: CheckRadioButton unchecks the
    // whole id range between them before it checks one.
    SInt16 page;
    int clearItem, setItem;
    Size offset;
    UInt8 mask;
};
constexpr RadioPair kRadios[] = {
    {kGeneralPage, 10, 11, kPrefWindowOptionByte, kWindowColourBySelection},
    {kGeneralPage, 3, 4, kPrefDisplayOptions, 0x02},
    {kGeneralPage, 6, 7, kPrefDisplayOptions, 0x04},
    {kMoviePage, 10, 11, kPrefMovieSyncMode, 0x01},
};

// A number field over a 32-bit field: shown as the stored value divided by `scale`, typed
// numbers clamped into lo..hi and stored times `scale`.
struct NumberItem {
    // The limits are in shown units, before scaling. With scale 1024 and limits 4 to 512, a typed
    // 1000 becomes 512 and is stored as 524288. Division drops the remainder, so a stored 5000
    // shows as 4 and is written back as 4096 when the page is left, even if nobody touched the
    // field.
    SInt16 page;
    int item;
    Size offset;
    SInt32 lo, hi, scale;
};
constexpr NumberItem kNumbers[] = {
    {kBuffersPage, 4, kPrefSysExSize, 0, 2048, 1024},
    {kBuffersPage, 5, kPrefPlaybackBuffer, 4, 512, 1024},
    {kBuffersPage, 6, kPrefRecordBufferCount, 2, 8, 1},
    {kBuffersPage, 7, kPrefRecordBuffer, 4, 512, 1024},
    {kBuffersPage, 17, kPrefPreallocate, 0, 2000, 1},
    {kMoviePage, 3, kPrefFrameCacheWidth, 8, 1024, 1},
    {kMoviePage, 4, kPrefFrameCacheSize, -1, 16384, 1},
    {kMoviePage, 15, kPrefCaptureBlock + 4, 1, 100, 1},
    {kMoviePage, 16, kPrefCaptureBlock + 8, 1, 10000, 1},
    {kJukeboxPage, 14, kPrefJukeboxSleep, 0, 1440, 60},
};

// The colour swatches of the General page. Notes' colours are entries 0 and 1 of the colour
// block's table (16-bit components, as the Sequence window reads them); the others are
// Windows colour values in the record.
struct Swatch {
    // Offset counts only when colourEntry is -1. The two note colours leave it 0, which must stay
    // different from the play bar's offset, since SwatchColour tests that offset first.
    int item;
    int colourEntry;  // -1: a record field
    Size offset;
};
constexpr Swatch kSwatches[] = {
    {13, 0, 0}, {14, 1, 0}, {15, -1, kPrefHighlightColour}, {16, -1, kPrefPlayBarColour}, {26, -1, kPrefDataBackgroundColour},
};

// A width other than 1 or 2 is read as four bytes, and SetFieldValue follows the same rule, so a
// table row reads and writes the same bytes.
UInt32 FieldValue(Size offset, int width)
{
    return width == 1 ? PrefU8(offset) : width == 2 ? PrefU16(offset) : PrefU32(offset);
}

void SetFieldValue(Size offset, int width, UInt32 value)
{
    if (width == 1) SetPrefU8(offset, static_cast<UInt8>(value));
    else if (width == 2) SetPrefU16(offset, static_cast<UInt16>(value));
    else SetPrefU32(offset, value);
}

UInt32 SwatchColour(const Swatch& s)
{
    // The play bar shows the colour in use rather than the record's field, where 0 stands for the
    // colour scheme's own colour and would otherwise be drawn as black.
    if (s.offset == kPrefPlayBarColour) return PlayCursorColour();
    if (s.colourEntry < 0) return PrefU32(s.offset) & 0xFFFFFF;
    const RGBColor c = NoteColourInUse(s.colourEntry == 1);
    // The high byte of each 16-bit component goes into a Windows colour value, red lowest: red
    // 0xFFFF, green 0x8080 and blue 0 give 0x0080FF.
    return static_cast<UInt32>(c.red >> 8) | static_cast<UInt32>(c.green >> 8) << 8 | static_cast<UInt32>(c.blue >> 8) << 16;
}

// Writes one six-byte entry, red first. Each 8-bit component fills both bytes of its 16-bit field,
// so 0x80 becomes 0x8080; the result is the same in either byte order, and SwatchColour gets
// exactly 0x80 back from the high byte.
void PutTableColour(int entry, UInt32 colour)
{
    UInt8* p = gPrefsColourBlock + 6 * entry;
    for (int c = 0; c < 3; ++c) {
        const UInt8 v = static_cast<UInt8>(colour >> (8 * c));
        p[2 * c] = v;
        p[2 * c + 1] = v;
    }
}

void SetSwatchColour(const Swatch& s, UInt32 colour)
{
    // Record colours keep their low 24 bits only, so the top byte of the field is always written
    // as zero.
    if (s.colourEntry < 0) {
        SetPrefU32(s.offset, colour & 0xFFFFFF);
        return;
    }
    // While the table holds no note colours the notes take defaults; the first colour chosen
    // keeps the other note colour as it is shown instead of turning it black.
    const UInt8 zero[12] = {};
    if (std::memcmp(gPrefsColourBlock, zero, sizeof zero) == 0) {
        const Swatch unselected{0, 0, 0}, selected{0, 1, 0};
        // Both colours are read before either is written: the first write ends the blank state of
        // the table, and the second colour could then no longer be taken from the defaults.
        const UInt32 shown[2] = {SwatchColour(unselected), SwatchColour(selected)};
        PutTableColour(0, shown[0]);
        PutTableColour(1, shown[1]);
    }
    PutTableColour(s.colourEntry, colour);
}

const Swatch* SwatchOf(int item)
{
    for (const Swatch& s : kSwatches)
        if (s.item == item) return &s;
    return nullptr;
}

// Runs on every repaint, so both brushes must be deleted here or GDI objects would pile up while
// the dialog is open.
void DrawSwatch(const DRAWITEMSTRUCT* d, UInt32 colour)
{
    // A swatch whose colour the program does not use yet is grey and takes no clicks.
    if (d->itemState & ODS_DISABLED) colour = RGB(0xD8, 0xD8, 0xD8);
    HBRUSH fill = CreateSolidBrush(colour);
    FillRect(d->hDC, &d->rcItem, fill);
    DeleteObject(fill);
    HBRUSH black = CreateSolidBrush(0);
    FrameRect(d->hDC, &d->rcItem, black);
    DeleteObject(black);
}

// Gives an empty string when the id has no entry, as the buffer starts zeroed; text beyond 255
// bytes is cut.
std::string LoadText(UINT id)
{
    char text[256] = "";
    LoadStringA(gAppInstance, id, text, sizeof text);
    return text;
}

// The data need not end in a zero byte: the search for the end stops at the handle's size. The
// result is a copy, so the handle may be released or disposed straight afterwards. A null or empty
// handle gives an empty string.
std::string HandleText(Handle h)
{
    if (!h || GetHandleSize(h) <= 0) return {};
    const char* p = reinterpret_cast<const char*>(*h);
    return std::string(p, strnlen(p, static_cast<size_t>(GetHandleSize(h))));
}

// The handle includes the closing zero, so "abc" takes four bytes and an empty string takes one.
// The caller owns the result, which is null when memory runs out.
Handle TextHandle(const std::string& text)
{
    Handle h = NewHandleClear(static_cast<Size>(text.size() + 1));
    if (h) std::memcpy(*h, text.c_str(), text.size() + 1);
    return h;
}

// The VST plug-in folder the preferences fork holds ('BMID' 146).
std::string StoredVstPath()
{
    std::string path;
    // UsePrefsResFile makes the preferences fork the current resource file. Once it succeeds, the
    // way out must pass through UseAppResFile, or later resource lookups would search the wrong
    // fork.
    if (!UsePrefsResFile()) return path;
    if (Handle h = Get1Resource(FourCharCode("BMID"), 146)) {
        // The text is copied before the release, because the handle's memory is no longer valid
        // after it.
        path = HandleText(h);
        ReleaseResource(h);
    }
    UseAppResFile();
    return path;
}

// Everything the dialog may change, as it was when it opened.
struct Snapshot {
    UInt8 record[kPreferencesRecordSize];
    UInt8 colours[kPreferencesColourBlockSize];
    UInt32 transportOptions;
    UInt8 invokeMask, scaling;
    UInt16 liveUpdate;
};

struct PreferencesDialogState {
    Snapshot snapshot;
    HWND tabs = nullptr;
    HWND page = nullptr;
    // An index into kPages, not a template id. It is -1 before the first page and after a page
    // could not be created.
    int shown = -1;  // index of the page shown
    bool closing = false;
    // Values applied only by OK or Save.
    SInt32 undoLevels = 0;
    UInt32 inputBuffer = 0;
    std::string vstPath, audioPath;
    // The Jukebox page was stored: its Sleep Timer bit is kept inverted until OK hands the
    // toggle to the jukebox.
    bool sleepTimerInverted = false;
    // The MP3 page's encoder settings and tag texts, kept by OK.
    Mp3ExportSettings mp3{};
    ExportTagTexts tags;
};

// Lasts while the program runs and is not saved, so the dialog reopens on the page last shown,
// after Cancel too.
int gLastPreferencesPage = 0;

}  // namespace

// Called on OK or Save once the Jukebox page has been stored. At that moment the record holds the
// Sleep Timer bit opposite to the box, so the function has to flip it; when the pointer is null,
// ApplyKeptValues flips the bit itself.
void (*gJukeboxPreferencesApplied)() = nullptr;

namespace {

std::string DialogItemText(HWND page, int item)
{
    char text[256] = {};
    GetDlgItemTextA(page, item, text, sizeof text);
    return text;
}

SInt16 ShownTemplate(const PreferencesDialogState& st) { return st.shown >= 0 ? kPages[st.shown].templateId : 0; }

void SetPathText(HWND page, int item, const std::string& path)
{
    SetDlgItemTextA(page, item, PathDisplayText(path).c_str());
}

// The table loops run first and the switch then corrects or adds what they cannot express, so the
// order matters for the Sleep Timer box. The page must already be the one that `id` names, because
// item numbers are reused from page to page.
void FillPage(HWND page, SInt16 id, PreferencesDialogState* st)
{
    for (const CheckItem& c : kChecks)
        if (c.page == id) {
            const bool set = (FieldValue(c.offset, c.width) & c.mask) != 0;
            // Comparing the two flags turns the box round for inverted rows: with the bit clear
            // and `inverted` true, the box is checked. StorePage uses the same comparison, so an
            // untouched box writes back the bit it was read from.
            SetDlgItemCheck(page, c.item, set != c.inverted);
        }
    for (const RadioPair& r : kRadios)
        if (r.page == id) CheckRadioButton(page, r.clearItem, r.setItem, (PrefU8(r.offset) & r.mask) ? r.setItem : r.clearItem);
    // The field is read as signed so that the frame cache's -1, stored as 0xFFFFFFFF, shows as -1
    // instead of a huge number. Stored values outside the limits are shown at the nearest limit.
    for (const NumberItem& n : kNumbers)
        if (n.page == id) SetDlgItemSigned(page, std::clamp(static_cast<SInt32>(PrefU32(n.offset)) / n.scale, n.lo, n.hi), n.item);
    switch (id) {
    // This option is a bit of the Setup settings rather than of the record, so the tables cannot
    // reach it. The bit forbids and the box allows, hence the negation.
    case kGeneralPage: SetDlgItemCheck(page, 8, !(gSetupSettings.transportOptions & kTransportNoThruPrograms)); break;
    case kJukeboxPage:
        // After an earlier visit to this page the bit is held inverted, so the box the table loop
        // has just set would be wrong. Negating the bit again shows what the user left there.
        if (st->sleepTimerInverted) SetDlgItemCheck(page, 13, !(PrefU16(kPrefJukeboxOptions) & kSleepTimerBit));
        break;
    case kTimerPage:
        // Kind 1 selects item 4 and any other kind selects item 3. StorePage writes back 1 or 3,
        // so another stored value becomes 3 once this page is left.
        CheckRadioButton(page, 3, 4, PrefU8(kPrefTimerKind) == 1 ? 4 : 3);
        FillComboFromStrings(page, 5, std::min<int>(PrefU8(kPrefPriorityClass), 3), 430, 433);
        break;
    case kBuffersPage:
        SetDlgItemSigned(page, st->undoLevels, 20);
        SetDlgItemSigned(page, static_cast<SInt32>(st->inputBuffer), 23);
        SendDlgItemMessageA(page, 22, UDM_SETRANGE32, 0, 2048);
        break;
    case kMoviePage: {
        // One signed number holds both the switch and the minutes: 10 means on with 10 minutes,
        // -10 means off with 10 remembered. A stored 0 shows as off with 0, and leaving the page
        // then writes -1, as StorePage accepts no less than 1.
        const SInt32 minutes = static_cast<SInt32>(PrefU32(kPrefCaptureMinutes));
        SetDlgItemCheck(page, 22, minutes > 0);
        SetDlgItemSigned(page, minutes < 0 ? -minutes : minutes, 23);
        SendDlgItemMessageA(page, 25, UDM_SETRANGE32, 8, 1024);
        break;
    }
    case kPathsPage:
        SetPathText(page, 9, st->vstPath);
        SetPathText(page, 11, st->audioPath);
        break;
    case kMp3Page: {
        const Mp3EncoderConfig& c = st->mp3.encoder;
        SetPathText(page, 9, st->mp3.libraryPath);
        SendDlgItemMessageA(page, 10, TBM_SETRANGE, TRUE, MAKELPARAM(0, 13));
        int step = 0;
        // Takes the last step whose bitrate does not exceed the stored one, which relies on the
        // table being in ascending order. A stored 100 gives step 6, which is 96; anything below
        // 32 stays at step 0.
        for (int i = 0; i < 14; ++i)
            if (kMp3Bitrates[i] <= c.bitrate) step = i;
        SendDlgItemMessageA(page, 10, TBM_SETPOS, TRUE, step);
        // The list begins with preset -1, so the row is the preset plus one: preset 3 is row 4.
        // StorePage subtracts the one again.
        FillComboFromStrings(page, 11, std::clamp<SInt32>(c.preset + 1, 0, 11), 280, 291);
        SetDlgItemCheck(page, 12, !c.enableVbr);
        // Title and year use special values instead of flags: kFileNameIsTitle ticks the title
        // box, and an empty year means Auto Year. The year displayed in that case is only for the
        // eye, since StorePage ignores the field while the box is ticked.
        SetDlgItemCheck(page, 13, st->tags.title == kFileNameIsTitle);
        SetDlgItemTextA(page, 14, st->tags.artist.c_str());
        SetDlgItemTextA(page, 15, st->tags.album.c_str());
        SetDlgItemCheck(page, 17, st->tags.year.empty());
        SetDlgItemTextA(page, 16, st->tags.year.empty() ? CurrentYearText().c_str() : st->tags.year.c_str());
        break;
    }
    case kMousePage: {
        // The rows must be added in the order of the mask's bits, as row i stands for bit i here
        // and in StorePage.
        for (UINT s = 440; s <= 445; ++s) SendDlgItemMessageA(page, 8, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(s).c_str()));
        for (int i = 0; i < 6; ++i)
            SendDlgItemMessageA(page, 8, LB_SETSEL, (gOverviewInvokeMask >> i) & 1, i);
        // Five stored values share four rows, with 1 and 2 both on row 1. StorePage maps rows back
        // to 0, 1, 3 and 4, so a stored 2 becomes 1 when the page is left. Values above 4 are
        // shown as 4.
        static constexpr UInt8 kQualityIndex[5] = {0, 1, 1, 2, 3};
        FillComboFromStrings(page, 9, kQualityIndex[std::min<int>(gImageScalingQuality, 4)], 450, 453);
        SetDlgItemCheck(page, 10, gLiveUpdateWord & 1);
        SInt32 button = 2;
        bool on = false;
        DecodeScrollButton(static_cast<SInt16>(PrefU16(kPrefScrollButton)), &button, &on);
        SetDlgItemCheck(page, 11, on);
        SetDlgItemSigned(page, button, 12);
        SendDlgItemMessageA(page, 13, UDM_SETRANGE32, 0, 128);
        break;
    }
    default: break;
    }
}

SInt32 TypedNumber(HWND page, int item, SInt32 lo, SInt32 hi) { return std::clamp(GetDlgItemSigned(page, item), lo, hi); }

// Writes the controls of the page back into the record, the globals or the dialog state. It must
// run while the page window still exists, and the table loop must come before the switch, because
// the Jukebox case flips a bit that the loop has just stored.
void StorePage(HWND page, SInt16 id, PreferencesDialogState* st)
{
    for (const CheckItem& c : kChecks)
        if (c.page == id) {
            const bool set = IsDlgItemChecked(page, c.item) != c.inverted;
            const UInt32 v = FieldValue(c.offset, c.width);
            // Only the masked bits change; the rest of the field belongs to other items or other
            // parts of the program.
            SetFieldValue(c.offset, c.width, set ? v | c.mask : v & ~c.mask);
        }
    for (const RadioPair& r : kRadios)
        if (r.page == id) {
            const UInt8 v = PrefU8(r.offset);
            SetPrefU8(r.offset, static_cast<UInt8>(IsDlgItemChecked(page, r.setItem) ? v | r.mask : v & ~r.mask));
        }
    for (const NumberItem& n : kNumbers)
        if (n.page == id) SetPrefU32(n.offset, static_cast<UInt32>(TypedNumber(page, n.item, n.lo, n.hi) * n.scale));
    switch (id) {
    case kGeneralPage:
        if (IsDlgItemChecked(page, 8)) gSetupSettings.transportOptions &= ~kTransportNoThruPrograms;
        else gSetupSettings.transportOptions |= kTransportNoThruPrograms;
        break;
    case kTimerPage: {
        SetPrefU8(kPrefTimerKind, IsDlgItemChecked(page, 4) ? 1 : 3);
        const LRESULT priority = SendDlgItemMessageA(page, 5, CB_GETCURSEL, 0, 0);
        // With no row selected the control answers -1, and the stored priority is then left as it
        // was.
        if (priority >= 0 && priority <= 3) SetPrefU8(kPrefPriorityClass, static_cast<UInt8>(priority));
        break;
    }
    case kBuffersPage:
        // The undo ring keeps at least one step, as the preferences reader does.
        st->undoLevels = TypedNumber(page, 20, 1, 2048);
        // The number is rounded at once, so the page shows the size that will be used when it is
        // opened again: a typed 1000 becomes 512.
        st->inputBuffer = MidiInputBufferFromTyped(GetDlgItemSigned(page, 23));
        break;
    case kMp3Page: {
        Mp3EncoderConfig& c = st->mp3.encoder;
        const LRESULT step = std::clamp<LRESULT>(SendDlgItemMessageA(page, 10, TBM_GETPOS, 0, 0), 0, 13);
        c.bitrate = kMp3Bitrates[step];
        const LRESULT preset = SendDlgItemMessageA(page, 11, CB_GETCURSEL, 0, 0);
        // A missing selection (-1) counts as row 0 and so gives preset -1.
        c.preset = static_cast<SInt32>(std::max<LRESULT>(preset, 0)) - 1;
        // Variable bitrate up to the bitrate chosen, unless it is restricted to that bitrate.
        const bool constant = IsDlgItemChecked(page, 12);
        c.enableVbr = constant ? 0 : 1;
        c.vbrMethod = constant ? 0 : 4;
        c.maxBitrate = constant ? 0 : c.bitrate;
        st->tags.title = IsDlgItemChecked(page, 13) ? kFileNameIsTitle : "";
        st->tags.artist = DialogItemText(page, 14).substr(0, 63);
        st->tags.album = DialogItemText(page, 15).substr(0, 63);
        st->tags.year = IsDlgItemChecked(page, 17) ? "" : DialogItemText(page, 16).substr(0, 63);
        break;
    }
    case kJukeboxPage:
        // The table stored the box as it is.
        SetPrefU16(kPrefJukeboxOptions, static_cast<UInt16>(PrefU16(kPrefJukeboxOptions) ^ kSleepTimerBit));
        st->sleepTimerInverted = true;
        break;
    case kMoviePage: {
        const SInt32 minutes = TypedNumber(page, 23, 1, 500);
        SetPrefU32(kPrefCaptureMinutes, static_cast<UInt32>(IsDlgItemChecked(page, 22) ? minutes : -minutes));
        break;
    }
    case kMousePage: {
        UInt8 mask = 0;
        // Rows 0 and 2 selected give mask 5. The test is for more than zero because LB_GETSEL
        // answers -1 on an error, which must not count as selected.
        for (int i = 0; i < 6; ++i)
            if (SendDlgItemMessageA(page, 8, LB_GETSEL, i, 0) > 0) mask = static_cast<UInt8>(mask | 1u << i);
        gOverviewInvokeMask = mask;
        static constexpr UInt8 kQuality[4] = {0, 1, 3, 4};
        const LRESULT q = SendDlgItemMessageA(page, 9, CB_GETCURSEL, 0, 0);
        if (q >= 0 && q < 4) gImageScalingQuality = kQuality[q];
        // The box owns bit 0 alone; the other bits of the word pass through unchanged.
        gLiveUpdateWord = static_cast<UInt16>((gLiveUpdateWord & ~1u) | (IsDlgItemChecked(page, 10) ? 1u : 0u));
        SetPrefU16(kPrefScrollButton,
                   static_cast<UInt16>(EncodeScrollButton(TypedNumber(page, 12, 0, 128), IsDlgItemChecked(page, 11))));
        break;
    }
    default: break;
    }
}

// The whole dialog is disabled while the chooser is open, so the page cannot be switched or
// destroyed beneath it, and it is enabled again before the early return. An error or an empty name
// leaves both the path and its text as they were.
void ChoosePathFolder(HWND page, SInt16 kind, std::string* path, int textItem)
{
    HWND dialog = GetAncestor(page, GA_ROOT);
    EnableWindow(dialog, FALSE);
    FSSpec folder{};
    const OSErr err = ChooseFolder(&folder, kind);
    EnableWindow(dialog, TRUE);
    if (err != noErr || folder.name[0] == 0) return;
    *path = std::string(reinterpret_cast<const char*>(folder.name + 1), folder.name[0]);
    SetPathText(page, textItem, *path);
}

// "Set..." of the MP3 page: the encoder library's path is kept with the settings (the program's
// encoder is built in; the path is never loaded from).
void ChooseLameLibrary(HWND page, PreferencesDialogState* st)
{
    HWND dialog = GetAncestor(page, GA_ROOT);
    EnableWindow(dialog, FALSE);
    FSSpec file{};
    const OSType types[] = {FourCharCode(" DLL")};
    const OSErr err = ChooseFileToOpen(1, types, &file, kKnownLameLibrary);
    EnableWindow(dialog, TRUE);
    if (err != noErr) return;
    const std::string path = toolbox::SpecPath(&file);
    std::memset(st->mp3.libraryPath, 0, sizeof st->mp3.libraryPath);
    // At most one byte less than the buffer is copied over the zeroed array, so the path always
    // ends in a zero; a longer path is cut.
    std::memcpy(st->mp3.libraryPath, path.data(), std::min(path.size(), sizeof st->mp3.libraryPath - 1));
    SetPathText(page, 9, st->mp3.libraryPath);
}

void StepPageField(HWND page, int item, int delta, SInt32 lo, SInt32 hi)
{
    // Steps from what the field holds now, typed or not, so the arrows and the keyboard work on
    // the same number. At 2048 with that upper limit, a further step up changes nothing.
    SetDlgItemSigned(page, std::clamp(GetDlgItemSigned(page, item) + delta, lo, hi), item);
}

INT_PTR CALLBACK PreferencesPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<PreferencesDialogState*>(BeginDialogProc(page, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_DRAWITEM: {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        const Swatch* s = d ? SwatchOf(static_cast<int>(d->CtlID)) : nullptr;
        if (!s) return FALSE;
        DrawSwatch(d, SwatchColour(*s));
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        const SInt16 id = ShownTemplate(*st);
        const int spin = static_cast<int>(nm->hdr.idFrom);
        if (id == kBuffersPage && spin == 22) StepPageField(page, 4, nm->iDelta, 0, 2048);
        else if (id == kMoviePage && spin == 25) StepPageField(page, 3, nm->iDelta, 8, 1024);
        else if (id == kMousePage && spin == 13) StepPageField(page, 12, nm->iDelta, 0, 128);
        else return FALSE;
        // A dialog procedure passes the answer to a notification through DWLP_MSGRESULT, not
        // through its return value. A nonzero answer stops the arrows from moving their own
        // position, which leaves the field as the only copy of the number.
        SetWindowLongPtrA(page, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        if (HIWORD(wparam) != BN_CLICKED) return FALSE;
        const int item = LOWORD(wparam);
        const SInt16 id = ShownTemplate(*st);
        // The page is tested before the item because ids repeat: item 13 is a swatch here, but a
        // check box on the Movie and Jukebox pages.
        if (id == kGeneralPage) {
            if (const Swatch* s = SwatchOf(item)) {
                UInt32 colour = SwatchColour(*s);
                if (PickColor(page, &colour)) {
                    SetSwatchColour(*s, colour);
                    InvalidateDlgItem(page, item);
                }
                return TRUE;
            }
        }
        if (id == kMp3Page && item == 8) {
            ChooseLameLibrary(page, st);
            return TRUE;
        }
        if (id == kMp3Page && item == 17) {
            // Auto Year shows the year an export will take.
            if (IsDlgItemChecked(page, 17)) SetDlgItemTextA(page, 16, CurrentYearText().c_str());
            return TRUE;
        }
        if (id == kPathsPage && item == 8) ChoosePathFolder(page, kKnownSoundFont, &st->vstPath, 9);
        else if (id == kPathsPage && item == 10) ChoosePathFolder(page, kKnownTempFolder, &st->audioPath, 11);
        else return FALSE;
        return TRUE;
    }
    default: return FALSE;
    }
}

// Stores the page shown, destroys it and, unless the dialog is closing, shows page `index`.
void ExchangePreferencesPage(HWND dialog, PreferencesDialogState* st, int index)
{
    // `shown` still names the old page here, even though the tab control has already moved to the
    // new one. It must not be changed until the store is done, or the controls would be read by
    // the wrong page's rules.
    if (st->page) {
        StorePage(st->page, ShownTemplate(*st), st);
        DestroyWindow(st->page);
        st->page = nullptr;
    }
    if (st->closing || index < 0 || index >= kPageCount) return;
    st->shown = index;
    // Both indexes are set before the window is created, so messages that arrive during creation
    // already find the right template in ShownTemplate.
    gLastPreferencesPage = index;
    // The page is the tab control's child, inside its display area, so that the tabs never
    // paint over it.
    HWND page = CreateDialogParamA(gAppInstance, MAKEINTRESOURCEA(kPages[index].templateId), st->tabs,
                                   PreferencesPageProc, reinterpret_cast<LPARAM>(st));
    if (!page) {
        // With no page window and `shown` at -1, the next exchange has nothing to store, and the
        // dialog can still be closed or switched to another tab.
        st->shown = -1;
        return;
    }
    st->page = page;
    RECT r{};
    GetClientRect(st->tabs, &r);
    // With FALSE, the message turns the control's full rectangle into the display area below the
    // tabs, in the control's own coordinates. Those suit the page, which is its child.
    SendMessageA(st->tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    SetWindowPos(page, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
    FillPage(page, kPages[index].templateId, st);
}

void BuildPreferencesTabs(HWND dialog, PreferencesDialogState* st)
{
    st->tabs = GetDlgItem(dialog, kTabControl);
    for (int i = 0; i < kPageCount; ++i) {
        std::string text = LoadText(kPages[i].tabText);
        TCITEMA tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = text.data();
        SendMessageA(st->tabs, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tab));
    }
    const int index = std::clamp(gLastPreferencesPage, 0, kPageCount - 1);
    SendMessageA(st->tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    // Selecting a tab by message sends no TCN_SELCHANGE, so the first page has to be shown
    // explicitly.
    ExchangePreferencesPage(dialog, st, index);
}

void RestoreSnapshot(const Snapshot& s)
{
    std::memcpy(gPreferencesRecord, s.record, sizeof s.record);
    std::memcpy(gPrefsColourBlock, s.colours, sizeof s.colours);
    gSetupSettings.transportOptions = s.transportOptions;
    gOverviewInvokeMask = s.invokeMask;
    gImageScalingQuality = s.scaling;
    gLiveUpdateWord = s.liveUpdate;
}

// An empty string is written too, as a single zero byte, so a cleared path replaces the old one.
// WriteBmidResource works from a handle made here, which is disposed afterwards.
void WriteTextRecord(const std::string& text, ResID id)
{
    Handle h = TextHandle(text);
    if (!h) return;
    WriteBmidResource(h, id, nullptr, true);
    DisposeHandle(h);
}

// Save: the data fork with the timer kind, the records of the preferences fork that the dialog
// edits, the Setup record (the thru option is one of its bits) and the window placements.
void SavePreferences(const PreferencesDialogState& st)
{
    WritePreferences(PrefU8(kPrefTimerKind));
    SaveMp3ExportSettings();
    WriteExportTags(st.tags);
    WriteTextRecord(st.vstPath, 146);
    WriteTextRecord(st.audioPath, 153);
    // Four bytes: the invoke mask, the scaling quality, then the live update word with its low
    // byte first.
    if (Handle h = NewHandleClear(4)) {
        UInt8* p = reinterpret_cast<UInt8*>(*h);
        p[0] = gOverviewInvokeMask;
        p[1] = gImageScalingQuality;
        p[2] = static_cast<UInt8>(gLiveUpdateWord);
        p[3] = static_cast<UInt8>(gLiveUpdateWord >> 8);
        WriteBmidResource(h, 150, nullptr, true);
        DisposeHandle(h);
    }
    SaveSetupResource();
    // A floating Transport's place is kept as the frame's child has it, as at quit: it goes
    // into the frame for the moment the places are taken.
    const bool floating = IsTransportFloating();
    if (floating) ToggleTransportFloating();
    SaveWindowPlacements();
    if (floating) ToggleTransportFloating();
}

// Hands the values held in the dialog state to their owners, on OK as well as on Save. It runs
// before SavePreferences so that the record written already has the corrected Sleep Timer bit and
// the input buffer size, and so that the current MP3 settings are the new ones.
void ApplyKeptValues(const PreferencesDialogState& st)
{
    GetMp3ExportSettings() = st.mp3;
    KeepExportTags(st.tags);
    // The jukebox's own toggle turns the Sleep Timer to what the page shows, with what a change
    // brings (the time display, Overall Loop, the sleep time typed).
    if (st.sleepTimerInverted) {
        if (gJukeboxPreferencesApplied) gJukeboxPreferencesApplied();
        else SetPrefU16(kPrefJukeboxOptions, static_cast<UInt16>(PrefU16(kPrefJukeboxOptions) ^ kSleepTimerBit));
    }
    if (st.undoLevels != gUndoLevels) SetUndoLevels(st.undoLevels);
    // The rings are reallocated only when the size differs, so an OK without a change leaves them
    // alone.
    if (st.inputBuffer != gMidiInputBufferSize) ReallocateMidiInputRings(st.inputBuffer);
    // Stores the size in use after the call above, not the size asked for, so the record follows
    // the global.
    SetPrefU16(kPrefMidiInputBuffer, static_cast<UInt16>(gMidiInputBufferSize));
    if (HandleText(gAlternateAudioPath) != st.audioPath) {
        if (gAlternateAudioPath) DisposeHandle(gAlternateAudioPath);
        gAlternateAudioPath = st.audioPath.empty() ? nullptr : TextHandle(st.audioPath);
    }
}

INT_PTR CALLBACK PreferencesDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<PreferencesDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: BuildPreferencesTabs(dialog, st); return TRUE;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
        if (!hdr || hdr->idFrom != static_cast<UINT_PTR>(kTabControl) || hdr->code != TCN_SELCHANGE) return FALSE;
        ExchangePreferencesPage(dialog, st, static_cast<int>(SendMessageA(st->tabs, TCM_GETCURSEL, 0, 0)));
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (HIWORD(wparam) != BN_CLICKED) return FALSE;
        if (item == IDOK || item == kSaveButton) {
            st->closing = true;
            // The index -1 stores and destroys the last page without opening another. This has to
            // happen before EndDialog, while the controls can still be read.
            ExchangePreferencesPage(dialog, st, -1);
            EndDialog(dialog, item);
            return TRUE;
        }
        if (item == IDCANCEL) {
            // The page is destroyed without being stored. Pages left earlier have already written
            // to the live values, and RunPreferencesDialog undoes those from its snapshot.
            if (st->page) DestroyWindow(st->page);
            st->page = nullptr;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

// ---- The colour chooser ------------------------------------------------------------------------------

struct ColourState {
    UInt32 colour;
};

// Items 3, 4 and 5 hold red, green and blue, placed in the low, middle and next byte. Typed 255,
// 128 and 0 give 0x0080FF, and numbers outside 0 to 255 are clamped, so one component cannot spill
// into another.
UInt32 TypedColour(HWND d)
{
    UInt32 c = 0;
    for (int i = 0; i < 3; ++i) c |= static_cast<UInt32>(std::clamp<SInt32>(GetDlgItemSigned(d, 3 + i), 0, 255)) << (8 * i);
    return c;
}

INT_PTR CALLBACK ColourDialogProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<ColourState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < 3; ++i) SetDlgItemSigned(d, static_cast<SInt32>((st->colour >> (8 * i)) & 0xFF), 3 + i);
        return TRUE;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (!item || item->CtlID != 6) return FALSE;
        DrawSwatch(item, TypedColour(d));
        return TRUE;
    }
    case WM_COMMAND:
        if (HIWORD(wparam) == EN_CHANGE) {
            // The sample has no colour of its own: a repaint makes WM_DRAWITEM read the three
            // fields again, so it follows the typing.
            InvalidateDlgItem(d, 6);
            return TRUE;
        }
        return EndOnOkOrCancel(d, wparam, [&] { st->colour = TypedColour(d); });
    default: return FALSE;
    }
}

}  // namespace

// For display only: the break goes into the shown text and never into the stored path. A path of
// 50 characters becomes lines of 40 and 10; there is one break at most, so the second line takes
// all that remains.
std::string PathDisplayText(const std::string& path)
{
    if (path.size() <= 40) return path;
    return path.substr(0, 40) + "\n" + path.substr(40);
}

// Negative input is turned into 0 before the cast, which would otherwise make it a huge number and
// give the largest size instead of the smallest.
UInt32 MidiInputBufferFromTyped(SInt32 typed) { return CheckMidiInputBufferSize(typed < 0 ? 0 : static_cast<UInt32>(typed)); }

// Packs the button and its switch into one signed number. Button 4 is stored as 2 when on and as
// -3 when off; the extra -1 keeps button 2, whose value is 0, distinct when off (-1). Buttons 0
// and 1 are taken as 2, and 128 gives the top value 126.
SInt16 EncodeScrollButton(SInt32 button, bool on)
{
    const SInt32 v = std::clamp<SInt32>(button - 2, 0, 126);
    return static_cast<SInt16>(on ? v : -v - 1);
}

// The exact inverse of EncodeScrollButton for buttons 2 to 128: a stored -3 gives -(-3 + 1) + 2 =
// 4 with the switch off.
void DecodeScrollButton(SInt16 stored, SInt32* button, bool* on)
{
    *on = stored >= 0;
    *button = (stored >= 0 ? stored : -(stored + 1)) + 2;
}

// Brings the global that note names depend on into step with the General page's radio pair. It
// must be called after the record's display options change, since the record alone does not affect
// it.
void ApplyDisplayOptions() { gMiddleCIsC4 = (PrefU8(kPrefDisplayOptions) & 0x04) != 0; }

// Works on a copy, so the caller's colour changes only when OK is chosen; any other result returns
// false and leaves it alone.
bool PickColor(HWND, UInt32* colour)
{
    ColourState st{*colour};
    if (RunModalDialog(kColorTemplate, ColourDialogProc, &st) != IDOK) return false;
    *colour = st.colour;
    return true;
}

void RunPreferencesDialog()
{
    PreferencesDialogState st;
    std::memcpy(st.snapshot.record, gPreferencesRecord, sizeof st.snapshot.record);
    std::memcpy(st.snapshot.colours, gPrefsColourBlock, sizeof st.snapshot.colours);
    st.snapshot.transportOptions = gSetupSettings.transportOptions;
    st.snapshot.invokeMask = gOverviewInvokeMask;
    st.snapshot.scaling = gImageScalingQuality;
    st.snapshot.liveUpdate = gLiveUpdateWord;
    st.undoLevels = gUndoLevels;
    st.inputBuffer = gMidiInputBufferSize;
    st.vstPath = StoredVstPath();
    st.audioPath = HandleText(gAlternateAudioPath);
    st.mp3 = GetMp3ExportSettings();
    st.tags = ReadExportTags();
    const INT_PTR result = RunModalDialog(kPreferencesTemplate, PreferencesDialogProc, &st);
    // Any result other than OK or Save counts as Cancel, including a dialog that could not be
    // opened, and the live values go back to the snapshot.
    if (result != IDOK && result != kSaveButton) {
        RestoreSnapshot(st.snapshot);
        return;
    }
    ApplyKeptValues(st);
    if (result == kSaveButton) SavePreferences(st);
    // These calls come after the values are final and serve OK and Save alike: the record and the
    // Setup settings are plain data, and the note names, the input port and the Sequence window
    // take up the changes only here.
    ApplyDisplayOptions();
    SyncInputPortOption();
    RedrawSequenceWindow();
}
