// The Pulsewright window (see PulsewrightWindow.h).

#include "compose/PulsewrightWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/GeneratorPrefsDialog.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/RhythmActions.h"
#include "compose/TakeGeneration.h"
#include "editors/edit_services.h"
#include "editors/generator_services.h"
#include "midi/Engine.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/DrawingUtilities.h"
#include "shell/AppGlobals.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

// Inverse of the Auto check box: true while the box is unchecked.
bool gAutoOff = false;
bool gPlayRangeSet = false;
// Whether the jam is active now. It is separate from bit 0 of windowFlags, the stored setting;
// PulsewrightIdle advances takes only when both are set.
bool gJamEnabled = false;
// Pauses the jam without losing gJamEnabled, so the check box state survives the pause.
bool gJamSuspended = false;

namespace {

// Storage for the window's record. gPulsewrightWindow points here while the window exists and is
// null otherwise, and the helpers below test that pointer.
WindowRecord gRecord;
// Play position at the previous idle call. A value of -1 means no position is known, so a jump
// backwards is not mistaken for a loop wrap.
SInt32 gLastPlayTick = -1;
bool gJamAdvanced = false;  // advanced at this loop end; waits for the play position to wrap
// Number of the track last loaded into the window. The starting value makes the first idle call
// with a real track see a difference and refresh.
UInt32 gShownTrackNumber = 0xFFFFFFFF;
// Kept in the order of the preset pop-up: entry i is menu row i + 2, after the save item and the
// line.
std::vector<FSSpec> gPresetFiles;

constexpr COLORREF kEmptyBand = RGB(236, 236, 236);
constexpr COLORREF kCurrentFrame = RGB(150, 190, 255);
constexpr COLORREF kPlainFrame = RGB(200, 200, 200);
constexpr SInt16 kAlgorithmsList = 541;
constexpr SInt16 kHelpTagsList = 196;
constexpr SInt16 kDetailsTemplate = 10000;

HWND Window() { return gPulsewrightWindow ? gPulsewrightWindow->window : nullptr; }
// Gives null when the window does not exist, which is why the item helpers below can be called at
// any time and then do nothing.
HWND Item(SInt16 id) { return Window() ? GetDlgItem(Window(), id) : nullptr; }

void SetItemText(SInt16 id, const char* text)
{
    if (HWND h = Item(id)) SetWindowTextA(h, text);
}

void EnableItem(SInt16 id, bool on)
{
    if (HWND h = Item(id)) EnableWindow(h, on ? TRUE : FALSE);
}

void ShowItem(SInt16 id, bool on)
{
    if (HWND h = Item(id)) ShowWindow(h, on ? SW_SHOWNA : SW_HIDE);
}

// Looks the track up by number on each call instead of keeping a pointer, so the result is null
// when no section is open or no track was shown yet.
TrackRecord* WindowTrack()
{
    if (gWindowTrack < 0 || !gCurrentSection) return nullptr;
    return GetTrackRecordByNumber(static_cast<UInt16>(gWindowTrack));
}

TrackGeneratorRecord* WindowRecordOfTrack() { return GeneratorRecordOf(WindowTrack()); }

COLORREF AlgorithmColour(UInt8 index)
{
    if (index < kRhythmActionCount) {
        const RhythmAction& a = kRhythmActionTable[index];
        return RGB(a.red, a.green, a.blue);
    }
    if (index == kTrackLogAlgorithm) return RGB(kTrackLogColour[0], kTrackLogColour[1], kTrackLogColour[2]);
    return kEmptyBand;
}

// Scales each channel to about 77 percent: 236 becomes 181.
COLORREF Darker(COLORREF c)
{
    return RGB(GetRValue(c) * 197 / 256, GetGValue(c) * 197 / 256, GetBValue(c) * 197 / 256);
}

void FillWith(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// The rectangle is a copy, so shrinking it for each nested one-pixel frame leaves the caller's
// rectangle alone. The frame grows inwards, never past the given edge.
void FrameWith(HDC dc, RECT r, COLORREF c, int width)
{
    HBRUSH b = CreateSolidBrush(c);
    for (int i = 0; i < width; ++i) {
        FrameRect(dc, &r, b);
        InflateRect(&r, -1, -1);
    }
    DeleteObject(b);
}

// The item under the point (client coordinates): ids 3..50, the first visible one that holds it.
SInt16 FindPulsewrightItemAt(POINT p)
{
    for (SInt16 id = 3; id <= 50; ++id) {
        HWND h = Item(id);
        // Hidden items are skipped because they still have a rectangle and could otherwise claim
        // the point.
        if (!h || !IsWindowVisible(h)) continue;
        RECT r;
        GetWindowRect(h, &r);
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ScreenToClient(Window(), &tl);
        ScreenToClient(Window(), &br);
        // The right and bottom edges are exclusive, so adjoining items cannot both hold one point.
        if (p.x >= tl.x && p.x < br.x && p.y >= tl.y && p.y < br.y) return id;
    }
    return 0;
}

// Below an item, in screen coordinates (where its pop-up shows).
POINT BelowItem(SInt16 id)
{
    RECT r{};
    if (HWND h = Item(id)) GetWindowRect(h, &r);
    return POINT{r.left + 4, r.bottom + 2};
}

void TrackTypeName(SInt32 type, char* text, int size)
{
    text[0] = 0;
    // A type outside 1 to 4 is named as type 1. The names are string resources 210 to 213.
    if (type < 1 || type > 4) type = 1;
    LoadStringA(gAppInstance, static_cast<UINT>(209 + type), text, size);
}

// The stored selection of the track's copy (or the settings in use), when it differs from the
// current one.
bool StoredSelectionDiffers()
{
    const GeneratorSettings* s = TrackSettingsCopy();
    if (!s) s = gGeneratorSettings;
    // An empty or reversed stored range counts as no difference, which keeps the selection button
    // disabled when nothing was stored.
    return s->storedSelectionEnd > s->storedSelectionStart &&
           (s->storedSelectionStart != SInt32(gSelectionStart.tick) || s->storedSelectionEnd != SInt32(gSelectionEnd.tick));
}

void RestoreStoredSelection()
{
    const GeneratorSettings* s = TrackSettingsCopy();
    if (!s) s = gGeneratorSettings;
    if (s->storedSelectionEnd <= s->storedSelectionStart) return;
    SetTimeSelection(s->storedSelectionStart, s->storedSelectionEnd);
    RefreshSongViews(false);
    // The selection was just set from the stored one, so this normally disables the button again.
    EnableItem(kPwSelection, StoredSelectionDiffers());
}

// Each algorithm's item is drawn on its colour (found by its name, the items being in order).
void AlgsDraw(void*, StringPtr text, const Rect* r, Point, int phase, bool highlighted)
{
    // Highlighted rows and the other drawing phases are left without the colour.
    if (phase != 0 || highlighted) return;
    for (int slot = 0; slot < kRhythmActionCount; ++slot) {
        char name[64];
        RhythmActionName(slot, name, sizeof name);
        // The row text is a Pascal string with its length in the first byte, so the length is
        // compared before the bytes.
        if (std::strlen(name) != text[0] || std::memcmp(name, text + 1, text[0]) != 0) continue;
        const RhythmAction& a = kRhythmActionTable[slot];
        // Multiplying by 257 spreads an 8-bit channel over the full 16 bits: 255 becomes 65535 and
        // 128 becomes 32896.
        const RGBColor c{static_cast<UInt16>(a.red * 257), static_cast<UInt16>(a.green * 257),
                         static_cast<UInt16>(a.blue * 257)};
        RGBColor kept;
        GetForeColor(&kept);
        RGBForeColor(&c);
        PaintRect(r);
        RGBForeColor(&kept);
        return;
    }
}

void ChooseAlgorithms()
{
    BeginPopupMenu();
    const UInt32 mask = gGeneratorSettings->algorithmMask;
    // One row is added per slot without gaps, so a row's index is also its bit in the mask.
    // Leaving a slot out would shift the meaning of the rows after it.
    for (int slot = 0; slot < kRhythmActionCount; ++slot) {
        char name[64];
        RhythmActionName(slot, name, sizeof name);
        AppendPopupItemC(name);
        if (mask & (1u << slot)) CheckPopupItem(slot);
    }
    // Slot 19 keeps its row to preserve the numbering but cannot be chosen; the test after the
    // pop-up refuses it as well.
    DisablePopupItem(19);
    if (DisplayBitDepth() > 4) SetPopupDrawCallback(AlgsDraw, nullptr);
    const POINT p = BelowItem(kPwAlgs);
    const bool chosen = PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), 0);
    // Cleared straight after the pop-up closes, chosen or not, so that later menus are not painted
    // by AlgsDraw.
    SetPopupDrawCallback(nullptr, nullptr);
    if (chosen) {
        const int slot = PopupChoice();
        if (slot >= 0 && slot < kRhythmActionCount && slot != 19)
            gGeneratorSettings->algorithmMask = gGeneratorSettings->algorithmMask ^ (1u << slot);
    }
}

