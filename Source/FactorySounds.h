#pragma once

#include "Parameters.h"

#include <vector>

namespace nimbra
{

struct Sound
{
    const char* family;
    const char* name;
    const char* description;
    Vector values;
    float trimDb;
};

// The factory bank in its fixed order, built once on first use.
const std::vector<Sound>& bank();

} // namespace nimbra
