// The README read as a newcomer reads it, against the built programs: the demo's pitches as
// both READMEs name them are what the demo state plays; every option of kestrova-host's
// usage block is one the host lists and takes with the value shown; the commands of the
// Commands table are there to run; and the files the demo's summary names are what
// scripts/run's two runs of kestrova-host write (its dry run gives the runs, which are then
// played here through the built module, offscreen).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostTestFolder.h"
#include "framework/Status.h"
#include "platform/os/Process.h"
#include "tools/host/HostRun.h"

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text with every run of blanks and line ends as one space, as a reader sees a paragraph.
std::string OneLine(const std::string& text)
{
    std::string joined;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank || (!joined.empty() && joined.back() != ' '))
            joined += blank ? ' ' : c;
    }
    return joined;
}

// The MIDI number of a note name such as "C4" (60) or "F#3"; -1 for anything else.
int32 NoteNumber(const std::string& name)
{
    static const std::map<char, int32> kSteps = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                 {'G', 7}, {'A', 9}, {'B', 11}};
    if (name.size() < 2 || kSteps.count(name[0]) == 0)
        return -1;
    const bool sharp = name[1] == '#';
    const std::string octave = name.substr(sharp ? 2 : 1);
    if (octave.size() != 1 || octave[0] < '0' || octave[0] > '9')
        return -1;
    return (octave[0] - '0' + 1) * 12 + kSteps.at(name[0]) + (sharp ? 1 : 0);
}

// The pitches bar by bar of the first "C4 E4 G4 C5 | C4 ..." in a text; empty when none.
std::vector<std::vector<int32>> BarsOfPitches(const std::string& text)
{
    static const std::regex kBars(
        R"(([A-G]#?[0-9](?: [A-G]#?[0-9])*)(?: \| [A-G]#?[0-9](?: [A-G]#?[0-9])*)+)");
    std::smatch match;
    const std::string line = OneLine(text);
    std::vector<std::vector<int32>> bars(1);
    if (!std::regex_search(line, match, kBars))
        return {};
    std::istringstream words(match.str());
    for (std::string word; words >> word;) {
        if (word == "|")
            bars.emplace_back();
        else
            bars.back().push_back(NoteNumber(word));
    }
    return bars;
}

// The words of a line the shell's ${array[*]@Q} wrote: each quoted, '\'' for a quote.
std::vector<std::string> Unquote(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); i++) {
        const char c = line[i];
        if (quoted) {
            if (c == '\'')
                quoted = false;
            else
                word += c;
        } else if (c == '\'') {
            quoted = inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// The section of the README from `heading` to the next heading.
std::string Section(const std::string& readme, const std::string& heading)
{
    const size_t start = readme.find("\n" + heading + "\n");
    if (start == std::string::npos)
        return "";
    const size_t end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class ReadmeTest : public HostTestFolder {
protected:
    void SetUp() override
    {
        HostTestFolder::SetUp();
        SetVariable("XDG_DATA_HOME", fFolder.c_str());
        fReadme = ReadText(std::string(KESTROVA_SOURCE_DIR) + "/README.md");
        ASSERT_FALSE(fReadme.empty());
    }

    int32 Run(const HostOptions& options, HostRunResult& result)
    {
        std::string error;
        const int32 status = RunHost(options, nullptr, result, error);
        EXPECT_EQ(kOK, status) << error;
        return status;
    }

    std::string fReadme;
};

} // namespace

TEST_F(ReadmeTest, TheDemoIsDescribedAsItsStatePlays)
{
    // As the README's command lists them: 4/4 at 120 BPM, four bars.
    HostOptions options = BundleRun("demo");
    options.tempo = 120.0;
    options.numerator = 4;
    options.denominator = 4;
    options.blockSize = 512;
    options.bars = 4;
    options.loadState = KESTROVA_DEMO_STATE;
    HostRunResult result;
    ASSERT_EQ(kOK, Run(options, result));
    constexpr int64 kBarSamples = 4 * 24000; // four quarter notes at 120 BPM and 48 kHz
    std::vector<std::vector<int32>> played(4);
    for (const CollectedEvent& event : result.events) {
        if (event.event.type != vst3::Event::kNoteOnEvent || event.event.noteOn.velocity <= 0)
            continue;
        EXPECT_EQ(0, event.bus);
        const int64 bar = (event.sampleTime - result.playStartSample) / kBarSamples;
        ASSERT_GE(bar, 0);
        ASSERT_LT(bar, 4);
        played[size_t(bar)].push_back(event.event.noteOn.pitch);
    }
    for (const char* readme : {"/README.md", "/data/demo/README.md"}) {
        SCOPED_TRACE(readme);
        EXPECT_EQ(BarsOfPitches(ReadText(std::string(KESTROVA_SOURCE_DIR) + readme)), played);
    }
}

TEST_F(ReadmeTest, TheHostsUsageBlockIsWhatTheHostTakes)
{
    // The block: the indented lines after the section's heading.
    const std::string section = Section(fReadme, "## kestrova-host");
    ASSERT_FALSE(section.empty());
    std::string block;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) == 0)
            block += line + "\n";
        else if (!block.empty())
            break;
    }
    ASSERT_NE(std::string::npos, block.find("build/release/kestrova-host")) << block;

    // The same options as the host's own usage text (which adds --help).
    const std::regex kOption(R"(--[a-z][a-z-]*)");
    std::set<std::string> inReadme;
    for (std::sregex_iterator it(block.begin(), block.end(), kOption), end; it != end; ++it)
        inReadme.insert(it->str());
    std::set<std::string> inUsage;
    std::istringstream usage(HostUsage());
    for (std::string line; std::getline(usage, line);) {
        std::smatch match;
        if (line.rfind("  --", 0) == 0 && std::regex_search(line, match, kOption))
            inUsage.insert(match.str());
    }
    inUsage.erase("--help");
    EXPECT_EQ(inReadme, inUsage);

    // Each taken with the value the block shows (a file name standing for a file).
    const std::regex kItem(R"(\[(--[a-z][a-z-]*)(?: ([^\s\[\]]+))?)");
    const std::map<std::string, std::string> kValues = {{"F", fFolder + "/f"},
                                                        {"F.png", fFolder + "/f.png"},
                                                        {"N", "2"},
                                                        {"SECONDS", "1"},
                                                        {"X,Y", "1,2"}};
    int32 items = 0;
    for (std::sregex_iterator it(block.begin(), block.end(), kItem), end; it != end; ++it) {
        const std::string name = (*it)[1].str();
        std::string value = (*it)[2].str();
        if (value.rfind("--", 0) == 0)
            value.clear(); // "[--display [--click ...]]": a flag, then a nested item
        SCOPED_TRACE(name + " " + value);
        std::vector<std::string> arguments = {"kestrova-host", "K.vst3", name};
        if (!value.empty())
            arguments.push_back(kValues.count(value) != 0 ? kValues.at(value) : value);
        if (name == "--click" || name == "--hold")
            arguments.push_back("--display");
        if (name == "--unrewound-state") {
            arguments.push_back("--load-state");
            arguments.push_back(kValues.at("F"));
        }
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        HostOptions options;
        std::string error;
        EXPECT_EQ(kOK, ParseHostOptions(int(argv.size()), argv.data(), options, error)) << error;
        items++;
    }
    EXPECT_EQ(size_t(items), inReadme.size());
}

