#pragma once

#include <cstddef>

namespace nimbra::test
{
// Counts heap allocations made on the calling thread between start() and stop(), through
// replacements of the global allocation functions in AllocationCounter.cpp.
struct AllocationCounter
{
    static void start();
    static std::size_t stop();
};
} // namespace nimbra::test
