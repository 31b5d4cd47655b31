// The fixed option descriptors. All of them live in this one file, so they are built in the
// order written here, before main and before any window or document; nothing else runs at
// that time. The texts are the ones the panels show, typing slips included.
//
// Numbers go in the form their readers take: doubles for the sliders and for the value
// selectors whose format is not "%d", int64 for the others; single-precision steps are
// stored as the widened float so that a float binding narrows them back exactly.
#include "ui/options/StaticOptionSpecs.h"

namespace {

// Negative label widths are codes rather than sizes. offsetLabelWidth starts at this same value,
// so the two offset rows begin with the column layout until another width is applied.
constexpr float kColumn = -2.0f; // the widest label column of the container

// Note lengths in ticks, 256 to the quarter; triplets rounded down.
constexpr int64 kHalf = 512;
// A whole note is 1024 ticks on this scale, which is why the "%32S" formats can shift a tick count
// right by 5 to get thirty-seconds: 256 >> 5 = 8, shown as 8/32. A change of scale would have to
// reach those formats and the slider ranges below too.
constexpr int64 kQuarter = 256;
constexpr int64 kEighth = 128;
constexpr int64 kSixteenth = 64;
constexpr int64 kThirtySecond = 32;
constexpr int64 kSixtyFourth = 16;
constexpr int64 kHundredTwentyEighth = 8;
// A dotted length is one and a half times the plain one, 256 + 128 = 384. The menus show it as a
// fraction of the whole note: 384 / 1024 = 3/8.
constexpr int64 kDottedQuarter = 384;
constexpr int64 kDottedEighth = 192;
constexpr int64 kDottedSixteenth = 96;
// Two thirds of the plain length with the fraction dropped: 256 * 2 / 3 = 170.67 becomes 170, 128
// gives 85 and 64 gives 42. Three quarter triplets therefore add up to 510 ticks, not 512.
constexpr int64 kQuarterTriplet = 170;
constexpr int64 kEighthTriplet = 85;
constexpr int64 kSixteenthTriplet = 42;

// One text for the dice buttons, which DiceButton puts into each descriptor it builds.
constexpr const char* kNewSeedHelp = "Use another random seed";

// Fills the number slots through their integer member, because the "%d" format makes the reader
// take int64; writing doubles here would give it the wrong form. Slots 0 and 1 hold the inclusive
// ends, 2 and 3 both hold a step of 1. The unit travels in minText, which the sliders use for an
// end text instead.
UIspec IntegerSelector(const char* label, int64 minimum, int64 maximum, const char* help,
                       const char* unit = "")
{
    UIspec spec;
    spec.kind = UIspecValueSelector;
    spec.label = label;
    spec.format = "%d";
    spec.minText = unit;
    spec.number[0].integer = minimum;
    spec.number[1].integer = maximum;
    spec.number[2].integer = 1;
    spec.number[3].integer = 1;
    spec.help = help;
    spec.labelWidth = kColumn;
    return spec;
}

// Same slot layout as IntegerSelector, but through the real member, since the format is not "%d".
// The value runs from 0 to 1 and the step is in that scale too, so 0.1f means ten percent.
// Widening the float keeps it exact: a float binding that narrows it gets the same 0.1f back,
// which a double literal 0.1 would not promise for sums done in double.
UIspec PercentSelector(const char* label, float step, const char* help)
{
    UIspec spec;
    spec.kind = UIspecValueSelector;
    spec.label = label;
    spec.format = "%.0p";
    spec.minText = "%";
    spec.number[0].real = 0;
    spec.number[1].real = 1;
    spec.number[2].real = double(step);
    spec.number[3].real = double(step);
    spec.help = help;
    spec.labelWidth = -1.0f;
    return spec;
}

// Slot 2 holds the width here, whereas the selectors keep a step there; only slot 3 is the step.
// The numbers are doubles throughout, even for tick ranges such as 0 to 256. Callers that leave
// out labelWidth get kUIspecOwnLabel.
UIspec Slider(const char* label, const char* format, const char* minText, const char* maxText,
              double minimum, double maximum, double width, double step, const char* help,
              float labelWidth = kUIspecOwnLabel)
{
    UIspec spec;
    spec.kind = UIspecSlider;
    spec.label = label;
    spec.format = format;
    spec.minText = minText;
    spec.maxText = maxText;
    spec.number[0].real = minimum;
    spec.number[1].real = maximum;
    spec.number[2].real = width;
    spec.number[3].real = step;
    spec.help = help;
    spec.labelWidth = labelWidth;
    return spec;
}

// A percentage slider of the rhythm mutations, "None" to "All".
UIspec AmountSlider(const char* label, const char* help)
{
    // The value stays a fraction from 0 to 1. "%0F" multiplies by 100 for display, so 0.25 is
    // written as 25, and typed text is scaled back by 0.01. Code that reads the bound value must
    // not expect 0 to 100.
    return Slider(label, "%0F %%", "None", "All", 0, 1, 16, 0, help);
}

// Markov priorities, "Low" to "High", width measured from the texts.
UIspec PrioritySlider(const char* label, const char* help)
{
    // A width of 0 asks for measuring, unlike the fixed 16 of AmountSlider, and the label goes
    // into the shared column.
    return Slider(label, "%0F %%", "Low", "High", 0, 1, 0, 0, help, kColumn);
}

// Needs no numbers, format or items, so those keep their defaults. The caller picks between the
// two kinds: UIspecTwoStateLabelled goes with kUIspecOwnLabel below, UIspecTwoState with the
// shared column.
UIspec TwoState(uint8 kind, const char* label, const char* help, float labelWidth)
{
    UIspec spec;
    spec.kind = kind;
    spec.label = label;
    spec.help = help;
    spec.labelWidth = labelWidth;
    return spec;
}

// Mixes both number forms: slots 0, 1 and 3 are integers, while slot 2 is a widened float. A
// reader must therefore pick the member slot by slot. OptionIconCode is called while the static
// descriptors are being built, so it has to work before main.
UIspec DiceButton()
{
    UIspec spec;
    spec.kind = UIspecIconButton;
    spec.number[0].integer = int64(OptionIconCode("dice"));
    spec.number[1].integer = 1; // push button
    spec.number[2].real = double(0.85f);
    spec.number[3].integer = 0;
    spec.help = kNewSeedHelp;
    return spec;
}

// The sixteen buttons "1" .. "15", "16/32" over bits 1 .. 32768, ending at the help.
UIspec BitRow(const char* label, float labelWidth, const char* help)
{
    // Button n stands for bit n - 1, so "5" has the value 16 = 1 << 4, and a mask of 5 selects "1"
    // and "3". All sixteen together give 65535, which needs more than a signed 16-bit field. The
    // null entry ends the list; since no help entry is in it, the help is set separately.
    UIspec spec = UIspec::BitMaskButtons(
        label, labelWidth,
        {{"1", 1},         {"2", 2},        {"3", 4},        {"4", 8},        {"5", 16},
         {"6", 32},        {"7", 64},       {"8", 128},      {"9", 256},      {"10", 512},
         {"11", 1024},     {"12", 2048},    {"13", 4096},    {"14", 8192},    {"15", 16384},
         {"16/32", 32768}, {nullptr, 0}});
    spec.help = help;
    return spec;
}

// A snap choice of the rhythm mutations; "Off" last.
UIspec SnapChoice(const char* help)
{
    // The values are lengths in ticks, not list positions, so entries can be reordered without
    // changing what a stored value means. 0 is free to mean "Off" because no length is 0. "Off"
    // must stay last, as BreakDivision removes the final item.
    UIspec spec = UIspec::CompactChoice(
        "Snap:", kColumn,
        {{"1/4", kQuarter},
         {"1/8", kEighth},
         {"1/16", kSixteenth},
         {"1/32", kThirtySecond},
         {"1/64", kSixtyFourth},
         {"1/128", kHundredTwentyEighth},
         {"3/8", kDottedQuarter},
         {"3/16", kDottedEighth},
         {"3/32", kDottedSixteenth},
         {"1/4T", kQuarterTriplet},
         {"1/8T", kEighthTriplet},
         {"1/16T", kSixteenthTriplet},
         {"Off", 0},
         {nullptr, 0}});
    spec.help = help;
    return spec;
}

// The snap lengths without "Off".
UIspec BreakDivision()
{
    // Works on its own copy, so the snap descriptors keep their "Off". The removal goes by
    // position, not by value: a length added after "Off" in SnapChoice would be dropped here, and
    // "Off" would stay as a division of 0 ticks.
    UIspec spec = SnapChoice("Division used when splitting notes");
    spec.label = "Division:";
    spec.items.RemoveAt(spec.items.Count() - 1);
    return spec;
}

// The leading colon marks a list entry as help instead of a choice. The 0 paired with it in the
// lists below is a filler, not a second entry with value 0.
constexpr const char* kNoteStartHelp = ":Options when you change the note beginning position";
constexpr const char* kLengthModeHelp =
    ":Select how to adjust the length of notes.\n\n[b]Legato[/b] will remove all rests between "
    "notes and ignores the 'keep rests' setting.";
constexpr const char* kRestModeHelp = ":Select how to adjust the rests between notes";

// Shared by the slider and the percent selector for the same setting, so both explain it in the
// same words. It goes into the help field directly and thus has no leading colon.
constexpr const char* kExpectednessHelp =
    "The expectedness of the Markov chain. \n0% means that the chain will contain less likely "
    "decisions,\n100% means that the chain will be more deterministic,\nthat is similar to the "
    "original note sequence.\nThe 100% setting has no randomness, always the best note is "
    "chosen\nfrom the available options.";
constexpr const char* kMatchScaleHelp =
    "[m]Matching scale note priority[/m]\n\nSet if using the same scale note (as in the original "
    "sequence) has priority when selecting the next note";
constexpr const char* kMatchRhythmHelp =
    "[m]Matching rhythm priority[/m]\n\nSet if using the same rhythm (as in the original "
    "sequence) has priority when selecting the next note";
constexpr const char* kMatchMelodyHelp =
    "[m]Matching melody priority[/m]\n\nSet if using the same melody (as in the original "
    "sequence) has priority when selecting the next note";

UIspec NoteRange()
{
    // The ends are integers and cover the 128 MIDI notes, the same span as the note-name table,
    // which masks its index with 127.
    UIspec spec;
    spec.kind = UIspecNoteRange;
    spec.label = "Note range:";
    spec.number[0].integer = 0;
    spec.number[1].integer = 127;
    spec.number[2].integer = 12;
    spec.help = "Allowed note range to generate";
    spec.labelWidth = kColumn;
    return spec;
}

} // namespace

