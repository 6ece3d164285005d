#pragma once
// The least of the notation bridge that the song model and the sequencer's windows call: the
// redraw requests of the song model, the notation editor started on first use over the
// sequencer's Notation and Lyrics windows, the Notation window's paint, scroll bar and size
// messages handed to the editor's window, and the zoom step of the Special menu. The bridge
// proper replaces this file.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinTypes.h"

// Marks the score windows for redraw (1 after a section change, 2 after an undo or a length
// change and after tracks are created). Counts the requests until the bridge exists.
void InvalidateScoreWindows(UInt8 reason);
extern UInt32 gScoreInvalidations;

// The notation module's document data, kept for the song file (null when there is none).
extern Handle gNotationDocumentData;

// Starts the notation editor on its first use: the application over the Lyrics window's port,
// then the document with its window over the Notation window's port. Later calls do nothing.
// False when the editor is not (or could not be) started; a failed start leaves nothing
// behind, and the next call tries again.
bool OpenScoreWindows(GrafPtr lyricsPort, GrafPtr notationPort);
// True once the document and its window exist.
bool IsScoreReady();
// Ends the document and the application (quitting).
void CloseScore();
// A message of the Notation window that the editor's window takes (paint, scroll bars, size);
// true when it was taken, false when the sequencer's own handling runs.
bool HandleScoreWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// One zoom step of the document's scale, in or out.
void ScoreZoom(bool in);
// The document, once the editor is ready (else none).
class CZelDoc* CurrentScoreDocument();
