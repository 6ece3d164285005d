// Reading and writing instrument definition files.

#include "songdb/InstrumentDefinitions.h"

#include <cctype>
#include <cstddef>
#include <memory>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editors/drums/DrumSets.h"
#include "editors/drums/InstrumentDrumSets.h"
#include "midi/MidiMessages.h"
#include "shell/ProgressWindow.h"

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
// BankSelectHex tests for this value before the channel-message range, and PutSysExEvent writes
// it, so both directions agree on what marks a SysEx event in a list.
constexpr UInt8 kSysExEventStatus = 0x40;
constexpr size_t kLineLimit = 255;
// The hex digits of a MIDIS line and the set's name share this budget: with a 10-character name
// the hex text must stay below 240 digits.
constexpr size_t kHexLimit = 250;

// The first byte of the Pascal string is its length, so the text starts one byte later. Names are
// held in Mac Roman and leave here as UTF-8.
std::string NameText(const UInt8* pstring)
{
    return MacRomanToUtf8(std::string(reinterpret_cast<const char*>(pstring + 1), pstring[0]));
}

void Line(std::string* out, const std::string& text) { *out += text + "\n"; }

// "n=name", the name cut so that the line keeps to the line limit.
void EntryLine(std::string* out, UInt32 n, const std::string& macName)
{
    std::string line = std::to_string(n) + "=" + macName;
    // The cut comes before the conversion: in Mac Roman one byte is one character, so it can't
    // fall inside a UTF-8 sequence.
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    Line(out, MacRomanToUtf8(line));
}

// The favourites are a bitmap of 128 bits: controller 74 is bit 2 of byte 9. The range test comes
// first, so a larger number doesn't read past the map.
bool IsFavourite(const ProgramNameSet* s, UInt32 n) { return n < 128 && (s->favorites[n / 8] >> (n % 8)) & 1; }

// A name list starts with its 16-bit count. A null or too short handle counts as empty, which lets
// callers loop without a test of their own.
UInt16 ListCount(Handle list)
{
    UInt16 count = 0;
    if (list && GetHandleSize(list) >= 2) std::memcpy(&count, *list, 2);
    return count;
}

// Writes two digits even for small values (7 gives "07"), because the reader takes the hex text in
// pairs.
void AppendHexByte(std::string* hex, UInt8 b)
{
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    *hex += digits;
}

// The argument is the std::string that SaveInstrumentDefinitionsAs put in context.data and
// WriteChosen passed on. The cast relies on that type.
OSErr WriteDefinitions(void* argument)
{
    const std::string* text = static_cast<const std::string*>(argument);
    return WriteDocumentBytes(text->data(), static_cast<UInt32>(text->size()));
}

OSErr WriteChosen(FSSpec* spec, SaveChoiceContext* context)
{
    return WriteNewFile(spec, kTextFileType, WriteDefinitions, context->data);
}

// The drum sets of a port are those saved for its kind and device (or plug-in).
UInt16 PortDeviceId(UInt8 port, UInt8 kind)
{
    if (kind != kPortKindMidiDevice) return 0;
    UInt16 id = 0, channels = 0;
    GetMidiPortIdAndChannels(port, &id, &channels);
    return id;
}

// The kind fills the low half and the device id the high half: kind 1 with device 5 gives
// 0x00050001. Ports that aren't MIDI devices have 0 in the high half.
UInt32 PortDrumIdentity(UInt8 port, UInt8 kind) { return static_cast<UInt32>(kind) | static_cast<UInt32>(PortDeviceId(port, kind)) << 16; }

// Gives 0 for a port of another kind, and also for a plug-in port when PluginOfPort finds nothing.
UInt32 PortPluginId(UInt8 port, UInt8 kind)
{
    UInt32 instance = 0, uniqueId = 0;
    if (kind == kPortKindPlugin && PluginOfPort(port, &instance, &uniqueId)) return uniqueId;
    return 0;
}

}  // namespace

