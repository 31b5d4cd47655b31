// The "Rhythm Gen." tab: a new rhythm from one of seven algorithms, the rhythm of a dropped
// MIDI file, random displacements and the slicing of the phrase, with the options of each,
// all fields of the document context.
//
// How an option change reaches the phrase depends on the option. "Again" is from the notes
// before the operation ran last, with the same random choices:
//   option                                      after the value is stored
//   displacement count, direction, scope, offset  the displacement again, at once
//   slice count, boundary, steps, note slicing    the slicing again, if it ran last
//   repetition                                    the last algorithm again, if one ran last
//   event-length mapping                          as repetition; after a MIDI rhythm, that
//   skip                                          the MIDI rhythm again, if it ran last
//   division, allowed and event lengths,          the last algorithm again, whatever ran
//     changes, pairing                              last (nothing before any algorithm)
//   note order                                    shows or hides changes and pairing, then
//                                                   as repetition
// The buttons give a new variant; a Ctrl-click on "Displacement" or "Slice" applies it again
// to its own result.
//
// The division relabels the allowed lengths and the event lengths in its own unit ("3/8"
// when the division is 1/8), so its handler rewrites the labels of both controls and binds
// them again before it regenerates.
#include <algorithm>

#include "editor/options/OptionTabsPrivate.h"
#include "plugin/KestrovaContext.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/values/UIUniversalControllerT.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIDropTarget.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace option_tabs;

// Compared with LastOperation() in the slicing handlers, in the way the context's own named
// constants are for the rhythm and MIDI rhythm operations.
constexpr int32 kSlicingOperation = 26;
constexpr uint64 kReportsRightClicks = 0x41000000; // right presses reach the action
constexpr uint32 kAllowedLengthsStyle = 0x1C04;
constexpr uint32 kSkipSelectorStyle = 0x140; // plain look, plural unit
constexpr uint32 kSliceSelectorStyle = 0x40; // plain look
constexpr int32 kRightButton = 2;

constexpr const char* kRegenerateWith = "Regenerate with: ";
constexpr const char* kRhythmDropHelp =
    "Drop a MIDI file here!\nRhythm is extracted from the first track that contains notes.";

// The index is the stored rhythm_division, 0 to 3, so the order here must match the values of the
// division choice below: 0 is "1/32" there and "32" here, 3 is "1/4" and "4".
const char* const kDenominators[4] = {"32", "16", "8", "4"}; // by division

// i/D: i units of the division.
PString UnitLabel(int32 units, int16 division)
{
    // The tab does not clamp rhythm_division, so a value outside 0 .. 3 takes "16" instead of
    // indexing past the table. UnitLabel(3, 2) reads entry 2 and gives "3/8"; UnitLabel(3, 9)
    // gives "3/16".
    const char* denominator = division >= 0 && division <= 3 ? kDenominators[division] : "16";
    return PString::Format("%u/%s", unsigned(units), denominator);
}

// "Once", "Twice", then "3 times" .. `last` times.
void AddCounts(UIUniversalController2T<short>* choice, int32 last)
{
    // The stored value equals the count itself, not the entry's position. `last` is expected to be
    // 2 or more, as these two entries are added whatever it is; with 4 the loop then adds "3
    // times" and "4 times".
    choice->AddValue("Once", 1);
    choice->AddValue("Twice", 2);
    for (int32 n = 3; n <= last; n++)
        choice->AddValueString(PString::Format("%d times", int(n)), short(n));
}

} // namespace

