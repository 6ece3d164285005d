// The platform layers stand below the system: a file in platform/ includes only headers of
// platform/ (and of the operating system and libraries), never one of the system's folders.

#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace velto::test {
namespace {

// The name of an #include line and whether it is quoted (rather than in angle brackets).
bool IncludedName(const std::string& line, std::string* name, bool* quoted)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return false;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return false;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
        return false;
    *quoted = line[at] == '"';
    const size_t end = line.find(*quoted ? '"' : '>', at + 1);
    if (end == std::string::npos)
        return false;
    *name = line.substr(at + 1, end - at - 1);
    return true;
}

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
            std::string path;
            bool quoted = false;
            if (!IncludedName(line, &path, &quoted))
                continue;
            const std::string first = path.substr(0, path.find('/'));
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