// Turns a bank-select event list into hex text shorter than `limit`. It stops at the first event
// it can't express and keeps what came before. On a false result `hex` may hold part of the text,
// so callers must test the result before using it.
bool BankSelectHex(const UInt8* list, Size size, size_t limit, std::string* hex)
{
    hex->clear();
    if (!list || size < 8) return false;
    const UInt32 used = ValidateEventList(list, static_cast<UInt32>(size));
    if (used == 0) return false;
    for (UInt32 at = 0; at + 8 <= used;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(list + at);
        // A zero tick ends the list. This is why the events built for such lists in this file
        // carry tick 1.
        if (UInt32(e->tick) == 0) break;
        const UInt32 step = EventSize(e);
        if (e->status == kSysExEventStatus) {
            SysExByteContext bytes;
            // The list stores a SysEx message without its F0, so the byte is put back here.
            // PutSysExEvent relies on the same convention.
            hex->append("F0");
            bytes.data = hex;
            // The function captures nothing; the string it appends to reaches it through
            // bytes.data.
            bytes.step = [](SysExByteContext* c) { AppendHexByte(static_cast<std::string*>(c->data), c->currentByte); };
            ForEachSysExByte(list + at, &bytes);
        } else if (e->status >= 0x80 && e->status < 0xF0) {
            AppendHexByte(hex, e->status);
            AppendHexByte(hex, e->data[0]);
            // A second data byte of 0x80 or more means the message has just one: the event C0 64
            // 80 is written as "C064". BankListByMethod stores its program change in this form.
            if (e->data[1] < 0x80) AppendHexByte(hex, e->data[1]);
        } else {
            break;
        }
        if (hex->size() >= limit) return false;
        at += step;
    }
    return !hex->empty();
}

// Builds the whole file text: patch lists, one controller list, note lists, then the instrument
// entry that refers to those lists by name. The lists come first because ReadInstrumentSection
// looks names up as it meets them and passes over unknown ones.
std::string InstrumentDefinitionsText(UInt8 port, UInt8 kind)
{
    // The sets are chosen once, so the patch lists and the Patch or MIDIS lines that refer to them
    // cover the same sets in the same order.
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
        // The first chosen set that has a controller list supplies the controller names for the
        // whole instrument.
        if (!controllers && s->controllers.get()) controllers = s;
    }
    // This text serves as both the list's header and the value of the Control line. The two must
    // match for the reference to be found on reading.
    const std::string controlList = controllers ? NameText(controllers->name) + " Controllers" : std::string();
    if (controllers) {
        Line(&out, ".Controller Names");
        Line(&out, "");
        Line(&out, "[" + controlList + "]");
        Handle names = controllers->controllers.get();
        for (UInt32 n = 0, count = ListCount(names); n < count; ++n) {
            const std::string name = NameListEntry(names, n);
            // Controllers not marked as favourites are left out, so on reading, where named
            // controllers become favourites, the same choice comes back.
            if (IsFavourite(controllers, n) && !name.empty()) EntryLine(&out, n, name);
        }
        Line(&out, "");
    }
    Line(&out, ".Note Names");
    Line(&out, "");
    ForEachDrumSetOfInstrument(PortDrumIdentity(port, kind), PortPluginId(port, kind), [&](ConstStr255Param name, Handle set) {
        Line(&out, "[" + NameText(name) + "]");
        for (int key = 0; key < 128; ++key) {
            Str255 drum{};
            if (DrumNameInSet(set, key, drum) && drum[0]) EntryLine(&out, static_cast<UInt32>(key), std::string(reinterpret_cast<const char*>(drum + 1), drum[0]));
        }
        Line(&out, "");
        return noErr;
    });
    Line(&out, ".Instrument Definitions");
    Line(&out, "");
    Line(&out, "[" + GetPortName(kind, port, true) + "]");
    if (controllers) Line(&out, "Control=" + controlList);
    for (const ProgramNameSet* s : sets) {
        Handle list = s->bankSelect.get();
        UInt8 msb = 0, lsb = 0;
        std::string hex;
        const std::string name = NameText(s->name);
        // A selection that parses to an MSB and LSB becomes one number: MSB 1 and LSB 2 give
        // Patch[130]. Other lists go out as hex. The name's length is compared with the budget
        // before it is subtracted, since the unsigned result would wrap. A set that fits neither
        // form gets no line.
        if (ParseBankSelectHandle(list, &msb, &lsb))
            Line(&out, "Patch[" + std::to_string(msb * 128 + lsb) + "]=" + name);
        else if (list && kHexLimit > s->name[0] &&
                 BankSelectHex(reinterpret_cast<const UInt8*>(*list), GetHandleSize(list), kHexLimit - s->name[0], &hex))
            Line(&out, "MIDIS[" + hex + "]=" + name);
    }
    return out;
}

