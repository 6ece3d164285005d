// The `dialog` body kind. The template holds, big-endian: u16 version 1, u32 style, u32
// extended style, s16 x, y, width, height (dialog units), u16 point size, then the texts font
// face, title and class (each u16 length and UTF-8 bytes), u16 item count, and per item u32
// style, u32 extended style, s16 x, y, width, height, s32 id, and the texts class and text.

#include "tools/rescomp/DialogKind.h"

#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacRoman.h"

#include <cstdint>
#include <map>

namespace rescomp {
namespace {

// Window and control styles (the Win32 values; the tool does not link the window layer).
constexpr uint32_t kChild = 0x40000000, kVisible = 0x10000000, kDisabled = 0x08000000, kGroup = 0x00020000,
                   kTabStop = 0x00010000, kBorder = 0x00800000, kVScroll = 0x00200000, kPopup = 0x80000000,
                   kCaption = 0x00C00000, kSysMenu = 0x00080000, kModalFrame = 0x80, kSetFont = 0x40,
                   kCenter = 0x800, kControl = 0x400;

// What an item word stands for. DialogBody adds kChild | kVisible to style, so defpushbutton, 0x1
// | 0x00010000 here, goes into the template as 0x50010001 when no flags follow.
struct Kind {
    const char* cls;
    uint32_t style;
    bool text;  // takes a text before its id
};

const std::map<std::string, Kind>& Kinds()
{
    static const std::map<std::string, Kind> k = {
        {"ltext", {"Static", 0x0 | kGroup, true}},
        {"ctext", {"Static", 0x1 | kGroup, true}},
        {"rtext", {"Static", 0x2 | kGroup, true}},
        {"icon", {"Static", 0x3, true}},
        {"frame", {"Static", 0x12, false}},
        {"hline", {"Static", 0x10, false}},
        {"pushbutton", {"Button", 0x0 | kTabStop, true}},
        {"defpushbutton", {"Button", 0x1 | kTabStop, true}},
        {"splitbutton", {"Button", 0xC | kTabStop, true}},
        {"checkbox", {"Button", 0x2 | kTabStop, true}},
        {"autocheckbox", {"Button", 0x3 | kTabStop, true}},
        {"radiobutton", {"Button", 0x4, true}},
        {"autoradiobutton", {"Button", 0x9, true}},
        {"groupbox", {"Button", 0x7, true}},
        {"edittext", {"Edit", 0x80 | kBorder | kTabStop, false}},
        {"listbox", {"ListBox", 0x1 | kBorder | kVScroll | kTabStop, false}},
        {"combobox", {"ComboBox", 0x3 | kVScroll | kTabStop, false}},
        {"updown", {"msctls_updown32", 0x2 | 0x4 | 0x10 | 0x20, false}},
        {"trackbar", {"msctls_trackbar32", 0x1 | kTabStop, false}},
        {"progress", {"msctls_progress32", 0x0, false}},
        {"tabs", {"SysTabControl32", kTabStop, false}},
        {"link", {"SysLink", kTabStop, true}},
    };
    return k;
}

// Flags that may follow an item: bits added (or, for notabstop, taken away).
const std::map<std::string, uint32_t>& Flags()
{
    // The meaning of a bit depends on the item's class: password and lefttext are both 0x20,
    // pushlike and sunken both 0x1000. The table does not tie a flag to a class, so the parser
    // takes each of these words after each kind of item.
    static const std::map<std::string, uint32_t> f = {
        {"group", kGroup}, {"tabstop", kTabStop}, {"disabled", kDisabled}, {"border", kBorder},
        {"vscroll", kVScroll}, {"multisel", 0x8}, {"sort", 0x2}, {"readonly", 0x800}, {"password", 0x20},
        {"number", 0x2000}, {"notify", 0x100}, {"multiline", 0x4 | 0x1000 | 0x40}, {"noprefix", 0x80},
        {"pushlike", 0x1000}, {"lefttext", 0x20}, {"wrap", 0x1}, {"noticks", 0x10}, {"vertical", 0x2},
        {"marquee", 0x8}, {"sunken", 0x1000}, {"endellipsis", 0x4000},
    };
    return f;
}

// Appends one length-prefixed text. The length counts UTF-8 bytes, not characters, so the text is
// converted first and measured afterwards: a single Mac Roman e-acute gives the length 2. Both
// checks come before the first append, so a refused text adds nothing to d.
bool PutText(BodyReader& in, std::vector<UInt8>* d, const std::string& macRoman)
{
    std::string utf8 = MacRomanToUtf8(macRoman);
    if (utf8.size() > 0xFFFF)
        return in.Fail("a dialog text is too long");
    if (utf8.find('\0') != std::string::npos)
        return in.Fail("a dialog text cannot hold a NUL");
    AppendBE16(d, static_cast<uint32_t>(utf8.size()));
    d->insert(d->end(), utf8.begin(), utf8.end());
    return true;
}

// One item as read. The numbers stay long long because BodyReader::Number writes that type; they
// are narrowed only when the template is written, after their ranges have been checked.
struct Item {
    uint32_t style = 0, exStyle = 0;
    long long x = 0, y = 0, cx = 0, cy = 0, id = 0;
    std::string cls, text;
};

// Positions may be negative, sizes may not, and both bounds keep the values within the template's
// s16 fields. Reading stops at the first number that fails.
bool Coordinates(BodyReader& in, long long* x, long long* y, long long* cx, long long* cy)
{
    return in.Number(-32768, 32767, x) && in.Number(-32768, 32767, y) && in.Number(0, 32767, cx) &&
           in.Number(0, 32767, cy);
}

}  // namespace

// Reads the whole body into locals and only then writes, because the header comes before the items
// while the source may give its settings in any place. A failure while reading leaves data as it
// was; a text refused by PutText leaves a partly written template, so data counts only when the
// result is true.
bool DialogBody(BodyReader& in, std::vector<UInt8>* data)
{
    // The default is a framed popup with caption and system menu, 0x80C800C0. The words center,
    // visible and child change these bits; style replaces them all.
    uint32_t style = kPopup | kCaption | kSysMenu | kModalFrame | kSetFont, exStyle = 0;
    long long x = 0, y = 0, cx = 0, cy = 0, point = 8;
    std::string face = "MS Shell Dlg", title, cls;
    // Kept apart from cx and cy because 0 is an accepted size and so cannot mark a missing one.
    bool sized = false;
    std::vector<Item> items;
    while (!in.AtClose()) {
        std::string word;
        if (!in.Word(&word))
            return false;
        if (word == "title") {
            if (!in.Text(&title))
                return false;
        } else if (word == "size") {
            if (!in.Number(0, 32767, &cx) || !in.Number(0, 32767, &cy))
                return false;
            sized = true;
        } else if (word == "at") {
            if (!in.Number(-32768, 32767, &x) || !in.Number(-32768, 32767, &y))
                return false;
        } else if (word == "font") {
            if (!in.Text(&face) || !in.Number(1, 72, &point))
                return false;
        } else if (word == "class") {
            if (!in.Text(&cls))
                return false;
        } else if (word == "center") {
            style |= kCenter;
        } else if (word == "visible") {
            style |= kVisible;
        } else if (word == "child") {
            // A page inside another window: a child without caption or frame.
            style = (style & ~(kPopup | kCaption | kSysMenu | kModalFrame)) | kChild | kControl;
        } else if (word == "style") {
            long long v = 0;
            if (!in.Number(0, 0xFFFFFFFFLL, &v))
                return false;
            // Replaces the bits gathered so far, so the order of words counts: a center before
            // style is lost, one after it is added.
            style = static_cast<uint32_t>(v);
        } else if (word == "exstyle") {
            long long v = 0;
            if (!in.Number(0, 0xFFFFFFFFLL, &v))
                return false;
            exStyle = static_cast<uint32_t>(v);
        } else if (word == "control") {
            // control "TEXT" ID "CLASS" STYLE X Y CX CY: any class with the style given.
            Item it;
            long long v = 0;
            if (!in.Text(&it.text) || !in.Number(-2147483648LL, 2147483647LL, &it.id) || !in.Text(&it.cls) ||
                !in.Number(0, 0xFFFFFFFFLL, &v) || !Coordinates(in, &it.x, &it.y, &it.cx, &it.cy))
                return false;
            if (it.cls.empty())
                return in.Fail("a control needs a class");
            // The child and visible bits are added whatever number was given. No flags are read
            // after a control, so its style number has to carry them.
            it.style = static_cast<uint32_t>(v) | kChild | kVisible;
            items.push_back(it);
        } else {
            // Looked up last, so the words for the dialog itself come first, and a word known to
            // neither group ends here as an error.
            auto k = Kinds().find(word);
            if (k == Kinds().end())
                return in.Fail("unknown dialog item '" + word + "'");
            Item it;
            it.cls = k->second.cls;
            it.style = k->second.style | kChild | kVisible;
            // A kind that needs no text may still have one: an edittext followed by a quoted text
            // takes it, and one followed by a number goes straight on to its id.
            if (k->second.text || in.AtText()) {
                if (!in.Text(&it.text))
                    return false;
            }
            if (!in.Number(-2147483648LL, 2147483647LL, &it.id) || !Coordinates(in, &it.x, &it.y, &it.cx, &it.cy))
                return false;
            // Flags after the coordinates belong to this item.
            for (;;) {
                // Only looks at the word without taking it. A word that is no flag, such as the
                // next ltext, stays for the outer loop, and the empty string given when no word is
                // at hand ends the flags too.
                std::string ahead = in.WordAhead();
                std::string flag;
                if (ahead == "notabstop" || ahead == "hidden") {
                    in.Word(&flag);
                    // Flags act in the order written, so notabstop also takes away a tab stop that
                    // came from the kind, and a later tabstop sets it again.
                    it.style &= ~(flag == "hidden" ? kVisible : kTabStop);
                } else if (ahead == "style" || ahead == "exstyle") {
                    long long v = 0;
                    if (!in.Word(&flag) || !in.Number(0, 0xFFFFFFFFLL, &v))
                        return false;
                    // Here the number is added to the bits of the kind, unlike the dialog's own
                    // style and exstyle, which replace.
                    if (flag == "style")
                        it.style |= static_cast<uint32_t>(v);
                    else
                        it.exStyle |= static_cast<uint32_t>(v);
                } else if (Flags().count(ahead)) {
                    in.Word(&flag);
                    it.style |= Flags().at(flag);
                } else {
                    break;
                }
            }
            items.push_back(it);
        }
    }
    if (!sized)
        return in.Fail("a dialog needs its size (size WIDTH HEIGHT)");
    // Also keeps the count well within its u16 field.
    if (items.size() > 1024)
        return in.Fail("a dialog has at most 1024 items");
    data->clear();
    AppendBE16(data, 1);
    AppendBE32(data, style);
    AppendBE32(data, exStyle);
    // The mask leaves the low 16 bits in two's complement: an x of -5 is written as 0xFFFB.
    for (long long v : {x, y, cx, cy})
        AppendBE16(data, static_cast<uint32_t>(v) & 0xFFFF);
    AppendBE16(data, static_cast<uint32_t>(point));
    if (!PutText(in, data, face) || !PutText(in, data, title) || !PutText(in, data, cls))
        return false;
    AppendBE16(data, static_cast<uint32_t>(items.size()));
    for (const Item& it : items) {
        AppendBE32(data, it.style);
        AppendBE32(data, it.exStyle);
        for (long long v : {it.x, it.y, it.cx, it.cy})
            AppendBE16(data, static_cast<uint32_t>(v) & 0xFFFF);
        // A negative id keeps its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
        AppendBE32(data, static_cast<uint32_t>(it.id));
        if (!PutText(in, data, it.cls) || !PutText(in, data, it.text))
            return false;
    }
    return true;
}

}  // namespace rescomp
