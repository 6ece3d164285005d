// The Keyboard window (see KeyboardWindow.h).

#include "midi/keyboard/KeyboardWindow.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compose/ChordTable.h"
#include "midi/ArpPatterns.h"
#include "midi/PitchLfo.h"
#include "midi/ArpPresets.h"
#include "midi/keyboard/KeyboardSettings.h"
#include "midi/keyboard/StepEditor.h"
#include "midi/Arpeggiator.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "platform/toolbox/MacRoman.h"
#include "shell/AppGlobals.h"
#include "editors/sequence/ControlStrip.h"
#include "shell/DialogHelpers.h"
#include "shell/FieldEntry.h"
#include "shell/HelpTags.h"
#include "shell/MessageLoop.h"
#include "shell/PopupMenu.h"
#include "shell/remote/RemoteEvents.h"
#include "shell/WindowKinds.h"
#include "platform/toolbox/MacFiles.h"
#include "songdb/MidiFile.h"
#include "songdb/SongModel.h"

int gShownArpeggiator = 0;
bool gComputerKeyboardOption = false;
bool gArpLinkOption = false;

namespace {

constexpr SInt16 kKeyboardTemplate = 23;
constexpr const char* kKeysClass = "VeltoKeyboardKeys";
constexpr UINT_PTR kRedrawTimer = 1;

enum : int {
    kItemOctave = 3, kItemOctaveSpin = 4, kItemVelocity = 6, kItemVelocitySpin = 7, kItemKeys = 8,
    kItemChannel = 9, kItemChannelSpin = 10, kItemRandomness = 11, kItemRandomnessSpin = 12, kItemModValue = 13,
    kItemPitchWheel = 14, kItemModWheel = 16, kItemPitchValue = 17, kItemVelocityType = 19, kItemComputerKeys = 21,
    kItemVibrato = 107, kItemArpOn = 23, kItemMethod = 25, kItemOctaves = 26,
    kItemSync = 27, kItemSteps = 28, kItemLatch = 30, kItemSwingSlider = 32, kItemSwing = 33, kItemFirstPattern = 34,
    kItemLastPattern = 41, kItemRetrigger = 50, kItemLearnIn = 55, kItemPresetArrows = 60, kItemLearnOut = 61,
    kItemPlayMode = 53, kItemDiatonic = 54, kItemChordName = 58, kItemOptions = 31, kItemChain = 42,
    kItemFlamSlider = 51, kItemFlam = 52, kItemAltFlam = 62, kItemStepDisplay = 57, kItemAccompaniment = 59,
    kItemLink = 21300,
};
constexpr int kPaneItems[] = {90, 91, 92, 93, 94, 95, 96, kItemMethod, kItemOctaves, kItemSync, kItemSteps,
                              kItemSwingSlider, kItemSwing, kItemPlayMode, kItemLatch, kItemRetrigger, kItemDiatonic,
                              kItemOptions, 34, 35, 36, 37, 38, 39, 40, 41, 97, kItemLearnIn, kItemLearnOut, 98, kItemPresetArrows,
                              kItemChain, 99, kItemFlam, kItemFlamSlider, kItemAltFlam, 86, 87, 88, 89,
                              kItemStepDisplay, kItemAccompaniment, kItemLink};
const char* const kPlayModeNames[5] = {"Don't Play", "Between", "Play", "In Range Only", "Out Of Range Only"};
// The velocity types: the first spreads the velocity by the randomness, the second plays it as it is.
const char* const kVelocityTypeNames[2] = {"Range Velocity", "Fixed Velocity"};
// The pitch wheel's track runs 0 (top, bend up) .. 16383; its centre is no bend.
constexpr int kPitchTrackMax = 16383, kPitchCentre = 8191;
// The flam slider's track runs 0..198 for a flam of -99..99.
constexpr int kFlamTrackCentre = 99;

// Right edges, within an octave, of the semitones in the upper part of the keys (where the
// black keys lie), and the white keys' semitones.
constexpr int kUpperEdges[13] = {8, 16, 20, 28, 36, 44, 52, 56, 64, 68, 76, 84, 84};
constexpr int kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr bool kIsBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};

WindowRecord gRecord;
HWND gKeys = nullptr;
int gMouseNote = -1;
bool gFilling = false;
std::array<UInt8, 128> gShownHeld{};
std::array<UInt8, 16> gShownArp{};
int gShownArpCount = 0;
// Learning a range from the next two keys played: 1 and 2 the input range's low and high note,
// 4 and 5 the output range's; 0 not learning.
int gLearnState = 0;
UInt32 gMouseSeed = 0x9E3779B9u;
SInt32 gPitchBend = 0;
SInt32 gModulation = 0;

HWND Dialog() { return gKeyboardWindow ? gKeyboardWindow->window : nullptr; }

void NoteOn(int note)
{
    if (note < 0 || note > 127) return;
    InjectInputMessage(static_cast<UInt8>(0x90 | (gKeyboardChannel.load() & 0x0F)), static_cast<UInt8>(note),
                       KeyboardNoteVelocity(gKeyboardVelocity.load(), gKeyboardRandomness.load(),
                                            gKeyboardVelocityType.load(), &gMouseSeed));
}

void NoteOff(int note)
{
    if (note < 0 || note > 127) return;
    InjectInputMessage(static_cast<UInt8>(0x90 | (gKeyboardChannel.load() & 0x0F)), static_cast<UInt8>(note), 0);
}

