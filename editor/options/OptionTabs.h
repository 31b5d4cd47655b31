// OptionTabs.h — the option tabs of the main screen: the panels through which the user
// reshapes the document's phrase, and what they share (option buttons, settings bubbles,
// spacers, the MIDI drop zones with their rhythm preview, the polyphonic and monophonic
// groups, the list of the Rhythm tab's amount sliders).
//
// One OptionTabs serves one document context; the main screen makes it beside the context
// and hands every panel it builds to its option selector, which owns the panels from then
// on. A builder makes a new panel with new controls at each call (the main screen calls
// them again after a state load); the controls are bound to the context's option fields and
// run its operations, so the context must outlive them, and so must this object: the
// controls call it (the window that shows them quits before the main screen goes). The lists
// below only borrow the panels' elements: a panel leaves them when it is deleted, even after
// this object is gone.
//
// What the context asks of its views about these panels (resetting the amount sliders,
// switching the phrase groups) the main screen passes on to ResetRhythmSliders and
// SwitchEditorGroup.
//
// Cut into files by tab: OptionTabs.cpp (the shared parts), RhythmTab.cpp, RhythmGenTab.cpp,
// MelodyTab.cpp, TimingTab.cpp, AccentsTab.cpp, ChordsTab.cpp, ShapeTab.cpp, and the pop-up
// panels of the option tabs in OptionPopUps.cpp.
//
// Threads: the editor window's looper thread with the window lock held, as every control
// callback and every view call of the context.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/TList.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"

class KestrovaContext;
class OptionTabsOwner;
class PhraseEditorElement2;
struct Signature;
struct TimingTransform;
class PhraseNoteList;
class PMessage;
class UIButton;
class UICheckBox;
class UIDropTarget;
class UISliderControl2;
class UITimingEditor;
template <typename T> class UIUniversalController2T;
template <typename T> class UIUniversalControllerT;

// A push button that runs an operation: the caption (which may start with an icon code such
// as "['flsh']"), the help, the option buttons' frame and label colours. `action` runs on
// release with the button, whose PressButtons and PressModifiers tell how it was pressed.
UIButton* MakeOptionButton(const char* caption, const char* help,
                           std::function<void(UIButton* button)> action = nullptr);

// An empty element one font size times `factor` wide and one pixel high, of no weight.
UIElement* MakeOptionSpacer(float factor = 1.0f);

// The first element of `root`'s tree (itself included, depth first) named `name`; null when
// none is. Hidden elements count too: the caller checks IsHidden where it matters.
UIElement* FindNamedElement(UIElement* root, const char* name);

class OptionTabs {
public:
    struct Registry;
    // A panel: a column that takes what it put into the lists out of them when it goes, so
    // that no list ever holds an element of a deleted panel.
    class Panel : public UIElement {
    public:
        Panel(std::shared_ptr<Registry> registry, const char* name);
        ~Panel() override;

        void AddOptionSlider(UISliderControl2* slider);
        void AddToGroup(bool monophonic, UIElement* element);
        // The Shape tab's contour slider and the Timing tab's editor, which the document
        // reaches through the tabs; the registry forgets them with the panel.
        void SetContourSlider(UISliderControl2* slider);
        void SetTimingEditor(UITimingEditor* editor);
        // What puts the document's current values back into this panel's controls: each
        // step shows and clamps what its builder's lines showed and clamped at the build, so
        // that ReloadValues leaves the panel and the document as a new panel would (the steps
        // run in build order). A panel without steps cannot take new values in place.
        void OnReload(std::function<void()> step) { fReloads.push_back(std::move(step)); }
        bool ReloadValues();

    private:
        std::shared_ptr<Registry> fRegistry;
        TList<UIElement*> fRegistered; // borrowed: this panel's elements in the lists
        std::vector<std::function<void()>> fReloads;
    };

    // Texts the drop zones show in the window.
    static constexpr const char* kOnlyMidiFiles = "Only MIDI files can be dropped here";
    static constexpr const char* kEmptyTracks = "Empty tracks found in MIDI file";
    static constexpr uint32 kMessageColor = 0xAE0000; // "Error message background"
    static constexpr int32 kDropSearchedTracks = 16;

