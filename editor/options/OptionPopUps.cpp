// The pop-up panels of the option tabs: the settings of rhythm algorithms 1 and 2, the chord
// settings, the pitch-offset settings, the melody settings, the Markov settings and the
// editor display options. Each is a new column at every click, shown in a modal bubble; its
// controls store into the document's fields (the display options also update the phrase
// editor and the chords header at once). None runs an operation.
//
// What is delicate:
//   - The chord range keeps its two notes an octave apart by moving the other one, and the
//     lowest note never goes below note 0 for that (a highest note under 12 leaves a
//     narrower range instead).
//   - Typed note names are read in both spellings whatever the notation shows, so a flat
//     typed under the flats notation ("Db4", which upper-casing turns into "DB4") is found;
//     a text that names no note is refused and the selector keeps its value.
//   - Both offset groups of the pitch-offset panel edit the same two masks: the one that
//     becomes visible is bound again so that it shows the bits the other one set.
//   - The Markov settings edit a copy of the document's Markov options; every change writes
//     the changed field alone back, as the Shape tab's controls do.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "editor/options/OptionTabsPrivate.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "generators/melody/MarkovState.h"
#include "music/MusicPreferences.h"
#include "music/NoteNames.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextViews.h"
#include "ui/core/PFontManager.h"
#include "ui/options/StaticOptionSpecs.h"
#include "ui/options/UISliderControl.h"
#include "ui/options/UISliderControl2.h"
#include "ui/options/UIspecControls.h"
#include "ui/values/UIUniversalControllerT.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIBorder.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace option_tabs;

// The second argument of the choosers: which controls they may show (UIUniversalController.h).
constexpr uint32 kButtonsOnly = 0x4;    // one row of buttons
// The chooser may show its buttons or its menu, depending on the room it gets, so a narrow pop-up
// still offers every value.
constexpr uint32 kButtonsOrMenu = 0x6;  // whichever fits
constexpr uint32 kOffsetButtons = 0x804; // one row, half padding
constexpr uint32 kTwoColumns = 0x2002;   // buttons in two columns, the menu where they do not fit
constexpr uint32 kPlainSelector = 0x40;
constexpr uint32 kPluralSelector = 0x140;
constexpr uint32 kCheckBoxColor = 0xC00000;
// Arithmetic with this int16 is carried out in int, which is why the range handlers below can
// compare a negative difference and have to cast before storing a sum.
constexpr int16 kOctave = 12;
// Passed to UILabelGroup where other panels give a measured width or kAligned.
constexpr float kAutoLabel = -1.0f;

constexpr const char* kMinusSign = "\xE2\x88\x92"; // U+2212

// ---- note names ----

constexpr const char* kSharpNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
// The flat sign is a capital B here because these names are compared with text that has already
// been upper-cased: "Bb3" arrives as "BB3" and matches entry 10, while "B3" matches entry 11.
constexpr const char* kFlatNames[12] = {"C",  "DB", "D",  "EB", "E",  "F",
                                        "GB", "G",  "AB", "A",  "BB", "B"};

// ASCII letters upper-cased, the accidental glyphs turned into "#" and "B", blanks gone.
std::string NormalisedNoteText(const char* text)
{
    // For example "d♭ 4" becomes "DB4" and "f♯3" becomes "F#3". Blanks go wherever they stand, so
    // "1 2" reads as 12. A minus sign is kept, which lets names in negative octaves match.
    std::string out;
    for (const char* p = text; *p != '\0'; p++) {
        // The comparison ends at the terminating zero, so a text that breaks off inside a glyph is
        // not read past its end.
        if (std::strncmp(p, "\xE2\x99\xAF", 3) == 0) { // U+266F sharp
            out += '#';
            // The glyph has three bytes: two are skipped here and the third by the loop's own
            // increment.
            p += 2;
        } else if (std::strncmp(p, "\xE2\x99\xAD", 3) == 0) { // U+266D flat
            out += 'B';
            p += 2;
        } else if (*p != ' ' && *p != '\t') {
            // The cast is required because toupper is undefined for negative values, and bytes of
            // other UTF-8 characters can be negative when char is signed.
            out += char(std::toupper(static_cast<unsigned char>(*p)));
        }
    }
    return out;
}

