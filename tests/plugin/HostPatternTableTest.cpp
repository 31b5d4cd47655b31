// The built module played through the calling patterns real hosts use, one row each: split
// first cycles, pre-roll, rounded musical positions, repeated and overlapping positions, odd
// and changing block sizes, relocation, loops (split at the loop end or not), tempo and meter
// changes, stop and start. Every row is data; one loop plays it through the bundle's
// IAudioProcessor::process (with the editor open offscreen, the render worker and the helper
// thread running) and checks what was heard against the same rules:
//   - every note-on has exactly one note-off on its bus and channel;
//   - no note-on strikes a key that sounds, no note-off ends a key that does not;
//   - the note-ons are the phrase's notes where the host's musical time reaches them, each
//     within a sample, and a note the host plays through to its end ends there too.
// The host model below keeps its musical position exact; what it reports may be rounded, as
// hosts round it. A host going back before the start of its previous block replays what
// follows; a block that starts inside the stretch the previous one played (the same position
// twice, a step back of less than a block) plays only what is new.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "database/InstrumentDB.h"
#include "framework/Context.h"
#include "framework/Status.h"
#include "phrase/PhraseNoteList.h"
#include "platform/vst3/PluginWrapper.h"
#include "plugin/HostProcessStep.h"
#include "plugin/HostTimeRecord.h"
#include "plugin/KestrovaContext.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererFactory.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/ContextTestNotes.h"
#include "tests/plugin/ContextTestViews.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tools/host/HostEditor.h"
#include "tools/host/MidiExport.h"
#include "tools/host/PluginSession.h"

using namespace plugin_test;

namespace {

constexpr double kRate = 48000.0;
constexpr int32 kTicksPerQuarter = 256;
constexpr int32 kMaxBlock = 4096;

struct PhraseNote {
    int32 tick;
    int32 length;
    int32 pitch;
};

// Four bars of 4/4: the first note at the song start, notes on and between block and bar
// boundaries, a chord, and notes that sound across the loop ends the rows use.
const std::vector<PhraseNote> kPhrase = {
    {0, 200, 60},    {128, 100, 62},  {333, 300, 64},  {700, 250, 65},
    {1024, 256, 60}, {1024, 400, 67}, {1500, 100, 69}, {1900, 300, 71},
    {2300, 200, 72}, {2900, 250, 64}, {3100, 600, 67}, {3800, 200, 60},
};
constexpr int32 kPhraseTicks = 4096;

PhraseNoteList PhraseList()
{
    PhraseNoteList list;
    list.Clear(kPhraseTicks);
    for (const PhraseNote& note : kPhrase)
        list.AddEvent(contexttest::Note(note.tick, note.length, note.pitch));
    return list;
}

// What a row does at one of its playing blocks (counted from 0, pre-roll included).
enum class Change {
    kRepeat,    // this block reports the previous block's position again
    kBack,      // this block starts `value` samples before where the previous one ended
    kRelocate,  // the host jumps to quarter note `value`
    kTempo,     // the host plays at `value` BPM from this block on
    kMeter,     // the host's meter becomes `value`/4
    kStopStart, // the transport stops for two blocks here, then plays on from the same place
    kOneSample, // this block is 1 sample long
};
struct RowChange {
    int32 block;
    Change change;
    double value = 0.0;
};

struct Row {
    const char* name;
    double startQuarter = 0.0;         // where the transport starts
    int32 preroll = 0;                 // a first block of this many samples ending at the start
    std::vector<int32> blocks = {512}; // block sizes, used in turn
    int32 ppqGrid = 0;                 // the host rounds its musical position to 1/grid quarter
    double tempo = 120.0;
    double loopStart = 0.0; // quarter notes; no loop unless end > start
    double loopEnd = 0.0;
    bool splitsAtLoopEnd = false; // the host cuts the block at the loop end
    bool playFlagEarly = false;   // the first playing block repeats at the start
    int64 stoppedPosition = -1;   // the position idle blocks report; -1 the start
    double playQuarters = 16.0;   // how far the host plays, in quarter notes of its time
    std::vector<RowChange> changes = {};
};

struct Heard {
    int64 time;
    uint8 bus;
    uint8 channel;
    uint8 key;
    bool on;
};

struct ExpectedNote {
    int64 time;
    uint8 key;
    bool operator<(const ExpectedNote& o) const
    {
        return std::tie(key, time) < std::tie(o.key, o.time);
    }
};

void PrintTo(const ExpectedNote& note, std::ostream* out)
{
    *out << "key " << int(note.key) << " at " << note.time;
}

// The host: a sample position and an exact musical position that advance together at the
// tempo, and what it expects to be heard from the phrase for each block it plays.
class PatternHost {
public:
    using Process = std::function<void(int32 frames, const vst3::ProcessContext& context)>;
    PatternHost(Process process, const Row& row) : fProcess(std::move(process)), fRow(row)
    {
        fTempo = row.tempo;
        fQuarter = row.startQuarter;
        fPosition = std::llround(fQuarter * SamplesPerQuarter());
    }

