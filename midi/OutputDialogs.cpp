// "Edit Port", "Define Output", "Modify Outputs and Aux Busses", and a track's output choice.

#include "midi/OutputDialogs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/AudioDriver.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "midi/MissingPorts.h"
#include "midi/MixerChannels.h"
#include "midi/OutputRouting.h"
#include "midi/PortMenu.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/ThruRouting.h"
#include "midi/undo_services.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/IntegerMath.h"
#include "shell/PopupMenu.h"
#include "shell/ResultCodes.h"
#include "songdb/DocumentFile.h"
#include "songdb/EditNotify.h"
#include "songdb/MixerTable.h"
#include "songdb/Outputs.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "plugins/MixerOperations.h"
#include "plugins/host_services.h"

// The channel FillLayerPortCombos reads when it fills the layer combos. RunLayersDialog points it
// at the edited channel for the length of the modal dialog and then puts the earlier value back.
UInt32 gLayersChannel = 0;
// The Group Outputs choices kept between uses. The low two bits hold the action (0 group, 1
// ungroup, 2 polarity), and the fade and positive bits sit beside them. A clear fade bit means
// cross fade and a clear positive bit means negative.
UInt8 gGroupOutputsFlags = kGroupOutputsFade | kGroupOutputsPositive;
// 0x40 is RowFlag(0), so at first only row 1 is switched on and the reflect choice, 0x80, is off.
UInt8 gModifyOutputsFlags = 0x40;
UInt8 gModifyOutputsRow1Kind = kPortKindMidiDevice;
UInt8 gModifyOutputsRow1Port = 0;

namespace {

constexpr SInt32 kUndoKindOutputSelect = 52;  // "Output Select"

std::string ItemText(HWND dialog, int item)
{
    char text[256] = {};
    GetDlgItemTextA(dialog, item, text, sizeof text);
    return text;
}

// The name is counted, not terminated: name[0] is the length and the text starts at name[1]. A
// length above 15 is read as 15, which keeps the copy within the 15 characters SetChannelName can
// store.
std::string ChannelName(const MixerChannel* c) { return std::string(reinterpret_cast<const char*>(c->name + 1), std::min<UInt8>(c->name[0], 15)); }

// Anything after the fifteenth character is dropped. Bytes behind a shorter new name keep their
// old contents, so readers must go by the length byte.
void SetChannelName(MixerChannel* c, const std::string& name)
{
    const size_t n = std::min<size_t>(name.size(), 15);
    c->name[0] = static_cast<UInt8>(n);
    std::memcpy(c->name + 1, name.data(), n);
}

// At least 1 even when the song header holds 0, so that the duration range 0..TicksPerQuarter()
// keeps more than one value for the spin and the clamp.
SInt32 TicksPerQuarter() { return std::max<SInt32>(gSongHeader.ppq, 1); }

// The id stored beside a layer's port. Only MIDI device ports have one; 0 stands for every other
// kind, for a missing port table and for a port number past the table.
UInt16 PortIdentity(UInt8 kind, UInt8 port)
{
    if (kind != kPortKindMidiDevice) return 0;
    MidiOutPort* table = GetMidiPortTable();
    return table && port < kMidiPortTableEntries ? PortId(table[port]) : 0;
}

// A bound track takes its port kind and port from its main channel; every track's kind follows
// its output.
void FollowChannelOutputs(void*)
{
    // This works on gCurrentTrack and ignores its argument, so it is for use as a ForEachTrack
    // callback. Only layer 0 counts: a track layered over several channels takes the port of the
    // first.
    TrackRecord* t = gCurrentTrack;
    if ((t->playFlags & kTrackBound) && gMainChannelCount > 0 && t->layerCount > 0) {
        const MixerChannel* c = MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0)));
        if (c) {
            t->portKind = c->layerPortKind[0];
            t->portChannel = c->layerPort[0];
        }
    }
    UpdateTrackOutputKind();
}

void FollowSectionOutputs(void*) { ForEachTrack(FollowChannelOutputs, nullptr); }

// Call this after a main channel's port has changed, so that the port copies held by bound tracks
// agree with it again. The walk runs between a push and a pop of the song context, and if the push
// fails no track is touched.
void TracksFollowChannels()
{
    if (PushSongContext() == noErr) {
        ForEachSectionDeep(FollowSectionOutputs, nullptr);
        PopSongContext();
    }
}

// ---------------------------------------------------------------------------------------------
// Edit Port

enum : int { kEditPortCombo = 3 };

// The port in and out of the dialog. `changed` becomes true only when OK finds a usable choice in
// the combo, and RunEditPortDialog leaves the track alone without it.
struct EditPortState {
    UInt8 kind, port, options;
    bool changed = false;
};

