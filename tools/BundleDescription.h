#pragma once
// How the command-line hosts find the instrument in a built bundle.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The instrument's description in a VST3 bundle, or in the folder holding an LV2 bundle; null
// when the bundle does not hold it.
inline std::unique_ptr<juce::PluginDescription> describeBundle(juce::AudioPluginFormat& format,
                                                               const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (bundle.hasFileExtension("vst3"))
        format.findAllTypesForFile(found, bundle.getFullPathName());
    else
        // The LV2 host lists every plug-in it knows, by URI, and installed ones with it.
        for (const auto& uri : format.searchPathsForPlugins(
                 juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false))
            if (uri == JucePlugin_LV2URI)
                format.findAllTypesForFile(found, uri);
    return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription>(*found[0]);
}