void ChooseTrackType()
{
    BeginPopupMenu();
    for (SInt32 type = 1; type <= 4; ++type) {
        char name[32];
        TrackTypeName(type, name, sizeof name);
        AppendPopupItemC(name);
    }
    if (gCurrentTrack->generatorType >= 1 && gCurrentTrack->generatorType <= 4) CheckPopupItem(gCurrentTrack->generatorType - 1);
    const POINT p = BelowItem(kPwTrackType);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), 0)) return;
    const SInt32 type = PopupChoice() + 1;
    if (type < 1 || type > 4) return;
    // Must run before the new type is stored, since it compares with the old one. Passing false
    // replaces the insert range even if it is valid; choosing the same type again leaves it alone.
    if (type != gCurrentTrack->generatorType) SetDefaultRangesForType(type, false);
    gCurrentTrack->generatorType = static_cast<UInt8>(type);
    MarkDocumentDirty();
    UpdateTrackTypeButton();
}

void ChoosePreset()
{
    FillPresetPopup();
    const POINT p = BelowItem(kPwPresets);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), 0)) return;
    const int choice = PopupChoice();
    // Row 0 saves, row 1 is the separator line and presets start at row 2, so choice 4 loads entry
    // 2 of gPresetFiles.
    if (choice == 0) {
        SavePatternPresetAs();
        BuildPresetMenu();
    } else if (choice >= 2 && choice - 2 < static_cast<int>(gPresetFiles.size())) {
        LoadPatternPreset(&gPresetFiles[static_cast<size_t>(choice - 2)]);
        InitPulsewrightWindow(false);
    }
    ResetPresetsButton();
}