// Works on the port and set held in the dialog's globals, so those must be set before the call.
// Without names in the current set it returns without asking for a file.
void SaveInstrumentDefinitionsAs()
{
    const ProgramNameSet* current = gDialogSetIndex >= 0 ? ProgramNameSetAt(static_cast<UInt32>(gDialogSetIndex)) : nullptr;
    if (!SetHasNames(current)) return;
    std::string text = InstrumentDefinitionsText(gDialogSetPort, gDialogSetKind);
    Str255 proposed;
    CToPString(Utf8ToMacRoman(GetPortName(gDialogSetKind, gDialogSetPort, true) + ".ins").c_str(), proposed);
    const OSType types[] = {kSingleNamesFileType, kTextFileType};
    SaveChoiceContext context;
    // The context points at the local text, so the write has to be done before this function
    // returns.
    context.data = &text;
    FSSpec chosen{};
    const OSErr err = ChooseFileToSaveThen(types, 2, kSaveNamesPrompt, proposed, &chosen, nullptr,
                                           kKnownSaveInstrumentDefinitions, WriteChosen, &context);
    // Cancelling the file dialog is a normal way out and is not reported.
    if (err != noErr && err != userCanceledErr) ReportError(err);
}

// ---------------------------------------------------------------------------------------------
// Reading.

namespace {

constexpr SInt16 kProcessingInsMessage = 23;  // "Processing .INS file"
// These origins mark the sets that each kind of section creates, so that PostProcess can tell them
// apart. Patch lists end up with the imported origin; note and controller lists are cleared again.
constexpr UInt8 kOriginPatches = 't';
constexpr UInt8 kOriginNotes = 'D';
constexpr UInt8 kOriginControllers = 'O';
constexpr UInt8 kOriginImported = 'C';

// The file's lines as the program takes them: a line ends at a CR or an LF (a CR LF pair
// gives a line and an empty one), holds at most 255 characters (the rest is the next line),
// loses its trailing CR, LF and blanks, and is skipped when nothing is left. What follows the
// last line end is not a line.
class LineReader {
public:
    // The bytes are not copied, so the buffer must outlive the reader.
    LineReader(const UInt8* bytes, size_t size, bool progress) : bytes_(bytes), size_(size), progress_(progress) {}

