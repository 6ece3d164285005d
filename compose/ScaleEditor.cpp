// The "Musical Scale/Chord Editor" (see ScaleEditor.h).

#include "compose/ScaleEditor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "compose/ScaleLists.h"
#include "editors/sequence/NoteDuration.h"
#include "midi/Scheduler.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/MenuBar.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "editors/sequence/ControlStrip.h"

namespace {

// Runs the modal dialog that shows, plays and edits an entry of the scale or chord list.
// gCurrentScaleList selects the list, and its definition is the state that the handlers share:
// FillScaleEditor carries it into the controls, and ReadScaleEditor carries the boxes back. A
// handler that needs the user's notes therefore reads first, and one that has switched or stored
// an entry fills afterwards. Entries are resources in the preferences file, which is made current
// only while saving or removing.
constexpr char kUntitled[] = "Untitled";
constexpr SInt32 kMinusNameErr = 119;

void Enable(HWND d, int item, bool on)
{
    if (HWND w = GetDlgItem(d, item)) EnableWindow(w, on ? TRUE : FALSE);
}

std::string NameField(HWND d)
{
    char text[256] = {};
    GetDlgItemTextA(d, kScaleEditorName, text, sizeof text);
    return text;
}

// Turns away the names that SaveScaleEntry refuses, empty or starting with a dash, and also the
// placeholder that NotesChanged writes for a set without an entry.
void UpdateButtons(HWND d)
{
    const std::string name = NameField(d);
    const bool usable = !name.empty() && name[0] != '-' && name != kUntitled;
    Enable(d, kScaleEditorSave, usable);
    Enable(d, kScaleEditorRemove, usable);
}

// The root's two boxes stay disabled in both lists: the root belongs to every set, and
// ReadScaleEditor forces its octave flag to 0. The other octave boxes apply to chords only.
void EnableOctaveBoxes(HWND d)
{
    const bool chords = gCurrentScaleList == &gChordList;
    Enable(d, kScaleEditorFirstOctave, false);
    Enable(d, kScaleEditorFirstNote, false);
    for (int i = 1; i < 12; ++i) Enable(d, kScaleEditorFirstOctave + i, chords);
}

// The played notes wait on the 60-per-second clock; a click ends the wait.
void Wait(UInt32 ticks)
{
    const UInt32 start = TickCount();
    // The unsigned difference stays right when the tick count wraps. A click ends this one wait
    // only; the loop in Play goes on to its next note.
    while (TickCount() - start < ticks) {
        if (Button()) return;
        Sleep(5);
    }
}

void PlayKey(int key, UInt8 velocity, SInt32 length)
{
    // Without a track, or with a channel above 15, channel 0 is used; a larger number would spill
    // into the status bits, as 32 would turn 0x90 into 0xB0.
    const UInt8 channel = gCurrentTrack && gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
    // The scratch event is shared, so its content is saved here and put back after the note has
    // been started.
    const SeqEvent saved = gScratchEvent;
    gScratchEvent = SeqEvent{};
    gScratchEvent.tick = 1;
    gScratchEvent.status = static_cast<UInt8>(0x90 | channel);
    gScratchEvent.data[0] = static_cast<UInt8>(std::clamp(key, 0, 127));
    gScratchEvent.data[1] = velocity;
    gScratchEvent.data[2] = 64;
    SetNoteDuration(&gScratchEvent, static_cast<UInt32>(std::max<SInt32>(length, 3)));
    SetNoteOnStatusForTrack();
    gScratchEvent = saved;
}

void Play(HWND d)
{
    // Reads the boxes first, so the notes heard are those ticked now, saved or not.
    ReadScaleEditor(d);
    const ScaleDefinition& def = gCurrentScaleList->definition;
    const UInt8 velocity = gDefaultVelocity ? gDefaultVelocity : 100;
    const SInt32 length = std::max<SInt32>(1, static_cast<SInt32>(EditGridLength()));
    const int n = std::clamp<int>(def.toneCount, 1, 15);
    int key = 60, above = 0;
    if (gCurrentScaleList == &gChordList) {
        for (int i = 0; i < n; ++i) {
            // Steps 4, 3 and 5 sound 60, 64 and 67 together; with the octave flag of semitone 4
            // set, 64 becomes 76. The flag is indexed by the distance from the root, hence the
            // test against 12.
            PlayKey(key + ((above < 12 && def.octaveUp[above]) ? 12 : 0), velocity, length);
            key += def.steps[i];
            above += def.steps[i];
        }
        Wait(30);
        StopPreviewNotes();
        return;
    }
    // Plays one note more than the set has tones, so the scale closes on the octave, 72. The last
    // pass has no step left to add.
    for (int i = 0; i <= n; ++i) {
        StopPreviewNotes();
        PlayKey(key, velocity, length);
        Wait(15);
        if (i < n) key += def.steps[i];
    }
    StopPreviewNotes();
}

void ChooseFromList(HWND d)
{
    RECT r{};
    GetWindowRect(GetDlgItem(d, kScaleEditorList), &r);
    // A Mac Point holds the vertical coordinate first, so the bottom comes before the left.
    Point at{static_cast<SInt16>(r.bottom), static_cast<SInt16>(r.left)};
    if (!PopUpScaleMenu(at)) return;
    // Only a choice from the scale list touches the key: ID 2 sets its top bit, other IDs clear
    // it, and the low seven bits stay.
    if (gCurrentScaleList == &gScaleList) {
        if (gScaleList.currentId == 2) gConductorState.key = static_cast<UInt8>(gConductorState.key | 0x80);
        else gConductorState.key = static_cast<UInt8>(gConductorState.key & ~0x80);
    }
    FillScaleEditor(d);
}

// A note box changed: the entry of the same notes, when there is one, else an untitled set.
void NotesChanged(HWND d)
{
    ReadScaleEditor(d);
    ScaleDefinition& def = gCurrentScaleList->definition;
    // ReadScaleEditor rebuilds the steps but not the mask, so the mask has to be worked out again
    // before the search.
    def.mask = PitchMaskFromSteps(def);
    if (FindScaleIdByMask(def.mask) != 0) {
        FillScaleEditor(d);
        return;
    }
    SetDlgItemTextA(d, kScaleEditorName, kUntitled);
    UpdateButtons(d);
}

INT_PTR CALLBACK ScaleEditorProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    BeginDialogProc(d, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemCheck(d, kScaleEditorScales, true);
        SetDlgItemCheck(d, kScaleEditorChords, false);
        EnableOctaveBoxes(d);
        FillScaleEditor(d);
        return TRUE;
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (item == kScaleEditorDone || item == IDCANCEL) {
            // Cancel closes the dialog just as Done does; nothing is rolled back.
            EndDialog(d, IDOK);
            return TRUE;
        }
        if (item >= kScaleEditorFirstNote + 1 && item < kScaleEditorFirstNote + 12) {
            NotesChanged(d);
            return TRUE;
        }
        if (item == kScaleEditorName && code == EN_CHANGE) {
            UpdateButtons(d);
            return TRUE;
        }
        switch (item) {
        case kScaleEditorList: ChooseFromList(d); return TRUE;
        case kScaleEditorSave: {
            ReadScaleEditor(d);
            Str255 name;
            const std::string text = NameField(d);
            // The first byte is the Pascal length, and names are cut to 63 characters.
            name[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 63));
            std::memcpy(name + 1, text.data(), name[0]);
            const OSErr err = SaveScaleEntry(name);
            // An answer of -1, meaning no free ID, is passed over here; other failures are
            // reported.
            if (err == kMinusNameErr || (err != noErr && err != -1)) ReportError(err);
            FillScaleEditor(d);
            return TRUE;
        }
        case kScaleEditorRemove:
            if (RemoveCurrentScaleEntry()) FillScaleEditor(d);
            return TRUE;
        case kScaleEditorPlay: Play(d); return TRUE;
        case kScaleEditorScales:
        case kScaleEditorChords:
            // The list has to be switched first, since both calls below read it.
            gCurrentScaleList = item == kScaleEditorChords ? &gChordList : &gScaleList;
            FillScaleEditor(d);
            EnableOctaveBoxes(d);
            return TRUE;
        // A click on an octave box ends up here: it is not acted on at once but picked up by the
        // next ReadScaleEditor.
        default: return FALSE;
        }
    }
    default: return FALSE;
    }
}

}  // namespace

