/*
 * Helpers that dialog procedures call to show and read pitch settings kept in the dialog's own
 * controls. Stepping a note reads the field, moves it one semitone and writes the name back, so
 * the field's text is the only state between presses. TakeSpinDelta filters the notification
 * first, and the delta it gives then goes to StepNoteField. A chosen scale goes into the caller's
 * variable and onto the button together.
 */
#include "editors/options/PitchFields.h"

#include <algorithm>
#include <cstdlib>

#include "shell/DialogHelpers.h"
#include "shell/PopupMenu.h"
#include "songdb/Conductor.h"

void ShowScaleButton(HWND dialog, int item, SInt32 scale)
{
    const char* name = ScaleNameOfId(scale);
    SetDlgItemTextA(dialog, item, name && *name ? name : "Chromatic");
}

bool PopUpScaleList(HWND dialog, int item, SInt32* scale)
{
    BeginPopupMenu();
    // A scale id that is not in the list leaves the first row as the current one.
    int current = 0;
    const int n = ScaleListCount();
    for (int i = 0; i < n; ++i) {
        AppendPopupItemC(ScaleNameOfId(ScaleListId(i)));
        if (ScaleListId(i) == *scale) current = i;
    }
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, item), &r);
    if (!RunPopupMenu(static_cast<short>(r.left), static_cast<short>(r.bottom), current, false)) return false;
    const int chosen = PopupChoice();
    if (chosen < 0 || chosen >= n) return false;
    *scale = ScaleListId(chosen);
    ShowScaleButton(dialog, item, *scale);
    return true;
}

UInt8 KeyAtSelectionStart()
{
    ConductorState state;
    // A key change on the start tick itself is in force there.
    return KeyAtTick(SInt32(gSelectionStart.tick) + 1, &state);
}

int ReadNoteField(HWND dialog, int item, int fallback)
{
    const int named = GetDlgItemNoteNumber(dialog, item);
    if (named >= 0 && named <= 127) return named;
    char text[32] = "";
    GetDlgItemTextA(dialog, item, text, sizeof text);
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // The whole text must be a number: "60" passes, while "60x" or an empty field fails here and
    // gives the fallback.
    if (end != text && *end == 0 && number >= 0 && number <= 127) return static_cast<int>(number);
    return fallback;
}

void StepNoteField(HWND dialog, int item, int delta, int low, int high)
{
    // Only the sign of delta counts. An unreadable field reads as low, so with low = 1 a step up
    // shows note 2.
    const int pitch = std::clamp(ReadNoteField(dialog, item, low) + (delta > 0 ? 1 : -1), low, high);
    SetDlgItemNoteName(dialog, pitch, item);
}

int TakeSpinDelta(HWND dialog, UINT message, LPARAM lparam, int spin)
{
    int id = 0;
    const int delta = message == WM_NOTIFY ? GetSpinOrWheelDelta(dialog, message, 0, lparam, &id) : 0;
    if (id != spin || delta == 0) return 0;
    // The dialog manager uses this result only when the dialog procedure returns TRUE, so the
    // caller must do that after a nonzero delta.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
    return delta;
}

bool CheckClickedRadio(HWND dialog, int item, std::initializer_list<RadioGroup> groups)
{
    for (const RadioGroup& g : groups)
        if (item >= g.first && item <= g.last) {
            CheckRadioButton(dialog, g.first, g.last, item);
            return true;
        }
    return false;
}
