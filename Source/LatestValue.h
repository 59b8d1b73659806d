#pragma once

// Threads: publish from one writer at a time (writers on several threads serialise
// themselves), take from one reader; neither allocates, locks or waits.

#include <array>
#include <atomic>

namespace nimbra
{

// The newest of a stream of values, handed from a writer to a reader through three slots: the
// writer fills one, the reader holds one, the third changes hands. A value is lost only when a
// newer one replaced it before the reader looked.
template <typename Value>
class LatestValue
{
public:
    void publish(const Value& value) noexcept
    {
        slots[writing] = value;
        writing = spare.exchange(writing | fresh, std::memory_order_acq_rel) & slotBits;
    }

    // The value published since the last take, or nullptr; valid until the next take.
    const Value* take() noexcept
    {
        if ((spare.load(std::memory_order_relaxed) & fresh) == 0)
            return nullptr;
        reading = spare.exchange(reading, std::memory_order_acq_rel) & slotBits;
        return &slots[reading];
    }

private:
    static constexpr unsigned slotBits = 3, fresh = 4;
    std::array<Value, 3> slots{};
    unsigned writing = 0, reading = 2;
    std::atomic<unsigned> spare{1};
};

} // namespace nimbra