// Builds the rows from top to bottom and ends by registering one reload step for the whole panel.
// Most controls are bound, which means they hold a pointer to a field of the context's options and
// write it themselves. A loaded document therefore has to be written into that same options
// object: the reload step only clamps the fields and refreshes what the controls show.
UIElement* OptionTabs::CreateKestrovaRhythmOptions()
{
    KestrovaContext& c = fContext;
    KestrovaOptions& o = c.Options();
    Panel* panel = NewPanel("rhythm generator options");
    // The rows bring their own gaps as children, so the panel adds none between them.
    panel->SetSpacing(0);

    // Store, and then run the operation again when it was the last one.
    auto rerunRhythm = [this] {
        // -1 asks for the algorithm used last, where the buttons pass a number from 1 to 7. The
        // test keeps an option change from replacing the result of some other operation, such as a
        // slicing, with a new rhythm.
        if (fContext.LastOperation() == KestrovaContext::kRhythmOperation)
            fContext.RegenerateRhythm(-1);
    };
    // Unlike rerunRhythm this does not look at the last operation, so it also regenerates after a
    // slicing or a displacement.
    auto lastAlgorithm = [this] { fContext.RegenerateRhythm(-1); };
    // The first flag starts from the notes before the operation instead of its result; the second
    // asks for a new variant. An option change passes true, false, which repeats the same random
    // choices with the new setting. The button passes true for the second and clears the first
    // while Ctrl is held.
    auto displace = [this] { fContext.ApplyRhythmDisplacement(true, false); };
    auto reslice = [this] {
        // The flags mean the same as for the displacement, but here an option change acts only
        // while the slicing is the latest operation; otherwise the new value just waits for the
        // next press of "Slice".
        if (fContext.LastOperation() == kSlicingOperation)
            fContext.ApplySlicing(true, false);
    };
    // For the algorithms without a settings panel. The number is captured by value, since the
    // button's action runs long after this call has returned.
    auto algorithmButton = [this](const char* caption, const char* help, int32 algorithm) {
        return MakeOptionButton(
            caption, help, [this, algorithm](UIButton*) { fContext.RegenerateRhythm(algorithm); });
    };

    // ---- 1: the algorithms ----
    UIElement* row = Row(true);
    row->AddChild(Label(kRegenerateWith));
    // An entry's position decides which algorithm its button runs, so reordering the table would
    // change what the buttons do. Algorithms 6 and 7 have rows of their own further down.
    const struct {
        const char* caption;
        const char* help;
        const char* title; // of the settings a right click opens; null: none
    } algorithms[5] = {
        {"['flsh'] Algo #1",
         "Regenerate the rhythm using '[b]Probabilistic Rhythm[/b]'.\nLocked notes will be "
         "preserved but their position may change.\nRight click for more options.",
         "'Probabilistic Rhythm' settings"},
        {"['flsh'] Algo #2",
         "Regenerate the rhythm using '[b]Subdivision[/b]'.\nLocked notes will be preserved but "
         "their position may change.\nRight click for more options.",
         "'Subdivision' settings"},
        {"['flsh'] Algo #3",
         "Regenerate the rhythm using '[b]Generic Rhythm[/b]'.\nThis rhythm has no settings. Its "
         "settings (density and note placement)\nare determined based on the required note count "
         "and length.\nLocked notes will be preserved but their position may change.",
         nullptr},
        {"Algo #4",
         "Regenerate the rhythm using '[b]Euclidean Rhythm[/b]'.\nThis rhythm has no randomness "
         "or any settings.\nLocked notes will be preserved but their position may change.",
         nullptr},
        {"Algo #5",
         "Regenerate the rhythm using '[b]Polyrhythm[/b]'.\nThis rhythm has no randomness. Its "
         "settings (divisions and 'beats to divide')\nare determined based on the required note "
         "count and length.\nLocked notes will be preserved but their position may change.",
         nullptr},
    };
    for (int32 i = 0; i < 5; i++) {
        const int32 algorithm = i + 1;
        const char* title = algorithms[i].title;
        // Without a title there are no settings to open, so the button stays a plain one and does
        // not ask for right presses.
        if (title == nullptr) {
            row->AddChild(algorithmButton(algorithms[i].caption, algorithms[i].help, algorithm));
            continue;
        }
        // `title` is captured as a pointer. It points to a string literal, which stays valid after
        // the local table is gone.
        UIButton* button = MakeOptionButton(
            algorithms[i].caption, algorithms[i].help, [this, algorithm, title](UIButton* b) {
                // A right press only opens the settings and leaves the phrase alone; other presses
                // regenerate.
                if (b->PressButtons() == kRightButton)
                    OpenSettingsPanel(b, PrepareAlgoOptionMenu(algorithm), title);
                else
                    fContext.RegenerateRhythm(algorithm);
            });
        // Without this flag right presses would not reach the action and the settings branch above
        // could not run. It is added with |= so that the behaviour MakeOptionButton set is kept.
        button->behaviour |= kReportsRightClicks;
        if (algorithm == 1)
            button->SetName(kRegenerateRhythmName);
        row->AddChild(button);
    }
    row->AddChild(Gap());
    row->AddChild(Label("Repetition: "));
    // Clamped before the choice is bound, because the list has entries for 0 .. 4 only and the
    // current text is looked up on binding. The stored option itself changes: 7 becomes 4, -2
    // becomes 0.
    ClampField<int16>(o.rhythm_repetition_bars, 0, 4);
    auto* repetition = Choice<short>(
        "Specify rhythm repetition period.\n\n[b]Note:[/b] correct repetition is not guaranteed "
        "when having 'locked' notes in the phrase.");
    repetition->AddValue("None", 0);
    for (int32 bars = 1; bars <= 4; bars++)
        repetition->AddValueString(PString::Format(bars == 1 ? "%d bar" : "%d bars", bars),
                                   short(bars));
    // The bound choice has written the field itself, so the handler only has to run the rhythm
    // again.
    Bound(repetition, &o.rhythm_repetition_bars)->onChange = [rerunRhythm](auto*) {
        rerunRhythm();
    };
    row->AddChild(repetition);
    row->AddChild(Gap());
    row->AddChild(Label("Event length: "));
    ClampField<int16>(o.rhythm_event_length_mode, 0, 3);
    auto* mapping = Choice<short>(
        "Specify rhythm event length after mapping from the original rhythm to the new one.\n\n"
        "[m]Scale to new length[/m]: the original event length is scaled to the new rhythm\n"
        "[m]Preserve original length[/m]: the original lengths are preserved.\n"
        "[m]Preserve length or shorten[/m]: the original lengths are preserved but notes will "
        "end at the next rhythm event.\n[m]From rhythm[/m]: replace event length from the "
        "rhythm. The original note lengths are lost.\n");
    // The entries are listed in reading order, not in value order: the second one stores 2 and the
    // third stores 1. The values are what the options hold, so a new order of the list must leave
    // them as they are.
    mapping->AddValue("Scale to new length", 0);
    mapping->AddValue("Preserve original length", 2);
    mapping->AddValue("Preserve length or shorten", 1);
    mapping->AddValue("From rhythm", 3);
    // Shown but not bound: the handler below stores the value. For the same reason the reload step
    // passes the value to this choice again with ShowValue, where a bound one only needs
    // UpdateText.
    mapping->SetValue(o.rhythm_event_length_mode);
    // The mapping applies to generated rhythms and to the MIDI one alike, so both are checked. The
    // value is stored first because the rerun reads it from the options; after any other operation
    // storing it is all that happens.
    mapping->onChange = [this, rerunRhythm](UIUniversalController2T<short>* choice) {
        fContext.Options().rhythm_event_length_mode = choice->GetValue();
        rerunRhythm();
        if (fContext.LastOperation() == KestrovaContext::kMidiRhythmOperation)
            fContext.ApplyRhythmFromMIDI(true);
    };
    row->AddChild(mapping);
    row->AddChild(Gap());
    panel->AddChild(row);

    // ---- 2: the modern rhythm ----
    row = Row(true);
    row->AddChild(Label(kRegenerateWith));
    row->AddChild(algorithmButton("['flsh'] Modern",
                                  "Regenerate the rhythm using '[b]Modern Irregular Rhythm[/b]'."
                                  "\nLocked notes will be preserved but their position may change.",
                                  6));
    // The values are indices into kDenominators: "1/8" stores 2, and UnitLabel then writes the
    // lengths in eighths.
    auto* division = Choice<short>("Select division");
    division->AddValue("1/4", 3);
    division->AddValue("1/8", 2);
    division->AddValue("1/16", 1);
    division->AddValue("1/32", 0);
    // Only bound here. The change handler needs the two length controls, which do not exist yet,
    // and is set once they do.
    Bound(division, &o.rhythm_division);
    row->AddChild(division);
    row->AddChild(WideGap());
    auto* allowed = new UIUniversalControllerT<short>(UIUniversalControllerBase::kModeMask,
                                                      kAllowedLengthsStyle);
    allowed->SetSizeLimits(-1, -1, -1, -1.0f, kWeightFixed, 0.5f);
    allowed->SetPopUpHelp("Select allowed note lengths in 'division' units");
    // In mask mode each length has a bit of its own: i units of the division use bit i - 1, so 1
    // unit is 1, 3 units are 4 and 8 units are 128. Allowing 1 and 3 units stores 5.
    // RelabelDivisionUnits finds the entries by the same formula, so the two must change together.
    for (int32 i = 1; i <= 8; i++)
        allowed->AddValueString(UnitLabel(i, o.rhythm_division), short(1 << (i - 1)));
    allowed->SetVariable(&o.rhythm_allowed_lengths);
    allowed->SetCallback([lastAlgorithm](auto*, ui_action) { lastAlgorithm(); });
    row->AddChild(allowed);
    row->AddChild(WideGap());
    row->AddChild(Label("Event length: "));
    auto* eventLength = Choice<short>("Select event length (in division unit)");
    // Values 1 and 2 are taken by the two modes, so a fixed length of i units is stored as i + 2:
    // three units are 5, eight units are 10. RelabelDivisionUnits relies on this offset.
    eventLength->AddValue("Random", 1);
    eventLength->AddValue("Maximum", 2);
    for (int32 i = 1; i <= 8; i++)
        eventLength->AddValueString(UnitLabel(i, o.rhythm_division), short(i + 2));
    Bound(eventLength, &o.rhythm_event_length)->onChange = [lastAlgorithm](auto*) {
        lastAlgorithm();
    };
    row->AddChild(eventLength);
    row->AddChild(WideGap());
    // Set last because it captures both length controls. The bound choice has already stored the
    // new division by the time this runs, so the labels are made from the new unit.
    division->onChange = [this, eventLength, allowed](auto*) {
        OnRhythmDivisionChanged(eventLength, allowed);
    };
    panel->AddChild(row);

    // ---- 3: notes and rests ----
    row = Row(true);
    row->AddChild(Label(kRegenerateWith));
    row->AddChild(algorithmButton(
        "['flsh'] Notes&rests",
        "Regenerate the rhythm by keeping note and rest lengths.\nThis works best with "
        "monophonic patterns or parallel notes (chords).\nIt may not be not suitable for complex "
        "patterns.\nLocked notes will be preserved but their position may change.",
        7));
    ClampField<int16>(o.notes_rests_order_change, 0, 2);
    auto* order = Choice<short>(
        "Specify if you allow the order of notes to change.\n\n[m]Preserve order[/m]: the order "
        "of notes remain the same\n[m]Small change in the order[/m]: neighboring notes will be "
        "swapped\n[m]Big change in the order[/m]: any 2 notes will be swapped\n");
    order->AddValue("Preserve order", 0);
    order->AddValue("Small change in the order", 1);
    order->AddValue("Big change in the order", 2);
    // Not bound, like the event-length mapping: OnNoteOrderChanged stores the value, since it also
    // has to update the two choices beside it.
    order->SetValue(o.notes_rests_order_change);
    row->AddChild(order);
    row->AddChild(Gap());
    // AddCounts offers 1 .. 10 and has no entry for 0, so a stored 0 becomes 1 before the choice
    // looks up its text.
    ClampField<int16>(o.notes_rests_change_count, 1, 10);
    auto* changes = Choice<short>("The number of changes in the order of notes");
    AddCounts(changes, 10);
    Bound(changes, &o.notes_rests_change_count)->onChange = [lastAlgorithm](auto*) {
        lastAlgorithm();
    };
    row->AddChild(changes);
    row->AddChild(Gap());
    ClampField<int16>(o.notes_rests_pair_rest, 0, 1);
    auto* pairing = Choice<short>("The note and the rest after the note is treated as one unit");
    pairing->AddValue("Do not pair note and following rest", 0);
    pairing->AddValue("Pair note and following rest", 1);
    Bound(pairing, &o.notes_rests_pair_rest)->onChange = [lastAlgorithm](auto*) {
        lastAlgorithm();
    };
    row->AddChild(pairing);
    row->AddChild(Gap());
    // Both choices only matter when the order may change, so they start hidden for "Preserve
    // order" (0). The flag lets a hidden choice give up its space in the row; the gaps after them
    // are separate children and stay.
    for (UIElement* shown : {static_cast<UIElement*>(changes), static_cast<UIElement*>(pairing)}) {
        shown->SetFlags(shown->Flags() | kElementCollapsesWhenHidden);
        SetShown(shown, o.notes_rests_order_change != 0);
    }
    order->onChange = [this, changes, pairing](UIUniversalController2T<short>* choice) {
        OnNoteOrderChanged(choice, changes, pairing);
    };
    panel->AddChild(row);

    // ---- 4: the rhythm of a dropped MIDI file ----
    row = Row(true);
    // The button passes false for a new variant, where the option handlers pass true to apply the
    // MIDI rhythm again with the same choices.
    UIButton* fromMidi = MakeOptionButton(
        "Use rhythm from MIDI:",
        "Regenerate the rhythm using a MIDI file.\nThe above 'repetition' and 'note length' "
        "option is also valid here.\n\n[b]Note[/b]: the length of the phrase will most probably "
        "change\ndepending on the notes in the MIDI file!",
        [this](UIButton*) { fContext.ApplyRhythmFromMIDI(false); });
    // The context may already hold notes from an earlier drop when the tab is built, so the
    // initial state comes from its list instead of starting disabled.
    fromMidi->SetEnabled(HoldsDroppedNotes(&c.MidiRhythmNotes()));
    // The zone keeps no notes for the tab: it reads and writes the context's list through these
    // callbacks, and the button's action works from the context too. Neither `store` nor `dropped`
    // applies the rhythm, so the phrase changes only when the button is pressed.
    DropZoneSetup zone;
    zone.help = kRhythmDropHelp;
    zone.notes = [this] { return &fContext.MidiRhythmNotes(); };
    zone.store = [this](const PhraseNoteList& notes) { fContext.MidiRhythmNotes() = notes; };
    zone.dropped = [this, fromMidi] { OnRhythmMidiDropped(fromMidi); };
    row->AddChild(fromMidi);
    row->AddChild(MakeMidiDropZone(std::move(zone)));
    row->AddChild(Gap());
    row->AddChild(Label("Skip: "));
    // ShortSelector binds the field, so the number is stored before the handler runs, and the
    // handler only decides whether to apply the MIDI rhythm again.
    UIValueSelector<short>* skip =
        ShortSelector(kSkipSelectorStyle, 0, 300, "%u", "event", &o.midi_rhythm_skip_events,
                      "Skip rhythm events at the beginning of a MIDI file.");
    skip->onChange = [this](UIValueSelector<short>*) {
        if (fContext.LastOperation() == KestrovaContext::kMidiRhythmOperation)
            fContext.ApplyRhythmFromMIDI(true);
    };
    row->AddChild(skip);
    panel->AddChild(row);

    // ---- 5: displacement ----
    row = Row(true);
    // With Ctrl held the first flag is false, so the displacement starts from the current notes
    // and repeated clicks add up. Without it each click starts again from the notes before the
    // operation.
    row->AddChild(MakeOptionButton(
        "['flsh'] Displacement",
        "Use a random rhythm displacement to make a rhythmic variation\n(move a single note or "
        "several notes left or right).",
        [this](UIButton* b) { fContext.ApplyRhythmDisplacement(!ControlHeld(b), true); }));
    ClampField<int16>(o.displacement_count, 1, 4);
    auto* count = Choice<short>("The number of rhythm displacements to apply");
    AddCounts(count, 4);
    Bound(count, &o.displacement_count)->onChange = [displace](auto*) { displace(); };
    row->AddChild(count);
    row->AddChild(Gap());
    auto* direction = Choice<short>("Select displacement direction");
    direction->AddValue("Left", 0);
    direction->AddValue("Right", 1);
    direction->AddValue("Left or right", 2);
    Bound(direction, &o.displacement_direction)->onChange = [displace](auto*) { displace(); };
    row->AddChild(direction);
    row->AddChild(Gap());
    auto* scope = Choice<short>("Select if a range of notes are affected or just a single note");
    scope->AddValue("Range", 0);
    scope->AddValue("Note", 1);
    Bound(scope, &o.displacement_scope)->onChange = [displace](auto*) { displace(); };
    row->AddChild(scope);
    row->AddChild(Gap());
    auto* offset = Choice<int>("Select horizontal offset.\n'Auto' selects the longest sensible "
                               "value for the notes involved.");
    // The offsets are in ticks with 256 to a quarter note, hence 128 for an eighth and 64 for a
    // sixteenth. 0 is no length but the mark for "Auto".
    offset->AddValue("Auto", 0);
    offset->AddValue("1/4", 256);
    offset->AddValue("1/8", 128);
    offset->AddValue("1/16", 64);
    Bound(offset, &o.displacement_offset)->onChange = [displace](auto*) { displace(); };
    row->AddChild(offset);
    row->AddChild(WideGap());
    panel->AddChild(row);

    // ---- 6: an empty row ----
    panel->AddChild(Row(true));

    // ---- 7: slicing ----
    row = Row(true);
    row->AddChild(MakeOptionButton(
        "['flsh'] Slice",
        "Slice phrase and rearrange slices randomly\nCtrl-click for successive randomization, "
        "that is applying this again on the current notes.",
        [this](UIButton* b) { fContext.ApplySlicing(!ControlHeld(b), true); }));
    // The range starts at 2 because a single slice would leave nothing to rearrange.
    UIValueSelector<short>* slices =
        ShortSelector(kSliceSelectorStyle, 2, 50, "%u", "slices", &o.slice_count,
                      "The number of slices.\nNote that the maximum number of slices is "
                      "limited\nby 'Slice Boundary' and 'Slice Notes' options");
    slices->onChange = [reslice](UIValueSelector<short>*) { reslice(); };
    row->AddChild(slices);
    row->AddChild(Gap());
    auto* boundary = Choice<int>("Slice boundary: where the phrase can be sliced");
    // Ticks as for the displacement offset, 256 to a quarter: 3/16 is 3 * 64 = 192 and 6/4 is 6 *
    // 256 = 1536.
    const struct {
        const char* label;
        int32 ticks;
    } boundaries[] = {{"1/8", 128}, {"3/16", 192}, {"1/4", 256},  {"2/4", 512},
                      {"3/4", 768}, {"4/4", 1024}, {"6/4", 1536}, {"8/4", 2048}};
    for (const auto& b : boundaries)
        boundary->AddValue(b.label, b.ticks);
    Bound(boundary, &o.slice_boundary)->onChange = [reslice](auto*) { reslice(); };
    row->AddChild(boundary);
    row->AddChild(Gap());
    // The same 1 .. 50 as the list AddCounts makes below; the reload step repeats the clamp, so a
    // new upper limit has to be set in all three places.
    ClampField<int16>(o.slice_steps, 1, 50);
    auto* steps = Choice<short>("The number of steps in rearranging the slices.\nIt makes no "
                                "sense to make this a much bigger value than the number of "
                                "slices.");
    AddCounts(steps, 50);
    Bound(steps, &o.slice_steps)->onChange = [reslice](auto*) { reslice(); };
    row->AddChild(steps);
    row->AddChild(Gap());
    auto* sliceNotes = Choice<short>(
        "Note slice option\n\n[b]Never[/b]:     [d1]notes are reordered but remain unchanged\n"
        "[b]Shorten[/b]: [t1]long notes are shortened to fit in the slice\n[b]Split[/b]: [t1]notes "
        "are split into two notes at slice positions");
    sliceNotes->AddValue("Never slice notes", 0);
    sliceNotes->AddValue("Shorten notes", 1);
    sliceNotes->AddValue("Split notes", 2);
    Bound(sliceNotes, &o.slice_note_mode)->onChange = [reslice](auto*) { reslice(); };
    row->AddChild(sliceNotes);
    panel->AddChild(row);

    // A loaded document's values: clamped and shown as above.
    UIUniversalController2T<short>* const bound[] = {division, direction, scope, sliceNotes};
    UIUniversalController2T<int>* const boundInts[] = {offset, boundary};
    // The controls and both arrays are captured by copy, since the locals are gone when this runs;
    // the copied pointers stay good as long as the panel keeps the controls. `c` and `o` must be
    // captured by reference: a copy would take the whole object, and the clamps and values would
    // no longer concern the document's options.
    panel->OnReload([=, this, &c, &o] {
        // Loading overwrites the fields, so the clamps made while building no longer hold. Each
        // one has to come before its control is refreshed, or the choice would look up a value its
        // list does not have.
        ClampField<int16>(o.rhythm_repetition_bars, 0, 4);
        repetition->UpdateText();
        ClampField<int16>(o.rhythm_event_length_mode, 0, 3);
        ShowValue(mapping, o.rhythm_event_length_mode);
        for (UIUniversalController2T<short>* choice : bound)
            choice->UpdateText();
        for (UIUniversalController2T<int>* choice : boundInts)
            choice->UpdateText();
        // The loaded division may differ from the one the labels were made for. This is called
        // directly, not through OnRhythmDivisionChanged, because that would also regenerate the
        // rhythm and alter the phrase just loaded.
        RelabelDivisionUnits(eventLength, allowed);
        ClampField<int16>(o.notes_rests_order_change, 0, 2);
        ShowValue(order, o.notes_rests_order_change);
        ClampField<int16>(o.notes_rests_change_count, 1, 10);
        changes->UpdateText();
        ClampField<int16>(o.notes_rests_pair_rest, 0, 1);
        pairing->UpdateText();
        // Uses the order value clamped above. No change handler runs on a reload, so the
        // visibility has to be brought up to date here.
        SetShown(changes, o.notes_rests_order_change != 0);
        SetShown(pairing, o.notes_rests_order_change != 0);
        // Works in both directions: a document without MIDI notes disables the button again, which
        // a drop cannot do.
        fromMidi->SetEnabled(HoldsDroppedNotes(&c.MidiRhythmNotes()));
        // Number fields take the value itself again, where the bound choices read it through their
        // pointer.
        skip->SetValue(o.midi_rhythm_skip_events);
        ClampField<int16>(o.displacement_count, 1, 4);
        count->UpdateText();
        slices->SetValue(o.slice_count);
        ClampField<int16>(o.slice_steps, 1, 50);
        steps->UpdateText();
    });
    return panel;
}