void ChooseTrack()
{
    if (!gCurrentSection) return;
    BeginPopupMenu();
    // Tracks of other kinds get no row, so a row's index is not a track index. This list maps the
    // row back to the track number.
    std::vector<UInt8> numbers;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t->kind != 0) continue;
        char name[33];
        // The name fills 32 bytes padded with blanks and needs its own terminator. "Bass" and 28
        // blanks become "Bass", shown as "1 Bass" for track number 0.
        std::memcpy(name, t->name, 32);
        name[32] = 0;
        for (int k = 31; k >= 0 && name[k] == ' '; --k) name[k] = 0;
        char text[48];
        std::snprintf(text, sizeof text, "%d %s", t->number + 1, name);
        AppendPopupItemC(text);
        if (t == gCurrentTrack) CheckPopupItem(static_cast<int>(numbers.size()));
        numbers.push_back(t->number);
    }
    if (numbers.empty()) return;
    const POINT p = BelowItem(kPwTracks);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), 0)) return;
    const int choice = PopupChoice();
    if (choice < 0 || choice >= static_cast<int>(numbers.size())) return;
    if (numbers[static_cast<size_t>(choice)] == gCurrentTrack->number) return;
    // The user's refusal must be known before anything changes. After that the track is selected
    // first, because loading the settings and refilling the window both work on the current track.
    if (!ConfirmGeneratorTrackChange()) return;
    SelectTrackNumber(numbers[static_cast<size_t>(choice)]);
    LoadTrackGeneratorSettings();
    RefreshSongViews(false);
    InitPulsewrightWindow(true);
}

// The details dialog: the log of a take.
struct DetailsArgs {
    int take;
    const char* log;
};

INT_PTR CALLBACK DetailsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const auto* a = reinterpret_cast<const DetailsArgs*>(lparam);
        char title[48];
        std::snprintf(title, sizeof title, "PW Track #%d", a->take);
        SetWindowTextA(dialog, title);
        std::string text;
        for (const char* c = a->log; c && *c; ++c) {
            if (*c == '\r' || *c == '\n') {
                // A CR and LF pair counts as one line break; a lone CR or LF is widened to the
                // pair that an edit control needs to start a new line.
                if (*c == '\r' && c[1] == '\n') ++c;
                text += "\r\n";
            } else {
                text += *c;
            }
        }
        SetDlgItemTextA(dialog, 4, text.c_str());
        return TRUE;
    }
    case WM_CTLCOLORDLG: {
        // Created once and kept, since the dialog uses the returned brush after this call and does
        // not take ownership of it.
        static HBRUSH background = CreateSolidBrush(RGB(231, 231, 231));
        return reinterpret_cast<INT_PTR>(background);
    }
    case WM_COMMAND:
        if (LOWORD(wparam) >= 1 && LOWORD(wparam) <= 3) {
            EndDialog(dialog, LOWORD(wparam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndDialog(dialog, 2); return TRUE;
    default: return FALSE;
    }
}

void ShowDetails(int take, const char* log)
{
    DetailsArgs args{take, log};
    DialogBoxParamA(gAppInstance, MAKEINTRESOURCEA(kDetailsTemplate), Window(), DetailsProc,
                    reinterpret_cast<LPARAM>(&args));
}

// Offers the actions for one log entry. Rows that do not apply are disabled rather than left out,
// except the seed row, which exists only for the track log. The row numbers are therefore worked
// out while the menu is built.
void ShowTakeMenu(SInt16 id, TrackGeneratorRecord* r, GeneratorLogEntry* entry)
{
    if (!r || !entry || entry->algorithm > kTrackLogAlgorithm) return;
    const bool leadLog = entry->algorithm >= 20 && LogText(entry);
    RandomState seed{};
    const bool seeded = entry->algorithm == kTrackLogAlgorithm && entry->text && ParseSeedFromLog(entry->text, &seed);
    BeginPopupMenu();
    AppendPopupItemC("Get Details...");
    if (!leadLog) DisablePopupItem(0);
    // Stays at -1 without a seed row, so no valid choice can match it.
    int seedItem = -1;
    if (entry->algorithm == kTrackLogAlgorithm) {
        AppendPopupItemC("Seed RNG And Generate");
        seedItem = 1;
        if (!seeded) DisablePopupItem(1);
    }
    // Read before the row is appended, so it is that row's index: 1 without the seed row, 2 with
    // it.
    const int playItem = CountPopupItems();
    AppendPopupItemC("Play From Beginning");
    POINT p;
    GetCursorPos(&p);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), 0)) return;
    const int choice = PopupChoice();
    if (choice == 0 && leadLog) {
        ShowDetails(id - 9, LogText(entry));
    } else if (choice == seedItem && seeded) {
        // The seed must be in take 0 and marked for restoring before generation starts, because
        // GenerateCommand is given just the mode.
        r->restoreTakeZero = 1;
        r->takeSeeds[0].take = seed;
        GenerateCommand(kModeGenerate);
    } else if (choice == playItem) {
        PlayFromBeginning(r, id);
    }
}

