/*
 * Runs the Jukebox window: a virtual list of songs, the transport buttons, a position slider, a
 * search field and pop-up menus, which all show or change the one list in gJukebox. Buttons, keys,
 * header clicks and the options menu end as a number given to JukeboxCommand, which changes the
 * list or the player and then calls RefreshList and RefreshTime to show the result. A timer of 100
 * ms, started when the window is first shown, notices the end of a song and keeps the time
 * running. CreateJukeboxWindow has to come before LoadJukeboxState, and SaveJukeboxState has to
 * run while the window still exists, because the column widths, the search text and the shuffle
 * state are read back from its controls.
 */
#include "media/JukeboxWindow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "audio/MixerValues.h"
#include "media/JukeboxFiles.h"
#include "media/JukeboxList.h"
#include "media/JukeboxPlayer.h"
#include "media/JukeboxPreset.h"
#include "media/JukeboxScan.h"
#include "media/JukeboxTags.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "songdb/MixerTable.h"
#include "shell/CurrentDocument.h"
#include "plugins/mixer/MixerWindow.h"
#include "plugins/MixerOperations.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/PowrProf.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/DragSource.h"
#include "shell/DropTarget.h"
#include "shell/ErrorReporter.h"
#include "shell/FrameWindow.h"
#include "shell/FileAliases.h"
#include "shell/HelpTags.h"
#include "shell/MenuBar.h"
#include "shell/ModifierKeys.h"
#include "shell/PreferencesDialog.h"
#include "shell/Preferences.h"
#include "shell/RecentFiles.h"
#include "shell/SearchFields.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/ExplorerReveal.h"
#include "songdb/KnownFiles.h"
#include "songdb/Playlists.h"

namespace fs = std::filesystem;

namespace {

// These ids double as command numbers: JukeboxProc hands a clicked control's id straight to
// JukeboxCommand. So 41, 42 and 45 here equal kCommandOptions, kCommandSearch and kCommandSlider
// below, and a new control must not take a number that is already a command. Previous to Next must
// stay consecutive, since JukeboxHelpTag counts from kItemPrevious.
enum : SInt16 {
    kItemPrevious = 3,
    kItemPlay = 4,
    kItemStop = 5,
    kItemFastForward = 6,
    kItemNext = 7,
    kItemShuffle = 8,
    kItemPresetMenu = 9,
    kItemList = 10,
    kItemPosition = 12,
    kItemTime = 13,
    kItemOutput = 16,
    kItemOptions = 41,
    kItemSearchPlace = 42,
    kItemSlider = 45,
    kItemSearch = 707,
};
// The commands share one range of numbers with the control ids above. Those from 1000 on belong to
// no control of this window; they come from the keyboard or from other callers of JukeboxCommand.
enum : SInt16 {
    kCommandHeader = 30,     // 30..40: a column header was clicked
    kCommandOptions = 41,
    kCommandSearch = 42,
    kCommandClearSearch = 44,
    kCommandSlider = 45,
    kCommandRemoveMarked = 1000,
    kCommandPlayMarked = 1001,
    kCommandSelect = 1002,
    kCommandSelectAll = 1003,
    kCommandTypeAhead = 1004,
};
// The option bits live in this one 16-bit preference and nowhere else: Option reads it anew at
// each call and SetOption rewrites it with a single bit changed, so there is no second copy to
// keep in step.
constexpr Size kPrefJukeboxOptions = 321;
// The Sleep Timer's time in seconds, as its preferences page keeps it.
constexpr Size kPrefJukeboxSleep = 323;
constexpr UINT_PTR kJukeboxTimer = 567;
// Strings 1 to 11 of this list are the column titles and 12 to 16 the names of the five options.
// The timer's equal number has nothing to do with it.
constexpr SInt16 kColumnStrings = 567;
// Strings 1 to 9 are the fixed items of the preset menu; a string "-" becomes a separator but
// still uses up its number.
constexpr SInt16 kPresetMenuStrings = 568;
// Menu ids from here on stand for preset files and recent folders. It must stay above the nine
// fixed items, or PresetMenu would take a file for a command.
constexpr SInt16 kFirstPresetItem = 11;
constexpr SInt16 kContextStrings = 180;
constexpr SInt16 kHelpTagStrings = 191;
constexpr SInt16 kNowPlayingBitmap = 4001;
// The id only has to differ from those of the other items; the item is recognised by its place in
// the menu, kContextConvertOgg.
constexpr UINT_PTR kOggConversionItemId = 0x7F14;
// Wide enough for the titles in the list's font.
constexpr int kDefaultWidths[kJukeboxColumnCount] = {34, 117, 120, 44, 120, 64, 64, 44, 54, 54, 60};
constexpr int kAlignments[kJukeboxColumnCount] = {LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_LEFT,
                                                  LVCFMT_CENTER, LVCFMT_CENTER, LVCFMT_CENTER, LVCFMT_RIGHT,
                                                  LVCFMT_RIGHT, LVCFMT_CENTER};
// The order is that of the option items in the options menu: item 13 is index 0 and item 17, the
// Sleep Timer, index 4. The names in the string list follow the same order, so all three have to
// change together.
constexpr UInt16 kOptionBits[5] = {kJukeboxReverseSort, kJukeboxAutoSize, kJukeboxOverallLoop, kJukeboxHighlightPlaying,
                                   kJukeboxSleepTimer};

// The window's one record. gJukeboxWindow points to it from CreateJukeboxWindow until WM_DESTROY
// and is null otherwise, which is how the rest of the code knows whether there is a window.
WindowRecord gRecord;
// Column widths (0 hides a column) and the row colours are kept up to date here. The shuffle
// state, sort column, current song and options are those last loaded; CurrentSettings fetches
// their present values when something is saved.
JukeboxSettings gSettings;
// What the time text shows: 0 the current song's elapsed time, 1 the time played since the list
// started, 2 the length of the whole list, 3 the time left.
SInt32 gDisplayMode = 0;
double gTotalSeconds = 0;     // played since the list started, before the current song
std::string gCurrentPreset;   // the preset file the list came from; empty when from a folder
std::string gCurrentFolder;
// Filled by RebuildPresetList, in the order of the menu. A preset's menu id is its index here plus
// kFirstPresetItem, so the list must not be rebuilt between showing the menu and acting on the
// choice.
std::vector<std::string> gPresetPaths;
// While set, RefreshTime does nothing; otherwise the timer would pull the slider's thumb and the
// time text back to the playing position under the user's hand.
bool gSliderDragging = false;
// The text last written to the time field. The timer asks for a refresh ten times a second, and
// comparing with this saves rewriting a field that has not changed.
std::string gLastTimeText;
// While set, JukeboxProc leaves the list control's notifications unanswered, so that no paint, key
// or click works on gJukebox while songs are being added to it.
bool gLoading = false;
bool gFolderPending = false;  // the remembered folder is loaded when the window first shows
constexpr ResID kLastFolderRecord = 160;
// The mixer strip the jukebox plays through, kept with the preferences (a big-endian index).
constexpr ResID kOutputRecord = 165;

// Null before the window is created and after it is destroyed. Functions that can be called from
// outside at such a time test this, or the null Item, first.
HWND Window() { return gJukeboxWindow ? gJukeboxWindow->window : nullptr; }
void ApplyListColours();
void FillJukeboxOutputMenu();
HWND Item(SInt16 id) { return Window() ? GetDlgItem(Window(), id) : nullptr; }

UInt16 Options() { return PrefU16(kPrefJukeboxOptions); }
bool Option(UInt16 bit) { return (Options() & bit) != 0; }
void SetOption(UInt16 bit, bool on)
{
    SetPrefU16(kPrefJukeboxOptions, static_cast<UInt16>(on ? Options() | bit : Options() & ~bit));
}

// The toolbox gives a Pascal string, whose first byte is the length: the bytes 3, A, B, C become
// "ABC". The buffer starts zeroed, so if nothing is filled in the result is an empty text.
std::string IndexedString(SInt16 list, SInt16 index)
{
    Str255 text{};
    GetIndString(text, list, index);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

bool Shuffled() { return IsDlgButtonChecked(Window(), kItemShuffle) == BST_CHECKED; }

// Takes the four bytes from the highest down: 0x4D503320 gives "MP3 ". A byte that cannot be
// printed becomes a space, so the result has four characters whatever the code is.
std::string FourChars(OSType t)
{
    std::string s;
    for (int i = 3; i >= 0; --i) {
        const char c = static_cast<char>((t >> (8 * i)) & 0xFF);
        s += std::isprint(static_cast<unsigned char>(c)) ? c : ' ';
    }
    return s;
}

// The value counts 100-nanosecond steps from the start of 1601. Dividing by 10,000,000 gives
// seconds, and 11,644,473,600 seconds lie between 1601 and 1970, where time_t starts:
// 116444736000000000 becomes 0, the first moment of 1970 in UTC. The date is shown in local time.
// Zero or less counts as no date and gives an empty text.
std::string FormatFileTime(SInt64 fileTime)
{
    if (fileTime <= 0) return "";
    const time_t t = static_cast<time_t>(fileTime / 10000000LL - 11644473600LL);
    struct tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%y", &local);
    return text;
}

std::string FormatSize(SInt32 size)
{
    // Read as unsigned, so a size from 2 GB up to 4 GB, negative as an SInt32, still comes out
    // right.
    const auto bytes = static_cast<UInt32>(size);
    char text[32];
    // The limits are strict, so exactly 1048576 bytes still goes to the next branch and reads
    // "1024KB", and exactly 1024 bytes reads "1024".
    if (bytes > 1048576) {
        // Adding half a megabyte before dividing rounds to the nearest tenth: 1572864 bytes give
        // 16252928 / 1048576 = 15, shown as "1.5MB". The product needs 64 bits, as ten times a
        // size above about 429 million no longer fits in 32.
        const UInt32 tenths = static_cast<UInt32>((static_cast<UInt64>(bytes) * 10 + 524288) / 1048576);
        // A whole number of megabytes drops its decimal: 2097152 bytes give 20 tenths and read
        // "2MB".
        if (tenths % 10) std::snprintf(text, sizeof text, "%u.%uMB", tenths / 10, tenths % 10);
        else std::snprintf(text, sizeof text, "%uMB", tenths / 10);
    } else if (bytes > 1024)
        std::snprintf(text, sizeof text, "%uKB", (bytes + 512) / 1024);
    else
        std::snprintf(text, sizeof text, "%u", bytes);
    return text;
}

// With Auto Size Columns every visible column fits its title and cells (without songs only the
// last column its title), and the widths chosen are kept as the columns' own.
void ApplyColumnWidths()
{
    HWND list = Item(kItemList);
    if (!list) return;
    const bool autoSize = Option(kJukeboxAutoSize);
    for (int c = 0; c < kJukeboxColumnCount; ++c) {
        SInt32 width = gSettings.columnWidths[c];
        // A width of 0 marks a hidden column, and automatic sizing must pass it by or the column
        // would come back into view.
        if (autoSize && width > 0 && (gJukebox.visible > 0 || c == kJukeboxColumnFileType)) width = LVSCW_AUTOSIZE_USEHEADER;
        // The message takes the width in the low 16 bits, so the negative code for automatic
        // sizing is cut to a word first: -2 goes out as 0xFFFE. Real widths pass unchanged.
        SendMessageA(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), static_cast<LPARAM>(static_cast<WORD>(width)));
        // The control has replaced the automatic code by a real width, which is read back at once.
        // From then on gSettings holds a pixel width that still works after the option is switched
        // off.
        if (autoSize && gSettings.columnWidths[c] > 0)
            gSettings.columnWidths[c] = static_cast<SInt32>(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    }
}

// The control holds no songs; it is told how many rows there are and asks for each cell's text
// through ListNotify. Any change to gJukebox's order, marks, current song or visible count
// therefore shows only after this call. It also brings the position text and the Play button into
// line with the list and the player.
void RefreshList()
{
    HWND list = Item(kItemList);
    if (!list) return;
    SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(std::max<SInt32>(0, gJukebox.visible)), 0);
    // The marks in gJukebox are the real selection, and CustomDrawRow paints them. The control is
    // given just the first marked row as its own selected and focused one.
    const SInt32 marked = FirstMarkedPosition(gJukebox);
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    if (marked >= 0 && marked < gJukebox.visible) SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(marked), reinterpret_cast<LPARAM>(&state));
    InvalidateRect(list, nullptr, FALSE);
    SetDlgItemTextA(Window(), kItemPosition, FormatPositionText(gJukebox).c_str());
    CheckDlgButton(Window(), kItemPlay, gJukeboxPlayState == kJukeboxPlaying ? BST_CHECKED : BST_UNCHECKED);
}

