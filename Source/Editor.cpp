#include "Editor.h"

#include "Processor.h"

NimbraEditor::NimbraEditor(NimbraProcessor& owner) : AudioProcessorEditor(owner), parameters(owner)
{
    addAndMakeVisible(parameters);
    setResizable(true, true);
    setSize(1120, 754);
}

NimbraEditor::~NimbraEditor() = default;

void NimbraEditor::resized()
{
    parameters.setBounds(getLocalBounds());
}
