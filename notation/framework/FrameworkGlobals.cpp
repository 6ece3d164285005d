/*
 * Holds the framework's shared pointers and click state. CountClick compares a click with
 * gLastMouseDown but never stores it, so that record must still hold the earlier press when it
 * runs.
 */
#include "notation/framework/FrameworkGlobals.h"

#include "notation/framework/CWindow.h"
#include "notation/framework/CZelDesktop.h"
#include "platform/win32/Windows.h"

CZelApp* gScoreApplication = nullptr;
CZelDesktop* gScoreDesktop = nullptr;
CZelClipboard* gClipboard = nullptr;
CBureaucrat* gCommandTarget = nullptr;
CDecorator* gDecorator = nullptr;
CError* gError = nullptr;
SInt32 gIdleWait = 0;
EventRecord gLastMouseDown{};
EventRecord gLastMouseUp{};
ThinkCView* gLastViewClicked = nullptr;
SInt16 gClickCount = 0;

void CountClick(ThinkCView* view, const EventRecord& event)
{
    // The system's double-click time is in milliseconds; events count ticks of 1/60 second.
    UInt32 doubleClickTicks = GetDoubleClickTime() * 60 / 1000;
    // A setting of 500 ms gives 30 ticks, so a gap of 29 counts as a repeat and 30 starts again.
    if (view && view == gLastViewClicked && event.when - gLastMouseDown.when < doubleClickTicks &&
        view->IsNearLastClick(gLastMouseDown.where, event.where)) {
        ++gClickCount;
        return;
    }
    gLastViewClicked = view;
    gClickCount = 1;
}
