#pragma once

#include <array>
#include <atomic>

namespace vt
{
/** A note the page plays on the keyboard or the piano roll. */
struct AuditionNote
{
    int note = 0;
    float velocity = 0.85f;
    bool on = false;
};

/** The page's audition notes on their way to the audio thread: one writer (the message
    thread) and one reader (the audio thread); a note that finds the ring full is dropped. */
class AuditionRing
{
public:
    static constexpr int kSize = 256;

    /** Message thread: false (and nothing stored) when the ring is full. */
    bool push (const AuditionNote& n) noexcept
    {
        const int w = write.load (std::memory_order_relaxed);
        const int next = (w + 1) % kSize;
        if (next == read.load (std::memory_order_acquire))
            return false;
        slots[(size_t) w] = n;
        write.store (next, std::memory_order_release);
        return true;
    }

    /** Audio thread: hands every waiting note to `use`, oldest first. */
    template <typename Use>
    void drain (Use&& use) noexcept
    {
        int r = read.load (std::memory_order_relaxed);
        const int w = write.load (std::memory_order_acquire);
        while (r != w)
        {
            use (slots[(size_t) r]);
            r = (r + 1) % kSize;
            read.store (r, std::memory_order_release);
        }
    }

private:
    std::array<AuditionNote, kSize> slots {};
    std::atomic<int> write { 0 }, read { 0 };
};
} // namespace vt
