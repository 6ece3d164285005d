// Writing instrument definition files.

#include "songdb/InstrumentDefinitions.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "midi/PortMenu.h"
#include "platform/toolbox/MacRoman.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"
#include "songdb/DocumentFile.h"
#include "songdb/EventList.h"
#include "songdb/KnownFiles.h"
#include "songdb/OpenSave.h"
#include "songdb/ProgramNames.h"

namespace {

constexpr SInt16 kSaveNamesPrompt = 25;  // "Save Program Names as:"
constexpr OSType kTextFileType = FourCharCode("TEXT");
constexpr UInt8 kSysExEventStatus = 0x40;
constexpr size_t kLineLimit = 255;
constexpr size_t kHexLimit = 250;

std::string NameText(const UInt8* pstring)
{
    return MacRomanToUtf8(std::string(reinterpret_cast<const char*>(pstring + 1), pstring[0]));
}

void Line(std::string* out, const std::string& text) { *out += text + "\n"; }

// "n=name", the name cut so that the line keeps to the line limit.
void EntryLine(std::string* out, UInt32 n, const std::string& macName)
{
    std::string line = std::to_string(n) + "=" + macName;
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    Line(out, MacRomanToUtf8(line));
}

bool IsFavourite(const ProgramNameSet* s, UInt32 n) { return n < 128 && (s->favorites[n / 8] >> (n % 8)) & 1; }

UInt16 ListCount(Handle list)
{
    UInt16 count = 0;
    if (list && GetHandleSize(list) >= 2) std::memcpy(&count, *list, 2);
    return count;
}

void AppendHexByte(std::string* hex, UInt8 b)
{
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    *hex += digits;
}

OSErr WriteDefinitions(void* argument)
{
    const std::string* text = static_cast<const std::string*>(argument);
    return WriteDocumentBytes(text->data(), static_cast<UInt32>(text->size()));
}

OSErr WriteChosen(FSSpec* spec, SaveChoiceContext* context)
{
    return WriteNewFile(spec, kTextFileType, WriteDefinitions, context->data);
}

}  // namespace

bool BankSelectHex(const UInt8* list, Size size, size_t limit, std::string* hex)
{
    hex->clear();
    if (!list || size < 8) return false;
    const UInt32 used = ValidateEventList(list, static_cast<UInt32>(size));
    if (used == 0) return false;
    for (UInt32 at = 0; at + 8 <= used;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(list + at);
        if (UInt32(e->tick) == 0) break;
        const UInt32 step = EventSize(e);
        if (e->status == kSysExEventStatus) {
            SysExByteContext bytes;
            hex->append("F0");
            bytes.data = hex;
            bytes.step = [](SysExByteContext* c) { AppendHexByte(static_cast<std::string*>(c->data), c->currentByte); };
            ForEachSysExByte(list + at, &bytes);
        } else if (e->status >= 0x80 && e->status < 0xF0) {
            AppendHexByte(hex, e->status);
            AppendHexByte(hex, e->data[0]);
            if (e->data[1] < 0x80) AppendHexByte(hex, e->data[1]);
        } else {
            break;
        }
        if (hex->size() >= limit) return false;
        at += step;
    }
    return !hex->empty();
}

std::string InstrumentDefinitionsText(UInt8 port, UInt8 kind)
{
    std::vector<const ProgramNameSet*> sets;
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* s = ProgramNameSetAt(i);
        if (SetHasNames(s) && SetServesPort(s, port, kind)) sets.push_back(s);
    }
    std::string out;
    Line(&out, ".Patch Names");
    const ProgramNameSet* controllers = nullptr;
    for (const ProgramNameSet* s : sets) {
        Line(&out, "[" + NameText(s->name) + "]");
        Handle names = s->names.get();
        for (UInt32 n = 0, count = ListCount(names); n < count; ++n) {
            const std::string name = NameListEntry(names, n);
            if (!name.empty()) EntryLine(&out, n, name);
        }
        Line(&out, "");
        if (!controllers && s->controllers.get()) controllers = s;
    }
    const std::string controlList = controllers ? NameText(controllers->name) + " Controllers" : std::string();
    if (controllers) {
        Line(&out, ".Controller Names");
        Line(&out, "");
        Line(&out, "[" + controlList + "]");
        Handle names = controllers->controllers.get();
        for (UInt32 n = 0, count = ListCount(names); n < count; ++n) {
            const std::string name = NameListEntry(names, n);
            if (IsFavourite(controllers, n) && !name.empty()) EntryLine(&out, n, name);
        }
        Line(&out, "");
    }
    // The port's drum note names would follow here; drum sets are not kept per port yet.
    Line(&out, ".Note Names");
    Line(&out, "");
    Line(&out, ".Instrument Definitions");
    Line(&out, "");
    Line(&out, "[" + GetPortName(kind, port, true) + "]");
    if (controllers) Line(&out, "Control=" + controlList);
    for (const ProgramNameSet* s : sets) {
        Handle list = s->bankSelect.get();
        UInt8 msb = 0, lsb = 0;
        std::string hex;
        const std::string name = NameText(s->name);
        if (ParseBankSelectHandle(list, &msb, &lsb))
            Line(&out, "Patch[" + std::to_string(msb * 128 + lsb) + "]=" + name);
        else if (list && kHexLimit > s->name[0] &&
                 BankSelectHex(reinterpret_cast<const UInt8*>(*list), GetHandleSize(list), kHexLimit - s->name[0], &hex))
            Line(&out, "MIDIS[" + hex + "]=" + name);
    }
    return out;
}

void SaveInstrumentDefinitionsAs()
{
    const ProgramNameSet* current = gDialogSetIndex >= 0 ? ProgramNameSetAt(static_cast<UInt32>(gDialogSetIndex)) : nullptr;
    if (!SetHasNames(current)) return;
    std::string text = InstrumentDefinitionsText(gDialogSetPort, gDialogSetKind);
    Str255 proposed;
    CToPString(Utf8ToMacRoman(GetPortName(gDialogSetKind, gDialogSetPort, true) + ".ins").c_str(), proposed);
    const OSType types[] = {kSingleNamesFileType, kTextFileType};
    SaveChoiceContext context;
    context.data = &text;
    FSSpec chosen{};
    const OSErr err = ChooseFileToSaveThen(types, 2, kSaveNamesPrompt, proposed, &chosen, nullptr,
                                           kKnownSaveInstrumentDefinitions, WriteChosen, &context);
    if (err != noErr && err != userCanceledErr) ReportError(err);
}
