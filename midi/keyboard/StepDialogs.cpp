// The arpeggiator's step dialogs: "Arp Step Chord Options" (26), "Arpeggiator Fixed Pitches"
// (27), "Arp Step Revolutions" (28), "Rename Arp" (29), "Arp Chord Inversions" (453) and the
// typed value of a step ("Arp Step", 25). Each edits a copy and writes it back on OK.

#include <algorithm>
#include <cstring>
#include <string>

#include "compose/ScaleLists.h"
#include "midi/keyboard/ComputerKeyboard.h"
#include "midi/keyboard/StepEditor.h"
#include "platform/toolbox/MacRoman.h"
#include "shell/DialogHelpers.h"

namespace {

constexpr SInt16 kValueTemplate = 25, kChordOptionsTemplate = 26, kFixedPitchesTemplate = 27,
                 kRevolutionsTemplate = 28, kRenameTemplate = 29, kInversionsTemplate = 453;

bool Checked(HWND d, int item) { return IsDlgButtonChecked(d, item) == BST_CHECKED; }
void Check(HWND d, int item, bool on) { CheckDlgButton(d, item, on ? BST_CHECKED : BST_UNCHECKED); }
// CB_GETCURSEL gives -1 when nothing is selected, so callers clamp the result or test its range
// before using it as an index.
int Choice(HWND d, int item) { return static_cast<int>(SendDlgItemMessageA(d, item, CB_GETCURSEL, 0, 0)); }
void AddChoice(HWND d, int item, const std::string& text)
{
    SendDlgItemMessageA(d, item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}
void Choose(HWND d, int item, int index) { SendDlgItemMessageA(d, item, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

// What a dialog edits: the step (and its pattern and record) as a copy.
struct StepCopy {
    ArpRecord* rec = nullptr;
    ArpPattern pattern{};
    int column = 0;
    // The record's options, not the step's. They are copied so that a dialog can change
    // record-wide settings and still be cancelled; without a record they stay 0.
    UInt8 options = 0;
    const char* prompt = nullptr;
    // The bounds serve the typed value alone. The fixed pitches dialog uses value as a flag
    // instead: 1 asks its caller to copy the notes along the chain.
    int value = 0, low = 0, high = 127;
    // A reference into the copied pattern, so the dialog procedures can edit it freely. CopyOf has
    // already held the column to 0..31.
    ArpStep& step() { return pattern.step[column]; }
};

// ---- "Arp Step" ----------------------------------------------------------------------------

INT_PTR CALLBACK ValueProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<StepCopy*>(BeginDialogProc(dialog, message, wparam, lparam));
    // Without a copy to work on there is nothing to show or edit; FALSE leaves the message to the
    // system's default handling.
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, 4, c->prompt);
        SetDlgItemSigned(dialog, c->value, 3);
        SendDlgItemMessageA(dialog, 3, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(dialog, 3));
        // The focus was set by hand just above. TRUE would let the system move it to its own
        // default control.
        return FALSE;
    case WM_COMMAND:
        return EndOnOkOrCancel(dialog, wparam, [&] {
            const SInt32 typed = GetDlgItemSigned(dialog, 3);
            // Out of range is held to the range, with a beep.
            if (typed < c->low || typed > c->high) MessageBeep(0);
            // With a range of 0..127, typing 200 beeps and gives 127. The dialog still closes, so
            // the caller receives a value within its bounds.
            c->value = std::clamp<SInt32>(typed, c->low, c->high);
        });
    default: return FALSE;
    }
}

// ---- 26 "Arp Step Chord Options" -----------------------------------------------------------

INT_PTR CALLBACK ChordOptionsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<StepCopy*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!c) return FALSE;
    ArpStep& s = c->step();
    switch (message) {
    case WM_INITDIALOG: {
        // The mask counts only when the tone choice says so. Picking a named choice such as
        // "Chord" in the menu leaves an older mask in the step, and that must not show up as
        // checked boxes.
        const UInt16 mask = s.toneChoice >= kArpToneMask ? s.toneMask : 0;
        // Items 3..10 stand for tones 1..8, one bit each: a mask of 5 (binary 101) checks items 3
        // and 5, tones 1 and 3.
        for (int t = 0; t < 8; ++t) Check(dialog, 3 + t, mask & (1u << t));
        Check(dialog, 11, s.flags & kArpStepFlamOverride);
        SetDlgItemSigned(dialog, s.flamOverride, 12);
        Check(dialog, 14, s.addTone != 0);
        // An addTone of 0 means no added tone. The field then offers 1, the lowest value OK
        // accepts, so that checking the box alone gives a usable tone.
        SetDlgItemSigned(dialog, s.addTone ? s.addTone : 1, 15);
        // An interval that is not in the list shows as the first entry.
        int chosen = 0;
        for (int i = 0; i < ArpIntervalCount(); ++i) {
            AddChoice(dialog, 16, ArpIntervalName(i));
            if (ArpInterval(i) == s.addInterval) chosen = i;
        }
        Choose(dialog, 16, chosen);
        return TRUE;
    }
    case WM_COMMAND:
        return EndOnOkOrCancel(dialog, wparam, [&] {
            UInt16 mask = 0;
            for (int t = 0; t < 8; ++t)
                if (Checked(dialog, 3 + t)) mask = static_cast<UInt16>(mask | (1u << t));
            // With no box checked the tone choice and mask stay as they were. A step set to a
            // named choice opens with all boxes clear, so OK must not turn it into an empty mask.
            if (mask) {
                s.toneChoice = kArpToneMask;
                s.toneMask = mask;
            }
            s.flags = static_cast<UInt8>(Checked(dialog, 11) ? s.flags | kArpStepFlamOverride : s.flags & ~kArpStepFlamOverride);
            // Kept whether or not its box is checked; the flag alone tells if the override
            // applies.
            s.flamOverride = static_cast<SInt16>(std::clamp<SInt32>(GetDlgItemSigned(dialog, 12), -99, 99));
            if (Checked(dialog, 14)) {
                s.addTone = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, 15), 1, 16));
                // The clamp also turns -1, no selection, into the first interval. The intervals
                // run from -24 to 24 and so fit the signed byte.
                s.addInterval = static_cast<SInt8>(ArpInterval(std::clamp(Choice(dialog, 16), 0, ArpIntervalCount() - 1)));
            } else {
                // Zero switches the added tone off; its interval is left as it was.
                s.addTone = 0;
            }
        });
    default: return FALSE;
    }
}