TEST_F(ReadmeTest, TheCommandsAreThereToRun)
{
    const std::string section = Section(fReadme, "## Commands");
    const std::regex kRow(R"(\n\| `([^`]+)` \|)");
    std::vector<std::string> commands;
    for (std::sregex_iterator it(section.begin(), section.end(), kRow), end; it != end; ++it)
        commands.push_back((*it)[1].str());
    EXPECT_EQ(commands, (std::vector<std::string>{"scripts/test", "bench/run", "scripts/run"}));
    commands.push_back("scripts/deps"); // named after the table
    EXPECT_NE(std::string::npos, section.find("`scripts/deps` alone installs"));
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(0, access((std::string(KESTROVA_SOURCE_DIR) + "/" + command).c_str(), X_OK));
    }
}

TEST_F(ReadmeTest, TheDemosSummaryNamesWhatItsRunsWrite)
{
    // The dry run's two runs, with the outputs moved into the test's folder.
    const os::ProgramResult dry =
        os::RunProgram({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + fFolder,
                        std::string(KESTROVA_SOURCE_DIR) + "/scripts/run", "--dry-run", "--midi",
                        fFolder + "/demo.mid", "--save-state", fFolder + "/demo.state",
                        "--screenshot", fFolder + "/demo.png"});
    ASSERT_TRUE(dry.started);
    ASSERT_EQ(0, dry.exitStatus) << dry.output;
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> written;
    bool listing = false;
    std::istringstream lines(dry.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("first ", 0) == 0 || line.rfind("second ", 0) == 0)
            runs.push_back(Unquote(line.substr(line.find(' ') + 1)));
        else if (line == "writing")
            listing = true;
        else if (listing && line.rfind("  ", 0) == 0)
            written.push_back(line.substr(2));
    }
    ASSERT_EQ(2u, runs.size()) << dry.output;
    ASSERT_EQ(4u, written.size()) << dry.output;
    for (const std::string& file : written)
        ASSERT_EQ(0u, file.rfind(fFolder + "/", 0)) << file;

    for (std::vector<std::string>& run : runs) {
        SCOPED_TRACE(run.size() > 0 ? run[0] : "");
        ASSERT_GE(run.size(), 2u);
        EXPECT_EQ("kestrova-host", std::filesystem::path(run[0]).filename().string());
        EXPECT_EQ("Kestrova.vst3", std::filesystem::path(run[1]).filename().string());
        run[1] = KESTROVA_BUNDLE; // the build's, not the release one's
        std::vector<const char*> argv;
        for (const std::string& argument : run)
            argv.push_back(argument.c_str());
        HostOptions options;
        std::string error;
        ASSERT_EQ(kOK, ParseHostOptions(int(argv.size()), argv.data(), options, error)) << error;
        HostRunResult result;
        ASSERT_EQ(kOK, Run(options, result));
    }
    for (const std::string& file : written) {
        SCOPED_TRACE(file);
        struct stat info;
        ASSERT_EQ(0, stat(file.c_str(), &info));
        EXPECT_GT(info.st_size, 0);
    }
    // And nothing else: the two runs wrote one file each but for the first one's picture and
    // state, the four the summary names.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fFolder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(4u, files);
}
