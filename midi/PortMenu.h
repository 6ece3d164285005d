#pragma once
// The port menu: wherever the user picks an output port (the output dialogs, the Tracks window,
// the Transport's thru field) the same flat list is offered, its sections switched on by the
// options byte. Each item stands for a port kind and port number; the routines here map an item
// to its pair and back, show the list as a pop-up or in a combo box, and give ports their
// display names.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// gPortMenuOptions, set by each caller before it builds a menu.
constexpr UInt8 kPortMenuOff = 0x01;           // the "Off" item
constexpr UInt8 kPortMenuAudio = 0x04;         // the ports of every listed audio driver
constexpr UInt8 kPortMenuMidi = 0x08;          // the MIDI output ports
constexpr UInt8 kPortMenuMovie = 0x10;         // the "Movie" item
constexpr UInt8 kPortMenuMissing = 0x20;       // with kPortMenuMidi: missing MIDI ports too
constexpr UInt8 kPortMenuPreferExtra = 0x40;   // a matching extra item wins over an audio port
constexpr UInt8 kPortMenuPlugins = 0x80;       // plug-in instruments and ReWire devices

// The option sets the dialogs use.
constexpr UInt8 kPortMenuLayers = 11;          // Off and the MIDI ports
constexpr UInt8 kPortMenuOutputRows = 142;     // rows of "Modify Outputs and Aux Busses"
constexpr UInt8 kPortMenuAudioOnly = 4;        // aux-bus output, aux and master channels
constexpr UInt8 kPortMenuMainChannel = 143;    // "Define Output" of a main channel, "Edit Port"
constexpr UInt8 kPortMenuWithMovie = 159;      // "Edit Port" on a movie track or an empty track

constexpr UInt8 kPortKindOff = 11;
constexpr UInt8 kPortKindMovie = 127;

extern UInt8 gPortMenuOptions;
// The pair FindPortMenuItem looks up and PopUpPortMenu chooses.
extern UInt8 gChosenPortKind;
extern UInt8 gChosenPort;

// Items of the menu under the current options.
int CountPortMenuItems();
// The kind, port and text of item `index` (0-based); beyond the last section kind 0, port 0 and
// "Error", and false. `name` may be null.
bool PortMenuItemToPort(int index, std::string* name, UInt8* kind, UInt8* port);
// The item of gChosenPortKind and gChosenPort.
int FindPortMenuItem();

// The menu as a pop-up at (h, v) on the screen with the current pair preselected; a choice goes
// into gChosenPortKind and gChosenPort and gives true. An empty menu beeps (unless the
// transport runs) and gives false.
bool PopUpPortMenu(short h, short v);
// The same, unless the document numbers its ports the old way.
bool ChoosePortFromMenu(short h, short v);

// A combo box of the dialog filled with the menu's texts, the item of (kind, port) selected.
void FillPortCombo(HWND dialog, int item, UInt8 kind, UInt8 port);
// The pair of the combo box's selection under the current options; false without a selection.
bool PortComboChoice(HWND dialog, int item, UInt8* kind, UInt8* port);

// Extra items, listed after every section (the Change Ports dialog's own entries).
void AddExtraPortItem(UInt8 kind, UInt8 port, const std::string& name);
int CountExtraPortItems();
void DisposeExtraPortItems();
// The extra item with gChosenPortKind and gChosenPort, or -1.
int FindExtraPortItem();

// A port's display name, in its long form (menus) or short form (channel names, cells).
std::string GetPortName(UInt8 kind, UInt8 port, bool longForm);
std::string GetPortShortName(UInt8 kind, UInt8 port);
// The text followed by the number in decimal.
std::string MakeNumberedName(const std::string& text, long number);
