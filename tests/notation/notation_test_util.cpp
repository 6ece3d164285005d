/*
 * Captures modal dialogs through a hook and builds string-list resource files for tests. While a
 * recorder lives, the hook hands it every dialog, whose template id, two item texts and screen
 * rectangle are stored before the dialog is ended. The list builder grows a handle piece by piece
 * and then gives it to the resource file it has just opened.
 */
#include "tests/notation/notation_test_util.h"

#include "platform/toolbox/MacMemory.h"
#include "tests/support/services.h"

namespace {
std::string ItemText(HWND dialog, int item)
{
    char text[512] = {};
    if (HWND control = GetDlgItem(dialog, item))
        GetWindowTextA(control, text, sizeof text);
    return text;
}
}  // namespace

AlertRecorder::AlertRecorder() { velto::win32::SetModalDialogHook(Answer, this); }
// Clears the hook instead of putting back an earlier one, so recorders must not overlap.
AlertRecorder::~AlertRecorder() { velto::win32::SetModalDialogHook(nullptr, nullptr); }

void AlertRecorder::Answer(HWND dialog, UINT templateId, void* data)
{
    auto* self = static_cast<AlertRecorder*>(data);
    RECT place{};
    GetWindowRect(dialog, &place);
    self->alerts_.push_back({templateId, ItemText(dialog, 4), ItemText(dialog, 5), place});
    EndDialog(dialog, 1);
}

ResFileRefNum OpenStringListFile(const std::string& fileName, SInt16 id, const std::vector<std::string>& items)
{
    FSSpec spec{};
    std::string path = (velto::test::TestHome() / fileName).string();
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    FSpCreateResFile(&spec, 0, 0, smSystemScript);
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    if (ref == kResFileNotOpened)
        return ref;
    Handle list = NewHandle(0);
    UInt16 count = static_cast<UInt16>(items.size());
    PtrAndHand(&count, list, 2);
    // Each string follows its length byte: "ab" and "c" give the count 2, then 2 a b 1 c, seven
    // bytes in all.
    for (const std::string& item : items) {
        UInt8 length = static_cast<UInt8>(item.size());
        PtrAndHand(&length, list, 1);
        PtrAndHand(item.data(), list, static_cast<long>(item.size()));
    }
    static const unsigned char kNoName[1] = {0};
    AddResource(list, FourCharCode("STR#"), id, kNoName);
    return ref;
}