    double SamplesPerQuarter() const { return kRate * 60.0 / fTempo; }

    void Idle(int32 blocks, int32 frames)
    {
        const int64 shown = fRow.stoppedPosition >= 0 ? fRow.stoppedPosition : fPosition;
        for (int32 i = 0; i < blocks; i++)
            Call(shown, fQuarter + double(shown - fPosition) / SamplesPerQuarter(), frames, false);
        fContinuity++; // what sounded was silenced: nothing plays through a stop
    }

    // One playing block of `frames` from where the host stands, then on.
    void Play(int32 frames)
    {
        const bool looping = fRow.loopEnd > fRow.loopStart;
        const double quarters = frames / SamplesPerQuarter();
        if (looping && fQuarter < fRow.loopEnd && fQuarter + quarters > fRow.loopEnd) {
            const int64 endSample = std::llround(fRow.loopEnd * SamplesPerQuarter());
            const int32 first = int32(endSample - fPosition);
            if (fRow.splitsAtLoopEnd && first > 0) {
                Played(first, true);
                MoveTo(fRow.loopStart);
                Played(frames - first, true);
                return;
            }
            // One call across the loop end; the next block starts as far past the loop start.
            Expect(fPosition, fQuarter, first, fOutput);
            const int64 loopSample = std::llround(fRow.loopStart * SamplesPerQuarter());
            fContinuity++;
            Expect(loopSample, fRow.loopStart, frames - first, fOutput + first);
            Call(fPosition, fQuarter, frames, true);
            fPlayedTo = loopSample + (frames - first);
            fPreviousPosition = loopSample; // a jump back, as the host will show it
            fPosition = loopSample + (frames - first);
            fQuarter = fRow.loopStart + (frames - first) / SamplesPerQuarter();
            return;
        }
        Played(frames, true);
    }

    // The first block of a split cycle: `frames` samples ending at the start.
    void PlayPreroll(int32 frames)
    {
        fPosition -= frames;
        fQuarter -= frames / SamplesPerQuarter();
        Played(frames, true);
    }

    void Repeat() // the next block reports the last one's position again
    {
        fPosition = fPreviousPosition;
        fQuarter = fPreviousQuarter;
    }
    void Back(int32 samples)
    {
        fPosition -= samples;
        fQuarter -= samples / SamplesPerQuarter();
    }
    void MoveTo(double quarter)
    {
        fQuarter = quarter;
        fPosition = std::llround(quarter * SamplesPerQuarter());
    }
    void SetTempo(double tempo) { fTempo = tempo; }
    void SetMeter(int32 numerator) { fNumerator = numerator; }

    double Quarter() const { return fQuarter; }
    const std::vector<ExpectedNote>& ExpectedOns() const { return fOns; }
    const std::vector<ExpectedNote>& ExpectedOffs() const { return fOffs; }

private:
    // The block from the current position, expected and played, then the host moves on.
    void Played(int32 frames, bool playing)
    {
        Expect(fPosition, fQuarter, frames, fOutput);
        Call(fPosition, fQuarter, frames, playing);
        fPosition += frames;
        fQuarter += frames / SamplesPerQuarter();
    }

