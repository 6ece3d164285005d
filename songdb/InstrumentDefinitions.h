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

// Reads an instrument definition file's text into program-name sets for the dialog's port
// (gDialogSetPort, gDialogSetKind) with the given channel mask: each patch list becomes a set
// (a set of that name serving the port is replaced and keeps its key, so tracks that name it
// still find it), "BasedOn" lists fill their empty entries from the other list, the
// instruments give the sets their bank selections and the controller list its names, and note
// name lists become drum sets for the port. With `progress` the progress window follows the
// reading. Gives the first error (sets made before it stay); a Stop in the progress window
// ends the reading without an error.
OSErr ImportInstrumentDefinitions(const UInt8* bytes, size_t size, UInt16 mask, bool progress);

// A list or instrument name as the sets keep it: 31 characters at most, a longer name keeping
// its first 28 characters and its 31st with two check letters between them, made from its
// length and character codes, so that two long names alike in their first 28 stay apart.
std::string ShortenDefinitionName(const std::string& name);
