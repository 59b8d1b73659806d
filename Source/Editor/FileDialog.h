#pragma once

// The file dialogs of the editor and its panels, opened asynchronously. The editor owns one
// launcher and hands it to its panels, so a test can hold the requests of one editor through
// it. The answer (the chosen file, none when cancelled) may come after the asking component
// has closed, so askers reach themselves through a safe pointer. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace nimbra::ui
{

class FileDialog
{
public:
    struct Request
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        bool save = false; // a save dialog that warns before overwriting, else an open dialog
    };
    using Answer = std::function<void(const juce::File&)>;

    // Replaces `chooser` by a dialog for the request and launches it.
    void ask(std::unique_ptr<juce::FileChooser>& chooser, const Request& request, Answer answer) const;

    // A test sets this to take the request and hold the answer instead of opening a dialog.
    std::function<void(const Request&, Answer)> intercept;
};

} // namespace nimbra::ui
