// The resource source format: a small tokenizer and one parser per body kind.

#include "tools/rescomp/ResourceSource.h"
#include "tools/rescomp/ImageKind.h"

#include "tools/rescomp/DialogKind.h"
#include "tools/rescomp/StyleKind.h"

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacRoman.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rescomp {
namespace {

// Turns the text form of resources into CompiledResource records, and writes such records out as a
// resource fork. A Lexer cuts the source into tokens whose texts are already Mac Roman. A Parser
// holds one token of lookahead, reads the head of each definition and hands the body to the
// routine for its kind. Body kinds from other files read the same tokens through the Body adapter,
// or get a list of words in the case of images. A parsing step that fails leaves a message and
// returns false, which travels up to the caller.
enum class Tok { End, Ident, Number, String, Char, Punct };

// One token with the line it starts on. The number is set for a Number token alone and otherwise
// keeps an older value, so test kind before using it.
struct Token {
    Tok kind = Tok::End;
    std::string text;   // identifier, punctuation, or string/char contents (Mac Roman)
    long long number = 0;
    int line = 0;
};

// Holds a reference to the source text, not a copy, so the text must outlive the lexer. The line
// count grows only in SkipSpace, which works because quoted texts may not span lines.
class Lexer {
public:
    Lexer(const std::string& src, const std::string& path) : src_(src), path_(path) {}

    // Reads one token and leaves the position just behind it. The end of input is a successful End
    // token, not an error; false means that the message has been written.
    bool Next(Token* t, std::string* error)
    {
        SkipSpace();
        t->line = line_;
        t->text.clear();
        if (pos_ >= src_.size()) {
            t->kind = Tok::End;
            return true;
        }
        char c = src_[pos_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = pos_;
            while (pos_ < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_'))
                ++pos_;
            t->kind = Tok::Ident;
            t->text = src_.substr(start, pos_ - start);
            return true;
        }
        // A minus sign belongs to the number only when a digit follows directly. There is no minus
        // operator, so a lone '-' ends up as an unexpected character.
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && pos_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_ + 1])))) {
            size_t start = pos_;
            ++pos_;
            // Letters are taken along with digits so that 0x1F stays whole, and so that 12ab is
            // reported as one bad number instead of splitting into a number and a word.
            while (pos_ < src_.size() && std::isalnum(static_cast<unsigned char>(src_[pos_])))
                ++pos_;
            std::string digits = src_.substr(start, pos_ - start);
            char* end = nullptr;
            // strtoll reports overflow through errno but never clears it, so an old value would
            // make a good number look bad. Base 0 lets the prefix choose: 16, 0x10 and 020 all
            // give 16.
            errno = 0;
            t->number = std::strtoll(digits.c_str(), &end, 0);
            if (*end || errno) {
                *error = Where() + "bad number '" + digits + "'";
                return false;
            }
            t->kind = Tok::Number;
            return true;
        }
        if (c == '"' || c == '\'') {
            ++pos_;
            std::string raw;
            while (pos_ < src_.size() && src_[pos_] != c) {
                // A text must close on its own line. This keeps a forgotten quote from swallowing
                // the definitions that follow; a line break inside a text is written as \n or \r.
                if (src_[pos_] == '\n') {
                    *error = Where() + "unterminated text";
                    return false;
                }
                if (src_[pos_] == '\\' && pos_ + 1 < src_.size()) {
                    char e = src_[pos_ + 1];
                    pos_ += 2;
                    switch (e) {
                    case 'r': raw += '\r'; break;
                    case 'n': raw += '\n'; break;
                    case 't': raw += '\t'; break;
                    case '0': raw += '\0'; break;
                    case '\\': raw += '\\'; break;
                    case '"': raw += '"'; break;
                    case '\'': raw += '\''; break;
                    case 'x': {
                        if (pos_ + 2 > src_.size() || !std::isxdigit(static_cast<unsigned char>(src_[pos_])) ||
                            !std::isxdigit(static_cast<unsigned char>(src_[pos_ + 1]))) {
                            *error = Where() + "\\x needs two hex digits";
                            return false;
                        }
                        // A byte given in hex is a Mac Roman byte already: mark it so the
                        // conversion below keeps it.
                        raw += '\x01';
                        raw += static_cast<char>(std::strtol(src_.substr(pos_, 2).c_str(), nullptr, 16));
                        pos_ += 2;
                        break;
                    }
                    default:
                        *error = Where() + "unknown escape \\" + std::string(1, e);
                        return false;
                    }
                    continue;
                }
                raw += src_[pos_++];
            }
            if (pos_ >= src_.size()) {
                *error = Where() + "unterminated text";
                return false;
            }
            ++pos_;
            // Conversion comes after the closing quote because UTF-8 characters span several
            // bytes. Length limits checked later therefore count Mac Roman bytes: an é takes two
            // bytes in the source but one in the token.
            if (!ToMacRoman(raw, &t->text, error))
                return false;
            // The quote character decides the kind: double quotes give a text, single quotes a
            // character code that Parser::Number can fold into an integer.
            t->kind = c == '"' ? Tok::String : Tok::Char;
            return true;
        }
        if (std::strchr("{}[]():,", c)) {
            ++pos_;
            t->kind = Tok::Punct;
            t->text = std::string(1, c);
            return true;
        }
        *error = Where() + "unexpected character '" + std::string(1, c) + "'";
        return false;
    }

    std::string Where() const { return path_ + ":" + std::to_string(line_) + ": "; }

