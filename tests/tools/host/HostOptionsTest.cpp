// kestrova-host's command line: defaults, both spellings of a value, and every bad value.
#include "tools/host/HostOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Status.h"

namespace {

// Drives ParseHostOptions with short argument lists and checks the status, the HostOptions fields
// and the error text. Each test goes through Parse, which takes its list by value so that it can
// put a program name in front, as in a real argv. The caller owns the options and the error, and
// every parse gets a fresh HostOptions, so a value left by one parse cannot pass for the result of
// another. Accepted lines are judged by their fields, refused ones by kFailed and their message.
// The tempo limit is also checked directly through CheckHostTempo.
int32 Parse(std::vector<const char*> arguments, HostOptions& options, std::string& error)
{
    // With the program name at index 0, an empty list still arrives as a count of 1, and
    // {"K.vst3"} as 2.
    arguments.insert(arguments.begin(), "kestrova-host");
    return ParseHostOptions(int(arguments.size()), arguments.data(), options, error);
}

} // namespace

TEST(HostOptionsTest, DefaultsAndValues)
{
    HostOptions options;
    std::string error;
    ASSERT_EQ(kOK, Parse({"K.vst3"}, options, error));
    EXPECT_EQ("K.vst3", options.bundle);
    EXPECT_EQ(120.0, options.tempo);
    EXPECT_EQ(4, options.numerator);
    EXPECT_EQ(4, options.denominator);
    EXPECT_EQ(1, options.startBar);
    // 0 stands for no loop: an accepted range starts at bar 1 or later and ends after its start,
    // so --loop cannot give this end.
    EXPECT_EQ(0, options.loopEndBar);
    EXPECT_EQ(512, options.blockSize);
    EXPECT_EQ(48000.0, options.sampleRate);
    EXPECT_EQ(8, options.bars);
    EXPECT_EQ("kestrova-host.mid", options.midiFile);
    EXPECT_FALSE(options.noEditor); // a run opens the editor

    HostOptions set;
    // The bundle sits between options on purpose: its place on the line is free. Values come both
    // as the next argument and after an equals sign.
    ASSERT_EQ(kOK,
              Parse({"--tempo", "96.5", "--signature=7/8", "K.vst3", "--start", "3", "--loop=2-6",
                     "--block", "64", "--rate=384000", "--bars", "2", "--midi", "o.mid",
                     "--save-state", "s", "--load-state=l", "--list-events", "--no-editor"},
                    set, error))
        << error;
    // Exact comparison works here because 96.5 has an exact binary form.
    EXPECT_EQ(96.5, set.tempo);
    EXPECT_EQ(7, set.numerator);
    EXPECT_EQ(8, set.denominator);
    EXPECT_EQ(3, set.startBar);
    EXPECT_EQ(2, set.loopStartBar);
    EXPECT_EQ(6, set.loopEndBar);
    EXPECT_EQ(64, set.blockSize);
    EXPECT_EQ(384000.0, set.sampleRate);
    EXPECT_EQ(2, set.bars);
    EXPECT_EQ("o.mid", set.midiFile);
    EXPECT_EQ("s", set.saveState);
    EXPECT_EQ("l", set.loadState);
    EXPECT_TRUE(set.listEvents);
    EXPECT_TRUE(set.noEditor);
    // 0 means not given; the options themselves refuse a 0, as BadArguments shows.
    EXPECT_EQ(0, set.preroll);
    EXPECT_EQ(0, set.ppqGrid);
    HostOptions split;
    // The larger block is needed: a preroll of 752 fits in 1024 but would be refused against the
    // default 512.
    ASSERT_EQ(kOK, Parse({"K.vst3", "--block", "1024", "--preroll", "752", "--ppq-grid=1920"},
                         split, error))
        << error;
    EXPECT_EQ(752, split.preroll);
    EXPECT_EQ(1920, split.ppqGrid);
    EXPECT_FALSE(split.unrewoundState);
    HostOptions unrewound;
    // --unrewound-state is accepted only together with --load-state, so both are given.
    ASSERT_EQ(kOK, Parse({"K.vst3", "--load-state", "l", "--unrewound-state"}, unrewound, error))
        << error;
    EXPECT_TRUE(unrewound.unrewoundState);

    HostOptions help;
    // Help is accepted without a bundle, though an empty line is refused.
    EXPECT_EQ(kOK, Parse({"--help"}, help, error));
    EXPECT_TRUE(help.help);
}

