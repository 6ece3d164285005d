#pragma once
// The least of the plug-in host and mixer that the shell calls: the Mixer, Plug-Ins and
// Effects/Synths windows, the periodic work, and the database and cache writes at quit. The
// plug-in host proper replaces this file.

#include "platform/toolbox/MacEvents.h"
#include "platform/win32/Windows.h"

void DrawMixerWindow(HDC dc, const RECT* client);
void DrawPluginsWindow(HDC dc, const RECT* client);
void DrawEffectsWindow(HDC dc, const RECT* client);
SInt16 MixerClick(EventRecord* event);
SInt16 PluginsWindowClick(EventRecord* event);
// False when the window belongs to no plug-in editor.
bool PluginEditorActivation(HWND window, bool activate);
void PluginHostIdle();
void MixerIdle();
extern bool gPluginDatabaseLoaded;
void LoadPluginDatabase();
void WritePluginDatabase();
void WritePluginInfoCache();
void StopReWireHost(SInt16 how);
