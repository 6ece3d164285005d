// Sanitizer settings built into every test executable, so that a test behaves the same whether
// ctest, a debugger or a person starts it.

extern "C" {

// Stored records keep their handle slots at 4-byte offsets, so the leak checker must look for
// pointers at any alignment or it would take a live song for a leak.
const char* __lsan_default_options() { return "use_unaligned=1"; }

const char* __asan_default_options() { return "detect_leaks=1:strict_string_checks=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// ThreadSanitizer (scripts/tsan): every race is reported, and a process that had one fails.
const char* __tsan_default_options() { return "second_deadlock_stack=1:history_size=4"; }

// JACK's clients hand port buffers to each other through the server, which orders them with
// primitives in shared memory that ThreadSanitizer cannot see: what libjack's MIDI buffer
// routines write is taken for ordered with what the next client reads.
const char* __tsan_default_suppressions()
{
    return "race:jack_midi_event_write\n"
           "race:jack_midi_event_reserve\n"
           "race:jack_midi_clear_buffer\n"
           // PortAudio's JACK host clears and copies the port buffers of the program's audio
           // client, which a test's client in the same process reads and writes in its turn.
           "called_from_lib:libportaudio.so\n";
}

// Allocations that system libraries keep for the life of the process (or that they make from
// libraries they load and unload again, whose frames can no longer be named).
const char* __lsan_default_suppressions()
{
    return "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libSDL2\n"
           "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libjack\n"
           "leak:libdb-\n"
           "leak:libasound\n"
           "leak:libcairo\n"
           "leak:libpixman\n"
           "leak:libfreetype\n"
           "leak:libubsan.so\n"
           // Debian's libvorbisfile (1.3.7) loses its list of stream serial numbers when a
           // damaged Ogg file fails to open; the caller never sees the list.
           "leak:libvorbisfile.so\n"
           // Debian's amsynth plug-in keeps allocations it never frees, and under a display the
           // toolkit it loads keeps GLib's one-time allocations.
           "leak:amsynth_vst.so\n"
           "leak:libglib-2.0.so\n"
           // Debian's libsrt, which FFmpeg's libraries load, keeps its one-time start-up
           // allocation for the life of the process.
           "leak:libsrt-gnutls.so\n"
           // The dynamic loader's records of the libraries it loaded, found through the thread
           // blocks that the display tests leave out of the check.
           "leak:_dl_map_object_deps\n"
           "leak:add_to_global_resize\n"
           "leak:_dl_new_object\n"
           "leak:_dl_open\n";
}

}  // extern "C"

// Libraries that the display and sound libraries load and unload again would leave the leak
// checker with frames it can no longer name, and neither the suppressions above nor a person
// reading a report could place them. Test processes of a leak-checked build therefore keep every
// library they loaded until they exit; a plain build unloads them for real, as the program does.
#include "tests/support/leak_check.h"
#if VELTO_LEAK_CHECKED
extern "C" int dlclose(void*) { return 0; }
#endif
