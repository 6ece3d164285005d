// The sound device watch: a PCM node that appears or goes is reported from the watch's own
// thread, other nodes are not, a stopped watch reports nothing, and a folder that is not there
// cannot be watched.

#include "platform/winmm/WinMMControl.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::atomic<int> gChanges{0};
std::atomic<bool> gOnOtherThread{false};
std::thread::id gTestThread;

void Changed()
{
    if (std::this_thread::get_id() != gTestThread) gOnOtherThread = true;
    ++gChanges;
}

bool WaitForChanges(int count)
{
    for (int i = 0; i < 300 && gChanges.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return gChanges.load() >= count;
}

void Touch(const fs::path& p) { std::ofstream(p).put('x'); }

}  // namespace

TEST(SoundDeviceWatch, PcmNodesThatComeAndGoAreReported)
{
    gTestThread = std::this_thread::get_id();
    const fs::path folder = velto::test::TestHome() / "snd";
    fs::create_directories(folder);
    EXPECT_FALSE(velto::winmm::WatchSoundDevices(Changed, (folder / "missing").c_str()));
    ASSERT_TRUE(velto::winmm::WatchSoundDevices(Changed, folder.c_str()));

    Touch(folder / "controlC1");
    Touch(folder / "timer");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(gChanges.load(), 0) << "only PCM nodes count";

    Touch(folder / "pcmC1D0p");
    ASSERT_TRUE(WaitForChanges(1));
    EXPECT_TRUE(gOnOtherThread.load());
    fs::remove(folder / "pcmC1D0p");
    ASSERT_TRUE(WaitForChanges(2));

    ASSERT_TRUE(velto::winmm::WatchSoundDevices(nullptr));
    const int before = gChanges.load();
    Touch(folder / "pcmC2D0c");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(gChanges.load(), before) << "a stopped watch reports nothing";
}
