// The Switches and MIDI Messages menus (see the header).

#include "shell/SwitchesMenu.h"

#include "audio/RecordInput.h"
#include "audio/Scrub.h"
#include "editors/conductor/ConductorList.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/Tools.h"
#include "editors/tracks/TracksWindow.h"
#include "media/Overviews.h"
#include "media/TrackRegions.h"
#include "midi/MidiDevices.h"
#include "midi/Recording.h"
#include "midi/ThruRouting.h"
#include "plugins/MixerOperations.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/ErrorReporter.h"
#include "shell/FloatingWindows.h"
#include "shell/MenuBar.h"
#include "shell/MenuCommands.h"
#include "shell/Preferences.h"
#include "songdb/MixerTable.h"
#include "songdb/SelectionFilter.h"

namespace {

// Record fields of the switches that are kept as program state elsewhere.
enum : Size {
    kPrefNoteEditorQuantize = 121,  // low byte; bit 8 set: external drags are not snapped
    kPrefQuantizeMode = 125,
    kPrefEditOptions = 139,         // bit 7 edit notes in selection only
    kPrefZeroCrossing = 204,        // the byte after the machine control settings
    kPrefConstrainDragging = 233,
};
// This mask and the next pick separate bits of the same preferences byte, so a writer must change
// its own bit and keep the rest.
constexpr UInt8 kIgnoreWindowPositions = 0x80;  // of the window option byte
constexpr UInt8 kDoubleClickToEventEditor = 0x40;  // of the window option byte

// Ticks one item of a group and unticks the others. A marked value outside first to last clears
// the whole group, and a menu without a handle is skipped.
void MarkItems(SInt16 menuId, SInt16 first, SInt16 last, SInt16 marked)
{
    if (HMENU menu = MenuHandleForId(menuId))
        for (SInt16 item = first; item <= last; ++item) SetMenuItemChecked(menu, item, item == marked);
}

}  // namespace

// Reads the live program state, so it is current only after LoadSwitchOptions has run. The four
// tests below read the preferences record directly.
bool EditNotesInSelectionOnly() { return (gEditOptionBits & kEditInSelectionOnly) != 0; }
bool ConstrainNoteDragging() { return PrefU8(kPrefConstrainDragging) != 0; }
bool IgnoreWindowPositions() { return (PrefU8(kPrefWindowOptionByte) & kIgnoreWindowPositions) != 0; }
bool DoubleClickToEventEditor() { return (PrefU8(kPrefWindowOptionByte) & kDoubleClickToEventEditor) != 0; }
bool ShowAudioRegions() { return PrefU8(kPrefShowAudioRegions) != 0; }

