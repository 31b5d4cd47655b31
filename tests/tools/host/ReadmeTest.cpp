// The README and the pages under docs/ read as a newcomer reads them, against the tree and the
// built programs: the README stays short and leads to every page; every path the pages name is
// in the tree; the layout table's classes are in their folders; every figure of the
// performance page names the benchmark program and rows that measure it and a peer beside
// them; the demo's pitches as both READMEs name them are what the demo state plays; every
// kestrova-host option the README and the host's manual list is one the host lists and takes
// with the value shown; the commands of the Commands table are there to run; and the files the
// demo's summary names are what scripts/run's two runs of kestrova-host write (its dry run gives
// the runs, which are then played here through the built module, offscreen).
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

const std::string kSource = KESTROVA_SOURCE_DIR;

// A page under docs/ by its name: Page("host") is docs/host.md.
std::string Page(const std::string& name)
{
    return ReadText(kSource + "/docs/" + name + ".md");
}

// The README and every page under docs/, each by its path in the tree.
std::map<std::string, std::string> AllPages()
{
    std::map<std::string, std::string> pages = {{"README.md", ReadText(kSource + "/README.md")}};
    for (const auto& entry : std::filesystem::directory_iterator(kSource + "/docs")) {
        if (entry.path().extension() == ".md")
            pages["docs/" + entry.path().filename().string()] = ReadText(entry.path().string());
    }
    return pages;
}

// The words of a text as `wc -w` counts them: runs of anything but blanks and line ends.
size_t Words(const std::string& text)
{
    std::istringstream words(text);
    size_t count = 0;
    for (std::string word; words >> word;)
        count++;
    return count;
}

// What a text sets as code: the spans between backticks, and each line of an indented block
// (trimmed).
std::vector<std::string> CodeSpans(const std::string& text)
{
    std::vector<std::string> spans;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) == 0 && line.find('`') == std::string::npos)
            spans.push_back(line.substr(line.find_first_not_of(' ')));
    }
    for (size_t start = text.find('`'); start != std::string::npos;) {
        const size_t end = text.find('`', start + 1);
        if (end == std::string::npos)
            break;
        spans.push_back(text.substr(start + 1, end - start - 1));
        start = text.find('`', end + 1);
    }
    return spans;
}

// The body rows of the tables of a text, each as its cells, trimmed (header and rule rows left
// out).
std::vector<std::vector<std::string>> TableRows(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    const auto isRule = [](const std::string& line) {
        return line.rfind("| ---", 0) == 0 || line.rfind("|---", 0) == 0;
    };
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        if (line.rfind("|", 0) != 0 || isRule(line) ||
            (i + 1 < lines.size() && isRule(lines[i + 1])))
            continue;
        std::vector<std::string> cells;
        std::istringstream parts(line.substr(1));
        for (std::string cell; std::getline(parts, cell, '|');) {
            const size_t first = cell.find_first_not_of(' ');
            const size_t last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        rows.push_back(cells);
    }
    return rows;
}

// The names between backticks in a table cell.
std::vector<std::string> Backticked(const std::string& cell)
{
    std::vector<std::string> names;
    const std::regex kName(R"(`([^`]+)`)");
    for (std::sregex_iterator it(cell.begin(), cell.end(), kName), end; it != end; ++it)
        names.push_back((*it)[1].str());
    return names;
}

// The options a usage text lists: "--name" wherever it stands.
std::set<std::string> OptionsIn(const std::string& text)
{
    const std::regex kOption(R"(--[a-z][a-z-]*)");
    std::set<std::string> options;
    for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it)
        options.insert(it->str());
    return options;
}

// The options kestrova-host's own usage text lists, one a line (--help among them).
std::set<std::string> HostUsageOptions()
{
    std::set<std::string> options;
    std::istringstream usage(HostUsage());
    const std::regex kOption(R"(--[a-z][a-z-]*)");
    for (std::string line; std::getline(usage, line);) {
        std::smatch match;
        if (line.rfind("  --", 0) == 0 && std::regex_search(line, match, kOption))
            options.insert(match.str());
    }
    return options;
}

// Whether a source file or header in `folder` (or below it) declares `name` as a class, struct
// or namespace, or is named after it.
bool DeclaredIn(const std::string& folder, const std::string& name)
{
    const std::regex kDeclared("(class|struct|namespace) " + name + R"(\b)");
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(kSource + "/" + folder)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        if (entry.path().stem() == name || std::regex_search(ReadText(entry.path()), kDeclared))
            return true;
    }
    return false;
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

