#pragma once

// Plain (unnormalised) parameter values of the whole processor, as a host sets and reads them.
#include "Processor.h"

#include <gtest/gtest.h>

inline void setPlain(NimbraProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.tree.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline float plain(NimbraProcessor& processor, const juce::String& id)
{
    return processor.tree.getRawParameterValue(id)->load();
}
