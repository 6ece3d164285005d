#pragma once
// The notation framework's globals, set at notation start-up by the application. They are
// plain pointers: the application owns the objects behind them.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"

class CBureaucrat;
class CDecorator;
class CError;
class CZelApp;
class CZelClipboard;
class CZelDesktop;
class ThinkCView;

extern CZelApp* gScoreApplication;   // also the first command target
extern CZelDesktop* gScoreDesktop;   // the desktop view that holds the windows
extern CZelClipboard* gClipboard;
extern CBureaucrat* gCommandTarget;  // the current command target
extern CDecorator* gDecorator;
extern CError* gError;
// The longest time in ticks that the idle loop may wait before the next idle call; recomputed
// by the application at every idle pass and cleared whenever the command target changes or a
// director activates.
extern SInt32 gIdleWait;
extern EventRecord gLastMouseDown;
extern EventRecord gLastMouseUp;
extern ThinkCView* gLastViewClicked;
extern SInt16 gClickCount;

// Counts a click that reached a view: a second click on the same view within the double-click
// time and near the last one raises the count; any other click starts it again at 1.
void CountClick(ThinkCView* view, const EventRecord& event);