void ShowLearnButtons()
{
    if (HWND d = Dialog()) {
        CheckDlgButton(d, kItemLearnIn, gLearnState == 1 || gLearnState == 2 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(d, kItemLearnOut, gLearnState >= 4 ? BST_CHECKED : BST_UNCHECKED);
    }
    if (gKeys) InvalidateRect(gKeys, nullptr, FALSE);
}

// A key played while a range is learned: the low end, then the high end (the two in order
// whichever came first).
void LearnNote(int key)
{
    ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
    if (!rec || key < 0 || key > 127) return;
    const UInt8 note = static_cast<UInt8>(key);
    switch (gLearnState) {
    case 1:
        // 0 would mean "no input range": the lowest key learns as 1.
        rec->inputLow = std::max<UInt8>(note, 1);
        rec->inputHigh = rec->inputLow;
        gLearnState = 2;
        break;
    case 2:
        rec->inputHigh = std::max(rec->inputLow, note);
        rec->inputLow = std::max<UInt8>(std::min(rec->inputLow, note), 1);
        gLearnState = 0;
        break;
    case 4:
        rec->outputLow = note;
        rec->outputHigh = note;
        gLearnState = 5;
        break;
    case 5:
        rec->outputHigh = std::max(rec->outputLow, note);
        rec->outputLow = std::min(rec->outputLow, note);
        // Both ends 0 means the whole range: a range of only note 0 cannot be kept.
        if (rec->outputHigh == 0) rec->outputHigh = 127;
        gLearnState = 0;
        break;
    default: return;
    }
    if (gCurrentSection) MarkDocumentDirty();
    TriggerArpeggiator(gShownArpeggiator, 3);
    ShowLearnButtons();
}

// "In" and "Out": start learning that range; pressed again while learning, stop. A cancelled
// input learn leaves no input range (a range of only its low note would silence the rest).
void LearnButton(int item)
{
    ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
    const bool input = item == kItemLearnIn;
    const bool learning = input ? (gLearnState == 1 || gLearnState == 2) : gLearnState >= 4;
    if (learning) {
        if (input && rec) {
            rec->inputLow = 0;
            rec->inputHigh = 0;
            TriggerArpeggiator(gShownArpeggiator, 3);
        }
        gLearnState = 0;
    } else {
        gLearnState = input ? 1 : 4;
    }
    ShowLearnButtons();
}

// The arranger's section buttons: the sections chosen in its settings (Intro, Verse, Chorus,
// Ending and their second set at first), at most eight, across the pattern row in place of the
// pattern buttons, the chain button and the preset arrows.
UInt16 gAccompanimentButtons = 0x00FF;
RECT gPatternButtonRects[8] = {};
bool gPatternRectsKept = false;

std::vector<int> SectionButtons()
{
    std::vector<int> sections;
    for (int k = 0; k < kAccompanimentSections && sections.size() < 8; ++k)
        if (gAccompanimentButtons & (1u << k)) sections.push_back(k + 1);
    return sections;
}

void KeepPatternButtonRects(HWND dialog)
{
    for (int i = 0; i < 8; ++i) {
        HWND b = GetDlgItem(dialog, kItemFirstPattern + i);
        if (!b) return;
        RECT r{};
        GetWindowRect(b, &r);
        POINT a{r.left, r.top}, z{r.right, r.bottom};
        ScreenToClient(dialog, &a);
        ScreenToClient(dialog, &z);
        gPatternButtonRects[i] = RECT{a.x, a.y, z.x, z.y};
    }
    gPatternRectsKept = true;
}

void ShowPatternButtons(HWND dialog)
{
    if (!gPatternRectsKept) return;
    const bool arranger = gAccompanimentMode.load() && gArpeggiatorsOn.load() && ArpeggiatorRecord(gShownArpeggiator);
    const std::vector<int> sections = SectionButtons();
    RECT client{};
    GetClientRect(dialog, &client);
    const int left = gPatternButtonRects[0].left;
    const int width = arranger ? (client.right - left - 8) / 8 : 0;
    for (int i = 0; i < 8; ++i) {
        HWND b = GetDlgItem(dialog, kItemFirstPattern + i);
        if (!b) continue;
        const RECT& r = gPatternButtonRects[i];
        if (arranger) {
            const bool used = i < static_cast<int>(sections.size());
            SetWindowTextA(b, used ? AccompanimentSectionName(sections[static_cast<size_t>(i)]).c_str() : "");
            SetWindowPos(b, nullptr, left + i * width, r.top, width - 2, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(b, used ? SW_SHOW : SW_HIDE);
            CheckDlgButton(dialog, kItemFirstPattern + i,
                           used && sections[static_cast<size_t>(i)] == AccompanimentSection() ? BST_CHECKED : BST_UNCHECKED);
        } else {
            SetWindowTextA(b, std::to_string(i + 1).c_str());
            SetWindowPos(b, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    for (int item : {int(kItemChain), 98, int(kItemPresetArrows)})
        if (HWND h = GetDlgItem(dialog, item)) ShowWindow(h, arranger ? SW_HIDE : (gArpeggiatorsOn.load() ? SW_SHOW : SW_HIDE));
    CheckDlgButton(dialog, kItemAccompaniment, gAccompanimentMode.load() ? BST_CHECKED : BST_UNCHECKED);
}

// The chord the keys held on the first input make, beside "Real Time Arpeggiator On".
std::string gChordName;

void ShowChordName(const std::array<UInt8, 128>& held)
{
    bool keys[128];
    for (int k = 0; k < 128; ++k) keys[k] = held[static_cast<size_t>(k)] != 0;
    const std::string name = ChordNameOfKeys(keys);
    if (name == gChordName) return;
    gChordName = name;
    if (HWND d = Dialog()) SetDlgItemTextA(d, kItemChordName, MacRomanToUtf8(name).c_str());
}

// The keys held on the inputs and the arpeggiator's sounding notes, as drawn.
bool TakeShownState()
{
    std::array<UInt8, 128> held{};
    if (MidiInputPort* p = FirstInputPort())
        for (int k = 0; k < 128; ++k)
            held[static_cast<size_t>(k)] =
                p->thru.held[k] || (gArpeggiatorsOn.load() && ArpKeyHeld(p->arpeggiator.load(), k)) ? 1 : 0;
    std::array<UInt8, 16> arp{};
    const int n = gArpeggiatorsOn.load() ? ArpSoundingNotes(gShownArpeggiator, arp.data()) : 0;
    const bool changed = held != gShownHeld || n != gShownArpCount || arp != gShownArp;
    if (gLearnState)
        for (int k = 0; k < 128; ++k)
            if (held[static_cast<size_t>(k)] && !gShownHeld[static_cast<size_t>(k)]) {
                LearnNote(k);
                break;
            }
    if (held != gShownHeld) ShowChordName(held);
    gShownHeld = held;
    gShownArp = arp;
    gShownArpCount = n;
    return changed;
}

void Fill(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Frame(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FrameRect(dc, &r, b);
    DeleteObject(b);
}

void DrawKeys(HDC dc)
{
    RECT all{0, 0, kKeyboardOctavesShown * kKeyboardOctaveWidth, kKeyboardHeight};
    Fill(dc, all, RGB(255, 255, 255));
    const COLORREF heldColour = RGB(150, 190, 255);
    const COLORREF arpColour = RGB(255, 170, 90);
    const auto marked = [&](int note, COLORREF* colour) {
        if (note < 0 || note > 127) return false;
        for (int i = 0; i < gShownArpCount; ++i)
            if (gShownArp[static_cast<size_t>(i)] == note) {
                *colour = arpColour;
                return true;
            }
        if (gShownHeld[static_cast<size_t>(note)] || note == gMouseNote) {
            *colour = heldColour;
            return true;
        }
        return false;
    };
    const int first = 12 * gKeyboardOctave;
    for (int o = 0; o < kKeyboardOctavesShown; ++o)
        for (int w = 0; w < 7; ++w) {
            const int note = first + 12 * o + kWhiteSemitones[w];
            RECT r{o * kKeyboardOctaveWidth + w * 12, 0, o * kKeyboardOctaveWidth + (w + 1) * 12, kKeyboardHeight};
            COLORREF c;
            if (marked(note, &c)) Fill(dc, r, c);
            Frame(dc, r, RGB(0, 0, 0));
        }
    for (int o = 0; o < kKeyboardOctavesShown; ++o)
        for (int s = 0; s < 12; ++s) {
            if (!kIsBlack[s]) continue;
            const int note = first + 12 * o + s;
            const RECT r = KeyboardKeyRect(note);
            COLORREF c = RGB(0, 0, 0);
            marked(note, &c);
            Fill(dc, r, c);
            Frame(dc, r, RGB(0, 0, 0));
        }
    // The octave's C is named under the keys' top edge, as a guide.
    SetBkMode(dc, TRANSPARENT);
    for (int o = 0; o < kKeyboardOctavesShown; ++o) {
        char name[16];
        std::snprintf(name, sizeof name, "C%d", gKeyboardOctave + o - 2);
        RECT r{o * kKeyboardOctaveWidth + 2, kKeyboardBlackKeyHeight + 2, o * kKeyboardOctaveWidth + 30, kKeyboardHeight - 2};
        DrawTextA(dc, name, -1, &r, DT_LEFT | DT_BOTTOM | DT_SINGLELINE);
    }
    // The input range's ends (the output range's while it is learned) are marked under their keys.
    if (const ArpRecord* rec = gArpeggiatorsOn.load() ? ArpeggiatorRecord(gShownArpeggiator) : nullptr) {
        const bool output = gLearnState >= 4;
        const int low = output ? rec->outputLow : rec->inputLow;
        const int high = output ? rec->outputHigh : std::max(rec->inputLow, rec->inputHigh);
        if (output || rec->inputLow)
            for (int end : {low, high}) {
                RECT r = KeyboardKeyRect(end);
                if (r.right <= r.left) continue;
                r.top = r.bottom - 5;
                Fill(dc, r, RGB(220, 40, 40));
            }
    }
    MidiInputPort* p = FirstInputPort();
    const char* notice = nullptr;
    if (gLearnState == 1 || gLearnState == 4) notice = "Select Low Note";
    if (gLearnState == 2 || gLearnState == 5) notice = "Select High Note";
    // Nothing is heard when the inputs go thru nowhere.
    if (!notice && (!p || !p->thru.routine)) notice = "Keyboard MIDI Thru Off";
    // The keys play into the first port: when it feeds another arpeggiator than the one shown,
    // the shown one hears nothing of them.
    char forArp[40];
    if (!notice && gArpeggiatorsOn.load() && p && p->arpeggiator.load() != gShownArpeggiator) {
        std::snprintf(forArp, sizeof forArp, "MIDI Thru Off For %s %d", "Arp", gShownArpeggiator + 1);
        notice = forArp;
    }
    if (notice) {
        // On a white label across the lower part of the keys, where it stays readable.
        RECT text{0, 0, 0, 0};
        DrawTextA(dc, notice, -1, &text, DT_CALCRECT | DT_SINGLELINE);
        const int w = text.right - text.left + 8, h = text.bottom - text.top + 2;
        const int top = std::max(kKeyboardBlackKeyHeight + 1, kKeyboardHeight - h - 2);
        RECT label{(all.right - w) / 2, top, (all.right + w) / 2, top + h};
        Fill(dc, label, RGB(255, 255, 255));
        Frame(dc, label, RGB(0, 0, 0));
        DrawTextA(dc, notice, -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

LRESULT CALLBACK KeysProc(HWND w, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        DrawKeys(dc);
        EndPaint(w, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
        SetFocus(w);
        SetCapture(w);
        gMouseNote = KeyboardNoteAt(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        NoteOn(gMouseNote);
        InvalidateRect(w, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (GetCapture() != w) return 0;
        // Dragging plays the key under the pointer, ending the one before.
        const int note = KeyboardNoteAt(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        if (note != gMouseNote) {
            NoteOff(gMouseNote);
            gMouseNote = note;
            NoteOn(note);
            InvalidateRect(w, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        if (gMouseNote >= 0) {
            NoteOff(gMouseNote);
            gMouseNote = -1;
            InvalidateRect(w, nullptr, FALSE);
        }
        if (message == WM_LBUTTONUP && GetCapture() == w) ReleaseCapture();
        return 0;
    default: return DefWindowProcA(w, message, wparam, lparam);
    }
}

ArpRecord* ShownRecord() { return ArpeggiatorRecord(gShownArpeggiator); }

// The window's client width as its template makes it: the step display widens it for patterns
// of more than 16 steps and gives the width back after.
int gTemplateWidth = 0;

void RedrawSteps()
{
    UpdateArpPitchRange(gShownArpeggiator);
    if (HWND d = Dialog())
        if (HWND steps = GetDlgItem(d, kItemStepDisplay)) InvalidateRect(steps, nullptr, FALSE);
}

// One column a step of the edited pattern, at least 16.
void SizeStepDisplay(HWND dialog, const ArpPattern& p)
{
    HWND steps = GetDlgItem(dialog, kItemStepDisplay);
    if (!steps) return;
    RECT r{};
    GetWindowRect(steps, &r);
    POINT at{r.left, r.top};
    ScreenToClient(dialog, &at);
    const int width = StepDisplayWidth(p.steps);
    SetWindowPos(steps, nullptr, at.x, at.y, width, kStepRows * kStepRowHeight + 1, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{}, outer{};
    GetClientRect(dialog, &client);
    GetWindowRect(dialog, &outer);
    if (!gTemplateWidth) gTemplateWidth = client.right;
    const int wanted = std::max(gTemplateWidth, at.x + width + 8);
    if (wanted != client.right)
        SetWindowPos(dialog, nullptr, 0, 0, (outer.right - outer.left) + wanted - client.right, outer.bottom - outer.top,
                     SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    UpdateArpPitchRange(gShownArpeggiator);
    InvalidateRect(steps, nullptr, FALSE);
}

// The keyboard's octave is kept with the arpeggiator it shows (bits 1-4 of its options, octave
// + 1; 0 is the default octave 4).
void StoreOctave()
{
    if (ArpRecord* rec = ShownRecord())
        rec->options = static_cast<UInt8>((rec->options & ~0x1E) | (((gKeyboardOctave.load() + 1) & 0x0F) << 1));
}

void LoadOctave()
{
    if (const ArpRecord* rec = ShownRecord()) {
        const int stored = (rec->options >> 1) & 0x0F;
        gKeyboardOctave.store(stored ? std::clamp(stored - 1, 0, 7) : 4);
    }
}

constexpr int kMaxRandomness = 64;

// The settings as the preferences hold them, once they were read at start-up: a change is
// written back at the window's next redraw.
KeyboardSettings gKeptSettings;
bool gSettingsRead = false;

KeyboardSettings CurrentSettings()
{
    KeyboardSettings s;
    s.channel = gKeyboardChannel.load();
    s.velocity = gKeyboardVelocity.load();
    s.randomness = gKeyboardRandomness.load();
    s.velocityType = gKeyboardVelocityType.load();
    s.computerKeyboard = gComputerKeyboardOption;
    s.sections = gAccompanimentButtons;
    return s;
}

void KeepChangedSettings()
{
    if (!gSettingsRead) return;
    const KeyboardSettings now = CurrentSettings();
    if (now == gKeptSettings) return;
    // A fork that another running copy owns cannot take it: this run keeps its settings all
    // the same, and does not try again until they change.
    WriteKeyboardSettings(now);
    gKeptSettings = now;
}

// A Standard MIDI File dropped on the window: its notes (of every track) make the edited
// pattern of the arpeggiator shown, in the file's meter and key. A file that cannot be read is
// reported and changes nothing; one without notes changes nothing either.
void DropMidiFile(HWND dialog, const char* path)
{
    FSSpec spec{};
    OSErr err = NativePathNameToFSSpec(path, &spec, 0);
    MidiImport import;
    if (err == noErr) err = ReadMidiFile(&spec, false, &import);
    if (err != noErr) {
        SongReportErrorNaming(err, &spec);
        return;
    }
    ArpRecord* rec = EnsureArpeggiator(gShownArpeggiator);
    if (!rec || !ArpPatternFromMidiImport(rec, import)) {
        MessageBeep(0);
        return;
    }
    if (gCurrentSection) MarkDocumentDirty();
    TriggerArpeggiator(gShownArpeggiator, 3);
    SelectArpSlot(dialog, gShownArpeggiator, false);
}

// "Keyboard - ", the shown arpeggiator's name and the tracks that record from the input
// (the armed ones), set only when it changed.
void SetWindowTitle(HWND dialog)
{
    char name[40] = {};
    const ArpRecord* rec = ShownRecord();
    if (rec && rec->name[0])
        std::snprintf(name, sizeof name, "%.31s", rec->name);
    else
        std::snprintf(name, sizeof name, "Arp %d", gShownArpeggiator + 1);
    std::string title = std::string("Keyboard - ") + name;
    bool first = true;
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount && title.size() < 200; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (!t || !(t->flags & kTrackArmed)) continue;
        std::string track(t->name, strnlen(t->name, sizeof t->name));
        while (!track.empty() && track.back() == ' ') track.pop_back();
        if (track.empty()) track = "Untitled";
        title += (first ? " - " : ", ") + track;
        first = false;
    }
    char shown[256] = {};
    GetWindowTextA(dialog, shown, sizeof shown);
    if (title != shown) SetWindowTextA(dialog, title.c_str());
}

void SendPitchBend(SInt32 bend)
{
    const SInt32 v = std::clamp<SInt32>(bend, -8192, 8191) + 8192;
    InjectInputMessage(static_cast<UInt8>(0xE0 | (gKeyboardChannel.load() & 0x0F)), static_cast<UInt8>(v & 0x7F),
                       static_cast<UInt8>((v >> 7) & 0x7F));
}

// A wheel's thumb moved: its value goes out when it changed; the pitch wheel springs back to the
// centre when it is let go.
void WheelMoved(HWND dialog, HWND wheel, int code)
{
    if (!wheel) return;
    const int pos = static_cast<int>(SendMessageA(wheel, TBM_GETPOS, 0, 0));
    if (wheel == GetDlgItem(dialog, kItemPitchWheel)) {
        SInt32 bend = std::clamp<SInt32>(kPitchCentre - pos, -8192, 8191);
        if (code == TB_ENDTRACK) {
            bend = 0;
            SendMessageA(wheel, TBM_SETPOS, TRUE, kPitchCentre);
        }
        if (bend != gPitchBend) {
            gPitchBend = bend;
            // A vibrato swings around where the wheel stands (and sends the bend itself).
            if (KeyboardVibratoOn()) SetKeyboardVibratoCentre(static_cast<UInt16>(bend + 8192));
            else SendPitchBend(bend);
            SetDlgItemSigned(dialog, bend, kItemPitchValue);
        }
    } else if (wheel == GetDlgItem(dialog, kItemModWheel)) {
        const SInt32 mod = std::clamp(127 - pos, 0, 127);
        if (mod != gModulation) {
            gModulation = mod;
            InjectInputMessage(static_cast<UInt8>(0xB0 | (gKeyboardChannel.load() & 0x0F)), 1, static_cast<UInt8>(mod));
            SetDlgItemInt(dialog, kItemModValue, static_cast<UINT>(mod), FALSE);
        }
    }
}

void ShowPane(HWND dialog, bool on)
{
    for (int item : kPaneItems)
        if (HWND h = GetDlgItem(dialog, item)) ShowWindow(h, on ? SW_SHOW : SW_HIDE);
}

// The pane's controls from the edited pattern of the shown arpeggiator.
void FillPane(HWND dialog)
{
    ArpRecord* rec = ShownRecord();
    ShowPane(dialog, gArpeggiatorsOn.load() && rec);
    if (!rec) return;
    gFilling = true;
    const ArpPattern& p = rec->pattern[std::min<int>(rec->editPattern, 31)];
    SendDlgItemMessageA(dialog, kItemMethod, CB_SETCURSEL, std::min<int>(p.method, 6), 0);
    SendDlgItemMessageA(dialog, kItemOctaves, CB_SETCURSEL, std::min<int>(p.octaves, 2), 0);
    int sync = 6;
    for (int i = 0; i < kArpSyncCount; ++i)
        if (kArpSyncValues[i] == p.sync) sync = i;
    SendDlgItemMessageA(dialog, kItemSync, CB_SETCURSEL, sync, 0);
    SetDlgItemInt(dialog, kItemSteps, p.steps, FALSE);
    SetDlgItemInt(dialog, kItemSwing, p.swing, FALSE);
    SendDlgItemMessageA(dialog, kItemSwingSlider, TBM_SETPOS, TRUE, p.swing);
    // The bank of eight the edited pattern lies in; its button is down.
    for (int i = 0; i < 8; ++i)
        CheckDlgButton(dialog, kItemFirstPattern + i, rec->editPattern % 8 == i ? BST_CHECKED : BST_UNCHECKED);
    SendDlgItemMessageA(dialog, kItemPlayMode, CB_SETCURSEL, std::min<int>(p.playMode, 4), 0);
    CheckDlgButton(dialog, kItemLatch, (rec->pattern[0].flags & kArpLatch) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemRetrigger, (p.flags & kArpRetrigger) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemDiatonic, (p.flags & kArpDiatonic) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemAltFlam, (p.flags & kArpAltFlam) ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemSigned(dialog, p.flam, kItemFlam);
    SendDlgItemMessageA(dialog, kItemFlamSlider, TBM_SETPOS, TRUE, kFlamTrackCentre + p.flam);
    gFilling = false;
    SizeStepDisplay(dialog, p);
    ShowPatternButtons(dialog);
}

void FillDialog(HWND dialog)
{
    gFilling = true;
    SetDlgItemSigned(dialog, gKeyboardOctave - 2, kItemOctave);
    SetDlgItemInt(dialog, kItemVelocity, gKeyboardVelocity, FALSE);
    SetDlgItemInt(dialog, kItemChannel, gKeyboardChannel.load() + 1u, FALSE);
    SetDlgItemInt(dialog, kItemRandomness, gKeyboardRandomness.load(), FALSE);
    SendDlgItemMessageA(dialog, kItemVelocityType, CB_SETCURSEL, std::min<int>(gKeyboardVelocityType.load(), 1), 0);
    CheckDlgButton(dialog, kItemComputerKeys, gComputerKeyboardOption ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemArpOn, gArpeggiatorsOn.load() ? BST_CHECKED : BST_UNCHECKED);
    gFilling = false;
    FillPane(dialog);
}

// An edit of the pane: into the edited pattern, and the arpeggiator takes it from the next tick.
void PaneChanged(HWND dialog, int item)
{
    ArpRecord* rec = ShownRecord();
    if (!rec || gFilling) return;
    ArpPattern& p = rec->pattern[std::min<int>(rec->editPattern, 31)];
    const auto choice = [&](int id) { return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)); };
    SInt32 trigger = 3;
    switch (item) {
    case kItemMethod:
        p.method = static_cast<UInt8>(std::clamp(choice(item), 0, 6));
        if (p.method == kArpFixedNote && std::all_of(std::begin(p.fixedTones), std::end(p.fixedTones), [](UInt8 t) { return t == 0; })) {
            // A pattern with no fixed tones yet plays the octave from middle C, every tone.
            for (int i = 0; i < 12; ++i) p.fixedTones[i] = static_cast<UInt8>(60 + i);
            p.fill |= 0x20;  // bit 5: "All Tones"
        }
        break;
    case kItemOctaves: p.octaves = static_cast<UInt8>(std::clamp(choice(item), 0, 2)); break;
    case kItemSync: {
        const int i = std::clamp(choice(item), 0, kArpSyncCount - 1);
        p.sync = kArpSyncValues[i];
        p.stepLength = ArpStepLength(p.sync, static_cast<SInt32>(rec->ppq ? rec->ppq : 384));
        break;
    }
    case kItemSteps: p.steps = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, item), 1, 32)); break;
    case kItemSwing:
        p.swing = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, item), 0, 99));
        SendDlgItemMessageA(dialog, kItemSwingSlider, TBM_SETPOS, TRUE, p.swing);
        break;
    case kItemSwingSlider: {
        // Alt with the click puts the swing back to straight.
        SInt32 swing = static_cast<SInt32>(SendDlgItemMessageA(dialog, item, TBM_GETPOS, 0, 0));
        if (GetKeyState(VK_MENU) & 0x8000) {
            swing = 50;
            SendDlgItemMessageA(dialog, item, TBM_SETPOS, TRUE, swing);
        }
        if (swing == p.swing) return;
        p.swing = static_cast<UInt8>(std::clamp<SInt32>(swing, 0, 99));
        gFilling = true;
        SetDlgItemInt(dialog, kItemSwing, p.swing, FALSE);
        gFilling = false;
        break;
    }
    case kItemPlayMode: {
        // The play mode is the arpeggiator's: every pattern takes it.
        const UInt8 mode = static_cast<UInt8>(std::clamp(choice(item), 0, 4));
        for (ArpPattern& q : rec->pattern) q.playMode = mode;
        if (mode == kArpDontPlay) trigger = 0;
        break;
    }
    case kItemLatch: {
        const bool on = IsDlgButtonChecked(dialog, item) == BST_CHECKED;
        for (ArpPattern& q : rec->pattern) q.flags = static_cast<UInt8>(on ? q.flags | kArpLatch : q.flags & ~kArpLatch);
        // The pedal goes into the ports of this arpeggiator: down, it keeps the keys held now.
        SendArpeggiatorSustain(gShownArpeggiator, on);
        break;
    }
    case kItemFlam:
        p.flam = static_cast<SInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, item), -99, 99));
        SendDlgItemMessageA(dialog, kItemFlamSlider, TBM_SETPOS, TRUE, kFlamTrackCentre + p.flam);
        break;
    case kItemFlamSlider: {
        // Alt with the click takes the flam away.
        SInt32 flam = static_cast<SInt32>(SendDlgItemMessageA(dialog, item, TBM_GETPOS, 0, 0)) - kFlamTrackCentre;
        if (GetKeyState(VK_MENU) & 0x8000) {
            flam = 0;
            SendDlgItemMessageA(dialog, item, TBM_SETPOS, TRUE, kFlamTrackCentre);
        }
        flam = std::clamp<SInt32>(flam, -99, 99);
        if (flam == p.flam) return;
        p.flam = static_cast<SInt8>(flam);
        gFilling = true;
        SetDlgItemSigned(dialog, p.flam, kItemFlam);
        gFilling = false;
        break;
    }
    case kItemAltFlam:
        p.flags = static_cast<UInt8>((p.flags & ~kArpAltFlam) | (IsDlgButtonChecked(dialog, item) == BST_CHECKED ? kArpAltFlam : 0));
        break;
    case kItemRetrigger:
        p.flags = static_cast<UInt8>((p.flags & ~kArpRetrigger) | (IsDlgButtonChecked(dialog, item) == BST_CHECKED ? kArpRetrigger : 0));
        break;
    case kItemDiatonic:
        p.flags = static_cast<UInt8>((p.flags & ~kArpDiatonic) | (IsDlgButtonChecked(dialog, item) == BST_CHECKED ? kArpDiatonic : 0));
        break;
    default: return;
    }
    if (gCurrentSection) MarkDocumentDirty();
    if (trigger) TriggerArpeggiator(gShownArpeggiator, trigger);
    if (item == kItemSteps || item == kItemMethod) SizeStepDisplay(dialog, p);
    RedrawSteps();
}

// "?": the pattern that follows the edited one when it ends; choosing the pattern itself ends
// the chain there.
void ChainMenu(HWND dialog)
{
    ArpRecord* rec = ShownRecord();
    if (!rec) return;
    const int edited = std::min<int>(rec->editPattern, 31);
    ArpPattern& p = rec->pattern[edited];
    BeginPopupMenu();
    for (int i = 0; i < 32; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "%d", i + 1);
        AppendPopupItemC(name);
    }
    SetPopupItemsPerColumn(32);  // two columns of 16
    CheckPopupItem(p.next ? p.next - 1 : edited);
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, kItemChain), &r);
    if (!RunPopupMenu(static_cast<short>(r.left), static_cast<short>(r.bottom), 0, true)) return;
    const int chosen = std::clamp(PopupChoice(), 0, 31);
    p.next = chosen == edited ? 0 : static_cast<UInt8>(chosen + 1);
    // A chained pattern is in use.
    if (p.next && rec->patternCount < static_cast<UInt32>(chosen + 1)) rec->patternCount = static_cast<UInt32>(chosen + 1);
    if (gCurrentSection) MarkDocumentDirty();
}

// A pattern button: the pattern of that number in the bank of eight of the edited one becomes
// the edited and the playing pattern.
void SelectPattern(HWND dialog, int button)
{
    ArpRecord* rec = ShownRecord();
    if (!rec) return;
    if (gAccompanimentMode.load()) {
        // The section begins when the one that plays has gone round (at once when none does).
        const std::vector<int> sections = SectionButtons();
        if (button < static_cast<int>(sections.size())) RequestAccompanimentSection(sections[static_cast<size_t>(button)]);
        ShowPatternButtons(dialog);
        return;
    }
    SetArpPattern(gShownArpeggiator, std::min(31, rec->editPattern / 8 * 8 + button), gArpLinkOption);
    FillPane(dialog);
}

// A right-click on "Real Time Arpeggiator On" or on a pattern button: "MIDI Learn" arms the
// remote control's learning, and the next message played makes an event of the arpeggiator list
// that works the control (the switch toggles; a pad selects its pattern of the shown arpeggiator).
void LearnMenu(int item, POINT screen)
{
    const bool pad = item >= kItemFirstPattern && item <= kItemLastPattern && !gAccompanimentMode.load();
    if (item != kItemArpOn && !pad) return;
    BeginPopupMenu();
    AppendPopupItemC("MIDI Learn");
    if (!RunPopupMenu(static_cast<short>(screen.x), static_cast<short>(screen.y), 0, true) || PopupChoice() != 0) return;
    if (item == kItemArpOn) {
        ArmRemoteLearn(kRemoteArpSwitch | kRemoteLearnToggles, 0, 1, 0);
        return;
    }
    const ArpRecord* rec = ShownRecord();
    const int pattern = std::min(31, (rec ? rec->editPattern / 8 * 8 : 0) + item - kItemFirstPattern);
    // With "Link" on the pad learnt works every arpeggiator's pads together (parameter 8).
    ArmRemoteLearn(kRemoteArpPattern, static_cast<SInt16>(pattern + 1), static_cast<SInt16>(pattern + 1),
                   static_cast<SInt16>(gArpLinkOption ? kArpCount : gShownArpeggiator));
}

// The pane's "Options": the presets and the edited pattern's operations.
void OptionsMenu(HWND dialog)
{
    enum : int {
        kOpen, kRename, kSave, kInitialize, kRandomize, kRandomizeRhythm, kShuffle, kExpand, kCopy, kPaste,
        kRotateLeft, kRotateRight, kTransposeUp, kTransposeDown, kAccompanimentSettings
    };
    static const char* const kItems[] = {"Open Preset...", "Rename...", "Save Preset As..", "Initialize", "Randomize",
                                         "Randomize Rhythm", "Shuffle", "Expand Pattern", "Copy", "Paste",
                                         "Rotate Left", "Rotate Right", "Transpose Up", "Transpose Down",
                                         "Accompaniment Settings..."};
    BeginPopupMenu();
    for (const char* item : kItems) AppendPopupItemC(item);
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, kItemOptions), &r);
    // Alt (the Option key) with a transposition moves by the scale's degrees.
    if (!RunPopupMenu(static_cast<short>(r.left), static_cast<short>(r.bottom), 0, true)) return;
    const bool option = (GetKeyState(VK_MENU) & 0x8000) != 0;
    OSErr err = noErr;
    ArpRecord* rec = ShownRecord();
    ArpPattern* p = rec ? &rec->pattern[std::min<int>(rec->editPattern, 31)] : nullptr;
    const SInt32 ppq = rec && rec->ppq ? static_cast<SInt32>(rec->ppq) : 384;
    bool edited = true;
    switch (PopupChoice()) {
    case kOpen:
        err = OpenArpPresetFile(gShownArpeggiator);
        edited = false;
        break;
    case kSave:
        err = SaveArpPresetFile();
        edited = false;
        break;
    case kRename: edited = RunRenameArpDialog(rec); break;
    case kInitialize: InitializeEditedPattern(rec); break;
    case kRandomize:
        if (p) RandomizeArpPattern(p, ppq, false);
        break;
    case kRandomizeRhythm:
        if (p) RandomizeArpPattern(p, ppq, true);
        break;
    case kShuffle:
        if (p) ShuffleArpPattern(p);
        break;
    case kExpand:
        if (p) ExpandArpPattern(p);
        break;
    case kCopy:
        if (p) CopyArpPattern(*p);
        edited = false;
        break;
    case kPaste: edited = p && PasteArpPattern(p); break;
    case kRotateLeft:
    case kRotateRight:
        if (p) RotateArpPattern(p, PopupChoice() == kRotateLeft ? -1 : 1);
        break;
    case kTransposeUp:
    case kTransposeDown:
        if (p) {
            const int by = option ? ArpPatternDegrees(*p) : 1;
            TransposeArpPattern(p, PopupChoice() == kTransposeUp ? by : -by);
        }
        break;
    case kAccompanimentSettings: edited = RunAccompanimentSettingsDialog(rec, &gAccompanimentButtons); break;
    default: return;
    }
    if (err != noErr && err != userCanceledErr) SongReportError(err);
    if (edited && rec) {
        TriggerArpeggiator(gShownArpeggiator, 3);
        if (gCurrentSection) MarkDocumentDirty();
    }
    // A preset read (or a renamed one) is shown as the arpeggiator it went into.
    SelectArpSlot(dialog, gShownArpeggiator, false);
}

