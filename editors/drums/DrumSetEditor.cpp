/*
 * Edits drum sets, which give the 128 MIDI keys drum names and live as resources of the
 * preferences file, and splits a drum track into one track per note. The modal editor works on a
 * detached copy in EditorState: LoadShown fills it, the key list and pop-ups change it, and
 * WriteShownBack stores it when the user closes with Save. New, copied and imported sets go
 * through SaveDrumSet, which writes at once and points gShownDrumSet at the new set, so callers
 * reload by that index. The Count1 and Get1 calls look in the current resource file, so the
 * preferences file must be current first.
 */
#include "editors/drums/DrumSetEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editors/edit_services.h"
#include "editors/menu_services.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/NoteNames.h"
#include "shell/PopupMenu.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "songdb/DocumentFile.h"
#include "songdb/EventRuns.h"
#include "songdb/Expand.h"
#include "songdb/KnownFiles.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// A 0-based position in file order, not in the sorted order of the pop-up. LoadShown and
// SaveDrumSet both set it, and it outlives the dialog, so the editor reopens on the set shown
// last.
SInt16 gShownDrumSet = 0;
// Non-null while the modal dialog runs. OpenDrumSetEditor clears it together with gOpenEditor,
// which points at a state on that function's stack.
HWND gDrumSetEditorWindow = nullptr;

namespace {

constexpr ResType kSetType = FourCharCode("DSET");
constexpr SInt16 kEditorTemplate = 537;
constexpr SInt16 kNameTemplate = 1538;
constexpr SInt16 kReplaceTemplate = 526;
constexpr SInt16 kMiscList = 129;
constexpr SInt16 kUserDrumPrompt = 46;
constexpr SInt16 kSetNamePrompt = 47;
constexpr OSType kDrumSetFileType = FourCharCode("MRDM");

enum : int {
    kSaveDone = 1,
    kDone = 2,
    kDeleteSet = 3,
    kSaveAs = 4,
    kAddUserDrum = 5,
    kImport = 6,
    kExport = 7,
    kKeyList = 8,
    kKeyScroll = 9,
    kSetButton = 10,
    kRemoveUserDrum = 11,
    kAudition = 16,
    kPicture = 17,
};
constexpr UINT_PTR kAuditionTimer = 537;

// When set, this is called in place of the name dialog, so a name can be supplied without any
// window.
DrumNamePromptProc gNamePromptProc = nullptr;
struct EditorState;
EditorState* gOpenEditor = nullptr;

std::string Utf8(const UInt8* p) { return MacRomanToUtf8(std::string(reinterpret_cast<const char*>(p + 1), p[0])); }

// A Pascal string keeps its length in byte 0, so text longer than 255 bytes is cut to what that
// byte can count.
void SetP(Str255 out, const std::string& macRoman)
{
    const size_t n = std::min<size_t>(macRoman.size(), 255);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, macRoman.data(), n);
}

// The sets of the preferences file in file order, their names read without their data.
std::vector<DrumSetName> SetsInFileOrder() { return ResourcesInFileOrder(kSetType); }

// The state of one editor session. It owns the set handle and both icons, and OpenDrumSetEditor
// frees them after the dialog has closed.
struct EditorState {
    Handle set = nullptr;      // the shown set, edited in memory
    SInt16 setId = 0;
    Str255 setName{};
    // Counts lines down from key 127, so the highest keys are at the top: with 63 the first line
    // shows key 64 and the next one key 63.
    int scroll = 63;           // the first line shows key 127 - scroll
    int lineHeight = 14;
    bool audition = false;
    HICON auditionIcon = nullptr;
    HICON pictureIcon = nullptr;
    // Holds the sounding key plus one, so that 0 can mean silence while key 0 is still playable:
    // key 36 is stored as 37.
    UInt8 auditionKey = 0;
};

// Counts whole lines. The result is at least 1, which keeps the scroll page from becoming zero
// when the list is shorter than a line.
int VisibleLines(HWND dialog, const EditorState* s)
{
    RECT r{};
    GetClientRect(GetDlgItem(dialog, kKeyList), &r);
    return std::max(1, static_cast<int>((r.bottom - r.top) / s->lineHeight));
}

void ReleaseShown(EditorState* s)
{
    if (s->set)
        DisposeHandle(s->set);
    s->set = nullptr;
}