void FillScaleEditor(HWND d)
{
    ScaleList& list = *gCurrentScaleList;
    LoadCurrentScale(&list);
    for (int i = 0; i < 12; ++i) SetDlgItemCheck(d, kScaleEditorFirstNote + i, false);
    SetDlgItemCheck(d, kScaleEditorFirstNote, true);
    // ScaleStepUp walks the steps from this cursor, so it must start at 0.
    list.stepCursor = 0;
    int at = 0;
    // Starts at 1 because the last step only leads back to the octave. Steps 4, 3 and 5 tick boxes
    // 4 and 7 besides the root.
    for (int i = 1; i < list.definition.toneCount; ++i) {
        at += ScaleStepUp();
        SetDlgItemCheck(d, kScaleEditorFirstNote + std::min(at, 11), true);
    }
    for (int i = 0; i < 12; ++i) SetDlgItemCheck(d, kScaleEditorFirstOctave + i, list.definition.octaveUp[i] != 0);
    const SInt16 item = CurrentScaleItem(&list);
    const std::string name = ScaleMenuItemName(list, item);
    SetDlgItemTextA(d, kScaleEditorName, name.c_str());
    SyncScaleMenu(GetDlgItem(d, kScaleEditorList));
    UpdateButtons(d);
}

// Turns ticked boxes into the distances between them: 4 and 7 give steps 4, 3 and 5. The closing
// step always completes 12, so with no box ticked the set is a single step of 12. The mask is left
// to the callers.
void ReadScaleEditor(HWND d)
{
    ScaleDefinition& def = gCurrentScaleList->definition;
    def.toneCount = 0;
    def.octaveUp[0] = 0;
    int last = 0;
    for (int semitone = 1; semitone < 12; ++semitone) {
        if (IsDlgItemChecked(d, kScaleEditorFirstNote + semitone)) {
            AppendScaleStep(static_cast<UInt8>(semitone - last));
            last = semitone;
        }
        def.octaveUp[semitone] = IsDlgItemChecked(d, kScaleEditorFirstOctave + semitone) ? 1 : 0;
    }
    AppendScaleStep(static_cast<UInt8>(12 - last));
}

