#pragma once
// The bridge between the Toolbox layer's ports and the Win32 layer's windows, regions, events
// and device contexts.

#include "platform/toolbox/quickdraw/QuickDraw.h"

struct EventRecord;

constexpr long kInitializeQTMLNoSoundFlag = 1L << 0;
constexpr long kInitializeQTMLUseGDIFlag = 1L << 1;
constexpr long kInitializeQTMLDisableDirectSound = 1L << 2;
constexpr long kInitializeQTMLUseExclusiveFullScreenModeFlag = 1L << 3;
constexpr long kInitializeQTMLDisableDDClippers = 1L << 6;
// Port association flags.
constexpr long kQTMLNoIdleEvents = 1L << 1;
constexpr long kQTMLHandlePortEvents = 1L << 2;

OSErr InitializeQTML(long flags);
void TerminateQTML();

// A colour port for a native window (an HWND): its rectangle is the window's client area, from
// (0, 0). The port lives until DestroyPortAssociation (call it before the window is destroyed).
GrafPtr CreatePortAssociation(void* hwnd, Ptr storage, long flags);
void DestroyPortAssociation(CGrafPtr port);
GrafPtr GetNativeWindowPort(const void* hwnd);
void* GetPortNativeWindow(GrafPtr port);
// The window procedure that handles a port's window (kept for the program; not called here).
void SetPortWindowProc(GrafPtr port, void* proc);

// A native region (HRGN) of a Toolbox region, in the same coordinates; the caller deletes it.
void* MacRegionToNativeRegion(RgnHandle rgn);
RgnHandle NativeRegionToMacRegion(void* hrgn);

// Converts a native message (a MSG) to an event record: mouse buttons, keys, paints and
// activation; anything else is a null event. Gives the event kind. The event message of an
// update or activate event is 0 (a port does not fit in 32 bits): take the port of the message's
// window with GetNativeWindowPort.
SInt16 NativeEventToMacEvent(void* nativeEvent, EventRecord* event);

// Lends the port's device context: a window port's is the window's client-area context, an
// offscreen world's the memory context holding its pixels. Coordinates are the context's own
// (local coordinates minus the port rectangle's top-left); the port keeps the context.
void* GetPortHDC(GrafPtr port);

// A native font (an HFONT) for the port's text settings (font, size and face), for calls on the
// lent context; the caller deletes it.
void* CreateNativeFontForPort(GrafPtr port);