// A position outside the shown rows is ignored, so callers can pass gJukebox.current or a search
// result without testing for -1.
void ShowRow(SInt32 position)
{
    if (HWND list = Item(kItemList); list && position >= 0 && position < gJukebox.visible)
        SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(position), FALSE);
}

// The length in the song's list entry, not one asked of the player. 0 means that there is no
// current song or that its length is not known; RefreshTime tests for it before dividing.
double CurrentSongSeconds()
{
    const SInt32 i = gJukebox.current >= 0 ? EntryOfPosition(gJukebox, gJukebox.current) : -1;
    if (i < 0 || i >= EntryCount(gJukebox)) return 0;
    const JukeboxEntry& e = gJukebox.entries[static_cast<size_t>(i)];
    return e.minutes * 60.0 + e.seconds;
}

// Builds the text for gDisplayMode without changing anything, so the timer can call it freely and
// compare the result with the text shown.
std::string TimeText()
{
    const double elapsed = JukeboxElapsedSeconds();
    switch (gDisplayMode) {
    case 1: return FormatJukeboxTime(gTotalSeconds + elapsed, false, false);
    case 2: return FormatJukeboxTime(TotalListSeconds(gJukebox), true, true);
    case 3: {
        // While a sleep time is set, only the songs that start before it are counted; each
        // counted song adds the half second a song change takes.
        double left = 0;
        SInt32 counted = 0;
        for (SInt32 p = std::max<SInt32>(0, gJukebox.current); p < gJukebox.visible; ++p) {
            // The test comes before the song is added, so the song during which the sleep time
            // runs out is counted whole. With 600 seconds and songs of 250, the sum goes 250, 500,
            // 750 and the walk ends before the fourth.
            if (gJukeboxSleepSeconds > 0 && left >= gJukeboxSleepSeconds) break;
            const JukeboxEntry& e = gJukebox.entries[static_cast<size_t>(EntryOfPosition(gJukebox, p))];
            left += e.minutes * 60.0 + e.seconds;
            ++counted;
        }
        left += counted / 2;
        // The walk counted the current song in full, so the part already heard comes off. It is
        // capped at the song's listed length: a song that runs longer than listed must not take
        // time from those after it.
        left -= std::min(elapsed, CurrentSongSeconds());
        const std::string text = FormatJukeboxTime(left, true, true);
        // "SL " marks the time as one that ends in sleep. With the overall loop on, the list has
        // no end to sleep at, so the mark is left off.
        return Option(kJukeboxSleepTimer) && !Option(kJukeboxOverallLoop) ? "SL " + text : text;
    }
    default: return FormatJukeboxTime(elapsed, false, false);
    }
}

// With force set, the text is written even if it equals the last one. Callers need this after a
// change of song or after dragging the slider, when the field shows something else than
// gLastTimeText says.
void RefreshTime(bool force)
{
    if (!Window() || gSliderDragging) return;
    const std::string text = TimeText();
    if (force || text != gLastTimeText) {
        gLastTimeText = text;
        SetDlgItemTextA(Window(), kItemTime, text.c_str());
    }
    const double length = CurrentSongSeconds();
    // The slider runs from 0 to 100: 45 seconds into a song of 180 puts it at 25. The cap holds
    // the thumb at the end when a song plays past its listed length.
    const int percent = length > 0 ? static_cast<int>(std::min(100.0, JukeboxElapsedSeconds() * 100.0 / length)) : 0;
    SendMessageA(Item(kItemSlider), TBM_SETPOS, TRUE, percent);
}

// A cancelled dialog is an ordinary outcome, so its code and -4 raise no message. Menu actions can
// hand their result here without sorting it out first.
void ReportUnlessSilent(OSErr err)
{
    if (err != noErr && err != userCanceledErr && err != -4) ReportError(err);
}

// Starts or resumes the song at a position in the play order. The old position and the seconds
// played are read before PlayJukeboxEntry, since starting another song moves both. The window is
// refreshed even after a failure, and the error comes last, so that the message appears over an
// up-to-date list.
void Play(SInt32 position)
{
    const SInt32 before = gJukebox.current;
    const double played = JukeboxElapsedSeconds();
    // Resuming the paused song goes on from its elapsed time. Adding that time to gTotalSeconds as
    // well would count it twice, because TimeText adds the elapsed time itself.
    const bool resumed = gJukeboxPlayState == kJukeboxPaused && position == before;
    const OSErr err = PlayJukeboxEntry(gJukebox, position);
    if (before >= 0 && !resumed) gTotalSeconds += played;
    // The selection moves only once the song has really started; after an error the user's marks
    // stay as they were.
    if (err == noErr) MarkOnlyPosition(gJukebox, position);
    ShowRow(position);
    RefreshList();
    RefreshTime(true);
    ReportUnlessSilent(err);
}

void Stop()
{
    gJukeboxUserStop = -128;
    // Stop keeps the song's place: Play goes on from there.
    if (gJukeboxPlayState == kJukeboxPlaying) PauseJukebox();
    // Stop also ends fast forward. Speed and button are reset together, or the button would look
    // pressed while the next Play runs at normal speed.
    SetJukeboxSpeed(1.0f);
    CheckDlgButton(Window(), kItemFastForward, BST_UNCHECKED);
    RefreshList();
    RefreshTime(true);
}

}  // namespace

// The call that suspends the machine is made through this pointer, so another function with the
// same parameters can be put in its place. It starts out as the system's own SetSuspendState.
BOOL (*gJukeboxSuspend)(BOOL, BOOL, BOOL) = SetSuspendState;