// Loads set `index` (0-based among the preferences file's sets) as a copy to edit.
bool LoadShown(HWND dialog, EditorState* s, SInt16 index)
{
    UsePrefsResFile();
    const SInt16 count = Count1Resources(kSetType);
    if (count <= 0)
        return false;
    // An index past the end shows the last set: with 5 sets, 7 becomes 4. This also covers a
    // remembered index from before sets were deleted.
    index = std::clamp<SInt16>(index, 0, static_cast<SInt16>(count - 1));
    Handle h = Get1IndResource(kSetType, static_cast<SInt16>(index + 1));
    if (!h || !*h || !IsDrumSetWhole(DrumBytes(h), GetHandleSize(h)))
        return false;
    // The old copy is released only once the new set has passed its check, so a failed load leaves
    // the editor showing what it had.
    ReleaseShown(s);
    s->set = h;
    // Detaching makes the handle the editor's own, so edits don't reach the stored resource until
    // WriteShownBack copies them there.
    DetachResource(h);
    ResType type = 0;
    ResID id = 0;
    // The detached handle is no longer a resource and has no id or name, so both are asked of the
    // resource at the same index, fetched afresh.
    GetResInfo(Get1IndResource(kSetType, static_cast<SInt16>(index + 1)), &id, &type, s->setName);
    s->setId = id;
    gShownDrumSet = index;
    SetDlgItemTextA(dialog, kSetButton, Utf8(s->setName).c_str());
    // Deleting is offered while more than one set exists, which keeps the editor from running out
    // of sets to show.
    EnableWindow(GetDlgItem(dialog, kDeleteSet), count > 1);
    InvalidateRect(GetDlgItem(dialog, kKeyList), nullptr, TRUE);
    return true;
}

void DrawKeyList(HWND dialog, const DRAWITEMSTRUCT* di, const EditorState* s)
{
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(di->hDC, &di->rcItem, white);
    DeleteObject(white);
    if (!s->set)
        return;
    HGDIOBJ oldFont = SelectObject(di->hDC, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    SetBkMode(di->hDC, TRANSPARENT);
    SetTextColor(di->hDC, RGB(0, 0, 0));
    // One line more than fits is drawn so that a partly visible line at the bottom isn't left
    // blank. At the end of the list that extra line would be key -1, where the loop stops.
    const int lines = VisibleLines(dialog, s) + 1;
    for (int i = 0; i < lines; ++i) {
        const int key = 127 - (s->scroll + i);
        if (key < 0)
            break;
        const int top = di->rcItem.top + i * s->lineHeight;
        char number[16];
        std::snprintf(number, sizeof number, "%3d ", key);
        Str255 note{};
        FormatNoteName(note, key, 0);
        Str255 drum{};
        // The name is looked up on each draw from the edited copy, so invalidating the list is
        // enough to show a change.
        DrumNameInSet(s->set, key, drum);
        const auto text = [&](int x, const std::string& t) {
            RECT r{di->rcItem.left + x, top, di->rcItem.right, top + s->lineHeight};
            DrawTextA(di->hDC, t.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        };
        text(5, number);
        text(32, Utf8(note));
        text(60, "= ");
        text(73, Utf8(drum));
    }
    SelectObject(di->hDC, oldFont);
}

// The one place where the scroll position changes after the state is set up: it clamps the
// position, updates the scroll bar and redraws the list together.
void SetScroll(HWND dialog, EditorState* s, int position)
{
    const int page = VisibleLines(dialog, s);
    s->scroll = std::clamp(position, 0, std::max(0, 128 - page));
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = 127;
    info.nPage = static_cast<UINT>(page);
    info.nPos = s->scroll;
    SetScrollInfo(GetDlgItem(dialog, kKeyScroll), SB_CTL, &info, TRUE);
    InvalidateRect(GetDlgItem(dialog, kKeyList), nullptr, TRUE);
}

}  // namespace

// Offers the master drums and the set's own user drums in one sorted list and returns the value to
// store for a key, or -1 when nothing is chosen. The set itself isn't changed; ClickKeyList stores
// the result.
int MasterDrumPopup(Handle set, UInt8 current, short h, short v)
{
    struct Item {
        std::string name;
        int value;
    };
    std::vector<Item> items;
    const int master = MasterDrumCount();
    // Starts at 1, so master drum 0 is not offered.
    for (int d = 1; d < master; ++d) {
        Str255 name{};
        MasterDrumName(d, name);
        items.push_back({std::string(reinterpret_cast<const char*>(name + 1), name[0]), d});
    }
    for (int u = 0; u < SetUserDrumCount(set); ++u) {
        Str255 name{};
        SetUserDrumName(set, u, name);
        // User drums share the number space of the master drums from kFirstUserDrumValue on, so
        // the third user drum (u = 2) has the value kFirstUserDrumValue + 2.
        items.push_back({std::string(reinterpret_cast<const char*>(name + 1), name[0]), kFirstUserDrumValue + u});
    }
    // Sorting by byte value puts capitals before small letters. The sort is stable, so a user drum
    // named like a master drum follows it. After this a row number no longer tells the value,
    // which is why each item carries its own.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    BeginPopupMenu();
    int checked = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        Str255 p{};
        SetP(p, items[i].name);
        AppendPopupItem(p);
        if (items[i].value == current) {
            CheckPopupItem(static_cast<int>(i));
            checked = static_cast<int>(i);
        }
    }
    SetPopupItemsPerColumn(33);
    if (!PopUpChoice(h, v, std::max(checked, 0)))
        return -1;
    const int chosen = PopupChoice();
    return chosen >= 0 && chosen < static_cast<int>(items.size()) ? items[static_cast<size_t>(chosen)].value : -1;
}