// Number to name, the half of the selector's conversion that is shown; NoteNumberFromText is the
// other half and accepts more spellings than this one produces.
PString NoteText(short value)
{
    PString name;
    GetNoteNameInScale(name, value, true, nullptr, false);
    return name;
}

// A note selector of the chord range: names shown, names or numbers typed; a text naming
// no note keeps the selector's value.
UIValueSelector<short>* NoteSelector(short lower, short upper, short value, const char* help)
{
    auto* selector = new UIValueSelector<short>(kPlainSelector);
    selector->SetRange(lower, upper, 1, 1, "%d", "");
    selector->SetTextConverters(NoteText, [selector](PString text) {
        // The parser answers -1 for a text that names no note. Note 0 is a valid answer, so the
        // test has to be >= 0 and not > 0.
        const int16 note = NoteNumberFromText(text.String());
        return note >= 0 ? short(note) : selector->CurrentValue();
    });
    selector->SetValue(value);
    selector->SetPopUpHelp(help);
    return selector;
}

// Builds a chooser over one field of the document. The field is handed over by address, so it has
// to outlive the panel; the callers pass members of the context or of its options. With kModeOne
// the values are alternatives, with kModeMask they are bits that can be combined. T must be the
// field's own type, since the control writes through a T pointer. The help may be null, as it is
// for several display options.
template <typename T>
UIUniversalControllerT<T>* Chooser(int32 mode, uint32 style, T* field, const char* help,
                                   std::initializer_list<std::pair<const char*, T>> values)
{
    auto* chooser = new UIUniversalControllerT<T>(mode, style);
    for (const auto& v : values)
        chooser->AddValue(v.first, v.second);
    chooser->SetPopUpHelp(help);
    chooser->SetVariable(field);
    return chooser;
}

// An offset row: "+1" .. "+n" (or with the minus sign) over the bits 1 .. 1 << (n - 1).
UIUniversalControllerT<short>* OffsetButtons(int32 count, bool down, int16* mask)
{
    auto* buttons =
        new UIUniversalControllerT<short>(UIUniversalControllerBase::kModeMask, kOffsetButtons);
    // Button k stands for bit k - 1: "+3" is 1 << 2 = 4, and a mask of 3 means the offsets 1 and
    // 2. The largest row has 12 buttons and ends at 2048; a short holds the bits of up to 15
    // buttons before the sign bit is reached.
    for (int32 k = 1; k <= count; k++) {
        const PString label = PString::Format("%s%d", down ? kMinusSign : "+", int(k));
        buttons->AddValueString(label, short(1 << (k - 1)));
    }
    buttons->SetVariable(mask);
    return buttons;
}

} // namespace

// ---- typed note names ----

int16 NoteNumberFromText(const char* text)
{
    // Returns the note 0..127 for a name or a plain number, and -1 for everything else. Names are
    // tried first, then digits; the two cannot be confused because each name starts with a letter.
    if (text == nullptr)
        return -1;
    const std::string typed = NormalisedNoteText(text);
    // Without this test a text of blanks alone would pass through the digit loop untouched and
    // come out as note 0.
    if (typed.empty())
        return -1;
    // Each of the 128 notes is spelled out and compared with the whole text, so reading follows
    // the octave numbering in force at the time of the call. With a base octave of -1, note 60
    // gives 60 / 12 - 1 = 4 and is found as "C4"; with -2 the same note is "C3".
    for (int32 n = 0; n < 128; n++) {
        const int32 octave = n / 12 + GetBaseOctave();
        // Only the spellings in the two tables match. Natural notes are the same in both, so for
        // them the second pass merely repeats the first.
        for (const char* const* names : {kSharpNames, kFlatNames}) {
            const PString name = PString::Format("%s%d", names[n % 12], int(octave));
            if (typed == name.String())
                return int16(n);
        }
    }
    // No name matched, so the text has to be digits throughout; a single other character, a minus
    // sign included, refuses it. "60" gives note 60, and leading zeros do no harm.
    int32 number = 0;
    for (const char c : typed) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
        // Checked after each digit and not at the end, so a long run of digits cannot overflow:
        // the number is at most 127 before the next step, which makes 1279 the largest value ever
        // computed.
        if (number > 127)
            return -1;
    }
    return int16(number);
}

