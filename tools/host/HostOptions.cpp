// kestrova-host's command line: "--name value" or "--name=value", every value checked
// against the range a host can run with.
#include "tools/host/HostOptions.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "framework/Status.h"

namespace {

// Numbers are read strictly, as written in decimal: no blanks, no sign but a leading minus,
// no hexadecimal, no exponent, nothing after the number. " 120", "0x78" and "1e2" are refused
// where a reader of C's strtol or strtod would take them.
bool ParseInt(const std::string& text, int32 minimum, int32 maximum, int32& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    long parsed = 0;
    const std::from_chars_result result = std::from_chars(first, last, parsed, 10);
    if (text.empty() || result.ec != std::errc() || result.ptr != last || parsed < minimum ||
        parsed > maximum)
        return false;
    value = int32(parsed);
    return true;
}

bool ParseNumber(const std::string& text, double minimum, double maximum, double& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    double parsed = 0.0;
    const std::from_chars_result result =
        std::from_chars(first, last, parsed, std::chars_format::fixed);
    if (text.empty() || result.ec != std::errc() || result.ptr != last ||
        !(parsed >= minimum && parsed <= maximum))
        return false;
    value = parsed;
    return true;
}

// "a<separator>b" as two integers.
bool ParsePair(const std::string& text, char separator, int32 minimum, int32 maximum, int32& first,
               int32& second)
{
    const size_t at = text.find(separator);
    if (at == std::string::npos)
        return false;
    return ParseInt(text.substr(0, at), minimum, maximum, first) &&
           ParseInt(text.substr(at + 1), minimum, maximum, second);
}

} // namespace

int32 CheckHostTempo(double tempo, std::string& error)
{
    // A tempo event holds the microseconds of a quarter note in 24 bits.
    constexpr double kLongestQuarter = 0xFFFFFF;
    if (tempo > 0.0 && std::lround(60000000.0 / tempo) <= kLongestQuarter)
        return kOK;
    char text[160];
    std::snprintf(text, sizeof(text),
                  "a MIDI file cannot hold a tempo of %g BPM: its slowest is %.4f BPM (a quarter "
                  "note of %.0f microseconds)",
                  tempo, 60000000.0 / kLongestQuarter, kLongestQuarter);
    error = text;
    return kFailed;
}

const char* HostUsage()
{
    return "usage: kestrova-host BUNDLE.vst3 [options]\n"
           "\n"
           "Loads a VST3 bundle as a workstation does, runs its transport over audio blocks,\n"
           "and writes what the plug-in sends on its MIDI output buses to a MIDI file (one\n"
           "track per output bus).\n"
           "\n"
           "  --tempo BPM          tempo, 3.5763 to 999 (120)\n"
           "  --signature N/D      time signature (4/4)\n"
           "  --start BAR          bar the transport starts at, from 1 (1)\n"
           "  --loop A-B           loop from the start of bar A to the start of bar B (none)\n"
           "  --bars N             bars of playing time to run (8)\n"
           "  --block N            frames per block, 1 to 8192 (512)\n"
           "  --preroll N          split the first playing block as a workstation may: N\n"
           "                       frames ending at the start, then the rest of that block\n"
           "                       from the start, then whole blocks (none)\n"
           "  --ppq-grid N         report the musical position rounded to 1/N of a quarter\n"
           "                       note, as some workstations do (Ardour: 1920; exact)\n"
           "  --rate HZ            sample rate, 22050 to 384000 (48000)\n"
           "  --midi FILE          MIDI file to write (kestrova-host.mid)\n"
           "  --save-state FILE    save the plug-in's state after the run\n"
           "  --load-state FILE    restore a saved state before the run\n"
           "  --unrewound-state    with --load-state: hand the controller the stream the\n"
           "                       component read, left at its end, as Qtractor does\n"
           "  --list-events        print every event the plug-in sent\n"
           "  --screenshot FILE    save the editor's image as a PNG (with --display: the\n"
           "                       window as the X server shows it after the clicks)\n"
           "  --display            open the editor in an X11 window on $DISPLAY, embedded as\n"
           "                       a workstation embeds it (default: offscreen)\n"
           "  --click X,Y          a click at X,Y in the editor, before play; repeat for more,\n"
           "                       in order, each once the last one's handling has finished\n"
           "                       (needs --display)\n"
           "  --hold SECONDS       after the clicks, serve the editor until the host's window\n"
           "                       is asked to close, at most SECONDS (1 to 3600), for a\n"
           "                       program of your own to drive it (needs --display)\n"
           "  --no-editor          play without opening the editor (it then sends nothing)\n"
           "  --help               this text\n";
}