// Adds one line to the help text, with a line break first if there is text already. An entry from
// 20 on that has a log shows the log's first line, cut at 255 characters; others show the
// algorithm's name and, if they carry no text, their result flags.
void HelpLineOfEntry(const GeneratorLogEntry& e, std::string& out)
{
    if (e.algorithm > kTrackLogAlgorithm) return;
    if (!out.empty()) out += "\n";
    if (e.text && *e.text && e.algorithm >= 20) {
        const char* log = *e.text;
        size_t n = 0;
        while (log[n] && log[n] != '\r' && log[n] != '\n' && n < 255) ++n;
        out.append(log, n);
        return;
    }
    char name[64];
    RhythmActionName(e.algorithm == kTrackLogAlgorithm ? 20 : e.algorithm, name, sizeof name);
    out += name;
    if (e.text) return;
    std::vector<const char*> parts;
    if (e.resultFlags & 2) parts.push_back(" Extra Hits");
    if (e.resultFlags & 1) parts.push_back(" Ghost Notes");
    if (e.resultFlags & 4) parts.push_back(" Rides");
    if (parts.empty()) return;
    out += " with";
    // The parts bring their own leading blank, so the joiners have none after them. With all three
    // flags the line ends " with Extra Hits, Ghost Notes and Rides".
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? " and" : ",";
        out += parts[i];
    }
}

INT_PTR CALLBACK PulsewrightProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED) PulsewrightClick(static_cast<SInt16>(LOWORD(wparam)), dialog, HIWORD(wparam));
        return TRUE;
    case WM_DRAWITEM:
        DrawTakePanel(static_cast<SInt16>(wparam), reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    case WM_CONTEXTMENU: {
        // The message carries screen coordinates, while the hit test works in client coordinates.
        // The signed macros keep positions left of or above the primary monitor negative.
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ScreenToClient(dialog, &p);
        PulsewrightMouseDown(p);
        return TRUE;
    }
    case WM_SHOWWINDOW:
        if (wparam) InitPulsewrightWindow(true);
        return FALSE;
    case WM_CLOSE:
        // Closing just hides the window, so its controls and record remain for the next showing.
        // The two masks are updated to match.
        ShowWindow(dialog, SW_HIDE);
        gFloatingWindowsMask &= static_cast<UInt8>(~4u);
        gVisibleWindowMask &= ~(1u << kPulsewrightKind);
        return TRUE;
    case WM_DESTROY:
        // The record is taken off the modeless list before its window handle is cleared. The null
        // pointer then lets CreatePulsewrightWindow build the window anew.
        if (gPulsewrightWindow == &gRecord) {
            RemoveModelessRecord(&gRecord);
            gPulsewrightWindow = nullptr;
            gRecord.window = nullptr;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

void CreatePulsewrightWindow()
{
    if (gPulsewrightWindow) return;
    if (!CreateModelessKindWindow(kPulsewrightTemplate, PulsewrightProc, kPulsewrightKind, &gRecord)) return;
    // Must be set before the initialisation, which finds its items through this pointer. Messages
    // that arrive during a first creation find it null, and InitPulsewrightWindow then returns at
    // once.
    gPulsewrightWindow = &gRecord;
    InitPulsewrightOnCreate();
}

void InitPulsewrightOnCreate()
{
    if (HWND centre = Item(kPwCentre))
        SendMessageA(centre, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(gAppInstance, MAKEINTRESOURCEA(302))), 0);
    if (HWND on = Item(kPwCentreOn))
        SendMessageA(on, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(gAppInstance, MAKEINTRESOURCEA(300))), 0);
    InitPulsewrightPrefsAtStart();
    BuildPresetMenu();
    ResetPresetsButton();
}

// Brings the window in line with the current track. The full form also upgrades and completes the
// settings and refreshes the buttons and takes; the short form renews just the track number and
// the algorithms caption.
void InitPulsewrightWindow(bool full)
{
    if (!Window()) return;
    if (gCurrentTrack && gCurrentTrack != &gBlankTrackRecord) {
        // Set before the labels are refreshed, because they and the take panels find their record
        // through gWindowTrack. The blank track is not recorded, so the previous number stays.
        gWindowTrack = gCurrentTrack->number;
        gShownTrackNumber = gCurrentTrack->number;
    }
    if (full) {
        GeneratorSettings* s = gGeneratorSettings;
        UpgradeGeneratorSettings(s->version);
        // An empty or reversed insert range is treated as unset and gets the defaults of the
        // track's type.
        if (s->insertLow >= s->insertHigh) SetDefaultRangesForType(TrackType(), true);
        UpdateTrackCaption();
        UpdatePreviousButton();
        UpdateTrackTypeButton();
        if (s->derivationFrom == 0 && s->derivationTo == 0) s->derivationTo = 101;
        CheckDlgButton(Window(), kPwAuto, gAutoOff ? BST_UNCHECKED : BST_CHECKED);
        ShowJamState();
        RefreshTakeLabels();
    }
    UpdateAlgsButton();
}

void PulsewrightAfterLoad()
{
    ApplyDocumentGeneratorSettings();
    LoadTrackGeneratorSettings();
    if (Window() && IsWindowVisible(Window())) InitPulsewrightWindow(true);
}

