// The main of every test executable: each test process gets its own empty home folder, so that
// preferences, data folders and sockets of one test never meet another's or the user's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TestHomeEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velto-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        home_ = tmpl;
        setenv("HOME", home_.c_str(), 1);
        for (auto [var, sub] : {std::pair{"XDG_CONFIG_HOME", ".config"},
                                std::pair{"XDG_DATA_HOME", ".local/share"},
                                std::pair{"XDG_CACHE_HOME", ".cache"},
                                std::pair{"XDG_RUNTIME_DIR", "run"}}) {
            std::filesystem::path p = home_ / sub;
            std::filesystem::create_directories(p);
            chmod(p.c_str(), 0700);
            setenv(var, p.c_str(), 1);
        }
        // Plug-ins are looked for in the test's home only, so that the machine's plug-ins are
        // not loaded by every program a test starts; a test that plays them names their folder.
        setenv("VST_PATH", (home_ / ".vst").c_str(), 1);
        setenv("CLAP_PATH", (home_ / ".clap").c_str(), 1);
        // Without a session bus the display library's D-Bus client would start one by forking
        // this threaded process, and the child can stop for ever on a lock another thread held
        // (the sanitizers' allocator), leaving the test waiting on it. A bus address where no bus
        // listens makes every D-Bus client give up at once instead.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_ / "run" / "no-session-bus").string()).c_str(), 1);
    }
    void TearDown() override
    {
        if (!home_.empty() && !std::getenv("VELTO_KEEP_TEST_HOME")) {
            std::error_code ec;
            std::filesystem::remove_all(home_, ec);
        }
    }

private:
    std::filesystem::path home_;
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    testing::AddGlobalTestEnvironment(new TestHomeEnvironment);
    return RUN_ALL_TESTS();
}
