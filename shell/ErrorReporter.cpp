// The error reporter and its text sources: the 'SERR' 128 code table, the 'SERR' lists of code
// ranges, the program's messages in 'STR#' 505 and the system's texts for Win32 errors.

#include "shell/ErrorReporter.h"

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacTextUtils.h"
#include "shell/GuardedMemory.h"
#include "shell/PStrings.h"
#include "shell/ResourceAccess.h"
#include "shell/ResultCodes.h"
#include "shell/PlatformUtilities.h"
#include "shell/ProgressWindow.h"
#include "shell/UserInterfaceHooks.h"

#include <cstdio>
#include <cstring>

void RunErrorDialog(ConstStr255Param message);  // UserInterfaceHooks.cpp

SInt32 gModalDialogState = 0;
SInt32 gUnsupportedAsioType = 0;
Boolean gDrawingSuspended = false;
Boolean gKeepDrawing = false;

namespace {

constexpr UInt32 kUpdateMask = 0x40;

bool SystemText(SInt32 code, StringPtr out)
{
    if (code <= kPlatformErrorBase)
        return false;
    char text[256];
    if (!GetSystemMessageText(static_cast<UInt32>(code - kPlatformErrorBase), text, sizeof text))
        return false;
    CToPString(text, out);
    return out[0] != 0;
}

// Copies the NUL-terminated text at `offset` of a handle, at most 255 characters and never
// beyond the handle.
void CopyTableText(Handle table, Size offset, StringPtr out)
{
    out[0] = 0;
    Size size = GetHandleSize(table);
    if (offset < 0 || offset >= size)
        return;
    const UInt8* p = reinterpret_cast<const UInt8*>(*table);
    Size n = 0;
    while (offset + n < size && p[offset + n] != 0 && n < 255)
        ++n;
    std::memcpy(out + 1, p + offset, static_cast<size_t>(n));
    out[0] = static_cast<unsigned char>(n);
}

bool SearchTable(Handle table, SInt32 code, StringPtr out)
{
    Size size = GetHandleSize(table);
    if (size < 4)
        return false;
    SInt16 count;
    std::memcpy(&count, *table, 2);
    for (SInt64 i = 0; i < count && 8 + 4 * i <= size; ++i) {
        SInt16 entryCode, offset;
        std::memcpy(&entryCode, *table + 4 + 4 * i, 2);
        std::memcpy(&offset, *table + 6 + 4 * i, 2);
        if (entryCode == code) {
            CopyTableText(table, offset, out);
            return true;
        }
    }
    return false;
}

// The 'SERR' lists with a negative id L hold the texts of codes L to L+n-1. They are walked
// by index without loading, and each is then loaded through the noting wrapper, so that its
// filter converts it as a list rather than as the code table.
void SearchLists(SInt32 code, StringPtr out)
{
    const ResType serr = FourCharCode("SERR");
    SInt16 lists = CountResources(serr);
    for (SInt16 i = 1; i <= lists; ++i) {
        SetResLoad(false);
        Handle any = GetIndResource(serr, i);
        SetResLoad(true);
        if (!any)
            continue;
        ResID id = 0;
        ResType type = 0;
        GetResInfo(any, &id, &type, nullptr);
        if (id >= 0)
            continue;
        Handle list = GetResourceNoted(serr, id);
        if (!list || !*list || GetHandleSize(list) < 2)
            continue;
        UInt16 n;
        std::memcpy(&n, *list, 2);
        if (code < id || code > static_cast<SInt32>(id) + n - 1)
            continue;
        Str255 item;
        GetListString(list, item, static_cast<int>(code - id));
        AppendPString(out, item);
        return;
    }
}

}  // namespace

StringPtr GetErrorText(SInt32 code, StringPtr text, SInt32 flags)
{
    text[0] = 0;
    Handle table = GetResourceNoted(FourCharCode("SERR"), kErrorCodeTableId);
    if (!table || !*table) {
        GetIndString(text, kMiscStringListId, kMiscOutOfMemoryItem);
        return text;
    }
    if (SearchTable(table, code, text))
        flags |= kErrorTextTableOnly;
    if (!(flags & kErrorTextTableOnly) && text[0] == 0)
        SearchLists(code, text);
    if (text[0] == 0)
        SystemText(code, text);
    if (text[0] == 0 && !(flags & kErrorTextEmptyWhenNone)) {
        NumToString(code, text);
        AppendPStringChar(text, '\r');
    }
    return text;
}