// ---- rhythm algorithms ----

UIElement* OptionTabs::PrepareAlgoOptionMenu(int32 type)
{
    // Only types 1 and 2 have settings; another type gets an empty column.
    KestrovaOptions& o = fContext.Options();
    UIElement* panel = Column(false);
    if (type == 1) {
        // The ends are passed as 1 and then 0, the reverse of the other ratio sliders, with the
        // captions in matching order. The width comes from a sample text, so it follows the font.
        auto* randomness =
            new UISliderControl(TextWidth("Expected   Randomness=100%   Unexpected"), "Randomness",
                                "%0R %%", 1.0f, 0.0f, "Expected", "Random");
        randomness->SetValue(o.probabilistic_randomness);
        randomness->onChange = [this](UISliderControl* s, uint8) {
            fContext.Options().probabilistic_randomness = s->value;
        };
        panel->AddChild(randomness);
        // Blank space between the slider and the note below it, measured by the scaled font size
        // so that it grows with the interface.
        const float line = float(PFontManager::GetScaledFontSize(1.0f));
        panel->AddChild(new UIElement(PRect{0, 0, 1, 1}, nullptr, 0, 1, 1, line, line, -2));
        panel->AddChild(Label("'Division' and 'Density' are determined\nbased on the required "
                              "note count and length..."));
    } else if (type == 2) {
        // The chooser stores the number beside each text, not its position, so an entry can be
        // moved but not renumbered without changing what a stored mode means.
        auto* mode = Chooser<int>(
            UIUniversalControllerBase::kModeOne, kTwoColumns, &o.subdivision_mode,
            "[b]Subdivision mode[/b]\n\n• [m]Random weighted[/m]: selects a position randomly and "
            "divides the interval.\n    Long undivided intervals have higher probability to be "
            "found.\n• [m]Random[/m]: selects a time interval randomly to divide.\n     Short and "
            "long intervals have equal chance to be divided.\n• [m]Successive[/m]: after a "
            "subdivision, the new subdivision occurs at the left or\n     right side of the "
            "division place. When the smallest allowed interval (1/8)\n     is achieved, "
            "subdivision will continue with the longest interval.\n",
            {{"Random weighted subdivision", 0},
             {"Random subdivision", 1},
             {"Successive subdivision", 2}});
        panel->AddChild(new UILabelGroup("Mode:", kAutoLabel, mode));
    }
    return panel;
}

// ---- chord settings ----