    // Both borrowed and outliving the panels; `editor` may be null (the panels then show
    // their messages in their own window).
    OptionTabs(KestrovaContext& context, OptionTabsOwner* editor);
    ~OptionTabs();
    OptionTabs(const OptionTabs&) = delete;
    OptionTabs& operator=(const OptionTabs&) = delete;

    KestrovaContext& Document() const { return fContext; }

    // ---- Panel builders: a new panel each call, owned by the caller until it is added ----
    UIElement* CreateKestrovaNewRhythmOptions(); // "Rhythm" (RhythmTab.cpp)
    UIElement* CreateKestrovaRhythmOptions();    // "Rhythm Gen." (RhythmGenTab.cpp)
    UIElement* CreateKestrovaMelodyOptions();    // "Melody" (MelodyTab.cpp)
    UIElement* CreateKestrovaTimingOptions();    // "Timing" (TimingTab.cpp)
    UIElement* CreateKestrovaAccentOptions();    // "Accents" (AccentsTab.cpp)
    UIElement* CreateKestrovaChordsOptions();    // "Chords" (ChordsTab.cpp)
    UIElement* CreateKestrovaShapeOptions();     // "Shape" (ShapeTab.cpp)
    // The document's current values into `panel`'s controls, the panel kept: false when the
    // panel cannot take them in place (the caller builds it anew then). Every panel but
    // the Timing tab's can: its rows stay the same whatever the values (the phrase groups
    // only show or hide), while the timing editor's rows follow the document's meter.
    bool ReloadPanel(UIElement* panel);
    // The name of the Melody tab's "Generate melody" button, the first control of the
    // panel's first row; FindNamedElement finds it in a window's tree for whoever clicks it.
    static constexpr const char* kGenerateMelodyName = "generate melody";
    // The name of the Rhythm Gen. tab's "Algo #1" button, the first of its regenerate
    // controls, found the same way.
    static constexpr const char* kRegenerateRhythmName = "regenerate rhythm";

    // ---- Pop-up panels (OptionPopUps.cpp): new columns, owned by the caller ----
    // The settings of rhythm algorithm 1 or 2, opened by a right click on "Algo #1" or
    // "Algo #2"; any other type gives an empty column.
    UIElement* PrepareAlgoOptionMenu(int32 type);
    UIElement* PrepareChordMoreOptionMenu();       // "More chord settings"
    UIElement* PreparePitchOffsetMoreOptionMenu(); // "More pitch offset settings"
    UIElement* PrepareOtherMelodyOptions();        // "More melody settings"
    UIElement* PrepareMelodyEditorOptionsMenu();   // the main screen's "Display options"
    // The Markov settings over the document's Markov options: the panel ShowMarkovSettings
    // opens; every change is stored into the document's Markov state at once.
    UIElement* PrepareMarkovSettings();
    void ShowMarkovSettings(UIButton* settingsButton);
    // The check box of the pitch-offset panel: stores the box's state and shows the group
    // of offsets it asks for (`scaleSteps`, `semitones`), their buttons bound afresh.
    void OnChromaticTranspositionToggled(UICheckBox* box, UIElement* scaleSteps,
                                         UIElement* semitones);
    // Opens `panel` (taken over; null opens nothing) in a modal bubble with `title` below the
    // middle of `anchor`'s bottom edge, in the anchor's window. The layer, 0 when none opened.
    static uint32 OpenSettingsPanel(UIElement* anchor, UIElement* panel, const char* title);
    // A settings button ('morh'): a click builds a panel with `build` and opens it as above.
    UIButton* MakeSettingsButton(const char* help, const char* title,
                                 std::function<UIElement*()> build, float iconScale = 1.0f);