    // False at the end (or once Stop was pressed in the progress window).
    bool Next(std::string* line)
    {
        for (;;) {
            if (stopped_) return false;
            std::string raw;
            bool ended = false;
            const size_t start = at_;
            // With the limit, a line of 300 characters comes out as one of 255 and one of 45.
            while (at_ < size_ && raw.size() < kLineLimit) {
                const UInt8 c = bytes_[at_++];
                raw.push_back(static_cast<char>(c));
                if (c == 13 || c == 10) {
                    ended = true;
                    break;
                }
            }
            // Progress advances by the bytes consumed, blank lines included, which matches the
            // total given to BeginProgress. After a stop the line just read may still be returned;
            // the next call ends the reading.
            if (progress_ && AdvanceProgress(static_cast<SInt64>(at_ - start)) == kProgressStopped) stopped_ = true;
            if (!ended && raw.size() < kLineLimit) return false;  // the unfinished end of the file
            while (!raw.empty() && (raw.back() == 13 || raw.back() == 10 || raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
            if (raw.empty()) continue;
            *line = raw;
            return true;
        }
    }

private:
    const UInt8* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool progress_;
    bool stopped_ = false;
};

std::string TextToMac(const std::string& text) { return Utf8ToMacRoman(text); }

// Text beyond 255 characters is dropped, since the length has to fit in the first byte.
void ToPString(const std::string& mac, Str255 out)
{
    out[0] = static_cast<UInt8>(std::min<size_t>(mac.size(), 255));
    std::memcpy(out + 1, mac.data(), out[0]);
}

// The set of that name that serves the dialog's port, -1 for none.
SInt32 FindPortSet(const std::string& name)
{
    Str255 pname;
    ToPString(name, pname);
    return FindSetByName(pname);
}

// Reads the first character without a length test, which holds because LineReader::Next does not
// return empty lines.
bool IsHeader(const std::string& line) { return line[0] == '.'; }

// "[name]": the name between the brackets (everything after '[' when there is no ']').
bool ListHeaderName(const std::string& line, std::string* name)
{
    if (line[0] != '[') return false;
    // For "[Bank A]" the bracket is found at 7, so six characters are taken. The name is shortened
    // just as references to it are, which keeps long names matching.
    const size_t close = line.find(']', 1);
    *name = ShortenDefinitionName(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

// The base is kept by name and looked up after the section is read, because it may be defined
// further down.
struct BasedOn {
    SInt32 set;
    std::string other;
};

// State shared by the section readers. `line` also serves as look-ahead: a reader stops with the
// next section's header still in it, and the main loop goes on from there. `controllerList` is the
// table index of the set named by the last Control line that was found, for PostProcess to use.
struct Import {
    UInt16 mask;
    LineReader* lines;
    std::string line;   // the current line
    bool more = false;  // a current line is held
    SInt32 controllerList = -1;

    bool Advance() { return more = lines->Next(&line); }
};

// One list section: its lists become sets of the section's origin.
OSErr ReadListSection(Import* in, UInt8 origin)
{
    std::vector<BasedOn> based;
    SInt32 current = -1;
    OSErr err = noErr;
    while (in->Advance() && !IsHeader(in->line)) {
        const std::string& line = in->line;
        std::string name;
        if (ListHeaderName(line, &name)) {
            const std::string mac = TextToMac(name);
            // A list replaces an existing set of the same name. The old set's key must be read
            // before the set is cleared; it is then handed to MakeProgramSetKey for the new one.
            UInt16 key = 0;
            if (const SInt32 old = FindPortSet(mac); old >= 0) {
                key = ProgramNameSetAt(static_cast<UInt32>(old))->key;
                ClearProgramNameSet(ProgramNameSetAt(static_cast<UInt32>(old)));
            }
            Str255 pname;
            ToPString(mac, pname);
            current = NewProgramNameSet(0xFFFF, pname);
            if (current < 0) {
                err = memFullErr;
                break;
            }
            ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(current));
            s->channelMask = in->mask;
            s->key = MakeProgramSetKey(s, key);
            SetProgramSetAbbreviation(s, pname);
            s->origin = origin;
            continue;
        }
        // Entries before the first list header have no set to go to and are passed over, as are
        // comment lines.
        if (current < 0 || line[0] == ';') continue;
        if (std::isdigit(static_cast<unsigned char>(line[0]))) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            // The conversion stops at the '=', so "12=Piano" gives 12. Numbers above 127 are
            // skipped without ending the import.
            const unsigned long n = std::strtoul(line.c_str(), nullptr, 10);
            if (n > 127) continue;
            ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(current));
            if (!s->names.get()) s->names.set(NewEmptyNameList());
            if (!s->names.get() || SetNameListEntry(s->names.get(), static_cast<UInt32>(n), TextToMac(line.substr(eq + 1))) != noErr) {
                // Leaving the loop doesn't skip the step below: the lists read so far still take
                // names from their bases, and the error is returned afterwards.
                err = memFullErr;
                break;
            }
            continue;
        }
        // Six characters decide, so "BasedOn=Name" matches whatever follows the 'O' up to the '='.
        if (line.compare(0, 6, "BasedO") == 0) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) based.push_back({current, TextToMac(ShortenDefinitionName(line.substr(eq + 1)))});
        }
    }
    // A list based on another takes the other's names where its own are empty.
    for (const BasedOn& b : based) {
        // Lists are filled in file order, so a base gives the names it holds at that moment. Names
        // already present are kept, and a list that names itself is skipped.
        ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(b.set));
        const SInt32 other = FindPortSet(b.other);
        if (!s || other < 0 || other == b.set || !s->names.get()) continue;
        Handle from = ProgramNameSetAt(static_cast<UInt32>(other))->names.get();
        if (!from) continue;
        for (UInt32 n = 0; n < 128; ++n)
            if (NameListEntry(s->names.get(), n).empty()) {
                const std::string name = NameListEntry(from, n);
                if (!name.empty() && SetNameListEntry(s->names.get(), n, name) != noErr) return memFullErr;
            }
    }
    return err;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An event takes 8 bytes: the tick in the first four, the status at 5 and the data at 6 and 7. The
