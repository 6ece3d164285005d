#pragma once
// The Effects/Synths window: the current track's plug-in chain, one row per plug-in (its place,
// name, program and kind), and an add row; a click on a row opens the plug-in chooser for the track (the
// add row inserts next to the plug-ins already there), and a plug-in's row dragged away moves
// the plug-in (PluginDrag.h).

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

struct PluginInstance;

// What the window shows: the current track's chain, or a mixer channel's (an aux bus's, the
// master's) once that channel's chain was worked on from the Mixer; choosing another current
// track brings the track's back.
void SetEffectsTargetChannel(SInt32 channel);
SInt32 EffectsTargetChannel();  // -1 while the window shows the current track's chain
PluginInstance* EffectsShownChain();

void DrawEffectsWindow(GrafPtr port);
SInt16 EffectsWindowClick(EventRecord* event);

// The window's rows in its client area: the header's height and a row's height; the row of a
// client point (-1 the header; the chain's count is the add row).
constexpr short kEffectsHeaderHeight = 24;
constexpr short kEffectsRowHeight = 22;
// A row's bypass switch, between its place and its name (client x from the window's left).
constexpr short kEffectsBypassLeft = 22, kEffectsBypassRight = 32;
SInt32 EffectsRowAt(short y);
// A plug-in's row shows its program in a cell between the name and the kind; a click on it opens
// the program menu (PluginPrograms.h). A plug-in with an editor of its own has an Edit button
// before it, which opens that editor's window (PluginEditors.h). The columns of a row for the
// client's left and right.
struct EffectsRowLayout {
    short editorLeft, editorRight, programLeft, programRight, kindLeft;
};
EffectsRowLayout EffectsRowColumns(short left, short right);

// Asks for the window's content to be drawn again (after an undo exchanged plug-in chains, for
// one); counted for the tests.
void InvalidateEffectsWindow();
extern UInt32 gEffectsInvalidations;