UIElement* OptionTabs::PrepareChordMoreOptionMenu()
{
    KestrovaOptions& o = fContext.Options();
    UIElement* panel = Column(false);

    UIElement* range = Row(false);
    range->AddChild(Label("Chord notes range:"));
    // The upper limits belong together: 73 + 12 = 85, so the highest note that the lowest one can
    // push upwards is still inside the other selector's range.
    UIValueSelector<short>* low =
        NoteSelector(0, 73, o.voicing_lowest_note, "Lowest allowed chord note");
    UIValueSelector<short>* high =
        NoteSelector(0, 85, o.voicing_highest_note, "Highest allowed chord note");
    // Raising the lowest note pushes the highest one up. With a range of 40 to 55, setting the
    // lowest to 50 finds 55 - 12 = 43 < 50 and moves the highest to 62. Both selectors must exist
    // before the handlers are set, as each handler captures the other selector.
    low->onChange = [this, high](UIValueSelector<short>* selector) {
        KestrovaOptions& options = fContext.Options();
        const int16 v = selector->CurrentValue();
        options.voicing_lowest_note = v;
        if (options.voicing_highest_note - kOctave < v) {
            options.voicing_highest_note = int16(v + kOctave);
            // The option and the selector are separate copies of the value; setting the option
            // alone would leave the old note on display.
            high->SetValue(options.voicing_highest_note);
        }
    };
    // The mirror case: with 50 to 62, lowering the highest note to 55 moves the lowest to 43.
    // Setting it to 5 would ask for -7, so the lowest stops at 0 and the range is 0 to 5.
    high->onChange = [this, low](UIValueSelector<short>* selector) {
        KestrovaOptions& options = fContext.Options();
        const int16 v = selector->CurrentValue();
        options.voicing_highest_note = v;
        if (v - kOctave < options.voicing_lowest_note) {
            // The limit is applied in int, before the cast, where the difference may still be
            // negative.
            options.voicing_lowest_note = int16(std::max(v - kOctave, 0));
            low->SetValue(options.voicing_lowest_note);
        }
    };
    range->AddChild(low);
    range->AddChild(Label("-"));
    range->AddChild(high);
    panel->AddChild(range);

    panel->AddChild(new UILabelGroup(
        "Allow same chord note repeating in voicing:", kAutoLabel,
        Chooser<short>(UIUniversalControllerBase::kModeOne, kButtonsOrMenu, &o.voicing_allow_repeat,
                       "Allow repeating the same chord note in the voicing,\ne.g. having C2 and "
                       "C3 as neighbouring notes in the voicing",
                       {{"No", 0}, {"Yes", 1}})));

    UIValueSelector<short>* distance = ShortSelector(
        kPluralSelector, 1, 12, "%u", "semitone", &o.voicing_min_distance,
        "The minimum distance between voiced chord notes when they are generated");
    panel->AddChild(new UILabelGroup("Minimum distance between chord notes:", kAutoLabel, distance));

    // The slider counts in 1/1024 of a whole note, so its upper end of 64 is 1/16 and a 1/32 is
    // 32.
    auto* tolerance = new UISliderControl2(nullptr, "%.0f/1024", 0, 64, "0", "1/16", 0);
    tolerance->SetValue(float(fContext.NoteOnTolerance()));
    FixWidthToText(tolerance, "Min   32/1024      1/16");
    tolerance->SetPopUpHelp(
        "This value determines the maximum timing imprecision for the note beginning.\n\nE.g. "
        "if a note begins 1/32nd earlier than a quarter note, it can still be handled\nas being "
        "on quarter note boundary for chord and rhythm event detection.\n\n[b]Note: this setting "
        "is used globally in the Kestrova[/b]!\nThe maximum imprecision is 1/16 (that is "
        "64/1024).");
    // Goes through the context's setter and not into an option field, because the tolerance is
    // shared. "Make monophonic" reads it through NoteOnTolerance() too when it looks for parallel
    // notes. The cast drops any fraction of the slider's value.
    tolerance->onChange = [this](UISliderControl2* s, uint8) {
        fContext.SetNoteOnTolerance(int32(s->value));
    };
    panel->AddChild(
        new UILabelGroup("Allowed 'Note On' timing imprecision:", kAutoLabel, tolerance));
    return panel;
}

// ---- pitch offsets ----

