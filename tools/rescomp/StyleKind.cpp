// The `style` and `colors` body kinds.

#include "tools/rescomp/StyleKind.h"

#include "platform/toolbox/Endian.h"
#include "shell/StyleRecord.h"

#include <cstring>
#include <string>

namespace rescomp {
namespace {

// Compiles the style and colors bodies into fixed-layout big-endian records, reading tokens
// through the BodyReader that the parser supplies. Style fields are looked up by name in the
// style::kFields table, whose offset, kind and count decide how many numbers are read and where
// they go. Both bodies start from zeroed data, so whatever the source leaves out stays zero.
// Errors go through the reader and end the compilation with false.
const style::Field* FindField(const std::string& name)
{
    for (const style::Field& f : style::kFields)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace

bool StyleBody(BodyReader& in, std::vector<UInt8>* data)
{
    long long size = style::kShortSize;
    // The size is optional and recognised only as the first word, since the buffer must exist
    // before fields are stored. Without it the short record is made.
    if (in.WordAhead() == "size") {
        std::string w;
        if (!in.Word(&w) || !in.Number(style::kShortSize, style::kExtendedSize, &size)) return false;
        // Number has only checked the range, and sizes between the two are not valid.
        if (size != style::kShortSize && size != style::kExtendedSize)
            return in.Fail("a style record has 768 or 1808 bytes");
    }
    data->assign(static_cast<size_t>(size), 0);
    while (!in.AtClose()) {
        std::string name;
        if (!in.Word(&name)) return false;
        const style::Field* f = FindField(name);
        if (!f) return in.Fail("unknown style field '" + name + "'");
        const int bytes = f->kind == style::FieldKind::Rect ? 8 * f->count
                          : f->kind == style::FieldKind::PString31 ? 32
                          : (f->kind == style::FieldKind::U16 || f->kind == style::FieldKind::S16) ? 2
                                                                                                   : 1;
        // Keeps the writes below inside the buffer. In a 768-byte record, a two-byte field may
        // start at 766 at the latest.
        if (f->offset + bytes > size) return in.Fail("'" + name + "' lies beyond a record of this size");
        long long v = 0;
        switch (f->kind) {
        case style::FieldKind::U16:
            if (!in.Number(0, 65535, &v)) return false;
            PutBE16(data->data() + f->offset, static_cast<UInt16>(v));
            break;
        case style::FieldKind::S16:
            if (!in.Number(-32768, 32767, &v)) return false;
            PutBE16(data->data() + f->offset, static_cast<UInt16>(v));
            break;
        case style::FieldKind::Rect:
            // Four numbers per rectangle, each two bytes: a field with count 2 reads eight numbers
            // and fills 16 bytes.
            for (int k = 0; k < 4 * f->count; ++k) {
                if (!in.Number(-32768, 32767, &v)) return false;
                PutBE16(data->data() + f->offset + 2 * k, static_cast<UInt16>(v));
            }
            break;
        case style::FieldKind::Bits:
            if (!in.Number(0, 255, &v)) return false;
            // Bit-field bytes are stored with their bit order mirrored; the record's filter
            // mirrors them back when the program loads it.
            (*data)[static_cast<size_t>(f->offset)] = ReverseBits(static_cast<UInt8>(v));
            break;
        case style::FieldKind::Byte:
            if (!in.Number(0, 255, &v)) return false;
            (*data)[static_cast<size_t>(f->offset)] = static_cast<UInt8>(v);
            break;
        case style::FieldKind::SByte:
            if (!in.Number(-128, 127, &v)) return false;
            (*data)[static_cast<size_t>(f->offset)] = static_cast<UInt8>(static_cast<signed char>(v));
            break;
        case style::FieldKind::PString31: {
            std::string text;
            if (!in.Text(&text)) return false;
            // The field has 32 bytes, one of them for the length.
            if (text.size() > 31) return in.Fail("'" + name + "' has at most 31 characters");
            (*data)[static_cast<size_t>(f->offset)] = static_cast<UInt8>(text.size());
            std::memcpy(data->data() + f->offset + 1, text.data(), text.size());
            break;
        }
        }
    }
    return true;
}

bool ColorsBody(BodyReader& in, std::vector<UInt8>* data)
{
    constexpr int kCount = 117;
    // A two-byte count and four bytes per entry, 470 in all. The count is always 117, however many
    // entries the source gives.
    data->assign(2 + 4 * kCount, 0);
    PutBE16(data->data(), static_cast<UInt16>(kCount));
    std::vector<bool> set(kCount, false);
    // Pairs of an entry number and its colour (0xRRGGBB).
    while (!in.AtClose()) {
        long long index = 0, colour = 0;
        if (!in.Number(0, kCount - 1, &index) || !in.Number(0, 0xFFFFFF, &colour)) return false;
        if (set[static_cast<size_t>(index)]) return in.Fail("entry " + std::to_string(index) + " is given twice");
        set[static_cast<size_t>(index)] = true;
        // Entry 2 with 0x336699 puts 33 66 99 at offsets 10 to 12; the fourth byte stays zero.
        UInt8* e = data->data() + 2 + 4 * index;
        e[0] = static_cast<UInt8>(colour >> 16);
        e[1] = static_cast<UInt8>(colour >> 8);
        e[2] = static_cast<UInt8>(colour);
    }
    return true;
}

}  // namespace rescomp