// Its constructor is constexpr, so the value is in place before the descriptors below are built
// and read it. Storing a new width here does not alter the two offset rows by itself;
// ApplyOffsetLabelWidth has to copy it over.
std::atomic<float> offsetLabelWidth{-2.0f};

// ---- guitar chord finder ----

const UIspec specCapo = IntegerSelector("Capo:", 0, 20, "Capo position. Select 0 if unused.");
const UIspec specFromFret =
    IntegerSelector("From fret:", 0, 20,
                    "Chords are looked up from this fret.\nMake sure that there are at least 4-5 "
                    "frets between 'from' and 'to' frets.");
// Both ends lie 4 frets above those of specFromFret, so even its highest setting of 20 leaves 24
// to choose, which is the smallest gap the help asks for.
const UIspec specToFret =
    IntegerSelector("To fret:", 4, 24,
                    "Chords are looked up to this fret.\nMake sure that there are at least 4-5 "
                    "frets between 'from' and 'to' frets.");
const UIspec specMaxSpread = IntegerSelector(
    "Max. spread:", 0, 5,
    "Maximum frets spread/extent between the notes of a chord (default: 3 frets).");
const UIspec specMaxFingers = IntegerSelector(
    "Max. fingers:", 0, 5, "Maximum number of fingers needed to play a chord. (default: 4 fingers)");