TEST_F(ReadmeTest, TheReadmeIsShortAndLeadsToEveryPage)
{
    // A newcomer reads it in five minutes.
    EXPECT_LT(Words(fReadme), 1500u);

    // Every page under docs/ is named where the README sends the reader on, and every page
    // any of them names is there.
    const std::string readOn = Section(fReadme, "## Read on");
    ASSERT_FALSE(readOn.empty());
    const std::map<std::string, std::string> pages = AllPages();
    EXPECT_GE(pages.size(), 5u); // the README and the four pages at least
    for (const auto& [path, text] : pages) {
        if (path != "README.md") {
            EXPECT_NE(std::string::npos, readOn.find("`" + path + "`")) << path;
        }
        const std::regex kPage(R"(docs/[A-Za-z0-9_-]+\.md)");
        for (std::sregex_iterator it(text.begin(), text.end(), kPage), end; it != end; ++it)
            EXPECT_EQ(1u, pages.count(it->str())) << path << " names " << it->str();
        // A link or a picture, "[text](target)", leads to a file beside the page.
        const std::regex kLink(R"(\]\(([^)#\s]+)\))");
        const std::filesystem::path folder =
            std::filesystem::path(kSource + "/" + path).parent_path();
        for (std::sregex_iterator it(text.begin(), text.end(), kLink), end; it != end; ++it)
            EXPECT_TRUE(std::filesystem::exists(folder / (*it)[1].str()))
                << path << " links " << (*it)[1].str();
    }
    EXPECT_NE(std::string::npos, fReadme.find("](docs/kestrova-demo.png)")); // the picture
}

TEST_F(ReadmeTest, EveryPathThePagesNameIsInTheTree)
{
    // A path is set as code and starts at a folder of the tree (build/ is what a build makes);
    // a benchmark program may be named by its source without ".cpp".
    int32 paths = 0;
    for (const auto& [page, text] : AllPages()) {
        for (const std::string& span : CodeSpans(text)) {
            std::string path = span.substr(0, span.find(' '));
            while (!path.empty() && std::string(",.;:)").find(path.back()) != std::string::npos)
                path.pop_back();
            const size_t slash = path.find('/');
            if (slash == std::string::npos || slash == 0 ||
                path.find_first_of("<>*$~[]{}\"'") != std::string::npos ||
                path.find("...") != std::string::npos)
                continue;
            const std::string top = path.substr(0, slash);
            if (top == "build" || !std::filesystem::is_directory(kSource + "/" + top))
                continue;
            EXPECT_TRUE(std::filesystem::exists(kSource + "/" + path) ||
                        std::filesystem::exists(kSource + "/" + path + ".cpp"))
                << page << " names " << path;
            paths++;
        }
    }
    EXPECT_GT(paths, 100); // the pages point at the files that keep each rule
}

TEST_F(ReadmeTest, TheLayoutTablesClassesAreInTheirFolders)
{
    const std::vector<std::vector<std::string>> rows = TableRows(Page("layout"));
    ASSERT_GE(rows.size(), 20u);
    std::set<std::string> folders;
    for (const std::vector<std::string>& row : rows) {
        ASSERT_EQ(3u, row.size()) << row[0];
        std::vector<std::string> names = Backticked(row[0]);
        folders.insert(names.begin(), names.end());
        for (const std::string& name : Backticked(row[2])) {
            bool found = false;
            for (const std::string& folder : names)
                found = found || DeclaredIn(folder, name);
            EXPECT_TRUE(found) << name << " in " << row[0];
        }
    }
    // Every library folder of the tree has its row (or its parent's).
    for (const char* top : {"framework", "music", "database", "phrase", "song", "generators",
                            "variations", "plugin", "ui", "editor", "platform", "tools"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kSource + "/" + top)) {
            if (!entry.is_directory() || !std::filesystem::exists(entry.path() / "CMakeLists.txt"))
                continue;
            const std::string folder =
                std::string(top) + "/" + entry.path().filename().string() + "/";
            EXPECT_TRUE(folders.count(folder) != 0 || folders.count(std::string(top) + "/") != 0)
                << folder;
        }
    }
}

TEST_F(ReadmeTest, EveryFigureNamesTheBenchmarkThatMeasuresIt)
{
    // A row: what, the figure, the program with the rows that give the figure, the peer beside
    // them in the same program.
    const std::string page = Page("performance");
    const std::vector<std::vector<std::string>> rows = TableRows(page);
    ASSERT_GE(rows.size(), 8u);
    const std::regex kProgram(R"(bench_([a-z]+)_([A-Za-z]+))");
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(row[0]);
        ASSERT_EQ(4u, row.size());
        EXPECT_NE(std::string::npos, row[1].find_first_of("0123456789")) << row[1];
        std::smatch program;
        ASSERT_TRUE(std::regex_search(row[2], program, kProgram)) << row[2];
        const std::string source =
            ReadText(kSource + "/bench/" + program[1].str() + "/" + program[2].str() + ".cpp");
        ASSERT_FALSE(source.empty()) << program.str();
        for (const size_t column : {size_t(2), size_t(3)}) {
            const std::vector<std::string> names = Backticked(row[column]);
            EXPECT_FALSE(names.empty() && column == 3) << "no peer";
            for (const std::string& name : names) {
                if (name == program.str())
                    continue;
                // "Instances/16" or "Roll/CreateNote": its last part that is not a number.
                std::string part;
                std::istringstream parts(name);
                for (std::string piece; std::getline(parts, piece, '/');) {
                    if (piece.find_first_not_of("0123456789") != std::string::npos)
                        part = piece;
                }
                EXPECT_NE(std::string::npos, source.find(part)) << name << " in " << program.str();
            }
        }
    }
    // The command that runs one program alone.
    EXPECT_NE(std::string::npos, page.find("cmake --build build/release --target bench_"));
}

