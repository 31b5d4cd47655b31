// The document context playing through the real song renderers: the host-synchronised
// renderer follows a host transport over real blocks, an edit while the host plays hands it
// a new song without a lost or hanging note, the play button's preview plays the phrase on
// the holder's counter, and a phrase the track cannot keep (a "Phrase Morpher" with no
// neighbours) plays as silence rather than from freed memory. With no blocks at all, every
// press still toggles the preview and the holder never fills.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "database/InstrumentDB.h"
#include "framework/Context.h"
#include "phrase/PhraseInstance.h"
#include "plugin/HostProcessStep.h"
#include "plugin/KestrovaContext.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererFactory.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "song/Song.h"
#include "song/Track.h"
#include "tests/plugin/ContextTestViews.h"

namespace {

constexpr int32 kFrames = 500; // 48 blocks to a quarter note at 120 BPM and 48 kHz

struct Heard {
    int64 time; // output frames since the first block
    uint8 status;
    uint8 key;
    uint8 velocity;
};

// A context with the built-in instrument database, real renderers (no workers: every song
// is short enough to be rendered whole before it plays) and a host transport. The holder's
// helper passes run after each block unless its own thread runs them (`helperThread`).
class RealPlayback {
public:
    explicit RealPlayback(bool helperThread = false)
        : fInstruments(std::make_unique<InstrumentDB>("")),
          holder(RTSongRendererHandler::Options{false, helperThread}), output(&holder),
          fHelperThread(helperThread)
    {
        SetInstrumentDB(fInstruments.get());
        context = new KestrovaContext(&root, &holder, &factory);
        context->SetViews(&views);
        step.holder = &holder;
        step.output = &output;
    }
    ~RealPlayback()
    {
        context->Release();
        SetInstrumentDB(nullptr);
    }

    static PhraseNoteList Phrase(std::initializer_list<std::pair<int32, int32>> notes)
    {
        PhraseNoteList list;
        list.Clear(1024);
        for (const auto& [position, pitch] : notes)
            list.AddEvent(FixedPitchNote(position, 128, pitch, 0));
        return list;
    }

    // One host block; `playing` runs the transport from the host position kept here.
    void HostBlock(bool playing)
    {
        HostTimeRecord record{};
        record.samplePosition = double(fPosition);
        record.sampleRate = 48000.0;
        record.ppqPosition = double(fPosition) / 24000.0;
        record.tempo = 120.0;
        record.timeSignatureNumerator = 4;
        record.timeSignatureDenominator = 4;
        record.flags = playing ? kHostTimeTransportPlaying : 0;
        int32 count = 0;
        HostProcessStep(step, record, kFrames, 0, fEvents.data(), &count);
        Collect(count);
        if (playing)
            fPosition += kFrames;
        RunHelperPass();
    }
    // The helper's pass, as its thread would make it; nothing when the thread runs.
    void RunHelperPass()
    {
        if (!fHelperThread)
            holder.Helper().RunPass();
    }

    std::vector<Heard> NoteOns() const
    {
        std::vector<Heard> out;
        for (const Heard& h : heard) {
            if ((h.status & 0xF0) == 0x90 && h.velocity > 0)
                out.push_back(h);
        }
        return out;
    }
    // Keys that a note-on left sounding with no note-off after it.
    int32 HangingNotes() const
    {
        std::map<std::pair<uint8, uint8>, int32> sounding;
        for (const Heard& h : heard) {
            const uint8 type = h.status & 0xF0;
            int32& count = sounding[{uint8(h.status & 0x0F), h.key}];
            if (type == 0x90 && h.velocity > 0)
                count++;
            else if (type == 0x80 || type == 0x90)
                count = 0;
        }
        int32 hanging = 0;
        for (const auto& [key, count] : sounding)
            hanging += count;
        return hanging;
    }

    std::unique_ptr<InstrumentDB> fInstruments;
    Context root{nullptr, "plugin"};
    RTSongRendererHandler holder;
    RTMidiOutput output;
    RTSongRendererFactory factory{false};
    RecordingViews views;
    KestrovaContext* context = nullptr;
    HostStepContext step;
    std::vector<Heard> heard;

private:
    void Collect(int32 count)
    {
        for (int32 i = 0; i < count; i++) {
            const MidiEventRecord& r = fEvents[size_t(i)];
            heard.push_back({fOutputTime + r.deltaFrames, r.status, r.data1, r.data2});
        }
        fOutputTime += kFrames;
    }