const UIspec specMinNotes = IntegerSelector(
    "Min. notes:", 3, 6,
    "Minimum chord notes count; find chords on top 3-4-5 strings (default: 3 notes).");
const UIspec specMinInterval = IntegerSelector(
    "Min. interval:", 0, 4,
    "Minimum interval between neighboring chord notes in semitones (default: 2 semitones).");
const UIspec specUpdateFingerings =
    TwoState(UIspecTwoStateLabelled, "Update fingerings in all chords",
             "Update fingerings in all master track chords", kUIspecOwnLabel);

// ---- note-start edits ----

const UIspec specNoteStartModeUnlabelled = UIspec::CompactChoiceUnlabelled(
    {{"Keep length", 0}, {"Keep length+rest", 1}, {"Keep end position", 2}, {kNoteStartHelp, 0}});
// Same choices and values as the unlabelled form above. Keep the two lists alike, or one number
// would mean different modes depending on which control is shown.
const UIspec specNoteStartMode = UIspec::CompactChoice(
    "Mode:", kColumn,
    {{"Keep length", 0}, {"Keep length+rest", 1}, {"Keep end position", 2}, {kNoteStartHelp, 0}});
const UIspec specKeepPreNoteRest =
    TwoState(UIspecTwoStateLabelled, "Keep pre-note rest",
             "Option to preserve rest before the note (length of the previous note is changed)",
             kUIspecOwnLabel);