int32 ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error)
{
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i] != nullptr ? argv[i] : "";
        if (argument.rfind("--", 0) != 0) {
            if (!options.bundle.empty()) {
                error = "more than one bundle given: " + argument;
                return kFailed;
            }
            options.bundle = argument;
            continue;
        }
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        if (const size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        static const struct {
            const char* name;
            bool HostOptions::*flag;
        } kFlags[] = {
            {"--help", &HostOptions::help},
            {"--list-events", &HostOptions::listEvents},
            {"--no-editor", &HostOptions::noEditor},
            {"--display", &HostOptions::display},
            {"--unrewound-state", &HostOptions::unrewoundState},
        };
        bool isFlag = false;
        for (const auto& flag : kFlags) {
            if (name != flag.name)
                continue;
            if (hasValue) {
                error = name + " takes no value: " + argument;
                return kFailed;
            }
            options.*flag.flag = true;
            isFlag = true;
        }
        if (options.help)
            return kOK;
        if (isFlag)
            continue;
        static const char* const kValueOptions[] = {
            "--tempo",      "--signature", "--start",   "--loop",       "--bars",
            "--block",      "--rate",      "--midi",    "--save-state", "--load-state",
            "--screenshot", "--click",     "--preroll", "--ppq-grid",   "--hold",
        };
        bool known = false;
        for (const char* option : kValueOptions)
            known = known || name == option;
        if (!known) {
            error = "unknown option " + name;
            return kFailed;
        }
        if (!hasValue) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                error = name + " needs a value";
                return kFailed;
            }
            value = argv[++i];
        }
        bool ok = true;
        if (name == "--tempo") {
            ok = ParseNumber(value, 1.0, 999.0, options.tempo);
            if (ok && CheckHostTempo(options.tempo, error) != kOK)
                return kFailed;
        } else if (name == "--signature") {
            int32 numerator = 0;
            int32 denominator = 0;
            ok = ParsePair(value, '/', 1, 32, numerator, denominator) &&
                 (denominator & (denominator - 1)) == 0;
            if (ok) {
                options.numerator = numerator;
                options.denominator = denominator;
            }
        } else if (name == "--start") {
            ok = ParseInt(value, 1, 100000, options.startBar);
        } else if (name == "--loop") {
            int32 first = 0;
            int32 second = 0;
            ok = ParsePair(value, '-', 1, 100000, first, second) && first < second;
            if (ok) {
                options.loopStartBar = first;
                options.loopEndBar = second;
            }
        } else if (name == "--bars") {
            ok = ParseInt(value, 1, 10000, options.bars);
        } else if (name == "--block") {
            ok = ParseInt(value, 1, 8192, options.blockSize);
        } else if (name == "--preroll") {
            ok = ParseInt(value, 1, 8192, options.preroll);
        } else if (name == "--hold") {
            ok = ParseInt(value, 1, 3600, options.holdSeconds);
        } else if (name == "--ppq-grid") {
            ok = ParseInt(value, 1, 1000000, options.ppqGrid);
        } else if (name == "--rate") {
            ok = ParseNumber(value, 22050.0, 384000.0, options.sampleRate);
        } else if (name == "--midi") {
            ok = !value.empty();
            options.midiFile = value;
        } else if (name == "--save-state") {
            ok = !value.empty();
            options.saveState = value;
        } else if (name == "--screenshot") {
            ok = !value.empty();
            options.screenshot = value;
        } else if (name == "--click") {
            HostClick click{};
            ok = ParsePair(value, ',', 0, kLargestClickCoordinate, click.x, click.y);
            if (ok)
                options.clicks.push_back(click);
        } else { // --load-state
            ok = !value.empty();
            options.loadState = value;
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return kFailed;
        }
    }
    if (options.bundle.empty()) {
        error = "no bundle given";
        return kFailed;
    }
    // Clicks go to a real window, and a run that does not open the editor shows none. A
    // click does not open a window by itself: where the editor opens stays what --display
    // says, so a run never turns to the screen unasked.
    if (!options.clicks.empty() && !options.display) {
        error = "--click needs --display: clicks go to the editor in a real X11 window";
        return kFailed;
    }
    if (options.holdSeconds > 0 && !options.display) {
        error = "--hold needs --display: it holds the editor's real X11 window open";
        return kFailed;
    }
    if (options.unrewoundState && options.loadState.empty()) {
        error = "--unrewound-state needs --load-state: it says how a loaded state is handed on";
        return kFailed;
    }
    if (options.preroll > options.blockSize) {
        error = "--preroll cannot be longer than a block (--block)";
        return kFailed;
    }
    if (options.noEditor && options.display) {
        error = "--display and --no-editor do not go together: --no-editor opens no editor";
        return kFailed;
    }
    // A picture of the editor needs the editor open, and opening it makes the plug-in play.
    if (options.noEditor && !options.screenshot.empty()) {
        error = "--screenshot and --no-editor do not go together: --no-editor opens no editor";
        return kFailed;
    }
    return kOK;
}
