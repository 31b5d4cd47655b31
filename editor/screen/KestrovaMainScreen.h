// KestrovaMainScreen.h — the main screen of one document: the page of the window's
// "Kestrova" tab, and the views through which the document context reaches that page.
//
// From top to bottom the page holds the toolbar (KestrovaToolbar), the seven option tabs
// with their panels, the note editing toolbar (NoteEditingToolbar) and, in a scroll group,
// the timeline view with the chords header, the "Display options" row and the phrase editor.
// The document context owns the document; the screen keeps the controls its operations
// refresh and implements KestrovaContextViews over them (KestrovaMainScreenViews.cpp).
//
// The editor makes it once, in BuildEditorWindow, right after the document context, and
// keeps it until the context has gone (the context borrows it as its views). The page goes
// into the main tab group, which owns it and every element below it from then on; the
// screen only borrows them.
//
// Threads: the editor window's threads with the window lock held, as every view call of the
// context; LockWindow itself from any thread that may touch the document.
#pragma once

#include <memory>

#include "editor/options/OptionTabs.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "plugin/KestrovaContextViews.h"

class KestrovaContext;
class KestrovaToolbar;
class MainScreenOwner;
class NoteEditingToolbar;
class UIButton;
class UIChordsHeaderKV;
class UIElement;
class UIScaleController2;
class UIScrollGroup;
class UISelectorGroup;
class UITimelineView;
class UIWindowBase;

// The seven option tabs, in tab order.
constexpr int32 kOptionTabCount = 7;
struct OptionTab {
    const char* caption;
    const char* help;
};
extern const OptionTab kOptionTabs[kOptionTabCount];

// One tab button of the option area: a radio toggle that stays pressed, showing the caption,
// pressed for index 0. The caller sets what a click does.
UIButton* MakeTabButton(int32 index, const char* caption, const char* help);

class KestrovaMainScreen : public KestrovaContextViews, public PhraseEditorOwner {
public:
    // Builds the page of `context` for `editor` (both outlive the main screen). The document
    // is reset to an empty phrase on the way.
    static std::unique_ptr<KestrovaMainScreen> Create(MainScreenOwner& editor,
                                                      KestrovaContext& context);
    ~KestrovaMainScreen() override;

    // The page; the caller hands it to the tab group, which owns it from then on.
    UIElement* Panel() const { return fPanel; }
    MainScreenOwner& Editor() const { return fEditor; }
    KestrovaContext& DocumentContext() const { return fContext; }
    UIWindowBase* Window() const; // the editor's; null while closed

    // The parts the screen keeps (the tree owns them).
    UIScaleController2* ScaleController() const { return fScaleController; }
    PhraseEditorElement2* PhraseEditor() const { return fPhraseEditor; }
    UIChordsHeaderKV* ChordsHeader() const { return fChordsHeader; }
    UISelectorGroup* OptionSelector() const { return fOptionSelector; }
    UIButton* TabButton(int32 index) const;
    UITimelineView* TimelineView() const { return fTimelineView; }
    UIScrollGroup* ScrollGroup() const { return fScrollGroup; }
    UIButton* DisplayOptionsButton() const { return fDisplayOptions; }
    KestrovaToolbar& Toolbar() const { return *fToolbar; }
    NoteEditingToolbar& NoteToolbar() const { return *fNoteToolbar; }
    // The option panels: their builders, and what the context asks of them.
    OptionTabs& Tabs() { return fOptionTabs; }

    // What the editor asks of its main screen. RebuildOptionPanels makes the seven panels
    // anew and shows the one shown before; nothing when the window is being torn down.
    void RebuildOptionPanels();
    // The same panels after a saved phrase loaded into the document: each panel whose rows
    // stay the same takes the document's new values in place, the others are made anew (in
    // the order the first build made them), so that the panels and the document end as
    // RebuildOptionPanels leaves them. The smallest size is fixed again only when the page
    // needs more room than at the last fix. Window lock held by the caller, or no window.
    void ReloadOptionPanels();
    // Lays out the option panel of tab `index`, measured first (a panel just made), or every
    // panel for -1 (as the last layout measured them) at the room the option selector had at
    // the last layout, the panel shown kept: a panel needs its full room only once it was
    // laid out. Window lock held, or no window.
    void LayOutOptionPanels(int32 index = -1);
    void ClearDatabaseViews() {} // no database list view is attached by this page
    // The timeline shows the whole phrase once after the document was made.
    void ZoomTimelineIfPending();
    // The roll shows a copy of the document's phrase (the preview song's): the notes selected
    // there become the selected ones of the document's working notes, before a toolbar
    // operation works on "the selection". Nothing when the two lists differ in length.
    void TakeEditorSelection();