// Makes a set from the key names the current track's plug-in reports and stores it under the
// plug-in's name, replacing sets of that name. Returns false when there is no usable plug-in, no
// key has a name, or the set can't be stored; the caller's resource file is current again in each
// case.
bool BuildDrumSetFromPlugin()
{
    TrackRecord* t = gCurrentTrack;
    // A frozen track plays its rendered audio, not the instrument.
    if (!t || t->portKind != kPortKindPlugin || IsTrackFrozen(t))
        return false;
    PluginInstance* instance = FindPluginInstanceById(t->portChannel);
    const PluginTableEntry* entry = FindPluginTableEntryById(t->portChannel, kPluginEntryGone);
    if (!instance || !entry || entry->name[0] == 0)
        return false;
    // The cleared header gives each key the value 0 and the set no user drums, so keys skipped
    // below keep 0.
    Handle set = NewHandleClear(kDrumSetHeaderSize);
    if (!set)
        return false;
    int named = 0;
    for (int key = 0; key < 128; ++key) {
        Str255 name{};
        // Names the instrument leaves empty or marks with a dash are keys without a drum.
        if (!GetPluginKeyName(instance, t->midiChannel, key, name) || name[0] == 0 || name[1] == '-')
            continue;
        const UInt8 value = AddUserDrum(set, false, name);
        // Value 0 means the drum could not be added. The keys named so far are kept and still make
        // a set.
        if (value == 0)
            break;
        DrumBytes(set)[kDrumSetKeyValues + key] = value;
        ++named;
    }
    bool made = false;
    if (named > 0) {
        const SInt16 saved = CurResFile();
        if (UsePrefsResFile()) {
            Str255 setName{};
            std::memcpy(setName, entry->name, entry->name[0] + 1u);
            // Names need not be unique in the file, so this repeats until no set of that name is
            // found. DeleteDrumSet removes the resource, which is what lets the loop end.
            while (Handle old = Get1NamedResource(kSetType, setName))
                DeleteDrumSet(old);
            const ResID id = Unique1ID(kSetType);
            AddResource(set, kSetType, id, setName);
            if (ResError() == noErr) {
                SetResAttrs(set, static_cast<SInt16>(GetResAttrs(set) | resPurgeable));
                WriteResource(set);
                made = ResError() == noErr;
                // From here the handle must not be disposed, even if the write failed. If
                // AddResource failed, it is still ours and is disposed below.
                set = nullptr;  // the preferences file owns it now
            }
        }
        UseResFile(saved);
    }
    if (set)
        DisposeHandle(set);
    return made;
}

// The sets by name, the shown one checked, "New Set..." after them. The chosen set's 0-based
// index, -2 for "New Set...", -1 for nothing.
int DrumSetPopup(SInt16 checkedIndex, short h, short v, bool offerNew)
{
    // Done before the sets are listed, so that a set made from the current track's plug-in already
    // appears in this pop-up.
    BuildDrumSetFromPlugin();
    const std::vector<DrumSetName> sets = ListDrumSets();
    BeginPopupMenu();
    int checked = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
        AppendPopupItem(sets[i].name.data());
        // Rows are sorted by name while indices follow the file, so the shown set is found by its
        // index and not by its row.
        if (sets[i].index == checkedIndex) {
            CheckPopupItem(static_cast<int>(i));
            checked = static_cast<int>(i);
        }
    }
    if (offerNew)
        AppendPopupItemC("New Set...");
    SetPopupItemsPerColumn(24);
    if (!PopUpChoice(h, v, checked))
        return -1;
    const int chosen = PopupChoice();
    if (chosen >= 0 && chosen < static_cast<int>(sets.size()))
        return sets[static_cast<size_t>(chosen)].index;
    // "New Set..." sits right after the sets: with 3 sets their rows are 0 to 2 and row 3 gives
    // -2.
    return offerNew && chosen == static_cast<int>(sets.size()) ? -2 : -1;
}

namespace {

POINT BelowItem(HWND dialog, int item)
{
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, item), &r);
    return POINT{r.left, r.bottom};
}

// Ends the sounding note, if there is one, and its timer. It is harmless to call when nothing
// sounds, and Audition relies on that.
void StopAudition(HWND dialog, EditorState* s)
{
    KillTimer(dialog, kAuditionTimer);
    if (s->auditionKey && gCurrentTrack) {
        const UInt8 ch = static_cast<UInt8>(gCurrentTrack->midiChannel & 0x0F);
        SendMidiMessage(GetPortSendRoutine(gCurrentTrack->portKind), gCurrentTrack->portChannel,
                        static_cast<UInt8>(0x80 | ch), static_cast<UInt8>(s->auditionKey - 1), 0);
    }
    s->auditionKey = 0;
}