// Carries out a button click, then stores and redisplays what it may have changed. Clicks are
// ignored while takes are being generated, since the commands here would alter the settings and
// takes in use.
void PulsewrightClick(SInt16 id, HWND window, UINT notification)
{
    (void)notification;
    if (!Window() || window != Window()) return;
    if (gGenerating) return;
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    switch (id) {
    case kPwApply: KeepTake(r, true, true); break;
    case kPwAlgs: ChooseAlgorithms(); break;
    case kPwAll: gGeneratorSettings->algorithmMask = kAllAlgorithms; break;
    case kPwNone: gGeneratorSettings->algorithmMask = 0; break;
    case kPwGenerate: GenerateCommand(kModeGenerate); break;
    case kPwRegenerate:
        if (gCurrentTrack->events.get()) GenerateCommand(kModeRegenerate);
        break;
    case kPwPrevious:
        if (gCurrentTrack->events.get()) GenerateCommand(kModePrevious);
        break;
    case kPwPresets: ChoosePreset(); break;
    case kPwPreferences: PreferencesCommand(); break;
    case kPwRecord:
        // The check box state is read here as it stands after the click, so checked means that
        // recording is to start.
        if (IsDlgButtonChecked(Window(), kPwRecord) == BST_CHECKED)
            SetRecordMode(true);
        else
            StopTransport();
        break;
    case kPwNoPattern:
        if (r) SelectTake(r, r->takes, kSilenceTake, 0, 0);
        break;
    case kPwTrackType: ChooseTrackType(); break;
    case kPwOctaveDown:
    case kPwOctaveUp: OctaveCommand(id); break;
    case kPwMotif:
        SetUseEditorMotif(!(gGeneratorSettings->motifFlags & 1u));
        UpdateTrackCaption();
        break;
    case kPwJam: {
        const UINT state = IsDlgButtonChecked(Window(), kPwJam);
        if (state == BST_CHECKED)
            gGeneratorSettings->windowFlags = static_cast<UInt8>(gGeneratorSettings->windowFlags | 1u);
        else
            gGeneratorSettings->windowFlags = static_cast<UInt8>(gGeneratorSettings->windowFlags & ~1u);
        // The settings bit is changed first because SetJamCheck reads it to choose the box's
        // state. Unchecking keeps gJamEnabled as it was, yet the jam halts since its bit is now
        // clear.
        SetJamCheck(gJamEnabled || state == BST_CHECKED);
        break;
    }
    case kPwAuto: gAutoOff = IsDlgButtonChecked(Window(), kPwAuto) != BST_CHECKED; break;
    case kPwSelection:
        if (StoredSelectionDiffers()) RestoreStoredSelection();
        break;
    case kPwClose: ReleaseTakes(r); break;
    case kPwTracks: ChooseTrack(); break;
    case kPwCentreOn:
    case kPwCentre: TakePanelCommand(id, 0); break;
    default:
        if (id >= kPwFirstPanel && id <= kPwLastPanel) TakePanelCommand(id, 0);
        break;
    }
    // A command above may have led to the window being destroyed, so it is tested again before its
    // items are used.
    if (!Window()) return;
    UpdateAlgsButton();
    SyncTrackGeneratorSettings(false);
    ReselectCurrentTrack();
    // Gives the keyboard back to the main window, so that keys do not go on to the button just
    // clicked.
    SetFocus(gMainWindow);
}

void TakePanelCommand(SInt16 id, UInt32 flags)
{
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    if (!r || !r->sourceList) return;
    flags |= kSelectSetsPlayRange;
    // The centre item stands for the source pattern, selected as take -1. This comes before the
    // jam and play tests, so neither affects it.
    if (id == kPwCentre || id == kPwCentreOn) {
        SelectTake(r, &r->sourceList, -1, 0, flags);
        return;
    }
    // A selection changed since the last one recorded no longer matches the loop being jammed on,
    // so the jam ends.
    if (SInt32(gSelectionStart.tick) != r->lastSelectionStart || SInt32(gSelectionEnd.tick) != r->lastSelectionEnd)
        gJamEnabled = false;
    if (flags & kSelectPlayFromStart) {
        // PlayFromBeginning calls back with flags of 0, so this branch is not entered a second
        // time.
        PlayFromBeginning(r, id);
        return;
    }
    SelectTake(r, r->takes, id - kPwFirstPanel, 0, flags);
}

// Works on the record's own track, which may differ from the current one, and selects the earlier
// track again afterwards. Clearing gPlayRangeSet has to come before the take is selected.
void PlayFromBeginning(TrackGeneratorRecord* r, SInt16 id)
{
    if (!r) return;
    const UInt32 previous = gCurrentTrackNumber;
    if (r->trackNumber >= 0 && UInt32(r->trackNumber) != gCurrentTrack->number) SelectTrackNumber(static_cast<UInt32>(r->trackNumber));
    gPlayRangeSet = false;
    TakePanelCommand(id, 0);
    SelectTrackNumber(previous);
}

