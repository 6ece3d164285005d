/*
 * Turns the name in a file spec into a path and has the shell show it, reporting a missing file
 * before the shell is asked.
 */
#include "songdb/ExplorerReveal.h"

#include "platform/shell/ShellApi.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"

#include <sys/stat.h>

OSErr RevealFileInExplorer(const FSSpec* spec)
{
    if (!spec || !spec->name[0]) return paramErr;
    char path[257];
    PToCString(spec->name, path);
    struct stat st {};
    if (stat(path, &st) != 0) {
        ReportError(fnfErr);
        return fnfErr;
    }
    return ShellShowInFolder(path) ? noErr : fnfErr;
}