void ShowErrorAlert(ConstStr255Param text)
{
    if (gModalDialogState == kErrorDialogUp) {
        SoundBeep(5);
        return;
    }
    Str255 message;
    CopyPString(message, text);
    Boolean suspended = gDrawingSuspended;
    if (!suspended)
        PumpMessagesKeepEvent(kUpdateMask);
    gDrawingSuspended = !gKeepDrawing;
    SInt32 savedState = gModalDialogState;
    gModalDialogState = kErrorDialogUp;
    RunErrorDialog(message);
    gModalDialogState = savedState;
    gDrawingSuspended = suspended;
}

void ShowErrString(SInt32 code)
{
    GetIndString(gScratchString, kErrorMessageListId, static_cast<SInt16>(code + 1));
    ShowErrorAlert(gScratchString);
}

void ShowErrorNumber(SInt32 number, ConstStr255Param text)
{
    ShowArrowCursor();
    Str255 copy;
    CopyPString(copy, text);  // the text may be gScratchString itself
    CopyPString(gScratchString, copy);
    Str255 blanks;
    CToPString("    ", blanks);
    AppendPString(gScratchString, blanks);
    Str255 digits;
    NumToString(number, digits);
    AppendPString(gScratchString, digits);
    ShowErrorAlert(gScratchString);
}

void ShowInsufficientMemory(SInt32 code)
{
    gLowMemoryFlag = 1;
    Str255 text;
    CToPString(" Insufficient Memory", text);
    ShowErrorNumber(code, text);
}

namespace {

// The text ReportError shows for a code; false for the codes nobody is shown.
bool ReportText(SInt32 code, StringPtr text)
{
    text[0] = 0;
    // A code whose own source has no text (an empty message item, a system error the table of
    // system texts lacks) takes its text, or at least its number, from the code table.
    if (code > kPlatformErrorBase) {
        if (!SystemText(code, text))
            GetErrorText(code, text, 0);
        return true;
    }
    if (code >= kFirstProgramMessage && code <= kLastProgramMessage) {
        GetIndString(text, kErrorMessageListId, static_cast<SInt16>(code + 1));
        if (text[0] != 0)
            return true;
    }
    if (code == kAlreadyReportedErr || code == kProgressCancelledErr || code == userCanceledErr)
        return false;
    if (code == kPathTooLongErr) {
        CToPString("Path Too Long!", text);
        return true;
    }
    if (code == kUnsupportedAsioTypeErr && gUnsupportedAsioType != 0) {
        char message[64];
        std::snprintf(message, sizeof message, "Error: ASIO Type %d Unsupported!", static_cast<int>(gUnsupportedAsioType));
        gUnsupportedAsioType = 0;
        CToPString(message, text);
        return true;
    }
    GetErrorText(code, text, 0);
    return true;
}

}  // namespace

void ReportError(SInt32 code)
{
    if (code == memFullErr) {
        ShowInsufficientMemory(memFullErr);
        return;
    }
    Str255 text;
    if (ReportText(code, text))
        ShowErrorAlert(text);
}

void ReportErrorNamingFile(SInt32 code, ConstStr255Param name)
{
    if (!name || name[0] == 0) {
        ReportError(code);
        return;
    }
    Str255 text;
    if (code == memFullErr) {
        gLowMemoryFlag = 1;
        CToPString(" Insufficient Memory    ", text);
        Str255 digits;
        NumToString(code, digits);
        AppendPString(text, digits);
    } else if (!ReportText(code, text)) {
        return;
    }
    // A text that ends in a line break (the number of a code without a text) loses it: the name
    // follows on a line of its own after an empty one, as in the other alerts that name a file.
    while (text[0] && (text[text[0]] == '\r' || text[text[0]] == '\n'))
        --text[0];
    Str255 breaks;
    CToPString("\n\n", breaks);
    AppendPString(text, breaks);
    AppendPString(text, name);
    ShowErrorAlert(text);
}

Handle NewHandleOrReport(Size size)
{
    gMemError = noErr;
    Handle h = NewHandleClear(size);
    if (!h) {
        gMemError = RecentMemError();
        ReportError(gMemError);
    }
    return h;
}
