#include "shell/PendingOpens.h"

#include <deque>

namespace {
std::deque<PendingOpen> gPendingOpens;
PendingOpenProc gPendingOpenProc = nullptr;
}  // namespace

void QueuePendingOpen(SInt16 kind, const FSSpec* spec)
{
    if (!spec) return;
    gPendingOpens.push_back(PendingOpen{kind, *spec});
}

int CountPendingOpens() { return static_cast<int>(gPendingOpens.size()); }
void SetPendingOpenProc(PendingOpenProc proc) { gPendingOpenProc = proc; }

void OpenPendingDocuments()
{
    while (!gPendingOpens.empty()) {
        PendingOpen p = gPendingOpens.front();
        gPendingOpens.pop_front();
        if (gPendingOpenProc) gPendingOpenProc(&p.spec);
    }
}