void DrawTakePanel(SInt16 id, const DRAWITEMSTRUCT* di)
{
    if (!di || id < kPwFirstPanel || id > kPwLastPanel) return;
    const int t = id - kPwFirstPanel;
    HDC dc = di->hDC;
    const RECT whole = di->rcItem;
    TrackGeneratorRecord* r = WindowRecordOfTrack();
    // At least one pass is assumed, which also keeps the band division below from dividing by
    // zero.
    const int passes = std::clamp<int>(gGeneratorSettings->passes, 1, kMaxPasses);
    const bool layered = r && r->layeredTakes[t];
    RECT inner = whole;
    InflateRect(&inner, -3, -3);
    FillWith(dc, whole, RGB(255, 255, 255));
    // Layered takes show their passes side by side from the left, others stacked from the top, so
    // the span is the width or the height.
    const int span = layered ? inner.right - inner.left : inner.bottom - inner.top;
    for (int p = 0; p < passes; ++p) {
        const GeneratorLogEntry* e = r ? PassLog(r, t, p) : nullptr;
        const COLORREF colour = (!e || e->algorithm >= 128) ? kEmptyBand : AlgorithmColour(e->algorithm);
        RECT band = inner;
        // Each band ends where the next begins, so rounding leaves no gaps: a span of 50 with
        // three passes gives edges at 0, 16, 33 and 50.
        const int from = span * p / passes, to = span * (p + 1) / passes;
        if (layered) {
            band.left = inner.left + from;
            band.right = inner.left + to;
        } else {
            band.top = inner.top + from;
            band.bottom = inner.top + to;
        }
        FillWith(dc, band, colour);
        if (p > 0) {
            RECT line = band;
            if (layered)
                line.right = line.left + 1;
            else
                line.bottom = line.top + 1;
            FillWith(dc, line, Darker(colour));
        }
    }
    if (r) {
        const UInt8 flags = PassLog(r, t, 0)->resultFlags;
        if (flags & 6) {
            // When several bits are set, bit 1 wins over bit 4, and bit 4 over bit 2: flags 3 give
            // the dark corner, 6 the blue one and 2 the red one.
            const COLORREF corner = (flags & 1) ? RGB(40, 40, 40) : (flags & 4) ? RGB(0, 90, 200) : RGB(200, 0, 0);
            HBRUSH b = CreateSolidBrush(corner);
            HPEN pen = CreatePen(PS_SOLID, 1, corner);
            HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, pen);
            const POINT tri[3] = {{inner.left, inner.top}, {inner.left + 6, inner.top}, {inner.left, inner.top + 6}};
            Polygon(dc, tri, 3);
            // The old brush and pen go back into the device context first, because a GDI object
            // must not be deleted while it is selected.
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(b);
            DeleteObject(pen);
        }
    }
    const bool current = r && r->currentTake == t;
    // The current take's frame is 3 pixels wide, exactly the margin left around the bands, so it
    // covers none of their colour.
    FrameWith(dc, whole, current ? kCurrentFrame : kPlainFrame, current ? 3 : 1);
}

void PulsewrightMouseDown(POINT p)
{
    const SInt16 id = FindPulsewrightItemAt(p);
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    if (id >= kPwFirstPanel && id <= kPwLastPanel) {
        ShowTakeMenu(id, r, r ? PassLog(r, id - kPwFirstPanel, 0) : nullptr);
    } else if (id == kPwCentre || id == kPwCentreOn) {
        GeneratorSettings* copy = TrackSettingsCopy();
        if (!copy || !copy->logText.get()) return;
        // The source pattern has no entry in the pass logs, so one is made up from the track's log
        // text. It lives on the stack, which is enough because the menu is finished before this
        // function returns.
        GeneratorLogEntry entry{copy->logText.get(), 0, kTrackLogAlgorithm, 0};
        ShowTakeMenu(id, r, &entry);
    }
}

void PulsewrightHelpTag(SInt16 id, char* text, int size)
{
    if (size <= 0) return;
    text[0] = 0;
    std::string out;
    if (id >= kPwFirstPanel && id <= kPwLastPanel) {
        // Up to kMaxPasses entries are visited whatever the current pass setting; those without an
        // algorithm add no line.
        if (TrackGeneratorRecord* r = CurrentGeneratorRecord())
            for (int p = 0; p < kMaxPasses; ++p) HelpLineOfEntry(*PassLog(r, id - kPwFirstPanel, p), out);
    } else if ((id == kPwCentre || id == kPwCentreOn) && TrackSettingsCopy() && TrackSettingsCopy()->logText.get()) {
        HelpLineOfEntry(GeneratorLogEntry{TrackSettingsCopy()->logText.get(), 0, kTrackLogAlgorithm, 0}, out);
    } else {
        int index = -1;
        if (id == kPwGenerate)
            index = 0;
        else if (id < 29 && (id < 10 || id > 28))
            index = id - 2;
        else if (id >= 29 && id != 30)
            index = id - 25;
        if (index >= 0) {
            Str255 s;
            // Help strings sit at the odd places of the list. An item 31 other than Generate gets
            // index 6 and so string 13.
            GetIndString(s, kHelpTagsList, static_cast<SInt16>(2 * index + 1));
            out.assign(reinterpret_cast<const char*>(s + 1), s[0]);
        }
    }
    std::snprintf(text, static_cast<size_t>(size), "%s", out.c_str());
}