void StepField(HWND dialog, int item, int delta)
{
    switch (item) {
    case kItemOctaveSpin:
        gKeyboardOctave = std::clamp<SInt32>(gKeyboardOctave + delta, 0, 7);
        StoreOctave();
        break;
    case kItemVelocitySpin: gKeyboardVelocity = static_cast<UInt8>(std::clamp<int>(gKeyboardVelocity + delta, 1, 127)); break;
    case kItemChannelSpin: gKeyboardChannel.store(static_cast<UInt8>(std::clamp<int>(gKeyboardChannel.load() + delta, 0, 15))); break;
    case kItemRandomnessSpin:
        gKeyboardRandomness.store(static_cast<UInt8>(std::clamp<int>(gKeyboardRandomness.load() + delta, 0, kMaxRandomness)));
        break;
    default: return;
    }
    FillDialog(dialog);
    InvalidateRect(gKeys, nullptr, FALSE);
}

void FieldChanged(HWND dialog, int item)
{
    if (gFilling) return;
    switch (item) {
    case kItemOctave:
        gKeyboardOctave = std::clamp<SInt32>(GetDlgItemSigned(dialog, item) + 2, 0, 7);
        StoreOctave();
        break;
    case kItemVelocity: gKeyboardVelocity = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, item), 1, 127)); break;
    case kItemChannel: gKeyboardChannel.store(static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, item) - 1, 0, 15))); break;
    case kItemRandomness:
        gKeyboardRandomness.store(static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, item), 0, kMaxRandomness)));
        break;
    default: PaneChanged(dialog, item); return;
    }
    InvalidateRect(gKeys, nullptr, FALSE);
}

