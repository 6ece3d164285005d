/*
 * Holds the metronome's settings and flags, routes its clicks to the chosen port and runs the
 * dialog that edits them. The dialog works on a copy of the settings; on OK the copy replaces
 * gMetronome under the engine lock, and ChooseClickRoutine then hands the port's send routine to
 * the MIDI clock. The flags live apart from the settings in an atomic byte, so single bits can
 * change without that lock.
 */
#include "midi/transport/MetronomeSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "plugins/MetronomeHost.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/IntegerMath.h"
#include "shell/NoteNames.h"
#include "shell/PStrings.h"

MetronomeSettings gMetronome;
std::atomic<UInt8> gMetronomeFlags{0};
bool gMetronomeDialogOpen = false;

// Restores the port and the two clicks from a default-constructed record; the accents keep their
// values.
void ApplyMetronomeFactorySettings(MetronomeSettings* s)
{
    const MetronomeSettings factory;
    s->portKind = factory.portKind;
    s->port = factory.port;
    s->bar = factory.bar;
    s->beat = factory.beat;
}

bool IsMetronomeOn() { return (gMetronomeFlags.load() & kMetronomeOn) != 0; }

void SetMetronomeOn(bool on)
{
    if (on)
        gMetronomeFlags.fetch_or(kMetronomeOn);
    else
        gMetronomeFlags.fetch_and(static_cast<UInt8>(~kMetronomeOn));
}

// Beats count from 0 here. An enabled accent overrides the bar or beat velocity, on beat 0 as
// well, and when two accents name the same beat the later one in the list wins. An accent stored
// as beat 2 with velocity 100 gives 100 on the third beat of the bar.
UInt8 MetronomeVelocity(const MetronomeSettings& s, int beatInBar)
{
    UInt8 velocity = beatInBar == 0 ? s.bar.velocity : s.beat.velocity;
    for (const MetronomeAccent& a : s.accents)
        if (!(a.beat & kAccentOff) && a.beat == beatInBar) velocity = a.velocity;
    return velocity;
}

bool IsMetronomePluginClick()
{
    return gMetronome.portKind == kMetronomePluginKind && gMetronome.port == kMetronomePluginPort;
}

// Brings the internal-click flag in line with the port kind, so it has to run after each change of
// port. A recording counts as clicking even when the metronome is switched off.
void UpdateMetronomeOutput()
{
    if (gMetronome.portKind == 5)
        gMetronomeFlags.fetch_or(kMetronomeInternalClick);
    else
        gMetronomeFlags.fetch_and(static_cast<UInt8>(~kMetronomeInternalClick));
    // The clicks of the program's own metronome are heard through its plug-in, loaded the first
    // time the metronome clicks through it (once loaded it stays until the program quits).
    const bool clicking = IsMetronomeOn() || (gClockFlags.load() & (kClockRecordBit | kClockAudioRecordBit));
    if (IsMetronomePluginClick() && clicking) LoadMetronomePlugin(false);
}