    // The phrase's notes in host samples [position, position + frames), skipping what the
    // host played already without going back before its previous block.
    void Expect(int64 position, double quarter, int32 frames, int64 output)
    {
        if (position < fPreviousPosition || fPlayedTo < 0) {
            fPlayedTo = position;
            fContinuity++;
        } else if (position > fPlayedTo) {
            fContinuity++; // a jump forward: what sounded is cut
        }
        const int64 from = std::max(position, fPlayedTo);
        const int64 to = position + frames;
        const auto sampleOf = [&](int32 tick) {
            return position +
                   std::llround((double(tick) / kTicksPerQuarter - quarter) * SamplesPerQuarter());
        };
        for (const PhraseNote& note : kPhrase) {
            const int64 on = sampleOf(note.tick);
            if (on >= from && on < to && on >= 0) {
                fOns.push_back({output + on - position, uint8(note.pitch)});
                fOpen.push_back({note, fContinuity});
            }
        }
        for (auto open = fOpen.begin(); open != fOpen.end();) {
            const int64 off = sampleOf(open->note.tick + open->note.length);
            if (open->continuity == fContinuity && off >= from && off < to) {
                fOffs.push_back({output + off - position, uint8(open->note.pitch)});
                open = fOpen.erase(open);
            } else {
                ++open;
            }
        }
        fPlayedTo = std::max(fPlayedTo, to);
        fPreviousPosition = position;
        fPreviousQuarter = quarter;
    }

    void Call(int64 position, double quarter, int32 frames, bool playing)
    {
        using vst3::ProcessContext;
        ProcessContext context{};
        context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                        ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                        ProcessContext::kContTimeValid;
        if (playing)
            context.state |= ProcessContext::kPlaying;
        if (fRow.loopEnd > fRow.loopStart) {
            context.state |= ProcessContext::kCycleValid | ProcessContext::kCycleActive;
            context.cycleStartMusic = fRow.loopStart;
            context.cycleEndMusic = fRow.loopEnd;
        }
        double reported = quarter;
        if (fRow.ppqGrid > 0)
            reported = std::round(quarter * fRow.ppqGrid) / fRow.ppqGrid;
        context.sampleRate = kRate;
        context.projectTimeSamples = position;
        context.continousTimeSamples = fContinuous;
        context.projectTimeMusic = reported;
        context.barPositionMusic = std::floor(reported / fNumerator) * fNumerator;
        context.tempo = fTempo;
        context.timeSigNumerator = fNumerator;
        context.timeSigDenominator = 4;
        fProcess(frames, context);
        fOutput += frames;
        fContinuous += frames;
    }

    struct Open {
        PhraseNote note;
        int32 continuity;
    };

