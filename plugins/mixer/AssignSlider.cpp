/*
 * Turns a slider's SysEx template between three forms: the text a user edits, the message bytes,
 * and a handle on the channel record laid out like a SysEx event. The dialog is filled from that
 * record and on OK passes its raw field values to ApplySliderAssignment, which checks them and
 * builds a new record. Placeholders are kept as byte places in the message, counted with F0 as
 * byte 0, while the stored bytes begin after F0. One bit of the channel's controlSwitches tells
 * whether the template or the controller number is in use, so a template can stay stored while
 * unused.
 */
#include "plugins/mixer/AssignSlider.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editors/events/EventEditor.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "plugins/mixer/MixerLayout.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/IntegerMath.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"

namespace {

constexpr SInt16 kAssignSliderTemplate = 585;
constexpr int kItemController = 5, kItemControllerRadio = 3, kItemSysExRadio = 4, kItemLow = 6, kItemHigh = 7,
              kItemSpin = 8, kItemText = 9, kItemControllerName = 18, kItemLabel = 19;
constexpr UInt8 kKnobSendsSysEx = 0x04, kFaderSendsSysEx = 0x08;
constexpr SInt32 kInvalidSysExMessage = 37;

// The scale and the three places a template keeps where an event keeps its name.
struct TemplateFields {
    // The defaults serve a control without a template: full travel, and place 0 for "no
    // placeholder", which is free because byte 0 is the F0.
    UInt8 low = 0, high = 127;
    SInt32 value = 0, channel = 0, checksum = 0;
};

HandleSlot& Slot(MixerChannel* c, bool fader) { return fader ? c->faderSysEx : c->knobSysEx; }
const HandleSlot& Slot(const MixerChannel* c, bool fader) { return fader ? c->faderSysEx : c->knobSysEx; }
UInt8 SysExBit(bool fader) { return fader ? kFaderSendsSysEx : kKnobSendsSysEx; }

// On failure `f` and `message` stay as they were, so a caller's defaults stand. `message` may be
// null when only the fields are wanted.
bool ReadTemplate(Handle t, TemplateFields* f, std::vector<UInt8>* message)
{
    if (!t || GetHandleSize(t) < static_cast<Size>(kSysExOverhead)) return false;
    const UInt8* r = reinterpret_cast<const UInt8*>(*t);
    SysExEventHeader h;
    std::memcpy(&h, r, sizeof h);
    const UInt32 n = h.dataLength;
    // The sum is made in 64 bits: a corrupt length near 2^32 would wrap in 32 bits and pass the
    // test.
    if (static_cast<UInt64>(n) + sizeof h > static_cast<UInt64>(GetHandleSize(t))) return false;
    // The scale lies in bytes 14 and 15 and the three places from byte 16; MakeTemplate writes the
    // same layout, so the two must change together.
    f->low = r[14];
    f->high = r[15];
    SInt32 at[3];
    std::memcpy(at, r + 16, sizeof at);
    f->value = at[0];
    f->channel = at[1];
    f->checksum = at[2];
    if (message) {
        // The record holds the message without its F0, so it is put back here and the places count
        // from it.
        message->assign(1, 0xF0);
        message->insert(message->end(), r + sizeof h, r + sizeof h + n);
    }
    return true;
}

// A template record for the message after its F0 (through F7), with its fields.
Handle MakeTemplate(const std::vector<UInt8>& afterF0, const TemplateFields& f)
{
    const UInt32 n = static_cast<UInt32>(afterF0.size());
    const UInt32 size = SysExEventSize(n);
    Handle h = NewHandleClear(static_cast<Size>(size));
    if (!h) return nullptr;
    auto* x = reinterpret_cast<SysExEventHeader*>(*h);
    x->status = 0x40;
    x->size = size;
    x->dataLength = n;
    UInt8* r = reinterpret_cast<UInt8*>(*h);
    r[14] = f.low;
    r[15] = f.high;
    const SInt32 at[3] = {f.value, f.channel, f.checksum};
    std::memcpy(r + 16, at, sizeof at);
    if (n) std::memcpy(r + sizeof(SysExEventHeader), afterF0.data(), n);
    // The data is padded to an even length before the trailer, which repeats the record's size: 5
    // bytes take 6, and the trailer starts 6 bytes after the header.
    const UInt32 padded = (n + 1) & ~1u;
    const UInt32 trailer[2] = {size, 512};
    std::memcpy(r + sizeof(SysExEventHeader) + padded, trailer, sizeof trailer);
    return h;
}

std::string ItemString(HWND dialog, int item)
{
    char text[1024] = {};
    GetDlgItemTextA(dialog, item, text, sizeof text);
    return text;
}

std::string ControllerNameText(SInt32 n)
{
    // The default names are made before the lookup. The result is a Pascal string, its length in
    // the first byte, and at most 31 characters of it are used.
    MakeDefaultControllerNames();
    Str255 name;
    name[0] = 0;
    GetControllerNameString(std::clamp<SInt32>(n, 0, 127), name);
    return std::string(reinterpret_cast<const char*>(name + 1), std::min<int>(name[0], 31));
}

// Lives on RunAssignSliderDialog's stack for the length of the modal dialog. `focused` is the
// field that last took the focus, and so the one the spin buttons step.
struct DialogState {
    MixerChannel* channel;
    bool fader;
    HFONT font = nullptr;
    int focused = kItemController;
};

INT_PTR CALLBACK AssignSliderProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    MixerChannel* c = st->channel;
    switch (message) {
    case WM_INITDIALOG: {
        if (st->font) SendDlgItemMessageA(dialog, kItemText, WM_SETFONT, reinterpret_cast<WPARAM>(st->font), TRUE);
        const SInt32 controller = st->fader ? c->faderController : c->knobController;
        SetDlgItemInt(dialog, kItemController, static_cast<UINT>(controller), FALSE);
        SetDlgItemTextA(dialog, kItemControllerName, ControllerNameText(controller).c_str());
        TemplateFields f;
        const bool has = ReadTemplate(Slot(c, st->fader).get(), &f, nullptr);
        SetDlgItemTextA(dialog, kItemText, SliderTemplateText(c, st->fader).c_str());
        // The SysEx choice needs both the bit and a readable template; with the bit alone the
        // dialog falls back to the controller.
        const bool sysex = has && (c->controlSwitches & SysExBit(st->fader));
        CheckRadioButton(dialog, kItemControllerRadio, kItemSysExRadio, sysex ? kItemSysExRadio : kItemControllerRadio);
        SetDlgItemInt(dialog, kItemLow, f.low, FALSE);
        SetDlgItemInt(dialog, kItemHigh, f.high, FALSE);
        SetDlgItemTextA(dialog, kItemLabel, GetInstrumentLabel(st->fader ? 16 : 15).c_str());
        SetFocus(GetDlgItem(dialog, kItemController));
        SendDlgItemMessageA(dialog, kItemController, EM_SETSEL, 0, -1);
        // FALSE tells Windows to leave the focus where SetFocus put it; TRUE would move it to the
        // default control.
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kItemSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // The SysEx text has no steps: the controller field takes them.
        if (st->focused == kItemText) {
            st->focused = kItemController;
            SetFocus(GetDlgItem(dialog, kItemController));
        }
        // The step is added to what the field shows and held to 0..127, so 127 stepped up stays
        // 127.
        SetDlgItemInt(dialog, st->focused,
                      static_cast<UINT>(std::clamp(GetDlgItemSigned(dialog, st->focused) + nm->iDelta, 0, 127)), FALSE);
        if (st->focused == kItemController)
            SetDlgItemTextA(dialog, kItemControllerName, ControllerNameText(GetDlgItemSigned(dialog, kItemController)).c_str());
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (HIWORD(wparam) == EN_SETFOCUS) {
            st->focused = item;
            return TRUE;
        }
        if (item == kItemController && HIWORD(wparam) == EN_CHANGE) {
            SetDlgItemTextA(dialog, kItemControllerName, ControllerNameText(GetDlgItemSigned(dialog, kItemController)).c_str());
            return TRUE;
        }
        if ((item == kItemControllerRadio || item == kItemSysExRadio) && HIWORD(wparam) == BN_CLICKED) {
            CheckRadioButton(dialog, kItemControllerRadio, kItemSysExRadio, item);
            return TRUE;
        }
        if (item == IDOK) {
            const bool useSysEx = IsDlgButtonChecked(dialog, kItemSysExRadio) == BST_CHECKED;
            // A refused text leaves the dialog open with the text selected for retyping; the
            // channel has not been touched then.
            if (!ApplySliderAssignment(c, st->fader, GetDlgItemSigned(dialog, kItemController), GetDlgItemSigned(dialog, kItemLow),
                                       GetDlgItemSigned(dialog, kItemHigh), useSysEx, ItemString(dialog, kItemText))) {
                ReportError(kInvalidSysExMessage);
                SetFocus(GetDlgItem(dialog, kItemText));
                SendDlgItemMessageA(dialog, kItemText, EM_SETSEL, 0, -1);
                return TRUE;
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

std::string SliderTemplateText(const MixerChannel* c, bool fader)
{
    TemplateFields f;
    std::vector<UInt8> message;
    if (!c || !ReadTemplate(Slot(c, fader).get(), &f, &message)) return {};
    std::string text = FormatSysExText(message.data(), static_cast<UInt32>(message.size()));
    auto mark = [&](SInt32 at, const char* code) {
        // Each byte takes three characters ("F0 "), so place 5 covers characters 15 and 16. Place
        // 0 marks nothing, and a place beyond the text is skipped.
        if (at > 0 && static_cast<size_t>(at) * 3 + 1 < text.size()) text.replace(static_cast<size_t>(at) * 3, 2, code);
    };
    mark(f.value, "VV");
    mark(f.channel, "NN");
    mark(f.checksum, "SS");
    return text;
}

// Everything that can be refused is tested before the first change to the channel, so false means
// an untouched record. Takes over the channel's old template handle and disposes of it when it is
// replaced or removed.
bool ApplySliderAssignment(MixerChannel* c, bool fader, SInt32 controller, SInt32 low, SInt32 high, bool useSysEx,
                           const std::string& text)
{
    if (!c) return false;
    const UInt8 cc = static_cast<UInt8>(ClampWithBeep(0, 127, controller));
    TemplateFields f;
    f.low = static_cast<UInt8>(ClampWithBeep(0, 127, low));
    f.high = static_cast<UInt8>(ClampWithBeep(0, 127, high));
    std::vector<UInt8> message;
    const bool parsed = ParseSysExText(text, &message);
    // An empty text counts as blank too, since all_of is true for no characters.
    const bool blank = std::all_of(text.begin(), text.end(), [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; });
    if (useSysEx && !parsed) return false;
    if (fader) c->faderController = cc;
    else c->knobController = cc;
    // The bit is cleared here and set again only once a new template is in the slot, so a failed
    // allocation cannot leave SysEx switched on by this call.
    c->controlSwitches = static_cast<UInt8>(c->controlSwitches & ~SysExBit(fader));
    HandleSlot& slot = Slot(c, fader);
    Handle old = slot.get();
    if (!useSysEx && blank) {
        if (old) DisposeHandle(old);
        slot.set(nullptr);
        MarkDocumentDirty();
        return true;
    }
    std::vector<UInt8> afterF0;
    if (parsed) {
        // Each placeholder's byte place, counting the F0 as byte 0, from its two letters.
        std::vector<std::string> tokens;
        // Splits as pairs of letters with or without blanks between them. "F0 41 10 VV F7" gives
        // five tokens with VV at k = 3, so f.value becomes 3; when a placeholder is repeated, its
        // last place counts.
        for (size_t i = 0; i < text.size();) {
            if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n') {
                ++i;
                continue;
            }
            tokens.push_back(text.substr(i, 2));
            i += 2;
        }
        for (size_t k = 0; k < tokens.size(); ++k) {
            if (tokens[k] == "VV") f.value = static_cast<SInt32>(k);
            if (tokens[k] == "NN") f.channel = static_cast<SInt32>(k);
            if (tokens[k] == "SS") f.checksum = static_cast<SInt32>(k);
        }
        // The F0 is dropped because the record starts after it, yet the places found above still
        // count it.
        afterF0.assign(message.begin() + 1, message.end());
    } else if (old) {
        // A controller assignment with text that does not parse keeps the old message, with the
        // new scale.
        TemplateFields kept;
        // ReadTemplate puts an F0 in front, which is taken off again for MakeTemplate. If the old
        // record cannot be read, the message stays empty and the places stay 0.
        ReadTemplate(old, &kept, &afterF0);
        if (!afterF0.empty()) afterF0.erase(afterF0.begin());
        f.value = kept.value;
        f.channel = kept.channel;
        f.checksum = kept.checksum;
    }
    Handle made = MakeTemplate(afterF0, f);
    if (!made) return true;  // the controller stands; the template stays as it was
    // The old handle is released only after the new one exists; the kept message was copied out of
    // it before this.
    if (old) DisposeHandle(old);
    slot.set(made);
    if (useSysEx) c->controlSwitches = static_cast<UInt8>(c->controlSwitches | SysExBit(fader));
    MarkDocumentDirty();
    return true;
}

bool RunAssignSliderDialog(MixerChannel* channel, bool fader)
{
    if (!channel) return false;
    // The SysEx text in a fixed-width face.
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEVICE_PRECIS, CLIP_DEFAULT_PRECIS,
                             CLEARTYPE_QUALITY, VARIABLE_PITCH, "Courier New");
    // The font must outlive the dialog, whose text field uses it, so it is deleted after the modal
    // run has ended. A null font leaves the field in the dialog's own face.
    DialogState st{channel, fader, font};
    const INT_PTR end = RunModalDialog(kAssignSliderTemplate, AssignSliderProc, &st);
    if (font) DeleteObject(font);
    return end == IDOK;
}
