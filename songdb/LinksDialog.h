#pragma once
// File > Links...: the audio and movie files the song refers to, with their lock state, path and
// number of references; the selected file's details, and its replacement by a file of the same
// format, its renaming on disk and its showing in the file manager.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"

// The table entries the dialog lists, in table order: entries of kind 0 or 1 with an alias, and
// movie references.
std::vector<UInt32> LinkedAudioFileEntries();
// The number of linked entries (the menu item is grey without any).
SInt32 CountLinkedAudioFiles();
// Runs the dialog when the song has linked files.
void RunLinksDialog();

// A byte count as the dialog shows it: whole mebibytes and tenths with "MB" above 1,048,576,
// whole kibibytes with "KB" above 1,024, else the plain number.
std::string FormatByteSize(UInt64 bytes);

// The warning shown when a chosen file cannot replace an entry's file.
std::string ReplacementWarning(double oldRate, int oldBits, int oldChannels, double newRate, int newBits,
                               int newChannels);