private:
    void SkipSpace()
    {
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                // Newlines are handled in the branch above because they must also be counted;
                // other white space is simply dropped.
                ++pos_;
            } else if (c == '#' || (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/')) {
                // Stops at the newline without taking it, so the next turn of the loop counts the
                // line. A '#' within quotes never gets here, which is why 'STR#' needs no escape.
                while (pos_ < src_.size() && src_[pos_] != '\n')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    // The source is UTF-8; resource texts are Mac Roman. Bytes given as \xHH pass unchanged.
    bool ToMacRoman(const std::string& raw, std::string* out, std::string* error)
    {
        out->clear();
        // Collects ordinary bytes until a marked byte or the end, so that a multi-byte character
        // reaches the converter in one piece.
        std::string run;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\x01' && i + 1 < raw.size()) {
                // The run so far must be converted before the marked byte is added, or the output
                // order would change. For é\x41 the é is converted first, then 0x41 is appended as
                // it stands.
                if (!Flush(&run, out, error))
                    return false;
                *out += raw[++i];
            } else {
                run += raw[i];
            }
        }
        return Flush(&run, out, error);
    }

    // Converts the collected run, appends it to out and empties it for the next one. An empty run
    // adds nothing, so two \xHH escapes in a row are fine.
    bool Flush(std::string* run, std::string* out, std::string* error)
    {
        bool lossless = true;
        *out += Utf8ToMacRoman(*run, &lossless);
        run->clear();
        if (!lossless) {
            *error = Where() + "a character that Mac Roman does not have";
            return false;
        }
        return true;
    }

    const std::string& src_;
    std::string path_;
    size_t pos_ = 0;
    int line_ = 1;
};

// Recursive descent over one token of lookahead: tok_ is the next token not yet used. A routine
// that accepts a token advances past it, so each body routine starts behind '{' and, on success,
// stops at '}'.
class Parser {
public:
    Parser(const std::string& src, const std::string& path) : lex_(src, path), path_(path) {}

    bool Run(std::vector<CompiledResource>* out, std::string* error)
    {
        // Must be set before the first Advance, since both the lexer and Fail write their messages
        // through this pointer.
        error_ = error;
        if (!Advance())
            return false;
        while (tok_.kind != Tok::End) {
            CompiledResource r;
            if (!Resource(&r))
                return false;
            // Only complete resources are appended. After an error, out still holds the
            // definitions that came before the bad one.
            out->push_back(std::move(r));
        }
        return true;
    }

private:
    // The parser's tokens as the body kinds in their own files read them.
    class Body : public BodyReader {
    public:
        explicit Body(Parser* p) : p_(p) {}
        // Also true at the end of input, so a loop that runs until AtClose stops when the brace is
        // missing. Resource then reports the missing '}'.
        bool AtClose() const override { return p_->IsPunct('}') || p_->tok_.kind == Tok::End; }
        bool AtWord() const override { return p_->tok_.kind == Tok::Ident; }
        std::string WordAhead() const override { return AtWord() ? p_->tok_.text : std::string(); }
        bool AtText() const override { return p_->tok_.kind == Tok::String; }
        // Character codes count as numbers here because Number accepts them too.
        bool AtNumber() const override { return p_->tok_.kind == Tok::Number || p_->tok_.kind == Tok::Char; }
        bool Word(std::string* word) override
        {
            if (!AtWord())
                return p_->Fail("expected a word");
            *word = p_->tok_.text;
            return p_->Advance();
        }
        bool Text(std::string* text) override { return p_->Text(text); }
        bool Number(long long lo, long long hi, long long* value) override { return p_->Number(lo, hi, value); }
        bool Fail(const std::string& message) override { return p_->Fail(message); }