// Reads back the strip index written by SaveJukeboxOutput. strip stays -1 when there is no
// preferences file, no record or one shorter than four bytes, and the output is then left alone.
// The menu is filled in any case.
void RestoreJukeboxOutput()
{
    SInt32 strip = -1;
    if (UsePrefsResFile()) {
        if (Handle h = Get1Resource(FourCharCode("BMID"), kOutputRecord)) {
            if (*h && GetHandleSize(h) >= 4) {
                const auto* b = reinterpret_cast<const UInt8*>(*h);
                // Highest byte first: the bytes 0, 0, 0, 5 give strip 5. The first byte is widened
                // to UInt32 before the shift, since a byte of 128 or more moved up by 24 would not
                // fit in a signed int.
                strip = static_cast<SInt32>(static_cast<UInt32>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
            }
            ReleaseResource(h);
        }
        // Goes back from the preferences to the program's own resources, and only when the switch
        // to the preferences succeeded.
        UseAppResFile();
    }
    // A strip that is gone, or that plays no audio any more, leaves the output as it is.
    if (strip >= 0 && static_cast<UInt32>(strip) < gMainChannelCount) SetJukeboxOutputStrip(strip);
    FillJukeboxOutputMenu();
}

// Pauses the song before the machine is suspended. The option has to be read before it is cleared
// near the end; clearing it makes the timer work once, so that the song does not lead to another
// sleep after the wake.
void JukeboxGoesToSleep()
{
    Stop();
    if (Option(kJukeboxSleepTimer)) {
        // SendMessage returns after the main window has dealt with the message, so whatever it
        // does to prepare for sleep is finished before the suspend request goes out.
        if (gMainWindow) SendMessageA(gMainWindow, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        // The program hears nothing of the wake from the login manager: the resume is told here,
        // once the request has been answered or refused.
        gJukeboxSuspend(FALSE, FALSE, FALSE);
        if (gMainWindow) SendMessageA(gMainWindow, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    }
    SetCurrentPosition(gJukebox, gJukebox.current);
    SetOption(kJukeboxSleepTimer, false);
    RefreshList();
    RefreshTime(true);
}

namespace {

// ---- The output ------------------------------------------------------------------------------

// "Show output channel in Mixer", a line, then every main strip that plays through an audio
// driver by its name (the item's data: the strip's index), the current strip chosen.
void FillJukeboxOutputMenu()
{
    HWND combo = Item(kItemOutput);
    if (!combo) return;
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Show output channel in Mixer"));
    // The first two rows carry -1 instead of a strip index, so ChooseJukeboxOutput cannot mistake
    // them for an output.
    SendMessageA(combo, CB_SETITEMDATA, 0, -1);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("--"));
    SendMessageA(combo, CB_SETITEMDATA, 1, -1);
    const SInt32 current = FindJukeboxOutputStrip();
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        if (!c || !GetChannelAudioDriver(c)) continue;
        const std::string name(reinterpret_cast<const char*>(c->name + 1), std::min<size_t>(c->name[0], 15));
        const LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        // Rows and strips do not run in parallel, because strips without an audio driver are
        // skipped. The index is therefore stored with the row, at the place the control reported
        // for it.
        SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
        // If the present output is not among the rows, nothing is selected and the box stays
        // blank.
        if (static_cast<SInt32>(i) == current) SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
}

// Writes the strip index as four bytes, highest first, the form RestoreJukeboxOutput reads: strip
// 5 becomes 0, 0, 0, 5. The first byte of the record's name, 0x0E, is its length of 14. Without
// memory for the handle, the earlier record stays.
void SaveJukeboxOutput()
{
    Handle h = NewHandle(4);
    if (!h) return;
    const auto v = static_cast<UInt32>(gJukeboxOutput.strip);
    const UInt8 bytes[4] = {static_cast<UInt8>(v >> 24), static_cast<UInt8>(v >> 16), static_cast<UInt8>(v >> 8), static_cast<UInt8>(v)};
    std::memcpy(*h, bytes, 4);
    WriteBmidResource(h, kOutputRecord, reinterpret_cast<ConstStr255Param>("\x0E" "Jukebox Output"), true);
    DisposeHandle(h);
}

// The strip is made the current channel before the mixer is brought up, so the mixer opens on it.
// Nothing happens while the jukebox has no output strip.
void ShowOutputStripInMixer()
{
    const SInt32 strip = FindJukeboxOutputStrip();
    if (strip < 0) return;
    gCurrentChannel = static_cast<UInt32>(strip);
    ShowChannelStrip();
    ShowWindowOfMenuItem(10);
    InvalidateMixerWindow();
}

// Row 0 is an action and row 1 a mere line; from row 2 on the rows are outputs. The refill at the
// end puts the selection back on the real output, which matters after row 0 or 1, neither of which
// is one.
void ChooseJukeboxOutput()
{
    HWND combo = Item(kItemOutput);
    const LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (sel == 0) ShowOutputStripInMixer();
    // With nothing selected, sel is negative and not a valid row to ask about, so row 0 is asked
    // instead. The test of sel below keeps that answer from being used.
    const auto strip = static_cast<SInt32>(SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(std::max<LRESULT>(sel, 0)), 0));
    if (sel >= 2 && strip >= 0) {
        SetJukeboxOutputStrip(strip);
        SaveJukeboxOutput();
    }
    FillJukeboxOutputMenu();
}

// ---- Presets and folders ---------------------------------------------------------------------

void RebuildPresetList()
{
    gPresetPaths.clear();
    std::error_code ec;
    const fs::path folder(JukeboxPresetsFolder());
    if (!fs::is_directory(folder, ec)) return;
    // Two levels deep, in name order.
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Things directly in the folder have depth 0. A folder at depth 0 is entered, one at depth
        // 1 is not: "Rock/Party.mjp" is listed, "Rock/Old/Party.mjp" is not.
        if (it.depth() >= 1 && it->is_directory(ec)) it.disable_recursion_pending();
        if (it->is_regular_file(ec) && it->path().extension() == ".mjp") gPresetPaths.push_back(it->path().string());
    }
    std::sort(gPresetPaths.begin(), gPresetPaths.end());
}

std::vector<std::string> RecentFolders()
{
    std::vector<std::string> out;
    for (SInt32 i = 0; i < RecentEntryCount(&gRecentJukebox); ++i) {
        FSSpec spec{};
        OSErr err = noErr;
        Str255 text{};
        if (GetRecentEntryName(RecentEntryAt(&gRecentJukebox, i), &err, &spec, text, false) && err == noErr)
            out.push_back(toolbox::SpecPath(&spec));
    }
    return out;
}

// Shows freshly loaded settings. The options must already be in the preferences when this runs,
// since ApplyColumnWidths looks up Auto Size Columns there and not in gSettings. The check box is
// set here because Shuffled reads it back as the truth.
void ApplySettingsToWindow()
{
    CheckDlgButton(Window(), kItemShuffle, gSettings.shuffled ? BST_CHECKED : BST_UNCHECKED);
    ApplyColumnWidths();
    ApplyListColours();
    RefreshList();
    RefreshTime(true);
}

// Gathers what a preset or the state file should hold. Widths come from the control, so columns
// the user dragged are saved as they look; if there is no list, those in gSettings stand. The
// colours are already current in gSettings.
JukeboxSettings CurrentSettings()
{
    JukeboxSettings s = gSettings;
    s.shuffled = Shuffled();
    s.sortColumn = gJukebox.sortColumn;
    s.current = gJukebox.current;
    s.options = Options();
    HWND list = Item(kItemList);
    for (int c = 0; list && c < kJukeboxColumnCount; ++c)
        s.columnWidths[c] = static_cast<SInt32>(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    char search[256] = "";
    GetWindowTextA(Item(kItemSearch), search, sizeof search);
    s.searchText = search;
    return s;
}

// Called for the save dialog opened by SavePreset, with the file the user chose. The ending is
// compared exactly: "Party" becomes "Party.mjp", and "Party.v2" becomes "Party.v2.mjp". The list
// takes on its new name only after a successful write.
OSErr WritePresetChoice(FSSpec* result, SaveChoiceContext*)
{
    std::string path = toolbox::SpecPath(result);
    if (fs::path(path).extension() != ".mjp") path += ".mjp";
    const OSErr err = WriteJukeboxPresetFile(path, gJukebox, CurrentSettings());
    if (err == noErr) {
        // The list now comes from this preset, not from the folder it was scanned from.
        gCurrentPreset = path;
        gCurrentFolder.clear();
    }
    return err;
}

// The name the list goes by: its preset's or its folder's.
std::string ListName()
{
    return !gCurrentPreset.empty() ? fs::path(gCurrentPreset).stem().string()
           : !gCurrentFolder.empty() ? fs::path(gCurrentFolder).filename().string()
                                     : std::string("Jukebox");
}

// Save writes over the preset the list came from without asking; Save As, or a list with no
// preset, goes through the dialog and WritePresetChoice. The changed flag is cleared only on
// success, so Save stays available after an error or a cancelled dialog.
OSErr SavePreset(bool saveAs)
{
    // A list that came from a folder has no preset file yet.
    if (!saveAs && !gCurrentPreset.empty()) {
        const OSErr err = WriteJukeboxPresetFile(gCurrentPreset, gJukebox, CurrentSettings());
        if (err == noErr) gJukebox.changed = false;
        return err;
    }
    std::error_code ec;
    fs::create_directories(JukeboxPresetsFolder(), ec);
    FSSpec folder{}, result{};
    toolbox::SpecFromPath(JukeboxPresetsFolder(), &folder);
    // A Str255 holds 255 characters at most, with the length in one byte. Cutting the name to 250
    // leaves room for the four of ".mjp".
    std::string name = ListName().substr(0, 250) + ".mjp";
    Str255 defaultName{};
    defaultName[0] = static_cast<UInt8>(name.size());
    std::memcpy(defaultName + 1, name.data(), name.size());
    const OSType type = kJukeboxPresetType;
    const OSErr err = ChooseFileToSaveThen(&type, 1, kKnownSavePreset, defaultName, &result, &folder, kKnownSavePreset,
                                           WritePresetChoice, nullptr);
    if (err == noErr) {
        gJukebox.changed = false;
        RebuildPresetList();
    }
    return err;
}

// Replaces the list with the one in a preset file. Playback stops first, because the entries and
// positions the player works from are about to be replaced.
OSErr LoadPreset(const std::string& path)
{
    StopJukeboxPlayback();
    const OSErr err = ReadJukeboxPresetFile(path, &gJukebox, &gSettings, Options());
    // This result is answered with a beep alone: the list keeps its present name, and the caller
    // has nothing more to report.
    if (err == -1) {
        MessageBeep(0);
        return noErr;
    }
    // After ioErr the load goes on with what could be read, and the error is still returned at the
    // end for the user to see. Other errors leave at once, before the list takes the preset's
    // name.
    if (err != noErr && err != ioErr) return err;
    gCurrentPreset = path;
    gCurrentFolder.clear();
    // Option looks in the preferences, so the preset's options have to be stored there before
    // ApplySettingsToWindow uses them.
    SetPrefU16(kPrefJukeboxOptions, gSettings.options);
    SetWindowTextA(Item(kItemSearch), "");
    // Songs hidden when the preset was saved stay hidden: the file keeps their flags.
    ValidatePlayOrder(gJukebox);
    MarkOnlyPosition(gJukebox, gJukebox.current);
    ApplySettingsToWindow();
    ShowRow(gJukebox.current);
    return err;
}

// Scans a folder into the list. With replace, the folder becomes the list's source, the songs are
// sorted anew and no song is current; without it, the songs join those already there and the list
// keeps its name and its playing song. The folder enters the recent ones only after a successful
// scan.
OSErr LoadFolder(const std::string& folder, bool replace, SInt64 threshold)
{
    gLoading = true;
    const bool wasPlaying = gJukeboxPlayState == kJukeboxPlaying;
    if (replace) StopJukeboxPlayback();
    const OSErr err = LoadJukeboxFolder(gJukebox, folder, replace, threshold);
    // Cleared before the error test, so that no way out of the function leaves the list deaf to
    // its notifications.
    gLoading = false;
    if (err != noErr) return err;
    if (replace) {
        SortPlayOrder(gJukebox, Shuffled(), Option(kJukeboxReverseSort));
        // folder can be gCurrentFolder itself, when the remembered folder is loaded; the
        // assignment then changes nothing.
        gCurrentFolder = folder;
        gCurrentPreset.clear();
        // The position of the old list means nothing in the new one. With -1, Play starts at the
        // first row.
        gJukebox.current = -1;
    }
    FSSpec spec{};
    if (toolbox::SpecFromPath(folder, &spec) == noErr) AddRecentFile(&spec, &gRecentJukebox, nullptr);
    (void)wasPlaying;
    RefreshList();
    RefreshTime(true);
    return noErr;
}

// The list is replaced by the songs of a playlist, in the playlist's order. A playlist that
// cannot be read leaves the list as it was. A song that cannot be added is named in the error.
OSErr ImportPlaylist()
{
    std::vector<std::string> paths;
    // The playlist is chosen and read before anything is touched, so a cancelled dialog does not
    // even interrupt the song.
    if (const OSErr err = ChoosePlaylistSongs(&paths); err != noErr) return err;
    StopJukeboxPlayback();
    gLoading = true;
    ClearJukeboxList(gJukebox);
    // Column 0 stands for the list's own order. With another sort column the list would claim an
    // order that the playlist's songs do not have.
    gJukebox.sortColumn = 0;
    std::string failed;
    const OSErr err = AddPlaylistSongs(gJukebox, paths, &failed);
    gLoading = false;
    gCurrentPreset.clear();
    gCurrentFolder.clear();
    gJukebox.changed = true;
    SetWindowTextA(Item(kItemSearch), "");
    RefreshList();
    RefreshTime(true);
    if (err != noErr) {
        Str255 name{};
        // The length byte of a Pascal string ends at 255, so a longer path is cut there.
        name[0] = static_cast<UInt8>(std::min<size_t>(failed.size(), 255));
        std::memcpy(name + 1, failed.data(), name[0]);
        ReportErrorNamingFile(err, name);
    }
    // The error has been shown with the song's name already. Returning it would make PresetMenu
    // report it a second time.
    return noErr;
}

// The folder chosen with Select Folder... is kept in the preferences, for Remember Last Folder.
void StoreLastFolder(const FSSpec* folder)
{
    // The folder is stored as an alias, which LoadJukeboxState resolves at the next start. If none
    // can be made, the earlier record stays.
    AliasHandle alias = nullptr;
    if (NewAliasWithShortPath(folder, &alias) != noErr || !alias) return;
    WriteBmidResource(reinterpret_cast<Handle>(alias), kLastFolderRecord, reinterpret_cast<ConstStr255Param>("\x02" "JB"), true);
    DisposeHandle(reinterpret_cast<Handle>(alias));
}

// The numbers are those of the preset menu: 7 replaces the list, while 8 and 9 add to it. The
// threshold handed to the scan is 0 for item 7, 1 for item 8 and the newest modification time in
// the list for item 9. Only item 7 changes the remembered folder.
OSErr ChooseAndLoadFolder(SInt16 item)
{
    FSSpec spec{};
    if (const OSErr err = ChooseFolder(&spec, kKnownJukeboxFolder); err != noErr) return err == -4 ? noErr : err;
    // Slashes at the end are taken off, because ListName would get an empty file name from
    // "Music/" and PresetMenu compares the path as text to tick the current folder. A lone "/" is
    // kept.
    std::string folder = toolbox::SpecPath(&spec);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const SInt64 threshold = item == 9 ? NewestModifiedTime(gJukebox) : item == 8 ? 1 : 0;
    const OSErr err = LoadFolder(folder, item == 7, threshold);
    if (err == noErr && item == 7) StoreLastFolder(&spec);
    return err;
}

// Builds the menu, shows it and acts on the choice in one go. Ids run through the fixed items 1 to
// 9, then the presets from 11, then one for the "-" line, then the folders. The same vectors that
// gave out the ids turn the chosen one back into a path.
void PresetMenu()
{
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (SInt16 i = 1; i <= 9; ++i) {
        const std::string text = IndexedString(kPresetMenuStrings, i);
        if (text == "-") AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        else {
            // Save is grey when there is nothing to save: an unchanged list that has its preset
            // file. A list without a file can be saved even if unchanged.
            const bool enabled = !(i == 1 && !gJukebox.changed && !gCurrentPreset.empty());
            AppendMenuA(menu, MF_STRING | (enabled ? 0 : MF_GRAYED), static_cast<UINT_PTR>(i), text.c_str());
        }
    }
    RebuildPresetList();
    const std::vector<std::string> folders = RecentFolders();
    if (!gPresetPaths.empty() || !folders.empty()) AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    UINT_PTR id = kFirstPresetItem;
    for (const std::string& p : gPresetPaths) {
        std::error_code same;
        // Compares the files themselves and not the spelling of their paths. If one no longer
        // exists, the error goes into same and the item is simply not ticked.
        const bool current = !gCurrentPreset.empty() && fs::equivalent(p, gCurrentPreset, same);
        AppendMenuA(menu, MF_STRING | (current ? MF_CHECKED : 0), id++, fs::path(p).stem().string().c_str());
    }
    if (!folders.empty()) {
        // This line takes an id of its own, which is why one more is subtracted when a folder is
        // worked out below.
        AppendMenuA(menu, MF_STRING | MF_GRAYED, id++, "-");
        for (const std::string& f : folders)
            AppendMenuA(menu, MF_STRING | (f == gCurrentFolder ? MF_CHECKED : 0), id++, f.c_str());
    }
    RECT r{};
    GetWindowRect(Item(kItemPresetMenu), &r);
    // The menu returns the chosen id instead of sending a command message, which JukeboxProc would
    // take for a click on a control with that number. 0 means it was dismissed.
    const int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, r.left, r.bottom, 0, Window(), nullptr));
    DestroyMenu(menu);
    if (chosen <= 0) return;
    OSErr err = noErr;
    if (chosen == 1 || chosen == 2) err = SavePreset(chosen == 2);
    else if (chosen == 4) err = ImportPlaylist();
    else if (chosen == 5) err = SavePlaylistAs(gJukebox, ListName());
    else if (chosen >= 7 && chosen <= 9) err = ChooseAndLoadFolder(static_cast<SInt16>(chosen));
    else if (chosen >= kFirstPresetItem) {
        // With three presets the ids 11 to 13 are presets, 14 is the line and 15 the first folder.
        // Choosing 16 gives index 5, and 5 - 3 - 1 = 1 is the second folder.
        const size_t index = static_cast<size_t>(chosen - kFirstPresetItem);
        if (index < gPresetPaths.size()) err = LoadPreset(gPresetPaths[index]);
        else if (index > gPresetPaths.size() && index - gPresetPaths.size() - 1 < folders.size()) {
            const size_t k = index - gPresetPaths.size() - 1;
            err = LoadFolder(folders[k], true, 0);
            if (err != noErr && err != userCanceledErr) RemoveRecentEntry(&gRecentJukebox, static_cast<SInt32>(k));
        }
    }
    ReportUnlessSilent(err);
}