    Process fProcess;
    const Row& fRow;
    double fTempo;
    int32 fNumerator = 4;
    int64 fPosition;
    double fQuarter;
    int64 fPreviousPosition = INT64_MIN;
    double fPreviousQuarter = 0.0;
    int64 fPlayedTo = -1;
    int32 fContinuity = 0;
    int64 fOutput = 0; // the session's sample count: where collected events are timed
    int64 fContinuous = 0;
    std::vector<ExpectedNote> fOns;
    std::vector<ExpectedNote> fOffs;
    std::vector<Open> fOpen;
};

// What a row got wrong, counted for its summary line.
struct Faults {
    int32 repeatedOns = 0; // note-ons on a sounding key
    int32 strayOffs = 0;   // note-offs of a silent key
    int32 hanging = 0;     // keys left sounding
    int32 missing = 0;     // expected note-ons not heard within a sample
    int32 extra = 0;       // heard note-ons not expected
    int32 lostOffs = 0;    // note-offs of notes played through, not heard within a sample
};

// A heard event matches an expected one of the same key within a sample.
void ExpectWithinASample(std::vector<ExpectedNote> heard, std::vector<ExpectedNote> expected,
                         const char* what, Faults& faults)
{
    std::sort(heard.begin(), heard.end());
    std::sort(expected.begin(), expected.end());
    std::vector<bool> used(heard.size(), false);
    int32 missing = 0;
    for (const ExpectedNote& e : expected) {
        bool found = false;
        for (size_t i = 0; i < heard.size() && !found; i++) {
            if (!used[i] && heard[i].key == e.key && std::llabs(heard[i].time - e.time) <= 1) {
                used[i] = true;
                found = true;
            }
        }
        if (!found && missing++ < 4)
            ADD_FAILURE() << what << ": expected " << testing::PrintToString(e) << ", not heard";
    }
    int32 extra = 0;
    for (size_t i = 0; i < heard.size(); i++) {
        if (!used[i] && extra++ < 4)
            ADD_FAILURE() << what << ": heard " << testing::PrintToString(heard[i])
                          << ", not expected";
    }
    EXPECT_EQ(missing, 0) << what << " missing";
    EXPECT_EQ(extra, 0) << what << " extra";
    faults.missing += missing;
    faults.extra += extra;
}

// Every note-on finds its key silent, every note-off finds it sounding, nothing sounds at
// the end.
void ExpectPaired(const std::vector<Heard>& heard, Faults& faults)
{
    std::map<std::tuple<uint8, uint8, uint8>, int32> sounding;
    for (const Heard& h : heard) {
        int32& count = sounding[{h.bus, h.channel, h.key}];
        if (h.on) {
            EXPECT_EQ(count, 0) << "note-on " << int(h.key) << " on a sounding key at " << h.time;
            faults.repeatedOns += count > 0 ? 1 : 0;
            count++;
        } else {
            EXPECT_GT(count, 0) << "note-off " << int(h.key) << " of a silent key at " << h.time;
            faults.strayOffs += count == 0 ? 1 : 0;
            count = 0;
        }
    }
    for (const auto& [key, count] : sounding) {
        EXPECT_EQ(count, 0) << "key " << int(std::get<2>(key)) << " left sounding";
        faults.hanging += count > 0 ? 1 : 0;
    }
}

// The row's playing blocks, from the first one on (the idle blocks before are the caller's).
void PlayPattern(const Row& row, PatternHost& host)
{
    int32 block = 0;
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
    const auto apply = [&](int32 at, int32& frames) {
        for (const RowChange& c : row.changes) {
            if (c.block != at)
                continue;
            switch (c.change) {
            case Change::kRepeat:
                host.Repeat();
                break;
            case Change::kBack:
                host.Back(int32(c.value));
                break;
            case Change::kRelocate:
                host.MoveTo(c.value);
                break;
            case Change::kTempo:
                host.SetTempo(c.value);
                break;
            case Change::kMeter:
                host.SetMeter(int32(c.value));
                break;
            case Change::kStopStart:
                host.Idle(2, frames);
                break;
            case Change::kOneSample:
                frames = 1;
                break;
            }
        }
    };
    if (row.preroll > 0) {
        host.PlayPreroll(row.preroll);
        block++;
        // The rest of the host's cycle from the start.
        const int32 rest = row.blocks[0] - row.preroll;
        if (rest > 0) {
            host.Play(rest);
            block++;
        }
    }
    if (row.playFlagEarly) {
        host.Play(row.blocks[0]);
        host.Repeat();
        block++;
    }
    const double endQuarter = row.startQuarter + row.playQuarters;
    double travelled = 0.0;
    for (; travelled < row.playQuarters && block < 100000; block++) {
        int32 frames = row.blocks[size_t(block) % row.blocks.size()];
        const double before = host.Quarter();
        const bool timing = std::any_of(row.changes.begin(), row.changes.end(), [&](auto& c) {
            return c.block == block && (c.change == Change::kTempo || c.change == Change::kMeter);
        });
        apply(block, frames);
        host.Play(frames);
        if (timing)
            settle(); // a host's next block comes a block's time later
        else if (block < 6)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const double moved = host.Quarter() - before;
        travelled += moved > 0.0 ? moved : frames * row.tempo / (60.0 * kRate);
    }
    (void)endQuarter;
}

// The rules, over what was heard.
void CheckHeard(const Row& row, const PatternHost& host, const std::vector<Heard>& heard)
{
    std::vector<ExpectedNote> ons, offs;
    for (const Heard& h : heard) {
        if (h.bus == 0)
            (h.on ? ons : offs).push_back({h.time, h.key});
    }
    Faults faults;
    ExpectPaired(heard, faults);
    ASSERT_FALSE(host.ExpectedOns().empty());
    ExpectWithinASample(ons, host.ExpectedOns(), "note-on", faults);
    // Only the note-offs of notes the host played through; the others ended at a stop,
    // a jump or a loop wrap (checked by the pairing above).
    for (const ExpectedNote& expected : host.ExpectedOffs()) {
        const auto same = [&](const ExpectedNote& h) {
            return h.key == expected.key && std::llabs(h.time - expected.time) <= 1;
        };
        if (std::none_of(offs.begin(), offs.end(), same) && faults.lostOffs++ < 4)
            ADD_FAILURE() << "note-off expected: " << testing::PrintToString(expected);
    }
    EXPECT_EQ(faults.lostOffs, 0);
    std::printf("row \"%s\": %d note-ons of %d expected; repeated %d, stray note-offs %d, "
                "left sounding %d, note-ons missing %d, extra %d, note-offs lost %d\n",
                row.name, int(ons.size()), int(host.ExpectedOns().size()), faults.repeatedOns,
                faults.strayOffs, faults.hanging, faults.missing, faults.extra, faults.lostOffs);
}

class HostPatternTableTest : public testing::Test {
protected:
    // Plays the row through the bundle: the editor open offscreen, as a user has it.
    void PlayRow(const Row& row)
    {
        SCOPED_TRACE(row.name);
        PluginSession session;
        ASSERT_EQ(kOK, session.Open(KestrovaBundle())) << session.Error();
        ASSERT_EQ(kOK, session.LoadState(StateStream(1200, 600, 0, 0,
                                                     contexttest::DocumentBlob(PhraseList()), 0)));
        HostEditor editor;
        std::string error;
        ASSERT_EQ(kOK, editor.Open(session.Controller(), error)) << error;
        ASSERT_EQ(kOK, session.Start(kRate, kMaxBlock)) << session.Error();

        std::vector<CollectedEvent> events;
        PatternHost host(
            [&](int32 frames, const vst3::ProcessContext& context) {
                session.Process(frames, &context, &events);
            },
            row);
        host.Idle(8, 1024); // the plug-in hears the tempo, meter and rate
        editor.Settle();
        host.Idle(2, 1024);
        PlayPattern(row, host);
        host.Idle(4, 1024);
        editor.Close();
        session.Close();

        std::vector<Heard> heard;
        for (const CollectedEvent& collected : events) {
            uint8 status = 0, data1 = 0, data2 = 0;
            if (!EventToMidi(collected.event, status, data1, data2))
                continue;
            const uint8 type = status & 0xF0;
            if (type != 0x80 && type != 0x90)
                continue;
            const bool on = type == 0x90 && data2 > 0;
            heard.push_back(
                {collected.sampleTime, uint8(collected.bus), uint8(status & 0x0F), data1, on});
        }
        CheckHeard(row, host, heard);
    }

