#pragma once
// Instrument definition files (".ins", plain text): the program-name sets of one output port
// written as patch lists, a controller list and the instrument that uses them, from the Program
// Names dialog's Save As....

#include <string>

#include "platform/toolbox/MacTypes.h"

// The text for the sets with names that serve the port: a "[name]" list of "n=name" lines per
// set, the controller names of the first set that has them (its favourites), and the
// instrument with its controller list and each set's bank ("Patch[bank]=" for a standard bank
// selection, else "MIDIS[hex]=" for one that turns into hex). Every line ends with a line feed.
std::string InstrumentDefinitionsText(UInt8 port, UInt8 kind);

// A set's bank selection as hex text: "F0" and its data for a SysEx, the status and data bytes
// of channel events; false when the list holds other events first or the text would reach
// `limit` characters.
bool BankSelectHex(const UInt8* list, Size size, size_t limit, std::string* hex);

// Save As... of the Program Names dialog: the Save dialog ("Save Program Names as:", the port's
// name with ".ins" proposed) and the file written for the dialog's port. When the current set
// has no names nothing happens.
void SaveInstrumentDefinitionsAs();
