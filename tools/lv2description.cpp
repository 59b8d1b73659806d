// Rewrites the parameter statements of the LV2 bundle's dsp.ttl from the plug-in's own layout: the
// framework's writer leaves out units and hints and puts a choice's scale points at normalised
// values. Runs after the framework's description helper, as a step of the LV2 build.
//
//   lv2description BUNDLE.lv2
//
// Exit code: 0 written, 1 the description could not be read, corrected or written, 2 a wrong argument.

#include "Lv2Description.h"
#include "Processor.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 || juce::String(argv[1]).startsWith("-"))
    {
        std::fprintf(stderr, "usage: lv2description BUNDLE.lv2\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]).getChildFile("dsp.ttl");
    if (!file.existsAsFile())
    {
        std::fprintf(stderr, "lv2description: no %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    NimbraProcessor processor;
    const auto corrected = lv2description::correctedDescription(file.loadFileAsString(), processor);
    if (corrected.error.isNotEmpty())
    {
        std::fprintf(stderr, "lv2description: %s: %s\n", file.getFullPathName().toRawUTF8(),
                     corrected.error.toRawUTF8());
        return 1;
    }
    juce::TemporaryFile temporary(file);
    if (!temporary.getFile().replaceWithText(corrected.text, false, false, "\n") ||
        !temporary.overwriteTargetFileWithTemporary())
    {
        std::fprintf(stderr, "lv2description: could not write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
