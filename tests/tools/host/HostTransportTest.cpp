// The host's transport: positions, meter and loop as the plug-in sees them per block.
#include "tools/host/HostTransport.h"

#include <gtest/gtest.h>

using vst3::ProcessContext;

TEST(HostTransportTest, PlaysFromTheStartBar)
{
    TransportSettings settings;
    settings.tempo = 120.0;
    settings.numerator = 3;
    settings.denominator = 4;
    settings.startBar = 3;
    settings.sampleRate = 48000.0;
    HostTransport transport(settings);
    EXPECT_EQ(3.0, transport.QuartersPerBar());
    EXPECT_EQ(24000.0, transport.SamplesPerQuarter());
    EXPECT_FALSE(transport.IsLooping());

    ProcessContext stopped = transport.NextBlock(480, false);
    EXPECT_EQ(0u, stopped.state & ProcessContext::kPlaying);
    EXPECT_EQ(6.0, stopped.projectTimeMusic);
    EXPECT_EQ(6.0, transport.Position()); // stopped: no advance
    EXPECT_EQ(480, transport.ElapsedSamples());

    ProcessContext first = transport.NextBlock(12000, true);
    EXPECT_NE(0u, first.state & ProcessContext::kPlaying);
    EXPECT_NE(0u, first.state & ProcessContext::kTempoValid);
    EXPECT_EQ(6.0, first.projectTimeMusic);
    EXPECT_EQ(144000, first.projectTimeSamples);
    EXPECT_EQ(6.0, first.barPositionMusic);
    EXPECT_EQ(3, first.timeSigNumerator);
    EXPECT_EQ(480, first.continousTimeSamples);
    ProcessContext second = transport.NextBlock(12000, true);
    EXPECT_EQ(6.5, second.projectTimeMusic);
    EXPECT_EQ(6.0, second.barPositionMusic);
    EXPECT_EQ(0u, second.state & ProcessContext::kCycleActive);
}

TEST(HostTransportTest, LoopsBetweenBarStarts)
{
    TransportSettings settings;
    settings.tempo = 60.0;
    settings.startBar = 1;
    settings.loopStartBar = 2;
    settings.loopEndBar = 3;
    settings.sampleRate = 1000.0; // a quarter note is 1000 samples
    HostTransport transport(settings);
    ASSERT_TRUE(transport.IsLooping());
    EXPECT_EQ(4.0, transport.LoopStart());
    EXPECT_EQ(8.0, transport.LoopEnd());
    for (int i = 0; i < 7; i++)
        transport.NextBlock(1000, true);                       // to 7 quarter notes
    ProcessContext crossing = transport.NextBlock(1500, true); // 7.0 .. 8.5
    EXPECT_EQ(7.0, crossing.projectTimeMusic);
    EXPECT_NE(0u, crossing.state & ProcessContext::kCycleActive);
    EXPECT_EQ(4.0, crossing.cycleStartMusic);
    EXPECT_EQ(8.0, crossing.cycleEndMusic);
    ProcessContext wrapped = transport.NextBlock(1000, true);
    EXPECT_EQ(4.5, wrapped.projectTimeMusic); // as far past the start as it ran past the end
    EXPECT_EQ(4500, wrapped.projectTimeSamples);
    EXPECT_EQ(4.0, wrapped.barPositionMusic);
}
