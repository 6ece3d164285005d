#pragma once
// The central error reporter: turns a result code into its text and shows it in the modal
// "Error" dialog, or stays silent for the codes that mean cancelled or reported already.

#include "platform/toolbox/MacTypes.h"

extern SInt32 gModalDialogState;     // 0 outside modal dialogs, 1 in one, 4 while Error is up
extern SInt32 gUnsupportedAsioType;  // the ASIO sample type the audio layer cannot convert
extern Boolean gDrawingSuspended;    // while set, the idle redraw draws the Transport window only
extern Boolean gKeepDrawing;         // set around ReportError when windows must go on drawing

constexpr SInt32 kModalDialogRunning = 1;
constexpr SInt32 kErrorDialogUp = 4;

// Flags of GetErrorText.
constexpr SInt32 kErrorTextEmptyWhenNone = 1;  // no number when no text is found
constexpr SInt32 kErrorTextTableOnly = 2;      // 'SERR' 128 only, not the 'SERR' lists

void ReportError(SInt32 code);
// ReportError with the name of the file the failure is about on its own line after the text.
void ReportErrorNamingFile(SInt32 code, ConstStr255Param name);
StringPtr GetErrorText(SInt32 code, StringPtr text, SInt32 flags);
void ShowErrorAlert(ConstStr255Param text);
void ShowErrString(SInt32 code);
void ShowErrorNumber(SInt32 number, ConstStr255Param text);
void ShowInsufficientMemory(SInt32 code);
