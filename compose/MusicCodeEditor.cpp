// The Music Code editor (see MusicCodeEditor.h).

#include "compose/MusicCodeEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "compose/ArtistPresets.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinDialogs.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/NoteNames.h"
#include "shell/PStrings.h"
#include "shell/PopupMenu.h"
#include "songdb/SongModel.h"

namespace {

constexpr int kFieldCombos = 7;
// Eight rows, because StoreSwitches packs one mode bit per row into a UInt8.
constexpr int kSwitchRows = 8;
// Index 11 in the names below is the eighth triplet, preselected in the dialog that adds a table.
constexpr int kDefaultNoteValue = 11;
const char* const kNoteValueNames[kNoteValueCount] = {
    "Whole",         "Dotted Half",      "Whole Triplet",        "Half",          "Dotted Quarter", "Half Triplet",
    "Quarter",       "Dotted 8th",       "Quarter Triplet",      "8th",           "Dotted 16th",    "8th Triplet",
    "16th",          "Dotted 32nd",      "16th Triplet",         "32nd",          "32nd Triplet",   "64th"};

// Per-dialog state, allocated in WM_INITDIALOG, held in DWLP_USER and deleted in WM_DESTROY. The
// words being edited have no copy here: the sixteen step fields hold them, and the methods read
// them back with StepWord.
struct EditorState {
    HFONT arrows = nullptr;   // Webdings, for the back and forward buttons
    int table = -1;           // slot of the shown table, -1 "None"
    int focused = 0;          // the step field the combos show (0..15)
    // Raised around writes made by the code itself, since an edit control reports EN_CHANGE for
    // those too. While it is true, WM_COMMAND ignores changes of the combos and of the entry and
    // pitch fields.
    bool filling = false;     // the dialog is writing its own fields
    EditorHistory history;
    std::vector<int> order;   // combo item k + 1 -> table slot (by step length)
    bool inPlace = false;     // word edits go straight into the found entry
    // Meaningful only while inPlace is true. It is set when the mode is switched on and doesn't
    // follow later changes of the table, pitch or entry fields.
    EditorPlace edited{};
};

// Null until WM_INITDIALOG has stored the pointer and again after WM_DESTROY has cleared it.
EditorState* State(HWND d) { return reinterpret_cast<EditorState*>(GetWindowLongPtrA(d, DWLP_USER)); }

void Enable(HWND d, int item, bool on)
{
    if (HWND w = GetDlgItem(d, item)) EnableWindow(w, on ? TRUE : FALSE);
}

void Show(HWND d, int item, bool on)
{
    if (HWND w = GetDlgItem(d, item)) ShowWindow(w, on ? SW_SHOW : SW_HIDE);
}

int ComboIndex(HWND d, int item) { return static_cast<int>(SendDlgItemMessageA(d, item, CB_GETCURSEL, 0, 0)); }

void FillCombo(HWND d, int item, const std::vector<std::string>& labels, int selected)
{
    SendDlgItemMessageA(d, item, CB_RESETCONTENT, 0, 0);
    for (const std::string& l : labels) SendDlgItemMessageA(d, item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.c_str()));
    SendDlgItemMessageA(d, item, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// Words go through the 64-bit field accessors because they can exceed the signed 32-bit range: the
// kind fills bits 27 to 31, so a kind of 16 or more sets the top bit.
UInt32 StepWord(HWND d, int i) { return static_cast<UInt32>(GetDlgItemInt64(d, kMceFirstStep + i)); }

void SetStepWord(HWND d, int i, UInt32 w)
{
    EditorState* s = State(d);
    // The former flag is put back rather than cleared, so a caller that is itself filling fields,
    // as WM_INITDIALOG does, is still protected after this returns.
    const bool was = s ? s->filling : false;
    if (s) s->filling = true;
    SetDlgItemInt64(d, kMceFirstStep + i, static_cast<SInt64>(w));
    if (s) s->filling = was;
}

// Null stands for "None" and also for a slot outside the table list, so callers test the result
// before they touch a list.
MusicCodeTable* ShownTable(EditorState* s)
{
    return s && s->table >= 0 && static_cast<size_t>(s->table) < gMusicCodeTables.size() ? gMusicCodeTables[static_cast<size_t>(s->table)].get()
                                                                                         : nullptr;
}

// Between 1 and 16 in every case, which lets Rotate divide by it and lets callers use it as the
// bound of a buffer of kMceSteps words. Without a table the whole row counts.
int Width(EditorState* s)
{
    MusicCodeTable* t = ShownTable(s);
    return t ? std::clamp<int>(t->width, 1, kMceSteps) : kMceSteps;
}

// 12 means "no list": a number above 11 ends up there, and code that indexes the twelve lists
// tests pc < 12 first. Negative numbers become 0.
int PitchClass(HWND d) { return std::clamp<int>(GetDlgItemSigned(d, kMcePitch), 0, 12); }

// The word before field i is a call word: field i is its pitch word.
bool AfterCall(HWND d, int i) { return i > 0 && IsCallWord(StepWord(d, i - 1)); }

// Rebuilds all seven combos from the focused word, because their labels depend on one another: the
// repeat value, for instance, changes the bend, kind and quantize texts. Most labels come from
// writing the candidate value into a copy of the word and asking the label function for its text.
void ShowFields(HWND d)
{
    EditorState* s = State(d);
    const int i = s->focused;
    const UInt32 w = StepWord(d, i);
    const bool afterCall = AfterCall(d, i);
    s->filling = true;
    std::vector<std::string> codes;
    for (int k = 0; k <= 37; ++k) codes.push_back(std::to_string(k));
    // Positions must agree with EditorCodeOfIndex: codes 0 to 37 take items 0 to 37 and kCodeTie
    // follows at item 38. The tables come last, one item per slot, and end at code 255 since the
    // code field has eight bits.
    for (int c = kCodeTie; c < kCodeFirstCall + static_cast<int>(gMusicCodeTables.size()) && c < 256; ++c)
        codes.push_back(CodeLabel(static_cast<UInt8>(c)));
    // A word can name a slot that holds no table. The last item is then selected instead of an
    // index past the end of the list.
    FillCombo(d, kMceCode, codes, std::min<int>(EditorIndexOfCode(MusicCodeCode(w)), static_cast<int>(codes.size()) - 1));
    std::vector<std::string> amounts;
    for (int k = 0; k <= 55; ++k) amounts.push_back(AmountLabel(WithAmount(w, EditorAmountOfIndex(k)), afterCall));
    FillCombo(d, kMceCode + 1, amounts, EditorIndexOfAmount(MusicCodeAmount(w)));
    std::vector<std::string> quantize;
    const int list = QuantizeListOf(w);
    // Lists 1 and 2 have 15 labelled ratios. In the standard list the labels from the 15th on are
    // blank, so the combo stops at 14; item 0 is "No Quantize Change" in each case.
    const int length = list == 1 || list == 2 ? 15 : 14;
    for (int k = 0; k <= length; ++k) quantize.push_back(QuantizeLabel(WithQuantize(w, static_cast<UInt32>(k))));
    FillCombo(d, kMceCode + 2, quantize, std::min<int>(MusicCodeQuantize(w), length));
    std::vector<std::string> repeats;
    for (int k = 0; k < 8; ++k) repeats.push_back(RepeatLabel(EditorRepeatOfIndex(k)));
    const int repeat = MusicCodeRepeat(w);
    // The same swap as in EditorRepeatOfIndex, which is its own inverse: value 6 is shown by item
    // 7 and value 7 by item 6.
    FillCombo(d, kMceCode + 3, repeats, repeat == 6 ? 7 : repeat == 7 ? 6 : repeat);
    std::vector<std::string> velocities;
    const UInt32 callWord = i > 0 ? StepWord(d, i - 1) : 0;
    // On the pitch word of a call this field only chooses between a named and a random entry, so
    // two items are enough. The call word before it decides whether they read "Call" or "Goto".
    const int velocityItems = afterCall ? 2 : 4;
    for (int k = 0; k < velocityItems; ++k) velocities.push_back(VelocityLabel(WithVelocity(w, static_cast<UInt32>(k)), afterCall, callWord));
    FillCombo(d, kMceCode + 4, velocities, std::min<int>(MusicCodeVelocityField(w), velocityItems - 1));
    std::vector<std::string> bends;
    for (int k = 0; k < 16; ++k) bends.push_back(BendLabel(k, repeat));
    FillCombo(d, kMceCode + 5, bends, MusicCodeBend(w));
    std::vector<std::string> kinds;
    for (int k = 0; k <= 30; ++k) kinds.push_back(KindLabel(k, repeat));
    FillCombo(d, kMceCode + 6, kinds, std::min<int>(MusicCodeKind(w), 30));
    s->filling = false;
}

void ShowTotal(HWND d)
{
    SInt32 total = 0;
    for (const auto& t : gMusicCodeTables) total += TableEntryCount(*t);
    SetDlgItemSigned(d, total, kMceTotal);
}

// ShowEntry calls this after it has added to the history, so that the arrow buttons reflect the
// new position.
void ShowCount(HWND d)
{
    EditorState* s = State(d);
    MusicCodeTable* t = ShownTable(s);
    const int pc = PitchClass(d);
    SetDlgItemSigned(d, t && pc < 12 ? ListCount(t->lists[pc]) : 0, kMceEntryCount);
    Enable(d, kMceBack, CanGoBack(s->history));
    Enable(d, kMceForward, CanGoForward(s->history));
}

// Shows entry n - 1 of the shown table and pitch class.
void ShowEntry(HWND d, bool remember)
{
    EditorState* s = State(d);
    MusicCodeTable* t = ShownTable(s);
    const int pc = PitchClass(d);
    const SInt32 n = GetDlgItemSigned(d, kMceEntry);
    if (t && pc < 12) {
        // The field counts entries from 1, the list from 0. For a number out of range the result
        // is null and the step fields keep their words, so words typed by hand aren't lost.
        if (const UInt32* e = MusicCodeEntryAt(t->lists[pc], t->width, n - 1, nullptr)) {
            // Fields beyond a narrow table's width are set to 0, otherwise words of the entry
            // shown before would stay in them.
            for (int i = 0; i < kMceSteps; ++i) SetStepWord(d, i, i < t->width ? e[i] : 0);
            if (remember) PushEditorHistory(s->history, {static_cast<SInt16>(s->table), static_cast<UInt8>(pc), static_cast<UInt32>(n - 1)});
        }
    }
    // The test n >= 1 keeps the unsigned entry number from wrapping. EntryReferences walks through
    // all tables, so this work is repeated whenever an entry is shown.
    const std::vector<EditorPlace> refs = t && pc < 12 && n >= 1 ? EntryReferences(s->table, pc, static_cast<UInt32>(n - 1))
                                                                 : std::vector<EditorPlace>{};
    SetDlgItemTextA(d, kMceReferenceCount, refs.empty() ? "" : std::to_string(refs.size()).c_str());
    Enable(d, kMceReferences, !refs.empty());
    Enable(d, kMceExtensions, t != nullptr);
    ShowCount(d);
    ShowFields(d);
}

void FillTables(HWND d)
{
    EditorState* s = State(d);
    s->order.clear();
    for (size_t i = 0; i < gMusicCodeTables.size(); ++i) s->order.push_back(static_cast<int>(i));
    // Only this index list is sorted, not the tables: call words name a table by its slot, so
    // moving tables would redirect the calls. The stable sort leaves tables of equal step in slot
    // order.
    std::stable_sort(s->order.begin(), s->order.end(),
                     [](int a, int b) { return TableStep(*gMusicCodeTables[static_cast<size_t>(a)]) < TableStep(*gMusicCodeTables[static_cast<size_t>(b)]); });
    Str255 none;
    GetIndString(none, 129, 24);
    // A Pascal string keeps its length in byte 0 and its text from byte 1 on. If that length is 0,
    // the built-in "None" is used.
    std::vector<std::string> labels = {none[0] ? std::string(reinterpret_cast<const char*>(none + 1), none[0]) : std::string("None")};
    int selected = 0;
    for (size_t k = 0; k < s->order.size(); ++k) {
        labels.push_back(TableDescription(*gMusicCodeTables[static_cast<size_t>(s->order[k])]));
        if (s->order[k] == s->table) selected = static_cast<int>(k) + 1;
    }
    // This is item number order.size() + 1, the value ChooseTable tests for.
    labels.push_back("Add Table...");
    s->filling = true;
    FillCombo(d, kMceTable, labels, selected);
    s->filling = false;
}

// The shown words stored as the motif block (+222 the table's call word, +230 the words).
void StoreMotif(HWND d)
{
    EditorState* s = State(d);
    GeneratorSettings& g = *gGeneratorSettings;
    MusicCodeTable* t = ShownTable(s);
    // The table is kept as its call code, with 0 for none. WM_INITDIALOG turns the code back into
    // a slot with TableOfCode.
    g.motifWord = t ? WithCode(0, CodeOfTable(t)) : 0;
    g.motif226 = 0;
    for (int i = 0; i < kMceSteps; ++i) g.motifSteps[i] = StepWord(d, i);
}

// Stored values are shifted up by one so that 0 can mean an empty row: velocity 100 is kept as
// 101, and the largest value, 127, becomes 128, which still fits the byte.
void StoreSwitches(HWND d)
{
    GeneratorSettings& g = *gGeneratorSettings;
    UInt8 modes = 0;
    for (int n = 0; n < kSwitchRows; ++n) {
        const bool velocity = IsDlgItemChecked(d, 54 + 2 * n);
        if (velocity) modes = static_cast<UInt8>(modes | (1u << n));
        const std::string low = GetDlgItemString(d, 69 + n), high = GetDlgItemString(d, 77 + n);
        // An empty low field empties the whole row, whatever the high field holds. The row's mode
        // bit has been recorded already and is kept.
        if (low.empty()) {
            g.switchLow[n] = 0;
            g.switchHigh[n] = 0;
            continue;
        }
        SInt32 value = 0;
        if (velocity) {
            value = std::clamp<SInt32>(std::atoi(low.c_str()), 0, 127);
        } else {
            Str255 text;
            CToPString(low.c_str(), text);
            int kind = 0;
            // A note name is tried first. A negative result means the text is no name, and it is
            // then read as a plain key number, so both ways of entering a key work.
            const int pitch = ParseNoteName(text, &kind);
            value = pitch >= 0 ? std::clamp(pitch, 0, 127) : std::clamp<SInt32>(std::atoi(low.c_str()), 0, 127);
        }
        g.switchLow[n] = static_cast<UInt8>(value + 1);
        g.switchHigh[n] = high.empty() ? 0 : static_cast<UInt8>(std::clamp(std::atoi(high.c_str()), 0, 127) + 1);
    }
    g.switchModes = modes;
}

// Row n uses button 53 + 2n for key, 54 + 2n for velocity, and the text fields 69 + n and 77 + n
// for the low and high limits. Limits are shown one lower than stored, undoing the shift made by
// StoreSwitches.
void ShowSwitches(HWND d)
{
    const GeneratorSettings& g = *gGeneratorSettings;
    for (int n = 0; n < kSwitchRows; ++n) {
        const bool velocity = (g.switchModes >> n) & 1;
        SetDlgItemCheck(d, 53 + 2 * n, !velocity);
        SetDlgItemCheck(d, 54 + 2 * n, velocity);
        Enable(d, 77 + n, velocity);
        if (!g.switchLow[n]) {
            SetDlgItemTextA(d, 69 + n, "");
            SetDlgItemTextA(d, 77 + n, "");
            continue;
        }
        if (velocity) {
            SetDlgItemSigned(d, g.switchLow[n] - 1, 69 + n);
            if (g.switchHigh[n]) SetDlgItemSigned(d, g.switchHigh[n] - 1, 77 + n);
        } else {
            Str255 name;
            FormatNoteName(name, g.switchLow[n] - 1, 0);
            SetDlgItemPString(d, name, 69 + n);
            SetDlgItemTextA(d, 77 + n, "");
        }
    }
}

void ChooseTable(HWND d)
{
    EditorState* s = State(d);
    const int item = ComboIndex(d, kMceTable);
    const int count = static_cast<int>(s->order.size());
    if (item == count + 1) {
        // A new table is appended, so it has the last slot. After a cancel the slot is unchanged,
        // and FillTables moves the combo from "Add Table..." back to the former choice.
        if (RunModalDialog(kAddMusicCodeTableId, AddMusicCodeTableProc, nullptr) == IDOK) s->table = static_cast<int>(gMusicCodeTables.size()) - 1;
        FillTables(d);
    } else {
        // Item 0 and the -1 of a combo without a selection both lead to no table.
        s->table = item >= 1 && item <= count ? s->order[static_cast<size_t>(item - 1)] : -1;
    }
    SetDlgItemSigned(d, 1, kMceEntry);
    ShowEntry(d, true);
    ShowTotal(d);
}

// The entry of the shown table and pitch class whose words are the step fields; -1 when none.
SInt32 FindShownEntry(HWND d)
{
    EditorState* s = State(d);
    MusicCodeTable* t = ShownTable(s);
    const int pc = PitchClass(d);
    if (!t || pc >= 12) return -1;
    // The first of several equal entries wins. Words are compared only up to the table's width, so
    // what stands in the fields beyond it doesn't matter.
    for (SInt32 e = 0; e < ListCount(t->lists[pc]); ++e) {
        const UInt32* w = MusicCodeEntryAt(t->lists[pc], t->width, e, nullptr);
        bool same = w != nullptr;
        for (int i = 0; same && i < t->width && i < kMceSteps; ++i) same = w[i] == StepWord(d, i);
        if (same) return e;
    }
    return -1;
}

// With "In Place Edit" on, the words go into the entry being edited.
void WriteThrough(HWND d)
{
    EditorState* s = State(d);
    // The place was recorded earlier, so its slot is checked against the present table list, and
    // MusicCodeEntryAt gives null if the entry number isn't in the list.
    if (!s->inPlace || s->edited.table < 0 || static_cast<size_t>(s->edited.table) >= gMusicCodeTables.size()) return;
    MusicCodeTable& t = *gMusicCodeTables[static_cast<size_t>(s->edited.table)];
    if (UInt32* w = MusicCodeEntryAt(t.lists[s->edited.pitch % 12], t.width, static_cast<SInt32>(s->edited.entry), nullptr)) {
        for (int i = 0; i < t.width && i < kMceSteps; ++i) w[i] = StepWord(d, i);
        SetPresetsModified(true);
    }
}

// The mode switches itself off again if the step fields match no entry, since WriteThrough would
// have no place to write to.
void ToggleInPlace(HWND d)
{
    EditorState* s = State(d);
    s->inPlace = !s->inPlace;
    if (s->inPlace) {
        const SInt32 e = FindShownEntry(d);
        if (e < 0) s->inPlace = false;
        else s->edited = {static_cast<SInt16>(s->table), static_cast<UInt8>(PitchClass(d)), static_cast<UInt32>(e)};
    }
}

// Searches by the words in the step fields, not by the entry number, and moves the number to the
// match. The out-of-range mark concerns the number as it stood before the search.
void Find(HWND d)
{
    EditorState* s = State(d);
    MusicCodeTable* t = ShownTable(s);
    const int pc = PitchClass(d);
    const SInt32 n = GetDlgItemSigned(d, kMceEntry);
    Show(d, kMceOutOfRange, t && pc < 12 && (n < 1 || n > ListCount(t->lists[pc])));
    const SInt32 e = FindShownEntry(d);
    if (e < 0) return;
    // Without the flag the new number would trigger ShowEntry through EN_CHANGE in addition to the
    // call below.
    s->filling = true;
    SetDlgItemSigned(d, e + 1, kMceEntry);
    s->filling = false;
    ShowEntry(d, true);
}

// The order matters: the word goes into its field first, because WriteThrough reads the fields,
// and the combos are rebuilt last, because the changed value may alter the labels and lengths of
// the others.
void FieldChosen(HWND d, int combo)
{
    EditorState* s = State(d);
    const int i = s->focused;
    UInt32 w = StepWord(d, i);
    const int index = std::max(0, ComboIndex(d, combo));
    switch (combo - kMceCode) {
    case 0: {
        const UInt32 code = EditorCodeOfIndex(index);
        // A call keeps only its call fields.
        w = code >= kCodeFirstCall && TableOfCode(code) ? WithRepeat(WithAmount(WithCode(0, code), MusicCodeAmount(w)), MusicCodeRepeat(w))
                                                          : WithCode(w, code);
        break;
    }
    case 1: w = WithAmount(w, EditorAmountOfIndex(index)); break;
    case 2: w = WithQuantize(w, static_cast<UInt32>(index)); break;
    case 3: w = WithRepeat(w, static_cast<UInt32>(EditorRepeatOfIndex(index))); break;
    case 4: w = WithVelocity(w, static_cast<UInt32>(index)); break;
    case 5: w = WithBend(w, static_cast<UInt32>(index)); break;
    case 6: w = WithKind(w, static_cast<UInt32>(index)); break;
    default: break;
    }
    SetStepWord(d, i, w);
    WriteThrough(d);
    ShowFields(d);
    SetFocus(GetDlgItem(d, kMceFirstStep + i));
}

void AddEntry(HWND d)
{
    EditorState* s = State(d);
    StoreMotif(d);
    MusicCodeTable* t = ShownTable(s);
    const int pc = PitchClass(d);
    if (!t || pc >= 12 || t->width == 0) return;
    MusicCodeList& list = t->lists[pc];
    // Word 0 of a list is its entry count, so an empty vector needs it before any entry words are
    // appended.
    if (list.empty()) list.assign(1, 0);
    for (int i = 0; i < t->width; ++i) list.push_back(StepWord(d, i));
    // Keeps the list at 1 + count * width words, the layout by which MusicCodeEntryAt finds an
    // entry.
    list[0] += 1;
    SetPresetsModified(true);
    SetDlgItemSigned(d, ListCount(list), kMceEntry);
    ShowEntry(d, true);
    ShowTotal(d);
}

void DeleteEntry(HWND d)
{
    EditorState* s = State(d);
    MusicCodeTable* t = ShownTable(s);
    const int pc = PitchClass(d);
    if (!t || pc >= 12) return;
    if (UInt32* e = MusicCodeEntryAt(t->lists[pc], t->width, GetDlgItemSigned(d, kMceEntry) - 1, nullptr)) {
        // Deleting marks the entry's first word and leaves its place and the count alone. Taking
        // the words out would renumber the later entries, and calls that store an entry number
        // would then name different ones. EntryReferences and the extension search pass over
        // marked entries.
        e[0] = WithCode(e[0], kDeletedEntry);
        SetPresetsModified(true);
    }
    ShowEntry(d, false);
    ShowTotal(d);
}

void Rotate(HWND d)
{
    EditorState* s = State(d);
    const int width = Width(s);
    // Brings any count, negative ones included, into 0..width - 1: with width 4, a count of -1
    // gives (-1 + 4) % 4 = 3, so each word moves three places on, which equals one place back.
    const int by = ((GetDlgItemSigned(d, kMceRotateCount) % width) + width) % width;
    UInt32 words[kMceSteps];
    // All words are read before the first is written, because each write may replace a word that
    // still has to be moved. Fields beyond the width stay as they are.
    for (int i = 0; i < width; ++i) words[i] = StepWord(d, i);
    for (int i = 0; i < width; ++i) SetStepWord(d, (i + by) % width, words[i]);
    WriteThrough(d);
    ShowFields(d);
}

// Moves within the history without adding to it, so the places ahead remain reachable; hence
// ShowEntry is called with remember off.
void GoTo(HWND d, int delta)
{
    EditorState* s = State(d);
    const int at = s->history.current + delta;
    if (at < 0 || at >= static_cast<int>(s->history.places.size())) return;
    s->history.current = at;
    const EditorPlace& p = s->history.places[static_cast<size_t>(at)];
    s->table = p.table;
    FillTables(d);
    // Pitch and entry are two separate fields. Unflagged, the first write would make WM_COMMAND
    // show and record a mixture of the new pitch and the old entry number.
    s->filling = true;
    SetDlgItemSigned(d, p.pitch, kMcePitch);
    SetDlgItemSigned(d, static_cast<SInt32>(p.entry) + 1, kMceEntry);
    s->filling = false;
    ShowEntry(d, false);
}

// Differs from GoTo in that the place is recorded in the history, so the back button returns to
// where the jump began.
void ShowPlace(HWND d, const EditorPlace& p)
{
    EditorState* s = State(d);
    s->table = p.table;
    FillTables(d);
    s->filling = true;
    SetDlgItemSigned(d, p.pitch, kMcePitch);
    SetDlgItemSigned(d, static_cast<SInt32>(p.entry) + 1, kMceEntry);
    s->filling = false;
    ShowEntry(d, true);
}

// A pop-up of places below an item; shows the chosen one.
void ChoosePlace(HWND d, int item, const std::vector<EditorPlace>& places)
{
    if (places.empty()) return;
    BeginPopupMenu();
    for (const EditorPlace& p : places) AppendPopupItemC(PlaceLabel(p).c_str());
    RECT r{};
    GetWindowRect(GetDlgItem(d, item), &r);
    if (!PopUpChoice(static_cast<short>(r.left), static_cast<short>(r.bottom), 0)) return;
    const int chosen = PopupChoice();
    if (chosen >= 0 && chosen < static_cast<int>(places.size())) ShowPlace(d, places[static_cast<size_t>(chosen)]);
}

void ShowExtensions(HWND d)
{
    EditorState* s = State(d);
    MusicCodeTable* t = ShownTable(s);
    if (!t) return;
    UInt32 words[kMceSteps];
    int p = 0;
    // The prefix to extend ends before the first zero word, but the first word is taken even if it
    // is 0, so p is at least 1. A row filled to the table's width leaves that table nothing to
    // extend.
    while (p < Width(s) && (p == 0 || StepWord(d, p) != 0)) {
        words[p] = StepWord(d, p);
        ++p;
    }
    ChoosePlace(d, kMceExtensions, ExtensionPlaces(*t, words, p));
}

bool StepSpin(HWND d, LPARAM lparam)
{
    auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
    if (!nm || nm->hdr.code != UDN_DELTAPOS) return false;
    const int item = nm->hdr.idFrom == kMceSpin ? kMceEntry : nm->hdr.idFrom == kMceRotateSpin ? kMceRotateCount : 0;
    if (!item) return false;
    // A negative delta counts up. For the entry field, the write raises EN_CHANGE, and WM_COMMAND
    // then shows the entry.
    SetDlgItemSigned(d, GetDlgItemSigned(d, item) + (nm->iDelta < 0 ? 1 : -1), item);
    // A dialog procedure returns a notification's result through DWLP_MSGRESULT. TRUE keeps the
    // up-down control from changing its own position.
    SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
    return true;
}

}  // namespace

// Closes the gap between code 37 and kCodeTie: index 38 gives 38 + 91 = 129.
UInt32 EditorCodeOfIndex(int index) { return static_cast<UInt32>(index <= 37 ? index : index + 91); }
// Codes inside the gap have no item and are shown as item 37.
int EditorIndexOfCode(UInt8 code) { return code <= 37 ? code : code >= kCodeTie ? code - 91 : 37; }

// The special amounts -32 and -31 stand at the top and 31 at the bottom. Between them index - 28
// gives the plain amounts: item 2 is -26, item 28 is 0 and item 54 is 26.
SInt32 EditorAmountOfIndex(int index)
{
    if (index <= 0) return -32;
    if (index == 1) return -31;
    if (index >= 55) return 31;
    return index - 28;
}

// Amounts that have no item are shown by the nearest plain one: -30 gives -2, which is clamped to
// item 2, the item of -26.
int EditorIndexOfAmount(SInt32 amount)
{
    if (amount == -32) return 0;
    if (amount == -31) return 1;
    if (amount == 31) return 55;
    return std::clamp<int>(amount + 28, 2, 54);
}

int EditorRepeatOfIndex(int index) { return index == 6 ? 7 : index == 7 ? 6 : std::clamp(index, 0, 7); }

MusicCodeTable* AddMusicCodeTable(int width, int noteValue, bool shuffle)
{
    // A call names its table as kCodeFirstCall plus the slot in an eight-bit field, so the number
    // of tables has to be bounded.
    if (width < 2 || width > kMaxEntryWidth || gPPQ <= 0 || gMusicCodeTables.size() >= 111) return nullptr;
    auto t = std::make_unique<MusicCodeTable>();
    t->width = static_cast<UInt16>(width);
    // The step is kept in 72nds of a quarter note and so doesn't depend on gPPQ: half a quarter
    // gives 36. The product is formed in 64 bits before the division.
    const SInt32 step = static_cast<SInt32>(static_cast<SInt64>(NoteValueTicks(std::clamp(noteValue, 0, kNoteValueCount - 1))) * 72 / gPPQ);
    // The length is cut to 15 bits before the shuffle flag joins it. With an odd width a request
    // for shuffle is dropped without an error.
    t->step = static_cast<SInt16>((step & 0x7FFF) | (shuffle && width % 2 == 0 ? kShuffleStep : 0));
    for (MusicCodeList& l : t->lists) l.assign(1, 0);
    gMusicCodeTables.push_back(std::move(t));
    SetPresetsModified(true);
    return gMusicCodeTables.back().get();
}

void PushEditorHistory(EditorHistory& h, const EditorPlace& place)
{
    if (h.current >= 0 && h.current < static_cast<int>(h.places.size()) && h.places[static_cast<size_t>(h.current)] == place) return;
    // Drops the places ahead of the current one. With A, B, C and the current place A, adding D
    // leaves A, D and makes D current. From -1 the size becomes 0, so an empty history needs no
    // special case.
    h.places.resize(static_cast<size_t>(h.current + 1));
    h.places.push_back(place);
    h.current = static_cast<int>(h.places.size()) - 1;
}

std::vector<EditorPlace> EntryReferences(int slot, int pitch, UInt32 entry)
{
    std::vector<EditorPlace> out;
    const UInt32 code = static_cast<UInt32>(kCodeFirstCall + slot);
    for (size_t ti = 0; ti < gMusicCodeTables.size(); ++ti) {
        const MusicCodeTable& t = *gMusicCodeTables[ti];
        for (int pc = 0; pc < 12; ++pc)
            for (SInt32 e = 0; e < ListCount(t.lists[pc]); ++e) {
                const UInt32* w = MusicCodeEntryAt(t.lists[pc], t.width, e, nullptr);
                if (!w || MusicCodeCode(w[0]) == kDeletedEntry) continue;
                // A call takes three words: the table's code, a word with the pitch class and the
                // random flag, and the entry number as a plain word. The last possible start is
                // therefore two words before the end.
                for (int i = 0; i + 2 < t.width; ++i)
                    if (MusicCodeCode(w[i]) == code && MusicCodeCode(w[i + 1]) % 12 == pitch && MusicCodeVelocityField(w[i + 1]) == 0 &&
                        w[i + 2] == entry) {
                        out.push_back({static_cast<SInt16>(ti), static_cast<UInt8>(pc), static_cast<UInt32>(e)});
                        // An entry that makes the same call twice is listed once.
                        break;
                    }
            }
    }
    return out;
}

// The area holds at most kMaxCandidates. When more match, later ones replace random earlier ones,
// so the list is then a sample.
std::vector<EditorPlace> ExtensionPlaces(const MusicCodeTable& table, const UInt32* words, int p)
{
    CandidateArea area;
    CollectAllCandidates(table, words, p, area);
    std::vector<EditorPlace> out;
    for (int i = 0; i < area.count; ++i)
        out.push_back({static_cast<SInt16>(area.items[i].code - kCodeFirstCall), area.items[i].pitchClass,
                       static_cast<UInt32>(area.items[i].entry)});
    return out;
}

std::string PlaceLabel(const EditorPlace& p)
{
    const std::string table = p.table >= 0 && static_cast<size_t>(p.table) < gMusicCodeTables.size()
                                  ? TableDescription(*gMusicCodeTables[static_cast<size_t>(p.table)])
                                  : std::string("?");
    char text[160];
    std::snprintf(text, sizeof text, "%s:Pitch %d:Entry %d", table.c_str(), static_cast<int>(p.pitch), static_cast<int>(p.entry) + 1);
    return text;
}

bool CanGoBack(const EditorHistory& h) { return h.current > 0; }
// An empty history has current -1, so this compares 0 < 0 and both buttons are off.
bool CanGoForward(const EditorHistory& h) { return h.current + 1 < static_cast<int>(h.places.size()); }

INT_PTR CALLBACK AddMusicCodeTableProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    BeginDialogProc(d, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG: {
        SetDlgItemSigned(d, 3, 3);
        std::vector<std::string> names(kNoteValueNames, kNoteValueNames + kNoteValueCount);
        FillCombo(d, 4, names, kDefaultNoteValue);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS || nm->hdr.idFrom != 5) return FALSE;
        SetDlgItemSigned(d, std::clamp<SInt32>(GetDlgItemSigned(d, 3) + (nm->iDelta < 0 ? 1 : -1), 2, 16), 3);
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item == IDCANCEL) {
            EndDialog(d, IDCANCEL);
            return TRUE;
        }
        if (item != IDOK) return FALSE;
        const SInt32 width = GetDlgItemSigned(d, 3);
        // The spin control stays within 2..16, but a typed number doesn't pass through it and is
        // checked here. The dialog stays open after the message.
        if (width < 2 || width > 16) {
            Str255 text;
            CToPString("The number of entries must be bettwen 2 and 16", text);
            ShowErrorAlert(text);
            return TRUE;
        }
        const int value = std::max(0, ComboIndex(d, 4));
        // When no table could be made, the dialog ends like a cancel, so ChooseTable keeps the
        // table it had.
        if (!AddMusicCodeTable(static_cast<int>(width), value, IsDlgItemChecked(d, 6))) {
            EndDialog(d, IDCANCEL);
            return TRUE;
        }
        EndDialog(d, IDOK);
        return TRUE;
    }
    default: return FALSE;
    }
}

