// What a drag carries (the CF_HDROP list, private entries and their text, the data object and
// the drop source) and what a drop target makes of it (the formats a window takes, the effect
// and the files queued for opening).

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/toolbox/MacFiles.h"
#include "shell/DragSource.h"
#include "shell/DropTarget.h"
#include "shell/PendingOpens.h"
#include "shell/WindowKinds.h"

namespace fs = std::filesystem;

namespace {

// Reads the drop list back through the Windows shell call rather than by parsing the block, so the
// layout in the handle must be one the system accepts. Index 0xFFFFFFFF asks for the number of
// entries. The handle stays with the item and is not freed here. The 300-byte buffer has room for
// the longest private entry, 258 characters and a terminator.
std::vector<std::string> PathsOf(const DragItem& item)
{
    std::vector<std::string> out;
    const auto drop = reinterpret_cast<HDROP>(item.medium.hGlobal);
    const UINT n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
        char path[300] = "";
        DragQueryFileA(drop, i, path, sizeof path);
        out.emplace_back(path);
    }
    return out;
}

// Makes a one-byte file in the temporary folder. The stream is a temporary, closed at the end of
// its statement, so the file is complete on disk before the path is returned. The caller removes
// it.
fs::path MakeFile(const char* name)
{
    const fs::path p = fs::temp_directory_path() / (std::string("velto-dnd-") + name);
    std::ofstream(p) << "x";
    return p;
}

FSSpec SpecOf(const fs::path& p)
{
    FSSpec spec{};
    NativePathNameToFSSpec(p.c_str(), &spec, 0);
    return spec;
}

}  // namespace

// Each data byte becomes two characters after an 8-byte head of creator and flavour, so one byte
// gives a text of 10. For 0x9A the low nibble 0xA gives 0x3A, ':', and the high nibble 9 counts as
// -7 and gives 0x29, ')'.
TEST(PrivateEntries, BytesTravelAsTwoCharactersAndComeBack)
{
    struct Case {
        UInt8 byte;
        const char* text;
    };
    // Low nibble first as 0x30 | n, then the high nibble as a signed 4-bit number from 0x30.
    const Case cases[] = {{0x00, "00"}, {0x7F, "?7"}, {0x80, "0("}, {0x9A, ":)"}, {0xFF, "?/"}};
    for (const Case& c : cases) {
        const std::string text = EncodePrivateEntry(kSectionFlavour, &c.byte, 1);
        ASSERT_EQ(text.size(), 10u);
        EXPECT_EQ(text.substr(8), c.text) << int(c.byte);
    }
    // The creator and the flavour in host order: a section's entry reads "xTLVCeSD" here.
    const SInt32 index = 2;
    // Encodes the four bytes of the number as they lie in memory, so the text has 8 + 2 x 4 = 16
    // characters. The checks at the end of the test lengthen this same entry.
    const std::string entry = EncodePrivateEntry(kSectionFlavour, &index, sizeof index);
    OSType creator = 0, flavour = 0;
    std::memcpy(&creator, entry.data(), 4);
    std::memcpy(&flavour, entry.data() + 4, 4);
    EXPECT_EQ(creator, kDragCreator);
    EXPECT_EQ(flavour, kSectionFlavour);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(entry.substr(0, 8), "xTLVCeSD");
    }

    // The odd values 1 to 249 run through all sixteen high nibbles, so both signs of the second
    // character are decoded. 125 bytes is also the longest content FillDragItems takes.
    std::vector<UInt8> all(125);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<UInt8>(i * 2 + 1);
    std::vector<UInt8> back;
    OSType got = 0;
    ASSERT_TRUE(DecodePrivateEntry(EncodePrivateEntry(kPluginFlavour, all.data(), all.size()).c_str(), &got, &back));
    EXPECT_EQ(got, kPluginFlavour);
    EXPECT_EQ(back, all);

    // Not an entry: a real path, a foreign creator, a text cut inside a byte.
    EXPECT_FALSE(DecodePrivateEntry("/home/user/song.bysq", nullptr, nullptr));
    // Differs from a valid head in the creator's last letter alone, while the data part has an
    // even length. The refusal therefore has to come from the creator check.
    EXPECT_FALSE(DecodePrivateEntry("xTLW" "CeSD" "0000", nullptr, nullptr));
    // 17 characters leave 9 after the head, and a byte needs two, so the whole entry is refused
    // instead of dropping the odd character.
    EXPECT_FALSE(DecodePrivateEntry((entry + "0").c_str(), nullptr, nullptr));
}