// Items 1 to 11 switch columns and 13 to 17 options. The choice goes back to JukeboxCommand as its
// data; a dismissed menu must not, since data 0 would open the menu again.
void OptionsMenu()
{
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (SInt16 c = 0; c < kJukeboxColumnCount; ++c)
        AppendMenuA(menu, MF_STRING | (gSettings.columnWidths[c] > 0 ? MF_CHECKED : 0), static_cast<UINT_PTR>(c + 1),
                    IndexedString(kColumnStrings, static_cast<SInt16>(c + 1)).c_str());
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    for (SInt16 i = 0; i < 5; ++i)
        AppendMenuA(menu, MF_STRING | (Option(kOptionBits[i]) ? MF_CHECKED : 0), static_cast<UINT_PTR>(13 + i),
                    IndexedString(kColumnStrings, static_cast<SInt16>(12 + i)).c_str());
    RECT r{};
    GetWindowRect(Item(kItemOptions), &r);
    const int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, r.left, r.bottom, 0, Window(), nullptr));
    DestroyMenu(menu);
    if (chosen > 0) JukeboxCommand(kCommandOptions, chosen);
}

// ---- The search field ----------------------------------------------------------------------

// The field floats over its place holder's strip, grey "Search" while empty and unfocused.
void MakeSearchField(HWND dialog)
{
    ShowWindow(GetDlgItem(dialog, kItemSearchPlace), SW_HIDE);
    HWND field = CreateSearchField(dialog, kItemSearch, "Search");
    if (!field) return;
    // Keeps the text within the 256-byte buffers, closing zero included, into which
    // CurrentSettings and the search command read it.
    SendMessageA(field, EM_LIMITTEXT, 255, 0);
    PlaceSearchField(field, kJukeboxSearchPlacement);
}

// ---- Layout ---------------------------------------------------------------------------------

struct Below {
    // A control below the list as the dialog template placed it. Its top is kept as a distance
    // from the list's lower edge, so it can follow that edge when the window is resized. An id of
    // -1 marks an entry that LayoutJukeboxWindow passes over.
    SInt16 id;
    int left, fromListBottom, width, height;
};
std::vector<Below> gBelow;
int gListLeft = 0, gListTop = 0, gTemplateWidth = 0;

// Must run while the window still has its template size: the later layouts are worked out from the
// places and the width noted here.
void RememberLayout(HWND dialog)
{
    RECT client{}, list{};
    GetClientRect(dialog, &client);
    GetWindowRect(GetDlgItem(dialog, kItemList), &list);
    POINT tl{list.left, list.top}, br{list.right, list.bottom};
    ScreenToClient(dialog, &tl);
    ScreenToClient(dialog, &br);
    gListLeft = tl.x;
    gListTop = tl.y;
    gTemplateWidth = client.right;
    for (SInt16 id : {kItemShuffle, kItemPosition, kItemTime, kItemSlider, kItemPrevious, kItemPlay, kItemStop, kItemFastForward,
                      kItemNext, kItemOutput}) {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        POINT a{r.left, r.top};
        ScreenToClient(dialog, &a);
        gBelow.push_back({id, a.x, a.y - br.y, r.right - r.left, r.bottom - r.top});
    }
    // The "Song" label has no id: it moves with the position text.
    gBelow.push_back({-1, 0, 0, 0, 0});
}

// Stretches the list and moves the controls below it along. While the dialog is being created,
// sizes can arrive before RememberLayout has run; gBelow is empty then and nothing is moved.
void LayoutJukeboxWindow(HWND dialog)
{
    if (gBelow.empty()) return;
    RECT client{};
    GetClientRect(dialog, &client);
    const int width = client.right - 2 * gListLeft;
    // Leaves 150 pixels under the list for the controls: with a client height of 400 and the
    // list's top at 60, the height is 400 - 172 - 60 + 22 = 190, so the list ends at 250. A very
    // low window gives height 0, never a negative one.
    const int height = std::max<int>(0, client.bottom - 172 - gListTop + 22);
    MoveWindow(GetDlgItem(dialog, kItemList), gListLeft, gListTop, std::max(0, width), height, TRUE);
    const int bottom = gListTop + height;
    // Half the growth in width: a template of 400 pixels widened to 500 moves centred controls
    // right by 50. The output pop-up moves by the full 100, which keeps its distance from the
    // right edge.
    const int shift = (client.right - gTemplateWidth) / 2;
    for (const Below& b : gBelow) {
        if (b.id < 0) continue;
        // The transport buttons, the time and the slider stay centred.
        // The check box and the position text keep their left edge, the output pop-up its right.
        const bool centred = b.id != kItemShuffle && b.id != kItemPosition && b.id != kItemOutput;
        const int left = b.id == kItemOutput ? client.right - (gTemplateWidth - b.left) : centred ? b.left + shift : b.left;
        MoveWindow(GetDlgItem(dialog, b.id), left, bottom + b.fromListBottom, b.width, b.height, TRUE);
    }
    // Without an id, the label can only be found by its class and text, so changing "Song" in the
    // dialog means changing it here too.
    HWND label = FindWindowExA(dialog, nullptr, "Static", "Song");
    for (const Below& b : gBelow)
        if (b.id == kItemPosition && label) {
            RECT r{};
            GetWindowRect(label, &r);
            MoveWindow(label, b.left - (r.right - r.left) - 4, bottom + b.fromListBottom, r.right - r.left, r.bottom - r.top, TRUE);
        }
    PlaceSearchField(GetDlgItem(dialog, kItemSearch), kJukeboxSearchPlacement);
}

// ---- The list -------------------------------------------------------------------------------

std::string gTypedText;
// The tick count at the last letter or digit, used to tell a pause from quick typing.
DWORD gLastTypedKey = 0;

// Turns keys pressed in the list into commands. The virtual-key codes of letters and digits are
// their capital ASCII characters, so the code itself can be added to the typed text.
void HandleKey(WORD key)
{
    const bool playing = gJukeboxPlayState == kJukeboxPlaying;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
        // Letters and digits typed quickly one after another find a song by its beginning;
        // after a pause of more than 75 ticks a new text starts.
        const DWORD now = GetTickCount();
        // 75 ticks of a sixtieth of a second are 1250 ms. The subtraction is unsigned, so it still
        // gives the right pause when the tick count has wrapped round to 0.
        if (now - gLastTypedKey > 75 * 1000 / 60) gTypedText.clear();
        gLastTypedKey = now;
        if (gTypedText.size() < 63) gTypedText += static_cast<char>(key);
        JukeboxCommand(kCommandTypeAhead, 0);
        return;
    }
    switch (key) {
    case VK_HOME: JukeboxCommand(kCommandSelect, 0); break;
    // In an empty list this asks for row -1, which the select command refuses.
    case VK_END: JukeboxCommand(kCommandSelect, gJukebox.visible - 1); break;
    case VK_BACK:
    case VK_DELETE: JukeboxCommand(kCommandRemoveMarked, 0); break;
    case VK_RETURN: JukeboxCommand(kCommandPlayMarked, 0); break;
    // Stop only pauses, so pressing the space bar again goes on from the same place.
    case VK_SPACE: JukeboxCommand(playing ? kItemStop : kItemPlay, 0); break;
    case VK_ESCAPE: JukeboxCommand(kItemStop, 0); break;
    case VK_LEFT:
    case VK_MEDIA_PREV_TRACK: JukeboxCommand(kItemPrevious, 0); break;
    case VK_RIGHT:
    case VK_MEDIA_NEXT_TRACK: JukeboxCommand(kItemNext, 0); break;
    case VK_VOLUME_DOWN:
    case VK_VOLUME_UP: {
        // The output strip's fader, two steps at a time, heard at once.
        const SInt32 strip = FindJukeboxOutputStrip();
        if (MixerChannel* c = strip >= 0 ? MixerChannelAt(static_cast<UInt32>(strip)) : nullptr) {
            // The fader stays within 0 to 127: two steps up from 126 end at 127.
            c->volume = static_cast<SInt16>(std::clamp<SInt32>(c->volume + (key == VK_VOLUME_UP ? 2 : -2), 0, 127));
            PushMixerChannelToEngine(strip);
            RedrawMixerStrip(static_cast<UInt32>(strip));
        }
        break;
    }
    default: break;
    }
}

// ---- Row colours ----------------------------------------------------------------------------