namespace {

// Switches > Automation Record: the Mixer's Record button turns over, as if it were clicked.
void ToggleAutomationRecord()
{
    // The new state is worked out before anything changes, because both branches need it.
    const bool on = !(gMixerAutomationSwitches & 0x02);
    // BM_SETCHECK changes only the look of the button and sends no click, so MixerButton(3) must
    // follow to do the click's work.
    if (HWND button = gMixerButtons[3]) {
        SendMessageA(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        MixerButton(3);
    } else {
        // With no button to click, the bit is changed directly and the other automation switches
        // are kept.
        gMixerAutomationSwitches = static_cast<UInt8>(on ? gMixerAutomationSwitches | 0x02 : gMixerAutomationSwitches & ~0x02);
    }
}

}  // namespace

// The stored value is the mode itself, and 0 means off. With quantize mode 3 the first call stores
// 3 and the second 0; changing the mode while this is on does not alter the stored value here.
void ToggleNoteEditorQuantize() { gNoteEditorQuantize = gNoteEditorQuantize ? 0 : gQuantizeMode; }

void LoadSwitchOptions()
{
    // One word carries two settings: 0x103 gives editor quantize 3 with external drags not
    // snapped.
    const UInt32 quantize = PrefU32(kPrefNoteEditorQuantize);
    const UInt8 mode = static_cast<UInt8>(PrefU32(kPrefQuantizeMode));
    // A mode outside the submenu's four (a file that never stored one) keeps the current mode.
    if (mode >= 1 && mode <= 4) gQuantizeMode = mode;
    const UInt8 editor = static_cast<UInt8>(quantize & 0xFF);
    // Anything above 4 counts as off, so a damaged record cannot select a mode the submenu lacks.
    gNoteEditorQuantize = editor <= 4 ? editor : 0;
    // The bit is stored inverted, so a record holding 0 here leaves snapping on.
    gSnapExternalDragsToMeasures = (quantize & 0x100) ? 0 : 1;
    // The mask keeps the mode within 0 to 3, which MarkSwitchesMenu shows as items 1 to 4.
    gZeroCrossingMode = static_cast<UInt8>(PrefU8(kPrefZeroCrossing) & 3);
    // Only the one bit comes from the record; the other edit options keep their current values.
    gEditOptionBits = static_cast<UInt8>((gEditOptionBits & ~kEditInSelectionOnly) |
                                         (PrefU8(kPrefEditOptions) & kEditInSelectionOnly));
    gInputMonitoring = SoftwareAudioThruOn();
}

void StoreSwitchOptions()
{
    // The reverse of the split in LoadSwitchOptions: quantize 2 with snapping off is written as
    // 0x102.
    SetPrefU32(kPrefNoteEditorQuantize, gNoteEditorQuantize | (gSnapExternalDragsToMeasures ? 0u : 0x100u));
    SetPrefU32(kPrefQuantizeMode, gQuantizeMode);
    SetPrefU8(kPrefZeroCrossing, gZeroCrossingMode);
    // The byte is read again and merged, so its other bits survive the write.
    SetPrefU8(kPrefEditOptions, static_cast<UInt8>((PrefU8(kPrefEditOptions) & ~kEditInSelectionOnly) |
                                                   (gEditOptionBits & kEditInSelectionOnly)));
}

void DoSwitchesMenuCommand(SInt16 item)
{
    // Cases that break share the store, mark and redraw steps at the end. An unlisted item returns
    // at once and changes nothing.
    switch (item) {
    case 1: ToggleSmpteDisplay(); break;
    case 3:
        ToggleSelectionFilter();
        ChooseEditEventFilter();
        DeselectAllEventsInPanes();
        RedrawTracksWindow();
        break;
    case 6: ToggleSysExInEditor(); break;
    case 7: ToggleVelocityStems(); break;
    case 8: ToggleBendDisplay(); break;
    case 9: ToggleScrubbing(); break;
    case 10: gEditOptionBits ^= kEditInSelectionOnly; break;
    case 11: SetPrefU8(kPrefWindowOptionByte, static_cast<UInt8>(PrefU8(kPrefWindowOptionByte) ^ kDoubleClickToEventEditor)); break;
    case 12: TogglePartialTrackRecording(); break;
    case 13: ToggleAutomaticMidiThru(); break;
    case 14:
        // After a failure the common steps still run, and the check mark is taken from
        // SoftwareAudioThruOn rather than assumed to have flipped.
        if (const OSErr e = ToggleSoftwareAudioThru(); e != noErr) ReportError(e);
        break;
    case 15: SetPrefU8(kPrefConstrainDragging, ConstrainNoteDragging() ? 0 : 1); break;
    case 16: ToggleTransportFloating(); break;
    case 17: ToggleMixerFloating(); break;
    case 18: SetPrefU8(kPrefWindowOptionByte, static_cast<UInt8>(PrefU8(kPrefWindowOptionByte) ^ kIgnoreWindowPositions)); break;
    case 19: gStepEntryOptions ^= kPlayWhileStepRecording; break;
    case 20: ToggleContinuousDataBackground(); break;
    case 21: ToggleAutomationRecord(); break;
    case 24:
        SetPrefU8(kPrefShowAudioRegions, ShowAudioRegions() ? 0 : 1);
        RedrawTracksWindow();
        break;
    case 25: ToggleRegionsTieToTempo(); break;
    case 26:
        gFastAudioOverviews = !gFastAudioOverviews;
        // Overviews under way finish before large tracks are drawn from their audio.
        if (!gFastAudioOverviews) WaitWhileOverviewBusy();
        break;
    case 29: ToggleNoteEditorQuantize(); break;
    default: return;
    }
    // Several cases change only program state, which this call copies into the preferences record.
    // Cases that write the record themselves touch bytes or bits that it leaves alone.
    StoreSwitchOptions();
    MarkSwitchesMenu();
    RedrawSequenceWindow();
}

void MarkSwitchesMenu()
{
    if (HMENU switches = MenuHandleForId(kSwitchesMenuId)) {
        SetMenuItemChecked(switches, 3, IsSelectionFilterOn());
        // The item is greyed only when the filter is off and no earlier filter is remembered to
        // turn back on.
        SetMenuItemEnable(switches, 3, IsSelectionFilterOn() || gRememberedSelectionFilter != 0);
        SetMenuItemChecked(switches, 6, SysExShownInEditor());
        SetMenuItemChecked(switches, 7, VelocityStemsShown());
        SetMenuItemChecked(switches, 8, IsPitchBendDisplayed());
        SetMenuItemChecked(switches, 9, ScrubbingOn());
        SetMenuItemChecked(switches, 10, EditNotesInSelectionOnly());
        SetMenuItemChecked(switches, 11, DoubleClickToEventEditor());
        SetMenuItemChecked(switches, 14, SoftwareAudioThruOn());
        SetMenuItemChecked(switches, 19, (gStepEntryOptions & kPlayWhileStepRecording) != 0);
        SetMenuItemChecked(switches, 21, (gMixerAutomationSwitches & 0x02) != 0);
        SetMenuItemChecked(switches, 24, ShowAudioRegions());
        SetMenuItemChecked(switches, 26, gFastAudioOverviews);
        SetMenuItemChecked(switches, 15, ConstrainNoteDragging());
        SetMenuItemChecked(switches, 16, IsTransportFloating());
        SetMenuItemChecked(switches, 17, IsMixerFloating());
        SetMenuItemChecked(switches, 18, IgnoreWindowPositions());
        SetMenuItemChecked(switches, 20, ContinuousDataBackground());
        SetMenuItemChecked(switches, 25, RegionsTieToTempo());
        SetMenuItemChecked(switches, 29, gNoteEditorQuantize != 0);
    }
    // These marks lie outside the test above, so they are updated even when the Switches menu has
    // no handle.
    MarkAutomaticMidiThruItem();
    MarkPartialTrackRecordingItem();
    // The zero-crossing mode counts from 0 and menu items from 1, so mode 2 ticks item 3. The
    // quantize mode already counts from 1 and is passed unchanged.
    MarkItems(kZeroCrossingMenuId, 1, 4, static_cast<SInt16>(gZeroCrossingMode + 1));
    MarkItems(kQuantizeModeMenuId, 1, 4, gQuantizeMode);
    // Item 6 is an independent switch outside the group of 1 to 4, so it can be ticked together
    // with a mode.
    if (HMENU modes = MenuHandleForId(kQuantizeModeMenuId)) SetMenuItemChecked(modes, 6, gSnapExternalDragsToMeasures != 0);
    MarkItems(kChordTypeMenuId, 1, 10, static_cast<SInt16>(gChordType + 1));
    MarkItems(kChordEntryMenuId, 1, 4, gChordEntryMethod);
}

void DoMidiMessagesCommand(SInt16 item)
{
    static constexpr UInt8 kGmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    // The byte before 0xF7 is a checksum of the four before it: 0x40 + 0x00 + 0x7F + 0x00 = 0xBF,
    // whose low seven bits are 0x3F, and 0x80 - 0x3F = 0x41. Changing any of those four means
    // working it out again.
    static constexpr UInt8 kGsReset[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    static constexpr UInt8 kXgOn[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    struct Mode {
        SInt16 item;
        UInt8 controller, value;
    };
    // Controllers 120 to 127 are MIDI's channel-mode messages. Local control, 122, appears twice
    // because its value decides: 0 turns it off and 127 on.
    static constexpr Mode kModes[] = {{8, 120, 0},  {10, 122, 0}, {11, 122, 127}, {13, 121, 0},
                                      {15, 124, 0}, {16, 125, 0}, {17, 126, 0},   {18, 127, 0}};
    switch (item) {
    case 1: SendSysExToAllOutputs(kGmOn, sizeof kGmOn); return;
    case 3: SendSysExToAllOutputs(kGsReset, sizeof kGsReset); return;
    case 5: SendSysExToAllOutputs(kXgOn, sizeof kXgOn); return;
    case 7: MidiPanic(); return;
    default: break;
    }
    // An item without a row, such as a separator, sends nothing.
    for (const Mode& m : kModes)
        if (m.item == item) SendControllerToAllChannels(m.controller, m.value);
}