// File entries are merged into one CF_HDROP item in the order they were added, while a private
// entry gets an item of its own that holds a single text in place of a path.
TEST(DragItemsFill, FilesShareOneListAndOtherItemsGetTheirOwn)
{
    const fs::path a = MakeFile("one.bysq"), b = MakeFile("two.bysq");
    const FSSpec sa = SpecOf(a), sb = SpecOf(b);
    DragItems items;
    ASSERT_EQ(FillDragItems(&items, kFileFlavour, &sa, sizeof sa), noErr);
    ASSERT_EQ(FillDragItems(&items, kFileFlavour, &sb, sizeof sb), noErr);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(PathsOf(items[0]), (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_EQ(items[0].format.cfFormat, CF_HDROP);
    EXPECT_EQ(items[0].format.tymed, TYMED_HGLOBAL);

    const SInt32 section = 3;
    ASSERT_EQ(FillDragItems(&items, kSectionFlavour, &section, sizeof section), noErr);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(PathsOf(items[1]), (std::vector<std::string>{EncodePrivateEntry(kSectionFlavour, &section, 4)}));

    // 125 bytes make a text of 258 characters, the longest there is room for.
    std::vector<UInt8> big(126, 7);
    EXPECT_EQ(FillDragItems(&items, kPluginFlavour, big.data(), 125), noErr);
    // 126 bytes would need 8 + 252 = 260 characters. This call and the unknown flavour below fail
    // without adding an item, so the count stays at three: the file list, the section and the
    // 125-byte entry.
    EXPECT_EQ(FillDragItems(&items, kPluginFlavour, big.data(), 126), -50);
    EXPECT_EQ(FillDragItems(&items, FourCharCode("TEXT"), big.data(), 1), kUnknownFlavourErr);
    EXPECT_EQ(items.size(), 3u);
    ReleaseDragItems(&items);
    EXPECT_TRUE(items.empty());
    fs::remove(a);
    fs::remove(b);
}

// Follows one object from creation to its last release: which formats it admits to, who owns the
// memory it hands out, and which optional calls it declines.
TEST(DragDataObject, OffersOnlyItsListAndHandsOutCopies)
{
    const SInt32 section = 1;
    DragItems items;
    ASSERT_EQ(FillDragItems(&items, kSectionFlavour, &section, sizeof section), noErr);
    IDataObject* data = nullptr;
    EXPECT_EQ(NewDataObject(items, nullptr), E_INVALIDARG);
    ASSERT_EQ(NewDataObject(items, &data), S_OK);
    ReleaseDragItems(&items);  // the object keeps copies of its own

    FORMATETC hdrop{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC byFile{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_FILE};
    // The medium field is a set of bits, and one bit in common with the offered TYMED_HGLOBAL is
    // enough. TYMED_FILE alone has none in common and is refused.
    FORMATETC anyMedium{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_FILE};
    EXPECT_EQ(data->QueryGetData(&hdrop), S_OK);
    EXPECT_EQ(data->QueryGetData(&anyMedium), S_OK);
    EXPECT_EQ(data->QueryGetData(&text), DV_E_FORMATETC);
    EXPECT_EQ(data->QueryGetData(&byFile), DV_E_FORMATETC);

    STGMEDIUM first{}, second{};
    ASSERT_EQ(data->GetData(&hdrop, &first), S_OK);
    ASSERT_EQ(data->GetData(&hdrop, &second), S_OK);
    // Each GetData call must give a separate block, because the receiver frees its medium with
    // ReleaseStgMedium. A shared handle would be freed twice below.
    EXPECT_NE(first.hGlobal, second.hGlobal);
    // Wraps the medium just so PathsOf can read it. The block is still released through first.
    DragItem got;
    got.medium = first;
    EXPECT_EQ(PathsOf(got), (std::vector<std::string>{EncodePrivateEntry(kSectionFlavour, &section, 4)}));
    ReleaseStgMedium(&first);
    ReleaseStgMedium(&second);
    EXPECT_EQ(data->GetData(&text, &first), DV_E_FORMATETC);
    EXPECT_EQ(data->GetDataHere(&hdrop, &first), DV_E_FORMATETC);
    EXPECT_EQ(data->SetData(&hdrop, &first, FALSE), E_NOTIMPL);
    EXPECT_EQ(data->DAdvise(&hdrop, 0, nullptr, nullptr), OLE_E_ADVISENOTSUPPORTED);

    IEnumFORMATETC* formats = nullptr;
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    FORMATETC listed[2]{};
    ULONG n = 0;
    // Two formats are asked for and one exists, so the call reports S_FALSE with a count of 1, the
    // COM way of saying the list ended early.
    EXPECT_EQ(formats->Next(2, listed, &n), S_FALSE);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(listed[0].cfFormat, CF_HDROP);
    formats->Release();

    void* as = nullptr;
    EXPECT_EQ(data->QueryInterface(IID_IDropSource, &as), E_NOINTERFACE);
    // A successful query adds a reference, which is why the object is released twice at the end.
    // The refused query before it adds none.
    EXPECT_EQ(data->QueryInterface(IID_IDataObject, &as), S_OK);
    EXPECT_EQ(as, data);
    data->Release();
    data->Release();
}

// Escape is tested before the buttons, so it cancels even while the left button is down. After
// that the left button alone decides: held, with or without a modifier, the drag goes on; missing
// from the key state, it drops.
TEST(DragDropSource, EscapeCancelsAndLettingGoDrops)
{
    IDropSource* source = NewDropSource();
    EXPECT_EQ(source->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON | MK_CONTROL), S_OK);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_SHIFT), DRAGDROP_S_DROP);
    EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    source->Release();
}

