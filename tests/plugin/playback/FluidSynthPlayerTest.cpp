/*
 * Checks the FluidSynth player by reading back what the synthesizer holds (settings, channel
 * programs, font count), and the timed event queue by walking it index by index. The player that
 * Shared returns, its registered factory and the queue from SharedSynthQueue outlive a single
 * test. The tests that use them therefore reset them first and again at the end, so that no result
 * depends on test order. Tests that need a real font skip themselves when it can't be used.
 */
#include "plugin/playback/FluidSynthPlayer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "plugin/playback/RTMidiOutput.h"

namespace {

// Debian's timgm6mb-soundfont (scripts/deps installs it).
constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// stat follows symbolic links, so a link to a regular file counts; a missing path or a folder does
// not.
bool HaveSoundFont()
{
    struct stat info;
    return stat(kSoundFont, &info) == 0 && S_ISREG(info.st_mode);
}

// FluidSynth reads a font's samples on OpenMP threads of an uninstrumented library, which
// ThreadSanitizer reports as races of its own; the thread build leaves font loading out.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on. Use it as the first statement, before a
// player is made.
#define REQUIRE_SOUNDFONT()                                                                        \
    if (!HaveSoundFont())                                                                          \
        GTEST_SKIP() << kSoundFont << " is not installed";                                         \
    if (kThreadSanitizer)                                                                          \
    GTEST_SKIP() << "font loading runs on FluidSynth's OpenMP threads"

} // namespace

TEST(FluidSynthPlayerTest, SettingsUseTheInstalledNamesAndRanges)
{
    FluidSynthPlayer player(44100);
    ASSERT_TRUE(player.HasSynthesizer());
    const struct {
        const char* name;
        int32 expected;
    } integers[] = {
        {"synth.reverb.active", 0},   {"synth.chorus.active", 0}, {"synth.midi-channels", 64},
        {"synth.audio-channels", 64}, {"synth.audio-groups", 64},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(c.name);
        // Starts at a value no row expects, so a getter that reports success without writing fails
        // the comparison. The gain and rate below start off their expected values for the same
        // reason.
        int32 value = -1;
        ASSERT_TRUE(player.IntegerSetting(c.name, &value));
        EXPECT_EQ(value, c.expected);
    }
    double gain = -1.0;
    ASSERT_TRUE(player.NumberSetting("synth.gain", &gain));
    EXPECT_EQ(gain, 0.0);
    double rate = 0.0;
    ASSERT_TRUE(player.NumberSetting("synth.sample-rate", &rate));
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(player.MidiChannelCount(), 64);
    int32 unknown = 0;
    EXPECT_FALSE(player.IntegerSetting("re", &unknown)); // no two-letter keys here
}

TEST(FluidSynthPlayerTest, SampleRateIsNeverZeroOrOutOfRange)
{
    // Zero and negative rates fall back to 48000, while a positive rate that is too low is raised
    // to 8000.
    const struct {
        int32 given;
        double expected;
    } cases[] = {{0, 48000.0}, {-5, 48000.0}, {1, 8000.0}, {48000, 48000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        FluidSynthPlayer player(c.given);
        double rate = 0.0;
        ASSERT_TRUE(player.NumberSetting("synth.sample-rate", &rate));
        EXPECT_EQ(rate, c.expected);
        EXPECT_TRUE(player.HasSynthesizer());
    }
}

TEST(FluidSynthPlayerTest, SamePathSharesOneFontUntilTheLastUnload)
{
    REQUIRE_SOUNDFONT();
    FluidSynthPlayer player(48000);
    const int32 id = player.LoadSoundFont(kSoundFont);
    ASSERT_GE(id, 0);
    // The second load adds no font but must be matched by its own unload: after two loads the
    // first unload leaves the count at 1, the second brings it to 0.
    EXPECT_EQ(player.LoadSoundFont(kSoundFont), id);
    EXPECT_EQ(player.LoadedFontCount(), 1);
    player.UnloadSoundFont(id);
    EXPECT_EQ(player.LoadedFontCount(), 1);
    player.SelectProgram(id, 0, 0, 10); // still loaded: the selection works
    int32 font = -1, bank = -1, program = -1;
    ASSERT_TRUE(player.ChannelProgram(10, &font, &bank, &program));
    EXPECT_EQ(font, id);
    player.UnloadSoundFont(id);
    EXPECT_EQ(player.LoadedFontCount(), 0);
    player.UnloadSoundFont(id); // unknown now: nothing happens
    // A new load after the unload gets a fresh id.
    EXPECT_NE(player.LoadSoundFont(kSoundFont), id);
}

TEST(FluidSynthPlayerTest, BadPathsLoadNothing)
{
    FluidSynthPlayer player(48000);
    EXPECT_EQ(player.LoadSoundFont(nullptr), -1);
    EXPECT_EQ(player.LoadSoundFont("/nonexistent/none.sf2"), -1);
    EXPECT_EQ(player.LoadSoundFont(KESTROVA_TEST_DATA), -1); // a folder
    EXPECT_EQ(player.LoadedFontCount(), 0);
}

TEST(FluidSynthPlayerTest, SelectProgramIgnoresBadChannelsFontsAndPresets)
{
    REQUIRE_SOUNDFONT();
    FluidSynthPlayer player(48000);
    const int32 id = player.LoadSoundFont(kSoundFont);
    ASSERT_GE(id, 0);
    // The order is program, bank, channel here, but ChannelProgram hands back bank before program.
    // The distinct values 40, 0 and 63 would expose a swap.
    player.SelectProgram(id, 40, 0, 63);
    int32 font = -1, bank = -1, program = -1;
    ASSERT_TRUE(player.ChannelProgram(63, &font, &bank, &program));
    EXPECT_EQ(font, id);
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(program, 40);

    // Each row spoils one argument: a channel just past the last of 64, a negative channel, an
    // unknown font id, a bank without the preset. Program 41 differs from the 40 already set, so a
    // channel 64 clamped to 63 would show.
    const struct {
        int32 id, program, bank, channel;
    } ignored[] = {
        {id, 41, 0, 64},
        {id, 41, 0, -1},
        {id + 100, 41, 0, 63},
        {id, 41, 77, 63},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.channel);
        player.SelectProgram(c.id, c.program, c.bank, c.channel);
        ASSERT_TRUE(player.ChannelProgram(63, &font, &bank, &program));
        EXPECT_EQ(program, 40);
        EXPECT_EQ(bank, 0);
    }
    EXPECT_FALSE(player.ChannelProgram(64, &font, &bank, &program));
}