// tick must not be 0, which would end the list.
void PutShortEvent(std::vector<UInt8>* list, UInt8 status, UInt8 data1, UInt8 data2)
{
    UInt8 e[8] = {};
    const UInt32 tick = 1;
    std::memcpy(e, &tick, 4);
    e[5] = status;
    e[6] = data1;
    e[7] = data2;
    list->insert(list->end(), e, e + 8);
}

// A SysEx event of the list: the bytes after F0 through the F7.
void PutSysExEvent(std::vector<UInt8>* list, const UInt8* data, UInt32 length)
{
    std::vector<UInt8> e(SysExEventSize(length), 0);
    SysExEventHeader x{};
    x.tick = 1u;
    x.status = kSysExEventStatus;
    x.size = static_cast<UInt32>(e.size());
    x.dataLength = length;
    std::memcpy(e.data(), &x, sizeof x);
    std::memcpy(e.data() + sizeof x, data, length);
    // Data is padded to an even length and the spare byte is F7: with length 5, byte 5 is the
    // filler and the trailer starts at 6. `dataLength` keeps the true length.
    if (length & 1) e[sizeof x + length] = 0xF7;
    const UInt32 padded = (length + 1) & ~1u;
    // The trailer repeats the event's size after the data, so SysExEventSize has to cover the
    // header, the padded data and these 8 bytes.
    const UInt32 trailer[2] = {static_cast<UInt32>(e.size()), 512};
    std::memcpy(e.data() + sizeof x + padded, trailer, 8);
    list->insert(list->end(), e.begin(), e.end());
}