    // ---- What the document context asks of the panels (through the main screen) ----
    // Every amount slider of the Rhythm tab shows 0 (the context has zeroed the amounts).
    void ResetRhythmSliders();
    // Shows the monophonic group and hides the polyphonic one when `monophonic`, else the
    // reverse; each element changes its own hide count only when its own visibility changes
    // (also in a panel the selector hides).
    void SwitchEditorGroup(bool monophonic);
    // Empties both groups; the main screen calls it before it builds the panels anew.
    void ClearEditorGroups();
    // The Shape tab's contour slider shows `factor` (the context put the contour back).
    void SetContourSlider(float factor);
    // The document's meter changed: the Timing tab's editor takes it, its beats even again.
    void DocumentSignatureChanged(const Signature& signature);
    // The Timing tab's editor built last; null when none is shown.
    UITimingEditor* TimingEditor() const;
    // The main screen's phrase editor, which the display options update (borrowed; null
    // until the main screen has one, and then the options only store).
    void SetPhraseEditor(PhraseEditorElement2* editor) { fPhraseEditor = editor; }
    // The builders put rows that only make sense for one kind of phrase here; the element
    // lies in `panel` and leaves the group when the panel is deleted.
    void AddToPolyphonicGroup(Panel* panel, UIElement* element);
    void AddToMonophonicGroup(Panel* panel, UIElement* element);

    // ---- The lists, borrowed from the panels ----
    const TList<UISliderControl2*>& OptionSliders() const;
    const TList<UIElement*>& PolyphonicGroup() const;
    const TList<UIElement*>& MonophonicGroup() const;

    // ---- Shared by the tab builders ----
    // A new column panel whose deletion takes its elements out of the lists.
    Panel* NewPanel(const char* name);
    // A MIDI drop zone over one of the context's dropped-note lists: `notes` gives the list
    // (null for none yet), `store` replaces it, `dropped` runs after a successful drop.
    struct DropZoneSetup {
        const char* help = nullptr;
        std::function<const PhraseNoteList*()> notes;
        std::function<void(const PhraseNoteList&)> store;
        std::function<void()> dropped;
    };
    UIDropTarget* MakeMidiDropZone(DropZoneSetup setup);
    // Whether a dropped-note list holds anything: a length of at least 1 and an event.
    static bool HoldsDroppedNotes(const PhraseNoteList* notes);
    // A message centred in the window of `element` (the editor's window when there is one).
    void ShowMessage(UIElement* element, const char* text);

private:
    // The zone's steps on a drop message: true when its list was replaced.
    bool TakeMidiDrop(UIDropTarget* zone, PMessage* message, const DropZoneSetup& setup);
    // The zone's pop-up help: its text while nothing was dropped, else the rhythm preview.
    void ShowDropPreview(UIDropTarget* zone, const DropZoneSetup& setup);

    // Rhythm tab (RhythmTab.cpp).
    void OnRestsMidiDropped(UIButton* useRests, UIButton* randomizeRests);
    // Rhythm Gen. tab (RhythmGenTab.cpp).
    void OnRhythmMidiDropped(UIButton* useRhythm);
    void OnRhythmDivisionChanged(UIUniversalController2T<short>* eventLength,
                                 UIUniversalControllerT<short>* allowedLengths);
    // The labels of both controls in the document's division unit, their values shown.
    void RelabelDivisionUnits(UIUniversalController2T<short>* eventLength,
                              UIUniversalControllerT<short>* allowedLengths);
    void OnNoteOrderChanged(UIUniversalController2T<short>* order,
                            UIUniversalController2T<short>* changes,
                            UIUniversalController2T<short>* pairing);
    // Chords tab (ChordsTab.cpp).
    void MakeMonophonic();

    KestrovaContext& fContext;
    OptionTabsOwner* fEditor;
    PhraseEditorElement2* fPhraseEditor = nullptr; // borrowed from the main screen
    std::shared_ptr<Registry> fRegistry; // shared with the panels, whose trees may outlive us
};

// Shapes the length-offset slider of the Rhythm tab for the record's length mode ("Set":
// 1/32 .. 4/4, the other modes a change of -2/4 .. +2/4), clamping the stored offset into
// that range, and shows it. The record is the context's rhythm-seed record.
void SetupLengthOffsetSlider(TimingTransform& record, UISliderControl2* slider);
// The same for the rest-offset slider and the rest mode ("Set": 0 .. 2/4).
void SetupRestOffsetSlider(TimingTransform& record, UISliderControl2* slider);

// The MIDI note a typed text names: a note name with its octave in either case ("c4", "Db4",
// "C#4", also with the glyphs) in the sharp or the flat spelling, whatever the notation in
// force, or a plain decimal number 0..127. -1 for a text that names no note.
int16 NoteNumberFromText(const char* text);