INT_PTR CALLBACK EditPortDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<EditPortState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    if (message == WM_INITDIALOG) {
        gPortMenuOptions = st->options;
        FillPortCombo(dialog, kEditPortCombo, st->kind, st->port);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    return EndOnOkOrCancel(dialog, wparam, [&] {
        // gPortMenuOptions is one global that every port combo here shares, so it is set to this
        // dialog's options again before the choice is read, just as it was before the combo was
        // filled.
        gPortMenuOptions = st->options;
        UInt8 kind, port;
        if (PortComboChoice(dialog, kEditPortCombo, &kind, &port)) {
            st->kind = kind;
            st->port = port;
            st->changed = true;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Define Output

enum : int {
    kDefName = 4, kDefPort = 6, kDefChannelLabel = 30, kDefChannel = 10, kDefProgram = 11, kDefLock = 12,
    kDefFromOne = 13, kDefBendRange = 16, kDefBendSpin = 17, kDefChannelSpin = 18, kDefProgramSpin = 20,
    kDefResetList = 23, kDefDepth = 25, kDefDuration = 26, kDefVibrato = 27, kDefController = 28, kDefDelta = 29,
    kDefAssignVolume = 8, kDefAssignPan = 19,
};

const char* const kResetItems[4] = {"Channel AfterTouch", "Pitch Bend", "Modulation", "Breath Control"};

// What RunDefineOutputDialog lends the dialog. As `channel` is a copy, Cancel needs no undoing.
// `focused` follows the edit field last entered, because one spin serves several fields.
struct DefineOutputState {
    MixerChannel* channel;  // a copy of the record the dialog edits
    int focus;
    bool single;
    bool busOrMaster;
    int focused = kDefName;
};

// Whether a record of the table is an aux bus or the master (their outputs are audio ports).
bool IsBusOrMaster(const MixerChannel* c)
{
    // The table holds the main channels first, then the busses and the master, so the position of
    // the pointer decides. Ask with the pointer into the table: the dialog's working copy lies
    // outside it.
    const MixerChannel* first = MixerChannelAt(0);
    return first && c >= first + gMainChannelCount && c < first + MixerRecordCount();
}

void ShowDefineOutputFields(HWND dialog, const MixerChannel* c)
{
    SetDlgItemTextA(dialog, kDefName, ChannelName(c).c_str());
    // Channels are stored from 0 and shown from 1, so a stored 9 reads as 10 here and
    // ApplyDefineOutput subtracts the 1 again.
    SetDlgItemInt(dialog, kDefChannel, c->layerChannel[0] + 1u, FALSE);
    SetDlgItemInt(dialog, kDefBendRange, c->bendRange, FALSE);
    const bool fromOne = (c->options & kChannelProgramsFromOne) != 0;
    // A stored 255 means no program. It becomes -1, which FormatProgramField shows as "--".
    const SInt16 program = c->program == 255 ? -1 : c->program;
    SetDlgItemTextA(dialog, kDefProgram, FormatProgramField(program, fromOne).c_str());
    CheckDlgButton(dialog, kDefLock, (c->options & kChannelLockNotes) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kDefFromOne, fromOne ? BST_CHECKED : BST_UNCHECKED);
    ChannelVibrato v = GetChannelVibrato(c);
    // Settings of 0 are shown as usable starting values: depth 50, a third of a quarter note (160
    // ticks at 480 per quarter) and controller 1. They only fill the fields here; the record takes
    // them when the dialog is confirmed.
    if (v.depth == 0) v.depth = 50;
    if (v.duration == 0) v.duration = static_cast<UInt16>(TicksPerQuarter() / 3);
    if (v.controller == 0) v.controller = 1;
    SetDlgItemInt(dialog, kDefDepth, v.depth, FALSE);
    SetDlgItemInt(dialog, kDefDuration, v.duration, FALSE);
    SetDlgItemInt(dialog, kDefController, v.controller, FALSE);
    SetDlgItemSigned(dialog, v.delta, kDefDelta);
    CheckDlgButton(dialog, kDefVibrato, (v.resetFlags & 0x10) ? BST_CHECKED : BST_UNCHECKED);
}

// The range the spin steps a field in.
void FieldRange(HWND dialog, int item, const MixerChannel* c, int* lo, int* hi)
{
    // The bend range is read from its field, not from the record, so the depth limit follows what
    // is typed at the moment: a range of 2 allows a depth up to 200, a range of 12 up to 1200.
    const int range = std::clamp(GetDlgItemSigned(dialog, kDefBendRange), 0, 48);
    const int p = IsDlgButtonChecked(dialog, kDefFromOne) == BST_CHECKED ? 1 : 0;
    switch (item) {
    case kDefBendRange: *lo = 0, *hi = 48; break;
    case kDefChannel: *lo = 1, *hi = GetPortChannelLimit(c->layerPortKind[0]); break;
    case kDefProgram: *lo = p, *hi = p + 127; break;
    case kDefDepth: *lo = 0, *hi = range * 100; break;
    case kDefDuration: *lo = 0, *hi = TicksPerQuarter(); break;
    case kDefController: *lo = 1, *hi = 128; break;
    case kDefDelta: *lo = -960, *hi = 960; break;
    // An empty range tells the spin handler that the field, such as the name, is not a number to
    // step; it acts only when hi is above lo.
    default: *lo = 0, *hi = 0; break;
    }
}

void ApplyDefineOutput(HWND dialog, DefineOutputState* st)
{
    // The order of the steps matters. The port is stored before the channel, whose limit depends
    // on the port kind; the numbering option before the program, which is parsed by it; and the
    // bend range before the depth, which it limits.
    MixerChannel* c = st->channel;
    ChannelVibrato v = GetChannelVibrato(c);
    // Bit 7 records that the choices were made here, so an empty selection is kept as such and not
    // replaced by the defaults at the next opening. Bits 0..3 are the list lines and bit 4 the
    // vibrato box: Pitch Bend with vibrato gives 0x80 | 0x02 | 0x10 = 0x92.
    UInt8 reset = 0x80;
    for (int i = 0; i < 4; ++i)
        if (SendDlgItemMessageA(dialog, kDefResetList, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) reset |= static_cast<UInt8>(1u << i);
    SetChannelName(c, ItemText(dialog, kDefName));
    c->bendRange = static_cast<UInt8>(ClampWithBeep(0, 48, GetDlgItemSigned(dialog, kDefBendRange)));
    UInt8 kind, port;
    // Without a usable choice in the combo, the copy keeps its port, id and layer bit together.
    // With one, the port is normalized first, so the id is made for the port that is really
    // stored.
    if (PortComboChoice(dialog, kDefPort, &kind, &port)) {
        NormalizeOutputPort(&kind, &port, c->layerChannel[0]);
        c->layerPortKind[0] = kind;
        c->layerPort[0] = port;
        c->layerPortId[0] = PortIdentity(kind, port);
        // Only bit 0, this layer's, changes: "Off" takes the first layer out of use and any other
        // kind puts it in use, while the other layers stay as they were.
        c->layerMask = static_cast<UInt8>(kind == kPortKindOff ? c->layerMask & ~1u : c->layerMask | 1u);
    }
    auto setBit = [&](UInt8 bit, int item) {
        if (IsDlgButtonChecked(dialog, item) == BST_CHECKED) c->options |= bit;
        else c->options &= static_cast<UInt8>(~bit);
    };
    setBit(kChannelLockNotes, kDefLock);
    setBit(kChannelProgramsFromOne, kDefFromOne);
    const int limit = GetPortChannelLimit(c->layerPortKind[0]);
    // The field counts from 1, so 1 is taken off before the clamp. On a port with 16 channels, a
    // typed 20 becomes 19 and is held to 15, which is shown as 16 the next time.
    c->layerChannel[0] = static_cast<UInt8>(ClampWithBeep(0, limit - 1, GetDlgItemSigned(dialog, kDefChannel) - 1));
    const SInt16 program = ParseProgramField(ItemText(dialog, kDefProgram), (c->options & kChannelProgramsFromOne) != 0);
    // "--" was parsed as -1 and goes back into the record as 255, the value for no program.
    c->program = program < 0 ? 255 : static_cast<UInt8>(program);
    v.duration = static_cast<UInt16>(ClampWithBeep(0, TicksPerQuarter(), GetDlgItemSigned(dialog, kDefDuration)));
    v.depth = static_cast<UInt16>(ClampWithBeep(0, c->bendRange * 100, GetDlgItemSigned(dialog, kDefDepth)));
    v.controller = static_cast<UInt8>(ClampWithBeep(1, 128, GetDlgItemSigned(dialog, kDefController)));
    v.delta = static_cast<SInt16>(ClampWithBeep(-960, 960, GetDlgItemSigned(dialog, kDefDelta)));
    if (IsDlgButtonChecked(dialog, kDefVibrato) == BST_CHECKED) reset |= 0x10;
    v.resetFlags = reset;
    SetChannelVibrato(c, v);
}

INT_PTR CALLBACK DefineOutputDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DefineOutputState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    MixerChannel* c = st->channel;
    // Busses and the master may play to audio ports only, while a main channel gets the wider
    // menu. The same options serve for filling the combo and for reading it on OK.
    const UInt8 options = st->busOrMaster ? kPortMenuAudioOnly : kPortMenuMainChannel;
    switch (message) {
    case WM_INITDIALOG: {
        if (!st->single) {
            SetWindowTextA(dialog, "Define Multichannel Output");
            SetDlgItemTextA(dialog, kDefChannelLabel, "Start Channel");
        }
        ChannelVibrato v = GetChannelVibrato(c);
        // Without bit 7 no choice has been stored yet. 131 is 0x83, so Channel AfterTouch (bit 0)
        // and Pitch Bend (bit 1) start selected. Only the local copy changes here.
        if (!(v.resetFlags & 0x80)) v.resetFlags = 131;
        for (int i = 0; i < 4; ++i) {
            SendDlgItemMessageA(dialog, kDefResetList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kResetItems[i]));
            SendDlgItemMessageA(dialog, kDefResetList, LB_SETSEL, (v.resetFlags >> i) & 1, i);
        }
        ShowDefineOutputFields(dialog, c);
        // The fader and knob assignments are made in the slider-assignment dialog, which is
        // not built: its two buttons stay grey rather than doing nothing.
        EnableWindow(GetDlgItem(dialog, kDefAssignVolume), FALSE);
        EnableWindow(GetDlgItem(dialog, kDefAssignPan), FALSE);
        gPortMenuOptions = options;
        FillPortCombo(dialog, kDefPort, c->layerPortKind[0], c->layerPort[0]);
        SetFocus(GetDlgItem(dialog, st->focus));
        // For WM_INITDIALOG, FALSE keeps the focus just set, while TRUE lets the dialog manager
        // put it on its default control. So FALSE is needed when the caller asked for another
        // field than the name.
        return st->focus == kDefName;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // The bend, channel and program spins have their own field. Any other spin steps the field
        // that last had the focus.
        int item = st->focused;
        if (nm->hdr.idFrom == kDefBendSpin) item = kDefBendRange;
        else if (nm->hdr.idFrom == kDefChannelSpin) item = kDefChannel;
        else if (nm->hdr.idFrom == kDefProgramSpin) item = kDefProgram;
        int lo, hi;
        FieldRange(dialog, item, c, &lo, &hi);
        if (item == kDefProgram) {
            const bool fromOne = IsDlgButtonChecked(dialog, kDefFromOne) == BST_CHECKED;
            SInt16 p = ParseProgramField(ItemText(dialog, kDefProgram), fromOne);
            // The step is done in the numbers shown and then taken back to 0..127. Counting from
            // one, a shown 10 is p = 9, and a step up gives 9 + 1 + 1 = 11, held to 1..128, less 1
            // = 10, which is shown as 11. From "--" the first step in either direction lands on
            // the lowest program.
            p = static_cast<SInt16>(std::clamp<int>(p < 0 ? 0 : p + (fromOne ? 1 : 0) + nm->iDelta, lo, hi) - (fromOne ? 1 : 0));
            SetDlgItemTextA(dialog, kDefProgram, FormatProgramField(p, fromOne).c_str());
        } else if (hi > lo) {
            SetDlgItemSigned(dialog, std::clamp(GetDlgItemSigned(dialog, item) + nm->iDelta, lo, hi), item);
        }
        // A nonzero result to UDN_DELTAPOS stops the up-down control from moving its own position.
        // The field holds the value, so the control can't run into an end of its range and stop
        // stepping.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (HIWORD(wparam) == EN_SETFOCUS) {
            st->focused = item;
            return TRUE;
        }
        if (item == kDefFromOne && HIWORD(wparam) == BN_CLICKED) {
            // The program shown again in the other numbering.
            const bool fromOne = IsDlgButtonChecked(dialog, kDefFromOne) == BST_CHECKED;
            // The text still stands in the numbering used before the click, hence !fromOne.
            // Ticking the box turns a shown 5 into program 5 and shows it as 6; "--" stays "--".
            const SInt16 p = ParseProgramField(ItemText(dialog, kDefProgram), !fromOne);
            SetDlgItemTextA(dialog, kDefProgram, FormatProgramField(p, fromOne).c_str());
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            gPortMenuOptions = options;
            ApplyDefineOutput(dialog, st);
        });
    }
    default: return FALSE;
    }
}

// ---------------------------------------------------------------------------------------------
// Modify Outputs and Aux Busses

enum : int { kModAdd = 7, kModReflect = 8, kModReplace = 32, kModAuxCount = 33, kModAuxPort = 6, kModSpin = 21 };
int RowCheck(int r) { return 9 + r; }
int RowCombo(int r) { return 3 + r; }
// Count, name and start of a row are three consecutive items, so row 0 uses 12, 13 and 14 and row
// 2 uses 18, 19 and 20. The spin follows at 21, which leaves no room for a fourth row.
int RowCount(int r) { return 12 + 3 * r; }
int RowName(int r) { return 13 + 3 * r; }
int RowStart(int r) { return 14 + 3 * r; }

// The settings kept between uses: the choice and the rows switched on in gModifyOutputsFlags,
// the first row's port in its two globals, and the rest in the master's record, which plays no
// MIDI of its own: the ports of rows 2 and 3 in its layers 1 and 2, the aux busses' output in
// layer 3, and each row's count and start channel in the channel bytes of layers 2r and 2r + 1.
struct ModifyRow {
    // `start` counts from 0 although the dialog shows it from 1. `count` is held to 0..64 when the
    // dialog is confirmed.
    UInt8 kind = kPortKindMidiDevice, port = 0, count = 0, start = 0;
    bool on = false;
};
struct ModifyOutputsSettings {
    bool reflect = false;
    ModifyRow rows[3];
    UInt8 auxKind = 0, auxPort = 0;
};

constexpr UInt8 kModifyReflect = 0x80;
// Rows 0, 1 and 2 give 0x40, 0x20 and 0x10, just below the reflect bit 0x80 in the same byte.
UInt8 RowFlag(int r) { return static_cast<UInt8>(0x40 >> r); }

// A row's port that is not here any more: the default audio output, or the first MIDI output
// while no audio driver is listed.
void KeepRowPortHere(ModifyRow* row)
{
    // A row whose port is present is left alone. When neither the default audio output nor the
    // first MIDI output exists, the row keeps the missing port.
    if (!IsPortMissing(row->kind, row->port)) return;
    UInt8 kind = static_cast<UInt8>(gAudioOutputKind), port = static_cast<UInt8>(gAudioChannelPairIndex);
    if (!IsPortMissing(kind, port)) {
        row->kind = kind, row->port = port;
    } else if (!IsPortMissing(kPortKindMidiDevice, 0)) {
        row->kind = kPortKindMidiDevice, row->port = 0;
    }
}

ModifyOutputsSettings LoadModifyOutputsSettings()
{
    // This reads the layout StoreModifyOutputsSettings writes, so the two must change together.
    // Without a master record, the counts, the starts and the ports of rows 2 and 3 stay at the
    // defaults of the structs.
    ModifyOutputsSettings s;
    s.reflect = (gModifyOutputsFlags & kModifyReflect) != 0;
    const MixerChannel* master = MixerChannelAt(MasterChannelIndex());
    for (int r = 0; r < 3; ++r) {
        ModifyRow& row = s.rows[r];
        row.on = (gModifyOutputsFlags & RowFlag(r)) != 0;
        if (r == 0) {
            row.kind = gModifyOutputsRow1Kind, row.port = gModifyOutputsRow1Port;
        } else if (master) {
            row.kind = master->layerPortKind[r], row.port = master->layerPort[r];
        }
        if (master) row.count = master->layerChannel[2 * r], row.start = master->layerChannel[2 * r + 1];
    }
    if (master) s.auxKind = master->layerPortKind[3], s.auxPort = master->layerPort[3];
    return s;
}

void StoreModifyOutputsSettings(const ModifyOutputsSettings& s)
{
    UInt8 flags = s.reflect ? kModifyReflect : 0;
    for (int r = 0; r < 3; ++r)
        if (s.rows[r].on) flags |= RowFlag(r);
    gModifyOutputsFlags = flags;
    gModifyOutputsRow1Kind = s.rows[0].kind;
    gModifyOutputsRow1Port = s.rows[0].port;
    // The globals above are written even when there is no master to hold the rest. The master is
    // looked up by index at the time of storing, because adding main channels moves it along the
    // table.
    MixerChannel* master = MixerChannelAt(MasterChannelIndex());
    if (!master) return;
    for (int r = 0; r < 3; ++r) {
        if (r > 0) {
            master->layerPortKind[r] = s.rows[r].kind;
            master->layerPort[r] = s.rows[r].port;
            master->layerPortId[r] = PortIdentity(s.rows[r].kind, s.rows[r].port);
        }
        master->layerChannel[2 * r] = s.rows[r].count;
        master->layerChannel[2 * r + 1] = s.rows[r].start;
    }
    master->layerPortKind[3] = s.auxKind;
    master->layerPort[3] = s.auxPort;
    master->layerPortId[3] = 0;
}

// What the dialog hands back. `result` is the index of the first new main channel plus 1, so that
// 0 can mean that nothing was added.
struct ModifyOutputsState {
    ModifyOutputsSettings settings;
    int focused = RowCount(0);
    SInt32 result = 0;
};

void FieldLimits(int item, const ModifyOutputsSettings& s, int* lo, int* hi)
{
    for (int r = 0; r < 3; ++r) {
        if (item == RowCount(r)) { *lo = 0, *hi = 64; return; }
        // The limit uses the row's port kind in the settings, which the combo handler updates as
        // soon as another port is chosen, so the spin follows the new port before OK.
        if (item == RowStart(r)) { *lo = 1, *hi = GetPortChannelLimit(s.rows[r].kind); return; }
    }
    *lo = 0, *hi = static_cast<int>(kMaxAuxBusCount);
}

void BeginModifyOutputsUndoTask() { BeginUndoTask(kUndoKindModifyOutputs); }

// The rows' channels after (or, replacing, instead of) the main channels; the index of the
// first added, or -1 when none was.
SInt32 AddOutputsFromSettings(const ModifyOutputsSettings& s, const std::string names[3], bool replace)
{
    // Three rows of at most 64 make at most 192 channels, which is why the sum needs more than the
    // UInt8 of a single count. Rows that are switched off keep their count but add nothing.
    UInt32 total = 0;
    for (const ModifyRow& r : s.rows)
        if (r.on) total += r.count;
    if (total == 0) return -1;
    const UInt32 start = replace ? 0 : gMainChannelCount;
    // What the old channels own is released while their records still point to it. After the
    // resize and the clearing below, nothing would lead to it any more.
    if (replace)
        for (UInt32 i = 0; i < gMainChannelCount; ++i) DisposeChannelData(MixerChannelAt(i));
    // Main channels stop at 254, and the last rows are cut short to fit: with 250 channels present
    // and 10 asked for, four are made.
    const UInt32 main = std::min<UInt32>(start + total, 254);
    if (ResizeMixerTable(static_cast<SInt16>(main)) != noErr) return -1;
    if (replace) {
        // Tracks keep pointing inside the table.
        for (UInt32 i = 0; i < main; ++i) std::memset(MixerChannelAt(i), 0, kMixerChannelSize);
    }
    UInt32 at = start;
    for (int r = 0; r < 3; ++r) {
        const ModifyRow& row = s.rows[r];
        if (!row.on) continue;
        // `at` runs on across the rows, so their channels stand one after the other in row order.
        // InitMixerChannel masks the channel: a row of 4 starting at 14 on a MIDI port gets 14,
        // 15, 0 and 1.
        for (UInt8 i = 0; i < row.count && at < main; ++i, ++at)
            InitMixerChannel(MixerChannelAt(at), static_cast<UInt8>(row.start + i), row.kind, row.port,
                             names[r].empty() ? nullptr : names[r].c_str(), PortIdentity(row.kind, row.port));
    }
    // With a full table, `at` does not move from `start`, so -1 is returned though the rows asked
    // for channels.
    return at > start ? static_cast<SInt32>(start) : -1;
}

// "Make outputs reflect current MIDI setup": the MIDI channels are made again, one for each
// channel of every MIDI port, after the audio and instrument channels, which stay as they are;
// every track stays on the port and channel it played on.
void ReflectMidiSetup()
{
    // The snapshot notes where each track plays before the channels are changed, and is applied at
    // the end when the new ones exist. If it can't be taken, nothing is changed.
    Handle snapshot = nullptr;
    if (TakeOutputSnapshot(&snapshot, 0) != noErr) return;
    UInt32 kept = 0;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        const bool stays = GetChannelAudioDriver(c) || c->layerPortKind[0] == kPortKindPlugin ||
                           c->layerPortKind[0] == kPortKindReWire;
        if (stays) {
            // The mark is cleared as well as set: a mark left on a channel that should stay would
            // have RefreshMixerRouting remove it too.
            c->switches &= static_cast<UInt8>(~kChannelRemovalMark);
            ++kept;
        } else {
            c->switches |= kChannelRemovalMark;
        }
    }
    if (kept == 0) {
        // Nothing to keep: the MIDI channels are replaced (the table is never left empty).
        MakeMixerChannelsForMidiPorts(false);
    } else {
        // Bindings are kept because the tracks are to be bound again by the snapshot. Until then,
        // a layer whose channel is gone names no channel (0xFFFF).
        RefreshMixerRouting(kChannelRemovalBit, true);
        MakeMixerChannelsForMidiPorts(true);
    }
    ApplyOutputSnapshot(snapshot, false);
}