void ChooseClickRoutine()
{
    // With the record-only option set, the metronome switches itself on once a recording is under
    // way.
    if ((gClockFlags.load() & (kClockRecordBit | kClockAudioRecordBit)) && (gMetronomeFlags.load() & kMetronomeRecordOnly))
        SetMetronomeOn(true);
    UpdateMetronomeOutput();
    // A click still sounding finishes on the routine that started it.
    for (int guard = 0; guard < 2000 && IsMetronomeClickPending() && IsSequencerRunning(); ++guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Routine, port and hook change together under the lock, so a clock tick cannot pair the new
    // routine with the old port. With the clock stopped no lock is taken and the token stays -1,
    // which skips the unlock below.
    const SInt32 token = IsClockRunning() ? LockEngineBounded(&gEngineLock, 3, kEngineWaitMilliseconds) : -1;
    ClearMetronomeClickPending();
    gMidiClock.metronomeRoutine = GetPortSendRoutine(gMetronome.portKind);
    gMidiClock.metronomePort = gMetronome.port;
    gMidiClock.stopHook = MetronomeTick;
    if (token >= 0) UnlockEngine(&gEngineLock, token);
}

// ---- Dialog 582 ------------------------------------------------------------------------------------

namespace {

// The code reaches fields by offset: a click is four consecutive items from its first, and each
// accent column is three. These numbers must therefore stay contiguous and match the dialog's
// template.
enum : int {
    kItemPort = 4,
    kItemAudioPort = 5,
    kItemFactory = 6,
    kItemBar = 7,    // channel, pitch, duration, velocity
    kItemBeat = 11,  // the same
    kItemAccentOn = 15,
    kItemAccentBeat = 18,
    kItemAccentVelocity = 21,
    kItemSpin = 25,
    kItemRecordOnly = 36,
};

struct PortChoice {
    UInt8 kind, port;
};

// The dialog's working copy, dropped on Cancel. `ports` runs parallel to the rows of the port
// list, and `focused` is the field the spin control acts on.
struct DialogState {
    MetronomeSettings settings;
    std::vector<PortChoice> ports;
    int focused = kItemBar;
};

// Each list row is added together with its entry in `ports`, so a row number can serve as an index
// when the dialog is read back. Row 0 is always the plug-in.
void FillPorts(HWND dialog, DialogState* st)
{
    SendDlgItemMessageA(dialog, kItemPort, CB_RESETCONTENT, 0, 0);
    st->ports.clear();
    st->ports.push_back({kMetronomePluginKind, kMetronomePluginPort});
    SendDlgItemMessageA(dialog, kItemPort, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Metronome plug-in"));
    const MidiOutPort* table = GetMidiPortTable();
    for (UInt32 i = 0; table && i < gValidMidiPorts && i < 127; ++i) {
        char name[64];
        PToCString(table[i].name, name);
        if (!name[0]) std::snprintf(name, sizeof name, "MIDI port %u", i + 1);
        st->ports.push_back({22, static_cast<UInt8>(i)});
        SendDlgItemMessageA(dialog, kItemPort, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    // A port that is no longer in the list shows as row 0.
    int current = 0;
    for (size_t i = 0; i < st->ports.size(); ++i)
        if (st->ports[i].kind == st->settings.portKind && st->ports[i].port == st->settings.port) current = static_cast<int>(i);
    SendDlgItemMessageA(dialog, kItemPort, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
    SendDlgItemMessageA(dialog, kItemAudioPort, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessageA(dialog, kItemAudioPort, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Main output"));
    SendDlgItemMessageA(dialog, kItemAudioPort, CB_SETCURSEL, 0, 0);
    // The audio output applies only to the plug-in, which is row 0.
    EnableWindow(GetDlgItem(dialog, kItemAudioPort), current == 0);
}

void SetNote(HWND dialog, int item, int pitch)
{
    Str255 name;
    FormatNoteName(name, pitch, 0);
    SetDlgItemPString(dialog, name, item);
}

void FillClick(HWND dialog, int first, const MetronomeClick& c)
{
    // The low four bits of the status byte are the channel from 0, shown from 1: 0x93 shows as 4.
    SetDlgItemInt(dialog, first, static_cast<UINT>((c.status & 0x0F) + 1), FALSE);
    SetNote(dialog, first + 1, c.note);
    SetDlgItemInt(dialog, first + 2, c.duration, FALSE);
    SetDlgItemInt(dialog, first + 3, c.velocity, FALSE);
}

void FillClicks(HWND dialog, const MetronomeSettings& s)
{
    FillClick(dialog, kItemBar, s.bar);
    FillClick(dialog, kItemBeat, s.beat);
}

void FillAll(HWND dialog, DialogState* st)
{
    FillPorts(dialog, st);
    FillClicks(dialog, st->settings);
    for (int i = 0; i < 3; ++i) {
        const MetronomeAccent& a = st->settings.accents[i];
        CheckDlgButton(dialog, kItemAccentOn + i, (a.beat & kAccentOff) ? BST_UNCHECKED : BST_CHECKED);
        // The low six bits hold the beat from 0, so a stored 3 shows as 4, whether or not the
        // accent is on.
        SetDlgItemInt(dialog, kItemAccentBeat + i, static_cast<UINT>((a.beat & 0x3F) + 1), FALSE);
        SetDlgItemInt(dialog, kItemAccentVelocity + i, a.velocity, FALSE);
    }
    // This option is read from the live flags, as it is not part of the settings copy.
    CheckDlgButton(dialog, kItemRecordOnly, (gMetronomeFlags.load() & kMetronomeRecordOnly) ? BST_CHECKED : BST_UNCHECKED);
}

// A number field read and held to its range, with a beep when it was outside.
SInt32 ReadNumber(HWND dialog, int item, SInt32 minimum, SInt32 maximum)
{
    return ClampWithBeep(minimum, maximum, GetDlgItemSigned(dialog, item));
}

SInt32 ReadNote(HWND dialog, int item)
{
    // A field that cannot be read passes -1 to the clamp, which beeps and gives note 0.
    if (GetDlgItemPString(dialog, item) != 0) return ClampWithBeep(0, 127, -1);
    int kind = 0;
    int pitch = ParseNoteName(gScratchString, &kind);
    // Text made only of digits is taken as a note number, so "60" means note 60 and not a note
    // name.
    if (IsAllDigits(gScratchString)) pitch = GetDlgItemSigned(dialog, item);
    return ClampWithBeep(0, 127, pitch);
}

MetronomeClick ReadClick(HWND dialog, int first)
{
    MetronomeClick c;
    // Builds a note-on status: channel 10 becomes 0x90 | 9 = 0x99.
    c.status = static_cast<UInt8>(0x90 | (ReadNumber(dialog, first, 1, 16) - 1));
    c.note = static_cast<UInt8>(ReadNote(dialog, first + 1));
    c.duration = static_cast<UInt8>(ReadNumber(dialog, first + 2, 0, 255));
    c.velocity = static_cast<UInt8>(ReadNumber(dialog, first + 3, 0, 127));
    return c;
}

void ReadAll(HWND dialog, DialogState* st)
{
    MetronomeSettings& s = st->settings;
    const LRESULT chosen = SendDlgItemMessageA(dialog, kItemPort, CB_GETCURSEL, 0, 0);
    // Without a selection the list gives a negative index, and the port stays as it was.
    if (chosen >= 0 && static_cast<size_t>(chosen) < st->ports.size()) {
        s.portKind = st->ports[static_cast<size_t>(chosen)].kind;
        s.port = st->ports[static_cast<size_t>(chosen)].port;
    }
    s.bar = ReadClick(dialog, kItemBar);
    s.beat = ReadClick(dialog, kItemBeat);
    for (int i = 0; i < 3; ++i) {
        const UInt8 beat = static_cast<UInt8>(ReadNumber(dialog, kItemAccentBeat + i, 1, 64) - 1);
        // An accent that is switched off keeps its beat number beside the off flag, so switching
        // it on again brings the beat back.
        s.accents[i].beat = static_cast<UInt8>(beat | (IsDlgButtonChecked(dialog, kItemAccentOn + i) == BST_CHECKED ? 0 : kAccentOff));
        s.accents[i].velocity = static_cast<UInt8>(ReadNumber(dialog, kItemAccentVelocity + i, 0, 127));
    }
}

// The spin steps the focused field: channels 1..16, pitches by note, accent beats 1..64, the
// other numbers 0..127.
void StepField(HWND dialog, int item, int delta)
{
    const bool pitch = item == kItemBar + 1 || item == kItemBeat + 1;
    const bool channel = item == kItemBar || item == kItemBeat;
    const bool accentBeat = item >= kItemAccentBeat && item < kItemAccentBeat + 3;
    if (pitch) {
        int kind = 0;
        GetDlgItemPString(dialog, item);
        // The field's text is parsed as a note name, stepped and written back as a name. Stepping
        // up from 127 stays at 127.
        const int v = std::clamp(ParseNoteName(gScratchString, &kind) + delta, 0, 127);
        SetNote(dialog, item, v);
        return;
    }
    const int lo = channel || accentBeat ? 1 : 0;
    const int hi = channel ? 16 : (accentBeat ? 64 : 127);
    // At either end the value just stays put, without the beep that ReadNumber gives.
    SetDlgItemInt(dialog, item, static_cast<UINT>(std::clamp(GetDlgItemSigned(dialog, item) + delta, lo, hi)), FALSE);
}

INT_PTR CALLBACK MetronomeDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: FillAll(dialog, st); return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kItemSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        StepField(dialog, st->focused, nm->iDelta);
        // A nonzero result tells the up-down control not to move its own position, so it never
        // reaches an end and keeps sending steps.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        // Remembers the last number field entered, as the target of the spin. The range 7 to 23
        // also spans the accent check boxes, 15 to 17, which have nothing to step and are left
        // out.
        if (HIWORD(wparam) == EN_SETFOCUS && item >= kItemBar && item <= kItemAccentVelocity + 2 &&
            !(item >= kItemAccentOn && item < kItemAccentOn + 3)) {
            st->focused = item;
            return TRUE;
        }
        if (item == kItemPort && HIWORD(wparam) == CBN_SELCHANGE) {
            EnableWindow(GetDlgItem(dialog, kItemAudioPort), SendDlgItemMessageA(dialog, kItemPort, CB_GETCURSEL, 0, 0) == 0);
            return TRUE;
        }
        if (item == kItemFactory) {
            // Changes only the working copy, so Cancel still undoes it. Just the port and click
            // fields are refilled, which leaves whatever was typed for the accents on screen.
            ApplyMetronomeFactorySettings(&st->settings);
            FillPorts(dialog, st);
            FillClicks(dialog, st->settings);
            return TRUE;
        }
        if (item == IDOK) {
            ReadAll(dialog, st);
            // The option goes straight into the live flags, while the settings wait for
            // RunMetronomeDialog to copy them.
            if (IsDlgButtonChecked(dialog, kItemRecordOnly) == BST_CHECKED)
                gMetronomeFlags.fetch_or(kMetronomeRecordOnly);
            else
                gMetronomeFlags.fetch_and(static_cast<UInt8>(~kMetronomeRecordOnly));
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

bool RunMetronomeDialog()
{
    DialogState st;
    st.settings = gMetronome;
    gMetronomeDialogOpen = true;
    const bool ok = RunModalDialog(582, MetronomeDialogProc, &st) == IDOK;
    gMetronomeDialogOpen = false;
    if (!ok) return false;
    // Taken before the settings are replaced, to detect a switch to or from the plug-in; such a
    // switch stops playback.
    const bool wasPlugin = IsMetronomePluginClick();
    // The timer thread reads the settings: they change under the engine lock while it runs.
    const SInt32 token = IsClockRunning() ? LockEngineBounded(&gEngineLock, 3, kEngineWaitMilliseconds) : -1;
    gMetronome = st.settings;
    // Released before the calls below, since ChooseClickRoutine takes the same lock itself.
    if (token >= 0) UnlockEngine(&gEngineLock, token);
    if (wasPlugin != IsMetronomePluginClick() && gTransportRunning) StopPlayback(0);
    UpdateMetronomeOutput();
    ChooseClickRoutine();
    return true;
}
