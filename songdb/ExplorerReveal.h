#pragma once
// Showing a song's files in the desktop's file manager.

#include "platform/toolbox/MacFiles.h"

// Shows the file of `spec` selected in a file manager window of its folder; a window that
// already shows the folder is reused. A file that is not there is reported and gives fnfErr.
OSErr RevealFileInExplorer(const FSSpec* spec);