    OwnDataHome fDataFolder;
};

// The plug-in core in this process, as the module's block drives it: the document context
// with its host renderer (the render workers and the holder's helper thread running) and the
// host process step, fed the time record each block's process context gives. No editor
// window takes part: the thread build plays the table this way.
class InProcessPlayback {
public:
    InProcessPlayback() : fInstruments(std::make_unique<InstrumentDB>("")), fOutput(&fHolder)
    {
        SetInstrumentDB(fInstruments.get());
        fContext = new KestrovaContext(&fRoot, &fHolder, &fFactory);
        fContext->SetViews(&fViews);
        fContext->SetPhrase(PhraseList());
        fStep.holder = &fHolder;
        fStep.output = &fOutput;
    }
    ~InProcessPlayback()
    {
        fContext->Release();
        SetInstrumentDB(nullptr);
    }
    InProcessPlayback(const InProcessPlayback&) = delete;
    InProcessPlayback& operator=(const InProcessPlayback&) = delete;

    // The audio thread's share of one block (here the test's thread).
    void Process(int32 frames, const vst3::ProcessContext& context)
    {
        HostTimeRecord record = MakeHostTimeRecord(vst3::TimeInfoFromContext(&context), kRate);
        const bool running = (record.flags & kHostTimeTransportPlaying) != 0;
        if (running != fRunning)
            record.flags |= kHostTimeTransportChanged;
        fRunning = running;
        int32 count = 0;
        HostProcessStep(fStep, record, frames, 0, fEvents.data(), &count);
        for (int32 i = 0; i < count; i++) {
            const MidiEventRecord& r = fEvents[size_t(i)];
            const uint8 type = r.status & 0xF0;
            if (type == 0x80 || type == 0x90)
                heard.push_back({fOutputTime + r.deltaFrames, r.bus, uint8(r.status & 0x0F),
                                 r.data1, type == 0x90 && r.data2 > 0});
        }
        fOutputTime += frames;
        // What the unit's pulse does with the host's tempo between blocks: the document
        // takes it and its host song is made anew at it.
        if (record.tempo > 0.0 && float(record.tempo) != fContext->Tempo()) {
            fContext->SetTempo(float(record.tempo));
            fContext->PrepareHostSong();
        }
    }

    std::vector<Heard> heard;

private:
    static RTSongRendererHandler::Options HolderOptions()
    {
        RTSongRendererHandler::Options options;
        options.startTimer = false;
        options.startHelper = true;
        return options;
    }

