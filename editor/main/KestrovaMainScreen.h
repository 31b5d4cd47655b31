// KestrovaMainScreen.h — the main screen of one document: the page of the window's
// "Kestrova" tab, and the views through which the document context reaches that page.
//
// The editor makes it once, in BuildEditorWindow, right after the document context, and
// keeps it until the context has gone (the context borrows it as its views). The page goes
// into the main tab group, which owns it from then on.
//
// The main screen proper (the toolbars, the option tab selector, the scale selector, the
// chords header, the timeline and the phrase editor) is not built yet: the page is a plain
// placeholder, and the views give the context the window lock and pass what it asks of the
// option panels to the option tabs (OptionTabs.h), whose builders the option tab selector
// will host. Building it means filling Create and the view operations below, nothing in the
// editor.
//
// Threads: the editor window's threads with the window lock held, as every view call of the
// context; LockWindow itself from any thread that may touch the document.
#pragma once

#include <memory>

#include "editor/main/OptionTabs.h"
#include "plugin/KestrovaContextViews.h"

class KestrovaContext;
class KestrovaEditor;
class UIElement;

class KestrovaMainScreen : public KestrovaContextViews {
public:
    // Builds the page of `context` for `editor` (both outlive the main screen).
    static std::unique_ptr<KestrovaMainScreen> Create(KestrovaEditor& editor,
                                                      KestrovaContext& context);
    ~KestrovaMainScreen() override;

    // The page; the caller hands it to the tab group, which owns it from then on.
    UIElement* Panel() const { return fPanel; }
    KestrovaContext& Document() const { return fContext; }

    // The window lock, through the editor (true while the window is closed: then nothing
    // else touches the document).
    bool LockWindow() override;
    void UnlockWindow() override;

    // The option panels: their builders, and what the context asks of them.
    OptionTabs& Tabs() { return fOptionTabs; }
    void ResetRhythmSliders() override { fOptionTabs.ResetRhythmSliders(); }
    void ShowPhraseGroup(bool monophonic) override { fOptionTabs.SwitchEditorGroup(monophonic); }
    void SetContourSlider(float value) override { fOptionTabs.SetContourSlider(value); }

    // What the editor asks of its main screen.
    void RebuildOptionPanels() {}
    void ClearDatabaseViews() {} // no database list view is attached by this page yet
    // The timeline shows the whole phrase once after the document was made (it has none yet).
    void ZoomTimelineIfPending() {}

private:
    KestrovaMainScreen(KestrovaEditor& editor, KestrovaContext& context);

    KestrovaEditor& fEditor;
    KestrovaContext& fContext;
    UIElement* fPanel = nullptr; // owned by the tab group once added
    OptionTabs fOptionTabs;      // its panels borrow the context and the editor
};