COLORREF StoredColour(int which)
{
    // Three bytes per colour, red, green and blue. The indices are 0 for normal text, 1 for the
    // normal background, 2 for the playing row's text and 3 for its background.
    const UInt8* c = gSettings.colours[which];
    return RGB(c[0], c[1], c[2]);
}

// Colours never set are stored equal: the normal rows then take the 3-D light background, the
// playing row the system's highlight.
void NormalColours(COLORREF* text, COLORREF* back)
{
    *text = StoredColour(0);
    *back = StoredColour(1);
    if (*text == *back) *back = GetSysColor(COLOR_3DLIGHT);
}

void PlayingColours(COLORREF* text, COLORREF* back)
{
    *text = StoredColour(2);
    *back = StoredColour(3);
    if (*text == *back) {
        *text = GetSysColor(COLOR_HIGHLIGHTTEXT);
        *back = GetSysColor(COLOR_HIGHLIGHT);
    }
}

// Sets what the control paints by itself: the area not covered by rows and the insertion mark. The
// rows get their colours in CustomDrawRow.
void ApplyListColours()
{
    COLORREF text, back;
    NormalColours(&text, &back);
    HWND list = Item(kItemList);
    if (!list) return;
    SendMessageA(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(back));
    // The insertion mark stands out from the background: light on a dark one, else dark.
    const int sum = GetRValue(back) + GetGValue(back) + GetBValue(back);
    // The three parts add up to at most 765, and 384 is about half. A grey of 100 sums to 300 and
    // gets a white mark, a grey of 192 sums to 576 and gets a black one.
    SendMessageA(list, LVM_SETINSERTMARKCOLOR, 0, static_cast<LPARAM>(sum < 384 ? RGB(255, 255, 255) : RGB(0, 0, 0)));
}

// The mark of the playing song at the left of its Title cell: the bitmap's dark pixels in red on
// the row's background.
void DrawNowPlayingMark(const NMLVCUSTOMDRAW* draw)
{
    // Loaded at the first use and kept for as long as the program runs, so it must not be deleted
    // after drawing.
    static HBITMAP mark = LoadBitmapA(gAppInstance, MAKEINTRESOURCEA(kNowPlayingBitmap));
    if (!mark) return;
    BITMAP info{};
    GetObjectA(mark, sizeof info, &info);
    RECT cell{};
    // The message reads its question from the rectangle it will fill: the column goes in top and
    // the part wanted in left.
    cell.top = kJukeboxColumnTitle;
    cell.left = LVIR_BOUNDS;
    if (!SendMessageA(draw->nmcd.hdr.hwndFrom, LVM_GETSUBITEMRECT, draw->nmcd.dwItemSpec, reinterpret_cast<LPARAM>(&cell)))
        return;
    HDC source = CreateCompatibleDC(draw->nmcd.hdc);
    HGDIOBJ old = SelectObject(source, mark);
    const int left = cell.left + 3;
    const int top = static_cast<int>(cell.top + (cell.bottom - cell.top - info.bmHeight) / 2);
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x) {
            const COLORREF c = GetPixel(source, x, y);
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 384) SetPixel(draw->nmcd.hdc, left + x, top + y, RGB(255, 0, 0));
        }
    // A bitmap can be selected into only one device context at a time. Putting the old one back
    // frees the mark for the next drawing before this context is deleted.
    SelectObject(source, old);
    DeleteDC(source);
}

// The control asks in stages, and each answer decides whether the next stage comes: first that
// rows are wanted one by one, then the colours of a row, and for the playing row alone a last call
// after painting, in which the mark is drawn on top.
LRESULT CustomDrawRow(NMLVCUSTOMDRAW* draw)
{
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const auto position = static_cast<SInt32>(draw->nmcd.dwItemSpec);
        const bool current = position == gJukebox.current;
        COLORREF text, back;
        // The playing row's colours come before those of a marked row, so with highlighting on the
        // playing song stands out even when it is selected.
        if (current && Option(kJukeboxHighlightPlaying)) PlayingColours(&text, &back);
        else if (IsPositionMarked(gJukebox, position)) {
            text = GetSysColor(COLOR_HIGHLIGHTTEXT);
            back = GetSysColor(COLOR_HIGHLIGHT);
        } else
            NormalColours(&text, &back);
        draw->clrText = text;
        draw->clrTextBk = back;
        const bool playing = current && gJukeboxPlayState == kJukeboxPlaying;
        return CDRF_NEWFONT | (playing ? CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT);
    }
    case CDDS_ITEMPOSTPAINT: DrawNowPlayingMark(draw); return CDRF_DODEFAULT;
    default: return CDRF_DODEFAULT;
    }
}

// ---- The row's context menu ------------------------------------------------------------------

enum : SInt16 {
    // Places in the finished menu, counted from 1, with the Ogg item already inserted: it takes
    // place 14 and pushes the item that was 14 to 15 and the later ones on by one.
    kContextInfo = 1,
    kContextReveal = 2,
    kContextPlayNext = 3,
    kContextDelete = 5,
    kContextDisable = 6,
    kContextClear = 7,
    kContextConvertMp3 = 9,
    kContextConvertAiff = 10,
    kContextConvertWav = 11,
    kContextConvertMovie = 12,
    kContextConvertFlac = 13,
    kContextConvertOgg = 14,
    kContextConvertViaMovies = 15,
    kContextBackground = 17,
    kContextNowPlayingText = 20,
};

// Goes from a row, which is a place in the play order, to the song's entry. Null means the row is
// not shown. The pointer leads into the entries vector, so it must not be used after songs are
// added or removed.
const JukeboxEntry* EntryAtPosition(SInt32 position)
{
    const SInt32 index = EntryOfPosition(gJukebox, position);
    if (position < 0 || position >= gJukebox.visible || index < 0 || index >= EntryCount(gJukebox)) return nullptr;
    return &gJukebox.entries[static_cast<size_t>(index)];
}

// If the current song is among those leaving and is playing or paused, playback ends first, while
// its entry still exists.
void RemoveMarkedFromList()
{
    const SInt32 current = gJukebox.current;
    if (current >= 0 && IsPositionMarked(gJukebox, current) && gJukeboxPlayState != kJukeboxStopped) StopJukeboxPlayback();
    RemoveMarkedEntries(gJukebox);
    gJukebox.changed = true;
    RefreshList();
    RefreshTime(true);
}

bool ChooseListColour(int which)
{
    // The chooser starts at the colour the rows show now.
    COLORREF shown[4];
    // Holding all four in the order of gSettings.colours lets which index both arrays. A cancelled
    // chooser leaves the stored colours untouched.
    NormalColours(&shown[0], &shown[1]);
    PlayingColours(&shown[2], &shown[3]);
    UInt32 colour = shown[which];
    if (!PickColor(Window(), &colour)) return false;
    gSettings.colours[which][0] = GetRValue(colour);
    gSettings.colours[which][1] = GetGValue(colour);
    gSettings.colours[which][2] = GetBValue(colour);
    return true;
}

// Every marked song, in index order, is written in the format and the new file listed after
// it; the first failure is reported and ends the walk.
void ConvertMarkedSongs(SInt16 command)
{
    const SongFormat format = command == kContextConvertMp3    ? SongFormat::Mp3
                              : command == kContextConvertAiff ? SongFormat::Aiff
                              : command == kContextConvertWav  ? SongFormat::Wav
                              : command == kContextConvertFlac ? SongFormat::Flac
                                                               : SongFormat::Ogg;
    // The paths are copied first because each new file is inserted into the list, which can shift
    // indices and move the entries. Each song is then looked up again by its path, and one that
    // has gone meanwhile is skipped.
    std::vector<std::string> songs;
    for (const JukeboxEntry& e : gJukebox.entries)
        if (e.flags & kJukeboxMarked) songs.push_back(e.path);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    for (const std::string& path : songs) {
        SInt32 index = 0;
        while (index < EntryCount(gJukebox) && gJukebox.entries[static_cast<size_t>(index)].path != path) ++index;
        if (index == EntryCount(gJukebox)) continue;
        std::string made;
        const OSErr err = ConvertJukeboxSong(gJukebox.entries[static_cast<size_t>(index)], format, &made);
        if (err != noErr) {
            ReportUnlessSilent(err);
            break;
        }
        JukeboxScan scan;
        // The place right after the original in the play order: a song at position 4 gets its copy
        // at position 5.
        scan.insertAt = PositionOfEntry(gJukebox, index) + 1;
        ScanJukeboxFile(gJukebox, scan, made);
        gJukebox.changed = true;
        RefreshList();
    }
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    RefreshTime(true);
}

// Carries out the chosen item. Only the file information and Reveal use the clicked row itself;
// moving, deleting, disabling, clearing and converting work on the marked songs, which
// ClickJukeboxRow has settled before the menu opens.
void RunContextAction(SInt16 command, SInt32 position)
{
    const JukeboxEntry* clicked = EntryAtPosition(position);
    if (!clicked) return;
    // The song's file may have moved since it was listed.
    RefreshEntryFileInfo(gJukebox.entries[static_cast<size_t>(EntryOfPosition(gJukebox, position))]);
    switch (command) {
    case kContextInfo: ReportUnlessSilent(ShowJukeboxFileInfo(*clicked)); break;
    case kContextReveal: {
        FSSpec spec{};
        if (toolbox::SpecFromPath(clicked->path, &spec) == noErr) ReportUnlessSilent(RevealFileInExplorer(&spec));
        break;
    }
    case kContextPlayNext:
        // The marked songs go right behind the current one, or to the front when no song is
        // current.
        MoveMarkedEntries(gJukebox, gJukebox.current >= 0 ? gJukebox.current + 1 : 0);
        gJukebox.changed = true;
        RefreshList();
        break;
    case kContextDelete:
        // The files are dealt with while the songs are still marked and listed; the second call
        // then takes the same marked songs out of the list.
        RecycleMarkedSongs(gJukebox);
        RemoveMarkedFromList();
        break;
    case kContextDisable:
        ReportUnlessSilent(DisableMarkedSongs(gJukebox));
        gJukebox.changed = true;
        RefreshList();
        RefreshTime(true);
        break;
    case kContextClear: RemoveMarkedFromList(); break;
    case kContextConvertMp3:
    case kContextConvertAiff:
    case kContextConvertWav:
    case kContextConvertFlac:
    case kContextConvertOgg: ConvertMarkedSongs(command); break;
    default:
        if (command >= kContextBackground && command <= kContextNowPlayingText) {
            // Background, foreground, now-playing background, now-playing foreground.
            static const int kWhich[4] = {1, 0, 3, 2};
            // Items 17 to 20 map to colours 1, 0, 3 and 2, as the menu names each background
            // before its text colour and the settings store the text first.
            if (!ChooseListColour(kWhich[command - kContextBackground])) break;
            gJukebox.changed = true;
            // This colour also fills the area below the rows, which repainting the rows would not
            // change.
            if (command == kContextBackground) ApplyListColours();
            InvalidateRect(Item(kItemList), nullptr, FALSE);
        }
        break;
    }
}