// Plays the key on the current track's output at velocity 100. The previous note is stopped first,
// since auditionKey can remember just one; the timer ends this one after 250 ms.
void Audition(HWND dialog, EditorState* s, int key)
{
    if (!gCurrentTrack)
        return;
    StopAudition(dialog, s);
    const UInt8 ch = static_cast<UInt8>(gCurrentTrack->midiChannel & 0x0F);
    SendMidiMessage(GetPortSendRoutine(gCurrentTrack->portKind), gCurrentTrack->portChannel,
                    static_cast<UInt8>(0x90 | ch), static_cast<UInt8>(key), 100);
    s->auditionKey = static_cast<UInt8>(key + 1);
    SetTimer(dialog, kAuditionTimer, 250, nullptr);
}

void ClickKeyList(HWND dialog, EditorState* s)
{
    POINT at{};
    GetCursorPos(&at);
    POINT local = at;
    ScreenToClient(GetDlgItem(dialog, kKeyList), &local);
    const int key = 127 - (s->scroll + static_cast<int>(local.y) / s->lineHeight);
    if (key < 0 || key > 127 || !s->set)
        return;
    // The note is sounded before the pop-up opens, so the user hears the key while choosing its
    // drum.
    if (s->audition)
        Audition(dialog, s, key);
    const int value = MasterDrumPopup(s->set, DrumBytes(s->set)[kDrumSetKeyValues + key],
                                      static_cast<short>(std::max<long>(0, at.x - 80)),
                                      static_cast<short>(std::max<long>(0, at.y - 12)));
    if (value >= 0) {
        DrumBytes(s->set)[kDrumSetKeyValues + key] = static_cast<UInt8>(value);
        InvalidateRect(GetDlgItem(dialog, kKeyList), nullptr, TRUE);
    }
}

void RemoveUserDrumCommand(HWND dialog, EditorState* s)
{
    const int count = SetUserDrumCount(s->set);
    if (count == 0)
        return;
    // The drums are listed unsorted in the set's own order, so the chosen row is directly the user
    // drum's number.
    BeginPopupMenu();
    for (int u = 0; u < count; ++u) {
        Str255 name{};
        SetUserDrumName(s->set, u, name);
        AppendPopupItem(name);
    }
    const POINT at = BelowItem(dialog, kRemoveUserDrum);
    if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), 0))
        return;
    RemoveUserDrum(s->set, PopupChoice());
    InvalidateRect(GetDlgItem(dialog, kKeyList), nullptr, TRUE);
}

// Saves the shown set under a name; the new set becomes the shown one.
void SaveShownAs(HWND dialog, EditorState* s, ConstStr255Param name)
{
    UInt8 flags = 0;
    const OSErr err = SaveDrumSet(name, s->set, &flags, nullptr);
    if (err == noErr) {
        UpdateResFile(gPrefsResFile);
        // SaveDrumSet has just moved gShownDrumSet to the set it added, so this loads the new one.
        // The set shown before stays in the file as it was last stored.
        LoadShown(dialog, s, gShownDrumSet);
    } else if (err != userCanceledErr) {
        ReportError(err);
    }
}

// Gets the set handle as its untyped argument: ExportShown puts it in the save context and
// ExportChosen passes it on through WriteNewFile.
OSErr WriteShownSet(void* argument)
{
    const std::vector<UInt8> bytes = DrumSetFileBytes(static_cast<Handle>(argument));
    return WriteBytesBlob(bytes.data() + 4, static_cast<UInt32>(bytes.size() - 4));
}

OSErr ExportChosen(FSSpec* spec, SaveChoiceContext* context)
{
    return WriteNewFile(spec, kDrumSetFileType, WriteShownSet, context->data);
}

void ExportShown(EditorState* s)
{
    FSSpec chosen{};
    SaveChoiceContext context;
    context.data = s->set;
    const OSType types[] = {kDrumSetFileType};
    const OSErr err = ChooseFileToSaveThen(types, 1, 0, s->setName, &chosen, nullptr, kKnownExportDrumSet,
                                           ExportChosen, &context);
    // A cancelled file dialog is an ordinary outcome and is not reported.
    if (err != noErr && err != userCanceledErr)
        ReportError(err);
}

void ImportSet(HWND dialog, EditorState* s)
{
    Handle set = ReadDrumSetFile();
    if (!set)
        return;
    // The data comes from a file the user picked, so its structure is checked before it can enter
    // the preferences file.
    if (!IsDrumSetWhole(DrumBytes(set), GetHandleSize(set))) {
        DisposeHandle(set);
        ReportError(paramErr);
        return;
    }
    // The set takes the file's name without its extension.
    Str255 name{};
    std::memcpy(name, gScratchString, gScratchString[0] + 1u);
    // Looks for the dot in the last five characters, enough for an extension of up to four
    // letters: "Kit.drum" has its dot at 4, so the length becomes 3 and the name "Kit". An earlier
    // dot stays part of the name.
    for (int i = name[0]; i > 0 && i > name[0] - 5; --i)
        if (name[i] == '.') {
            name[0] = static_cast<UInt8>(i - 1);
            break;
        }
    UInt8 flags = 0;
    const OSErr err = SaveDrumSet(name, set, &flags, nullptr);
    // SaveDrumSet stores a copy of its own, so the handle that was read is disposed whether or not
    // the save succeeded.
    DisposeHandle(set);
    if (err == noErr) {
        UpdateResFile(gPrefsResFile);
        LoadShown(dialog, s, gShownDrumSet);
    } else if (err != userCanceledErr) {
        ReportError(err);
    }
}