TEST(FluidSynthPlayerTest, RegisteredFactoryMakesTheSharedPlayer)
{
    ResetSoundFontPlayer(); // one an earlier test made
    EXPECT_EQ(FluidSynthPlayer::Shared(), nullptr);
    RegisterFluidSynthPlayer();
    // This call has to come before Shared is read: Shared does not create a player, as the null
    // check above shows.
    SoundFontPlayer* player = SoundFontPlayer::Get();
    ASSERT_NE(FluidSynthPlayer::Shared(), nullptr);
    EXPECT_EQ(player, FluidSynthPlayer::Shared());
    double rate = 0.0;
    ASSERT_TRUE(FluidSynthPlayer::Shared()->NumberSetting("synth.sample-rate", &rate));
    EXPECT_EQ(rate, double(RTMidiOutput::CurrentSampleRate()));
    // The factory goes before the player, so nothing registered here can build another one for a
    // later test.
    SetSoundFontPlayerFactory(nullptr);
    ResetSoundFontPlayer();
    EXPECT_EQ(FluidSynthPlayer::Shared(), nullptr);
}

TEST(SynthTimedQueueTest, EventsStayInTimeOrderAndEqualTimesInQueueOrder)
{
    SynthTimedQueue& queue = SharedSynthQueue();
    queue.Clear();
    FluidSynthPlayer player(48000);
    // Were this refused event queued after all, the count below would be 7.
    EXPECT_FALSE(SynthQueueTimedEvent(nullptr, 0, 0x90, 0, 60, 100));
    const struct {
        uint32 time;
        uint8 data1;
    } queued[] = {{100, 1}, {50, 2}, {100, 3}, {0xFFFFFFF0u, 4}, {100, 5}, {0, 6}};
    for (const auto& q : queued)
        ASSERT_TRUE(SynthQueueTimedEvent(&player, q.time, 0x90, 0x12, q.data1, 100));
    // Read as signed, 0xFFFFFFF0 would be -16 and key 4 would come first. The three events at 100
    // keep their queue order 1, 3, 5.
    const uint8 expected[] = {6, 2, 1, 3, 5, 4}; // unsigned: the huge time comes last
    ASSERT_EQ(queue.Count(), 6);
    for (int32 i = 0; i < 6; i++) {
        SynthTimedEvent event;
        ASSERT_TRUE(queue.EventAt(i, &event));
        EXPECT_EQ(event.data1, expected[i]) << i;
        // 0x12 is above 15, so a queue that kept only the low four bits would return 2.
        EXPECT_EQ(event.channel, 0x12);
    }
    queue.Clear();
}

TEST(SynthTimedQueueTest, FullQueueDiscardsItsOldestEvent)
{
    SynthTimedQueue& queue = SharedSynthQueue();
    queue.Clear();
    // Insert succeeds even when full, dropping from the front. Times 0 to 5 go, leaving 6 to
    // capacity + 5.
    for (int32 i = 0; i < kSynthQueueCapacity + 6; i++)
        ASSERT_TRUE(queue.Insert(SynthTimedEvent{uint32(i), 0x80, 0, uint8(i & 0x7F), 0}));
    EXPECT_EQ(queue.Count(), kSynthQueueCapacity);
    EXPECT_EQ(queue.DiscardedCount(), 6);
    SynthTimedEvent event;
    ASSERT_TRUE(queue.EventAt(0, &event));
    EXPECT_EQ(event.time, 6u);
    ASSERT_TRUE(queue.EventAt(kSynthQueueCapacity - 1, &event));
    EXPECT_EQ(event.time, uint32(kSynthQueueCapacity + 5));
    EXPECT_FALSE(queue.EventAt(kSynthQueueCapacity, &event));
    queue.Clear();
}
