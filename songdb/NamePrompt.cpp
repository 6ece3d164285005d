// The name prompt dialog.

#include "songdb/NamePrompt.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/toolbox/MacRoman.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/PStrings.h"
#include "songdb/SongModel.h"

namespace {

// Asks for a short text in a modal dialog and hands it back in the caller's Pascal string.
// PromptForText copies the prompt and the name into a NamePrompt on its stack, the dialog
// procedure edits that copy, and the caller's string changes on OK alone. Strings are Mac Roman in
// the program and UTF-8 in the dialog.
enum : int { kNameField = 3, kPromptText = 4 };

struct NamePrompt {
    Str255 prompt{};
    Str255 name{};
    int maxLength = 255;
};

std::string Utf8Of(ConstStr255Param p) { return MacRomanToUtf8(std::string(reinterpret_cast<const char*>(p + 1), p[0])); }

INT_PTR CALLBACK NamePromptProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* p = static_cast<NamePrompt*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!p) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, kPromptText, Utf8Of(p->prompt).c_str());
        SendDlgItemMessageA(dialog, kNameField, EM_LIMITTEXT, static_cast<WPARAM>(p->maxLength), 0);
        SetDlgItemTextA(dialog, kNameField, Utf8Of(p->name).c_str());
        SendDlgItemMessageA(dialog, kNameField, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(dialog, kNameField));
        return FALSE;
    case WM_COMMAND:
        return EndOnOkOrCancel(dialog, wparam, [&] {
            char buffer[1024] = {};
            GetDlgItemTextA(dialog, kNameField, buffer, sizeof buffer);
            // Converting to Mac Roman before the cut makes maxLength count characters, not UTF-8
            // bytes; the result fits the name, as maxLength is at most 255.
            const std::string text = Utf8ToMacRoman(buffer).substr(0, static_cast<size_t>(p->maxLength));
            p->name[0] = static_cast<UInt8>(text.size());
            std::memcpy(p->name + 1, text.data(), text.size());
        });
    default: return FALSE;
    }
}

}  // namespace

bool PromptForText(Str255 name, int maxLength)
{
    if (!name) return false;
    NamePrompt p;
    p.maxLength = std::clamp(maxLength, 0, 255);
    std::memcpy(p.prompt, gScratchString, gScratchString[0] + 1u);
    // Copies the length byte and at most maxLength characters; the length is corrected right
    // after. A 40-character name with maxLength 31 copies 32 bytes and ends with length 31.
    std::memcpy(p.name, name, std::min<int>(name[0], p.maxLength) + 1u);
    p.name[0] = static_cast<UInt8>(std::min<int>(name[0], p.maxLength));
    if (RunModalDialog(kNamePromptDialogId, NamePromptProc, &p) != IDOK) return false;
    std::memcpy(name, p.name, p.name[0] + 1u);
    return true;
}

bool AskForName(Str255 name, int maxLength)
{
    if (!PromptForText(name, maxLength)) return false;
    gDocumentDirty = 1;
    return true;
}
