/*
 * Asks for a key and a drum, then puts that drum on the key in both the current track's drum set
 * and its drum map. NewDrumForKey finds the set's resource, rebuilding it from the map if it is
 * gone, and works on a copy. The dialog, or a hook in its place, edits that copy and fills in an
 * answer. Only after OK is the copy written over the resource, and then the map's key is changed
 * to match. Set and map number their user drums separately, so a drum value is translated by name
 * between them.
 */
#include "editors/drums/NewDrum.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "editors/drums/DrumSetEditor.h"
#include "editors/drums/DrumSets.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "songdb/SongModel.h"

// Set while the dialog initialises and cleared once the modal loop has ended.
HWND gNewDrumDialog = nullptr;

namespace {

constexpr ResType kSetType = FourCharCode("DSET");
constexpr SInt16 kNewDrumTemplate = 591;
constexpr SInt16 kNewDrumIcon = 537;

enum : int {
    kName = 3,
    kPitch = 4,
    kPitchSpin = 5,
    kAddNew = 6,
    kAssign = 7,
    kDrumButton = 8,
    kIcon = 17,
};

// When set, it is called instead of the dialog, with the same set copy and answer.
NewDrumDialogHook gHook = nullptr;

// The size check lets the callers read the fixed part of the map without testing offsets again.
bool HasMap(Handle map) { return map && *map && GetHandleSize(map) >= kDrumMapBaseSize; }

std::string Utf8(const UInt8* p) { return MacRomanToUtf8(std::string(reinterpret_cast<const char*>(p + 1), p[0])); }

struct DialogState {
    Handle set = nullptr;  // the track's set, a copy the drum button edits
    // Belongs to NewDrumForKey. It brings in the starting key and is written only on a valid OK,
    // so Cancel leaves it alone.
    NewDrumAnswer* answer = nullptr;
    HICON icon = nullptr;
};

// The button goes blank when there is no set, the key is out of range or the key has no drum.
void ShowKeysDrum(HWND dialog, const DialogState* s, int key)
{
    Str255 name{};
    if (s->set && key >= 0 && key <= 127) DrumNameInSet(s->set, key, name);
    SetDlgItemTextA(dialog, kDrumButton, Utf8(name).c_str());
}

int DialogKey(HWND dialog)
{
    const int key = GetDlgItemNoteNumber(dialog, kPitch);
    return key >= 0 && key <= 127 ? key : -1;
}

// Moves one key per event whatever the size of the delta: a wheel delta of 120 turns key 60 into
// 61, and key 127 stays 127. If the field holds no valid key, stepping starts from the key the
// dialog opened with.
void StepKey(HWND dialog, DialogState* s, int delta)
{
    int key = DialogKey(dialog);
    if (key < 0) key = s->answer->key;
    key = std::clamp(key + (delta > 0 ? 1 : delta < 0 ? -1 : 0), 0, 127);
    SetDlgItemNoteName(dialog, key, kPitch);
    SelectAllDlgItemText(dialog, kPitch);
    ShowKeysDrum(dialog, s, key);
}

// Changes the dialog's copy of the set only, so Cancel discards the choice.
void ChooseStandardDrum(HWND dialog, DialogState* s)
{
    const int key = DialogKey(dialog);
    if (!s->set || key < 0) {
        SoundBeep(5);
        return;
    }
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, kDrumButton), &r);
    const int value = MasterDrumPopup(s->set, DrumBytes(s->set)[kDrumSetKeyValues + key], static_cast<short>(r.left),
                                      static_cast<short>(r.bottom));
    // A negative value means nothing was chosen. 0 is a real choice, no drum, and is stored.
    if (value < 0) return;
    DrumBytes(s->set)[kDrumSetKeyValues + key] = static_cast<UInt8>(value);
    CheckRadioButton(dialog, kAddNew, kAssign, kAssign);
    ShowKeysDrum(dialog, s, key);
}