// "MIDIS[hex]": controller messages and SysEx messages as a bank-select list (other bytes are
// passed over); empty when the hex text holds a wrong digit.
std::vector<UInt8> BankListFromHex(const std::string& hex, const std::string& name)
{
    std::vector<UInt8> bytes;
    // The text is read in pairs, so a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        bytes.push_back(static_cast<UInt8>(hi << 4 | lo));
    }
    std::vector<UInt8> list;
    size_t lastSysEx = std::string::npos;
    for (size_t i = 0; i < bytes.size();) {
        const UInt8 b = bytes[i];
        // A controller message needs both of its data bytes; one cut short by the end of the text
        // is passed over byte by byte.
        if ((b & 0xF0) == 0xB0 && i + 2 < bytes.size()) {
            PutShortEvent(&list, b, bytes[i + 1], bytes[i + 2]);
            i += 3;
        } else if (b >= 0xF0) {
            // The search runs through the closing F7, or to the end of the bytes when there is
            // none. For F0 7E 7F F7 the stored length is 3, as the F0 is left out.
            size_t end = i + 1;
            while (end < bytes.size() && bytes[end] != 0xF7) ++end;
            if (end < bytes.size()) ++end;  // through the F7
            // Kept as an offset because the vector may move its storage as further events are
            // added.
            lastSysEx = list.size();
            PutSysExEvent(&list, bytes.data() + i + 1, static_cast<UInt32>(end - i - 1));
            i = end;
        } else {
            ++i;
        }
    }
    if (list.empty()) return {};
    // The list's last SysEx message is shown by the list's name.
    if (lastSysEx != std::string::npos) {
        UInt8* label = list.data() + lastSysEx + offsetof(SysExEventHeader, name);
        // The label is a Pascal string of at most 15 characters, written into the event that is
        // already in the list.
        label[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 15));
        std::memcpy(label + 1, name.data(), label[0]);
    }
    // The zero bytes at the end give the zero tick at which BankSelectHex stops.
    list.resize(list.size() + kEndMarkerSize, 0);
    return list;
}

// The text between '[' and ']' and the text after the '=' that follows it.
bool BracketAndValue(const std::string& rest, std::string* inside, std::string* value)
{
    if (rest.empty() || rest[0] != '[') return false;
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    // The search starts at the bracket, so an '=' inside the brackets doesn't count:
    // "[130]=Strings" gives "130" and "Strings". On failure the outputs are left as they were.
    const size_t eq = rest.find('=', close);
    if (eq == std::string::npos) return false;
    *inside = rest.substr(1, close - 1);
    *value = rest.substr(eq + 1);
    return true;
}

// Links the lists already read to their banks and controllers. Names are resolved at once, so
// lists defined later in the file are not found and their lines are passed over.
OSErr ReadInstrumentSection(Import* in)
{
    UInt8 method = 0;
    bool inInstrument = false;
    while (in->Advance() && !IsHeader(in->line)) {
        std::string line = in->line;
        if (line[0] == ';') continue;
        if (line[0] == '[') {
            inInstrument = true;
            // The method belongs to one instrument and affects the Patch lines after it, so a new
            // instrument starts again from 0.
            method = 0;
            continue;
        }
        if (!inInstrument) continue;
        const size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string::npos) continue;
        line.erase(0, lead);
        // The key ends at whichever of the two characters comes first, and `rest` keeps that
        // character. "Patch[130]=Strings" gives "Patch" and "[130]=Strings".
        const size_t cut = line.find_first_of("[=");
        if (cut == std::string::npos) continue;
        const std::string key = line.substr(0, cut);
        const std::string rest = line.substr(cut);
        std::string inside, value;
        if (key == "Patch" && BracketAndValue(rest, &inside, &value)) {
            if (inside == "*" || inside.empty() || !std::isdigit(static_cast<unsigned char>(inside[0]))) continue;
            const SInt32 index = FindPortSet(TextToMac(ShortenDefinitionName(value)));
            if (index < 0) continue;
            ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(index));
            // The mask keeps the number from going negative, so it can't be taken for the -1 that
            // PostProcess treats as no bank: 40000 becomes 7232.
            s->bank = static_cast<SInt16>(std::strtol(inside.c_str(), nullptr, 10) & 0x7FFF);
            s->bankMethod = method;
        } else if (key == "MIDIS" && BracketAndValue(rest, &inside, &value)) {
            const std::string name = TextToMac(ShortenDefinitionName(value));
            const SInt32 index = FindPortSet(name);
            if (index < 0) continue;
            std::vector<UInt8> list = BankListFromHex(inside, name);
            if (list.empty()) continue;
            Handle h = NewHandle(static_cast<Size>(list.size()));
            // The new handle is obtained before the old one is disposed of, so on failure the set
            // keeps the bank selection it had.
            if (!h) return memFullErr;
            std::memcpy(*h, list.data(), list.size());
            ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(index));
            DisposeHandle(s->bankSelect.get());
            s->bankSelect.set(h);
        } else if (key == "BankSelMethod" && rest[0] == '=') {
            const long v = std::strtol(rest.c_str() + 1, nullptr, 10);
            if (v >= 0 && v <= 3) method = static_cast<UInt8>(v);
        } else if (key == "Control" && rest[0] == '=') {
            const SInt32 index = FindPortSet(TextToMac(ShortenDefinitionName(rest.substr(1))));
            if (index >= 0) in->controllerList = index;
        }
    }
    return noErr;
}

