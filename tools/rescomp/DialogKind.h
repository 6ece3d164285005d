#pragma once
// The `dialog` body kind: a readable dialog template that becomes a 'W32D' resource, the
// Win32 layer's own template layout (see docs/resources.md).

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

namespace rescomp {

// The tokens of a body as a body kind reads them, from the source parser.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    virtual bool AtClose() const = 0;  // at the body's closing '}'
    virtual bool AtWord() const = 0;
    virtual std::string WordAhead() const = 0;  // the word at hand (empty when not at one)
    virtual bool AtText() const = 0;
    virtual bool AtNumber() const = 0;  // a number or a four-character code
    virtual bool Word(std::string* word) = 0;
    virtual bool Text(std::string* text) = 0;  // Mac Roman
    virtual bool Number(long long lo, long long hi, long long* value) = 0;
    virtual bool Fail(const std::string& message) = 0;  // gives false
};

// Reads a dialog body up to (not including) its closing '}' and gives the template's bytes.
bool DialogBody(BodyReader& in, std::vector<UInt8>* data);

}  // namespace rescomp
