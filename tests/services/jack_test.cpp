/*
 * Connects a client to a JACK server by name and counts the frames its process callback receives.
 * The callback adds to an atomic counter on JACK's thread while the test polls it, then checks the
 * total and the registered port.
 */
#include "tests/support/services.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<unsigned> gFrames{0};

int Process(jack_nframes_t frames, void*)
{
    gFrames += frames;
    return 0;
}

}  // namespace

TEST(JackServer, ClientConnectsToDummyBackendAndIsCalledBack)
{
    velto::test::JackServer server(48000, 256);
    ASSERT_TRUE(server.running()) << server.failure();

    jack_status_t status;
    // JackNoStartServer makes the open fail rather than launch another server; JackServerName
    // makes it read the trailing name argument.
    jack_client_t* client = jack_client_open(
        "velto-test", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
        server.name().c_str());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(jack_get_sample_rate(client), 48000u);
    EXPECT_EQ(jack_get_buffer_size(client), 256u);

    jack_port_t* out = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE,
                                          JackPortIsOutput, 0);
    ASSERT_NE(out, nullptr);
    jack_set_process_callback(client, Process, nullptr);
    ASSERT_EQ(jack_activate(client), 0);

    // The dummy backend runs in real time: a few periods arrive within a second.
    for (int i = 0; i < 100 && gFrames < 4 * 256; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(gFrames.load(), 4u * 256u);
    // Each callback brings a whole period of 256 frames, so the total stays a multiple of that,
    // such as 1024 after four.
    EXPECT_EQ(gFrames.load() % 256u, 0u);

    const char** ports = jack_get_ports(client, "velto-test:", nullptr, 0);
    ASSERT_NE(ports, nullptr);
    EXPECT_STREQ(ports[0], "velto-test:midi_out");
    jack_free(ports);

    jack_deactivate(client);
    jack_client_close(client);
}
