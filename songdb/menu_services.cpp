// Least forms of the song database's menu commands (see menu_services.h).

#include "songdb/menu_services.h"

void RefreshEverySection() {}
SInt32 CountLinkedAudioFiles() { return 0; }
void ExportTrackCommand() {}
void InsertSysExFileCommand() {}
void InsertLyricsTextFileCommand() {}
void RunLinksDialog() {}
