#pragma once
// A lock-free ring of bytes between one writer thread and one reader thread, safe for a
// real-time thread on either side: no locks, no allocation after construction. The writer
// publishes with release ordering only after the bytes are in place, and the reader frees
// space the same way, so neither ever sees a half-written record.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

namespace velto::winmm::detail {

class SpscRing {
public:
    // The capacity is rounded up to a power of two.
    explicit SpscRing(size_t capacity)
    {
        size_ = 1;
        while (size_ < capacity)
            size_ <<= 1;
        data_ = std::make_unique<unsigned char[]>(size_);
    }
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    size_t WriteSpace() const
    {
        return size_ - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
    }
    size_t ReadSpace() const
    {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
    }

    // Writer: all of `n` bytes, or nothing (false) when they do not fit.
    bool Write(const void* src, size_t n) { return WriteTwo(src, n, nullptr, 0); }
    bool WriteTwo(const void* a, size_t na, const void* b, size_t nb)
    {
        if (WriteSpace() < na + nb)
            return false;
        const size_t w = write_.load(std::memory_order_relaxed);
        CopyIn(w, a, na);
        CopyIn(w + na, b, nb);
        write_.store(w + na + nb, std::memory_order_release);
        return true;
    }

    // Reader: copies `n` bytes without taking them (false when fewer are there).
    bool Peek(void* dst, size_t n) const
    {
        if (ReadSpace() < n)
            return false;
        CopyOut(read_.load(std::memory_order_relaxed), dst, n);
        return true;
    }
    // Reader: copies `n` bytes from `offset` into what is there (false when fewer are there).
    bool PeekAt(size_t offset, void* dst, size_t n) const
    {
        if (ReadSpace() < offset + n)
            return false;
        CopyOut(read_.load(std::memory_order_relaxed) + offset, dst, n);
        return true;
    }
    void Skip(size_t n) { read_.store(read_.load(std::memory_order_relaxed) + n, std::memory_order_release); }
    bool Read(void* dst, size_t n)
    {
        if (!Peek(dst, n))
            return false;
        Skip(n);
        return true;
    }

private:
    void CopyIn(size_t at, const void* src, size_t n)
    {
        if (n == 0)
            return;
        const size_t i = at & (size_ - 1);
        const size_t first = n < size_ - i ? n : size_ - i;
        std::memcpy(data_.get() + i, src, first);
        std::memcpy(data_.get(), static_cast<const unsigned char*>(src) + first, n - first);
    }
    void CopyOut(size_t at, void* dst, size_t n) const
    {
        const size_t i = at & (size_ - 1);
        const size_t first = n < size_ - i ? n : size_ - i;
        std::memcpy(dst, data_.get() + i, first);
        std::memcpy(static_cast<unsigned char*>(dst) + first, data_.get(), n - first);
    }

    size_t size_ = 0;
    std::unique_ptr<unsigned char[]> data_;
    // Free-running positions: their difference is the fill.
    alignas(64) std::atomic<size_t> write_{0};
    alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace velto::winmm::detail