const UIspec specApplyToFirstNote =
    TwoState(UIspecTwoStateLabelled, "Apply to 1st note", "Option to preserve first note position",
             kUIspecOwnLabel);

// ---- note offsets ----

const UIspec specOffsetNotes = AmountSlider(
    "Offset notes:",
    "Offset notes randomly to the left or right.\nChord notes are treated collectively.");
const UIspec specOffsetSeed = DiceButton();
// The range is in ticks: 256 is a quarter note, hence the end text "1/4". The last two numbers are
// the width 8 and a step of 32 ticks, one thirty-second. A value of 96 gives 96 >> 5 = 3 and shows
// as 3/32.
const UIspec specOffsetAmount = Slider("", "%32S", "0", "1/4", 0, 256, 8, 32,
                                       "The offset applied to note positions");
// The byte escapes are the UTF-8 forms of the left and right triangles U+25C0 and U+25B6, so the
// labels do not depend on the encoding of the source.
const UIspec specOffsetDirection = UIspec::CompactChoiceUnlabelled(
    {{"\xE2\x97\x80 Left", 0},
     {"Right \xE2\x96\xB6", 1},
     {"\xE2\x97\x80 Random \xE2\x96\xB6", 2},
     {":Select the direction of moving notes", 0}});
const UIspec specOffsetSnap = SnapChoice("Snap applied to note positions");
const UIspec specOffsetDurations = AmountSlider(
    "Offset notes:",
    "Offset notes based on selected durations.\nChord notes are treated collectively.");
const UIspec specOffsetDurationsSeed = DiceButton();
// This row and the next are not const, because ApplyOffsetLabelWidth changes their label width
// later. At start-up they read the initial -2.
UIspec specOffsetLeft = BitRow("Left:", offsetLabelWidth.load(), "Possible left offsets");
UIspec specOffsetRight = BitRow("Right:", offsetLabelWidth.load(), "Possible right offsets");

// ---- note lengths ----

const UIspec specKeepRests = TwoState(UIspecTwoStateLabelled, "Keep rests",
                                      "Option to preserve rests between notes. When enabled, the "
                                      "pattern may become shorter or longer!",
                                      kUIspecOwnLabel);
const UIspec specAdjustLengths = AmountSlider(
    "Adjust lengths:",
    "Change note lengths randomly (increase or decrease).\nChord notes are treated collectively.");
