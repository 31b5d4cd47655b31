// What the roll shows is what plays, for notes drawn with the mouse: each note lands on the
// row it was clicked on and sounds there, through every pitch control, every chord the
// drawing makes the document find, every reload. First the faults one by one, then a seeded
// random walk of user actions over the real editor that checks after every step that the
// roll's rows are the renderer's notes, that every pitch is a MIDI note, that each pitch
// control did what its name says to the pitches sounding before it, that the colours are the
// harmony roles of those pitches, that every change is one undo step and that undo and redo
// give the whole document (phrase, chords, scale, meter) back byte for byte, and that a save
// and a load change nothing seen or heard. It edits the chords in the header, splits and
// joins their boxes, quantizes, changes the phrase's length and turns the wheel in bursts.
//
// The walk runs six fixed seeds of 200 steps in the test command (60 under
// ThreadSanitizer). A longer one, from any seed other than 0:
//   KESTROVA_PITCH_WALK_SEED=<seed> KESTROVA_PITCH_WALK_STEPS=<count> test_editor_screen
//       --gtest_filter=PitchWalk.ARandomWalkOfEditsKeepsWhatIsSeenWhatIsHeard
// A failure prints the seed and the step, which repeat it; KESTROVA_PITCH_WALK_TRACE=1 prints
// every step's action as it is taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "editor/options/OptionTabs.h"
#include "framework/Random.h"
#include "tests/editor/screen/PitchRoadFixture.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/values/UIValueSelector.h"

using namespace mainscreen_test;
using namespace pitch_road;

namespace {

constexpr int32 kBar = 1024;
constexpr int32 kMonophonicOperation = 35; // the Chords tab's

// C major's pitches, the degree order of the scale in force of every test here.
bool InCMajor(int32 pitch)
{
    static constexpr bool kIn[12] = {true,  false, true,  false, true,  true,
                                     false, true,  false, true,  false, true};
    return kIn[((pitch % 12) + 12) % 12];
}
int32 NextInCMajor(int32 pitch, int32 direction)
{
    do
        pitch += direction;
    while (!InCMajor(pitch));
    return pitch;
}

class PitchRoad : public PitchRoadTest {
public:
    using PitchRoadTest::DrawNote;
    using PitchRoadTest::Locked;
    KestrovaContext* Doc() { return document; }
    NoteEditingToolbar& MirrorButtons() { return NoteToolbar(); } // the toolbar's handlers

protected:
    void SetUp() override
    {
        PitchRoadTest::SetUp();
        Locked([&] { document->ResetDocument(true); });
    }

public:
    // Every note of the roll selected (the pitch controls then act on all of them), or none.
    void SelectAll()
    {
        Locked([&] { screen->SelectAllNotes(); });
    }
    void SelectNone()
    {
        Locked([&] { document->HandleCommand('dese'); });
    }
    void DrawNotes(std::initializer_list<std::pair<int32, int32>> notes)
    {
        for (const auto& [tick, pitch] : notes)
            DrawNote(tick, pitch);
    }
    // "Make monophonic" as the Chords tab runs it.
    void MakeMonophonic()
    {
        document->TakeSnapshot(kMonophonicOperation, 1, 1);
        document->Phrase()->workingNotes.RemoveParallelNotes(false, document->NoteOnTolerance());
        document->FinishOperation();
        document->CommitToHistory();
    }
    void ExpectSeenIsHeard(const char* when)
    {
        const std::vector<Sounding> seen = Seen();
        EXPECT_EQ(Describe(InsidePhrase(seen)), Describe(InsidePhrase(Heard()))) << when;
        EXPECT_EQ("", OutOfRange(seen)) << when;
    }
};

// A melody drawn by clicks in an empty roll: C4 E4 G4 C5 A4 D4.
constexpr std::pair<int32, int32> kMelody[] = {{0, 60},   {256, 64},  {512, 67},
                                               {768, 72}, {1024, 69}, {1280, 62}};

void DrawMelody(PitchRoad& t)
{
    for (const auto& [tick, pitch] : kMelody)
        t.DrawNote(tick, pitch);
}

} // namespace