TEST(HostOptionsTest, BadArguments)
{
    // Apart from the rows about the bundle itself, each row names one, so that its absence is not
    // what fails. The --hold rows also carry --display, which leaves the range as the reason: 3600
    // is accepted in another test, 3601 is not.
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"a.vst3", "b.vst3"},
        {"K.vst3", "--tempo"},
        {"K.vst3", "--tempo", "0"},
        {"K.vst3", "--tempo", "fast"},
        {"K.vst3", "--signature", "4/3"},
        {"K.vst3", "--signature", "4"},
        {"K.vst3", "--signature", "0/4"},
        {"K.vst3", "--loop", "4-2"},
        {"K.vst3", "--loop", "3-3"},
        {"K.vst3", "--loop", "0-2"},
        {"K.vst3", "--block", "0"},
        {"K.vst3", "--block", "9000"},
        {"K.vst3", "--rate", "8000"},
        {"K.vst3", "--rate", "500000"},
        {"K.vst3", "--bars", "-1"},
        {"K.vst3", "--start", "1x"},
        {"K.vst3", "--midi="},
        {"K.vst3", "--frobnicate", "1"},
        {"K.vst3", "--preroll", "0"},
        {"K.vst3", "--preroll", "600"}, // longer than the block of 512
        {"K.vst3", "--ppq-grid", "0"},
        {"K.vst3", "--display", "--hold", "0"},
        {"K.vst3", "--display", "--hold", "3601"},
    };
    for (const auto& arguments : cases) {
        std::string joined;
        for (const char* argument : arguments)
            joined += std::string(argument) + " ";
        // Names the failing row, since the expectations below are the same for all of them.
        SCOPED_TRACE(joined);
        HostOptions options;
        std::string error;
        EXPECT_EQ(kFailed, Parse(arguments, options, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(HostOptionsTest, NumbersAreReadAsPlainDecimals)
{
    // Every value a C reader (strtol, strtod) would take but a decimal does not say.
    const std::vector<std::vector<const char*>> cases = {
        {"--tempo", "0x78"},  {"--tempo", " 120"}, {"--tempo", "1e2"},      {"--tempo", "120 "},
        {"--tempo", "+120"},  {"--tempo", "inf"},  {"--tempo", "nan"},      {"--rate", "4.41e4"},
        {"--rate", "0xAC44"}, {"--block", " 64"},  {"--block", "+64"},      {"--block", "0x40"},
        {"--bars", "1e1"},    {"--start", "\t2"},  {"--signature", " 3/4"}, {"--signature", "3/ 4"},
        {"--loop", "0x2-6"},  {"--loop", "2- 6"},
    };
    // c[0] is the option and c[1] its value. The quotes in the trace make leading and trailing
    // spaces visible.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c[0]) + " '" + c[1] + "'");
        HostOptions options;
        std::string error;
        EXPECT_EQ(kFailed, Parse({"K.vst3", c[0], c[1]}, options, error));
        // The message shows that the value's spelling was refused, not some other rule of the
        // command line.
        EXPECT_NE(std::string::npos, error.find("bad value for")) << error;
    }
    HostOptions options;
    std::string error;
    // Leading zeros are plain decimals, not a sign of octal: 064 must give 64, where an octal
    // reading would give 52.
    ASSERT_EQ(kOK, Parse({"K.vst3", "--tempo", "0120.250", "--block", "064"}, options, error))
        << error;
    EXPECT_EQ(120.25, options.tempo);
    EXPECT_EQ(64, options.blockSize);
}

TEST(HostOptionsTest, TemposAMidiFileCannotHoldAreRefused)
{
    // A tempo event holds at most 16777215 microseconds a quarter: about 3.5763 BPM.
    const struct {
        const char* tempo;
        bool taken;
    } cases[] = {{"1", false}, {"3.5", false}, {"3.576", false}, {"3.5763", true}, {"4", true}};
    // The limit is 60000000 / 16777215. At 3.576 BPM a quarter lasts about 16778523 microseconds,
    // too many; at 3.5763 it lasts about 16777116, which fits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        HostOptions options;
        std::string error;
        const int32 status = Parse({"K.vst3", "--tempo", c.tempo}, options, error);
        EXPECT_EQ(c.taken ? kOK : kFailed, status);
        if (!c.taken) {
            EXPECT_NE(std::string::npos, error.find("a MIDI file cannot hold a tempo")) << error;
        }
    }
    std::string error;
    // The same limit without a command line: 2 BPM would need 30000000 microseconds a quarter.
    EXPECT_EQ(kFailed, CheckHostTempo(2.0, error));
    EXPECT_EQ(kOK, CheckHostTempo(999.0, error));
}

TEST(HostOptionsTest, UnknownOptionsAndFractionalRates)
{
    // The messages are compared whole. An unknown option is reported as unknown even when it comes
    // last with no value, and a value joined to it is left out of the message.
    const struct {
        std::vector<const char*> arguments;
        const char* error;
    } cases[] = {
        {{"K.vst3", "--frobnicate"}, "unknown option --frobnicate"},
        {{"K.vst3", "--frobnicate=1"}, "unknown option --frobnicate"},
        {{"--frobnicate", "K.vst3"}, "unknown option --frobnicate"},
        {{"K.vst3", "--rate"}, "--rate needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        HostOptions options;
        std::string error;
        EXPECT_EQ(kFailed, Parse(c.arguments, options, error));
        EXPECT_EQ(c.error, error);
    }

    HostOptions options;
    std::string error;
    ASSERT_EQ(kOK, Parse({"K.vst3", "--rate", "44100.5"}, options, error)) << error;
    EXPECT_EQ(44100.5, options.sampleRate);
}

TEST(HostOptionsTest, DisplayAndClicksKeepTheirOrder)
{
    HostOptions options;
    std::string error;
    ASSERT_EQ(kOK, Parse({"K.vst3"}, options, error)) << error;
    EXPECT_FALSE(options.display); // offscreen unless asked
    EXPECT_TRUE(options.clicks.empty());

    HostOptions set;
    ASSERT_EQ(kOK, Parse({"K.vst3", "--click", "120,10", "--display", "--click=0,0", "--click",
                          "32766,7", "--click", "120,10"},
                         set, error))
        << error;
    EXPECT_TRUE(set.display);
    EXPECT_EQ(0, set.holdSeconds); // no hold unless asked
    HostOptions held;
    ASSERT_EQ(kOK, Parse({"K.vst3", "--display", "--hold", "3600"}, held, error)) << error;
    EXPECT_EQ(3600, held.holdSeconds);
    // Clicks are a sequence, not a set: the repeated 120,10 must stay, and in its place.
    const std::vector<std::pair<int32, int32>> expected = {
        {120, 10}, {0, 0}, {32766, 7}, {120, 10}};
    // Stops the test on a wrong count, so the loop cannot index past the end of the clicks.
    ASSERT_EQ(expected.size(), set.clicks.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].first, set.clicks[i].x);
        EXPECT_EQ(expected[i].second, set.clicks[i].y);
    }
}

