// Defaults of the user-interface hooks.

#include "shell/UserInterfaceHooks.h"

#include "platform/toolbox/MacRoman.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The default dialog writes to stderr, so errors are still reported when no dialog has been
// installed.
void PrintErrorDialog(ConstStr255Param message)
{
    // Byte 0 of a Pascal string is its length and no terminator is promised, so the text is built
    // from exactly that many bytes.
    std::string text(reinterpret_cast<const char*>(message + 1), message[0]);
    std::fprintf(stderr, "Error: %s\n", MacRomanToUtf8(text).c_str());
}

// Texts of the Win32 error numbers that the platform layers produce.
struct SystemText {
    UInt32 error;
    const char* text;
};

constexpr SystemText kSystemTexts[] = {
    {2, "The file was not found."},
    {3, "The path was not found."},
    {4, "Too many files are open."},
    {5, "Access is denied."},
    {6, "The file handle is not valid."},
    {8, "There is not enough memory."},
    {17, "The file cannot be moved to another disk."},
    {19, "The disk is write-protected."},
    {31, "A device attached to the system is not working."},
    {32, "The file is in use by another program."},
    {39, "The disk is full."},
    {87, "A parameter is not valid."},
    {112, "There is not enough space on the disk."},
    {131, "A position before the start of the file was asked for."},
    {145, "The folder is not empty."},
    {183, "A file of that name exists already."},
    {206, "The file name or its path is too long."},
    {1117, "A device input or output error occurred."},
    {1392, "The file or folder is damaged and cannot be read."},
};

// An unknown number returns false and leaves the buffer as it was; a text too long for the buffer
// is cut and still terminated.
bool BuiltInSystemMessage(UInt32 error, char* text, size_t textSize)
{
    for (const auto& t : kSystemTexts)
        if (t.error == error) {
            std::snprintf(text, textSize, "%s", t.text);
            return true;
        }
    return false;
}

// Both hooks start with a default, and their setters turn null into that default, so callers need
// no null test.
ErrorDialogRunner gErrorDialog = PrintErrorDialog;
SystemMessageProc gSystemMessage = BuiltInSystemMessage;

}  // namespace

void SetErrorDialogProc(ErrorDialogRunner proc) { gErrorDialog = proc ? proc : PrintErrorDialog; }
void SetSystemMessageProc(SystemMessageProc proc) { gSystemMessage = proc ? proc : BuiltInSystemMessage; }

bool GetSystemMessageText(UInt32 error, char* text, size_t textSize)
{
    // A buffer of size 0 has no room even for the terminator.
    if (textSize == 0)
        return false;
    // Clearing first means that a hook which reports success without writing leaves an empty text,
    // which the next line counts as failure.
    std::memset(text, 0, textSize);
    return gSystemMessage(error, text, textSize) && text[0] != 0;
}

// Used by the error reporter to show a message.
void RunErrorDialog(ConstStr255Param message) { gErrorDialog(message); }
