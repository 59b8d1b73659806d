#pragma once

// Threads: push from one producer at a time (producers on several threads serialise
// themselves), popAll from one consumer; neither allocates, locks or waits.

#include <array>
#include <atomic>
#include <cstddef>

namespace nimbra
{

// A wait-free queue of fixed capacity from one producer at a time to one consumer. A push
// into a full queue drops the item and returns false.
template <typename Item, std::size_t capacity>
class SingleProducerQueue
{
public:
    bool push(const Item& item) noexcept
    {
        const std::size_t end = written.load(std::memory_order_relaxed);
        if (end - taken.load(std::memory_order_acquire) == capacity)
            return false;
        items[end % capacity] = item;
        written.store(end + 1, std::memory_order_release);
        return true;
    }

    // For the consumer: whether popAll would hand anything over.
    bool hasItems() const noexcept
    {
        return written.load(std::memory_order_acquire) != taken.load(std::memory_order_relaxed);
    }

    // Hands every item queued so far to `take`, oldest first, and frees their places.
    template <typename Take>
    void popAll(Take&& take) noexcept
    {
        const std::size_t first = taken.load(std::memory_order_relaxed);
        const std::size_t end = written.load(std::memory_order_acquire);
        for (std::size_t i = first; i != end; ++i)
            take(items[i % capacity]);
        taken.store(end, std::memory_order_release);
    }

private:
    std::array<Item, capacity> items{};
    // Apart, so that the two threads do not share a cache line for their counters.
    alignas(64) std::atomic<std::size_t> written{0};
    alignas(64) std::atomic<std::size_t> taken{0};
};

} // namespace nimbra