void InitDialog(HWND dialog)
{
    for (const char* m : kArpMethodNames) SendDlgItemMessageA(dialog, kItemMethod, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m));
    for (const char* o : {"1", "2", "3"}) SendDlgItemMessageA(dialog, kItemOctaves, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(o));
    for (const char* s : kArpSyncNames) SendDlgItemMessageA(dialog, kItemSync, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    for (const char* m : kPlayModeNames) SendDlgItemMessageA(dialog, kItemPlayMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m));
    for (const char* v : kVelocityTypeNames)
        SendDlgItemMessageA(dialog, kItemVelocityType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(v));
    SendDlgItemMessageA(dialog, kItemPitchWheel, TBM_SETRANGEMIN, FALSE, 0);
    SendDlgItemMessageA(dialog, kItemPitchWheel, TBM_SETRANGEMAX, FALSE, kPitchTrackMax);
    SendDlgItemMessageA(dialog, kItemPitchWheel, TBM_SETPAGESIZE, 0, 1024);
    SendDlgItemMessageA(dialog, kItemPitchWheel, TBM_SETLINESIZE, 0, 256);
    SendDlgItemMessageA(dialog, kItemPitchWheel, TBM_SETPOS, TRUE, kPitchCentre);
    SendDlgItemMessageA(dialog, kItemModWheel, TBM_SETRANGEMIN, FALSE, 0);
    SendDlgItemMessageA(dialog, kItemModWheel, TBM_SETRANGEMAX, FALSE, 127);
    SendDlgItemMessageA(dialog, kItemModWheel, TBM_SETPAGESIZE, 0, 16);
    SendDlgItemMessageA(dialog, kItemModWheel, TBM_SETPOS, TRUE, 127);
    SendDlgItemMessageA(dialog, kItemSwingSlider, TBM_SETRANGEMIN, FALSE, 0);
    SendDlgItemMessageA(dialog, kItemSwingSlider, TBM_SETRANGEMAX, FALSE, 99);
    SendDlgItemMessageA(dialog, kItemSwingSlider, TBM_SETPAGESIZE, 0, 10);
    SendDlgItemMessageA(dialog, kItemFlamSlider, TBM_SETRANGEMIN, FALSE, 0);
    SendDlgItemMessageA(dialog, kItemFlamSlider, TBM_SETRANGEMAX, FALSE, 2 * kFlamTrackCentre);
    SendDlgItemMessageA(dialog, kItemFlamSlider, TBM_SETPAGESIZE, 0, 10);
    SendDlgItemMessageA(dialog, kItemFlamSlider, TBM_SETPOS, TRUE, kFlamTrackCentre);
    SetWindowTitle(dialog);
    // The step display's row names stand beside their rows.
    if (HWND steps = GetDlgItem(dialog, kItemStepDisplay)) {
        RECT r{};
        GetWindowRect(steps, &r);
        POINT at{r.left, r.top};
        ScreenToClient(dialog, &at);
        for (int row = 0; row < kStepRows; ++row)
            if (HWND label = GetDlgItem(dialog, 86 + row)) {
                RECT l{};
                GetWindowRect(label, &l);
                POINT left{l.left, l.top};
                ScreenToClient(dialog, &left);
                SetWindowPos(label, nullptr, left.x, at.y + row * kStepRowHeight + 1, l.right - l.left, kStepRowHeight - 2,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
    }
    KeepPatternButtonRects(dialog);
    gKeys = GetDlgItem(dialog, kItemKeys);
    if (gKeys) {
        // The keys are drawn in pixels: the control takes exactly their size.
        RECT r{};
        GetWindowRect(gKeys, &r);
        POINT at{r.left, r.top};
        ScreenToClient(dialog, &at);
        SetWindowPos(gKeys, nullptr, at.x, at.y, kKeyboardOctavesShown * kKeyboardOctaveWidth + 1, kKeyboardHeight + 1,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FillDialog(dialog);
    // A Standard MIDI File dropped on the window becomes a pattern.
    DragAcceptFiles(dialog, TRUE);
    SetTimer(dialog, kRedrawTimer, 40, nullptr);
}

INT_PTR CALLBACK KeyboardProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: InitDialog(dialog); return TRUE;
    case WM_TIMER:
        if (wparam != kRedrawTimer) return TRUE;
        UpdateComputerKeyboardPolling();
        SetWindowTitle(dialog);
        KeepChangedSettings();
        if (KeyboardVibratoOn()) SetKeyboardVibratoChannel(gKeyboardChannel.load());
        if (TakeKeyboardOctaveChange()) {
            // "]" or "[" on the computer keyboard moved the octave.
            StoreOctave();
            gFilling = true;
            SetDlgItemSigned(dialog, gKeyboardOctave - 2, kItemOctave);
            gFilling = false;
            if (gKeys) InvalidateRect(gKeys, nullptr, FALSE);
        }
        if (IsWindowVisible(dialog) && (TakeShownState() | TakeArpRedrawRequest()) && gKeys) {
            InvalidateRect(gKeys, nullptr, FALSE);
            RedrawSteps();
            // The section that plays shows on its button.
            if (gAccompanimentMode.load()) ShowPatternButtons(dialog);
        }
        return TRUE;
    case WM_ACTIVATE:
        // With the computer keyboard on, the keys take the focus (and the key presses).
        if (LOWORD(wparam) != WA_INACTIVE && gComputerKeyboardOption && gKeys && !FocusIsTextControl())
            SetFocus(gKeys);
        UpdateComputerKeyboardPolling();
        return FALSE;
    case WM_VSCROLL:
        WheelMoved(dialog, reinterpret_cast<HWND>(lparam), LOWORD(wparam));
        return TRUE;
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog, kItemSwingSlider)) PaneChanged(dialog, kItemSwingSlider);
        if (reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog, kItemFlamSlider)) PaneChanged(dialog, kItemFlamSlider);
        return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        if (nm->hdr.idFrom == kItemPresetArrows) {
            // The preset before or after the last one opened, in its folder.
            const OSErr err = StepArpPresetFile(gShownArpeggiator, nm->iDelta > 0 ? 1 : -1);
            if (err != noErr) SongReportError(err);
            SelectArpSlot(dialog, gShownArpeggiator, false);
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        StepField(dialog, static_cast<int>(nm->hdr.idFrom), nm->iDelta > 0 ? 1 : -1);
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_CHANGE) {
            FieldChanged(dialog, item);
            return TRUE;
        }
        if (code == CBN_SELCHANGE) {
            if (item == kItemVelocityType)
                gKeyboardVelocityType.store(static_cast<UInt8>(
                    std::clamp<int>(static_cast<int>(SendDlgItemMessageA(dialog, item, CB_GETCURSEL, 0, 0)), 0, 1)));
            else
                PaneChanged(dialog, item);
            return TRUE;
        }
        if (code != BN_CLICKED) return FALSE;
        if (item == kItemComputerKeys) {
            gComputerKeyboardOption = IsDlgButtonChecked(dialog, item) == BST_CHECKED;
            if (gComputerKeyboardOption && gKeys) SetFocus(gKeys);
            UpdateComputerKeyboardPolling();
        } else if (item == kItemLearnIn || item == kItemLearnOut) {
            LearnButton(item);
        } else if (item >= kItemFirstPattern && item <= kItemLastPattern) {
            SelectPattern(dialog, item - kItemFirstPattern);
        } else if (item == kItemOptions) {
            OptionsMenu(dialog);
        } else if (item == kItemChain) {
            ChainMenu(dialog);
        } else if (item == kItemAccompaniment) {
            SetAccompanimentMode(IsDlgButtonChecked(dialog, item) == BST_CHECKED);
            FillPane(dialog);
        } else if (item == kItemLink) {
            gArpLinkOption = IsDlgButtonChecked(dialog, item) == BST_CHECKED;
        } else if (item == kItemArpOn) {
            SetRealTimeArpeggiatorOn(IsDlgButtonChecked(dialog, item) == BST_CHECKED);
            FillPane(dialog);
        } else if (item == kItemVibrato) {
            SetKeyboardVibrato(IsDlgButtonChecked(dialog, item) == BST_CHECKED, gKeyboardChannel.load(),
                               static_cast<UInt16>(gPitchBend + 8192));
        } else {
            PaneChanged(dialog, item);
        }
        return TRUE;
    }
    case WM_CONTEXTMENU: {
        const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        LearnMenu(GetDlgCtrlID(reinterpret_cast<HWND>(wparam)), at);
        return TRUE;
    }
    case WM_DROPFILES: {
        const auto drop = reinterpret_cast<HDROP>(wparam);
        char path[1024] = "";
        // One file makes one pattern: the first of the files dropped.
        const bool one = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0) > 0 && DragQueryFileA(drop, 0, nullptr, 0) < sizeof path &&
                         DragQueryFileA(drop, 0, path, sizeof path) > 0;
        DragFinish(drop);
        if (one) DropMidiFile(dialog, path);
        return TRUE;
    }
    case WM_CLOSE:
        SetComputerKeyboardPolling(false);
        ShowWindow(dialog, SW_HIDE);
        gVisibleWindowMask &= ~(1u << (kKeyboardKind - 1));
        return TRUE;
    case WM_DESTROY:
        KillTimer(dialog, kRedrawTimer);
        SetComputerKeyboardPolling(false);
        if (gKeyboardWindow == &gRecord) {
            RemoveModelessRecord(&gRecord);
            gKeyboardWindow = nullptr;
            gRecord.window = nullptr;
            gKeys = nullptr;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

int KeyboardNoteAt(int x, int y)
{
    if (x < 0 || y < 0 || y >= kKeyboardHeight || x >= kKeyboardOctavesShown * kKeyboardOctaveWidth) return -1;
    const int octave = x / kKeyboardOctaveWidth;
    const int in = x % kKeyboardOctaveWidth;
    int semitone = 11;
    if (y < kKeyboardBlackKeyHeight) {
        for (int s = 0; s < 13; ++s)
            if (in < kUpperEdges[s]) {
                semitone = std::min(s, 11);
                break;
            }
    } else {
        // Only the white keys reach down here: the first 13 pixels are C, then 12 a key.
        const int white = in < 13 ? 0 : std::min(6, 1 + (in - 13) / 12);
        semitone = kWhiteSemitones[white];
    }
    const int note = 12 * (gKeyboardOctave + octave) + semitone;
    return note <= 127 ? note : -1;
}

RECT KeyboardKeyRect(int note)
{
    const int rel = note - 12 * gKeyboardOctave;
    if (rel < 0 || rel >= 12 * kKeyboardOctavesShown) return RECT{0, 0, 0, 0};
    const int o = rel / 12, s = rel % 12;
    const int left = o * kKeyboardOctaveWidth;
    if (kIsBlack[s]) return RECT{left + (s == 0 ? 0 : kUpperEdges[s - 1]), 0, left + kUpperEdges[s], kKeyboardBlackKeyHeight};
    int w = 0;
    while (kWhiteSemitones[w] != s) ++w;
    return RECT{left + w * 12, 0, left + (w + 1) * 12, kKeyboardHeight};
}

HWND KeyboardKeysWindow() { return gKeys; }

bool IsOverKeyboardWindow(POINT screen)
{
    HWND d = Dialog();
    if (!d || !IsWindowVisible(d)) return false;
    HWND under = WindowFromPoint(screen);
    return under && (under == d || IsChild(d, under));
}

bool DropNotesOnKeyboard(std::vector<ArpSourceNote> notes, const ArpNotesRange& range)
{
    ArpRecord* rec = EnsureArpeggiator(gShownArpeggiator);
    if (!rec || !ArpPatternFromNotes(rec, std::move(notes), range)) {
        MessageBeep(0);
        return false;
    }
    if (gCurrentSection) MarkDocumentDirty();
    TriggerArpeggiator(gShownArpeggiator, 3);
    if (HWND d = Dialog()) SelectArpSlot(d, gShownArpeggiator, false);
    return true;
}

void SetArpPattern(int slot, int pattern, bool linked)
{
    if (slot < 0 || slot >= kArpCount || pattern < 0 || pattern > 31) return;
    for (int n = 0; n < kArpCount; ++n) {
        if (n != slot && !linked) continue;
        ArpRecord* rec = ArpeggiatorRecord(n);
        if (!rec) continue;
        rec->editPattern = static_cast<UInt8>(pattern);
        rec->playPattern = static_cast<UInt8>(pattern);
        if (rec->patternCount < static_cast<UInt32>(pattern + 1)) rec->patternCount = static_cast<UInt32>(pattern + 1);
        if (gCurrentSection) MarkDocumentDirty();
        TriggerArpeggiator(n, 3);
    }
    if (HWND d = Dialog()) FillPane(d);
}

namespace {

// A remote control's turn of one of the pane's controls, as if the user had chosen `value` in
// it: nothing without the window or the shown arpeggiator, or for a value the control lacks.
void RunPaneControl(int item, int value, int limit)
{
    HWND d = Dialog();
    if (!d || !ShownRecord() || value < 0 || value >= limit) return;
    gFilling = true;
    if (item == kItemSteps) SetDlgItemInt(d, item, static_cast<UINT>(value), FALSE);
    else SendDlgItemMessageA(d, item, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
    gFilling = false;
    PaneChanged(d, item);
    // A step count of 0 plays one step: the field shows what the pattern took.
    FillPane(d);
}

}  // namespace

void SetArpMethod(int value) { RunPaneControl(kItemMethod, value, 7); }
void SetArpSync(int value) { RunPaneControl(kItemSync, value, kArpSyncCount); }
void SetArpSteps(int value) { RunPaneControl(kItemSteps, value, 33); }

void ShuffleArpSteps()
{
    HWND d = Dialog();
    ArpRecord* rec = ShownRecord();
    if (!d || !rec) return;
    ShuffleArpPattern(&rec->pattern[std::min<int>(rec->editPattern, 31)]);
    TriggerArpeggiator(gShownArpeggiator, 3);
    if (gCurrentSection) MarkDocumentDirty();
    SelectArpSlot(d, gShownArpeggiator, false);
}

void SetRealTimeArpeggiatorOn(bool on)
{
    if (on) {
        EnsureArpeggiator(gShownArpeggiator);
        if (MidiInputPort* p = FirstInputPort())
            if (p->arpeggiator.load() >= kArpCount) p->arpeggiator.store(gShownArpeggiator);
    }
    // In accompaniment mode a release waits the time of a short tremolo at the tempo.
    if (gAccompanimentMode.load()) gArpReleaseDelay.store(AccompanimentReleaseDelay(gCurrentTempo, gPPQ > 0 ? gPPQ : 384));
    // The keys held so far are let go, and the arpeggiators start over from what is held next.
    ReleaseInputHeldNotes();
    for (int slot = 0; slot < kArpCount; ++slot) {
        ReleaseArpeggiatorKeys(slot);
        TriggerArpeggiator(slot, 3);
    }
    gArpeggiatorsOn.store(on);
    // The arpeggiators go off unlinked.
    if (!on) gArpLinkOption = false;
    if (HWND d = Dialog()) {
        CheckDlgButton(d, kItemArpOn, on ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(d, kItemLink, gArpLinkOption ? BST_CHECKED : BST_UNCHECKED);
    }
}

void SetAccompanimentMode(bool on)
{
    gAccompanimentMode.store(on);
    gArpReleaseDelay.store(on ? AccompanimentReleaseDelay(gCurrentTempo, gPPQ > 0 ? gPPQ : 384) : 0);
    // Each mode starts from a new chord; the arranger from no section.
    RequestAccompanimentSection(0);
    for (int slot = 0; slot < kArpCount; ++slot) {
        ReleaseArpeggiatorKeys(slot);
        TriggerArpeggiator(slot, 3);
    }
    if (HWND d = Dialog()) {
        CheckDlgButton(d, kItemAccompaniment, on ? BST_CHECKED : BST_UNCHECKED);
        ShowPatternButtons(d);
    }
}

void CreateKeyboardWindow()
{
    if (gKeyboardWindow) return;
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = KeysProc;
        wc.hInstance = gAppInstance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kKeysClass;
        registered = RegisterClassExA(&wc) != 0;
    }
    RegisterStepDisplayClass();
    if (!CreateModelessKindWindow(kKeyboardTemplate, KeyboardProc, kKeyboardKind, &gRecord)) return;
    gKeyboardWindow = &gRecord;
}

void SelectArpSlot(HWND window, int slot, bool restart)
{
    if (slot < 0 || slot >= kArpCount) return;
    gShownArpeggiator = slot;
    EnsureArpeggiator(slot);
    if (MidiInputPort* p = FirstInputPort()) p->arpeggiator.store(slot);
    if (restart) {
        ReleaseArpeggiatorKeys(slot);
        TriggerArpeggiator(slot, 3);
    }
    LoadOctave();
    if (!window) window = Dialog();
    if (!window) return;
    FillPane(window);
    SetWindowTitle(window);
    gFilling = true;
    SetDlgItemSigned(window, gKeyboardOctave - 2, kItemOctave);
    gFilling = false;
    if (gKeys) InvalidateRect(gKeys, nullptr, FALSE);
}

void SyncKeyboardVelocity()
{
    KeyboardSettings s;
    // Until a run has kept its own, the keyboard plays at the editors' default velocity.
    if (!ReadKeyboardSettings(&s)) s.velocity = static_cast<UInt8>(std::clamp<int>(gDefaultVelocity, 1, 127));
    gKeyboardChannel.store(s.channel);
    gKeyboardVelocity.store(s.velocity);
    gKeyboardRandomness.store(s.randomness);
    gKeyboardVelocityType.store(s.velocityType);
    gComputerKeyboardOption = s.computerKeyboard;
    gAccompanimentButtons = s.sections;
    gKeptSettings = s;
    gSettingsRead = true;
    if (HWND d = Dialog()) {
        FillDialog(d);
        UpdateComputerKeyboardPolling();
    }
}

void UpdateComputerKeyboardPolling()
{
    HWND d = Dialog();
    // While an editor's field takes typing (a tempo in the Section Event Editor, a counter of
    // the Transport), the keys type there, even with the Keyboard window in front.
    bool want = gComputerKeyboardOption && d && IsWindowVisible(d) && gModalLevel == 0 && !IsFieldEntryActive();
    if (want) {
        // Typing into one of the window's fields types; elsewhere in the window the keys play.
        HWND focus = GetFocus();
        want = focus && (focus == d || IsChild(d, focus)) && !IsTextControl(focus);
    }
    if (want != IsComputerKeyboardPolling()) SetComputerKeyboardPolling(want);
}

SInt32 KeyboardPitchBend() { return gPitchBend; }
SInt32 KeyboardModulation() { return gModulation; }

std::string KeyboardHelpTag(SInt16 id, POINT screen)
{
    if (id == kItemStepDisplay) {
        HWND dialog = gKeyboardWindow ? gKeyboardWindow->window : nullptr;
        HWND steps = dialog ? GetDlgItem(dialog, kItemStepDisplay) : nullptr;
        if (!steps) return {};
        ScreenToClient(steps, &screen);
        return StepDisplayHelpTag(screen.x, screen.y);
    }
    // Pairs of the tag list by control (a field and its arrows share one).
    static constexpr std::pair<SInt16, SInt16> kTags[] = {
        {kItemOctave, 0},        {kItemOctaveSpin, 0},     {kItemVelocity, 1},     {kItemVelocitySpin, 1},
        {kItemChannel, 2},       {kItemChannelSpin, 2},    {kItemRandomness, 3},   {kItemRandomnessSpin, 3},
        {kItemVelocityType, 4},  {kItemComputerKeys, 5},   {kItemKeys, 6},         {kItemPitchWheel, 7},
        {kItemPitchValue, 7},    {kItemModWheel, 8},       {kItemModValue, 8},     {kItemArpOn, 9},
        {kItemMethod, 10},       {kItemOctaves, 11},       {kItemSync, 12},        {kItemSteps, 13},
        {kItemSwingSlider, 14},  {kItemSwing, 14},         {kItemPlayMode, 15},    {kItemLatch, 16},
        {kItemRetrigger, 17},    {kItemDiatonic, 18},      {kItemOptions, 19},     {kItemLearnIn, 20},
        {kItemLearnOut, 21},     {kItemPresetArrows, 22},  {kItemChain, 24},       {kItemFlamSlider, 25},
        {kItemFlam, 25},         {kItemAltFlam, 26},       {kItemAccompaniment, 27}, {kItemChordName, 28},
    };
    SInt16 pair = -1;
    if (id >= kItemFirstPattern && id <= kItemLastPattern) pair = 23;
    for (const auto& [item, tag] : kTags)
        if (item == id) pair = tag;
    return pair < 0 ? std::string() : HelpTagPairText(kKeyboardHelpTagList, pair);
}