const UIspec specAdjustLengthsSeed = DiceButton();
// Signed counterpart of the offset amount: 512 ticks are half a whole note, and 512 >> 5 = 16
// gives the end text "+16/32". The plus form of the token writes the sign for positive values as
// well; -96 shows as -3/32.
const UIspec specLengthAmount = Slider("", "%+32S", "-16/32", "+16/32", -512, 512, 8, 32,
                                       "The offset applied to note lengths");
const UIspec specLengthSnap = SnapChoice("Snap applied to note positions");
const UIspec specLengthModeUnlabelled = UIspec::CompactChoiceUnlabelled(
    {{"Set", 0}, {"Legato", 1}, {"Change", 2}, {"Randomize", 3}, {kLengthModeHelp, 0}});
const UIspec specLengthMode = UIspec::CompactChoice(
    "Mode:", kColumn,
    {{"Set", 0}, {"Legato", 1}, {"Change", 2}, {"Randomize", 3}, {kLengthModeHelp, 0}});
const UIspec specAdjustFollowingNotes = TwoState(
    UIspecTwoStateLabelled, "Adjust following notes",
    "When enabled, this will make the pattern shorter or longer.\nOtherwise the previous notes "
    "length is adjusted (notes do not move).",
    kUIspecOwnLabel);

// ---- rests ----

const UIspec specAdjustRests = AmountSlider(
    "Adjust rests:",
    "Change note lengths randomly (increase or decrease).\nChord notes are treated collectively.");
const UIspec specAdjustRestsSeed = DiceButton();
const UIspec specRestAmount = Slider("", "%+32S", "-16/32", "+16/32", -512, 512, 8, 32,
                                     "The offset applied to rests between notes");
const UIspec specRestSnap = SnapChoice("Snap applied to note rests");
const UIspec specRestModeUnlabelled = UIspec::CompactChoiceUnlabelled(
    {{"Set", 0}, {"Change", 1}, {"Randomize", 2}, {kRestModeHelp, 0}});
// These numbers differ from the length modes: without "Legato", "Change" is 1 here and 2 there. A
// mode value must not be passed from one setting to the other.
const UIspec specRestMode = UIspec::CompactChoice(
    "Mode:", kColumn, {{"Set", 0}, {"Change", 1}, {"Randomize", 2}, {kRestModeHelp, 0}});
const UIspec specSetRests = AmountSlider(
    "Set rests:",
    "Set rests randomly to selected durations\n\n[b]Note[/b]: the 'Adjust following notes' "
    "setting is used from above!\nChord notes are treated collectively.");
const UIspec specSetRestsSeed = DiceButton();
const UIspec specPossibleRests = BitRow("", kColumn, "Possible rests (select at least 1)");

// ---- break, join, swing, accents, humanize ----

const UIspec specBreakNotes = AmountSlider(
    "Break notes:",
    "Split/divide notes at the specified division.\nChord notes are treated collectively.");
const UIspec specBreakSeed = DiceButton();
const UIspec specBreakDivision = BreakDivision();
const UIspec specBreakOrder = UIspec::CompactChoiceUnlabelled(
    {{"Longest", 0},
     {"Random", 1},
     {":Select 'Longest' if the longest note should be split first", 0}});
const UIspec specJoinNotes = AmountSlider("Join notes:", "Join notes into longer ones");
const UIspec specJoinSeed = DiceButton();
// 0 means the shortest notes first here, but the longest first in specBreakOrder, while 1 is
// "Random" in both.
const UIspec specJoinOrder = UIspec::CompactChoiceUnlabelled(
    {{"Shortest", 0},
     {"Random", 1},
     {":Select 'Shortest' if the shortest notes should be glued first", 0}});