UIElement* OptionTabs::PreparePitchOffsetMoreOptionMenu()
{
    KestrovaOptions& o = fContext.Options();
    // With both masks empty there would be no offset to choose from, so opening the panel enables
    // one and two steps in both directions (3 = 1 + 2). One empty mask is left alone, as it simply
    // means that nothing moves that way. It has to happen before the buttons are built, since they
    // are bound to these masks.
    if (o.pitch_offset_up_mask == 0 && o.pitch_offset_down_mask == 0)
        o.pitch_offset_up_mask = o.pitch_offset_down_mask = 3;
    UIElement* panel = Column(false);
    const float labelWidth = TextWidth("Transpose down (scale steps):XX");

    // Builds the up row and the down row for one unit. Both groups are bound to the same two
    // masks, so a bit keeps its number and changes its unit: 4 is three scale steps in one group
    // and three semitones in the other. OnChromaticTranspositionToggled relies on this structure,
    // up row first and each row a UILabelGroup.
    auto group = [&](int32 count, const char* up, const char* down) {
        UIElement* column = Column(false);
        // The hidden group must give up its space, or the panel would keep a gap as high as the
        // two rows that are not shown.
        column->SetFlags(column->Flags() | kElementCollapsesWhenHidden);
        column->AddChild(
            new UILabelGroup(up, labelWidth, OffsetButtons(count, false, &o.pitch_offset_up_mask)));
        column->AddChild(new UILabelGroup(down, labelWidth,
                                          OffsetButtons(count, true, &o.pitch_offset_down_mask)));
        return column;
    };
    UIElement* scaleSteps =
        group(7, "Transpose up (scale steps):", "Transpose down (scale steps):");
    UIElement* semitones = group(12, "Transpose up (semitones):", "Transpose down (semitones):");
    scaleSteps->SetName("scale steps");
    semitones->SetName("semitones");
    panel->AddChild(scaleSteps);
    panel->AddChild(semitones);
    (o.pitch_offset_chromatic != 0 ? scaleSteps : semitones)->Hide(); // once in the panel

    auto* box = new UICheckBox("Chromatic transposition", nullptr);
    box->behaviour = kButtonToggle;
    box->kind = kButtonKindCheck;
    box->textColor = kCheckBoxColor;
    box->SetValue(o.pitch_offset_chromatic != 0 ? 1 : 0);
    // The groups are captured by pointer; they live in the same panel as the box. The cast in the
    // handler holds because the pressed button is the box itself.
    box->SetAction([this, scaleSteps, semitones](UIButton* pressed) {
        OnChromaticTranspositionToggled(static_cast<UICheckBox*>(pressed), scaleSteps, semitones);
    });
    panel->AddChild(box);
    return panel;
}

// Stores the unit and swaps the two groups. The masks are not touched: offsets chosen as scale
// steps stay chosen as the same numbers of semitones.
void OptionTabs::OnChromaticTranspositionToggled(UICheckBox* box, UIElement* scaleSteps,
                                                 UIElement* semitones)
{
    KestrovaOptions& o = fContext.Options();
    o.pitch_offset_chromatic = box->Value() != 0 ? 1 : 0;
    UIElement* shown = o.pitch_offset_chromatic != 0 ? semitones : scaleSteps;
    UIElement* hidden = shown == semitones ? scaleSteps : semitones;
    // Each label group holds one offset row: up first, then down.
    for (int32 i = 0; i < shown->CountChildren() && i < 2; i++) {
        // Neither cast is checked at run time. They hold as long as
        // PreparePitchOffsetMoreOptionMenu fills each group with label groups around
        // UIUniversalControllerT<short> rows; a change there needs the same change here.
        auto* row = static_cast<UILabelGroup*>(shown->ChildAt(i));
        auto* buttons = static_cast<UIUniversalControllerT<short>*>(row->Control());
        // Binding the variable again makes the buttons take up the mask as it is now, including
        // bits set while this group was hidden.
        buttons->SetVariable(i == 0 ? &o.pitch_offset_up_mask : &o.pitch_offset_down_mask);
    }
    // Hiding comes first, so the two groups are at no moment visible together.
    SetShown(hidden, false);
    SetShown(shown, true);
    // The pop-over takes the size the group now shown wants: laid out at its old size held
    // to its new limits, it would get its least width, where the widest row's buttons find
    // no room and collapse.
    if (UIElement* panel = shown->Parent())
        panel->Relayout(1, PPoint{0, 0});
}

