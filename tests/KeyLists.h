#pragma once

#include "Theory.h"

#include <vector>

// The keys of a set from the lowest up, for comparing against a written list.
inline std::vector<int> list(const discovery::KeySet& keys)
{
    std::vector<int> result;
    for (int k = keys.lowest(); k >= 0; k = keys.above(k))
        result.push_back(k);
    return result;
}
