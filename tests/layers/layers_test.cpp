// The platform layers stand below the system: a file in platform/ includes only headers of
// platform/ (and of the operating system and libraries), never one of the system's folders.

#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace velto::test {
namespace {

bool InsideOf(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    const auto rel = file.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

TEST(Layers, PlatformIncludesNoHeaderOfTheSystemsFolders)
{
    const std::filesystem::path top = SourceDir();
    // The repository's top folders; a header named by one of them (other than platform) is the
    // system's.
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(top))
        if (entry.is_directory())
            folders.insert(entry.path().filename().string());
    ASSERT_TRUE(folders.count("platform") && folders.count("shell")) << top;

    const std::filesystem::path platform = std::filesystem::canonical(top / "platform");
    const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<std::string> offences;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(platform)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c" && ext != ".inc"))
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include))
                continue;
            const std::string path = m[2];
            const std::string first = path.substr(0, path.find('/'));
            const bool quoted = m[1] == "\"";
            // A quoted name is looked up beside the file first, then from the top folder.
            const auto beside = entry.path().parent_path() / path;
            const bool besideItself = quoted && std::filesystem::exists(beside) &&
                                      InsideOf(std::filesystem::canonical(beside), platform);
            const bool platformHeader = path.find('/') != std::string::npos && first == "platform";
            const bool systemHeader = path.find('/') != std::string::npos && folders.count(first) && !platformHeader;
            if (systemHeader || (quoted && !besideItself && !platformHeader))
                offences.push_back(std::filesystem::relative(entry.path(), platform.parent_path()).string() + ":" +
                                   std::to_string(number) + ": " + line);
        }
    }
    EXPECT_GT(files, 10);
    std::string list;
    for (const auto& o : offences)
        list += "\n  " + o;
    EXPECT_TRUE(offences.empty()) << "platform/ includes headers from outside itself:" << list;
}

}  // namespace
}  // namespace velto::test