INT_PTR CALLBACK ModifyOutputsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<ModifyOutputsState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    // Port choices go straight into these settings while the dialog is open. They belong to
    // RunModifyOutputsDialog, which drops them on Cancel, and no global or mixer record changes
    // before OK.
    ModifyOutputsSettings& s = st->settings;
    switch (message) {
    case WM_INITDIALOG: {
        CheckDlgButton(dialog, s.reflect ? kModReflect : kModAdd, BST_CHECKED);
        gPortMenuOptions = kPortMenuOutputRows;
        for (int r = 0; r < 3; ++r) {
            CheckDlgButton(dialog, RowCheck(r), s.rows[r].on ? BST_CHECKED : BST_UNCHECKED);
            FillPortCombo(dialog, RowCombo(r), s.rows[r].kind, s.rows[r].port);
            // The stored values as they are: masking them would show 33 as 1.
            SetDlgItemInt(dialog, RowCount(r), s.rows[r].count, FALSE);
            SetDlgItemInt(dialog, RowStart(r), s.rows[r].start + 1u, FALSE);
        }
        // The bus count comes from the mixer as it is now, not from the kept settings, so
        // confirming without touching the field leaves the number of busses alone.
        SetDlgItemInt(dialog, kModAuxCount, gAuxChannelCount, FALSE);
        gPortMenuOptions = kPortMenuAudioOnly;
        FillPortCombo(dialog, kModAuxPort, s.auxKind, s.auxPort);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kModSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        int lo, hi;
        FieldLimits(st->focused, s, &lo, &hi);
        SetDlgItemSigned(dialog, std::clamp(GetDlgItemSigned(dialog, st->focused) + nm->iDelta, lo, hi), st->focused);
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_SETFOCUS) {
            st->focused = item;
            return TRUE;
        }
        if (item == kModAuxPort && code == CBN_SELCHANGE) {
            gPortMenuOptions = kPortMenuAudioOnly;
            UInt8 kind, port;
            if (PortComboChoice(dialog, item, &kind, &port)) s.auxKind = kind, s.auxPort = port;
            return TRUE;
        }
        for (int r = 0; r < 3; ++r) {
            if (item != RowCombo(r) || code != CBN_SELCHANGE) continue;
            gPortMenuOptions = kPortMenuOutputRows;
            UInt8 kind, port;
            if (!PortComboChoice(dialog, item, &kind, &port)) return TRUE;
            s.rows[r].kind = kind;
            s.rows[r].port = port;
            // A newly chosen port gets a row that works at once: the start at the first unused
            // channel, the row switched on and the count at least 1. If channel index 3 is free,
            // the field shows 4. If the free channel lies at or past the port's limit, the start
            // field is left as it was.
            const UInt8 free = FirstFreeChannelOnPort(kind, port);
            if (free < GetPortChannelLimit(kind)) SetDlgItemInt(dialog, RowStart(r), free + 1u, FALSE);
            CheckDlgButton(dialog, RowCheck(r), BST_CHECKED);
            if (GetDlgItemSigned(dialog, RowCount(r)) < 1) SetDlgItemInt(dialog, RowCount(r), 1, FALSE);
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            // Playback stops before the channel table is changed. The settings are then read from
            // all the fields before the first change is made.
            StopPlayback(0);
            s.reflect = IsDlgButtonChecked(dialog, kModReflect) == BST_CHECKED;
            std::string names[3];
            for (int r = 0; r < 3; ++r) {
                ModifyRow& row = s.rows[r];
                row.on = IsDlgButtonChecked(dialog, RowCheck(r)) == BST_CHECKED;
                row.count = static_cast<UInt8>(ClampWithBeep(0, 64, GetDlgItemSigned(dialog, RowCount(r))));
                row.start = static_cast<UInt8>(ClampWithBeep(1, GetPortChannelLimit(row.kind), GetDlgItemSigned(dialog, RowStart(r))) - 1);
                names[r] = ItemText(dialog, RowName(r));
            }
            const UInt32 aux = static_cast<UInt32>(ClampWithBeep(0, static_cast<int>(kMaxAuxBusCount), GetDlgItemSigned(dialog, kModAuxCount)));
            // The undo record takes the mixer as it was, the master's kept settings included.
            DoUndoableTimeEdit(BeginModifyOutputsUndoTask);
            const UInt32 oldMain = gMainChannelCount;
            // MIDI input stays paused from here until the channels and busses are in place, so
            // nothing played in is routed through a half-changed table.
            const UInt8 input = PauseMidiInputPorts();
            if (s.reflect) {
                ReflectMidiSetup();
            } else {
                const SInt32 first = AddOutputsFromSettings(s, names, IsDlgButtonChecked(dialog, kModReplace) == BST_CHECKED);
                // The index is turned into a count from 1: a first channel at index 0 gives 1,
                // which differs from the 0 for nothing added.
                if (first >= 0) st->result = first + 1;
            }
            // The bus output is checked before it is stored and used, so the settings in the
            // master's record and the busses themselves get the same port.
            ValidateAuxOutputPort(&s.auxKind, &s.auxPort);
            StoreModifyOutputsSettings(s);
            // No instrument lives on a bus here, so none goes with one: the tracks of an
            // instrument that is not installed keep naming it.
            SetAuxBusCount(aux, s.auxKind, s.auxPort, false, 0);
            RestoreMidiInputPorts(input);
            // The layers are bound and the channel map is rebuilt only now, after the last step
            // that adds, removes or moves records.
            RebindAllChannelOutputLayers();
            RebuildMixerChannelMap();
            MarkDocumentDirty();
            FitMixerWindowHeight();
            RedrawTracksWindow();
            RedrawMixerWindow();
            if (s.reflect && gMainChannelCount != oldMain) st->result = static_cast<SInt32>(oldMain) + 1;
        });
    }
    default: return FALSE;
    }
}

