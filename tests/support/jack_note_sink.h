// A JACK client that takes the note-ons on the first MIDI channel of every Velto MIDI output,
// with the JACK clock's time they came at: what a listener on the other end of the program's
// ports hears.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace velto::test {

class NoteSink {
public:
    struct Note {
        jack_time_t time;
        std::uint8_t key;
        std::uint8_t velocity;
        std::uint8_t status = 0x90;  // with every message taken: the status byte
    };

    // With `everyMessage` the sink takes every channel message of two or three bytes on any
    // channel (notes, controllers ...), not only the first channel's note-ons.
    explicit NoteSink(bool everyMessage = false);
    ~NoteSink();
    NoteSink(const NoteSink&) = delete;
    NoteSink& operator=(const NoteSink&) = delete;

    bool open() const { return client_ && in_; }
    // Connects every MIDI output the program registered; the number connected.
    int ConnectProgram();
    std::vector<Note> Notes() const;
    std::vector<jack_time_t> Times() const;
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }
    // Only while no note arrives (the transport stopped).
    void Clear() { count_.store(0, std::memory_order_release); }

private:
    static int Process(jack_nframes_t n, void* arg);

    bool every_ = false;
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::array<Note, 4096> notes_{};
    std::atomic<std::size_t> count_{0};
};

}  // namespace velto::test