    std::vector<MidiEventRecord> fEvents = std::vector<MidiEventRecord>(kEventBufferCapacity);
    bool fHelperThread;
    int64 fPosition = 0;
    int64 fOutputTime = 0;
};

} // namespace

TEST(ContextRealPlaybackTest, TheHostPlaysThePhraseAndAnEditWhilePlaying)
{
    RealPlayback p;
    p.context->SetPhrase(RealPlayback::Phrase({{0, 60}, {256, 64}, {512, 67}, {768, 72}}));
    for (int32 block = 0; block < 60; block++) // past the second note's start at 24,000
        p.HostBlock(true);
    // The edit: the third note moves up an octave, the fourth goes. The note sounding now
    // (64, from 24,000 to 36,000) is the new song's too and ends where it ends.
    p.context->SetPhrase(RealPlayback::Phrase({{0, 60}, {256, 64}, {512, 79}}));
    for (int32 block = 60; block < 200; block++)
        p.HostBlock(true);
    p.HostBlock(false); // the transport stops

    const std::vector<Heard> ons = p.NoteOns();
    ASSERT_EQ(ons.size(), 3u);
    const int64 times[] = {0, 24000, 48000};
    const uint8 keys[] = {60, 64, 79};
    for (size_t i = 0; i < ons.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ons[i].time, times[i]);
        EXPECT_EQ(ons[i].key, keys[i]);
        EXPECT_EQ(ons[i].velocity, 127);
    }
    int32 offsOf64 = 0;
    for (const Heard& h : p.heard) {
        if ((h.status & 0xF0) == 0x80 && h.key == 64) {
            EXPECT_EQ(h.time, 36000);
            offsOf64++;
        }
    }
    EXPECT_EQ(offsOf64, 1);
    EXPECT_EQ(p.HangingNotes(), 0);
    EXPECT_EQ(p.holder.MissedPassCount(), 0);
}

TEST(ContextRealPlaybackTest, ThePlayButtonPreviewsThePhraseOnTheHoldersCounter)
{
    RealPlayback p;
    p.context->SetPhrase(RealPlayback::Phrase({{0, 60}, {512, 62}}));
    p.context->StartPlayback();
    ASSERT_EQ(p.holder.RendererCount(), 2); // the host's renderer and the preview
    for (int32 block = 0; block < 200; block++) {
        p.HostBlock(false);
        p.context->Pulse();
    }
    const std::vector<Heard> ons = p.NoteOns();
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].time, 0);
    EXPECT_EQ(ons[0].key, 60);
    EXPECT_EQ(ons[1].time, 48000);
    EXPECT_EQ(ons[1].key, 62);
    EXPECT_EQ(p.HangingNotes(), 0);
    EXPECT_EQ(p.views.Count("play button reset"), 1); // the preview ended by itself
}