// ---------------------------------------------------------------------------------------------
// Layers

enum : int { kLayerFirstCombo = 3, kLayerFirstChannel = 11, kLayerName = 33, kLayerSpin = 34 };

// The channel is held by index and looked up again for each message, so no pointer into the table
// is kept while the dialog is open. Edits go straight into the table; Cancel relies on the copy
// RunLayersDialog made.
struct LayersState {
    UInt32 index;
    int focused = kLayerFirstChannel;
};

// A channel field's value taken into its layer, held to 1..16 (with a beep outside) and shown
// again as taken.
void TakeLayerChannelField(HWND dialog, const LayersState* st, int layer)
{
    MixerChannel* c = MixerChannelAt(st->index);
    if (!c) return;
    const int item = kLayerFirstChannel + layer;
    // A typed 0 becomes -1 and is held to 0, and a typed 17 becomes 16 and is held to 15. The
    // field is then rewritten as 1 or 16, so it shows what the layer really uses.
    const UInt8 channel = static_cast<UInt8>(ClampWithBeep(0, 15, GetDlgItemSigned(dialog, item) - 1));
    SetDlgItemInt(dialog, item, channel + 1u, FALSE);
    if (channel == c->layerChannel[layer]) return;
    // SetLayerChannel is given a layer but no mixer channel and works on gCurrentChannel. The
    // global is lent to the edited channel for this one call and put back afterwards.
    const UInt32 saved = gCurrentChannel;
    gCurrentChannel = st->index;
    SetLayerChannel(layer, channel);
    gCurrentChannel = saved;
    RebuildMixerChannelMap();
}