    // ---- What the roll and the timeline call back (MainScreenWiring.cpp) ----
    // The messages of a MIDI file dropped on the roll.
    static constexpr const char* kDropUnreadable = "Error loading MIDI file.";
    static constexpr const char* kDropNoTracks = "No tracks found in MIDI file.";
    static constexpr const char* kDropEmpty = "Empty MIDI file dropped?";
    static constexpr const char* kDropPercussion =
        "Kestrova was not created for editing percussion,\nit works best with harmonic or "
        "melodic phrases...";
    // The roll's section callback: the click's selection widened by the automatic
    // selection; with Shift, the notes of the clicked note's chord all take its selection.
    // A negative index only widens.
    void SelectChordNotes(int32 noteIndex);
    // The roll's right-click menu at `point`; a choice posts its command to the document.
    void OpenEditorMenu(PPoint point);
    // The file at `path` (any kind, or null) read as a MIDI file whose first track becomes
    // the phrase, with its meter when it has a usable one. False, with its message shown,
    // when nothing was loaded; the document is then unchanged.
    bool DropMidiFile(const char* path);
    // The timeline's range changed: the playing preview takes it, else the host renderer
    // (the whole song when no range is set).
    void PlaybackRangeChanged();

    // ---- KestrovaContextViews (KestrovaMainScreenViews.cpp) ----
    bool LockWindow() override;
    void UnlockWindow() override;
    void PostToWindow(std::function<void()> work) override;
    const Scale* SelectorScale() override;
    void SetSelectorScale(const Scale& scale) override;
    void ClearChordAndScaleRanges() override;
    void AddScaleRange(int32 from, int32 to, const Scale& scale) override;
    void AddChordRange(int32 start, int32 length, const BasicChord& chord,
                       const Scale& scale) override;
    int32 EditorShownStart() override;
    void SetEditorShownRange(int32 from, int32 to) override;
    const Scale* EditorScale() override;
    void SetEditorScale(const Scale& scale) override;
    void SetShadeChordNotes(int32 value) override;
    void FitPitchRangeToNotes() override;
    void ShowEditorSong(Song* song) override;
    void SetEditorPlayhead(int32 tick) override;
    void CopySelectedNotes(std::vector<PhraseNoteList>& clipboard) override;
    void DeleteSelectedNotes() override;
    void SelectAllNotes() override;
    void DeselectAllNotes() override;
    void MoveSelectedNotes(int32 ticks, int32 steps, bool chromatic) override;
    void QuantizeSelectedNotes(int32 grid) override;
    int32 EditorCursorTick() override;
    int32 EditorMode() override;
    void NotifySelectionListener(int32 noteIndex) override;
    void InvalidateEditor() override;
    void RegenerateChordsHeader() override;
    void ResetRhythmSliders() override { fOptionTabs.ResetRhythmSliders(); }
    void ShowPhraseGroup(bool monophonic) override { fOptionTabs.SwitchEditorGroup(monophonic); }
    void SetContourSlider(float value) override { fOptionTabs.SetContourSlider(value); }
    void SetUndoButtons(bool undo, bool redo, bool restore) override;
    void SetLengthInBeats(int32 beats) override;
    void SetSignature(Signature signature) override;
    void SetTempo(float tempo) override;
    void ShowErrorBubble(const char* text) override;
    void ShowInfoBubble(const char* text) override;
    void SetPlayButtonEnabled(bool enabled) override;
    void ResetPlayButton() override;
    void SetLoopButton(bool looping) override;
    bool HasTimeline() override { return fTimelineView != nullptr; }
    int32 TimelinePlayhead() override;
    void SetTimelinePlayhead(int32 tick) override;
    void SetTimelinePlaying(bool playing, std::function<int32()> position) override;

    // ---- PhraseEditorOwner: the window, the document the roll's edits enter, and the
    //      output its scrub preview sounds through ----
    UIWindowInterface* EditorWindow() override;
    KestrovaContext* Document() override { return &fContext; }
    RTMidiOutput* PreviewOutput() override;

private:
    KestrovaMainScreen(MainScreenOwner& editor, KestrovaContext& context);

    void Build();
    UIElement* BuildOptionArea();
    void FillOptionSelector();
    // The panel of tab `index` made by its builder (null for an index out of range).
    UIElement* BuildOptionPanel(int32 index);
    UIElement* BuildTimelineView();
    void SetUpPhraseEditor();
    void InstallEditorCallbacks();
    void OpenDisplayOptions(UIButton* button);
    void ShowTimelineSignature(Signature signature);

    MainScreenOwner& fEditor;
    KestrovaContext& fContext;
    OptionTabs fOptionTabs; // its panels borrow the context and the editor
    std::unique_ptr<KestrovaToolbar> fToolbar;
    std::unique_ptr<NoteEditingToolbar> fNoteToolbar;

    // Borrowed from the page's tree.
    UIElement* fPanel = nullptr;
    UIScaleController2* fScaleController = nullptr;
    UISelectorGroup* fOptionSelector = nullptr;
    UIButton* fTabButtons[kOptionTabCount] = {};
    PhraseEditorElement2* fPhraseEditor = nullptr;
    UITimelineView* fTimelineView = nullptr;
    UIChordsHeaderKV* fChordsHeader = nullptr;
    UIScrollGroup* fScrollGroup = nullptr;
    UIButton* fDisplayOptions = nullptr;
    bool fZoomPending = true;
};