// The bank selection a set's method makes of its bank number.
Handle BankListByMethod(ProgramNameSet* s)
{
    const SInt32 b = s->bank;
    std::vector<UInt8> list;
    // The 8-byte event is followed by 14 zero bytes from NewHandleClear, which end the list.
    Size size = 22;
    switch (s->bankMethod) {
    case 1:
        // Method 1 sends controller 0 with the low seven bits: bank 130 gives 2.
        PutShortEvent(&list, 0xB0, 0, static_cast<UInt8>(b & 127));
        break;
    case 2:
        // Method 2 sends controller 32 with the upper part of the number if there is one,
        // otherwise the number itself: bank 130 gives 1, bank 5 gives 5.
        PutShortEvent(&list, 0xB0, 32, static_cast<UInt8>(((b & 0x3F80) ? b >> 7 : b) & 127));
        break;
    case 3:
        // Method 3 selects the bank by a program change: bank 3 gives 103, bank 26 gives 126, and
        // anything higher gives 127. The 0x80 says there is no second data byte.
        PutShortEvent(&list, 0xC0, static_cast<UInt8>(b < 27 ? 100 + b : 127), 0x80);
        break;
    default:
        return MakeStandardBankSelect(s, s->bank);
    }
    Handle h = NewHandleClear(size);
    if (h) std::memcpy(*h, list.data(), list.size());
    return h;
}

// The note names of a 'D' list become a drum set for the port.
OSErr MakeDrumSet(const ProgramNameSet* s)
{
    // The record holds 128 names of 256 bytes each, about 32 KB, so it is kept on the heap.
    auto definition = std::make_unique<InstrumentDrumNames>();
    std::memcpy(definition->name, s->name, s->name[0] + 1u);
    for (int key = 0; key < 128; ++key) ToPString(NameListEntry(s->names.get(), static_cast<UInt32>(key)).substr(0, 255), definition->keys[key]);
    definition->portKind = gDialogSetKind;
    definition->devicePortId = PortDeviceId(gDialogSetPort, gDialogSetKind);
    UInt8 flags = 0;
    return BuildDrumSetFromNames(*definition, &flags);
}

