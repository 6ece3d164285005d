#pragma once
// Length-prefixed strings for tests.

#include <cstring>
#include <string>

struct PStr {
    unsigned char s[256] = {};
    PStr() = default;
    explicit PStr(const std::string& t)
    {
        size_t n = t.size() > 255 ? 255 : t.size();
        s[0] = static_cast<unsigned char>(n);
        std::memcpy(s + 1, t.data(), n);
    }
    operator unsigned char*() { return s; }
    std::string str() const { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
};

inline std::string Text(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
