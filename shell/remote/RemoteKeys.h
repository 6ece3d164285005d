#pragma once
// Remote keystrokes: a Keystroke event holds a computer key (virtual-key code in byte 6, scan
// code in byte 7, the key's modifier word in bytes 12 and 13: 0x0100 Ctrl, 0x0200 Shift, 0x0800
// Alt); when its trigger fires the program behaves as if the key had been pressed.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "shell/remote/RemoteEvents.h"

// The key's name: the virtual-key constant's name for the keys that have one ("VK_RETURN"),
// else the key's character, after "Shift+", "Alt+" and "Ctrl+" as held; codes of 32 or less
// are followed by their number in three places.
std::string KeystrokeName(const RemoteEvent& e);

// Waits for the next key pressed without Ctrl for the shown list's event `index`; one event
// waits at a time. The frame's key handler offers each key to CaptureRemoteKey first.
void BeginKeyCapture(size_t index);
void CancelKeyCapture();
bool IsKeyCapturePending();
// True when the key was taken (vk: virtual-key code; scan: scan code; modifiers as above).
bool CaptureRemoteKey(UInt8 vk, UInt8 scan, UInt16 modifiers);

// Plays the key of a Keystroke event: through the program's accelerators first (with the
// event's Ctrl: only the entries that need Ctrl, matched without it), else to the focus window.
void ReplayKeystroke(const RemoteEvent& e);