// Runs once a drop has brought notes, so there is no need to test the list again.
void OptionTabs::OnRhythmMidiDropped(UIButton* useRhythm)
{
    useRhythm->SetEnabled(true);
}

// The relabelling is a method of its own so that a reload can use it without touching the phrase;
// only a change made by the user goes on to regenerate.
void OptionTabs::OnRhythmDivisionChanged(UIUniversalController2T<short>* eventLength,
                                         UIUniversalControllerT<short>* allowedLengths)
{
    RelabelDivisionUnits(eventLength, allowedLengths);
    fContext.RegenerateRhythm(-1);
}

// Changes labels only. The entries' values and the stored options stay the same, so a choice of
// three units remains three units and just reads "3/8" instead of "3/16" when the division goes
// from 1/16 to 1/8.
void OptionTabs::RelabelDivisionUnits(UIUniversalController2T<short>* eventLength,
                                      UIUniversalControllerT<short>* allowedLengths)
{
    KestrovaOptions& o = fContext.Options();
    UIValueList<short>& lengths = eventLength->Values();
    for (int32 i = 1; i <= 8; i++) {
        // Found by value, not by position, so "Random" (1) and "Maximum" (2) keep their texts: i
        // runs from 1, which makes 3 the first value looked up. A value that is not in the list
        // gives a negative index and is skipped.
        const int32 index = lengths.IndexOf(short(i + 2));
        if (index >= 0)
            lengths.At(index)->label = UnitLabel(i, o.rhythm_division);
    }
    // The selected value has not changed, but the text on display still has the old unit, so the
    // choice is bound again and its text rebuilt from the new label.
    eventLength->SetVariable(&o.rhythm_event_length);
    eventLength->UpdateText();
    for (int32 index = 0; index < allowedLengths->CountValues(); index++) {
        auto* entry = allowedLengths->ValueAt(index);
        for (int32 i = 1; i <= 8; i++) {
            // The inverse of the formula used when the entries were added: an entry with value 4
            // matches i = 3 and becomes "3/8" at division 2. An entry that matches no single bit
            // from 1 to 128 keeps its label.
            if (entry->value == short(1 << (i - 1)))
                entry->label = UnitLabel(i, o.rhythm_division);
        }
    }
    allowedLengths->SetVariable(&o.rhythm_allowed_lengths); // and the buttons' states
}

// Does for the order choice what binding does for the others, and more. The value is stored before
// anything is regenerated, because the context reads its own options and not the control.
void OptionTabs::OnNoteOrderChanged(UIUniversalController2T<short>* order,
                                    UIUniversalController2T<short>* changes,
                                    UIUniversalController2T<short>* pairing)
{
    const int16 value = order->GetValue();
    fContext.Options().notes_rests_order_change = value;
    SetShown(changes, value != 0);
    SetShown(pairing, value != 0);
    // The same condition as rerunRhythm: after a displacement, a slicing or a MIDI rhythm the new
    // order is only stored. The two choices it shows or hides are less strict and regenerate
    // whatever ran last.
    if (fContext.LastOperation() == KestrovaContext::kRhythmOperation)
        fContext.RegenerateRhythm(-1);
}