    private:
        Parser* p_;
    };

    bool Advance() { return lex_.Next(&tok_, error_); }

    // Returns false so that callers can write return Fail(...). The line reported is that of the
    // token now ahead, which may come after the value being judged if that was already taken.
    bool Fail(const std::string& message)
    {
        *error_ = path_ + ":" + std::to_string(tok_.line) + ": " + message;
        return false;
    }

    bool IsIdent(const char* word) const { return tok_.kind == Tok::Ident && tok_.text == word; }
    bool IsPunct(char c) const { return tok_.kind == Tok::Punct && tok_.text[0] == c; }

    bool Expect(char c)
    {
        if (!IsPunct(c))
            return Fail(std::string("expected '") + c + "'");
        return Advance();
    }

    // Reads a number or a four-character code, checks that it lies in lo..hi with both ends
    // included, and moves on. The value is stored before the range check, so use it only after a
    // true result.
    bool Number(long long lo, long long hi, long long* value)
    {
        if (tok_.kind == Tok::Char) {
            if (tok_.text.size() != 4)
                return Fail("a four-character code needs four characters");
            *value = 0;
            // Folds the characters big-endian: 'STR#' gives 0x53545223. The unsigned char matters,
            // because a Mac Roman byte from 0x80 up would otherwise be sign-extended and spoil the
            // bytes already gathered.
            for (unsigned char c : tok_.text)
                *value = (*value << 8) | c;
        } else if (tok_.kind != Tok::Number) {
            return Fail("expected a number");
        } else {
            *value = tok_.number;
        }
        if (*value < lo || *value > hi)
            return Fail("number out of range");
        return Advance();
    }

    bool Text(std::string* text)
    {
        if (tok_.kind != Tok::String)
            return Fail("expected a text in double quotes");
        *text = tok_.text;
        return Advance();
    }

    // Reads type, id, optional name, attribute words and body, in this fixed order. The body
    // routine fills r->data.
    bool Resource(CompiledResource* r)
    {
        if (!IsIdent("resource"))
            return Fail("expected 'resource'");
        // Taken before advancing, so it names the line of the word 'resource'. WriteResourceFork
        // uses it in messages long after the tokens are gone.
        r->where = path_ + ":" + std::to_string(tok_.line);
        if (!Advance())
            return false;
        // Number would also accept a plain integer, so the quoted form is required here first.
        if (tok_.kind != Tok::Char || tok_.text.size() != 4)
            return Fail("expected a resource type such as 'STR#'");
        long long type = 0;
        if (!Number(0, 0xFFFFFFFFLL, &type))
            return false;
        r->type = static_cast<OSType>(type);
        long long id = 0;
        if (!Number(-32768, 32767, &id))
            return false;
        r->id = static_cast<SInt16>(id);
        if (tok_.kind == Tok::String) {
            // Kept apart from the name itself so that an empty name "" differs from no name when
            // the resource is added.
            r->hasName = true;
            if (!Text(&r->name))
                return false;
            if (r->name.size() > 255)
                return Fail("a resource name has at most 255 characters");
        }
        // Attributes may come in any order and number. The first word that is not one ends the
        // loop without being taken, since it is the kind of body.
        while (tok_.kind == Tok::Ident) {
            if (IsIdent("purgeable"))
                r->attrs |= resPurgeable;
            else if (IsIdent("locked"))
                r->attrs |= resLocked;
            else if (IsIdent("preload"))
                r->attrs |= resPreload;
            else if (IsIdent("protected"))
                r->attrs |= resProtected;
            else if (IsIdent("sysheap"))
                r->attrs |= resSysHeap;
            else
                break;
            if (!Advance())
                return false;
        }
        if (tok_.kind != Tok::Ident)
            return Fail("expected the kind of body: strings, errortable, data or dialog");
        std::string kind = tok_.text;
        if (!Advance() || !Expect('{'))
            return false;
        Body body(this);
        // Only the chosen routine runs. Text kinds known to this parser are compared first; the
        // final branch makes an unknown kind an error through Fail, which yields false like the
        // others.
        bool ok = kind == "strings"      ? Strings(r)
                  : kind == "errortable" ? ErrorTable(r)
                  : kind == "data"       ? Data(r)
                  : IsImageKind(kind)    ? Image(kind, r)
                  : kind == "dialog"     ? DialogBody(body, &r->data)
                  : kind == "style"      ? StyleBody(body, &r->data)
                  : kind == "colors"     ? ColorsBody(body, &r->data)
                                         : Fail("unknown body kind '" + kind + "'");
        return ok && Expect('}');
    }

