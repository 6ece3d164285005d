#pragma once
// The Mixer window (window kind 6): a strip per shown main mixer channel, then the aux busses and
// the master, each with its fader, pan knob, mute and solo lights, level and pan values, meters,
// and for main channels the output port, channel, bank and program. Drawing is here and in
// MixerDrawing.cpp, mouse handling in MixerClicks.cpp, the idle task (meters, clip lights, values
// that automation playback moved), the buttons and the window's size in MixerIdle.cpp.

#include <string>

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

// ---- Drawing (MixerDrawing.cpp) ---------------------------------------------------------------------
// The whole content, on the window's port (the current port).
void DrawMixerWindow(GrafPtr port);
// One channel's strip (a main channel, an aux bus or the master), drawn now when the window is
// shown; nothing for a strip that is not visible.
void DrawStrip(UInt32 channel);
void DrawBusStrips();
void DrawStripNames();
void DrawRowLabels();
// Parts of the current channel's strip, drawn now.
void DrawFader(SInt32 value);
void DrawPanKnob();
void DrawLevelValue();
void DrawPanValue();
void DrawMuteSoloLights();
void DrawClipLight();
// A strip's meters from its displayed peaks (with `erase` the part above a lowered bar is
// restored first).
void DrawMeters(UInt32 channel, bool erase);
// The page the level, pan and switch operations address (0 main, n send n-1 to aux bus n): a
// negative page beeps and changes nothing; the title follows.
void SetMixerPage(SInt32 page);
// After a document or the set-up was loaded: the main page, shown on the page button, and the
// window redrawn.
void ResetMixerPage();
// Runs fn with each shown main channel current in turn (from the scroll position, as many as the
// window shows); the current channel is restored.
void ForEachVisibleStrip(void (*fn)(UInt32 channel));

// The window's width and scroll position as the layout takes them.
short MixerWindowWidth();
int MixerScrollPosition();

// Asks for the whole content to be drawn again.
void InvalidateMixerWindow();
void RedrawMixerStrip(UInt32 channel);
// After the current section changed: the strips' plug-in rows may say otherwise now.
void RefreshMixerPluginInstances();
// The window's content height follows its rows; the horizontal bar's range follows its strips.
void FitMixerWindowHeight();
void UpdateMixerScrollBar();  // the same as UpdateMixerScroll (WindowGeometry.h)

// ---- Mouse, buttons, scrolling and help (MixerClicks.cpp) ---------------------------------------------
// A mouse-down in the content.
SInt16 MixerClick(EventRecord* event);
// A press of one of the window's seven buttons (by index).
void MixerButton(SInt16 index);
// The horizontal bar: 20 one strip left, 21 one right, 22 a page left, 23 a page right, 129 the
// thumb's position.
void MixerScroll(SInt16 part, SInt32 thumb);
// The help tag's text for a point of the content (empty: no tag).
std::string MixerHelpTag(Point where);

// The output-layer pop-up of main channel `channel` at a screen point: the layer's port, the
// Layers dialog and "Define Output..."; true when "Define Output" should open.
bool ChooseChannelOutput(UInt32 channel, int layer, Point screen);
// Whether every strip with an audio driver, or every other one, is shown.
bool AreAllAudioStripsShown();
bool AreAllMidiStripsShown();

// The channel of the previous click (a double-click counts only on the same channel).
extern SInt32 gLastMixerClickChannel;

// ---- Idle (MixerIdle.cpp) -------------------------------------------------------------------------------
// From the application's idle routine: meters, clip lights and the values automation playback
// delivered, at most once per meter period and only while the window is shown.
void MixerIdle();
// The meter period (ticks) is worked out again at the next idle pass (after a run ends).
void ForgetMixerMeterPeriod();
// The window's height fitted to its rows (counted: undo checks that it was refitted).
extern UInt32 gMixerHeightFits;
// Switches > Float Mixer Window: the window is made again floating over the frame, or back.
void ToggleMixerFloating();
bool IsMixerFloating();
// The snapshot button drawn pressed or not.
void DrawSnapshotButton(bool pressed);

// ---- Buttons --------------------------------------------------------------------------------------------
// The window's seven buttons (ids 7012 to 7018) along its top, made from their 'CNTL' resources
// with the window.
constexpr int kMixerButtonCount = 7;
constexpr UInt16 kMixerFirstButtonId = 7012;
extern HWND gMixerButtons[kMixerButtonCount];
// The page button's menu follows the aux busses: "Main", then each bus by name.
void RefreshMixerPageMenu();
void CreateMixerButtons();