void ShowRowContextMenu(SInt32 position, POINT where)
{
    // The conversions to and through movies need the movie layer; the others are the program's.
    // (The list's own items: the movie conversions are its items 12 and 14.)
    UInt32 enable = ~UInt32{0};
    // Each item's bit is its number, and a cleared bit greys it. The bits apply to the menu before
    // the Ogg item goes in, which is why the conversion through movies has one less than its
    // constant.
    enable &= ~(UInt32{1} << kContextConvertMovie);
    enable &= ~(UInt32{1} << (kContextConvertViaMovies - 1));
    HMENU menu = NewMenuFromStrList(kContextStrings, 0, &enable);
    if (!menu) return;
    // The list has no Ogg Vorbis conversion of its own: it goes before the one through movies.
    InsertMenuA(menu, kContextConvertViaMovies - 2, MF_BYPOSITION | MF_STRING, kOggConversionItemId,
                "Convert to Ogg Vorbis...");
    ClientToScreen(Item(kItemList), &where);
    SInt16 menuId = 0, item = 0;
    // A toolbox Point holds the vertical coordinate first, so y comes before x.
    PopUpMenuSelectItem(menu, Point{static_cast<SInt16>(where.y), static_cast<SInt16>(where.x)}, &menuId, &item);
    DisposeTempMenu(menu);
    if (item > 0) RunContextAction(item, position);
}

// ---- Editing a cell ----------------------------------------------------------------------------

constexpr SInt32 kEditableColumns[] = {kJukeboxColumnTitle, kJukeboxColumnArtist, kJukeboxColumnAlbum, kJukeboxColumnYear};
constexpr int kEditableCount = static_cast<int>(sizeof kEditableColumns / sizeof kEditableColumns[0]);

// The bare value for editing, without the spaces JukeboxCellText puts around it for display. A
// year of 0 means none and gives an empty field.
std::string CellField(const JukeboxEntry& e, SInt32 column)
{
    switch (column) {
    case kJukeboxColumnTitle: return e.title;
    case kJukeboxColumnArtist: return e.artist;
    case kJukeboxColumnAlbum: return e.album;
    case kJukeboxColumnYear: return e.year ? std::to_string(e.year) : std::string();
    default: return {};
    }
}

// An emptied year field, or one that does not start with a number, gives 0, which the list shows
// as blank.
void SetCellField(JukeboxEntry& e, SInt32 column, const std::string& text)
{
    switch (column) {
    case kJukeboxColumnTitle: e.title = text; break;
    case kJukeboxColumnArtist: e.artist = text; break;
    case kJukeboxColumnAlbum: e.album = text; break;
    case kJukeboxColumnYear: e.year = std::atoi(text.c_str()); break;
    default: break;
    }
}

// Title, artist, album and year are typed over their cells; Tab goes on to the next of them
// (the next row's title after the year), Shift-Tab back, over the songs shown. An MP3 song's
// tags are written as each edit is accepted.
void EditJukeboxCell(SInt32 row, SInt32 column)
{
    // Edits one cell and, as long as Tab ends the editing, goes on to the next. k is the place in
    // kEditableColumns, whose order is the Tab order; a click in any other column does nothing.
    HWND list = Item(kItemList);
    int k = 0;
    while (k < kEditableCount && kEditableColumns[k] != column) ++k;
    if (!list || k == kEditableCount) return;
    for (;;) {
        // Looked up again in each round, because Tab may have moved to another row.
        const SInt32 index = EntryOfPosition(gJukebox, row);
        if (row < 0 || row >= gJukebox.visible || index < 0 || index >= EntryCount(gJukebox)) return;
        JukeboxEntry& e = gJukebox.entries[static_cast<size_t>(index)];
        column = kEditableColumns[k];
        ShowRow(row);
        // Finishes any scrolling on the screen before the cell is measured and the edit field is
        // laid over it.
        UpdateWindow(list);
        RECT cell{};
        cell.top = column;
        cell.left = LVIR_LABEL;
        if (!SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))) return;
        cell.right = std::max<LONG>(cell.right, cell.left + 50);
        const std::string before = CellField(e, column);
        char text[kJukeboxTagChars + 1] = {};
        // The buffer is one longer than the limit and zeroed, so a value cut to the limit still
        // ends in a zero.
        std::memcpy(text, before.data(), std::min(before.size(), kJukeboxTagChars));
        InlineEditRequest request{text, static_cast<int>(kJukeboxTagChars), 0, cell};
        const HFONT font = reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0));
        // Any result but 2 ends the editing and leaves this cell as it was.
        if (InlineTextEdit(font, list, &request) != 2) return;
        if (text != before) {
            // Kept so that the whole entry can be put back if the file's tags cannot be written;
            // the list would otherwise show a value the file does not have.
            const JukeboxEntry kept = e;
            SetCellField(e, column, text);
            gJukebox.changed = true;
            if (HasId3Tags(e)) {
                if (const OSErr err = WriteEntryId3Tags(e); err != noErr) {
                    e = kept;
                    ReportError(err);
                }
            }
            RefreshList();
        }
        if (!(gInlineEditFlags & 0x08)) return;
        const bool back = (gInlineEditFlags & 0x04) != 0;
        k += back ? -1 : 1;
        if (k < 0 || k >= kEditableCount) {
            k = back ? kEditableCount - 1 : 0;
            // Wraps round at both ends: with 10 rows, going back from row 0 gives (0 + 9) % 10 =
            // 9, and going on from row 9 gives 0. The row test above has already made sure that
            // visible is not 0.
            row = (row + (back ? gJukebox.visible - 1 : 1)) % gJukebox.visible;
        }
    }
}

// ---- Clicks on rows ----------------------------------------------------------------------------

SInt32 gLastClickedRow = -1;

// Settles the marks first and then acts on the kind of click. A plain click on a row that is
// already marked leaves the other marks, so that a right click or a drag can apply to the whole
// group.
void ClickJukeboxRow(const NMITEMACTIVATE* nm, UINT code)
{
    if (gJukebox.visible <= 0) return;
    // A click below the last row takes the last row.
    const SInt32 row = nm->iItem < 0 || nm->iItem >= gJukebox.visible ? gJukebox.visible - 1 : nm->iItem;
    if (nm->uKeyFlags & LVKF_CONTROL)
        ToggleMarkAt(gJukebox, row);
    else if (!IsPositionMarked(gJukebox, row)) {
        if (nm->uKeyFlags & LVKF_SHIFT) MarkRangeTo(gJukebox, row);
        else MarkOnlyPosition(gJukebox, row);
    }
    if (code == NM_RCLICK) {
        // The menu holds up the rest of this function until it closes, so the new marks have to be
        // shown before it opens.
        RefreshList();
        ShowRowContextMenu(row, nm->ptAction);
    } else if (code == NM_CLICK && (nm->uKeyFlags & LVKF_ALT)) {
        RefreshList();
        EditJukeboxCell(row, nm->iSubItem);
    } else if (code == NM_DBLCLK && row == gLastClickedRow) {
        // Reached only when the same row was clicked just before; two quick clicks on different
        // rows do not start a song.
        Play(row);
    } else if (gJukeboxPlayState != kJukeboxPlaying) {
        // While nothing plays, a click also chooses the song that Play will start with. During
        // playback the current song must stay the one being heard.
        SetCurrentPosition(gJukebox, row);
    }
    ShowRow(row);
    gLastClickedRow = row;
    RefreshList();
}

// An item of -1 takes the insertion mark away.
constexpr LVINSERTMARK kNoInsertMark{sizeof(LVINSERTMARK), 0, -1, 0};

// ---- Dragging rows ----------------------------------------------------------------------------

// The files of the marked songs, in play order, for a drag.
OSErr FillMarkedSongs(DragItems* items, OSType, const void* data, Size)
{
    // data is the vector of files in BeginJukeboxDrag, passed by address; the size parameter is
    // not used. One file that cannot be added ends the filling with its error.
    for (const FSSpec& spec : *static_cast<const std::vector<FSSpec>*>(data))
        if (const OSErr err = FillDragItems(items, kFileFlavour, &spec, sizeof spec); err != noErr) return err;
    return items->empty() ? paramErr : noErr;
}