// Finishes the sets once the whole file is read, since banks and controllers may come from a later
// section than the names. The first pass completes the patch lists; the second turns note lists
// into drum sets and removes the helper sets. The order matters: `controlNames` belongs to a set
// that the second pass may clear.
OSErr PostProcess(Import* in)
{
    OSErr bankErr = noErr, drumErr = noErr;
    bool drumTried = false;
    const ProgramNameSet* control = in->controllerList >= 0 ? ProgramNameSetAt(static_cast<UInt32>(in->controllerList)) : nullptr;
    Handle controlNames = control && SetHasNames(control) ? control->names.get() : nullptr;
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        ProgramNameSet* s = ProgramNameSetAt(i);
        if (!SetHasNames(s) || s->origin != kOriginPatches) continue;
        // A selection given by a MIDIS line takes precedence over one made from the bank number.
        // After one failure no more are built, but the remaining steps still run.
        if (bankErr == noErr && s->bank != -1 && !s->bankSelect.get()) {
            Handle list = BankListByMethod(s);
            if (!list) bankErr = memFullErr;
            else s->bankSelect.set(list);
        }
        if (controlNames) {
            // HandToHand replaces the variable with a new handle, so each patch set owns a copy
            // that survives the clearing of the controller list.
            Handle copy = controlNames;
            if (HandToHand(&copy) != noErr) {
                if (bankErr == noErr) bankErr = memFullErr;
            } else {
                DisposeHandle(s->controllers.get());
                s->controllers.set(copy);
                // The favourites are rebuilt from the names: controllers 7 and 10 set bit 7 of
                // byte 0 and bit 2 of byte 1.
                std::memset(s->favorites, 0, sizeof s->favorites);
                for (UInt32 c = 0; c < 128; ++c)
                    if (!NameListEntry(copy, c).empty()) s->favorites[c / 8] = static_cast<UInt8>(s->favorites[c / 8] | 1u << (c % 8));
            }
        }
        // With the origin changed, a later import doesn't process this set again.
        s->origin = kOriginImported;
    }
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        ProgramNameSet* s = ProgramNameSetAt(i);
        if (s->origin == kOriginNotes) {
            if (SetHasNames(s)) {
                const OSErr err = MakeDrumSet(s);
                // The result of the first drum set is the one reported; the others are still
                // attempted.
                if (!drumTried) drumErr = err, drumTried = true;
            }
            ClearProgramNameSet(s);
        } else if (s->origin == kOriginControllers) {
            ClearProgramNameSet(s);
        }
    }
    // A bank or controller failure outranks one from the drum sets, and a cancel there doesn't
    // count as a failure.
    const OSErr result = bankErr != noErr ? bankErr : drumErr;
    return result == userCanceledErr ? noErr : result;
}

}  // namespace

// Names of 32 bytes or more become 31: the first 28, two check characters from the sum of length
// and bytes, and the 31st byte. Thirty-two 'a's sum to 3136, which gives 'A' and 'C', so the
// result is 28 'a's and "ACa". Headers and references must both pass through here to match.
std::string ShortenDefinitionName(const std::string& name)
{
    if (name.size() < 32) return name;
    UInt32 sum = static_cast<UInt32>(name.size());
    for (unsigned char c : name) sum += c;
    std::string out = name.substr(0, 28);
    out += static_cast<char>('A' + (sum & 31));
    out += static_cast<char>('A' + ((sum >> 5) & 31));
    out += name[30];
    return out;
}

// Runs the import over bytes the caller keeps. `mask` becomes the channel mask of each new set,
// while the port comes from the dialog's globals. A stop in the progress window looks like the end
// of the file: what was read is still completed and no error results.
OSErr ImportInstrumentDefinitions(const UInt8* bytes, size_t size, UInt16 mask, bool progress)
{
    if (progress) BeginProgress(kProcessingInsMessage, 0, static_cast<SInt64>(size), kProgressTemplate);
    LineReader lines(bytes, size, progress);
    Import in{mask, &lines};
    OSErr err = noErr;
    in.Advance();
    while (err == noErr && in.more) {
        if (!IsHeader(in.line)) {
            in.Advance();
            continue;
        }
        const std::string section = in.line.substr(1);
        // Section names must match exactly, case included. The section readers have already moved
        // on to the next header, so a further Advance after them would lose a section.
        if (section == "Patch Names") err = ReadListSection(&in, kOriginPatches);
        else if (section == "Note Names") err = ReadListSection(&in, kOriginNotes);
        else if (section == "Controller Names") err = ReadListSection(&in, kOriginControllers);
        else if (section == "Instrument Definitions") err = ReadInstrumentSection(&in);
        else in.Advance();
    }
    // Runs even after an error, because it also clears the temporary note and controller sets. The
    // earlier error is the one returned.
    const OSErr post = PostProcess(&in);
    if (err == noErr) err = post;
    if (progress) CloseProgressWindow();
    return err;
}