// ---- 27 "Arpeggiator Fixed Pitches" --------------------------------------------------------

INT_PTR CALLBACK FixedPitchesProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<StepCopy*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!c) return FALSE;
    ArpStep& s = c->step();
    ArpPattern& p = c->pattern;
    switch (message) {
    case WM_INITDIALOG:
        // Each of the twelve tones has a box (items 3..14) and a note field (items 15..26). The
        // box is a bit of this step's mask, while the note belongs to the pattern and so is shared
        // by its steps.
        for (int t = 0; t < 12; ++t) {
            Check(dialog, 3 + t, s.toneMask & (1u << t));
            SetDlgItemNoteName(dialog, p.fixedTones[t], 15 + t);
        }
        Check(dialog, 41, s.flags & kArpStepFlamOverride);
        SetDlgItemSigned(dialog, s.flamOverride, 42);
        Check(dialog, (p.fill & kArpAllTones) ? 44 : 43, true);
        return TRUE;
    case WM_COMMAND:
        return EndOnOkOrCancel(dialog, wparam, [&] {
            UInt16 mask = 0;
            for (int t = 0; t < 12; ++t) {
                if (Checked(dialog, 3 + t)) mask = static_cast<UInt16>(mask | (1u << t));
                const int note = GetDlgItemNoteNumber(dialog, 15 + t);
                // A field that does not give a note number in 0..127 leaves that tone's old note
                // in place.
                if (note >= 0 && note <= 127) p.fixedTones[t] = static_cast<UInt8>(note);
            }
            // An empty mask is stored too, unlike in the chord options. The tone choice is not
            // touched: in a Fixed Note pattern ToneLabel shows a non-zero mask whatever the choice
            // says.
            s.toneMask = mask;
            s.flags = static_cast<UInt8>(Checked(dialog, 41) ? s.flags | kArpStepFlamOverride : s.flags & ~kArpStepFlamOverride);
            s.flamOverride = static_cast<SInt16>(std::clamp<SInt32>(GetDlgItemSigned(dialog, 42), -99, 99));
            p.fill = static_cast<UInt8>(Checked(dialog, 44) ? p.fill | kArpAllTones : p.fill & ~kArpAllTones);
            // The fixed notes sound at the keyboard's velocity.
            if (p.method == kArpFixedNote) s.velocity = gKeyboardVelocity.load();
            // The chain is not part of the copy, so the answer is handed out in value and
            // RunFixedPitchesDialog does the copying after OK.
            c->value = Checked(dialog, 45) ? 1 : 0;
        });
    default: return FALSE;
    }
}

