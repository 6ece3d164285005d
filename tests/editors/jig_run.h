#pragma once
// The jig fixture played in the whole program on a real display with a JACK server, for the tests
// of the Tracks window and the Event Editor, with the clicks and waits they share.

#include <functional>
#include <string>

#include "editors/events/EventEditor.h"
#include "editors/tracks/TracksWindow.h"
#include "platform/win32/Windows.h"
#include "songdb/SongRecords.h"
#include "tests/support/jack_note_sink.h"

namespace velto::test {

bool Key(const char* name);
// Polls a test of the program's state on its own thread.
bool Eventually(const std::function<bool()>& test, int ms = 10000);
// Clicks a screen point, with a modifier key held when one is named ("alt", "shift").
bool ClickAt(POINT p, const char* modifier);
POINT CellPoint(int track, TrackCell cell, int dx = 0);
POINT EventPoint(int row, EventColumn column);
TrackRecord* Track(int number);
std::string NameOf(int number);
// Picks an item of the pop-up that shows near a point, once it shows, by moving the pointer over
// the pop-up until that item is the highlighted one.
bool PickPopupItem(POINT near, int item);
// The index of the first enabled item of the running pop-up whose text holds `part` (-1 none),
// read on the program's thread.
int EnabledPopupItemWith(const std::string& part);
// Puts the Kars instrument of dpf-plugins-vst in a plug-in folder of the test's own and points
// the program's plug-in path at it; false when the package is not installed.
bool UseKarsPlugin();
// Clicks a Transport control.
bool ClickTransport(int control);
long SchemeRgb(int n, RGBColor fallback);
// Runs the whole program on the jig fixture with a JACK server and a listener on its outputs;
// `steps` runs once the song is loaded and the windows are on the screen.
bool RunJig(const std::function<void(NoteSink&)>& steps);
// The same with another song file (of at least 1000 ticks).
bool RunSongWithJack(const std::string& song, const std::function<void(NoteSink&)>& steps);

}  // namespace velto::test
