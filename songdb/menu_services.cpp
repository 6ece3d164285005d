// Least forms of the song database's menu commands (see menu_services.h).

#include "songdb/menu_services.h"

void RefreshEverySection() {}
void InsertSysExFileCommand() {}
void InsertLyricsTextFileCommand() {}