// The second press of the play button ends the preview at once, whether the host has sent
// blocks since the first or none (a host that never processes, or suspends processing while
// its transport stands): the timeline stops following it, the button resets, the document no
// longer asks for the pulse, and the preview's stop call goes out (the pulse's wake). A
// preview no block played finishes there and then; one that played is silenced by the next
// block. Either way the third press starts a new preview.
TEST(ContextRealPlaybackTest, TheSecondPressEndsThePreviewWithOrWithoutABlock)
{
    const struct {
        const char* name;
        int32 blocksBefore; // between the two presses
    } cases[] = {
        {"no block", 0},
        {"blocks", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RealPlayback p;
        int32 stopCalls = 0;
        p.factory.SetPreviewStopCall([](void* count) { ++*static_cast<int32*>(count); },
                                     &stopCalls);
        p.context->SetPhrase(RealPlayback::Phrase({{0, 60}, {512, 62}}));
        p.context->StartPlayback();
        ASSERT_TRUE(p.context->IsPreviewing());
        ASSERT_TRUE(p.views.timelinePlaying);
        for (int32 block = 0; block < c.blocksBefore; block++) {
            p.HostBlock(false);
            p.context->Pulse();
        }
        p.context->StartPlayback();
        EXPECT_FALSE(p.context->IsPreviewing());
        EXPECT_FALSE(p.views.timelinePlaying);
        EXPECT_EQ(p.views.Count("play button reset"), 1);
        EXPECT_FALSE(p.context->NeedsPulse());
        EXPECT_EQ(stopCalls, 1);

        p.context->StartPlayback(); // the third press plays again
        EXPECT_TRUE(p.context->IsPreviewing());
        EXPECT_TRUE(p.views.timelinePlaying);
        for (int32 block = 0; block < 200; block++) {
            p.HostBlock(false);
            p.context->Pulse();
        }
        EXPECT_EQ(p.HangingNotes(), 0);
        const size_t ons = p.NoteOns().size();
        EXPECT_EQ(ons, c.blocksBefore == 0 ? 2u : 3u); // 60 once more, then 62
        EXPECT_FALSE(p.context->IsPreviewing());       // ended by itself
        EXPECT_EQ(stopCalls, 2);
    }
}

// A host that sends no blocks while the editor is open (it never processes, or suspends
// processing while its transport stands): every press of the play button still starts or
// stops the preview, however many there are, and the holder keeps no preview that ended, so
// no start is refused. A preview that a block played before the blocks stopped waits in the
// holder for the next block to silence it. Once blocks come, the last preview plays the
// phrase and leaves.
TEST(ContextRealPlaybackTest, EveryPressTogglesThePreviewWhenNoBlockComes)
{
    const struct {
        const char* name;
        int32 blocksFirst; // played after the first press, none after
        bool helperThread; // the helper's own thread deletes what ended
        int32 mostListed;  // renderers in the holder at any press
        size_t notesHeard; // by the end
    } cases[] = {
        {"no block at all", 0, false, 2, 2},
        {"no block at all, the helper's thread", 0, true, 2, 2},
        {"blocks under the first preview only", 30, false, 3, 3},
    };
    constexpr int32 kPresses = 4 * kMaxRenderers + 1; // odd: the last one starts a preview
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RealPlayback p(c.helperThread);
        p.context->SetPhrase(RealPlayback::Phrase({{0, 60}, {512, 62}}));
        bool previewing = false;
        for (int32 press = 1; press <= kPresses; press++) {
            p.context->StartPlayback();
            previewing = !previewing;
            ASSERT_EQ(p.context->IsPreviewing(), previewing) << "press " << press;
            ASSERT_EQ(p.views.timelinePlaying, previewing) << "press " << press;
            ASSERT_EQ(p.holder.RefusedRendererCount(), 0) << "press " << press;
            ASSERT_LE(p.holder.RendererCount(), c.mostListed) << "press " << press;
            for (int32 block = 0; press == 1 && block < c.blocksFirst; block++) {
                p.HostBlock(false);
                p.context->Pulse();
            }
            p.RunHelperPass();
        }
        for (int32 block = 0; block < 200; block++) {
            p.HostBlock(false);
            p.context->Pulse();
        }
        EXPECT_EQ(p.NoteOns().size(), c.notesHeard); // the last preview's two notes
        EXPECT_EQ(p.HangingNotes(), 0);
        EXPECT_FALSE(p.context->IsPreviewing()); // ended by itself
        EXPECT_EQ(p.holder.RendererCount(), 1);  // the host's renderer
        EXPECT_EQ(p.holder.RefusedRendererCount(), 0);
    }
}

TEST(ContextRealPlaybackTest, APhraseMorpherAloneOnItsTrackPlaysAsSilence)
{
    // A morpher renders from the phrases beside it on its track; alone there is nothing to
    // render and the track lets it go as it is placed. Every road that makes a song of it
    // must leave the instance to the track from then on (run under the address sanitizer).
    RealPlayback p;
    p.context->SetPhrase(RealPlayback::Phrase({{0, 60}, {256, 64}}));
    PhraseInstance* phrase = p.context->Phrase();
    phrase->definition.name = "Phrase Morpher";
    phrase->definition.flags = 0x10D300;         // renders last, from its neighbours
    p.context->SyncScaleAndChords(false, false); // the preview song and the host's
    ASSERT_NE(p.context->PreviewSong(), nullptr);
    EXPECT_TRUE(p.context->PreviewSong()->TrackAt(0)->instances.IsEmpty());
    p.context->StartPlayback();
    for (int32 block = 0; block < 100; block++) {
        p.HostBlock(block < 50);
        p.context->Pulse();
    }
    p.context->GenerateMelody();
    EXPECT_TRUE(p.NoteOns().empty());
    EXPECT_EQ(p.HangingNotes(), 0);
}
