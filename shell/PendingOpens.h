#pragma once
// Documents waiting to be opened: command lines handed over by a second start of the program
// and files dropped on the frame, opened in order once the program is ready for them.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

// A queue of open requests of a kind; OpenPendingDocuments opens them in order through the
// document opener.
struct PendingOpen {
    SInt16 kind;
    FSSpec spec;
};
void QueuePendingOpen(SInt16 kind, const FSSpec* spec);
int CountPendingOpens();
using PendingOpenProc = void (*)(const FSSpec* spec);
void SetPendingOpenProc(PendingOpenProc proc);
void OpenPendingDocuments();
