#pragma once

// The real editor on the desktop over a prepared processor: the playing surfaces tested where
// a user meets them, with mouse events through the editor's window and host gestures counted.

#include "EditorFixture.h"
#include "PanelTests.h"

struct EditorRig : panels::Rig
{
    EditorRig()
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
        panels::pump(20);
    }

    // One tick of the editor's 12 Hz refresh.
    void tick() { editor->updateIndicators(); }
    void clickTab(int page) { mouse.click(EditorProbe::tab(*editor, page)); }
    // Drops files at a point of a child, through the window as the windowing system delivers them.
    bool drop(juce::Component& over, const juce::StringArray& files)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.position = editor->getLocalPoint(&over, over.getLocalBounds().getCentre());
        auto* peer = editor->getPeer();
        peer->handleDragMove(info);
        const bool taken = peer->handleDragDrop(info);
        peer->handleDragExit(info); // as the system ends every drag, taken or not
        panels::pump(30);           // the drop is delivered asynchronously
        return taken;
    }
    // Keys held by the eight pads' trigger slots, which follow the 128 host keys.
    std::multiset<int> padKeys() const
    {
        std::multiset<int> keys;
        for (int pad = 0; pad < nimbra::Harmony::numPads; ++pad)
            for (int key : heldKeys(128 + pad))
                keys.insert(key);
        return keys;
    }

    std::unique_ptr<NimbraEditor> editor = std::make_unique<NimbraEditor>(processor);
    panels::Mouse mouse{*editor};
};
