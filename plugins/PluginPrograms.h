#pragma once
// A plug-in's programs: the factory programs read from the plug-in and the additional programs
// made from preset files, shown together in the program menu of an insert; a chosen program is
// applied by program change, by chunk, by loading a referenced bank file or by setting every
// parameter. The current program (PluginInstance::currentProgram) counts in the merged list:
// the factory programs first, then the additional ones; -1 none.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "plugins/ProgramBank.h"

struct PluginInstance;

// Builds the factory programs (once, or again with rebuild; with namesOnly, and for plug-ins
// that keep their programs as chunks, only their names) and, with scanPresets, the additional
// programs from the preset files (PresetFiles.h). With select, the plug-in's current program
// becomes the current one.
void BuildPluginPrograms(PluginInstance* instance, bool select, bool rebuild, bool scanPresets, bool namesOnly);
// Reads the factory names again (after the plug-in renamed its programs).
void RebuildPluginPrograms(PluginInstance* instance);

// The factory programs followed by the additional ones.
ProgramBank MergedProgramList(const PluginInstance* instance);
// The plug-in's program count, or when it reports one or none, the merged list's.
SInt32 ProgramCount(PluginInstance* instance);
// The current program's name ("" none).
std::string CurrentProgramName(const PluginInstance* instance);
// The name an insert's program cell shows: the current program's, or while the programs have not
// been read yet, the name the plug-in gives the program it plays.
std::string ShownProgramName(PluginInstance* instance);

// Applies the program at `index` of the merged list: the way a menu choice does when fromMenu
// (a factory program is set by its number), with its values when setValues. 0, or the error of
// a referenced bank file that cannot be read (the program stays as it was).
OSErr ApplyProgram(PluginInstance* instance, SInt32 index, bool fromMenu, bool setValues);
// Applies a program of the merged list as documents and remote control do.
OSErr SelectPluginProgram(PluginInstance* instance, SInt32 index);

// The record with the plug-in's current values (and its chunk when it keeps its state in
// chunks), named as the record.
PluginProgram CapturePluginProgram(PluginInstance* instance, const PluginProgram& record);
// Puts the plug-in's chunk (its program's, or its whole bank's) into the program; false when it
// gives none.
bool StoreCurrentChunk(PluginInstance* instance, PluginProgram* program, bool wholeBank);
// An additional program of the same name (ignoring case) is replaced, else the program is
// appended; it becomes the current program.
void ReplaceOrAddPreset(PluginInstance* instance, PluginProgram program);
// Compares the first four and the last four factory names with the plug-in's and reads the
// names again when any differs; true when they differed.
bool ProgramNamesChanged(PluginInstance* instance);

// A parameter changed from the program's controls: it is set, and no program is current any
// more.
void ParameterEdited(PluginInstance* instance, int parameter, float value);

// Saves the current program (bank false) or the factory programs (bank true) as a preset file,
// and lists it among the additional programs. 0 or the writer's error.
OSErr SavePluginPreset(PluginInstance* instance, const std::string& path, bool bank);

// The program menu of an insert, at a screen point: the save items, the factory programs and
// the additional programs, the current one ticked. True when a program was applied.
bool ProgramMenu(PluginInstance* instance, short h, short v);