TEST(HostOptionsTest, ClickCoordinatesAreTwoPlainDecimalsInsideAnXWindow)
{
    // From 0 to 32766: an X window is at most 32767 pixels wide or high.
    const char* const cases[] = {
        "10",   "10,",  ",10",  "-1,10", "10,-1",  "32767,0", "0,32767", "1.5,2", "1,2,3",
        " 1,2", "1, 2", "1,2 ", "+1,2",  "0x10,2", "1e1,2",   "1;2",     "1 2",   "",
    };
    for (const char* value : cases) {
        SCOPED_TRACE(std::string("'") + value + "'");
        HostOptions options;
        std::string error;
        // --display is given so that only the value can be at fault.
        EXPECT_EQ(kFailed, Parse({"K.vst3", "--display", "--click", value}, options, error));
        EXPECT_EQ(std::string("bad value for --click: ") + value, error);
        // A refused value must add no click, not even for "1,2,3", whose first two numbers would
        // do alone.
        EXPECT_TRUE(options.clicks.empty());
    }
}

TEST(HostOptionsTest, ClicksNeedTheWindowAndFlagsTakeNoValue)
{
    // Conflicts and missing partners do not depend on order: --no-editor is tried both before and
    // after the option it clashes with.
    const struct {
        std::vector<const char*> arguments;
        const char* error; // the start of the message
    } cases[] = {
        {{"K.vst3", "--click", "1,2"}, "--click needs --display"},
        {{"K.vst3", "--hold", "5"}, "--hold needs --display"},
        {{"K.vst3", "--display", "--click"}, "--click needs a value"},
        {{"K.vst3", "--display", "--no-editor"}, "--display and --no-editor do not go together"},
        {{"K.vst3", "--no-editor", "--click", "1,2", "--display"}, "--display and --no-editor"},
        {{"K.vst3", "--no-editor", "--screenshot", "F.png"}, "--screenshot and --no-editor do not"},
        {{"K.vst3", "--screenshot=F.png", "--no-editor"}, "--screenshot and --no-editor do not"},
        {{"K.vst3", "--display=:1"}, "--display takes no value: --display=:1"},
        {{"K.vst3", "--no-editor=yes"}, "--no-editor takes no value"},
        {{"K.vst3", "--list-events=1"}, "--list-events takes no value"},
        {{"K.vst3", "--help=me"}, "--help takes no value"},
        {{"K.vst3", "--unrewound-state"}, "--unrewound-state needs --load-state"},
        {{"K.vst3", "--load-state", "l", "--unrewound-state=1"},
         "--unrewound-state takes no value"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const char* argument : c.arguments)
            joined += std::string(argument) + " ";
        SCOPED_TRACE(joined);
        HostOptions options;
        std::string error;
        EXPECT_EQ(kFailed, Parse(c.arguments, options, error));
        // rfind from position 0 can match only at the very start, so a result of 0 means the
        // message begins with the expected text.
        EXPECT_EQ(0u, error.rfind(c.error, 0)) << error;
    }
}