// The range is symmetrical around 1, which shows as 100 and is straight rhythm. The end texts mark
// the double dotted extremes, 0.25 as 25 percent and 1.75 as 175 percent.
const UIspec specSwing = Slider(
    "Swing:", "%0F %%", "['2dot']", "['2dot']", 0.25, 1.75, 16, 0,
    "Apply swing to the notes by a percentage\n\n[b]100%[/b]: straight rhythm\n[b]50%, "
    "150%[/b]: use dotted notes\n[b]25%, 175%[/b]: use double dotted notes.\nChord notes are "
    "treated collectively.");
// Has its own list rather than SnapChoice's: it adds "1/2", leaves out the shortest lengths and
// offers no "Off", so a division chosen here is at least 42 ticks.
const UIspec specSwingDivision = UIspec::CompactChoice(
    "Division:", kColumn,
    {{"1/2", kHalf},
     {"1/4", kQuarter},
     {"1/8", kEighth},
     {"1/16", kSixteenth},
     {"1/4T", kQuarterTriplet},
     {"1/8T", kEighthTriplet},
     {"1/16T", kSixteenthTriplet},
     {"3/16", kDottedEighth},
     {":Select swing division", 0}});
// The factor runs from 0 to 2, with 1 in the middle shown as 100. The four accent sliders share
// this range; only the first is 16 wide, the others 9.5.
const UIspec specAccentQuarter = Slider("Accents 1/4:", "%0F %%", "0", "2x", 0, 2, 16, 0,
                                        "Increase or decrease 4th note accents");
const UIspec specAccentEighth = Slider("1/8:", "%0F %%", "0", "2x", 0, 2, 9.5, 0,
                                       "Increase or decrease 8th note accents");
const UIspec specAccentSixteenth = Slider("1/16:", "%0F %%", "0", "2x", 0, 2, 9.5, 0,
                                          "Increase or decrease 16th note accents");
const UIspec specAccentOther =
    Slider("Other:", "%0F %%", "0", "2x", 0, 2, 9.5, 0,
           "Increase or decrease accents for notes not on 1/4, 1/8 or 1/16 grid.");
// The end text "1/16" is the full spread at 100 percent: from -1/32 to +1/32 is 2/32 of a whole
// note.
const UIspec specHumanizePosition =
    Slider("Humanize:", "%0F %%", "0", "1/16", 0, 1, 16, 0,
           "Humanize note positions.\n100% means a new random position between -1/32 to "
           "+1/32.\nChord notes are treated collectively.");
const UIspec specHumanizeLength =
    Slider("Len:", "%0F %%", "0%", "100%", 0, 1, 9.5, 0,
           "Humanize note lengths.\n100% means a new length between -50% and +50% of the "
           "original length.");
const UIspec specHumanizeVelocity =
    Slider("Velo:", "%0F %%", "0%", "100%", 0, 1, 9.5, 0,
           "Humanize note velocities.\n100% means a new velocity value between -50% and +50% of "
           "the original velocity.");
const UIspec specHumanizeSeed = DiceButton();

// ---- Markov melody engine ----

const UIspec specLongestChain =
    IntegerSelector("Longest continuous chain:", 1, 20,
                    "Longest continuous chain of notes from the original sequence");
const UIspec specScaleOption = UIspec::MenuField(
    "Scale option:", kColumn,
    {{"Use chromatic scale", 0},
     {"Prepare a 7-degree scale from the notes", 1},
     {"Find a suitable major/minor scale", 2},
     {":[m]Scale option[/m]\n\nSelect the scale to use for the Markov chain, which works "
      "best\nwhen used with a diatonic scale.\n\nIt is possible to use a scale consisting of the "
      "original notes, with the\nless used notes ignored (may not be a valid major or minor "
      "scale).\n\nAlternatively you can look up a major or minor scale that fits best for\nthe "
      "notes, including harmonic, melodic major/minor and church modes.",
      0}});
const UIspec specChordNotes = UIspec::MenuField(
    "Chord notes:", kColumn,
    {{"Keep original semitone intervals", 0},
     {"Adjust chord notes to scale", 1},
     {":[m]Chord notes option[/m]\n\nDecide if chord notes preserve their semitone intervals as "
      "in the\noriginal sequence, or the nearest scale note is used for them.",
      0}});