// Copies the edited set over the stored one with the same id, so the resource keeps its id and
// name.
void WriteShownBack(EditorState* s)
{
    if (!s->set)
        return;
    UsePrefsResFile();
    Handle h = Get1Resource(kSetType, s->setId);
    if (!h)
        return;
    // User drums may have been added or removed, so the stored set first takes the edited one's
    // size. Resizing can move the block, which is why the pointer is taken from the handle only
    // afterwards.
    SetHandleSize(h, GetHandleSize(s->set));
    if (MemError() != noErr) {
        ReportError(MemError());
        return;
    }
    std::memcpy(*h, *s->set, static_cast<size_t>(GetHandleSize(s->set)));
    ChangedResource(h);
    WriteResource(h);
    UpdateResFile(gPrefsResFile);
}

// Handles the editor's messages. Add, remove and key changes touch just the copy in memory, while
// New, Save As, Import and Delete write to the preferences file at once and are not taken back by
// closing without Save.
INT_PTR CALLBACK DrumSetEditorProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* s = static_cast<EditorState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!s)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        HDC dc = GetDC(dialog);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(dialog, dc);
        // The line height comes from the dialog's font and must be known before the first scroll.
        // The minimum of 8 also keeps the divisions by it away from zero.
        s->lineHeight = std::max(8, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
        s->auditionIcon = static_cast<HICON>(LoadImageA(gAppInstance, MAKEINTRESOURCEA(538), IMAGE_ICON, 32, 32, 0));
        s->pictureIcon = static_cast<HICON>(LoadImageA(gAppInstance, MAKEINTRESOURCEA(3201), IMAGE_ICON, 48, 48, 0));
        if (s->auditionIcon)
            SendDlgItemMessageA(dialog, kAudition, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(s->auditionIcon));
        if (s->pictureIcon)
            SendDlgItemMessageA(dialog, kPicture, STM_SETICON, reinterpret_cast<WPARAM>(s->pictureIcon), 0);
        gDrumSetEditorWindow = dialog;
        gOpenEditor = s;
        // If the remembered set can't be loaded, the first one is tried. With neither there is
        // nothing to edit and the dialog closes itself.
        if (!LoadShown(dialog, s, gShownDrumSet) && !LoadShown(dialog, s, 0)) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        SetScroll(dialog, s, 63);
        return TRUE;
    }
    case WM_DRAWITEM:
        if (static_cast<int>(wparam) == kKeyList) {
            DrawKeyList(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam), s);
            return TRUE;
        }
        return FALSE;
    case WM_VSCROLL:
        SetScroll(dialog, s, ScrolledRowPosition(wparam, s->scroll, VisibleLines(dialog, s), 127));
        return TRUE;
    case WM_MOUSEWHEEL:
        // One wheel notch is 120 and moves three lines, upward for a positive amount. Multiplying
        // before dividing keeps small steps: 40 gives 3 * 40 / 120 = 1 line.
        SetScroll(dialog, s, s->scroll - 3 * static_cast<SInt16>(HIWORD(wparam)) / 120);
        return TRUE;
    case WM_TIMER:
        if (wparam == kAuditionTimer)
            StopAudition(dialog, s);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kKeyList:
            if (HIWORD(wparam) == STN_CLICKED)
                ClickKeyList(dialog, s);
            return TRUE;
        case kSetButton: {
            const POINT at = BelowItem(dialog, kSetButton);
            const int chosen = DrumSetPopup(gShownDrumSet, static_cast<short>(at.x), static_cast<short>(at.y), true);
            if (chosen >= 0) {
                LoadShown(dialog, s, static_cast<SInt16>(chosen));
            } else if (chosen == -2) {
                Str255 name{};
                if (PromptForDrumName(name, kSetNamePrompt, s->setName)) {
                    // A new set is a cleared header alone, with no user drums. SaveDrumSet copies
                    // it, so this handle is temporary.
                    Handle empty = NewHandleClear(kDrumSetHeaderSize);
                    UInt8 flags = 0;
                    const OSErr err = empty ? SaveDrumSet(name, empty, &flags, nullptr) : memFullErr;
                    if (empty)
                        DisposeHandle(empty);
                    if (err == noErr)
                        LoadShown(dialog, s, gShownDrumSet);
                    else if (err != userCanceledErr)
                        ReportError(err);
                }
            }
            return TRUE;
        }
        case kRemoveUserDrum: RemoveUserDrumCommand(dialog, s); return TRUE;
        case kAddUserDrum: {
            Str255 name{};
            if (PromptForDrumName(name, kUserDrumPrompt, nullptr)) {
                // Value 0 covers two failures. A set already at kMaxUserDrums reports paramErr,
                // and otherwise memory is taken to be the cause.
                if (AddUserDrum(s->set, false, name) == 0)
                    ReportError(SetUserDrumCount(s->set) >= kMaxUserDrums ? paramErr : memFullErr);
                InvalidateRect(GetDlgItem(dialog, kKeyList), nullptr, TRUE);
            }
            return TRUE;
        }
        case kSaveAs: {
            Str255 name{};
            if (PromptForDrumName(name, kSetNamePrompt, s->setName))
                SaveShownAs(dialog, s, name);
            return TRUE;
        }
        case kDeleteSet: {
            UsePrefsResFile();
            // Repeats the limit that the disabled button expresses, as the last set must stay.
            if (Count1Resources(kSetType) <= 1)
                return TRUE;
            if (Handle h = Get1Resource(kSetType, s->setId))
                DeleteDrumSet(h);
            UpdateResFile(gPrefsResFile);
            // Shows the set before the deleted one: deleting index 3 shows 2, and deleting index 0
            // shows the set that moved into its place.
            LoadShown(dialog, s, static_cast<SInt16>(std::max(0, gShownDrumSet - 1)));
            return TRUE;
        }
        case kImport: ImportSet(dialog, s); return TRUE;
        case kExport: ExportShown(s); return TRUE;
        case kAudition:
            s->audition = !s->audition;
            SendDlgItemMessageA(dialog, kAudition, BM_SETCHECK, s->audition ? BST_CHECKED : BST_UNCHECKED, 0);
            return TRUE;
        case kSaveDone:
            WriteShownBack(s);
            EndDialog(dialog, IDOK);
            return TRUE;
        case kDone: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// Carries the question in and the typed name out. The initial text is borrowed, so it must stay
