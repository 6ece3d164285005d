#pragma once
// Services that some tests need: a private home folder, a JACK server with the dummy backend and
// an Xvfb display. Each service is started by the test that needs it and stopped by its own
// process id when the object goes away, so parallel test processes never share one.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

#include "platform/toolbox/MacFiles.h"

struct _jack_client;

namespace velto::test {

// The folder this test process uses as HOME (set up by the test main before any test runs).
std::filesystem::path TestHome();

// The repository's top folder and the folder of the built executables.
std::filesystem::path SourceDir();
std::filesystem::path BinDir();

// A path below tests/fixtures.
std::filesystem::path Fixture(const std::string& relative);
// A file spec of a path (its UTF-8 text as the name), as the file layer takes one.
FSSpec SpecOf(const std::filesystem::path& path);

// Writes a Standard MIDI File of format 0 with one track (`track`: the track chunk's events,
// its end included) at `ppq` ticks a quarter as NAME in the test's home; gives its path.
std::filesystem::path WriteOneTrackMidiFile(const std::string& name, int ppq, const std::vector<unsigned char>& track);

class JackServer {
public:
    // Starts `jackd -n NAME -d dummy` and waits until a client can connect. The server's name is
    // put into JACK_DEFAULT_SERVER, so clients opened by this process find it.
    explicit JackServer(unsigned sampleRate = 48000, unsigned period = 256);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return pid_ > 0; }
    // Why the server is not running (with what jackd printed), for a test's failure message.
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }
    unsigned sampleRate() const { return sampleRate_; }
    unsigned period() const { return period_; }

private:
    pid_t pid_ = -1;
    ::_jack_client* probe_ = nullptr;  // connected while the server runs
    int nameLock_ = -1;  // holds the server's name while it runs
    std::string name_;
    std::string failure_;
    unsigned sampleRate_;
    unsigned period_;
};

class XvfbDisplay {
public:
    // Starts Xvfb on a free display number and puts it into DISPLAY.
    explicit XvfbDisplay(int width = 1280, int height = 800);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A child process that runs `hold` (opening a file, say) and then waits until the object goes
// away, when it is killed by its process id. succeeded() is what `hold` gave.
class HeldInChild {
public:
    explicit HeldInChild(const std::function<bool()>& hold);
    ~HeldInChild();
    HeldInChild(const HeldInChild&) = delete;
    HeldInChild& operator=(const HeldInChild&) = delete;

    bool succeeded() const { return succeeded_; }
    // Ends the child now.
    void End();

private:
    pid_t pid_ = -1;
    bool succeeded_ = false;
};

// Runs a command (argv style, no shell) and returns its exit status; output goes to `out` when
// given.
int RunCommand(const std::vector<std::string>& argv, std::string* out = nullptr);

}  // namespace velto::test
