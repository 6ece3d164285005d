// The Parameter Properties dialog: one parameter's range and kind in the plug-in's range table,
// and whether the plug-in's integer parameters are rounded or cut; OK keeps them in the range
// file.

#include <cmath>
#include <cstdlib>
#include <string>

#include "editors/sequence/DataLanes.h"
#include "editors/sequence/SongRefresh.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginParameters.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/PlatformUtilities.h"

// Runs a modal dialog over one plug-in parameter: it shows the present range and kind, checks what
// the user typed, and puts the result into the instance's tables and then the range file. A
// PropertiesState carries the instance, the parameter and the title from the caller into the
// dialog procedure, which passes OK to Store and spin clicks to StepField. This handle is set in
// WM_INITDIALOG and is null again after WM_DESTROY.
HWND gParameterPropertiesDialog = nullptr;

namespace {

constexpr SInt16 kTemplate = 1583;
constexpr int kMinimumItem = 3, kMaximumItem = 4, kKindItem = 5, kSpinItem = 6, kTitleItem = 7, kRoundItem = 8;
constexpr UINT kKindTexts = 332;
constexpr UINT kRangeEmptyText = 9800;

// Lives on the stack of RunParameterPropertiesDialog while the modal loop runs, so the dialog's
// pointer to it stays valid. The instance may be null; Store then accepts valid fields without
// saving them.
struct PropertiesState {
    PluginInstance* instance;
    int parameter;
    std::string title;
};

// Spaces and tabs after the number are skipped, but other trailing text refuses the field: "12 "
// gives 12, "12 dB" fails. *out is written only on success.
bool ReadNumber(HWND dialog, int item, float* out)
{
    const std::string text = GetDlgItemString(dialog, item);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // The limit of 3.0e38 lies below the largest float, about 3.4e38, so the narrowing cast cannot
    // overflow.
    if (text.empty() || !end || *end != 0 || !std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
    *out = static_cast<float>(v);
    return true;
}

// OK: false (the dialog stays) when a field holds no number or the range is empty.
bool Store(HWND dialog, PropertiesState* st)
{
    float lo = 0, hi = 0;
    for (int item : {kMinimumItem, kMaximumItem}) {
        if (ReadNumber(dialog, item, item == kMinimumItem ? &lo : &hi)) continue;
        SoundBeep(1);
        SetFocus(GetDlgItem(dialog, item));
        SelectAllDlgItemText(dialog, item);
        return false;
    }
    // The comparison comes after narrowing to float, so 1 and 1.00000001 both become 1 and count
    // as an empty range.
    if (!(hi > lo)) {
        // Such a range would turn every value into its minimum and have no way back.
        char text[256] = {};
        LoadStringA(gAppInstance, kRangeEmptyText, text, sizeof text);
        MessageBoxA(dialog, text, "Parameter Properties", MB_OK | MB_ICONWARNING);
        SetFocus(GetDlgItem(dialog, kMaximumItem));
        SelectAllDlgItemText(dialog, kMaximumItem);
        return false;
    }
    const LRESULT kind = SendDlgItemMessageA(dialog, kKindItem, CB_GETCURSEL, 0, 0);
    PluginInstance* p = st->instance;
    if (!p) return true;
    // Rounding belongs to the whole instance, so it is stored even when the parameter index turns
    // out to be out of range.
    const bool truncate = !IsDlgItemChecked(dialog, kRoundItem);
    p->flags2 = static_cast<UInt8>(truncate ? p->flags2 | kTruncateIntegers : p->flags2 & ~kTruncateIntegers);
    if (p->effect && st->parameter >= 0 && st->parameter < p->effect->numParams) {
        if (EnsureRangeTables(p)) {
            const size_t i = static_cast<size_t>(st->parameter);
            p->paramMin[i] = lo;
            p->paramMax[i] = hi;
            // The list position is the kind number, 0 to 2. With nothing selected CB_GETCURSEL
            // gives -1, which falls back to kRangeFloat.
            p->paramKind[i] = kind >= 0 && kind <= 2 ? static_cast<UInt32>(kind) : kRangeFloat;
            // When the file cannot be written the error is reported, but the new range stays in
            // memory and the dialog still closes.
            if (const OSErr err = AccessRangeFile(p, p->numParams, true); err != noErr) ReportError(err);
        } else {
            ReportError(memFullErr);
        }
    } else {
        FreeRangeTables(p);
    }
    return true;
}

// Moves to the next whole number in the asked direction: 2.5 goes up to 3 or down to 2, while 3
// goes to 4 or 2. Going down from a fraction, floor has already reached the target, so the last
// term cancels the -1.
void StepField(HWND dialog, int delta)
{
    int item = GetFocusedEditId();
    if (item != kMinimumItem && item != kMaximumItem) item = kMinimumItem;
    float v = 0;
    if (!ReadNumber(dialog, item, &v)) v = 0;
    SetDlgItemFloat(dialog, item, std::floor(v) + (delta > 0 ? 1 : -1) + (v != std::floor(v) && delta < 0 ? 1 : 0));
    SelectAllDlgItemText(dialog, item);
}

INT_PTR CALLBACK PropertiesProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<PropertiesState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        gParameterPropertiesDialog = dialog;
        SetDlgItemTextA(dialog, kTitleItem, st->title.c_str());
        ParameterInfo info;
        GetParameterInfo(st->instance, st->parameter, &info);
        SetDlgItemFloat(dialog, kMinimumItem, info.minimum);
        SetDlgItemFloat(dialog, kMaximumItem, info.maximum);
        FillComboFromStrings(dialog, kKindItem, info.kind <= 2 ? static_cast<int>(info.kind) : 0, kKindTexts,
                             kKindTexts + 2);
        SetDlgItemCheck(dialog, kRoundItem, !(st->instance && (st->instance->flags2 & kTruncateIntegers)));
        SetFocus(GetDlgItem(dialog, kMinimumItem));
        SelectAllDlgItemText(dialog, kMinimumItem);
        // FALSE keeps the focus set just above; TRUE would let Windows move it to its own choice
        // of control.
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kSpinItem) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // The spin's up arrow raises the field.
        StepField(dialog, nm->iDelta > 0 ? -1 : 1);
        // A nonzero result makes the up-down control refuse its own position change; only the
        // field's text holds the number.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            if (Store(dialog, st)) EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY: gParameterPropertiesDialog = nullptr; return FALSE;
    default: return FALSE;
    }
}

}  // namespace

bool RunParameterPropertiesDialog(PluginInstance* instance, int parameter, const std::string& laneName)
{
    PropertiesState st{instance, parameter, laneName + ":"};
    std::string display;
    if (instance && parameter >= 0) {
        const float value = GetPluginParameterChecked(instance, parameter);
        // The value as the user's range shows it, else as the plug-in does.
        if (GetParameterDisplay(instance, parameter, HasRangeTables(instance) ? &value : nullptr, &display) == noErr) {
            // For a text of spaces only, find_first_not_of gives npos and the erase empties the
            // string.
            display.erase(0, display.find_first_not_of(' '));
            st.title.append(" ").append(display);
        }
    }
    const bool ok = RunModalDialog(kTemplate, PropertiesProc, &st) == IDOK;
    if (ok) {
        // The cache is dropped before the redraw, so that the window is not painted from lanes
        // drawn with the old range.
        InvalidateLaneDrawCache();
        RedrawSequenceWindow();
    }
    return ok;
}