TEST(DropTargets, TheEffectFollowsTheKeysWithinWhatTheSourceAllows)
{
    struct Case {
        DWORD keys, allowed, effect;
    };
    // Control asks for a copy, anything else for a move. If the source does not allow the wanted
    // effect, the other of the two is used, so Control on a move-only source still moves. A source
    // offering just a link gets no effect.
    const Case cases[] = {
        {MK_CONTROL, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY},
        {MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {0, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        // The program's own drags allow only a copy, whatever the keys.
        {MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_COPY},
        {0, DROPEFFECT_COPY, DROPEFFECT_COPY},
        {MK_CONTROL, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {MK_CONTROL, DROPEFFECT_LINK, DROPEFFECT_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseDropEffect(c.keys, c.allowed), c.effect) << c.keys << " " << c.allowed;
}

// Accepting a format and acting on the drop are separate steps: the sections window takes
// CF_HDROP, yet a plain file dropped on it is not queued, while the tracks window queues the same
// file.
TEST(DropTargets, EachKindTakesItsFormatsAndFilesOnTheEditorsAreQueued)
{
    const fs::path song = MakeFile("dropped.bysq");
    const FSSpec spec = SpecOf(song);
    DragItems items;
    ASSERT_EQ(FillDragItems(&items, kFileFlavour, &spec, sizeof spec), noErr);
    IDataObject* data = nullptr;
    ASSERT_EQ(NewDataObject(items, &data), S_OK);
    ReleaseDragItems(&items);
    for (SInt16 kind : {kSectionsKind, kGraphicEditorKind, kTracksKind, kJukeboxKind, kKeyboardPanelKind, kEffectsKind})
        EXPECT_EQ(CanAcceptDrop(data, kind), CF_HDROP) << kind;
    EXPECT_EQ(CanAcceptDrop(nullptr, kTracksKind), 0);

    // The queue is shared by the whole program and may already hold entries, so the checks compare
    // with this starting count.
    const int before = CountPendingOpens();
    EXPECT_EQ(HandleDrop(nullptr, kSectionsKind, data, POINT{5, 5}), 0);
    EXPECT_EQ(CountPendingOpens(), before);
    EXPECT_EQ(HandleDrop(nullptr, kTracksKind, data, POINT{5, 5}), 1);
    EXPECT_EQ(CountPendingOpens(), before + 1);
    data->Release();
    fs::remove(song);
}