INT_PTR CALLBACK LayersDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<LayersState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    MixerChannel* c = MixerChannelAt(st->index);
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        SetDlgItemTextA(dialog, kLayerName, ChannelName(c).c_str());
        FillLayerPortCombos(dialog, kLayerFirstCombo + kMixerLayers - 1, kPortMenuLayers);
        // Only the low four bits are shown, so a stored 16 reads as channel 1. Any value thus
        // starts inside the 1..16 these fields accept.
        for (int n = 0; n < kMixerLayers; ++n) SetDlgItemInt(dialog, kLayerFirstChannel + n, (c->layerChannel[n] & 0x0F) + 1u, FALSE);
        SetFocus(GetDlgItem(dialog, kLayerName));
        SendDlgItemMessageA(dialog, kLayerName, EM_SETSEL, 0, -1);
        // FALSE keeps the focus and the selected name set just above; TRUE would let the dialog
        // manager choose the focus.
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kLayerSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // The spin follows the field that last had the focus. The step is taken into the layer at
        // once, without waiting for the field to be left.
        const int layer = st->focused - kLayerFirstChannel;
        if (layer >= 0 && layer < kMixerLayers) {
            SetDlgItemSigned(dialog, std::clamp(GetDlgItemSigned(dialog, st->focused) + nm->iDelta, 1, 16), st->focused);
            TakeLayerChannelField(dialog, st, layer);
        }
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        const int layer = item - kLayerFirstChannel;
        if (layer >= 0 && layer < kMixerLayers) {
            if (code == EN_SETFOCUS) st->focused = item;
            // A typed channel is taken once the field is left, so that typing never beeps halfway.
            if (code == EN_KILLFOCUS) TakeLayerChannelField(dialog, st, layer);
            return TRUE;
        }
        const int comboLayer = item - kLayerFirstCombo;
        if (comboLayer >= 0 && comboLayer < kMixerLayers && code == CBN_SELCHANGE) {
            gPortMenuOptions = kPortMenuLayers;
            UInt8 kind, port;
            if (PortComboChoice(dialog, item, &kind, &port)) {
                // The new port is in effect while the dialog is still open; choosing "Off" takes
                // the layer out of use.
                SetChannelLayerPort(st->index, comboLayer, kind, port);
                RebuildMixerChannelMap();
            }
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            // Pressing Enter confirms without moving the focus, so the field being typed in may
            // not have been taken yet. Taking all of them again costs little, because an unchanged
            // channel returns early.
            for (int n = 0; n < kMixerLayers; ++n) TakeLayerChannelField(dialog, st, n);
            SetChannelName(c, ItemText(dialog, kLayerName));
        });
    }
    default: return FALSE;
    }
}

// ---------------------------------------------------------------------------------------------
// Group Outputs

enum : int { kGroupAction = 3, kGroupFade = 6, kGroupCrossFade = 7, kGroupPositive = 8, kGroupNegative = 9 };
constexpr SInt32 kUndoKindGroupings = 51;  // "Groupings"
constexpr UInt8 kGroupFadeBit = kGroupOutputsFade, kGroupPositiveBit = kGroupOutputsPositive;

void BeginGroupingsUndo() { BeginUndoTask(kUndoKindGroupings); }

int CheckedGroupAction(HWND dialog)
{
    // The three actions are consecutive items, so the offset from the first is the action number
    // kept in the flags. If none is checked, it counts as grouping.
    for (int i = 0; i < 3; ++i)
        if (IsDlgButtonChecked(dialog, kGroupAction + i) == BST_CHECKED) return i;
    return 0;
}

// The fade choice applies to grouping, the polarity choice to setting the polarity.
void EnableGroupOptions(HWND dialog)
{
    const int action = CheckedGroupAction(dialog);
    EnableWindow(GetDlgItem(dialog, kGroupFade), action == 0);
    EnableWindow(GetDlgItem(dialog, kGroupCrossFade), action == 0);
    EnableWindow(GetDlgItem(dialog, kGroupPositive), action == 2);
    EnableWindow(GetDlgItem(dialog, kGroupNegative), action == 2);
}