OSErr SaveScaleEntry(const UInt8* name)
{
    ScaleList& list = *gCurrentScaleList;
    ScaleDefinition def = list.definition;
    def.mask = PitchMaskFromSteps(def);
    // Taken before an entry of the same name is removed, so when no ID is free the function
    // returns with the old entry still in place.
    const UInt32 id = FirstFreeScaleId();
    if (id == 0) return -1;
    if (name[0] > 0 && name[1] == '-') return kMinusNameErr;
    if (name[0] == 0) return paramErr;
    const ResFileRefNum saved = CurResFile();
    if (!UsePrefsResFile()) return ResError() != noErr ? ResError() : resFNotFound;
    OSErr err = noErr;
    // Get1NamedResource searches the current file only, so a replaced entry is one from the
    // preferences file.
    if (Handle old = Get1NamedResource(list.listType, name)) RemoveScaleEntry(old);
    Handle h = NewHandle(sizeof def);
    if (!h) err = memFullErr;
    if (h) {
        std::memcpy(*h, &def, sizeof def);
        AddResource(h, list.listType, static_cast<ResID>(id), name);
        err = ResError();
        if (err == noErr) {
            WriteResource(h);
            err = ResError();
            if (err == noErr) {
                ReleaseResource(h);
            } else {
                // Once added, the handle belongs to the resource map, so it must be detached
                // before being disposed of. If adding failed, it is still an ordinary handle and
                // is disposed of directly.
                RemoveResource(h);
                DisposeHandle(h);
            }
        } else {
            DisposeHandle(h);
        }
    }
    FlushResourceFile();
    if (err == noErr) {
        list.currentId = id;
        BuildScaleMenu(false);
    }
    UseResFile(saved);
    return err;
}

// Refuses while the scale follows the key, for ID 3 in either list, and for scale IDs up to 8. The
// answer is true only if a resource was found, but the current ID goes back to 1 either way.
bool RemoveCurrentScaleEntry()
{
    ScaleList& list = *gCurrentScaleList;
    if (ScaleFollowsKey() || list.currentId == 3) return false;
    if (&list == &gScaleList && list.currentId <= 8) return false;
    const ResFileRefNum saved = CurResFile();
    if (!UsePrefsResFile()) return false;
    bool removed = false;
    Handle h = Get1Resource(list.listType, static_cast<ResID>(list.currentId));
    if (h) {
        RemoveScaleEntry(h);
        FlushResourceFile();
        removed = true;
    }
    BuildScaleMenu(false);
    list.currentId = 1;
    UseResFile(saved);
    return removed;
}

void OpenScaleEditor()
{
    // Set before the dialog because its setup ticks the Scales button, and again afterwards
    // because the user may have left it on chords.
    gCurrentScaleList = &gScaleList;
    RunModalDialog(452, ScaleEditorProc, nullptr);
    gCurrentScaleList = &gScaleList;
    UseAppResFile();
}
