#include "plugin/playback/RTMidiOutput.h"

#include <gtest/gtest.h>

#include <vector>

#include "database/InstrumentDB.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/playback/FakeRenderer.h"

namespace {

// Runs one block and returns its records.
std::vector<MidiEventRecord> RunBlock(RTSongRendererHandler& holder, int32 frames)
{
    // ProcessBlock gets no buffer size, so the buffer has the full event capacity and is cut to
    // the reported count afterwards.
    std::vector<MidiEventRecord> buffer(kEventBufferCapacity);
    int32 count = 0;
    // The transport is stopped and the position stays at 0; previews sound all the same, because
    // they follow the holder's own sample counter.
    holder.ProcessBlock(false, 0, 0, frames, &count, buffer.data());
    buffer.resize(size_t(count));
    return buffer;
}

} // namespace

TEST(RTMidiOutputTest, PreviewNoteOffFollowsTempoAndLength)
{
    RTSongRendererHandler holder(QuietOptions());
    RTMidiOutput output(&holder);
    EXPECT_FALSE(holder.Scheduler()->UsesSystemClock());
    EXPECT_EQ(holder.Output(), &output);
    // 256 ticks at 120 BPM and 48 kHz: a quarter note, 24000 samples.
    output.PreviewNoteWithLength(120.0f, nullptr, 0x21, 256, 60, 100);
    std::vector<MidiEventRecord> records = RunBlock(holder, 512);
    ASSERT_EQ(records.size(), 1u);
    // Destination 0x21 holds the channel in its low four bits and the bus in the next four:
    // channel 1 on bus 2.
    EXPECT_EQ(records[0].status, 0x91);
    EXPECT_EQ(records[0].bus, 2);
    EXPECT_EQ(records[0].deltaFrames, 0);
    int64 noteOff = -1;
    // Block 0 has already run above. The note-off is due in block 46, since 46 * 512 = 23552, at
    // delta 448, which gives 24000. The limit of 60 blocks ends the search if it never comes.
    for (int64 block = 1; block < 60 && noteOff < 0; block++) {
        records = RunBlock(holder, 512);
        if (!records.empty())
            noteOff = block * 512 + records[0].deltaFrames;
    }
    EXPECT_EQ(noteOff, 24000);
}

TEST(RTMidiOutputTest, VelocityIsClampedAndZeroPlaysMedium)
{
    RTSongRendererHandler holder(QuietOptions());
    RTMidiOutput output(&holder);
    const struct {
        int32 velocity;
        uint8 expected;
    } cases[] = {{200, 127}, {128, 127}, {127, 127}, {0, 64}, {1, 1}, {100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.velocity);
        // 1024 ticks are four quarter notes, or 96000 samples, so the note-off lies far beyond the
        // 64-frame block and the note-on comes out alone.
        output.PreviewNoteWithLength(120.0f, nullptr, 0, 1024, 60, c.velocity);
        const std::vector<MidiEventRecord> records = RunBlock(holder, 64);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].data2, c.expected);
        // Tag -1 is the one used for a null instrument. The next block carries away the release
        // events this makes, which would otherwise add to the following case's single record.
        holder.Scheduler()->ScheduleAllNotesOff(0, 0, -1); // drop the pending note-off
        RunBlock(holder, 64);
    }
    // A tempo that is not above 0 plays nothing.
    output.PreviewNoteWithLength(0.0f, nullptr, 0, 256, 60, 100);
    EXPECT_TRUE(RunBlock(holder, 64).empty());
}

TEST(RTMidiOutputTest, SilenceChannelSkipsPlugInAndSoundFontInstruments)
{
    RTSongRendererHandler holder(QuietOptions());
    RTMidiOutput output(&holder);
    // The instrument stores a pointer to this value, and the tag is read through it.
    const int32 tag = 42;
    const struct {
        int32 kind;
        size_t records;
    } cases[] = {{kInstrumentMIDI, 2},
                 {kInstrumentVSTi, 0},
                 {kInstrumentSoundFont, 0},
                 {kInstrumentVST3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        InstrumentDef instrument;
        instrument.kind = c.kind;
        instrument.output = &tag;
        output.SilenceChannel(&instrument, 0x05);
        output.PreviewNoteWithLength(120.0f, &instrument, 0x05, 0, 60, 100);
        const std::vector<MidiEventRecord> records = RunBlock(holder, 64);
        // A skipped kind yields nothing from either call. The other kinds give 2 + 2 = 4 records,
        // all in one block because the note's length is 0.
        const size_t notes = c.records == 0 ? 0 : 2; // the note-on and its zero-length off
        ASSERT_EQ(records.size(), c.records + notes);
        if (c.records > 0) {
            // Silencing came first, so its records lead: controllers 123 (all notes off) and 120
            // (all sound off) on channel 5.
            EXPECT_EQ(records[0].status, 0xB5);
            EXPECT_EQ(records[0].data1, 123);
            EXPECT_EQ(records[1].data1, 120);
        }
    }
    EXPECT_EQ(PreviewInstrumentTag(nullptr), -1);
    InstrumentDef tagged;
    tagged.output = &tag;
    EXPECT_EQ(PreviewInstrumentTag(&tagged), 42);
}

TEST(RTMidiOutputTest, CurrentOutputCarriesItsSampleRate)
{
    // Holds only if every output made by earlier tests is gone, since the current output is shared
    // by the whole program.
    EXPECT_EQ(RTMidiOutput::Current(), nullptr);
    EXPECT_EQ(RTMidiOutput::CurrentSampleRate(), 48000);
    RTSongRendererHandler holder(QuietOptions());
    {
        RTMidiOutput older(&holder);
        older.SetSampleRate(96000);
        EXPECT_EQ(RTMidiOutput::CurrentSampleRate(), 96000);
        // Becomes current merely by being constructed, even without a holder, and brings its own
        // default rate in place of the 96000 set on the older one.
        RTMidiOutput newer(nullptr);
        EXPECT_EQ(RTMidiOutput::Current(), &newer);
        EXPECT_EQ(RTMidiOutput::CurrentSampleRate(), 48000);
        older.SetSampleRate(44100); // not current: the copy stays
        EXPECT_EQ(RTMidiOutput::CurrentSampleRate(), 48000);
        newer.SetSampleRate(0); // ignored
        EXPECT_EQ(newer.SampleRate(), 48000);
    }
    // Locals are destroyed in reverse order, newer before older. After both, neither the current
    // pointer nor the holder's link may still point at a dead output.
    EXPECT_EQ(RTMidiOutput::Current(), nullptr);
    EXPECT_EQ(holder.Output(), nullptr);

    // The databases' creator makes a stand-in once and reuses it.
    RTMidiOutput::EnsureCurrent();
    RTMidiOutput* standIn = RTMidiOutput::Current();
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->Holder(), nullptr);
    RTMidiOutput::EnsureCurrent();
    EXPECT_EQ(RTMidiOutput::Current(), standIn);
    standIn->PreviewNoteWithLength(120.0f, nullptr, 0, 256, 60, 100); // no scheduler: nothing
    RTMidiOutput::DestroyStandIn();
    EXPECT_EQ(RTMidiOutput::Current(), nullptr);
    RTMidiOutput::DestroyStandIn(); // none left: nothing
}