// ---- melody settings ----

UIElement* OptionTabs::PrepareOtherMelodyOptions()
{
    // These settings are fields of the context itself, not of its options, and like those on the
    // Melody tab they are only stored here for the next "Generate melody".
    KestrovaContext& c = fContext;
    UIElement* panel = Column(false);
    panel->AddChild(new UILabelGroup(
        "After Leap:", UILabelGroup::kAligned,
        Chooser<int>(UIUniversalControllerBase::kModeOne, kTwoColumns, &c.melody_after_leap,
                     "The melody consist of steps(jump to previous or next scale note)\nand "
                     "leaps(bigger jumps on the scale up or down).\nYou can set the proportion of "
                     "steps and leaps.\n100% means only steps, 0% means only leaps will be used.",
                     {{"Step in the opposite direction", 0},
                      {"Step anywhere", 1},
                      {"Step or small leap in the opposite direction", 2},
                      {"Leap in the opposite direction", 3},
                      {"Anything", 4}})));
    // Upward motion uses the low bits and downward motion the same pattern shifted by 12: a minor
    // second is 2 up and 2 << 12 = 8192 down, an octave 512 up and 0x200000 down. The two caption
    // entries carry bits of their own, 1 and 4096. The highest bits do not fit in 16, so the mask
    // has to be an int.
    panel->AddChild(new UILabelGroup("Allowed motion:", UILabelGroup::kAligned,
                                     Chooser<int>(UIUniversalControllerBase::kModeMask, kTwoColumns,
                                                  &c.melody_allowed_motion,
                                                  "Allowed steps and leaps in semitones",
                                                  {{"-Allowed up-motion:", 1},
                                                   {"  Minor Second", 2},
                                                   {"  Major Second", 4},
                                                   {"  Minor 3rd", 8},
                                                   {"  Major 3rd", 16},
                                                   {"  Perfect 4th", 32},
                                                   {"  Perfect 5th", 64},
                                                   {"  Minor 6th", 128},
                                                   {"  Major 6th", 256},
                                                   {"  Octave", 512},
                                                   {"#FutureBit10", 1024},
                                                   {"#FutureBit11", 2048},
                                                   {"--", 2048},
                                                   {"-Allowed down-motion:", 4096},
                                                   {"  Minor Second", 8192},
                                                   {"  Major Second", 0x4000},
                                                   {"  Minor 3rd", 0x8000},
                                                   {"  Major 3rd", 0x10000},
                                                   {"  Perfect 4th", 0x20000},
                                                   {"  Perfect 5th", 0x40000},
                                                   {"  Minor 6th", 0x80000},
                                                   {"  Major 6th", 0x100000},
                                                   {"  Octave", 0x200000}})));
    auto* movement = new UISliderControl2(nullptr, "%0F %%", 0, 1, "Random", "Expected", 0);
    movement->SetValue(c.melody_movement);
    FixWidthToText(movement, "Min   Density: 100 %     Max");
    movement->SetPopUpHelp(
        "Specify the probability of 'expected' movement.\nWhen set to 100%: 7 will move up to the "
        "root, \nand 4 will move down to the third (and other rules).\nPlease note that sometimes "
        "the 'expected' movement\nis not possible when other conditions do not allow it.");
    // The share is stored as 0..1, unscaled; only the slider's text shows it as a percentage.
    movement->onChange = [this](UISliderControl2* s, uint8) { fContext.melody_movement = s->value; };
    panel->AddChild(new UILabelGroup("Movement:", UILabelGroup::kAligned, movement));
    return panel;
}

// ---- Markov settings ----