INT_PTR CALLBACK GroupOutputsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The dialog's whole state is the flag byte of RunGroupOutputsDialog. It is written only on
    // OK, so Cancel leaves the kept choices as they were.
    auto* flags = static_cast<UInt8*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!flags) return FALSE;
    if (message == WM_INITDIALOG) {
        // Two bits can hold 3, for which there is no button. It is shown as action 2, which
        // matches the default case that carries the choice out.
        CheckDlgButton(dialog, kGroupAction + std::min(*flags & 0x03, 2), BST_CHECKED);
        CheckDlgButton(dialog, (*flags & kGroupFadeBit) ? kGroupFade : kGroupCrossFade, BST_CHECKED);
        CheckDlgButton(dialog, (*flags & kGroupPositiveBit) ? kGroupPositive : kGroupNegative, BST_CHECKED);
        EnableGroupOptions(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int item = LOWORD(wparam);
    if (item >= kGroupAction && item < kGroupAction + 3) {
        EnableGroupOptions(dialog);
        return TRUE;
    }
    return EndOnOkOrCancel(dialog, wparam, [&] {
        // The byte is built anew from the buttons, not patched, so a fade or polarity bit from the
        // previous use can't survive. Options that are greyed for the chosen action are still read
        // and so remembered.
        UInt8 f = static_cast<UInt8>(CheckedGroupAction(dialog));
        if (IsDlgButtonChecked(dialog, kGroupFade) == BST_CHECKED) f |= kGroupFadeBit;
        if (IsDlgButtonChecked(dialog, kGroupPositive) == BST_CHECKED) f |= kGroupPositiveBit;
        *flags = f;
    });
}

void BeginOutputSelectUndo() { BeginUndoTask(kUndoKindOutputSelect); }

// Thru follows the armed tracks: when one of them (or the record track) plays elsewhere now,
// what is played in goes there too. A song read from a MIDI file has armed tracks but no
// record track.
void FollowThruAfterOutputChange(const TrackRecord* t)
{
    if (!gCurrentSection || !t) return;
    if ((t->flags & kTrackArmed) || t->number == gCurrentSection->recordTrack) RouteThruToArmedTracks();
}

// The output a track plays on: its main channel's first layer when bound, else its own port.
void TrackOutputPort(const TrackRecord* t, UInt8* kind, UInt8* port)
{
    *kind = t->portKind, *port = t->portChannel;
    // A missing layer, an empty main channel table or a missing record leaves the track's own port
    // as the answer, so both outputs are set on every path.
    if (!(t->playFlags & kTrackBound) || t->layerCount == 0 || gMainChannelCount == 0) return;
    if (const MixerChannel* c = MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0))))
        *kind = c->layerPortKind[0], *port = c->layerPort[0];
}

// The arguments of ApplyTrackOutput, which AssignTrackOutput sets just before calling it. A
// negative channel means the track's own port.
SInt32 gAssignChannel = -1;
bool gAssignAdd = false;

void ApplyTrackOutput()
{
    TrackRecord* t = gCurrentTrack;
    const UInt8 input = PauseMidiInputPorts();
    const SInt32 channel = gAssignChannel;
    // A channel chosen from the menu, or the own port, plays the events on one channel.
    t->outputOptions = static_cast<UInt16>(t->outputOptions & ~kTrackMultichannel);
    // A channel past the main channels is treated like the own port. Only the bound flag is
    // cleared; the recorded layers stay but no longer count.
    if (channel < 0 || static_cast<UInt32>(channel) >= gMainChannelCount) {
        t->playFlags &= static_cast<UInt8>(~kTrackBound);
    } else {
        // A layer entry holds the main channel in its high byte, so channel 3 is stored as 0x0300.
        // The low byte is 0.
        const UInt16 entry = static_cast<UInt16>(channel << 8);
        const MixerChannel* c = MixerChannelAt(static_cast<UInt32>(channel));
        const bool audio = c && FindAudioDriverById(c->layerPortKind[0]);
        // The channel replaces all layers unless the caller adds, the track is already bound and
        // the channel plays to no audio driver. An audio output can't become an extra layer.
        if (!gAssignAdd || audio || !(t->playFlags & kTrackBound)) {
            t->outputLayers[0] = entry;
            t->layerCount = 1;
        } else {
            // Adding works as a toggle: a channel not yet in the list is appended if a layer is
            // free, and one already there is taken out. With 0x0200, 0x0500, 0x0700, choosing
            // channel 5 leaves 0x0200, 0x0700 and a count of 2. With every layer taken, a new
            // channel changes nothing.
            const int count = std::min<int>(t->layerCount, kMixerLayers);
            int at = -1;
            for (int n = 0; n < count; ++n)
                if ((t->outputLayers[n] >> 8) == static_cast<UInt16>(channel)) at = n;
            if (at >= 0) {
                // The later layers close up; the only layer stays recorded as the first.
                for (int n = at; n + 1 < count; ++n) t->outputLayers[n] = t->outputLayers[n + 1];
                // Taking out the only layer leaves a count of 0 with the bound flag set.
                // TrackOutputPort and TrackOutputText then fall back to the own port.
                t->layerCount = static_cast<UInt8>(count - 1);
            } else if (count < kMixerLayers) {
                t->outputLayers[count] = entry;
                t->layerCount = static_cast<UInt8>(count + 1);
            }
        }
        t->playFlags |= kTrackBound;
        // The own port copies the first layer's port, so a track that is unbound later stays on
        // the port it last played to.
        if (const MixerChannel* main = MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0)))) {
            t->portKind = main->layerPortKind[0];
            t->portChannel = main->layerPort[0];
        }
    }
    RestoreMidiInputPorts(input);
    UpdateTrackOutputBinding();
    UpdateTrackOutputKind();
    NotifyTrackChangedWhilePlaying();
    NotifyTrackPlayerResumes();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string FormatProgramField(SInt16 program, bool fromOne)
{
    // Any negative number is shown as no program. Program 0 shows as "0", or as "1" when counting
    // from one.
    if (program < 0) return "--";
    return std::to_string(program + (fromOne ? 1 : 0));
}

SInt16 ParseProgramField(const std::string& text, bool fromOne)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // A leading minus sign means no program whatever follows, so "--" and "-5" both give -1. It
    // can't be used to enter a negative number.
    if (i < text.size() && text[i] == '-') return -1;
    long n = 0;
    // Reading stops at the first character that is no digit, and once the number has reached
    // 100000. The largest possible result is therefore 999999, which fits a 32-bit long.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000; ++i) n = n * 10 + (text[i] - '0');
    // The result is held to 0..127 after the numbering is taken off. Counting from one, "1" gives
    // 0, "128" gives 127 and "0" is raised to 0. An empty field also gives 0, not -1.
    return static_cast<SInt16>(std::clamp<long>(n - (fromOne ? 1 : 0), 0, 127));
}

// The vibrato settings live in reserved bytes 212..219 of the record: depth, duration and delta
// as 16-bit words, then the controller and the reset flags.
ChannelVibrato GetChannelVibrato(const MixerChannel* c)
{
    // The words are stored high byte first whatever the machine's order: 300 is the bytes 0x01,
    // 0x2C. The cast restores the sign of the delta, so 0xFF, 0xFE reads as -2.
    ChannelVibrato v{};
    const UInt8* b = c->kept212;
    v.depth = static_cast<UInt16>(b[0] << 8 | b[1]);
    v.duration = static_cast<UInt16>(b[2] << 8 | b[3]);
    v.delta = static_cast<SInt16>(b[4] << 8 | b[5]);
    v.controller = b[6];
    v.resetFlags = b[7];
    return v;
}

void SetChannelVibrato(MixerChannel* c, const ChannelVibrato& v)
{
    UInt8* b = c->kept212;
    // The order must match GetChannelVibrato byte for byte. The delta is made unsigned before its
    // high byte is shifted out, so the sign does not enter the shift.
    b[0] = static_cast<UInt8>(v.depth >> 8), b[1] = static_cast<UInt8>(v.depth);
    b[2] = static_cast<UInt8>(v.duration >> 8), b[3] = static_cast<UInt8>(v.duration);
    b[4] = static_cast<UInt8>(static_cast<UInt16>(v.delta) >> 8), b[5] = static_cast<UInt8>(v.delta);
    b[6] = v.controller;
    b[7] = v.resetFlags;
}