// Called repeatedly. It follows a change of the current track while the window is visible, then
// runs the jam, which works with the window hidden too. The jam depends on seeing the play
// position often enough to catch the end of the loop.
void PulsewrightIdle()
{
    if (!Window() || gGenerating) return;
    if (IsWindowVisible(Window())) {
        EnableItem(kPwSelection, StoredSelectionDiffers());
        if (gCurrentTrack && gCurrentTrack != &gBlankTrackRecord && gCurrentTrack->number != gShownTrackNumber) {
            InitPulsewrightWindow(true);
            RefreshTakeLabels();
        }
    }
    // Jam: at every loop end the next take plays; after the eighth, eight new ones.
    if (!gJamEnabled || !(gGeneratorSettings->windowFlags & 1u) || gJamSuspended || !gTransportRunning || gJamTrack < 0)
        return;
    const SInt32 position = gPlayPosition.tick;
    const SInt32 loopEnd = gPlayRangeEnd.tick;
    // The step is taken up to a sixteenth before the loop ends, so the next take is ready in time.
    // With 480 ticks per quarter and a loop end of 7680 that is from 7560 on.
    const SInt32 sixteenth = std::max<SInt32>(gPPQ / 4, 1);
    const bool wrapped = gLastPlayTick >= 0 && position < gLastPlayTick;
    gLastPlayTick = position;
    // Without this latch, each idle call within the last sixteenth would advance another take. It
    // is released when the position jumps back.
    if (gJamAdvanced) {
        if (wrapped) gJamAdvanced = false;
        return;
    }
    if (!(wrapped || position >= loopEnd - sixteenth)) return;
    const UInt32 previous = gCurrentTrackNumber;
    SelectTrackNumber(static_cast<UInt32>(gJamTrack));
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    if (r && r->sourceList) {
        gCurrentTrack->stateFlags |= 0x80;
        const SInt32 t = r->currentTake;
        // After the last take, a recording is stopped; otherwise new takes are generated if there
        // is a time selection, and without one the jam ends.
        if (t == kTakeCount - 1) {
            if (gRecordingRecord)
                StopTransport();
            else if (gSelectionEnd.tick > gSelectionStart.tick)
                GenerateTakes(kModeGenerate, true);
            else
                gJamEnabled = false;
        } else {
            SelectTake(r, r->takes, t + 1, loopEnd, kSelectSkipTransport);
        }
        // A step triggered by the wrap itself already belongs to the new round, so there is no
        // further wrap to wait for. A step taken before the end must wait.
        gJamAdvanced = !wrapped;
    }
    // The jam may run on another track than the user's, so the earlier selection is restored on
    // this path whether or not a take was found.
    SelectTrackNumber(previous);
}

// Sets the running state and forgets the play position, so that a restarted jam begins with a
// clean comparison. The box is unchecked when the setting is off, checked when on and active, and
// in between when on but inactive.
void SetJamCheck(bool state)
{
    gJamEnabled = state;
    gLastPlayTick = -1;
    gJamAdvanced = false;
    if (HWND w = Window()) {
        const bool on = gGeneratorSettings->windowFlags & 1u;
        CheckDlgButton(w, kPwJam, !on ? BST_UNCHECKED : state ? BST_CHECKED : BST_INDETERMINATE);
    }
    // Only bit 0 is carried into the track's own copy; its other window flags are kept.
    if (GeneratorSettings* copy = TrackSettingsCopy())
        copy->windowFlags = static_cast<UInt8>((copy->windowFlags & ~1u) | (gGeneratorSettings->windowFlags & 1u));
}

void SuspendJam(bool on)
{
    gJamSuspended = on;
    // The position may have moved during the pause, and the old one could look like a wrap.
    if (!on) gLastPlayTick = -1;
}

void ShowJamState()
{
    if (HWND w = Window()) {
        const bool on = gGeneratorSettings->windowFlags & 1u;
        CheckDlgButton(w, kPwJam, !on ? BST_UNCHECKED : gJamEnabled ? BST_CHECKED : BST_INDETERMINATE);
    }
}

void UpdateTrackCaption()
{
    if (!Window() || !gCurrentTrack) return;
    char text[48];
    std::snprintf(text, sizeof text, "Track %d %s", gCurrentTrack->number + 1,
                  (gGeneratorSettings->motifFlags & 1u) ? "MC" : "");
    SetItemText(kPwTrackGroup, text);
    CheckDlgButton(Window(), kPwAuto, gAutoOff ? BST_UNCHECKED : BST_CHECKED);
    EnableItem(kPwSelection, StoredSelectionDiffers());
}

// A track without a type gets one on first display: drum lane tracks first, then guitar and bass
// by name, and type 1 for the rest. The guess is stored, so later calls find it and do not guess
// again.
void UpdateTrackTypeButton()
{
    if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return;
    SInt32 type = gCurrentTrack->generatorType;
    bool guessed = false;
    if (type == 0) {
        if (IsDrumLaneTrack(gCurrentTrack))
            type = 4;
        else if (IsGuitarName())
            type = 3;
        else if (IsBassName())
            type = 2;
        else
            type = 1;
        gCurrentTrack->generatorType = static_cast<UInt8>(type);
        guessed = true;
    }
    char name[32];
    TrackTypeName(type, name, sizeof name);
    SetItemText(kPwTrackType, name);
    // Passing true lets a valid insert range survive; the defaults fill in just an empty or
    // reversed one.
    if (guessed) SetDefaultRangesForType(type, true);
}

void SetDefaultRangesForType(SInt32 type, bool keep)
{
    GeneratorSettings* s = gGeneratorSettings;
    if (keep && s->insertLow < s->insertHigh) return;
    UInt8 low = 48, high = 127;
    switch (type) {
    case 2:
        // Type 2 picks one of two ranges at random, equally wide and an octave apart, so repeated
        // calls can give different results.
        if (RandomBit()) {
            low = 40;
            high = 76;
        } else {
            low = 28;
            high = 64;
        }
        break;
    case 3: low = 40; high = 76; break;
    case 4: low = 48; high = 116; break;
    default: break;
    }
    s->insertLow = low;
    s->insertHigh = high;
}

