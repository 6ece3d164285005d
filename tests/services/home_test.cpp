/*
 * Checks that a test process gets empty, private directories under its own home, and that a child
 * command's status and output come back.
 */
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using velto::test::TestHome;

TEST(TestHome, EachProcessGetsAnEmptyPrivateHome)
{
    const auto home = TestHome();
    ASSERT_NE(home, std::filesystem::path(std::getenv("USER") ? "/root" : "/"));
    EXPECT_NE(home.string().find("velto-test-"), std::string::npos);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(var);
        ASSERT_NE(v, nullptr) << var;
        // rfind from position 0 can match only at the start, making this a prefix test.
        EXPECT_EQ(std::filesystem::path(v).string().rfind(home.string(), 0), 0u) << var;
        struct stat st{};
        ASSERT_EQ(stat(v, &st), 0) << var;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << var;
        EXPECT_TRUE(std::filesystem::is_empty(v)) << var;
    }
}

TEST(RunCommand, ReturnsExitStatusAndOutput)
{
    std::string out;
    // Expects the decoded exit code, not a raw wait status.
    EXPECT_EQ(velto::test::RunCommand({"sh", "-c", "echo hello; exit 3"}, &out), 3);
    EXPECT_EQ(out, "hello\n");
    EXPECT_EQ(velto::test::RunCommand({"true"}), 0);
}