UIElement* OptionTabs::PrepareMarkovSettings()
{
    KestrovaContext& c = fContext;
    // Held by a shared pointer because the controls and their store callbacks go on using the copy
    // after this function has returned. It is filled afresh each time the panel is built, so the
    // panel starts from the document's current options.
    auto markov = std::make_shared<MarkovState>();
    c.ReadMarkovOptions(*markov);
    UIElement* panel = Column(false);
    // In each of these rows the field shown and the member pointer given to StoreMarkovField must
    // name the same member; otherwise the control would display one setting and write back
    // another. The spec describes how that field is presented.
    panel->AddChild(CreateUIElementFor(markov->scaleMode, specScaleOption,
                                       StoreMarkovField(c, markov, &MarkovState::scaleMode)));
    panel->AddChild(CreateUIElementFor(markov->chordNoteMode, specChordNotes,
                                       StoreMarkovField(c, markov, &MarkovState::chordNoteMode)));
    panel->AddChild(CreateUIElementFor(markov->longestChain, specLongestChain,
                                       StoreMarkovField(c, markov, &MarkovState::longestChain)));
    panel->AddChild(CreateUIElementFor(markov->biggestLeap, specBiggestLeap,
                                       StoreMarkovField(c, markov, &MarkovState::biggestLeap)));
    panel->AddChild(CreateUIElementFor(markov->allowedRepetitions, specRepetitions,
                                       StoreMarkovField(c, markov, &MarkovState::allowedRepetitions)));
    panel->AddChild(CreateUIElementFor(markov->structure, specStructure,
                                       StoreMarkovField(c, markov, &MarkovState::structure)));
    panel->AddChild(CreateUIElementFor(markov->velocityEqualization, specVelocityEqualization,
                                       StoreMarkovField(c, markov, &MarkovState::velocityEqualization)));
    return panel;
}

// Builds the panel at the moment of the click and attaches it to the button that was pressed, so
// the settings read are those of that moment.
void OptionTabs::ShowMarkovSettings(UIButton* settingsButton)
{
    OpenSettingsPanel(settingsButton, PrepareMarkovSettings(), "More Markov generator settings");
}

// ---- editor display options ----

