#pragma once
// The leak checker's interface where the build has one (the sanitizer and fuzz builds), nothing
// where it has none, so that a test builds and runs the same in a plain build.

#if defined(__SANITIZE_ADDRESS__)
#define VELTO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTO_LEAK_CHECKED 1
#endif
#endif

#if VELTO_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace velto::test {

constexpr bool kLeakChecked =
#if VELTO_LEAK_CHECKED
    true;
#else
    false;
#endif

// While one lives, what this thread allocates is not taken for a leak (for libraries that keep
// allocations for the life of the process).
struct LeakCheckPause {
#if VELTO_LEAK_CHECKED
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
#else
    LeakCheckPause() {}
    ~LeakCheckPause() {}  // (user-provided, so that an unused pause is no warning)
#endif
    LeakCheckPause(const LeakCheckPause&) = delete;
    LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

}  // namespace velto::test