INT_PTR CALLBACK NewDrumProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Without a state the message is left to the default handling.
    auto* s = static_cast<DialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!s) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        gNewDrumDialog = dialog;
        const UInt8 ids[2] = {static_cast<UInt8>(kDrumButton), 0};
        MakeSplitButtons(dialog, ids);
        s->icon = static_cast<HICON>(LoadImageA(gAppInstance, MAKEINTRESOURCEA(kNewDrumIcon), IMAGE_ICON, 48, 48, 0));
        if (s->icon) SendDlgItemMessageA(dialog, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(s->icon), 0);
        SetDlgItemNoteName(dialog, s->answer->key, kPitch);
        SendDlgItemMessageA(dialog, kPitchSpin, UDM_SETRANGE32, 0, 127);
        SendDlgItemMessageA(dialog, kName, EM_LIMITTEXT, 40, 0);
        // Without a set there is nothing to assign from, so the new-drum choice is preselected and
        // the drum button disabled.
        CheckRadioButton(dialog, kAddNew, kAssign, s->set ? kAssign : kAddNew);
        EnableWindow(GetDlgItem(dialog, kDrumButton), s->set != nullptr);
        ShowKeysDrum(dialog, s, s->answer->key);
        SetFocus(GetDlgItem(dialog, kPitch));
        SelectAllDlgItemText(dialog, kPitch);
        // FALSE because the focus was set by hand; TRUE would let the dialog manager move it to
        // its default control.
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kPitchSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        StepKey(dialog, s, nm->iDelta);
        // A dialog procedure returns a notification's result through this slot. TRUE stops the
        // up-down control from changing its own position, so the pitch field alone holds the key.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_MOUSEWHEEL:
        StepKey(dialog, s, GET_WHEEL_DELTA_WPARAM(wparam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kPitch:
            if (HIWORD(wparam) == EN_CHANGE) {
                const int key = DialogKey(dialog);
                // While the text gives no valid key, the button keeps the last drum name shown.
                if (key >= 0) ShowKeysDrum(dialog, s, key);
            }
            return TRUE;
        case kName:
            // Typing a name means a new drum.
            if (HIWORD(wparam) == EN_SETFOCUS) CheckRadioButton(dialog, kAddNew, kAssign, kAddNew);
            return TRUE;
        case kDrumButton: ChooseStandardDrum(dialog, s); return TRUE;
        case IDOK: {
            const int key = DialogKey(dialog);
            // An invalid pitch keeps the dialog open with the text selected, and the answer is not
            // touched.
            if (key < 0) {
                SoundBeep(5);
                SelectAllDlgItemText(dialog, kPitch);
                return TRUE;
            }
            s->answer->key = key;
            s->answer->addNew = IsDlgItemChecked(dialog, kAddNew);
            char buffer[256] = {};
            GetDlgItemTextA(dialog, kName, buffer, sizeof buffer);
            // Cut after conversion, when each character is one byte, so the length fits the name's
            // length byte.
            const std::string name = Utf8ToMacRoman(buffer).substr(0, 40);
            s->answer->name[0] = static_cast<UInt8>(name.size());
            std::memcpy(s->answer->name + 1, name.data(), name.size());
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// The caller owns the copy. Null comes back for a missing or empty handle and when memory runs
// out.
Handle CopyOf(Handle h)
{
    if (!h || !*h) return nullptr;
    Handle copy = NewHandle(GetHandleSize(h));
    if (copy) std::memcpy(*copy, *h, static_cast<size_t>(GetHandleSize(h)));
    return copy;
}

// Writes the edited copy over the set's resource of the preferences file.
OSErr WriteSetBack(Handle resource, Handle copy)
{
    // The copy may have grown by a user drum. Resizing comes first, so that a failure returns
    // before any of the resource's bytes are overwritten.
    SetHandleSize(resource, GetHandleSize(copy));
    if (MemError() != noErr) return MemError();
    std::memcpy(*resource, *copy, static_cast<size_t>(GetHandleSize(copy)));
    ChangedResource(resource);
    WriteResource(resource);
    // Read before UpdateResFile, which sets the resource error anew and would hide a failed write.
    const OSErr err = ResError();
    UpdateResFile(gPrefsResFile);
    return err;
}

// The map's value for a drum value of the set: master drums are the same in both; a user drum
// of the set is the map's user drum of that name, appended when the map lacks it (0 when it
// cannot be).
UInt8 MapValueOf(Handle map, Handle set, UInt8 value)
{
    if (value < kFirstUserDrumValue) return value;
    Str255 name{};
    // Value 130 is the set's user drum 2. If the map has a drum of that name as its user drum 0,
    // the result is 128.
    if (!SetUserDrumName(set, value - kFirstUserDrumValue, name)) return 0;
    for (int u = 0; u < MapUserDrumCount(map); ++u) {
        Str255 other{};
        // The length byte is compared along with the characters, so a name never matches a longer
        // one that begins with it.
        if (MapUserDrumName(map, u, other) && std::memcmp(other, name, name[0] + 1u) == 0)
            return static_cast<UInt8>(kFirstUserDrumValue + u);
    }
    return AddUserDrum(map, true, name);
}

}  // namespace

void SetNewDrumDialogHook(NewDrumDialogHook hook) { gHook = hook; }

// The key values and user drums carry over unchanged, while rows, key flags and polyrhythms are
// left out. A map of 2700 bytes has 88 bytes of user drums and gives a set of 134 + 88 = 222
// bytes. The caller disposes of the result.
Handle DrumSetFromMap(Handle map)
{
    if (!HasMap(map)) return nullptr;
    const Size users = GetHandleSize(map) - kDrumMapBaseSize;
    Handle set = NewHandleClear(kDrumSetHeaderSize + users);
    if (!set) return nullptr;
    // Both pointers are taken after the allocation, which may move blocks.
    UInt8* s = DrumBytes(set);
    const UInt8* m = DrumBytes(map);
    PutHost(s + kDrumSetUserCount, GetHost<UInt16>(m + kDrumMapUserCount));
    std::memcpy(s + kDrumSetKeyValues, m + kDrumMapKeyValues, 128);
    std::memcpy(s + kDrumSetUserDrums, m + kDrumMapUserDrums, static_cast<size_t>(users));
    // The count and entries come straight from the map, so a set whose entries would run past its
    // end is refused.
    if (!IsDrumSetWhole(s, GetHandleSize(set))) {
        DisposeHandle(set);
        return nullptr;
    }
    return set;
}

// Returns the key that was given the drum, or -1 when the user cancels, a new drum has no name,
// the track has no map or set, or the drum is refused.
int NewDrumForKey(int key)
{
    TrackRecord* t = gCurrentTrack;
    Handle map = t ? t->drumMap.get() : nullptr;
    const SInt16 saved = CurResFile();
    UsePrefsResFile();
    // A map whose set has gone from the preferences file gives the set back first, so that the
    // new drum has a set to live in.
    Handle resource = HasMap(map) ? GetTrackDrumSet() : nullptr;
    if (HasMap(map) && !resource) {
        if (Handle rebuilt = DrumSetFromMap(map)) {
            Str255 name{};
            std::memcpy(name, DrumBytes(map) + kDrumMapSetName, std::min<UInt8>(DrumBytes(map)[kDrumMapSetName], 31) + 1u);
            UInt8 flags = 0;
            const OSErr err = SaveDrumSet(name, rebuilt, &flags, nullptr);
            DisposeHandle(rebuilt);
            UsePrefsResFile();
            if (err == noErr) UpdateResFile(gPrefsResFile);
            else if (err != userCanceledErr) ReportError(err);
            // Looked up again because the save may have created the resource. If it is still
            // missing, the dialog opens without a set and the result is -1.
            resource = GetTrackDrumSet();
        }
    }
    UsePrefsResFile();
    Handle set = CopyOf(resource);

    NewDrumAnswer answer;
    answer.key = std::clamp(key, 0, 127);
    bool ok = false;
    if (gHook) {
        ok = gHook(set, &answer);
    } else {
        DialogState state;
        state.set = set;
        state.answer = &answer;
        ok = RunModalDialog(kNewDrumTemplate, NewDrumProc, &state) == IDOK;
        gNewDrumDialog = nullptr;
        if (state.icon) DestroyIcon(state.icon);
    }
    UsePrefsResFile();
    int result = -1;
    if (ok) MarkDocumentDirty();
    // The hook may answer with any key, so the range is enforced again before it is used as an
    // offset.
    key = std::clamp(answer.key, 0, 127);
    if (ok && !(answer.addNew && answer.name[0] == 0) && HasMap(map) && set && resource) {
        UInt8 value = 0;
        bool setChanged = true;
        if (answer.addNew) {
            value = AddUserDrum(set, false, answer.name);
            setChanged = value != 0;
            // A refusal with 128 user drums already in the set is reported as paramErr, any other
            // as memFullErr.
            if (!setChanged) ReportError(SetUserDrumCount(set) >= kMaxUserDrums ? paramErr : memFullErr);
        } else {
            // The drum button has already stored its choice in the copy, so the key's value there
            // is the one to assign.
            value = DrumBytes(set)[kDrumSetKeyValues + key];
        }
        if (setChanged) {
            DrumBytes(set)[kDrumSetKeyValues + key] = value;
            const OSErr err = WriteSetBack(resource, set);
            if (err != noErr) ReportError(err);
            result = key;
            // The map's own user drums may differ from the set's: its key takes its own value
            // for the same drum; a map that cannot take the drum is left as it was.
            const UInt8 mapValue = MapValueOf(map, set, value);
            // A 0 is stored only if the chosen value was itself 0, no drum. A 0 that means the map
            // could not take a user drum leaves the key's old value.
            if (mapValue != 0 || value == 0) DrumBytes(map)[kDrumMapKeyValues + key] = mapValue;
        }
    }
    if (set) DisposeHandle(set);
    UseResFile(saved);
    return result;
}