UIElement* OptionTabs::PrepareMelodyEditorOptionsMenu()
{
    KestrovaContext& c = fContext;
    UIElement* panel = Column(false);
    // One width for the labels of all rows lines the choosers up in a column; the extra 8 keeps
    // the text off the control.
    const float labelWidth = TextWidth("Show Scale Degrees On Keyboard:") + 8;

    // Each choice copies its setting into the phrase editor and redraws it.
    auto editorChoice = [&](const char* label, int32* setting, const char* help,
                            std::initializer_list<std::pair<const char*, int>> values,
                            std::function<void(PhraseEditorElement2&, int32)> apply) {
        // The chooser writes the setting into the context through its pointer; the callback below
        // only brings the visible editor into line with it.
        auto* chooser =
            Chooser<int>(UIUniversalControllerBase::kModeOne, kButtonsOnly, setting, help, values);
        // `apply` is captured by copy because it is a parameter of editorChoice and gone by the
        // time a button is pressed. Without a phrase editor the callback does nothing, and the
        // stored setting is all that changes.
        chooser->SetCallback([this, apply](UIUniversalControllerT<int>* control, ui_action) {
            if (fPhraseEditor == nullptr)
                return;
            apply(*fPhraseEditor, control->GetValue());
            fPhraseEditor->Invalidate();
        });
        panel->AddChild(new UILabelGroup(label, labelWidth, chooser));
    };
    editorChoice("Show note names on keyboard:", &c.me_show_all_keyboard_notes, nullptr,
                 {{"No", 0}, {"Yes", 1}},
                 [](PhraseEditorElement2& e, int32 v) { e.SetShowNoteNamesOnKeyboard(v); });
    editorChoice("Show scale degrees on keyboard:", &c.me_show_all_keyboard_scale_degrees,
                 nullptr, {{"No", 0}, {"Yes", 1}},
                 [](PhraseEditorElement2& e, int32 v) { e.SetShowScaleDegreesOnKeyboard(v); });
    // The order on screen is not the order of the numbers: "White keys" stands third but is 4. The
    // function below tests the numbers, so they have to stay with their texts.
    editorChoice("Background shading:", &c.me_shade_scale_notes, nullptr,
                 {{"None", 0},
                  {"Black keys", 1},
                  {"White keys", 4},
                  {"Scale notes", 2},
                  {"Non-scale notes", 3}},
                 [](PhraseEditorElement2& e, int32 v) {
                     // One setting drives two properties of the editor. The flags say what kind of
                     // shading is drawn, and the mode says which side of the scale is meant:
                     // "Scale notes" (2) gives the by-scale flag with mode 1, "Non-scale notes"
                     // (3) the same flag with mode 2. The key colours use their own flag with mode
                     // 0, and "None" clears both.
                     EditingFlags2 bits = 0;
                     if (v == 1)
                         bits = kEditorShadesBlackKeys;
                     else if (v == 4)
                         bits = kEditorShadesWhiteKeys;
                     else if (v == 2 || v == 3)
                         bits = kEditorShadesByScale;
                     // Both calls are made for every value, so nothing of the previous shading
                     // remains when the choice changes from scale notes to black keys, for
                     // example.
                     e.SetShadingFlags(bits);
                     e.SetBackgroundShadingMode(v == 2 ? 1 : v == 3 ? 2 : 0);
                 });
    editorChoice("Shade chord notes:", &c.me_shade_chord_notes, nullptr, {{"No", 0}, {"Yes", 1}},
                 [](PhraseEditorElement2& e, int32 v) { e.SetShadeChordNotes(v); });

    // Not built with editorChoice, because chord names appear in the chords header and not in the
    // phrase editor; the callback has a different view to refresh.
    auto* shortNames = Chooser<int>(
        UIUniversalControllerBase::kModeOne, kButtonsOnly, &c.me_short_chord_names,
        "Display long or short chord names.\n'M' is displayed for Major chords instead of "
        "omitting the name.",
        {{"No", 0}, {"Yes", 1}});
    // The header's texts are made again and not just redrawn, since the names themselves change.
    // Views() may be null, in which case only the setting is stored.
    shortNames->SetCallback([this](UIUniversalControllerT<int>*, ui_action) {
        if (KestrovaContextViews* views = fContext.Views())
            views->RegenerateChordsHeader();
    });
    panel->AddChild(new UILabelGroup("Display short chord names:", labelWidth, shortNames));
    // The value is handed to the editor as it is, so 2 and 3 have to remain the numbers that
    // SetShowNoteInformation expects.
    editorChoice("Show note information:", &c.me_show_parameters, nullptr,
                 {{"None", 0}, {"Note", 2}, {"Chord/scale note", 3}},
                 [](PhraseEditorElement2& e, int32 v) { e.SetShowNoteInformation(v); });

    panel->AddChild(new UIBorder(1));
    // The two import settings from here on have no callback, because they change nothing that is
    // already on display.
    panel->AddChild(new UILabelGroup(
        "Crop empty space for dropped MIDI:", labelWidth,
        Chooser<short>(UIUniversalControllerBase::kModeOne, kButtonsOnly,
                       &c.remove_silence_from_dropped_midi,
                       "Empty space is removed by default from dropped MIDI files.",
                       {{"No", 0}, {"Yes", 1}})));
    // The stored value is the number of bars itself, with 0 standing for no limit. One bar is
    // added by hand for its singular text, and the loop supplies 2 to 64.
    auto* limit = Choice<int>("Chop the end of dropped MIDI files (in 4/4 Bars).");
    limit->AddValue("Import all", 0);
    limit->AddValue("1 Bar", 1);
    for (int32 n = 2; n <= 64; n++)
        limit->AddValueString(PString::Format("%d Bars", int(n)), n);
    Bound(limit, &c.import_maximum_length_for_dropped_midi);
    panel->AddChild(new UILabelGroup("Limit dropped MIDI length:", labelWidth, limit));
    return panel;
}
