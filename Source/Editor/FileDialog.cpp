/*
 * Shows a file dialog asynchronously, or gives the request to an installed intercept, and passes
 * the result to the caller's answer. The caller's pointer owns the dialog while it is open.
 */
#include "FileDialog.h"

namespace nimbra::ui
{

void FileDialog::ask(std::unique_ptr<juce::FileChooser>& chooser, const Request& request, Answer answer) const
{
    // An earlier dialog is dropped first, even when the new request is intercepted.
    chooser.reset();
    if (intercept)
    {
        intercept(request, std::move(answer));
        return;
    }
    const int flags = juce::FileBrowserComponent::canSelectFiles |
                      (request.save ? juce::FileBrowserComponent::saveMode |
                                          juce::FileBrowserComponent::warnAboutOverwriting
                                    : juce::FileBrowserComponent::openMode);
    chooser = std::make_unique<juce::FileChooser>(request.title, request.start, request.patterns, true);
    chooser->launchAsync(flags,
                         [answer = std::move(answer)](const juce::FileChooser& c) { answer(c.getResult()); });
}

} // namespace nimbra::ui