    // A string list: u16 count, then the packed strings. Items may carry their 1-based number;
    // items left out are empty.
    bool Strings(CompiledResource* r)
    {
        std::vector<std::string> items;
        // -1 means that no count was given, which differs from a count of 0.
        long long declared = -1;
        while (!IsPunct('}')) {
            if (IsIdent("count")) {
                if (!Advance() || !Number(0, 32767, &declared))
                    return false;
                continue;
            }
            // The number this item gets if the source gives none: one more than the last. After
            // item 4, an unnumbered text becomes item 5.
            size_t at = items.size() + 1;
            if (tok_.kind == Tok::Number) {
                long long n = 0;
                if (!Number(1, 32767, &n) || !Expect(':'))
                    return false;
                // Equal to at is allowed, as it merely states the next number. A smaller one would
                // name an item that is already filled or skipped.
                if (static_cast<size_t>(n) < at)
                    return Fail("item numbers must grow");
                at = static_cast<size_t>(n);
            }
            std::string text;
            if (!Text(&text))
                return false;
            if (text.size() > 255)
                return Fail("a string has at most 255 characters");
            // Fills the gap with empty strings. With one item present and the next numbered 4, the
            // list grows to 3 and the text is then pushed as the fourth.
            items.resize(at - 1);
            items.push_back(text);
        }
        if (declared >= 0) {
            if (static_cast<size_t>(declared) < items.size())
                return Fail("more items than the count says");
            // Pads the end with empty strings: count 5 with two items gives three empty ones
            // behind them. The check above ensures that this never cuts items off.
            items.resize(static_cast<size_t>(declared));
        }
        // The layer hands 'STR#' out with its count in native order; other types that use
        // the string-list layout ('SERR' lists) are stored big-endian and converted by their
        // filters.
        UInt16 count = static_cast<UInt16>(items.size());
        if (r->type == FourCharCode("STR#")) {
            r->data.resize(2);
            std::memcpy(r->data.data(), &count, 2);
        } else {
            r->data = {static_cast<UInt8>(count >> 8), static_cast<UInt8>(count)};
        }
        for (const auto& s : items) {
            // The length fits its one byte because longer texts were refused while reading.
            r->data.push_back(static_cast<UInt8>(s.size()));
            r->data.insert(r->data.end(), s.begin(), s.end());
        }
        return true;
    }

    // The code table: s16 count, s16 0, count entries of (s16 code, s16 text offset), then the
    // NUL-terminated texts in entry order. Big-endian.
    bool ErrorTable(CompiledResource* r)
    {
        std::vector<std::pair<SInt16, std::string>> rows;
        while (!IsPunct('}')) {
            long long code = 0;
            std::string text;
            if (!Number(-32768, 32767, &code) || !Text(&text))
                return false;
            // The texts are NUL-terminated in the table, so one with a NUL inside, from \0 or
            // \x00, would appear to end early.
            if (text.find('\0') != std::string::npos)
                return Fail("a table text cannot hold a NUL");
            rows.emplace_back(static_cast<SInt16>(code), text);
        }
        std::vector<UInt8>& d = r->data;
        auto put16 = [&d](UInt32 v) {
            d.push_back(static_cast<UInt8>(v >> 8));
            d.push_back(static_cast<UInt8>(v));
        };
        put16(static_cast<UInt32>(rows.size()));
        put16(0);
        // The first text starts behind the 4-byte header and the 4-byte entries. Rows with "a" and
        // "bc" give offsets 12 and 14 and a table of 17 bytes.
        size_t offset = 4 + 4 * rows.size();
        for (const auto& [code, text] : rows) {
            // Offsets are signed 16-bit values. The check also bounds the row count: 8190 rows put
            // the first text at 32764, while 8191 would put it at 32768 and fail at once.
            if (offset > 0x7FFF)
                return Fail("the table's texts are too long for 16-bit offsets");
            put16(static_cast<UInt16>(code));
            put16(static_cast<UInt32>(offset));
            offset += text.size() + 1;
        }
        for (const auto& row : rows) {
            d.insert(d.end(), row.second.begin(), row.second.end());
            d.push_back(0);
        }
        return true;
    }