// ---- 28 "Arp Step Revolutions" -------------------------------------------------------------

void FillScales(HWND dialog, int item, UInt8 id)
{
    // Entry 0 stands for scale id 0, so list scale i sits at entry i + 1. An id that is not in the
    // list shows as this entry as well.
    AddChoice(dialog, item, "Chromatic Steps");
    int chosen = 0;
    for (int i = 0; i < ScaleListCount(); ++i) {
        AddChoice(dialog, item, ScaleNameOfId(ScaleListId(i)));
        if (ScaleListId(i) == id) chosen = i + 1;
    }
    Choose(dialog, item, chosen);
}

UInt8 ChosenScale(HWND dialog, int item)
{
    const int i = Choice(dialog, item);
    // The inverse of FillScales: entry 3 is list scale 2. Entry 0 and no selection (-1) both give
    // id 0, the chromatic steps.
    return static_cast<UInt8>(i >= 1 && i <= ScaleListCount() ? ScaleListId(i - 1) : 0);
}

INT_PTR CALLBACK RevolutionsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<StepCopy*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!c) return FALSE;
    ArpStep& s = c->step();
    switch (message) {
    case WM_INITDIALOG:
        // Each choice is a pair of radio buttons: a clear flag selects the first, a set flag the
        // second. OK therefore needs to read only the second of each pair.
        Check(dialog, (s.flags & kArpStepRevADown) ? 4 : 3, true);
        Check(dialog, (s.flags & kArpStepRevBDown) ? 9 : 8, true);
        SetDlgItemSigned(dialog, s.revCountA, 5);
        SetDlgItemSigned(dialog, s.revCountB, 10);
        FillScales(dialog, 7, s.revScaleA);
        FillScales(dialog, 12, s.revScaleB);
        Check(dialog, (s.flags & kArpStepRevAChord) ? 17 : 16, true);
        Check(dialog, (s.flags & kArpStepRevBChord) ? 19 : 18, true);
        // This pair belongs to the whole record, not to the step, which is why it is read from the
        // copied options.
        Check(dialog, (c->options & kArpRootFromChord) ? 15 : 14, true);
        return TRUE;
    case WM_COMMAND:
        return EndOnOkOrCancel(dialog, wparam, [&] {
            s.revCountA = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, 5), 0, 12));
            s.revCountB = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, 10), 0, 12));
            s.revScaleA = ChosenScale(dialog, 7);
            s.revScaleB = ChosenScale(dialog, 12);
            // The four revolution flags are cleared together and set again from the buttons. The
            // step's other flags, such as absolute pitch and flam override, pass through
            // unchanged.
            UInt8 flags = static_cast<UInt8>(s.flags & ~(kArpStepRevADown | kArpStepRevBDown | kArpStepRevAChord | kArpStepRevBChord));
            if (Checked(dialog, 4)) flags |= kArpStepRevADown;
            if (Checked(dialog, 9)) flags |= kArpStepRevBDown;
            if (Checked(dialog, 17)) flags |= kArpStepRevAChord;
            if (Checked(dialog, 19)) flags |= kArpStepRevBChord;
            s.flags = flags;
            // The revolutions start from the step's pitch.
            s.revStartPitch = static_cast<UInt8>(static_cast<SInt8>(std::clamp<int>(s.pitch, -128, 127)));
            // Only the one bit is replaced; the inversion mode in the same byte must survive.
            c->options = static_cast<UInt8>((c->options & ~kArpRootFromChord) | (Checked(dialog, 15) ? kArpRootFromChord : 0));
        });
    default: return FALSE;
    }
}

// ---- 453 "Arp Chord Inversions" ------------------------------------------------------------

