#pragma once

// Counts heap allocations made on the calling thread between start() and stop(), through
// the replacement of the global operator new in AllocationCounter.cpp (one per runner).
// Other threads are never counted, so framework threads cannot disturb a measurement.

#include <cstddef>

namespace nimbra::test
{
class AllocationCounter
{
public:
    static void start();       // zero the count and begin counting on this thread
    static std::size_t stop(); // stop counting; returns the count
    static std::size_t count();
};
} // namespace nimbra::test