TEST_F(ReadmeTest, TheHostsOptionsAreWhatTheHostTakes)
{
    // Three lists: the README's table, the manual's usage block and the manual's table.
    const std::string host = Page("host");
    ASSERT_FALSE(host.empty());
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> lists;
    const auto tableOf = [](const std::string& section) {
        std::vector<std::pair<std::string, std::string>> items;
        for (const std::vector<std::string>& row : TableRows(section)) {
            const std::vector<std::string> names = Backticked(row[0]);
            if (names.empty() || names[0].rfind("--", 0) != 0)
                continue;
            const size_t blank = names[0].find(' ');
            items.emplace_back(names[0].substr(0, blank),
                               blank == std::string::npos ? "" : names[0].substr(blank + 1));
        }
        return items;
    };
    lists["README.md table"] = tableOf(Section(fReadme, "## kestrova-host"));
    lists["docs/host.md table"] = tableOf(Section(host, "## Options"));
    std::string block; // the first indented lines of the manual
    std::istringstream lines(host);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) == 0)
            block += line + "\n";
        else if (!block.empty())
            break;
    }
    ASSERT_NE(std::string::npos, block.find("build/release/kestrova-host")) << block;
    const std::regex kItem(R"(\[(--[a-z][a-z-]*)(?: ([^\s\[\]]+))?)");
    for (std::sregex_iterator it(block.begin(), block.end(), kItem), end; it != end; ++it) {
        std::string value = (*it)[2].str();
        if (value.rfind("--", 0) == 0)
            value.clear(); // "[--display [--click ...]]": a flag, then a nested item
        lists["docs/host.md usage"].emplace_back((*it)[1].str(), value);
    }

    std::set<std::string> inUsage = HostUsageOptions();
    inUsage.erase("--help");
    // Each list holds the same options as the host's own usage text, each taken with the
    // value shown (a placeholder standing for a value the option takes).
    const std::map<std::string, std::string> kValues = {{"F", fFolder + "/f"},
                                                        {"F.png", fFolder + "/f.png"},
                                                        {"FILE", fFolder + "/f"},
                                                        {"N", "2"},
                                                        {"SECONDS", "1"},
                                                        {"X,Y", "1,2"},
                                                        {"BPM", "100"},
                                                        {"N/D", "3/4"},
                                                        {"BAR", "2"},
                                                        {"A-B", "3-5"},
                                                        {"HZ", "44100"}};
    for (const auto& [where, items] : lists) {
        SCOPED_TRACE(where);
        std::set<std::string> listed;
        for (const auto& [name, shown] : items) {
            listed.insert(name);
            if (name == "--help")
                continue;
            SCOPED_TRACE(name + " " + shown);
            std::vector<std::string> arguments = {"kestrova-host", "K.vst3", name};
            if (!shown.empty())
                arguments.push_back(kValues.count(shown) != 0 ? kValues.at(shown) : shown);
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
            EXPECT_EQ(kOK, ParseHostOptions(int(argv.size()), argv.data(), options, error))
                << error;
        }
        EXPECT_EQ(items.size(), listed.size()) << "an option listed twice";
        listed.erase("--help");
        EXPECT_EQ(listed, inUsage);
    }

    // And no option named anywhere in the README or the manual is one that neither the host
    // nor scripts/run takes (a benchmark's options go to the benchmark).
    const os::ProgramResult run =
        os::RunProgram({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + fFolder,
                        kSource + "/scripts/run", "--help"});
    ASSERT_TRUE(run.started);
    ASSERT_EQ(0, run.exitStatus) << run.output;
    std::set<std::string> taken = HostUsageOptions();
    const std::set<std::string> runOptions = OptionsIn(run.output);
    taken.insert(runOptions.begin(), runOptions.end());
    for (const std::string& text : {fReadme, host}) {
        for (const std::string& span : CodeSpans(text)) {
            if (span.rfind("bench/", 0) == 0)
                continue;
            for (const std::string& option : OptionsIn(span))
                EXPECT_EQ(1u, taken.count(option)) << option << " in " << span;
        }
    }
}

TEST_F(ReadmeTest, TheCommandsAreThereToRun)
{
    const std::string section = Section(fReadme, "## Commands");
    const std::regex kRow(R"(\n\| `([^`]+)` \|)");
    std::vector<std::string> commands;
    for (std::sregex_iterator it(section.begin(), section.end(), kRow), end; it != end; ++it)
        commands.push_back((*it)[1].str());
    EXPECT_EQ(commands, (std::vector<std::string>{"scripts/run", "scripts/test", "bench/run"}));
    commands.push_back("scripts/deps"); // named after the table
    EXPECT_NE(std::string::npos, section.find("`scripts/deps` alone installs"));
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(0, access((kSource + "/" + command).c_str(), X_OK));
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