INT_PTR CALLBACK InversionsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<StepCopy*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!c) return FALSE;
    ArpStep& s = c->step();
    // Writes all sixteen boxes, items 5..12 for skipped tones and 15..22 for raised ones, so a
    // preset replaces whatever was checked by hand.
    const auto show = [&](UInt8 skip, UInt8 octave) {
        for (int t = 0; t < 8; ++t) {
            Check(dialog, 5 + t, skip & (1u << t));
            Check(dialog, 15 + t, octave & (1u << t));
        }
    };
    switch (message) {
    case WM_INITDIALOG:
        show(s.inversionSkip, s.inversionOctave);
        // The mode is held in bits 5 and 6 of the options. 0x40 gives 2 and selects item 26; a
        // stored 3 has no button and shows as 2 too.
        Check(dialog, 24 + std::min((c->options >> 5) & 3, 2), true);
        return TRUE;
    case WM_COMMAND:
        // The first inversion plays the lowest tone an octave up, the second the two lowest.
        if (LOWORD(wparam) == 3 || LOWORD(wparam) == 4) {
            // Bit 0 is the lowest tone, so 0x01 raises one tone and 0x03 two. Only the boxes
            // change here: the step takes them on OK, and Cancel still drops them.
            show(0, LOWORD(wparam) == 3 ? 0x01 : 0x03);
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            UInt8 skip = 0, octave = 0;
            for (int t = 0; t < 8; ++t) {
                if (Checked(dialog, 5 + t)) skip = static_cast<UInt8>(skip | (1u << t));
                if (Checked(dialog, 15 + t)) octave = static_cast<UInt8>(octave | (1u << t));
            }
            s.inversionSkip = skip;
            s.inversionOctave = octave;
            // OK is what selects inversions for the step. ApplyStepChoice only asks for this
            // dialog, so cancelling leaves the former tone choice.
            s.toneChoice = kArpToneInversions;
            const int mode = Checked(dialog, 26) ? 2 : Checked(dialog, 25) ? 1 : 0;
            // Bits 5 and 6 are cleared before the new mode goes in: mode 2 becomes 0x40, and the
            // other option bits are kept.
            c->options = static_cast<UInt8>((c->options & ~0x60) | (mode << 5));
        });
    default: return FALSE;
    }
}

// ---- 29 "Rename Arp" -----------------------------------------------------------------------

struct NameCopy {
    // MacRoman text, padded with zeros, whose last byte stays 0. It must be as long as the
    // record's name, because RunRenameArpDialog copies by size in both directions.
    char name[32] = {};
};

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<NameCopy*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, 3, MacRomanToUtf8(c->name).c_str());
        SendDlgItemMessageA(dialog, 3, EM_LIMITTEXT, sizeof c->name - 1, 0);
        SendDlgItemMessageA(dialog, 3, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(dialog, 3));
        return FALSE;
    case WM_COMMAND:
        return EndOnOkOrCancel(dialog, wparam, [&] {
            char typed[256] = {};
            // The typed text is UTF-8, where one character may take several bytes, so the buffer
            // is much larger than the 31 characters allowed.
            GetDlgItemTextA(dialog, 3, typed, sizeof typed);
            // The cut comes after the conversion: MacRoman has one byte per character, so
            // shortening to 31 bytes cannot split one.
            const std::string name = Utf8ToMacRoman(typed).substr(0, sizeof c->name - 1);
            // Clearing first removes the tail of a longer old name and supplies the closing zero.
            std::memset(c->name, 0, sizeof c->name);
            std::memcpy(c->name, name.data(), name.size());
        });
    default: return FALSE;
    }
}

// ---- 30 "Accompaniment Settngs" ------------------------------------------------------------

struct AccompanimentCopy {
    UInt16 sections = 0;
    // Also the value used when the record holds 0 and when the field gives no usable note.
    UInt8 lowestRoot = 38;
};

INT_PTR CALLBACK AccompanimentProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<AccompanimentCopy*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        // One box per section from item 3 up. Item 15 is the note field, so this layout has room
        // for at most twelve sections.
        for (int k = 0; k < kAccompanimentSections; ++k) Check(dialog, 3 + k, c->sections & (1u << k));
        SetDlgItemNoteName(dialog, c->lowestRoot, 15);
        return TRUE;
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        // A ninth section takes no button: its box does not stay checked.
        if (item >= 3 && item < 3 + kAccompanimentSections && HIWORD(wparam) == BN_CLICKED && Checked(dialog, item)) {
            int checked = 0;
            // The count includes the box just clicked, so a result of 9 means that this click went
            // over the limit, and only this box is cleared again.
            for (int k = 0; k < kAccompanimentSections; ++k) checked += Checked(dialog, 3 + k) ? 1 : 0;
            if (checked > 8) {
                MessageBeep(0);
                Check(dialog, item, false);
            }
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            c->sections = 0;
            for (int k = 0; k < kAccompanimentSections; ++k)
                if (Checked(dialog, 3 + k)) c->sections = static_cast<UInt16>(c->sections | (1u << k));
            const int note = GetDlgItemNoteNumber(dialog, 15);
            // Note 0 is refused along with invalid ones, since a 0 in the record means that no
            // lowest root is set.
            c->lowestRoot = static_cast<UInt8>(note > 0 && note <= 127 ? note : 38);
        });
    }
    default: return FALSE;
    }
}