// A press on a row dragged away: the row is marked as a click marks it (a marked row keeps the
// others with it), and the marked songs' files are dragged: over the list they move the rows,
// elsewhere they are the files.
void BeginJukeboxDrag(const NMLISTVIEW* nm)
{
    if (nm->iItem < 0 || nm->iItem >= gJukebox.visible) return;
    const SInt32 row = nm->iItem;
    if (!IsPositionMarked(gJukebox, row)) {
        if (GetKeyState(VK_SHIFT) & 0x8000) MarkRangeTo(gJukebox, row);
        else MarkOnlyPosition(gJukebox, row);
        if (gJukeboxPlayState != kJukeboxPlaying) SetCurrentPosition(gJukebox, row);
    }
    gLastClickedRow = row;
    RefreshList();
    HWND list = Item(kItemList);
    // The marks must be on the screen now, since the drag image is taken from the list as it
    // looks.
    UpdateWindow(list);
    std::vector<FSSpec> files;
    RECT area{0, 0, 0, 0};
    const SInt32 top = static_cast<SInt32>(SendMessageA(list, LVM_GETTOPINDEX, 0, 0));
    const SInt32 rows = static_cast<SInt32>(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0));
    for (SInt32 p = 0; p < gJukebox.visible; ++p) {
        if (!IsPositionMarked(gJukebox, p)) continue;
        FSSpec spec{};
        const JukeboxEntry& e = gJukebox.entries[static_cast<size_t>(EntryOfPosition(gJukebox, p))];
        // A song whose path gives no file spec is left out; if none is left, no drag starts.
        if (toolbox::SpecFromPath(e.path, &spec) == noErr) files.push_back(spec);
        // The image: the marked rows in sight.
        RECT r{};
        r.left = LVIR_BOUNDS;
        // p may equal top + rows, which takes in a last row that is only partly in view.
        if (p >= top && p <= top + rows && SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(p), reinterpret_cast<LPARAM>(&r))) {
            // An empty area means no row has been taken yet, so the first one sets it and the
            // others widen it.
            if (area.right <= area.left) area = r;
            else UnionRect(&area, &area, &r);
        }
    }
    if (files.empty()) return;
    RECT client{};
    GetClientRect(list, &client);
    // The columns together can be wider than the window, and the image should not reach past what
    // is visible.
    area.right = std::min(area.right, client.right);
    if (area.right > area.left)
        CreateDragImage(list, Rect{static_cast<SInt16>(area.top), static_cast<SInt16>(area.left), static_cast<SInt16>(area.bottom), static_cast<SInt16>(area.right)},
                        Point{static_cast<SInt16>(nm->ptAction.y), static_cast<SInt16>(nm->ptAction.x)});
    POINT screen = nm->ptAction;
    ClientToScreen(list, &screen);
    POINT corner{area.left, area.top}, far{area.right, area.bottom};
    ClientToScreen(list, &corner);
    ClientToScreen(list, &far);
    // The songs are handed over by address, so files has to live until this call is done. The
    // rectangle and the point are in screen coordinates, vertical value first.
    StartDrag(FillMarkedSongs, kFileFlavour, &files, 0, kJukeboxKind,
              Rect{static_cast<SInt16>(corner.y), static_cast<SInt16>(corner.x), static_cast<SInt16>(far.y), static_cast<SInt16>(far.x)},
              Point{static_cast<SInt16>(screen.y), static_cast<SInt16>(screen.x)});
    SendMessageA(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&kNoInsertMark));
    // The image may have been left over the window's controls when the drag went elsewhere.
    RedrawWindow(Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// The return value reaches the list control because JukeboxProc stores it as the message's result;
// custom drawing depends on that.
LRESULT ListNotify(NMHDR* hdr)
{
    switch (hdr->code) {
    case LVN_GETDISPINFOA: {
        auto* info = reinterpret_cast<NMLVDISPINFOA*>(hdr);
        // Static because the control reads the text after this function has returned. Each request
        // overwrites the text of the one before.
        static std::string text;
        text = JukeboxCellText(info->item.iItem, info->item.iSubItem);
        info->item.pszText = const_cast<char*>(text.c_str());
        return 0;
    }
    case NM_CUSTOMDRAW: return CustomDrawRow(reinterpret_cast<NMLVCUSTOMDRAW*>(hdr));
    case NM_CLICK:
    case NM_DBLCLK:
    case NM_RCLICK: ClickJukeboxRow(reinterpret_cast<NMITEMACTIVATE*>(hdr), hdr->code); return 0;
    case LVN_BEGINDRAG: BeginJukeboxDrag(reinterpret_cast<NMLISTVIEW*>(hdr)); return 0;
    case LVN_KEYDOWN: HandleKey(reinterpret_cast<NMLVKEYDOWN*>(hdr)->wVKey); return 0;
    case LVN_COLUMNCLICK:
        // The column is added to the first header command: a click on column 3 becomes command 33.
        JukeboxCommand(static_cast<SInt16>(kCommandHeader + reinterpret_cast<NMLISTVIEW*>(hdr)->iSubItem), 0);
        return 0;
    default: return 0;
    }
}

void InitJukeboxWindow(HWND dialog)
{
    HWND list = GetDlgItem(dialog, kItemList);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    for (int c = 0; c < kJukeboxColumnCount; ++c) {
        // The first five columns get a default width when they have none. The others keep 0 and so
        // start hidden until the options menu shows them.
        if (gSettings.columnWidths[c] == 0 && c < 5) gSettings.columnWidths[c] = kDefaultWidths[c];
        const std::string title = IndexedString(kColumnStrings, static_cast<SInt16>(c + 1));
        LVCOLUMNA column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = kAlignments[c];
        column.cx = gSettings.columnWidths[c];
        column.pszText = const_cast<char*>(title.c_str());
        column.iSubItem = c;
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    HWND slider = GetDlgItem(dialog, kItemSlider);
    // The slider counts in percent of the song, the unit JukeboxCommand reads from it and passes
    // to SeekJukebox.
    SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageA(slider, TBM_SETTICFREQ, 25, 0);
    MakeSearchField(dialog);
    RememberLayout(dialog);
}

// Routes the dialog's messages. Controls that need their notification code looked at are dealt
// with first; a plain click on any other goes to JukeboxCommand under the control's id.
INT_PTR CALLBACK JukeboxProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: {
        const auto id = static_cast<SInt16>(LOWORD(wparam));
        const WORD code = HIWORD(wparam);
        if (id == kItemSearch) {
            if (code == EN_CHANGE) JukeboxCommand(kCommandSearch, 0);
            return TRUE;
        }
        if (id == kItemOutput) {
            // Filled again each time it drops down, because the mixer's strips can change while
            // the window is open.
            if (code == CBN_DROPDOWN) FillJukeboxOutputMenu();
            if (code == CBN_SELCHANGE) ChooseJukeboxOutput();
            return TRUE;
        }
        // The time field is static text and also sends other codes, such as a double click; only a
        // single click changes the display.
        if (id == kItemTime && code != STN_CLICKED) return TRUE;
        if (code == BN_CLICKED || id == kItemTime) JukeboxCommand(id, 0);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lparam);
        if (hdr->idFrom == static_cast<UINT_PTR>(kItemList)) {
            if (gLoading) return TRUE;
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, ListNotify(hdr));
        }
        return TRUE;
    }
    case WM_HSCROLL:
        // The end of a drag comes as data 0 and makes JukeboxCommand seek; anything before it
        // comes as 1 and only previews the time.
        if (reinterpret_cast<HWND>(lparam) == Item(kItemSlider)) JukeboxCommand(kCommandSlider, LOWORD(wparam) == TB_ENDTRACK ? 0 : 1);
        return TRUE;
    case WM_TIMER:
        if (wparam == kJukeboxTimer) {
            // Asked at each tick whether the song has ended and what follows. Reshuffling counts
            // only while Shuffle is checked. Going to sleep is handled before the rows are
            // refreshed, so they show the state after it.
            const JukeboxEnd end = JukeboxSongEnded(gJukebox, Option(kJukeboxOverallLoop),
                                                    Option(kJukeboxReshuffle) && Shuffled(), Option(kJukeboxSleepTimer));
            if (end == kJukeboxGoesToSleep) JukeboxGoesToSleep();
            if (end != kJukeboxNotEnded) {
                if (gJukebox.current >= 0) MarkOnlyPosition(gJukebox, gJukebox.current);
                ShowRow(gJukebox.current);
                RefreshList();
            }
            RefreshTime(false);
        }
        return TRUE;
    case WM_SIZE: LayoutJukeboxWindow(dialog); return FALSE;
    case WM_WINDOWPOSCHANGED:
        // The search field shows with the window.
        if (reinterpret_cast<const WINDOWPOS*>(lparam)->flags & SWP_SHOWWINDOW)
            PlaceSearchField(GetDlgItem(dialog, kItemSearch), kJukeboxSearchPlacement);
        return FALSE;
    case WM_SHOWWINDOW:
        if (wparam) {
            // Setting a timer with the same id replaces the one there is, so showing the window
            // again does not add a second. Closing only hides the window and leaves the timer
            // running, so songs go on following one another.
            SetTimer(dialog, kJukeboxTimer, 100, nullptr);
            FillJukeboxOutputMenu();
            if (gFolderPending) {
                // Cleared before the scan starts, so that showing the window again cannot start it
                // twice.
                gFolderPending = false;
                ReportUnlessSilent(LoadFolder(gCurrentFolder, true, 0));
            }
            RefreshList();
            SetFocus(GetDlgItem(dialog, kItemList));
        }
        return FALSE;
    case WM_CLOSE:
        ShowWindow(dialog, SW_HIDE);
        gVisibleWindowMask &= ~(1u << kJukeboxKind);
        return TRUE;
    case WM_DESTROY:
        // The drop target is taken back while the window handle still exists. Then the record is
        // unlinked, after which Window returns null and JukeboxCommand does nothing.
        KillTimer(dialog, kJukeboxTimer);
        if (gRecord.dropTarget) {
            RevokeDropTarget(dialog, static_cast<IDropTarget*>(gRecord.dropTarget));
            gRecord.dropTarget = nullptr;
        }
        if (gJukeboxWindow == &gRecord) {
            RemoveModelessRecord(&gRecord);
            gJukeboxWindow = nullptr;
            gRecord.window = nullptr;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

std::string JukeboxPresetsFolder() { return AppDataFolder() + "/Presets/Jukebox Presets"; }

// The state is the user's own (not a folder shared by every user of the machine).
std::string JukeboxStatePath() { return AppDataFolder() + "/velto Jukebox Preferences 651"; }

// Picks a text of the help list: 0 to 3 for the time field by display mode, or 6 when it counts
// down to sleep, 4 for the output, 5 for presets, 7 for options and 8 to 12 for the buttons, where
// Next is 7 - 3 + 8 = 12. Other controls give an empty text.
std::string JukeboxHelpTag(SInt16 controlId)
{
    SInt16 tag = -1;
    switch (controlId) {
    case kItemTime: tag = gDisplayMode == 3 && Option(kJukeboxSleepTimer) ? 6 : static_cast<SInt16>(gDisplayMode); break;
    case kItemOutput: tag = 4; break;
    case kItemPresetMenu: tag = 5; break;
    case kItemOptions: tag = 7; break;
    case kItemPrevious:
    case kItemPlay:
    case kItemStop:
    case kItemFastForward:
    case kItemNext: tag = static_cast<SInt16>(controlId - kItemPrevious + 8); break;
    default: break;
    }
    return tag >= 0 ? HelpTagPairText(kHelpTagStrings, tag) : std::string();
}

// Gives the text the list control asks for cell by cell. Requests for a row that is no longer
// shown get an empty text.
std::string JukeboxCellText(SInt32 position, SInt32 column)
{
    const SInt32 index = EntryOfPosition(gJukebox, position);
    if (position < 0 || position >= gJukebox.visible || index < 0 || index >= EntryCount(gJukebox)) return "";
    const JukeboxEntry& e = gJukebox.entries[static_cast<size_t>(index)];
    const bool current = position == gJukebox.current;
    std::string text;
    switch (column) {
    case kJukeboxColumnNumber:
        // The song's place among the entries and not its row, so the number stays with the song
        // when the list is shuffled or sorted.
        text = std::to_string(index + 1);
        if (current && !Option(kJukeboxHighlightPlaying)) text += "  ";
        break;
    // Room for the playing song's mark, drawn over the row once it is painted.
    case kJukeboxColumnTitle: text = (current ? "  " : "") + e.title; break;
    case kJukeboxColumnArtist: text = e.artist; break;
    case kJukeboxColumnAlbum: text = e.album; break;
    case kJukeboxColumnTime:
        // A song without a known length gets a blank cell rather than "0:00". Seconds have two
        // digits: 3 minutes and 5 seconds read "3:05".
        if (e.minutes || e.seconds) {
            char t[16];
            std::snprintf(t, sizeof t, "%u:%02u", e.minutes, e.seconds);
            text = t;
        }
        break;
    case kJukeboxColumnCreated: text = FormatFileTime(e.created); break;
    case kJukeboxColumnModified: text = FormatFileTime(e.modified); break;
    case kJukeboxColumnYear: text = e.year ? std::to_string(e.year) : ""; break;
    case kJukeboxColumnSize: text = FormatSize(e.size); break;
    case kJukeboxColumnBitRate: text = e.bitRate ? std::to_string(e.bitRate) + "K" : ""; break;
    case kJukeboxColumnFileType: text = FourChars(e.fileType); break;
    default: break;
    }
    return text + " ";
}

void CreateJukeboxWindow()
{
    if (gJukeboxWindow) return;
    if (!CreateModelessKindWindow(kJukeboxTemplate, JukeboxProc, kJukeboxKind, &gRecord)) return;
    // Set before the controls are filled, since ApplySettingsToWindow finds them through Window,
    // which is null until then.
    gJukeboxWindow = &gRecord;
    gRecord.dropTarget = RegisterDropTarget(gRecord.window);
    InitJukeboxWindow(gRecord.window);
    ApplySettingsToWindow();
    gJukeboxPreferencesApplied = [] {
        gJukeboxSleepSeconds = static_cast<SInt32>(PrefU32(kPrefJukeboxSleep));
        JukeboxCommand(kCommandOptions, 17);
    };
}

// Needs the window and does nothing without it. Depending on Remember Last Folder, the list comes
// from a scan of that folder or from the state file, never from both.
void LoadJukeboxState()
{
    if (!Window()) return;
    gJukeboxSleepSeconds = static_cast<SInt32>(PrefU32(kPrefJukeboxSleep));
    RestoreJukeboxOutput();
    if (Option(kJukeboxRememberFolder)) {
        // The folder chosen last is scanned again when the window first shows; the state file
        // is left alone.
        FSSpec folder{};
        Boolean changed = false;
        if (gStartupBmid160 &&
            ResolveAliasToSpec(reinterpret_cast<AliasHandle>(gStartupBmid160), &folder, &changed) == noErr) {
            std::string path = toolbox::SpecPath(&folder);
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            std::error_code ec;
            // If the folder is gone, for instance with a drive that is not connected, nothing is
            // pending and no scan is tried.
            if (fs::is_directory(path, ec)) {
                gCurrentFolder = path;
                gFolderPending = true;
            }
        }
    } else {
        // The list and its settings as the last run left them; a damaged or missing state
        // file leaves an empty list.
        ReadJukeboxPresetFile(JukeboxStatePath(), &gJukebox, &gSettings, Options());
    }
    // Filling the list at the start is not an edit by the user, so it must not count as something
    // to save.
    gJukebox.changed = false;
    MarkOnlyPosition(gJukebox, gJukebox.current);
    ApplySettingsToWindow();
    // If the window is already on the screen, no show message will follow to start the pending
    // scan, so it is done here.
    if (gFolderPending && IsWindowVisible(Window())) {
        gFolderPending = false;
        ReportUnlessSilent(LoadFolder(gCurrentFolder, true, 0));
    }
}

// Ends playback in any case. With Remember Last Folder nothing is written, as the next start scans
// the folder and does not read this file.
void SaveJukeboxState()
{
    StopJukeboxPlayback();
    if (!Window() || Option(kJukeboxRememberFolder)) return;
    std::error_code ec;
    fs::create_directories(fs::path(JukeboxStatePath()).parent_path(), ec);
    WriteJukeboxPresetFile(JukeboxStatePath(), gJukebox, CurrentSettings());
}

void PlaceJukeboxSearchField()
{
    if (HWND field = Item(kItemSearch)) PlaceSearchField(field, kJukeboxSearchPlacement);
}

// Does the work for the window's buttons, keys and menus. Most numbers are control ids or the
// kCommand values; data carries a row, a menu item or the slider's state, depending on the
// command. Without a window nothing is done.
void JukeboxCommand(SInt16 command, SInt32 data)
{
    if (!Window()) return;
    // The state before the command. Previous and Next need it afterwards to decide whether the
    // time of the song they left counts as played.
    const bool playing = gJukeboxPlayState == kJukeboxPlaying;
    switch (command) {
    case kItemPrevious:
    case kItemNext: {
        // Read before the step, because the elapsed time then belongs to another song.
        const double played = JukeboxElapsedSeconds();
        StepJukebox(gJukebox, command == kItemPrevious ? -1 : 1, data == -1);
        if (playing) gTotalSeconds += played;
        // The song that plays now is the selected row.
        if (gJukeboxPlayState == kJukeboxPlaying) MarkOnlyPosition(gJukebox, gJukebox.current);
        ShowRow(gJukebox.current);
        RefreshList();
        RefreshTime(true);
        break;
    }
    case kItemPlay:
        if (playing) {
            // The click has already flipped the button, so pressing Play during playback would
            // make it look stopped; the check is put back.
            CheckDlgButton(Window(), kItemPlay, BST_CHECKED);
            break;
        }
        // Without a usable current song, Play starts at the first row.
        Play(gJukebox.current >= 0 && gJukebox.current < gJukebox.visible ? gJukebox.current : 0);
        break;
    case kItemStop: Stop(); break;
    case kItemFastForward:
        SetJukeboxSpeed(IsDlgButtonChecked(Window(), kItemFastForward) == BST_CHECKED ? 2.0f : 1.0f);
        break;
    case kItemShuffle: {
        gJukebox.sortColumn = 0;
        SortPlayOrder(gJukebox, Shuffled(), Option(kJukeboxReverseSort));
        // With Shuffle on, the current song goes first.
        if (Shuffled() && gJukebox.current > 0) {
            // With the song at position 7, order[0] and order[7] trade places and the song becomes
            // current at 0, so the whole shuffled list lies ahead of it. The saved order gets the
            // same change, or the two would disagree.
            std::swap(gJukebox.order[0], gJukebox.order[static_cast<size_t>(gJukebox.current)]);
            gJukebox.saved = gJukebox.order;
            gJukebox.current = 0;
        }
        gJukebox.changed = true;
        ShowRow(gJukebox.current);
        RefreshList();
        break;
    }
    case kItemPresetMenu: PresetMenu(); break;
    case kItemTime:
        if (gDisplayMode == 3 && Option(kJukeboxSleepTimer) && IsOptionKeyDown()) {
            // Option-click steps the sleep time down through 40, 20, 10 and 5 minutes to none,
            // and from none to 40 minutes again.
            SInt32 next = 0;
            // The loop takes the first step below the present time: 45 minutes go to 40, 40 to 20,
            // and 5 to 0, which is none.
            if (gJukeboxSleepSeconds <= 0) next = 2400;
            else
                for (SInt32 minutes : {40, 20, 10, 5, 0})
                    if (minutes * 60 < gJukeboxSleepSeconds) {
                        next = minutes * 60;
                        break;
                    }
            gJukeboxSleepSeconds = next;
        } else {
            gDisplayMode = (gDisplayMode + 1) % 4;
        }
        RefreshTime(true);
        break;
    case kCommandOptions: {
        // The button itself opens the menu; its items come back here with their number.
        if (data == 0) {
            OptionsMenu();
            break;
        }
        if (data >= 1 && data <= kJukeboxColumnCount) {
            // Hiding a column forgets its width; shown again, it gets the default one.
            SInt32& w = gSettings.columnWidths[data - 1];
            w = w > 0 ? 0 : kDefaultWidths[data - 1];
            bool any = false;
            for (SInt32 c : gSettings.columnWidths) any = any || c > 0;
            // At least one column has to stay in view, so hiding the last one brings the Title
            // back.
            if (!any) gSettings.columnWidths[kJukeboxColumnTitle] = kDefaultWidths[kJukeboxColumnTitle];
        } else if (data >= 13 && data <= 17) {
            const UInt16 bit = kOptionBits[data - 13];
            SetOption(bit, !Option(bit));
            if (bit == kJukeboxReverseSort) SortPlayOrder(gJukebox, Shuffled(), Option(kJukeboxReverseSort));
            // Switching the Sleep Timer on turns the overall loop off, as a list that starts over
            // would never reach its end, and changes the display to the time left so the countdown
            // can be seen.
            if (bit == kJukeboxSleepTimer && Option(bit)) {
                gDisplayMode = 3;
                SetOption(kJukeboxOverallLoop, false);
            }
        }
        ApplyColumnWidths();
        RefreshList();
        RefreshTime(true);
        break;
    }
    case kCommandSearch: {
        char text[256] = "";
        GetWindowTextA(Item(kItemSearch), text, sizeof text);
        FilterJukeboxList(gJukebox, text);
        RefreshList();
        break;
    }
    case kCommandClearSearch:
        SetWindowTextA(Item(kItemSearch), "");
        FilterJukeboxList(gJukebox, "");
        RefreshList();
        break;
    case kCommandSlider:
        gSliderDragging = data != 0;
        if (gSliderDragging) {
            // Only a preview of the time: 40 percent of a song of 200 seconds shows 80 seconds.
            // The song itself moves when the slider is let go.
            const double seconds = CurrentSongSeconds() * static_cast<double>(SendMessageA(Item(kItemSlider), TBM_GETPOS, 0, 0)) / 100.0;
            SetDlgItemTextA(Window(), kItemTime, FormatJukeboxTime(seconds, false, false).c_str());
        } else {
            const auto percent = static_cast<SInt32>(SendMessageA(Item(kItemSlider), TBM_GETPOS, 0, 0));
            if (const OSErr e = SeekJukebox(gJukebox, percent); e != noErr) ReportError(e);
            RefreshTime(true);
            // Gives the keys back to the list, where HandleKey gets them; with the focus on the
            // slider they would move the slider.
            SetFocus(Item(kItemList));
        }
        break;
    case kCommandRemoveMarked:
        RemoveMarkedEntries(gJukebox);
        RefreshList();
        RefreshTime(true);
        break;
    case kCommandPlayMarked: {
        const SInt32 p = FirstMarkedPosition(gJukebox);
        if (p >= 0) Play(p);
        break;
    }
    case kCommandSelect:
        if (data >= 0 && data < gJukebox.visible) {
            MarkOnlyPosition(gJukebox, data);
            ShowRow(data);
            RefreshList();
        }
        break;
    case kCommandSelectAll:
        MarkAllVisible(gJukebox);
        RefreshList();
        break;
    case kCommandTypeAhead: {
        const SInt32 p = FindTypeAhead(gJukebox, gTypedText);
        // No song begins with the typed text, so the selection stays where it is.
        if (p < 0) break;
        MarkOnlyPosition(gJukebox, p);
        // While a song plays the found one is only selected.
        if (!playing) SetCurrentPosition(gJukebox, p);
        ShowRow(p);
        RefreshList();
        break;
    }
    default:
        if (command >= kCommandHeader && command < kCommandHeader + static_cast<SInt32>(kJukeboxColumnCount)) {
            const SInt32 column = command - kCommandHeader;
            // While shuffled, a click on the number column turns the shuffled order round. Sorting
            // by that column would end the shuffle.
            if (column == 0 && Shuffled()) ReversePlayOrder(gJukebox);
            else {
                // The column already sorted by turns round.
                if (column == gJukebox.sortColumn) SetOption(kJukeboxReverseSort, !Option(kJukeboxReverseSort));
                gJukebox.sortColumn = column;
                // A sorted list is no longer shuffled, and Shuffled takes this check box as the
                // truth for later sorts and for saving.
                CheckDlgButton(Window(), kItemShuffle, BST_UNCHECKED);
                SortPlayOrder(gJukebox, false, Option(kJukeboxReverseSort));
            }
            gJukebox.changed = true;
            ShowRow(gJukebox.current);
            RefreshList();
        }
        break;
    }
}

// Called as a drag moves over the window: it shows the insertion mark and returns the row before
// which a drop would land. Outside the list, or where the control finds no place, the mark has
// item -1, which removes it from the screen, and the result is -1.
SInt32 JukeboxDropPosition(HWND window, POINT point)
{
    HWND list = Item(kItemList);
    if (!list) return -1;
    MapWindowPoints(window, list, &point, 1);
    LVINSERTMARK mark{sizeof mark, 0, -1, 0};
    RECT client{};
    GetClientRect(list, &client);
    const bool inside = point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom;
    if (inside) SendMessageA(list, LVM_INSERTMARKHITTEST, reinterpret_cast<WPARAM>(&point), reinterpret_cast<LPARAM>(&mark));
    SendMessageA(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark));
    UpdateWindow(list);
    if (mark.iItem < 0) return -1;
    // The mark can lie behind a row, as it does at the end of the list: after row 4 means position
    // 5.
    return mark.iItem + ((mark.dwFlags & LVIM_AFTER) ? 1 : 0);
}

void EndJukeboxDropFeedback()
{
    if (HWND list = Item(kItemList)) SendMessageA(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&kNoInsertMark));
}

// A drop of the list's own rows moves the marked songs, and paths is not looked at. Anything else
// is added as new songs at the position.
void JukeboxDrop(const std::vector<std::string>& paths, bool ownRows, SInt32 position)
{
    EndJukeboxDropFeedback();
    if (!Window()) return;
    if (ownRows) {
        // A drop that hit no row puts the songs at the end.
        MoveMarkedEntries(gJukebox, position < 0 ? gJukebox.visible : position);
        gJukebox.changed = true;
        ShowRow(FirstMarkedPosition(gJukebox));
        RefreshList();
        return;
    }
    if (paths.empty()) return;
    gLoading = true;
    SInt32 added = 0;
    const OSErr err = AddDroppedItems(gJukebox, paths, position, &added);
    gLoading = false;
    RefreshList();
    RefreshTime(true);
    // Reported after the refresh, so songs added before the error are already in view.
    ReportUnlessSilent(err);
}