// Mirror vertically and every transposition step work on what the drawn notes sound: the
// mirror reflects the line in the scale between its lowest and highest degree (Ctrl: in
// semitones between its lowest and highest pitch), a semitone is a semitone, a scale step
// the next degree of C major, and the Up key a scale step; undo restores each exactly.
TEST_F(PitchRoad, DrawnNotesMirrorAndTransposeByWhatTheySound)
{
    const struct {
        const char* name;
        std::function<void(PitchRoad&)> act;
        std::vector<int32> expected; // in time order
    } cases[] = {
        {"mirror vertically",
         [](PitchRoad& t) { t.Locked([&] { t.MirrorButtons().MirrorClicked(true, 0); }); },
         // C4 E4 G4 C5 A4 D4 mirrored in C major about the middle of C4..C5
         {72, 69, 65, 60, 64, 71}},
        {"mirror vertically, chromatic",
         [](PitchRoad& t) {
             t.Locked([&] { t.MirrorButtons().MirrorClicked(true, kModifierControl); });
         },
         {72, 68, 65, 60, 63, 70}},
        {"transpose a scale step",
         [](PitchRoad& t) {
             t.Locked([&] {
                 t.Doc()->TakeSnapshot(2, 0, 1);
                 t.Doc()->EditPitches(false,
                                      [](PhraseNoteList& n) { n.TransposeSelected(false, 1); });
                 t.Doc()->FinishOperation();
                 t.Doc()->CommitToHistory();
             });
         },
         {62, 65, 69, 74, 71, 64}},
        {"transpose a semitone",
         [](PitchRoad& t) {
             t.Locked([&] {
                 t.Doc()->TakeSnapshot(2, 0, 1);
                 t.Doc()->EditPitches(true,
                                      [](PhraseNoteList& n) { n.TransposeSelected(false, 1); });
                 t.Doc()->FinishOperation();
                 t.Doc()->CommitToHistory();
             });
         },
         {61, 65, 68, 73, 70, 63}},
        {"the Up key: a scale step up",
         [](PitchRoad& t) {
             t.SelectAll();
             t.Locked([&] { t.Doc()->HandleCommand('mvup'); });
         },
         {62, 65, 69, 74, 71, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Locked([&] { document->ResetDocument(true); });
        DrawMelody(*this);
        SelectNone();
        const std::vector<Sounding> drawn = Seen();
        ASSERT_EQ(std::vector<int32>({60, 64, 67, 72, 69, 62}), Pitches(drawn));
        const std::vector<uint8> before = DocumentBytes();
        c.act(*this);
        EXPECT_EQ(c.expected, Pitches(Seen()));
        ExpectSeenIsHeard(c.name);
        Locked([&] { document->Undo(); });
        EXPECT_EQ(before, DocumentBytes());
        EXPECT_EQ(Describe(drawn), Describe(Seen()));
    }
}

// A pitch control that would carry a drawn note past either end of the MIDI range keeps it
// inside by octaves: the roll draws no row the renderer does not send.
TEST_F(PitchRoad, PitchControlsKeepDrawnNotesInsideTheMidiRange)
{
    const auto edit = [](bool chromatic, int32 by) {
        return [chromatic, by](PitchRoad& t) {
            t.Locked([&] {
                t.Doc()->TakeSnapshot(2, 0, 1);
                t.Doc()->EditPitches(chromatic,
                                     [by](PhraseNoteList& n) { n.TransposeSelected(false, by); });
                t.Doc()->FinishOperation();
                t.Doc()->CommitToHistory();
            });
        };
    };
    const struct {
        const char* name;
        std::vector<int32> drawn; // one note every quarter, in time order
        int32 octaves;            // then moved by as many octaves up (or down) to an end
        std::function<void(PitchRoad&)> act;
        std::vector<int32> expected;
    } cases[] = {
        // C8 B8 C9 mirror about the middle of their range, which they keep: C9 D8 C8.
        {"mirror vertically at the top",
         {60, 71, 72},
         4,
         [](PitchRoad& t) { t.Locked([&] { t.MirrorButtons().MirrorClicked(true, 0); }); },
         {120, 110, 108}},
        // The scale step below C-1 is the B an octave up; G-1 steps to F-1.
        {"a scale step down from C-1", {60, 67}, -5, edit(false, -1), {11, 5}},
        // A semitone above G9 is the G# an octave down.
        {"a semitone up from G9", {67, 60}, 5, edit(true, 1), {116, 121}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Locked([&] { document->ResetDocument(true); });
        for (size_t i = 0; i < c.drawn.size(); i++)
            DrawNote(int32(i) * 256, c.drawn[i]);
        SelectNone();
        for (int32 k = 0; k < std::abs(c.octaves); k++)
            edit(true, c.octaves > 0 ? 12 : -12)(*this);
        std::vector<int32> moved = c.drawn;
        for (int32& pitch : moved)
            pitch += 12 * c.octaves;
        ASSERT_EQ(moved, Pitches(Seen()));
        c.act(*this);
        LayOut();
        Draw();
        EXPECT_EQ(c.expected, Pitches(Seen()));
        ExpectSeenIsHeard(c.name);
    }
}

// Triads drawn bar by bar make the document find a chord for each bar while they are drawn;
// no note moves for it, what the roll shows plays, and a reload keeps both.
TEST_F(PitchRoad, DrawnNotesStayWhereTheyWereClickedWhenTheDrawingFindsChords)
{
    const std::vector<std::pair<int32, int32>> clicks = {{0, 60},    {0, 64},    {0, 67},
                                                         {kBar, 62}, {kBar, 65}, {kBar, 69}};
    std::vector<int32> clicked;
    for (const auto& [tick, pitch] : clicks) {
        DrawNote(tick, pitch);
        clicked.push_back(pitch);
        std::vector<int32> seen = Pitches(Seen());
        std::vector<int32> sorted = clicked;
        std::sort(sorted.begin(), sorted.end());
        // Seen sorts by start, then pitch.
        std::vector<Sounding> expected;
        for (size_t i = 0; i < clicked.size(); i++)
            expected.push_back({clicks[i].first, 0, clicks[i].second});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Pitches(expected), seen) << "after click " << clicked.size();
        ExpectSeenIsHeard("while drawing");
    }
    const std::vector<Sounding> before = Seen();
    SaveAndLoad();
    EXPECT_EQ(Describe(before), Describe(Seen()));
    ExpectSeenIsHeard("after a reload");
}

// Over drawn triads C E G | G B D, every button of the Chords tab gives what it shows: the
// roll's notes are the renderer's, and the outer-note buttons take exactly the outer notes.
TEST_F(PitchRoad, TheChordsTabPlaysWhatItShowsOverDrawnChords)
{
    const struct {
        const char* name;
        std::function<void(KestrovaContext&)> act;
        std::vector<int32> expected; // empty: no pitch rule beyond seen equals heard
    } cases[] = {
        {"Widen voicing", [](KestrovaContext& c) { c.ApplyVoicing(1); }, {}},
        {"Randomize voicing", [](KestrovaContext& c) { c.ApplyVoicing(0); }, {}},
        {"Extend voicing down", [](KestrovaContext& c) { c.ExtendVoicingDown(); }, {}},
        {"remove the lowest", [](KestrovaContext& c) { c.RemoveOuterNotes(-1); }, {64, 67, 71, 74}},
        {"remove the highest", [](KestrovaContext& c) { c.RemoveOuterNotes(1); }, {60, 64, 67, 71}},
        {"Randomize progression", [](KestrovaContext& c) { c.RandomizeProgression(); }, {}},
        {"Form new chords", [](KestrovaContext& c) { c.FormNewChords(false, false); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Locked([&] { document->ResetDocument(true); });
        DrawNotes({{0, 60}, {0, 64}, {0, 67}, {kBar, 67}, {kBar, 71}, {kBar, 74}});
        SelectNone();
        ASSERT_EQ(std::vector<int32>({60, 64, 67, 67, 71, 74}), Pitches(Seen()));
        ExpectSeenIsHeard("drawn");
        Locked([&] { c.act(*document); });
        if (!c.expected.empty()) {
            EXPECT_EQ(c.expected, Pitches(Seen()));
        }
        ExpectSeenIsHeard(c.name);
        EXPECT_EQ("", WrongColours());
    }
}

// A chord the user changes in the header takes the notes under it along: drawn C E G under
// "C Major" sound the tones of the D minor put in its place, and the roll shows them.
TEST_F(PitchRoad, AChordChangedInTheHeaderTakesItsNotesAlong)
{
    DrawNotes({{0, 60}, {0, 64}, {0, 67}, {kBar, 67}, {kBar, 71}, {kBar, 74}});
    SelectNone();
    ASSERT_TRUE(window->LockWindow());
    ChordProgression& chords = document->Chords();
    ASSERT_GE(chords.CountChords(), 2);
    const BasicChord old(*chords.ChordAt(0));
    BasicChord minor;
    const int16 triad[] = {0, 3, 7};
    minor.InitFromNotes("Minor", 3, triad, false);
    minor.SetRootNote(2);
    minor.fStart = old.fStart;
    minor.fLength = old.fLength;
    screen->ChordsHeader()->ChordEdited(0, &old, &minor);
    window->UnlockWindow();
    LayOut();
    Draw();
    const std::vector<Sounding> seen = Seen();
    ASSERT_EQ(6u, seen.size());
    std::set<int32> classes;
    for (size_t i = 0; i < 3; i++)
        classes.insert(seen[i].pitch % 12);
    EXPECT_EQ(std::set<int32>({2, 5, 9}), classes) << Describe(seen);
    EXPECT_EQ(std::vector<int32>({67, 71, 74}),
              std::vector<int32>({seen[3].pitch, seen[4].pitch, seen[5].pitch}));
    ExpectSeenIsHeard("after the chord change");
    EXPECT_EQ("", WrongColours());
}

// "Make monophonic" keeps one note of each start, as it shows it.
TEST_F(PitchRoad, MakeMonophonicOverDrawnChordsPlaysWhatItShows)
{
    DrawNotes({{0, 60}, {0, 64}, {0, 67}, {kBar, 67}, {kBar, 71}, {kBar, 74}});
    SelectNone();
    Locked([&] { MakeMonophonic(); });
    const std::vector<Sounding> seen = Seen();
    ASSERT_EQ(2u, seen.size());
    EXPECT_TRUE(seen[0].pitch == 60 || seen[0].pitch == 64 || seen[0].pitch == 67);
    EXPECT_TRUE(seen[1].pitch == 67 || seen[1].pitch == 71 || seen[1].pitch == 74);
    ExpectSeenIsHeard("monophonic");
}

// "+3rd" down and up on a drawn melody add a third below (above) each note, as they do for
// the same pitches imported.
TEST_F(PitchRoad, AddingIntervalsToADrawnMelodyAddsNotesAsOverImportedOnes)
{
    for (const int32 interval : {-3, 3, -5, 5, -7, 7}) {
        SCOPED_TRACE(interval);
        std::vector<std::vector<int32>> results;
        for (const bool drawn : {true, false}) {
            Locked([&] { document->ResetDocument(true); });
            if (drawn) {
                DrawMelody(*this);
            } else {
                PhraseNoteList notes = Phrase(4096, {});
                for (const auto& [tick, pitch] : kMelody)
                    notes.AddEvent(Note(tick, 64, pitch));
                Install(notes);
            }
            SelectNone();
            Locked([&] { document->AddChordIntervalNotes(interval); });
            ExpectSeenIsHeard(drawn ? "drawn" : "imported");
            results.push_back(Pitches(Seen()));
        }
        EXPECT_EQ(12u, results[0].size());
        EXPECT_EQ(results[1], results[0]);
    }
}

// Drawn notes keep their harmony colours through a save and a load.
TEST_F(PitchRoad, DrawnNotesKeepTheirColoursThroughAReload)
{
    DrawMelody(*this);
    SelectNone();
    EXPECT_EQ("", WrongColours());
    SaveAndLoad();
    EXPECT_EQ("", WrongColours());
    bool anyChordTone = false;
    ASSERT_TRUE(window->LockWindow());
    for (const PhraseNoteEvent& note : Roll()->EditedNotes(*Roll()->FirstEditedInstance()).events)
        anyChordTone = anyChordTone || (!note.IsFree() && note.harmonyClass == 2);
    window->UnlockWindow();
    EXPECT_TRUE(anyChordTone);
}

// ---- the random walk ----

namespace {

struct WalkState {
    std::vector<Sounding> seen;
    std::vector<uint8> definition;
    int32 historyIndex = 0;
};

enum class Act {
    kDraw,
    kDrawChord,
    kMove, // the Up or Down key over the selection
    kMirror,
    kMirrorChromatic,
    kStep,     // a burst of wheel steps over Transpose
    kSemitone, // the same with Ctrl
    kHeader,
    kSplit,
    kJoin,
    kQuantize,      // a division chosen
    kQuantizeWheel, // a burst of wheel steps over Quantize
    kLength,        // a burst of wheel steps over the length field
    kVoicing,
    kWiden,
    kExtend,
    kProgression,
    kNewChords,
    kInterval,
    kOuter,
    kMonophonic,
    kMelody,
    kRandomPitches,
    kContour,
    kFlatten,
    kMarkov,
    kUndo,
    kRedo,
    kSaveLoad,
    kCount
};

const char* const kActNames[] = {"draw a note",
                                 "draw a triad",
                                 "Up/Down key",
                                 "mirror vertically",
                                 "mirror chromatically",
                                 "transpose by steps",
                                 "transpose by semitones",
                                 "chord header",
                                 "split a chord",
                                 "join two chords",
                                 "quantize division",
                                 "quantize amount",
                                 "phrase length",
                                 "Randomize voicing",
                                 "Widen voicing",
                                 "Extend voicing down",
                                 "Randomize progression",
                                 "Form new chords",
                                 "+interval",
                                 "remove outer",
                                 "Make monophonic",
                                 "Generate melody",
                                 "Randomize pitches",
                                 "contour",
                                 "Flatten contour",
                                 "Markov generator",
                                 "undo",
                                 "redo",
                                 "save and load"};
static_assert(sizeof(kActNames) / sizeof(kActNames[0]) == size_t(Act::kCount));

// The steps of each fixed seed: a few hundred, fewer under ThreadSanitizer, whose build runs
// the editor's threads many times slower (the same walk, shorter).
#if defined(__SANITIZE_THREAD__)
#define PITCH_WALK_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PITCH_WALK_UNDER_TSAN 1
#endif
#endif
#ifdef PITCH_WALK_UNDER_TSAN
constexpr int32 kWalkSteps = 60;
#else
constexpr int32 kWalkSteps = 200;
#endif

uint64 EnvironmentNumber(const char* name, uint64 fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// The time the walk's own thread reads: a fixed start, one millisecond more at each reading,
// while every other thread keeps the system's. The random buttons seed their generators from
// the time of the press (the Markov generator, among others), so under the system's time a
// seed replayed other melodies from the first such press on, and the walk went elsewhere. The
// clock is never destroyed: the window's task thread may still be inside one of its sleeps
// when the walk ends.
class WalkClock : public PClock {
public:
    int64 SystemTime() override
    {
        if (std::this_thread::get_id() != fThread.load())
            return os::WallTimeMicroseconds();
        return kStart + 1000 * fReadings.fetch_add(1);
    }
    void Sleep(int64 milliseconds) override { os::SleepMilliseconds(milliseconds); }
    void Start(std::thread::id walker)
    {
        fReadings.store(0);
        fThread.store(walker);
    }
    void Stop() { fThread.store(std::thread::id()); }
    static WalkClock& Shared()
    {
        static WalkClock* clock = new WalkClock; // never deleted: see above
        return *clock;
    }

private:
    static constexpr int64 kStart = 13'400'000'000'000'000; // microseconds from 1601: 2025
    std::atomic<std::thread::id> fThread{};
    std::atomic<int64> fReadings{0};
};

// Which keys start where: two notes a pitch control puts on one key at one start sound as
// one, and the overlap repair that follows may cut either (a pitch control promises pitches,
// not lengths).
std::set<std::pair<int32, int32>> KeysAt(const std::vector<Sounding>& notes)
{
    std::set<std::pair<int32, int32>> keys;
    for (const Sounding& n : notes)
        keys.emplace(n.start, n.pitch);
    return keys;
}

// The keys expected and missing, and those there and not expected ("" when both agree).
std::string KeyDifferences(const std::set<std::pair<int32, int32>>& expected,
                           const std::set<std::pair<int32, int32>>& got)
{
    std::string out;
    for (const auto& [start, pitch] : expected) {
        if (got.count({start, pitch}) == 0)
            out += " missing " + std::to_string(pitch) + "@" + std::to_string(start);
    }
    for (const auto& [start, pitch] : got) {
        if (expected.count({start, pitch}) == 0)
            out += " new " + std::to_string(pitch) + "@" + std::to_string(start);
    }
    return out;
}

// The pitches of `before` mapped one by one (same start and length), as a sorted list.
std::vector<Sounding> Mapped(const std::vector<Sounding>& before,
                             const std::function<int32(int32)>& map)
{
    std::vector<Sounding> out;
    for (const Sounding& n : before)
        out.push_back({n.start, n.length, map(n.pitch)});
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class PitchWalk : public PitchRoad {
protected:
    // One walk; returns at the first step that breaks a rule (the failure names seed and step).
    void Walk(uint64 seed, int32 steps)
    {
        WalkClock& clock = WalkClock::Shared();
        clock.Start(std::this_thread::get_id());
        const ScopedClockForTesting timed(&clock);
        struct Stopped {
            WalkClock& clock;
            ~Stopped() { clock.Stop(); }
        } stopped{clock};
        rnd_context random{uint32(seed * 2654435761u + 1), uint32(seed ^ 0x9E3779B9u)};
        auto draw = [&](int32 n) { return RandomIndexFromDraw(n, RandomDraw(&random)); };
        // The random buttons draw from the process-wide state: it starts from the seed too, so
        // that a walk repeats alone what it did after other walks.
        ResetProcessRandomContext();
        *ProcessRandomContext() = rnd_context{uint32(seed * 40503u + 7), uint32(~seed)};
        Locked([&] {
            document->ResetDocument(true);
            document->quantize_division = -1;
            document->quantize_amount = 1.0f;
        });
        for (int32 step = 0; step < steps; step++) {
            const Act act = Act(draw(int32(Act::kCount)));
            const std::string where = "seed " + std::to_string(seed) + " step " +
                                      std::to_string(step) + " (" + kActNames[size_t(act)] + ")";
            SCOPED_TRACE(where);
            if (std::getenv("KESTROVA_PITCH_WALK_TRACE") != nullptr)
                fprintf(stderr, "%s\n", where.c_str());
            Step(act, draw);
            if (HasFatalFailure() || HasFailure()) {
                ADD_FAILURE() << "repeat with KESTROVA_PITCH_WALK_SEED=" << seed
                              << " KESTROVA_PITCH_WALK_STEPS=" << step + 1;
                return;
            }
        }
    }

    WalkState State()
    {
        // Inside the phrase: what lies past its end is never sent, and the next edit drops it.
        WalkState s;
        const int32 end = document->Phrase()->definition.length;
        for (const Sounding& n : Seen()) {
            if (n.start < end)
                s.seen.push_back(n);
        }
        // The step as the history holds it (the live definition also carries what the
        // roll's selection did since).
        s.historyIndex = document->History().Index();
        PBuffer stored;
        if (const DocumentStep* entry = document->History().EntryAt(s.historyIndex))
            entry->Save(stored);
        s.definition.assign(stored.Data(), stored.Data() + stored.Position());
        return s;
    }
    std::vector<uint8> EntryBytes(int32 index)
    {
        PBuffer stored;
        if (const DocumentStep* entry = document->History().EntryAt(index))
            entry->Save(stored);
        return std::vector<uint8>(stored.Data(), stored.Data() + stored.Position());
    }
    // A burst of wheel steps over `element`, all given before the first has run (the steps
    // of a quick turn of the wheel), then the burst's pause waited out.
    void WheelBurst(UIElement* element, int32 count, float delta, int32 modifiers)
    {
        Locked([&] {
            for (int32 i = 0; i < count; i++)
                WheelAt(Middle(element), delta, modifiers);
        });
        ASSERT_TRUE(Eventually([&] {
            const UIButton* button = dynamic_cast<const UIButton*>(element);
            return !document->BurstGoesOn() && (button == nullptr || button->Value() == 0);
        }));
    }
    // A chord box of the header that holds more than a beat, or null.
    UIChordBoxKV* WideBox(const std::function<int32(int32)>& draw, bool withNext)
    {
        UIChordsHeaderKV* header = screen->ChordsHeader();
        std::vector<UIChordBoxKV*> boxes;
        for (int32 i = 0; i < header->CountBoxes(); i++) {
            UIChordBoxKV* box = header->BoxAt(i);
            const BasicChord* chord = document->Chords().ChordAt(i); // the box's
            if (chord == nullptr || box->Frame().Width() < 40 ||
                (withNext && i + 1 >= header->CountBoxes()))
                continue;
            if (withNext || chord->fLength > 256)
                boxes.push_back(box);
        }
        return boxes.empty() ? nullptr : boxes[size_t(draw(int32(boxes.size())))];
    }

    void Step(Act act, const std::function<int32(int32)>& draw)
    {
        const std::vector<Sounding> everything = Seen();
        const WalkState before = State();
        const std::vector<Sounding>& was = before.seen;
        // Every pitch control acts on every note: none selected.
        const auto all = [&] { SelectNone(); };
        const std::function<void()> transposeBy = [] {};
        std::function<std::string(const std::vector<Sounding>&)> oracle; // "" when right
        switch (act) {
        case Act::kDraw:
        case Act::kDrawChord: {
            // Several notes a bar, so that chords are found; on an empty spot of the grid.
            const int32 tick = draw(16) * 256;
            // On a row the roll shows (the rows follow the notes as the user sees them).
            std::vector<int32> rows;
            for (int32 pitch = 36; pitch <= 90; pitch++) {
                if (Shows(tick, pitch) && Shows(tick, pitch + 7))
                    rows.push_back(pitch);
            }
            if (rows.empty())
                break;
            const int32 root = rows[size_t(draw(int32(rows.size())))];
            std::vector<int32> pitches = {root};
            if (act == Act::kDrawChord)
                pitches = {root, root + 3 + draw(2), root + 7};
            std::vector<Sounding> added;
            for (const int32 pitch : pitches) {
                bool taken = false;
                for (const Sounding& n : Seen())
                    taken =
                        taken || (n.pitch == pitch && n.start <= tick && n.start + n.length > tick);
                if (taken || !IsMidiPitch(pitch))
                    continue;
                DrawNote(tick, pitch);
                for (const Sounding& n : Seen()) {
                    if (n.start == tick && n.pitch == pitch) {
                        added.push_back({tick, 0, pitch});
                        break;
                    }
                }
            }
            // The old notes sound as they did and each new one where it was clicked (inside
            // the phrase: an edit drops what lies past its end).
            const int32 end = document->Phrase()->definition.length;
            // Two notes of one pitch at one start are one key (the overlap repair keeps one).
            oracle = [was, added, end](const std::vector<Sounding>& now) -> std::string {
                std::set<std::pair<int32, int32>> expected, got;
                for (const Sounding& n : was) {
                    if (n.start < end)
                        expected.emplace(n.start, n.pitch);
                }
                for (const Sounding& n : added)
                    expected.emplace(n.start, n.pitch);
                for (const Sounding& n : now) {
                    if (n.start < end)
                        got.emplace(n.start, n.pitch);
                }
                return KeyDifferences(expected, got);
            };
            break;
        }
        case Act::kMove: {
            const int32 direction = draw(2) == 0 ? 1 : -1;
            SelectAll();
            Locked([&] { document->HandleCommand(direction > 0 ? 'mvup' : 'mvdn'); });
            bool fits = true;
            for (const Sounding& n : was)
                fits = fits && IsMidiPitch(NextInCMajor(n.pitch, direction));
            oracle = [was, direction, fits](const std::vector<Sounding>& now) {
                const std::vector<Sounding> expected =
                    fits ? Mapped(was, [direction](int32 p) { return NextInCMajor(p, direction); })
                         : was;
                return KeysAt(expected) == KeysAt(now) ? "" : "expected" + Describe(expected);
            };
            SelectNone();
            break;
        }
        case Act::kMirror:
        case Act::kMirrorChromatic: {
            all();
            const bool chromatic = act == Act::kMirrorChromatic;
            Locked([&] { document->InvertNotes(true, chromatic); });
            // Between the lowest and highest note of the whole list (past the phrase's end
            // too: the mirror takes every note it holds).
            if (chromatic && everything.size() >= 2) {
                int32 low = 127, high = 0;
                for (const Sounding& n : everything) {
                    low = std::min(low, n.pitch);
                    high = std::max(high, n.pitch);
                }
                oracle = [was, low, high](const std::vector<Sounding>& now) {
                    const auto expected = Mapped(was, [&](int32 p) { return low + high - p; });
                    return KeysAt(expected) == KeysAt(now) ? "" : "expected" + Describe(expected);
                };
            }
            break;
        }
        case Act::kStep:
        case Act::kSemitone: {
            all();
            const bool chromatic = act == Act::kSemitone;
            const int32 by = draw(2) == 0 ? 1 : -1;
            const int32 count = 1 + draw(3);
            WheelBurst(NoteToolbar().transpose, count, float(by), chromatic ? kModifierControl : 0);
            // Each step moves every note a semitone (a degree of C major), or is refused
            // whole where a note would leave the MIDI range: the notes stop at the edge.
            bool inScale = true;
            for (const Sounding& n : was)
                inScale = inScale && InCMajor(n.pitch);
            if (chromatic || inScale) {
                std::vector<Sounding> expected = was;
                for (int32 i = 0; i < count; i++) {
                    const auto next = [&](int32 p) {
                        return chromatic ? p + by : NextInCMajor(p, by);
                    };
                    bool fits = true;
                    for (const Sounding& n : expected)
                        fits = fits && IsMidiPitch(next(n.pitch));
                    if (fits)
                        expected = Mapped(expected, next);
                }
                oracle = [expected](const std::vector<Sounding>& now) {
                    return KeysAt(expected) == KeysAt(now) ? "" : "expected" + Describe(expected);
                };
            }
            break;
        }
        case Act::kHeader:
            Locked([&] {
                // The user gives a chord of the header another root; the notes follow it.
                ChordProgression& chords = document->Chords();
                if (chords.CountChords() == 0)
                    return;
                const int32 index = draw(chords.CountChords());
                const BasicChord old(*chords.ChordAt(index));
                BasicChord edited(old);
                edited.SetRootNote(int16(draw(12)));
                screen->ChordsHeader()->ChordEdited(index, &old, &edited);
            });
            break;
        case Act::kSplit:
        case Act::kJoin: {
            // Alt and a click inside a box splits it there: the notes sound on as they did. On
            // its right edge it joins the box with the next, whose notes then follow the
            // chord that now lasts over them, as under any chord changed in the header.
            UIChordBoxKV* box = nullptr;
            Locked([&] { box = WideBox(draw, act == Act::kJoin); });
            if (box == nullptr)
                break;
            PPoint at = Middle(box);
            if (act == Act::kJoin)
                at.x = box->Frame().right - 2;
            else
                at.x = std::floor(box->Frame().left + box->Frame().Width() * (1 + draw(3)) / 4);
            Click(at, 1, 1, kModifierAlt);
            if (act == Act::kSplit)
                oracle = [was](const std::vector<Sounding>& now) {
                    return KeysAt(was) == KeysAt(now) ? "" : "expected" + Describe(was);
                };
            break;
        }
        case Act::kQuantize:
        case Act::kQuantizeWheel: {
            all();
            if (act == Act::kQuantize) {
                // A division chosen in its selector: the notes are quantized to it at once.
                const int32 division = draw(15) - 1;
                Locked([&] {
                    UIUniversalController2T<int>* field = NoteToolbar().division;
                    field->SetValue(division);
                    field->onChange(field);
                });
            } else {
                if (document->quantize_division < 0)
                    break;
                WheelBurst(NoteToolbar().quantize, 1 + draw(3), draw(2) == 0 ? 1.0f : -1.0f, 0);
            }
            // A time edit: every note keeps its pitch and moves by less than a beat.
            const int32 end = document->Phrase()->definition.length;
            oracle = [everything, was, end](const std::vector<Sounding>& now) -> std::string {
                const auto near = [](const std::vector<Sounding>& in, const Sounding& n) {
                    for (const Sounding& m : in) {
                        if (m.pitch == n.pitch && std::abs(m.start - n.start) < 256)
                            return true;
                    }
                    return false;
                };
                for (const Sounding& n : now) {
                    if (!near(everything, n))
                        return "a note came or changed pitch: " + std::to_string(n.pitch) + "@" +
                               std::to_string(n.start);
                }
                for (const Sounding& n : was) {
                    if (n.start + 256 < end && !near(now, n))
                        return "a note went or changed pitch: " + std::to_string(n.pitch) + "@" +
                               std::to_string(n.start);
                }
                return "";
            };
            break;
        }
        case Act::kLength: {
            // A burst of wheel steps over the length field, up or down a beat each (from 4 to
            // 32 beats). The notes that still start inside sound as they did.
            UIValueSelector<int>* field = Toolbar().length;
            const int32 beats = document->Phrase()->definition.length / 256;
            const float delta =
                beats >= 32 ? -1.0f : (beats <= 4 ? 1.0f : (draw(2) == 0 ? 1.0f : -1.0f));
            WheelBurst(field, 1 + draw(4), delta, 0);
            const int32 end = document->Phrase()->definition.length;
            oracle = [everything, end](const std::vector<Sounding>& now) -> std::string {
                std::set<std::pair<int32, int32>> expected, got;
                for (const Sounding& n : everything) {
                    if (n.start < end)
                        expected.emplace(n.start, n.pitch);
                }
                for (const Sounding& n : now)
                    got.emplace(n.start, n.pitch);
                return KeyDifferences(expected, got);
            };
            break;
        }
        case Act::kVoicing:
        case Act::kWiden:
            all();
            Locked([&] { document->ApplyVoicing(act == Act::kWiden ? 1 : 0); });
            break;
        case Act::kExtend:
            all();
            Locked([&] { document->ExtendVoicingDown(); });
            break;
        case Act::kProgression:
            Locked([&] { document->RandomizeProgression(); });
            break;
        case Act::kNewChords:
            all();
            Locked([&] { document->FormNewChords(false, false); });
            break;
        case Act::kInterval: {
            all();
            const int32 sizes[] = {-7, -5, -3, 3, 5, 7};
            const int32 interval = sizes[draw(6)];
            Locked([&] { document->AddChordIntervalNotes(interval); });
            // Every note before still sounds where it started.
            oracle = [was](const std::vector<Sounding>& now) -> std::string {
                std::multiset<std::pair<int32, int32>> got;
                for (const Sounding& n : now)
                    got.emplace(n.start, n.pitch);
                for (const Sounding& n : was) {
                    if (got.count({n.start, n.pitch}) == 0)
                        return "a note went: " + std::to_string(n.pitch);
                }
                return "";
            };
            break;
        }
        case Act::kOuter: {
            all();
            const int32 side = draw(2) == 0 ? -1 : 1;
            Locked([&] { document->RemoveOuterNotes(side); });
            // Notes only go: what is left sounded before.
            oracle = [was](const std::vector<Sounding>& now) -> std::string {
                std::multiset<std::pair<int32, int32>> had;
                for (const Sounding& n : was)
                    had.emplace(n.start, n.pitch);
                for (const Sounding& n : now) {
                    auto it = had.find({n.start, n.pitch});
                    if (it == had.end())
                        return "a note came or moved: " + std::to_string(n.pitch);
                    had.erase(it);
                }
                return "";
            };
            break;
        }
        case Act::kMonophonic:
            all();
            Locked([&] { MakeMonophonic(); });
            break;
        case Act::kMelody:
            all();
            Locked([&] { document->GenerateMelody(); });
            break;
        case Act::kRandomPitches:
            all();
            Locked([&] {
                document->Options().pitch_offset_chromatic = int16(draw(2));
                document->RandomizePitches(false, false);
                document->Options().pitch_offset_chromatic = 0;
            });
            break;
        case Act::kContour:
            all();
            Locked([&] {
                document->TakeSnapshot(KestrovaContext::kContourOperation, 1, 1);
                document->Options().contour_factor = draw(2) == 0 ? 2.0f : 0.5f;
                document->ApplyContour();
            });
            break;
        case Act::kFlatten:
            all();
            Locked([&] { document->FlattenContour(); });
            break;
        case Act::kMarkov:
            all();
            Locked([&] {
                document->LearnMarkovFrom(document->Phrase()->definition);
                document->ApplyMarkovGenerator();
            });
            break;
        case Act::kUndo:
            Locked([&] { document->Undo(); });
            break;
        case Act::kRedo:
            Locked([&] { document->Redo(); });
            break;
        case Act::kSaveLoad:
            SaveAndLoad();
            EXPECT_EQ(Describe(was), Describe(State().seen)) << "a reload changed what is seen";
            break;
        case Act::kCount:
            break;
        }
        LayOut();
        Draw();

        const WalkState after = State();
        // Seen is heard, in range, coloured by role, and the control did what it says.
        EXPECT_EQ(Describe(InsidePhrase(after.seen)), Describe(InsidePhrase(Heard())))
            << "the roll against the renderer";
        EXPECT_EQ("", OutOfRange(after.seen));
        EXPECT_EQ("", WrongColours());
        if (oracle != nullptr) {
            EXPECT_EQ("", oracle(after.seen))
                << "before:" << Describe(was) << "\nafter:" << Describe(after.seen);
        }
        // Every change is an undo step. A step that made one: undo gives the whole document
        // before it back byte for byte (chords, scale and meter too), redo this one.
        if (act == Act::kUndo || act == Act::kRedo || act == Act::kSaveLoad)
            return;
        const bool madeStep = after.definition != before.definition;
        if (!madeStep) {
            EXPECT_EQ(Describe(was), Describe(after.seen)) << "a change without an undo step";
            return;
        }
        if (EntryBytes(after.historyIndex - 1) != before.definition)
            return; // several steps (a triad drawn note by note)
        Locked([&] { document->Undo(); });
        EXPECT_EQ(before.definition, DocumentBytes()) << "undo";
        EXPECT_EQ(Describe(was), Describe(State().seen)) << "undo";
        EXPECT_EQ(Describe(InsidePhrase(Seen())), Describe(InsidePhrase(Heard())))
            << "undo: the roll against the renderer";
        EXPECT_EQ("", WrongColours()) << "undo";
        Locked([&] { document->Redo(); });
        EXPECT_EQ(after.definition, DocumentBytes()) << "redo";
        EXPECT_EQ(Describe(after.seen), Describe(State().seen)) << "redo";
        EXPECT_EQ("", WrongColours()) << "redo";
    }
};

// A few hundred random steps from each of six fixed seeds (or the seed and count the
// environment names).
TEST_F(PitchWalk, ARandomWalkOfEditsKeepsWhatIsSeenWhatIsHeard)
{
    const uint64 seed = EnvironmentNumber("KESTROVA_PITCH_WALK_SEED", 0);
    const int32 steps = int32(EnvironmentNumber("KESTROVA_PITCH_WALK_STEPS", kWalkSteps));
    if (seed != 0) {
        Walk(seed, steps);
        return;
    }
    // Seed 31 redoes, at step 18, a step whose notes the redo's own chord detection makes
    // chord tones: it coloured them by the roles stored with the step until undo and redo
    // wrote the roles read anew back to the phrase.
    for (const uint64 fixed : {1u, 31u, 72u, 2026u, 1002u, 2007u}) {
        Walk(fixed, steps);
        if (HasFailure())
            return;
    }
}

// Seed 2 randomizes the progression at step 57 under a note drawn down at C-1 whose new chord
// lies lower: the note followed it to -5, drawn and never sent. It now stays inside by an
// octave.
TEST_F(PitchWalk, ARandomProgressionKeepsTheNotesFollowingItInsideTheMidiRange)
{
    Walk(2, 58);
}

// The key column names the rows of MIDI notes only: fitted to notes at C-1 and D-1, the rows
// it shows below them are bare keys, while the row of C-1 itself carries its name.
TEST_F(PitchRoad, NoRowBelowMidiZeroGetsANoteName)
{
    Install(Phrase(4096, {Note(0, 256, 0), Note(256, 256, 2)}));
    ASSERT_TRUE(window->LockWindow());
    Roll()->SetShowNoteNamesOnKeyboard(1); // every key named
    Roll()->FitPitchRangeToNotes();
    window->UnlockWindow();
    LayOut();
    const PBitmap* surface = Draw();
    ASSERT_NE(surface, nullptr);
    ASSERT_LT(Roll()->PitchToY(-2) + Roll()->RowHeight(), Roll()->Frame().bottom);
    // The distinct colours of the key column across a row (less its edges).
    const auto colours = [&](int32 pitch) {
        std::set<uint32> seen;
        const PRect& frame = Roll()->Frame();
        const int32 top = int32(Roll()->PitchToY(int16(pitch))) + 1;
        const int32 bottom = int32(Roll()->PitchToY(int16(pitch)) + Roll()->RowHeight()) - 2;
        for (int32 y = top; y < bottom; y++) {
            for (int32 x = int32(frame.left) + 1; x < int32(frame.left + 60); x++)
                seen.insert(surface->PixelAt(x, y));
        }
        return seen.size();
    };
    EXPECT_GT(colours(0), 3u); // "C-1" written on its key
    EXPECT_LE(colours(-1), 3u);
}
