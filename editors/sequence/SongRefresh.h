#pragma once
// After an edit, editors ask for the windows that show the song to be painted again rather than
// drawing at once: each routine marks a window's content for repainting (when the window is
// visible), and the window framework paints it with the window's own draw routine.

struct WindowRecord;

// Marks a visible window's content (its client area) for repainting.
void InvalidateWindowContent(WindowRecord* record);
void RedrawSequenceWindow();
void RedrawTracksWindow();
void RedrawMixerWindow();
// The sequence window, and the cached lane drawing state dropped.
void RedrawSequenceWindowAndLanes();
// Every lane row's cached extent cleared and its redraw flag set.
void InvalidateLaneRows();
// The sequence window; on controller lanes the cached curve is dropped too.
void RefreshDataLanes();
