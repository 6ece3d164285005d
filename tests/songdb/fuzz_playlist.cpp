// Any bytes as a playlist: the reader gives either an error and nothing, or entries that are all
// UTF-8 without zero bytes; a list of those entries written as a playlist reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "media/JukeboxList.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "songdb/DocumentFile.h"
#include "songdb/Playlists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> sources;
    if (ReadPlaylistEntries(text, &sources) != noErr) {
        if (!sources.empty()) std::abort();
        return 0;
    }
    JukeboxList list;
    for (const std::string& s : sources) {
        if (s.find('\0') != std::string::npos) std::abort();
        if (IsPlaylistText(s)) AddJukeboxEntry(list, -1, JukeboxEntry{s});
    }
    FSSpec spec{};
    toolbox::SpecFromPath("/tmp/fuzz & list.wpl", &spec);
    std::vector<UInt8> bytes;
    OpenDocumentMemoryForWrite(&bytes);
    const OSErr written = WritePlaylist(&spec, list, EntryCount(list));
    CloseDocumentFile();
    if (written != noErr) std::abort();
    std::vector<std::string> back;
    if (ReadPlaylistEntries(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &back) != noErr)
        std::abort();
    if (back.size() != list.entries.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i] != list.entries[i].path) std::abort();
    return 0;
}