    // Fields written one after another, big-endian.
    bool Data(CompiledResource* r)
    {
        std::vector<UInt8>& d = r->data;
        // Writes the low bytes of v, highest first. Negative values work through two's complement:
        // s16 -2 becomes FF FE.
        auto put = [&d](UInt64 v, int bytes) {
            for (int i = bytes - 1; i >= 0; --i)
                d.push_back(static_cast<UInt8>(v >> (8 * i)));
        };
        while (!IsPunct('}')) {
            if (tok_.kind != Tok::Ident)
                return Fail("expected a field kind");
            std::string f = tok_.text;
            if (!Advance())
                return false;
            long long v = 0;
            std::string text;
            if (f == "u8" || f == "s8") {
                if (!Number(f == "u8" ? 0 : -128, f == "u8" ? 255 : 127, &v))
                    return false;
                put(static_cast<UInt64>(v), 1);
            } else if (f == "u16" || f == "s16") {
                if (!Number(f == "u16" ? 0 : -32768, f == "u16" ? 65535 : 32767, &v))
                    return false;
                put(static_cast<UInt64>(v), 2);
            } else if (f == "u32" || f == "s32" || f == "ostype") {
                // An ostype is read like a u32, so either a quoted code such as 'TEXT' or a plain
                // number will do.
                if (!Number(f == "s32" ? -2147483648LL : 0, f == "s32" ? 2147483647LL : 0xFFFFFFFFLL, &v))
                    return false;
                put(static_cast<UInt64>(v), 4);
            } else if (f == "pstring") {
                if (!Text(&text))
                    return false;
                if (text.size() > 255)
                    return Fail("a pstring has at most 255 characters");
                d.push_back(static_cast<UInt8>(text.size()));
                d.insert(d.end(), text.begin(), text.end());
            } else if (f == "cstring" || f == "text") {
                if (!Text(&text))
                    return false;
                d.insert(d.end(), text.begin(), text.end());
                // The only difference between the two kinds: cstring adds a closing NUL, text adds
                // neither length nor terminator.
                if (f == "cstring")
                    d.push_back(0);
            } else if (f == "hex") {
                if (!Text(&text))
                    return false;
                // White space is dropped first, so digits may be grouped freely: "0A ff" gives the
                // two bytes 0A and FF.
                std::string digits;
                for (char c : text)
                    if (!std::isspace(static_cast<unsigned char>(c)))
                        digits += c;
                if (digits.size() % 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return Fail("hex needs pairs of hex digits");
                for (size_t i = 0; i < digits.size(); i += 2)
                    d.push_back(static_cast<UInt8>(std::strtol(digits.substr(i, 2).c_str(), nullptr, 16)));
            } else if (f == "fill") {
                long long n = 0, b = 0;
                // The count comes first, then the byte value: fill 3 255 adds FF FF FF. The upper
                // limit of 16777216 keeps a mistyped count from growing the data without bound.
                if (!Number(0, 1 << 24, &n) || !Number(0, 255, &b))
                    return false;
                d.insert(d.end(), static_cast<size_t>(n), static_cast<UInt8>(b));
            } else if (f == "file") {
                if (!Text(&text))
                    return false;
                // Relative to the folder of the source file, not the working directory. An
                // absolute path replaces that folder, as fs::path's operator/ does.
                fs::path p = fs::path(path_).parent_path() / text;
                std::ifstream in(p, std::ios::binary);
                if (!in)
                    return Fail("cannot read " + p.string());
                d.insert(d.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } else {
                return Fail("unknown field kind '" + f + "'");
            }
        }
        return true;
    }

    // An image body (see ImageKind.h): its words are handed on whole.
    bool Image(const std::string& kind, CompiledResource* r)
    {
        std::vector<ImageWord> words;
        while (!IsPunct('}') && tok_.kind != Tok::End) {
            ImageWord w;
            // Tokens other than numbers and double-quoted texts, punctuation included, go through
            // as Ident with their text; judging them is left to CompileImage.
            w.kind = tok_.kind == Tok::Number ? ImageWord::Number
                     : tok_.kind == Tok::String ? ImageWord::Text
                                                : ImageWord::Ident;
            w.text = tok_.text;
            w.number = tok_.number;
            words.push_back(w);
            if (!Advance())
                return false;
        }
        std::string why;
        std::vector<unsigned char> data;
        // Runs once the closing brace is ahead, so Fail puts that brace's line before the message
        // from CompileImage.
        if (!CompileImage(kind, words, fs::path(path_).parent_path().string(), &data, &why))
            return Fail(why);
        r->data.assign(data.begin(), data.end());
        return true;
    }

    Lexer lex_;
    std::string path_;
    Token tok_;
    std::string* error_ = nullptr;
};

}  // namespace

bool ParseResourceSource(const std::string& text, const std::string& path,
                         std::vector<CompiledResource>* out, std::string* error)
{
    Parser parser(text, path);
    return parser.Run(out, error);
}

bool ParseResourceFile(const std::string& path, std::vector<CompiledResource>* out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseResourceSource(ss.str(), path, out, error);
}

// Checks for duplicates before touching the disk, then builds the fork, closes it and renames it.
// Once the scratch folder exists, failures only clear ok, so that control still reaches the
// closing and removal steps at the end.
bool WriteResourceFork(const std::vector<CompiledResource>& resources, const std::string& forkPath,
                       std::string* error)
{
    std::set<std::pair<OSType, SInt16>> seen;
    for (const auto& r : resources)
        if (!seen.insert({r.type, r.id}).second) {
            *error = r.where + ": a second resource of this type and id";
            return false;
        }
    // The fork is made beside a scratch data file, so nothing but the fork appears at the
    // destination.
    std::string scratch = (fs::path(forkPath).parent_path() / ".rescomp-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so scratch names the real folder from here
    // on. Lying beside the destination also keeps the later rename within one directory tree,
    // since rename cannot cross file systems.
    if (!mkdtemp(scratch.data())) {
        *error = "cannot make a scratch folder beside " + forkPath;
        return false;
    }
    std::string dataPath = scratch + "/fork";
    FSSpec spec{};
    NativePathNameToFSSpec(dataPath.c_str(), &spec, 0);
    bool ok = true;
    FSpCreateResFile(&spec, 0, 0, smSystemScript);
    ResFileRefNum ref = ResError() == noErr ? FSpOpenResFile(&spec, fsRdWrPerm) : kResFileNotOpened;
    if (ref == kResFileNotOpened) {
        *error = "cannot create a resource fork (error " + std::to_string(ResError()) + ")";
        ok = false;
    }
    for (size_t i = 0; ok && i < resources.size(); ++i) {
        const CompiledResource& r = resources[i];
        Handle h = nullptr;
        // Copies the bytes into a new handle, because the Resource Manager works with handles and
        // takes over the one it is given.
        PtrToHand(r.data.data(), &h, static_cast<long>(r.data.size()));
        Str255 name = {0};
        // A Pascal string: length byte, then the characters. It holds at most 255, the limit that
        // the parser enforces on names.
        name[0] = static_cast<unsigned char>(r.name.size());
        std::memcpy(name + 1, r.name.data(), r.name.size());
        AddResource(h, r.type, r.id, r.hasName ? name : nullptr);
        if (ResError() != noErr) {
            *error = r.where + ": cannot add the resource (error " + std::to_string(ResError()) + ")";
            // A handle that was not added still belongs to this function. One that was added
            // belongs to the resource file and must not be disposed here.
            DisposeHandle(h);
            ok = false;
            break;
        }
        // SetResAttrs replaces the whole attribute set. Without resChanged it would clear the mark
        // left by AddResource, and UpdateResFile would not write the resource.
        SetResAttrs(h, static_cast<SInt16>(r.attrs | resChanged));
    }
    if (ok) {
        // An explicit update before closing, so that a write error shows up in ResError while the
        // result can still be refused.
        UpdateResFile(ref);
        if (ResError() != noErr) {
            *error = "cannot write the resource fork (error " + std::to_string(ResError()) + ")";
            ok = false;
        }
    }
    if (ref != kResFileNotOpened)
        CloseResFile(ref);
    // The layer keeps the fork in a file of its own next to the data file, under this suffix. It
    // is moved only after closing, and only if the earlier steps succeeded.
    std::string builtFork = dataPath + ".#res";
    if (ok && std::rename(builtFork.c_str(), forkPath.c_str()) != 0) {
        *error = "cannot move the fork to " + forkPath;
        ok = false;
    }
    std::error_code ec;
    // Runs after success and failure alike. The error_code form does not throw on a file system
    // error, and a failed removal does not change the result.
    fs::remove_all(scratch, ec);
    return ok;
}

}  // namespace rescomp
