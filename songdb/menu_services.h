#pragma once
// The least of the song database's menu commands: the File menu's writers and inserters. Each does nothing yet; the song database proper replaces this file.

#include "platform/toolbox/MacTypes.h"

// Brings every section up to date after the tracks' kinds changed.
void RefreshEverySection();
// The File menu's inserters: a SysEx file or a lyrics text file into the current track.
void InsertSysExFileCommand();
void InsertLyricsTextFileCommand();