void SetChannelLayerPort(UInt32 index, int layer, UInt8 kind, UInt8 port)
{
    MixerChannel* c = MixerChannelAt(index);
    if (!c || layer < 0 || layer >= kMixerLayers) return;
    const UInt8 bit = static_cast<UInt8>(1u << layer);
    // The layer's bit is taken out first and put back unless the port is "Off". For layer 2 that
    // is bit 0x04; the other layers' bits pass through. The new mask is not written here but
    // handed to BindChannelOutputLayers, after the record has its new port.
    UInt8 mask = static_cast<UInt8>(c->layerMask & ~bit);
    c->layerPortKind[layer] = kind;
    c->layerPort[layer] = port;
    c->layerPortId[layer] = PortIdentity(kind, port);
    if (kind != kPortKindOff) mask |= bit;
    BindChannelOutputLayers(index, mask);
}

void RunGroupOutputsDialog()
{
    UInt8 flags = gGroupOutputsFlags;
    if (RunModalDialog(138, GroupOutputsDialogProc, &flags) != IDOK) return;
    // The choices are kept for the next use as soon as the dialog is confirmed, even if the edit
    // itself doesn't go ahead because the undo step can't be begun.
    gGroupOutputsFlags = flags;
    if (!DoUndoableTimeEdit(BeginGroupingsUndo)) return;
    switch (flags & 0x03) {
    case 0: GroupSelectedChannels(!(flags & kGroupFadeBit)); break;
    case 1: UngroupSelectedChannels(); break;
    default: SetSelectedFaderPolarity(!(flags & kGroupPositiveBit)); break;
    }
    RedrawMixerWindow();
}

void FillLayerPortCombos(HWND dialog, int lastItem, UInt8 options)
{
    const MixerChannel* c = MixerChannelAt(gLayersChannel);
    if (!c) return;
    gPortMenuOptions = options;
    for (int item = kLayerFirstCombo, n = 0; item <= lastItem && n < kMixerLayers; ++item, ++n) {
        // A layer out of use is shown as "Off" although its record may still hold a port. The
        // mask, not the port, says whether a layer plays.
        const bool used = (c->layerMask & (1u << n)) != 0;
        FillPortCombo(dialog, item, used ? c->layerPortKind[n] : kPortKindOff, used ? c->layerPort[n] : 0);
    }
}

OSErr RunLayersDialog()
{
    const UInt32 index = gCurrentChannel;
    MixerChannel* c = MixerChannelAt(index);
    // Busses and the master lie after the main channels and have no layers to edit here, so they
    // are refused like a missing channel.
    if (!c || index >= gMainChannelCount) return kAlreadyReportedErr;
    // An audio output and an instrument have one output of their own: no layers to set.
    const UInt8 kind = c->layerPortKind[0];
    if (FindAudioDriverById(kind) || kind == kPortKindPlugin || kind == kPortKindReWire) return kAlreadyReportedErr;
    MixerChannel copy;
    // The dialog changes the live record, so the whole record is saved first; Cancel puts it back,
    // name, ports, channels and mask alike.
    std::memcpy(&copy, c, sizeof copy);
    LayersState st{index};
    const UInt32 saved = gLayersChannel;
    gLayersChannel = index;
    const INT_PTR result = RunModalDialog(132, LayersDialogProc, &st);
    gLayersChannel = saved;
    // The record is looked up again, because the pointer from before the modal dialog may no
    // longer be where the table is.
    c = MixerChannelAt(index);
    if (result != IDOK) {
        // Restoring the bytes is not enough: changes made in the dialog already took effect, so
        // the layers are bound again from the old record and the map is rebuilt. Input pauses only
        // while the record is overwritten.
        const UInt8 input = PauseMidiInputPorts();
        std::memcpy(c, &copy, sizeof copy);
        RestoreMidiInputPorts(input);
        RebindChannelOutputLayers(index);
        RebuildMixerChannelMap();
        return noErr;
    }
    MarkDocumentDirty();
    RedrawMixerWindow();
    RedrawTracksWindow();
    RedrawSequenceWindow();
    return noErr;
}

void SetTrackOwnPort(UInt8 kind, UInt8 port)
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return;
    NotifyTrackChangedWhilePlaying();
    if (gTransportRunning) {
        // Held sustain on the old port is released before the track leaves it.
        const PortSendRoutine routine = TrackSendRoutine(t);
        // Sustain is controller 64, and 0 releases it. The status byte is 0xB0 with the channel in
        // its low bits, so channel index 3 is sent as 0xB3. All sixteen are released, using the
        // routine and port the track still has here.
        for (UInt8 ch = 0; ch < 16; ++ch) SendMidiMessage(routine, t->portChannel, static_cast<UInt8>(0xB0 | ch), 64, 0);
    }
    t->outputOptions = static_cast<UInt16>(t->outputOptions & ~kTrackMultichannel);
    NormalizeOutputPort(&kind, &port, t->midiChannel);
    t->portKind = kind;
    t->portChannel = port;
    SetTrackSendRoutine(t, GetPortSendRoutine(kind));
    // This comes after NormalizeOutputPort, which is given the old channel. Off an audio driver,
    // the track's own channel goes back to 0; on one, it is kept.
    if (!FindAudioDriverById(kind)) t->midiChannel = 0;
    UpdateTrackOutputKind();
    NotifyTrackPlayerResumes();
    MarkDocumentDirty();
    RedrawTracksWindow();
    RedrawMixerWindow();
}

bool RunEditPortDialog()
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return false;
    // A track of this kind has no choice of port: it is put on the movie port without a dialog,
    // and the true result lets the caller finish the assignment.
    if (t->kind == 2) {
        SetTrackOwnPort(kPortKindMovie, 0);
        return true;
    }
    // The movie port is offered only while the track holds neither events nor audio.
    const bool empty = t->eventBytes <= 0 && !t->audio.get();
    EditPortState st{t->portKind, t->portChannel, empty ? kPortMenuWithMovie : kPortMenuMainChannel};
    if (RunModalDialog(529, EditPortDialogProc, &st) != IDOK || !st.changed) return false;
    SetTrackOwnPort(st.kind, st.port);
    return true;
}

bool RunDefineOutputDialog(MixerChannel* channel, int focus, bool singleChannel)
{
    if (!channel) return false;
    MixerChannel copy;
    std::memcpy(&copy, channel, sizeof copy);
    // Whether the record is a bus or the master is asked of the caller's pointer, since the copy
    // the dialog edits lies outside the table.
    DefineOutputState st{&copy, focus, singleChannel, IsBusOrMaster(channel)};
    if (RunModalDialog(508, DefineOutputDialogProc, &st) != IDOK) return false;
    std::memcpy(channel, &copy, sizeof copy);
    const MixerChannel* first = MixerChannelAt(0);
    // Only a record inside the mixer table can be bound by index. RunMultichannelOutput passes a
    // record of its own, so it binds the channel itself once the record is in the table.
    if (first && channel >= first && channel < first + MixerRecordCount())
        BindChannelOutputLayers(static_cast<UInt32>(channel - first), channel->layerMask);
    RebuildMixerChannelMap();
    MarkDocumentDirty();
    TracksFollowChannels();
    RedrawTracksWindow();
    RedrawMixerWindow();
    return true;
}

SInt32 RunModifyOutputsDialog(UInt8 kind, UInt8 port)
{
    ModifyOutputsState st;
    ModifyOutputsSettings& s = st.settings;
    s = LoadModifyOutputsSettings();
    if (kind != kPortKindOff) {
        s.reflect = false;
        // A port given by the caller sets up one new output: a single channel on row 1, at the
        // first free channel, with the other rows and the reflect choice off. If no channel is
        // free, it starts at 0.
        s.rows[0] = {kind, port, 1, 0, true};
        const UInt8 free = FirstFreeChannelOnPort(kind, port);
        s.rows[0].start = free < 64 && free < GetPortChannelLimit(kind) ? free : 0;
        s.rows[1].on = s.rows[2].on = false;
    }
    // The busses play to the output the first of them has; a port gone meanwhile is replaced.
    if (gAuxChannelCount > 0)
        if (const MixerChannel* bus = MixerChannelAt(gMainChannelCount)) s.auxKind = bus->layerPortKind[0], s.auxPort = bus->layerPort[0];
    ValidateAuxOutputPort(&s.auxKind, &s.auxPort);
    // Ports kept from an earlier use may have gone since, so each row is checked before its combo
    // is filled, including rows that are switched off.
    for (ModifyRow& row : s.rows) KeepRowPortHere(&row);
    if (RunModalDialog(137, ModifyOutputsDialogProc, &st) != IDOK) return 0;
    return st.result;
}