INT_PTR CALLBACK MusicCodeEditorProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    BeginDialogProc(d, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG: {
        auto* s = new EditorState;
        SetWindowLongPtrA(d, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
        s->arrows = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, DEFAULT_PITCH, "Webdings");
        for (int item : {kMceBack, kMceForward})
            SendDlgItemMessageA(d, item, WM_SETFONT, reinterpret_cast<WPARAM>(s->arrows), FALSE);
        const GeneratorSettings& g = *gGeneratorSettings;
        if (MusicCodeTable* t = TableOfCode(g.motifWord)) s->table = CodeOfTable(t) - kCodeFirstCall;
        s->filling = true;
        for (int i = 0; i < kMceSteps; ++i) SetStepWord(d, i, g.motifSteps[i]);
        SetDlgItemSigned(d, 1, kMceEntry);
        // The pitch field starts at the class of the motif's first note, for example 7 for code
        // 19, and at 0 if it has no note.
        const UInt8 first = FirstNoteCode(reinterpret_cast<const UInt32*>(&g.motifSteps), kMceSteps);
        SetDlgItemSigned(d, IsNoteCode(first) ? first % 12 : 0, kMcePitch);
        SetDlgItemSigned(d, 1, kMceRotateCount);
        s->filling = false;
        FillTables(d);
        ShowSwitches(d);
        ShowTotal(d);
        // ShowEntry is not called here, because it would replace the motif's words in the step
        // fields with those of entry 1.
        ShowCount(d);
        ShowFields(d);
        return TRUE;
    }
    case WM_DESTROY:
        if (EditorState* s = State(d); s && s->arrows) DeleteObject(s->arrows);
        delete State(d);
        // Messages that arrive after this point find a null state, and WM_COMMAND returns at once.
        SetWindowLongPtrA(d, DWLP_USER, 0);
        return FALSE;
    case WM_NOTIFY: return StepSpin(d, lparam) ? TRUE : FALSE;
    case WM_COMMAND: {
        EditorState* s = State(d);
        if (!s) return FALSE;
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (item >= kMceFirstStep && item < kMceFirstStep + kMceSteps) {
            if (code == EN_SETFOCUS) {
                // The combos stay bound to this step when the focus moves on to them, which is why
                // the index is remembered.
                s->focused = item - kMceFirstStep;
                ShowFields(d);
            }
            return TRUE;
        }
        if (item >= kMceCode && item < kMceCode + kFieldCombos) {
            if (code == CBN_SELCHANGE && !s->filling) FieldChosen(d, item);
            return TRUE;
        }
        if (item == kMceTable) {
            if (code == CBN_SELCHANGE && !s->filling) ChooseTable(d);
            return TRUE;
        }
        if ((item == kMceEntry || item == kMcePitch) && code == EN_CHANGE) {
            if (!s->filling) ShowEntry(d, true);
            return TRUE;
        }
        if (item >= 53 && item <= 68 && code == BN_CLICKED) {
            // Two buttons per row: item 58 gives (58 - 53) / 2 = 2, the row whose velocity button
            // is 58 and whose high limit is field 79.
            const int row = (item - 53) / 2;
            Enable(d, 77 + row, IsDlgItemChecked(d, 54 + 2 * row));
            return TRUE;
        }
        if (code != BN_CLICKED) return FALSE;
        switch (item) {
        case IDOK:
            StoreMotif(d);
            StoreSwitches(d);
            MarkDocumentDirty();
            EndDialog(d, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(d, IDCANCEL); return TRUE;
        case kMceAdd: AddEntry(d); return TRUE;
        case kMceDelete: DeleteEntry(d); return TRUE;
        case kMceSave: Show(d, kMceSaved, WriteArtistPresetFile() == noErr); return TRUE;
        case kMceRotate: Rotate(d); return TRUE;
        case kMceBack: GoTo(d, -1); return TRUE;
        case kMceExtensions: ShowExtensions(d); return TRUE;
        case kMceInPlace: ToggleInPlace(d); return TRUE;
        case kMceFind: Find(d); return TRUE;
        case kMceReferences: {
            const SInt32 n = GetDlgItemSigned(d, kMceEntry);
            if (n >= 1 && s->table >= 0) ChoosePlace(d, kMceReferences, EntryReferences(s->table, PitchClass(d), static_cast<UInt32>(n - 1)));
            return TRUE;
        }
        case kMceForward: GoTo(d, 1); return TRUE;
        default: return FALSE;
        }
    }
    default: return FALSE;
    }
}

bool RunMusicCodeEditor(HWND)
{
    return RunModalDialog(kMusicCodeEditorId, MusicCodeEditorProc, nullptr) == IDOK;
}