const UIspec specExpectedness = PrioritySlider("Expectedness:", kExpectednessHelp);
const UIspec specExpectednessPercent = PercentSelector("Expectedness:", 0.1f, kExpectednessHelp);
const UIspec specNoteRange = NoteRange();
const UIspec specBiggestLeap =
    IntegerSelector("Biggest leap allowed:", 4, 24,
                    "Biggest leap allowed between notes (in semitones)", "semitones");
// The values are separate bits, so several permissions fit in one number: 1 + 4 = 5 allows "A > A"
// and "ABA > B". A new entry needs the next free bit, 16.
const UIspec specRepetitions = UIspec::MenuFieldPlain(
    "Repetitions allowed:", kColumn,
    {{"Allow A > A", 1},
     {"Allow AA > A", 2},
     {"Allow ABA > B", 4},
     {"Allow ABCAB > C", 8},
     {":[m]Allowed repetitions[/m]\n\nCertain repetition can be enabled an disabled.\nFor a "
      "short sequence (few bars) disabling repetitions will limit the possibilities\nof the "
      "algorithm, while it is better to disable repetitions for a longer input sequence.",
      0}});
const UIspec specVelocityEqualization =
    TwoState(UIspecTwoState, "Velocity equalization:",
             "Make velocity changes smooth when combining notes from different places", kColumn);
const UIspec specMatchScale = PrioritySlider("Matching scale note priority:", kMatchScaleHelp);
const UIspec specMatchScalePercent =
    PercentSelector("Matching scale note:", 0.01f, kMatchScaleHelp);
const UIspec specMatchRhythm = PrioritySlider("Matching rhythm priority:", kMatchRhythmHelp);
const UIspec specMatchRhythmPercent =
    PercentSelector("Matching rhythm:", 0.01f, kMatchRhythmHelp);
const UIspec specMatchMelody = PrioritySlider("Matching melody priority:", kMatchMelodyHelp);
const UIspec specMatchMelodyPercent =
    PercentSelector("Matching melody:", 0.01f, kMatchMelodyHelp);
// The entries carry texts instead of numbers: the left one is shown, the right one is the formula
// it stands for, without the trailing dots. The custom entry is paired with a sample formula, and
// the help entry has null because it stands for no choice.
const UIspec specStructure = UIspec::MenuFieldTexts(
    "Structure:", kColumn,
    {{"None", ""},
     {"A:4/4...", "A:4/4"},
     {"A:6/4...", "A:6/4"},
     {"A:8/4...", "A:8/4"},
     {"A:4/4 A:4/4 B:4/4 B:4/4...", "A:4/4 A:4/4 B:4/4 B:4/4"},
     {"A:4/4 A:4/4 B:4/4 A:4/4...", "A:4/4 A:4/4 B:4/4 A:4/4"},
     {"-", "-"},
     {"!Custom formula|Custom formula (%s)|Enter formula:", "A:2 B:4 A:2 C:4"},
     {":[m]Structure[/m]\n\nThe numbers indicate the length of each unit.\nThe denominator is 4 "
      "if it is absent. E.g. [b]A:2[/b] or [b]A2[/b] means 2/4 length.\nLength can be omitted "
      "if already present, e.g. [b]A4 A A A[/b]\n\nNote: repeating a few beats may result the "
      "pattern\nheading to higher or lower direction.",
      nullptr}});

// Call this after storing a new offsetLabelWidth, since the rows hold copies. The other fields of
// both specs stay as built. The two writes are plain float stores, so no other thread may be
// reading those specs meanwhile.
void ApplyOffsetLabelWidth()
{
    // One load serves both rows, so they get the same width even if another thread stores a new
    // one in between.
    const float width = offsetLabelWidth.load();
    specOffsetLeft.labelWidth = width;
    specOffsetRight.labelWidth = width;
}