void AssignTrackOutput(SInt32 channel, bool add)
{
    if (!gCurrentTrack) return;
    MarkDocumentDirty();
    // The undo step takes the track before ApplyTrackOutput changes it. Thru routing and redrawing
    // come last because they depend on the new output.
    DoUndoableEditCurrentTrack(BeginOutputSelectUndo);
    gAssignChannel = channel;
    gAssignAdd = add;
    ApplyTrackOutput();
    FollowThruAfterOutputChange(gCurrentTrack);
    RedrawTracksWindow();
    RedrawSequenceWindow();
}

std::string TrackOutputText(const TrackRecord* t)
{
    if (!t) return "";
    if ((t->playFlags & kTrackBound) && gMainChannelCount > 0 && t->layerCount > 0) {
        std::string text;
        for (int n = 0; n < std::min<int>(t->layerCount, kMixerLayers); ++n) {
            // A layer that names no channel is passed over, separator included. Channels "Piano"
            // and "Bass" with such a layer between them give "Piano, Bass".
            if (t->outputLayers[n] == 0xFFFF) continue;
            if (!text.empty()) text += ", ";
            text += ChannelName(MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, n))));
        }
        return text;
    }
    return "Port:" + GetPortShortName(t->portKind, t->portChannel);
}

bool RunMultichannelOutput()
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return false;
    // A track already on a multichannel output defines that channel again; another track gets
    // a new channel on its output, starting at its channel.
    SInt32 index = -1;
    // All the conditions must hold, not just the flag: a track that was unbound or lost its
    // channel has nothing to edit and gets a new one.
    if ((t->outputOptions & kTrackMultichannel) && (t->playFlags & kTrackBound) && t->layerCount > 0 && gMainChannelCount > 0)
        index = GetTrackMixerChannelForLayer(t, 0);
    MixerChannel record;
    if (index >= 0) {
        std::memcpy(&record, MixerChannelAt(static_cast<UInt32>(index)), sizeof record);
    } else {
        UInt8 kind, port;
        TrackOutputPort(t, &kind, &port);
        // A track without an output, or on the movie port, can't lend its port to a MIDI channel,
        // so the new channel starts on the first MIDI port.
        if (kind == kPortKindOff || kind == kPortKindMovie) kind = kPortKindMidiDevice, port = 0;
        InitMixerChannel(&record, t->midiChannel < 16 ? t->midiChannel : 0, kind, port, nullptr,
                         PortIdentity(kind, port));
    }
    // The dialog works on this local record, so the mixer and the track are still as they were
    // when the undo step is begun below.
    if (!RunDefineOutputDialog(&record, kDefName, false)) return false;
    MarkDocumentDirty();
    DoUndoableTimeEdit(BeginOutputSelectUndo);
    t = gCurrentTrack;
    if (index >= 0) {
        std::memcpy(MixerChannelAt(static_cast<UInt32>(index)), &record, sizeof record);
        BindChannelOutputLayers(static_cast<UInt32>(index), record.layerMask);
    } else {
        // A table that can't grow ends the command before the track is touched, so no track is
        // left pointing at a channel that doesn't exist.
        if (AddMixerChannel(&record) != noErr) return false;
        index = static_cast<SInt32>(gMainChannelCount) - 1;
        BindChannelOutputLayers(static_cast<UInt32>(index), record.layerMask);
    }
    const UInt8 input = PauseMidiInputPorts();
    // The channel becomes the track's one layer; index 12 is stored as 0x0C00. Unlike an
    // assignment from the menu, which clears it, this sets the multichannel flag, so the next use
    // of the command edits the same channel.
    t->outputLayers[0] = static_cast<UInt16>(index << 8);
    t->layerCount = 1;
    t->playFlags |= kTrackBound;
    t->outputOptions = static_cast<UInt16>(t->outputOptions | kTrackMultichannel);
    t->portKind = record.layerPortKind[0];
    t->portChannel = record.layerPort[0];
    RestoreMidiInputPorts(input);
    UpdateTrackOutputBinding();
    UpdateTrackOutputKind();
    NotifyTrackChangedWhilePlaying();
    NotifyTrackPlayerResumes();
    RebuildMixerChannelMap();
    FollowThruAfterOutputChange(t);
    RedrawTracksWindow();
    RedrawSequenceWindow();
    RedrawMixerWindow();
    return true;
}

bool PopUpTrackOutputMenu(short h, short v, bool add)
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return false;
    const UInt32 channels = std::min<UInt32>(gMainChannelCount, 254);
    // Items: the own port, the channels with "Edit Port..." after the sixteenth (or after all of
    // them when there are fewer than 18 items), "New Output...", "Multichannel Output...".
    const int total = static_cast<int>(channels) + 4;
    const int editAt = total >= 18 ? 17 : 1 + static_cast<int>(channels);
    BeginPopupMenu();
    AppendPopupItemC(("Port:" + GetPortShortName(t->portKind, t->portChannel)).c_str());
    // "Edit Port..." takes a place among the channels, so those at or after it move down by one.
    // With 20 channels it is item 17: channel 15 is item 16 and channel 16 is item 18.
    auto itemOfChannel = [&](UInt32 c) { return static_cast<int>(c) + 1 + (static_cast<int>(c) + 1 >= editAt ? 1 : 0); };
    for (UInt32 c = 0, item = 1; item < static_cast<UInt32>(total - 2); ++item) {
        if (static_cast<int>(item) == editAt) {
            AppendPopupItemC("Edit Port...");
            continue;
        }
        const std::string name = ChannelName(MixerChannelAt(c++));
        // A channel without a name still gets an item, since the choice is worked out from
        // positions and a skipped item would shift all later ones.
        AppendPopupItemC(name.empty() ? " " : name.c_str());
    }
    AppendPopupItemC("New Output...");
    AppendPopupItemC("Multichannel Output...");
    int current = 0;
    if ((t->playFlags & kTrackBound) && channels > 0) {
        // Every layer of the track is ticked, while the menu opens on the first layer's channel,
        // or on item 0, the own port, for an unbound track.
        for (int n = 0; n < std::min<int>(t->layerCount, kMixerLayers); ++n)
            if (t->outputLayers[n] != 0xFFFF) CheckPopupItem(itemOfChannel(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, n))));
        current = itemOfChannel(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0)));
    }
    if (!PopUpChoice(h, v, current)) return false;
    const int choice = PopupChoice();
    if (choice == total - 1) return RunMultichannelOutput();
    if (choice == total - 2) {
        const SInt32 first = RunModifyOutputsDialog(t->portKind, t->portChannel);
        // The result counts from 1, and 0 covers both Cancel and a dialog that added nothing; the
        // track then keeps its output. A new channel replaces the track's layers even when the
        // menu was opened to add one.
        if (first <= 0) return false;
        AssignTrackOutput(first - 1, false);
        return true;
    }
    if (choice == editAt) {
        if (!RunEditPortDialog()) return false;
        // The port chosen in the dialog only counts for an unbound track, so the binding is
        // dropped here.
        AssignTrackOutput(-1, false);
        return true;
    }
    if (choice == 0) {
        AssignTrackOutput(-1, false);
        return true;
    }
    // The reverse of itemOfChannel: one is taken off for the own port and one more past "Edit
    // Port...". With that at item 17, choice 18 gives channel 16. Only this path passes `add` on.
    const SInt32 channel = choice - 1 - (choice > editAt ? 1 : 0);
    AssignTrackOutput(channel, add);
    return true;
}