void AlgorithmsCaption(UInt32 mask, char* text, int size)
{
    // The caption begins with a blank, which is all that remains for an empty mask. Names follow
    // with a comma and no blank between them.
    std::string caption = " ";
    bool first = true;
    for (int slot = 0; slot < kRhythmActionCount; ++slot) {
        if (!(mask & (1u << slot))) continue;
        char name[64];
        RhythmActionName(slot, name, sizeof name);
        if (!first) caption += ",";
        caption += name;
        first = false;
    }
    std::snprintf(text, static_cast<size_t>(size), "%s", caption.c_str());
}

void UpdateAlgsButton()
{
    char text[512];
    AlgorithmsCaption(gGeneratorSettings->algorithmMask, text, sizeof text);
    SetItemText(kPwAlgs, text);
}

void UpdatePreviousButton()
{
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    // Going back needs two remembered seeds, the present one and one before it.
    EnableItem(kPwPrevious, r && SeedHistoryCount(r) >= 2);
    // Regenerating and recording both depend on the seed of take 0, so they stay disabled until
    // one is set.
    const bool seeded = r && IsRandomStateSet(&r->takeSeeds[0].take);
    EnableItem(kPwRegenerate, seeded);
    EnableItem(kPwRecord, seeded);
}

void FillPresetPopup()
{
    // Listed afresh before the rows are added, so files and rows match when ChoosePreset turns the
    // choice into an index.
    BuildPresetMenu();
    BeginPopupMenu();
    char text[64] = "";
    LoadStringA(gAppInstance, 501, text, sizeof text);
    AppendPopupItemC(text);
    AppendPopupItemC("-");
    const std::string last(reinterpret_cast<const char*>(gLastPatternPresetName + 1), gLastPatternPresetName[0]);
    for (const FSSpec& spec : gPresetFiles) {
        // A preset's spec names its whole path; the menu shows the file's name.
        const std::filesystem::path path(std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]));
        AppendPopupItemC(path.stem().string().c_str());
        // The row just appended is the last one, hence the count less one.
        if (!last.empty() && path.stem().string() == last) CheckPopupItem(CountPopupItems() - 1);
    }
}

void BuildPresetMenu()
{
    // The vector is given its full size first because the listing writes straight into its
    // storage. It is then cut to the number found, and a negative count leaves it empty.
    gPresetFiles.assign(64, FSSpec{});
    const int n = ListPatternPresets(gPresetFiles.data(), 64);
    gPresetFiles.resize(static_cast<size_t>(std::max(n, 0)));
}

void ResetPresetsButton()
{
    char caption[256] = "Save Preset As...";
    if (gLastPatternPresetName[0]) {
        // The stored name is a Pascal string without a terminator, so its length byte limits the
        // copy. The text from the last dot on is then removed.
        std::snprintf(caption, sizeof caption, "%.*s", gLastPatternPresetName[0],
                      reinterpret_cast<const char*>(gLastPatternPresetName + 1));
        if (char* dot = std::strrchr(caption, '.')) *dot = 0;
    }
    SetItemText(kPwPresets, caption);
}

void MarkPresetsButtonChanged()
{
    // Only a button that names a preset (its pop-up holds presets after "Save As..." and the
    // line) is marked.
    HWND button = Item(kPwPresets);
    if (!button || gPresetFiles.empty()) return;
    char caption[260] = "";
    GetWindowTextA(button, caption, sizeof caption);
    // One star is enough, however many changes follow. ResetPresetsButton removes it by writing
    // the caption anew.
    if (caption[0] == '*') return;
    std::string marked = "*";
    marked.append(caption);
    SetWindowTextA(button, marked.c_str());
}

void UpdateTakeItems()
{
    TrackGeneratorRecord* r = WindowRecordOfTrack();
    const bool sourceShown = r && r->sourceList && r->currentTake < 0;
    // The two centre items swap, so exactly one is asked to show: the "on" form while the source
    // pattern is selected.
    ShowItem(kPwCentreOn, sourceShown);
    ShowItem(kPwCentre, !sourceShown);
    ShowItem(kPwNoPattern, gRecordingRecord != nullptr);
    RefreshTakeLabels();
}

// Shows a check mark in place of the number for the current take and repaints its panel, whose
// frame depends on the same state. Numbers out of range are ignored.
void RefreshTakeLabel(int take)
{
    if (take < 0 || take >= kTakeCount || !Window()) return;
    TrackGeneratorRecord* r = WindowRecordOfTrack();
    char text[16];
    if (r && r->currentTake == take)
        std::snprintf(text, sizeof text, "\u2713");
    else
        std::snprintf(text, sizeof text, "%d", take + 1);
    SetItemText(static_cast<SInt16>(kPwFirstLabel + take), text);
    RedrawTakePanel(take);
}

void RefreshTakeLabels()
{
    for (int t = 0; t < kTakeCount; ++t) RefreshTakeLabel(t);
}

void RedrawTakePanel(int take)
{
    if (HWND h = Item(static_cast<SInt16>(kPwFirstPanel + take))) {
        InvalidateRect(h, nullptr, TRUE);
        // Paints at once instead of waiting for the message loop, so the panel is up to date even
        // if a long operation follows.
        UpdateWindow(h);
    }
}

// Changes just the display; starting or stopping the recording is left to the caller. The No
// Pattern item is shown along with it.
void SetRecordButton(bool on)
{
    if (Window()) CheckDlgButton(Window(), kPwRecord, on ? BST_CHECKED : BST_UNCHECKED);
    ShowItem(kPwNoPattern, on);
}