    std::unique_ptr<InstrumentDB> fInstruments;
    Context fRoot{nullptr, "plugin"};
    RTSongRendererHandler fHolder{HolderOptions()};
    RTMidiOutput fOutput;
    RTSongRendererFactory fFactory{true};
    RecordingViews fViews;
    KestrovaContext* fContext = nullptr;
    HostStepContext fStep;
    std::vector<MidiEventRecord> fEvents = std::vector<MidiEventRecord>(kEventBufferCapacity);
    bool fRunning = false;
    int64 fOutputTime = 0;
};

// The rows. Ardour's first rolling cycle after a start from the session start: stopped
// blocks at 272, 752 samples at -752, the other 272 at 0, then whole blocks of 1024.
const Row kRows[] = {
    {.name = "first cycle split 752 + 272 at the start, as Ardour calls it",
     .preroll = 752,
     .blocks = {1024},
     .ppqGrid = 1920,
     .stoppedPosition = 272},
    {.name = "first cycle split 1 + 511", .preroll = 1, .blocks = {512}},
    {.name = "first cycle split 256 + 256", .preroll = 256, .blocks = {512}},
    {.name = "first cycle split 1023 + 1", .preroll = 1023, .blocks = {1024}},
    {.name = "first cycle split from bar 2",
     .startQuarter = 4.0,
     .preroll = 752,
     .blocks = {1024},
     .ppqGrid = 1920},
    {.name = "pre-roll blocks at negative positions", .startQuarter = -3.0 * 512 / 24000.0},
    {.name = "pre-roll ending inside a block", .startQuarter = -1000.0 / 24000.0},
    {.name = "musical position rounded to 1/1920 from the start", .blocks = {480}, .ppqGrid = 1920},
    {.name = "musical position rounded to 1/1920 from bar 2",
     .startQuarter = 4.0,
     .blocks = {960},
     .ppqGrid = 1920},
    {.name = "musical position rounded to 1/1920 from inside a beat",
     .startQuarter = 12345.0 / 24000.0,
     .ppqGrid = 1920},
    {.name = "the same position twice",
     .blocks = {512},
     .changes = {{24, Change::kRepeat}, {61, Change::kRepeat}}},
    {.name = "a block of 1 sample", .changes = {{6, Change::kOneSample}, {23, Change::kOneSample}}},
    {.name = "blocks of 4096", .blocks = {4096}},
    {.name = "block sizes changing every block", .blocks = {32, 64, 512, 100, 1000, 17, 4096, 333}},
    {.name = "play flag one block before the position moves", .playFlagEarly = true},
    {.name = "relocate forward and back while playing",
     .playQuarters = 20.0,
     .changes = {{30, Change::kRelocate, 9.0}, {80, Change::kRelocate, 2.0}}},
    {.name = "loop wrap inside a block", .loopStart = 4.0, .loopEnd = 12.0, .playQuarters = 24.0},
    {.name = "loop wrap, host splits at the loop end",
     .blocks = {1024},
     .ppqGrid = 1920,
     .loopStart = 8.0,
     .loopEnd = 16.0,
     .splitsAtLoopEnd = true,
     .playQuarters = 28.0},
    {.name = "tempo change inside the song", .changes = {{140, Change::kTempo, 90.0}}},
    {.name = "meter change inside the song", .changes = {{140, Change::kMeter, 3.0}}},
    {.name = "stop and start at the same position", .changes = {{30, Change::kStopStart}}},
    {.name = "sample position back by less than a block", .changes = {{61, Change::kBack, 300.0}}},
    {.name = "sample position back before the previous block",
     .changes = {{61, Change::kBack, 700.0}}},
};

} // namespace

// Through the module, with the editor's window threads running beside the audio calls.
TEST_F(HostPatternTableTest, EveryCallingPatternPlaysThePhraseOnce)
{
    for (const Row& row : kRows)
        PlayRow(row);
}

TEST(HostPatternTableInProcessTest, EveryCallingPatternPlaysThePhraseOnce)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        InProcessPlayback playback;
        PatternHost host(
            [&](int32 frames, const vst3::ProcessContext& context) {
                playback.Process(frames, context);
            },
            row);
        host.Idle(10, 1024);
        PlayPattern(row, host);
        host.Idle(4, 1024);
        CheckHeard(row, host, playback.heard);
    }
}