// Takes a snapshot of the whole pattern, which must exist; the record may be null. Callers write
// back through the copy's column, which is in range even if the one passed in was not.
StepCopy CopyOf(ArpRecord* rec, ArpPattern* p, int column)
{
    StepCopy c;
    c.rec = rec;
    c.pattern = *p;
    c.column = std::clamp(column, 0, 31);
    c.options = rec ? rec->options : 0;
    return c;
}

}  // namespace

// *value changes only on OK. True means that OK was chosen, even if the number is the same as
// before.
bool AskStepValue(const char* prompt, int* value, int low, int high)
{
    StepCopy c;
    c.prompt = prompt;
    c.value = *value;
    c.low = low;
    c.high = high;
    if (RunModalDialog(kValueTemplate, ValueProc, &c) != IDOK) return false;
    *value = c.value;
    return true;
}

bool RunChordOptionsDialog(ArpPattern* p, int column)
{
    // No record is passed because these options all belong to the step, and only the step is
    // written back.
    StepCopy c = CopyOf(nullptr, p, column);
    if (RunModalDialog(kChordOptionsTemplate, ChordOptionsProc, &c) != IDOK) return false;
    p->step[c.column] = c.step();
    return true;
}

bool RunFixedPitchesDialog(ArpRecord* rec, ArpPattern* p, int column)
{
    StepCopy c = CopyOf(rec, p, column);
    if (RunModalDialog(kFixedPitchesTemplate, FixedPitchesProc, &c) != IDOK) return false;
    p->step[c.column] = c.step();
    // The notes and the fill belong to the pattern, so writing back the step alone would lose
    // them.
    std::memcpy(p->fixedTones, c.pattern.fixedTones, sizeof p->fixedTones);
    p->fill = c.pattern.fill;
    // "Copy to chained patterns": the patterns the chain goes on to take the same notes.
    if (c.value && rec) {
        const ArpPattern* q = p;
        // Pattern numbers count from 1, and 0 ends the chain. A chain 1, 3, 1 stops on coming back
        // to the edited pattern; one that circles elsewhere, such as 1, 2, 3, 2, is ended by the
        // limit of 32 hops.
        for (int hops = 0; hops < 32 && q->next && q->next <= 32; ++hops) {
            ArpPattern& following = rec->pattern[q->next - 1];
            if (&following == p) break;
            // Only the notes are passed on. The following patterns keep their own fill, and their
            // steps keep their masks.
            std::memcpy(following.fixedTones, p->fixedTones, sizeof p->fixedTones);
            q = &following;
        }
    }
    return true;
}

bool RunRevolutionsDialog(ArpRecord* rec, ArpPattern* p, int column)
{
    StepCopy c = CopyOf(rec, p, column);
    if (RunModalDialog(kRevolutionsTemplate, RevolutionsProc, &c) != IDOK) return false;
    p->step[c.column] = c.step();
    // The options act on the record as a whole, so a change made from one step reaches beyond its
    // pattern.
    if (rec) rec->options = c.options;
    return true;
}

bool RunInversionsDialog(ArpRecord* rec, ArpPattern* p, int column)
{
    StepCopy c = CopyOf(rec, p, column);
    if (RunModalDialog(kInversionsTemplate, InversionsProc, &c) != IDOK) return false;
    p->step[c.column] = c.step();
    if (rec) rec->options = c.options;
    return true;
}

bool RunRenameArpDialog(ArpRecord* rec)
{
    if (!rec) return false;
    NameCopy c;
    std::memcpy(c.name, rec->name, sizeof c.name);
    // A name that fills all 32 bytes has no closing zero, and the dialog reads it as a C string.
    c.name[sizeof c.name - 1] = 0;
    if (RunModalDialog(kRenameTemplate, RenameProc, &c) != IDOK) return false;
    std::memcpy(rec->name, c.name, sizeof rec->name);
    return true;
}

bool RunAccompanimentSettingsDialog(ArpRecord* rec, UInt16* sections)
{
    if (!rec) return false;
    AccompanimentCopy c;
    c.sections = *sections;
    // A record with 0 shows 38, and OK then stores 38 in it even if the field was not touched.
    c.lowestRoot = rec->lowestRoot ? rec->lowestRoot : 38;
    if (RunModalDialog(30, AccompanimentProc, &c) != IDOK) return false;
    *sections = c.sections;
    rec->lowestRoot = c.lowestRoot;
    return true;
}