// valid while the dialog runs.
struct NamePrompt {
    SInt16 prompt;
    const UInt8* initial;
    Str255 name{};
};

INT_PTR CALLBACK NamePromptProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* p = static_cast<NamePrompt*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!p)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        Str255 text{};
        GetIndString(text, kMiscList, p->prompt);
        SetDlgItemTextA(dialog, 3, Utf8(text).c_str());
        SendDlgItemMessageA(dialog, 4, EM_LIMITTEXT, 40, 0);
        if (p->initial)
            SetDlgItemTextA(dialog, 4, Utf8(p->initial).c_str());
        SendDlgItemMessageA(dialog, 4, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(dialog, 4));
        // FALSE tells Windows that the focus has been set here; TRUE would let it move the focus
        // to the default control.
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            char buffer[256] = {};
            GetDlgItemTextA(dialog, 4, buffer, sizeof buffer);
            // The edit field's limit applies to typing and not to text put in by the program, so
            // the name is cut to 40 again, now counted in MacRoman bytes.
            SetP(p->name, Utf8ToMacRoman(buffer).substr(0, 40));
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

struct ReplaceAnswer {
    bool replace = false;
    bool applyToAll = false;
};

DrumReplaceAnswerProc gReplaceAnswerProc = nullptr;

INT_PTR CALLBACK ReplaceAlertProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* a = static_cast<ReplaceAnswer*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!a)
        return FALSE;
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        // Read for both buttons, so "apply to all" can stand for keeping every existing set as
        // well as for replacing them.
        a->applyToAll = IsDlgItemChecked(dialog, 3);
        EndDialog(dialog, LOWORD(wparam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void SetDrumReplaceAnswerProc(DrumReplaceAnswerProc proc) { gReplaceAnswerProc = proc; }

bool DrumSetEditorKeyPoint(int key, POINT* screen)
{
    if (!gDrumSetEditorWindow || !gOpenEditor)
        return false;
    const int line = 127 - key - gOpenEditor->scroll;
    if (line < 0 || line >= VisibleLines(gDrumSetEditorWindow, gOpenEditor))
        return false;
    HWND list = GetDlgItem(gDrumSetEditorWindow, kKeyList);
    POINT p{40, line * gOpenEditor->lineHeight + gOpenEditor->lineHeight / 2};
    ClientToScreen(list, &p);
    *screen = p;
    return true;
}

std::vector<DrumSetName> ListDrumSets()
{
    const SInt16 saved = CurResFile();
    UsePrefsResFile();
    std::vector<DrumSetName> sets = SetsInFileOrder();
    UseResFile(saved);
    std::stable_sort(sets.begin(), sets.end(), [](const DrumSetName& a, const DrumSetName& b) {
        // The comparison skips the length byte. With it, names would sort by length first, and
        // "Zap" (3) would come before "Brush" (5).
        return std::lexicographical_compare(a.name.begin() + 1, a.name.end(), b.name.begin() + 1, b.name.end());
    });
    return sets;
}

void SetDrumNamePromptProc(DrumNamePromptProc proc) { gNamePromptProc = proc; }

// Returns true only for a confirmed, non-empty name. The preferences file is made current before
// returning, also after a cancel.
bool PromptForDrumName(Str255 name, SInt16 prompt, ConstStr255Param initial)
{
    name[0] = 0;
    bool ok = false;
    if (gNamePromptProc) {
        ok = gNamePromptProc(name, prompt);
    } else {
        NamePrompt p{prompt, initial};
        ok = RunModalDialog(kNameTemplate, NamePromptProc, &p) == IDOK;
        if (ok)
            std::memcpy(name, p.name, p.name[0] + 1u);
    }
    UsePrefsResFile();
    return ok && name[0] > 0;
}

void DeleteDrumSet(Handle set)
{
    if (!set)
        return;
    ResID id = 0;
    ResType type = 0;
    Str255 name{};
    // The id must be read while the handle is still a resource, because the index entry is found
    // by it.
    GetResInfo(set, &id, &type, name);
    RemoveDrumSetIndexEntry(id);
    RemoveResource(set);
    // RemoveResource takes the set out of the file's map but does not free its memory, so the
    // handle is disposed here and callers must not use it again.
    DisposeHandle(set);
}

// Stores a copy of the set under a name, asking first if the name is taken. The caller keeps its
// handle. Passing the same flags through several saves carries an "apply to all" answer along;
// without an identity, the current instrument's is recorded.
OSErr SaveDrumSet(ConstStr255Param name, Handle set, UInt8* flags, const DrumIdentity* identity)
{
    const SInt16 saved = CurResFile();
    if (!UsePrefsResFile())
        return ResError() != noErr ? ResError() : resFNotFound;
    UInt8 local = 0;
    if (!flags)
        flags = &local;
    Handle existing = Get1NamedResource(kSetType, name);
    // The question is skipped only when an earlier one was answered with "apply to all". After
    // "replace" with that box ticked, the next clash replaces without asking; without the tick it
    // asks again.
    if (existing && !(*flags & kSaveApplyAll && *flags & kSaveAsked)) {
        ReplaceAnswer answer;
        if (gReplaceAnswerProc) {
            answer.replace = gReplaceAnswerProc(name, &answer.applyToAll);
        } else {
            SetParamText(name, nullptr, nullptr, nullptr);
            answer.replace = RunModalDialog(kReplaceTemplate, ReplaceAlertProc, &answer) == IDOK;
        }
        *flags |= kSaveAsked;
        if (answer.replace)
            *flags |= kSaveReplace;
        else
            *flags &= static_cast<UInt8>(~kSaveReplace);
        if (answer.applyToAll)
            *flags |= kSaveApplyAll;
    }
    if (existing && !(*flags & kSaveReplace)) {
        UseResFile(saved);
        // Keeping the old set is reported as a cancel, which the editor's callers pass over
        // without an error message.
        return userCanceledErr;
    }
    // The copy is made before the old set is deleted, so running out of memory here leaves the old
    // set in place.
    Handle copy = NewHandle(GetHandleSize(set));
    if (!copy) {
        UseResFile(saved);
        return memFullErr;
    }
    std::memcpy(*copy, *set, static_cast<size_t>(GetHandleSize(set)));
    if (existing)
        DeleteDrumSet(existing);
    const ResID id = Unique1ID(kSetType);
    AddResource(copy, kSetType, id, name);
    OSErr err = ResError();
    if (err == noErr) {
        SetResAttrs(copy, static_cast<SInt16>(GetResAttrs(copy) | resPurgeable));
        WriteResource(copy);
        err = ResError();
    }
    if (err == noErr) {
        err = AppendDrumSetIndexEntry(id, identity ? *identity : CurrentInstrumentIdentity());
        // The added set is taken as the last in file order, so with 6 sets in the file its index
        // is 5.
        gShownDrumSet = static_cast<SInt16>(Count1Resources(kSetType) - 1);
    }
    UseResFile(saved);
    return err;
}

// Runs the editor to its end. The dialog procedure works on the local state, so the globals that
// refer to it are cleared as soon as the dialog returns.
void OpenDrumSetEditor()
{
    EditorState state;
    const SInt16 saved = CurResFile();
    RunModalDialog(kEditorTemplate, DrumSetEditorProc, &state);
    gDrumSetEditorWindow = nullptr;
    gOpenEditor = nullptr;
    if (state.auditionKey)
        state.auditionKey = 0;
    ReleaseShown(&state);
    if (state.auditionIcon)
        DestroyIcon(state.auditionIcon);
    if (state.pictureIcon)
        DestroyIcon(state.pictureIcon);
    UseResFile(saved);
    UseAppResFile();
}

// Moves the notes of the current track onto new tracks, one for each key used, named after the
// drum. It returns noErr without changes when there is no track, event list or section, or when
// the undo step is not begun.
OSErr SplitDrumsIntoTracks()
{
    TrackRecord* source = gCurrentTrack;
    if (!source || !source->events.get() || !gCurrentSection)
        return noErr;
    StopTransport();
    const UInt32 number = source->number;
    if (!DoUndoableTrackEdit(BeginExpandUndo))
        return noErr;
    // The track is selected again by number and its pointer read afresh, so nothing here depends
    // on the pointer from before the undo step.
    SelectTrackNumber(number);
    source = gCurrentTrack;
    // The selection is rebuilt to hold the source and, as they are made, the new tracks.
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, source->number);
    gTrackSelection.first = gTrackSelection.last = source->number;

    std::vector<EventRun> runs;
    if (!TakeEventRuns(source->events.get(), &runs))
        return memFullErr;
    bool used[128] = {};
    for (const EventRun& r : runs)
        if ((r.event()->status >> 4) == 9)
            used[r.event()->data[0] & 0x7F] = true;
    // The names come from the source's map, read before any new track becomes current.
    Handle map = source->drumMap.get();
    std::vector<std::vector<UInt8>> names(128);
    for (int key = 0; key < 128; ++key) {
        if (!used[key])
            continue;
        Str255 name{};
        if (map)
            GetDrumRowName(map, key, name);
        else
            FormatNoteName(name, key, 0);
        // Stored as a Pascal string with its length byte, so "Kick" takes 5 bytes and can be
        // passed straight to SetCurrentTrackName.
        names[static_cast<size_t>(key)].assign(name, name + name[0] + 1);
    }

    // What the new tracks inherit is copied now, because gCurrentTrack refers to a new track after
    // each creation. The record index is the way back to the source.
    const UInt16 sourceRecord = GetCurrentRecordIndex();
    const UInt8 kind = source->portKind, port = source->portChannel, channel = source->midiChannel;
    // The drum map flag is left out because the map itself is not copied; a new track that needs
    // one gets it further down.
    const UInt8 flags = source->flags & static_cast<UInt8>(~kTrackDrumMap), layers = source->layerCount;
    UInt16 outputLayers[8];
    for (int i = 0; i < 8; ++i)
        outputLayers[i] = source->outputLayers[i];
    // Wider than the 16-bit record index, so -1 can mark a key without a track and never equal a
    // real index.
    SInt32 recordOfKey[128];
    std::fill(recordOfKey, recordOfKey + 128, -1);
    gStopFlag = 0;
    for (int key = 0; key < 128 && !gStopFlag; ++key) {
        if (!used[key])
            continue;
        if (!FindFreeTrackNumber() || !CreateTrackRecord()) {
            // Stops at the first key that gets no track and keeps the tracks already made. If keys
            // 36, 38 and 42 are used and two tracks can be made, 42 keeps -1 and its notes stay on
            // the source.
            gStopFlag = 1;
            break;
        }
        RegisterTrackNumber();
        gCurrentTrack->eventBytes = 0;
        SetNewTrackOutput(port, channel, kind);
        gCurrentTrack->flags = flags;
        gCurrentTrack->layerCount = layers;
        for (int i = 0; i < 8; ++i)
            gCurrentTrack->outputLayers[i] = outputLayers[i];
        SetCurrentTrackName(names[static_cast<size_t>(key)].data());
        recordOfKey[key] = GetCurrentRecordIndex();
        TrackSetAdd(gTrackSelection, gCurrentTrack->number);
        gTrackSelection.last = std::max<UInt8>(gTrackSelection.last, gCurrentTrack->number);
    }
    // Each note goes to its key's track; the other events, and the notes of keys that found no
    // track, stay on the source.
    std::vector<std::vector<EventRun>> perKey(128);
    std::vector<EventRun> stay;
    for (EventRun& r : runs) {
        const SeqEvent* e = r.event();
        const int key = (e->status >> 4) == 9 ? e->data[0] & 0x7F : -1;
        // Runs are moved, not copied, so afterwards each one is held by a single list. Walking
        // them in order keeps the order of events within each list.
        if (key >= 0 && recordOfKey[key] >= 0)
            perKey[static_cast<size_t>(key)].push_back(std::move(r));
        else
            stay.push_back(std::move(r));
    }
    OSErr result = noErr;
    for (int key = 0; key < 128; ++key) {
        if (recordOfKey[key] < 0)
            continue;
        // The calls below work on the current track, so each new record has to be selected before
        // its events are put in and its length is worked out.
        SelectTrackRecord(static_cast<UInt16>(recordOfKey[key]));
        if (EnsureTrackEventList() != noErr || PutEventRuns(gCurrentTrack, perKey[static_cast<size_t>(key)]) != noErr) {
            result = memFullErr;
            break;
        }
        ClearTrackLengthFlag();
        RecalcTrackLength(true);
        if (IsDrumLaneKind(gCurrentLaneKind) && !gCurrentTrack->drumMap.get())
            UpdateTrackDrumMap();
    }
    SelectTrackRecord(sourceRecord);
    PutEventRuns(gCurrentTrack, stay);
    RecalcTrackLength(false);
    MarkDocumentDirty();
    RefreshSongViews(false);
    RedrawTracksWindow();
    // Ends on the track the user started from, after the views have been refreshed.
    SelectTrackNumber(number);
    gStopFlag = 0;
    return result;
}
