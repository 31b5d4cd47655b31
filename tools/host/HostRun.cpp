// A kestrova-host run. The transport plays for the bars asked, framed by a few idle blocks
// with the transport stopped (so a plug-in sees the start and the stop as edges), over
// blocks of the chosen size; every event the plug-in sends is kept with its bus and its
// sample, and the MIDI file times them from the first playing block.
#include "tools/host/HostRun.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostScreenshot.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "framework/Status.h"
#include "platform/os/Files.h"
#include "platform/os/ReplacingFile.h"
#include "platform/vst3/Base.h"
#include "tools/host/HostOutputFile.h"
#include "tools/host/HostTransport.h"
#include "tools/host/HostWindow.h"
#include "tools/host/MidiExport.h"

using namespace vst3;

namespace {

// With a null `out` nothing is printed. The callers here pass "%s" as the format, so a percent
// sign in the text itself would print as it stands.
void Print(FILE* out, const char* format, const char* text)
{
    if (out != nullptr)
        std::fprintf(out, format, text);
}

const char* MediaName(MediaType type)
{
    return type == kAudio ? "audio" : "event";
}

const char* DirectionName(BusDirection direction)
{
    return direction == kInput ? "input" : "output";
}

// Lists the module, its factory and classes, then the session's buses. It reads what the session
// gathered while opening, so RunHost calls it once PluginSession::Open has succeeded.
void PrintDescription(FILE* out, const PluginSession& session)
{
    if (out == nullptr)
        return;
    const ModuleLoader& loader = session.Loader();
    std::fprintf(out, "module   %s\n", loader.LibraryPath().c_str());
    if (loader.HasFactoryInfo()) {
        const FactoryDescription& factory = loader.FactoryInfo();
        std::fprintf(out, "factory  vendor \"%s\", url \"%s\", email \"%s\", flags 0x%X\n",
                     factory.vendor.c_str(), factory.url.c_str(), factory.email.c_str(),
                     uint32(factory.flags));
    }
    std::fprintf(out, "classes  %d\n", int(loader.Classes().size()));
    for (const ClassDescription& description : loader.Classes()) {
        // Room for a 16-byte class id as 32 hexadecimal digits and the closing zero.
        char cid[33];
        FormatUid(description.cid, cid);
        std::fprintf(
            out, "  %s \"%s\" [%s] version %s, %s, vendor \"%s\", sdk \"%s\", flags 0x%X\n", cid,
            description.name.c_str(), description.category.c_str(), description.version.c_str(),
            description.subCategories.c_str(), description.vendor.c_str(),
            description.sdkVersion.c_str(), description.classFlags);
    }
    std::fprintf(out, "buses    %d\n", int(session.Buses().size()));
    for (const BusDescription& bus : session.Buses()) {
        std::fprintf(out, "  %s %s %2d  \"%s\"  %d channel%s, %s%s\n", MediaName(bus.type),
                     DirectionName(bus.direction), bus.index, bus.name.c_str(), bus.channels,
                     bus.channels == 1 ? "" : "s", bus.busType == kMain ? "main" : "aux",
                     (bus.flags & BusInfo::kDefaultActive) ? ", active by default" : "");
    }
}

// Looks at folders alone and opens nothing. An empty path is an output not asked for and passes.
// For the MIDI file and the state, HostOutputs::Open later tries the place itself; the editor
// image gets just this check before its picture is saved.
int32 CheckOutputPath(const std::string& path, const char* what, std::string& error)
{
    if (path.empty())
        return kOK;
    if (os::IsFolder(path.c_str())) {
        error = std::string("cannot write the ") + what + " to " + path + ": it is a folder";
        return kFailed;
    }
    // For "run.mid" the folder is ".", for "/run.mid" it is "/", and for "out/run.mid" it is
    // "out".
    const std::string folder = FolderOf(path);
    if (!os::IsFolder(folder.c_str())) {
        error = std::string("cannot write the ") + what + " to " + path + ": there is no folder " +
                folder;
        return kFailed;
    }
    return kOK;
}

// Opens the editor for the run unless --no-editor says not to: offscreen, or in the host's
// window with --display.
int32 OpenEditorForRun(const HostOptions& options, const PluginSession& session, HostWindow& window,
                       HostEditor& editor, FILE* out, HostRunResult& result, std::string& error)
{
    if (options.noEditor)
        return kOK;
    if (!options.display) {
        if (editor.Open(session.Controller(), error) != kOK)
            return kFailed;
        if (out != nullptr)
            std::fprintf(out, "editor   opened offscreen for the run\n");
        return kOK;
    }
    if (editor.OpenInWindow(session.Controller(), window, error) != kOK)
        return kFailed;
    result.editorInWindow = true;
    result.editorEmbedded = window.IsClientEmbedded();
    // The size at opening, for the line below. ClickAndPicture reads it again after the clicks and
    // the hold, so the result ends with the later size.
    editor.Size(&result.editorWidth, &result.editorHeight);
    if (out != nullptr)
        std::fprintf(out, "editor   opened in an X11 window on %s (%d x %d, %s)\n",
                     window.DisplayName().c_str(), result.editorWidth, result.editorHeight,
                     result.editorEmbedded ? "embedded by XEmbed" : "a plain child window");
    return kOK;
}

// In the window, before play: the clicks in order, each once handled, then the picture.
int32 ClickAndPicture(const HostOptions& options, HostEditor& editor, FILE* out,
                      HostRunResult& result, std::string& error)
{
    // A closed or offscreen editor has nothing to click or hold here; the offscreen picture is
    // made by RunHost before the run's editor opens.
    if (!editor.IsInWindow())
        return kOK;
    if (editor.WaitUntilDrawn(error) != kOK)
        return kFailed;
    // Passed to Clicks to report each click as it is handled, so the count and the printed lines
    // tell how far the list got if a later click fails.
    const auto handled = [&](const HostClick& click) {
        result.clicksHandled++;
        if (out != nullptr)
            std::fprintf(out, "click    %d,%d handled\n", click.x, click.y);
    };
    if (!options.clicks.empty() && editor.Clicks(options.clicks, handled, error) != kOK)
        return kFailed;
    // The hold comes after the clicks and before the picture, so the saved image shows the editor
    // as the outside program left it.
    if (options.holdSeconds > 0) {
        // Whoever drives the editor now learns where it is from this line.
        if (out != nullptr) {
            std::fprintf(out,
                         "hold     window 0x%lx, editor 0x%lx: served until the window is "
                         "asked to close (at most %d s)\n",
                         (unsigned long)editor.WindowHandle(), (unsigned long)editor.ClientHandle(),
                         options.holdSeconds);
            // Output to a pipe or file is buffered in full; without the flush the window numbers
            // could sit in the buffer for the whole hold, and the program waiting for them would
            // not learn them in time.
            std::fflush(out);
        }
        // Both endings are normal: running out of time is reported, not treated as a failure, and
        // the run goes on to the picture and to play.
        const bool asked = editor.Hold(options.holdSeconds) == kOK;
        if (out != nullptr)
            std::fprintf(out, "hold     ended: %s\n",
                         asked ? "the window was asked to close" : "the time ran out");
    }
    editor.Size(&result.editorWidth, &result.editorHeight);
    if (options.screenshot.empty())
        return kOK;
    if (editor.SaveWindowImage(options.screenshot, error) != kOK)
        return kFailed;
    if (out != nullptr)
        std::fprintf(out, "editor   image of the window saved to %s\n", options.screenshot.c_str());
    return kOK;
}

// Why a run wrote empty bus tracks.
void PrintSilenceNote(const HostOptions& options, FILE* out)
{
    if (options.noEditor)
        Print(out, "%s",
              "note     no MIDI was sent: Kestrova sends MIDI only once its editor has been\n"
              "         opened, and --no-editor kept it closed. The MIDI file holds the\n"
              "         conductor track and one empty track per output bus.\n");
    else
        Print(out, "%s",
              "note     no MIDI was sent: the plug-in's phrase holds no notes (a new document\n"
              "         is empty; --load-state gives it one). The MIDI file holds the conductor\n"
              "         track and one empty track per output bus.\n");
}

} // namespace

// Whether two output paths name one file: the same path, or one file by two names.
bool SameFile(const std::string& first, const std::string& second)
{
    // An empty path stands for an output not asked for, so two empty ones do not count as one
    // file.
    if (first.empty() || second.empty())
        return false;
    // Comparing full paths also catches two spellings of a file that does not exist yet, such as
    // "a.mid" and "./a.mid", for which the stat test below has nothing to compare.
    if (os::FullPath(first.c_str()) == os::FullPath(second.c_str()))
        return true;
    struct stat a {
    }, b{};
    // Device and inode together identify a file, so hard links and symbolic links to one file are
    // found too. If either path cannot be examined, the two count as different.
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Runs before any output is opened or the plug-in loaded. A --save-state equal to --load-state is
// let through: RunHost reads the old state in full before it writes the new one at the end.
int32 CheckOutputPaths(const HostOptions& options, std::string& error)
{
    // One output would overwrite the other at the end of the run.
    if (SameFile(options.midiFile, options.saveState)) {
        error = "--midi and --save-state name the same file (" + options.saveState + ")";
        return kFailed;
    }
    if (const int32 status = CheckOutputPath(options.midiFile, "MIDI file", error); status != kOK)
        return status;
    if (const int32 status = CheckOutputPath(options.screenshot, "editor image", error);
        status != kOK)
        return status;
    return CheckOutputPath(options.saveState, "state", error);
}

// The shortest text that reads back as the same double, whatever the locale: 48000.0 gives "48000"
// and 44100.5 gives "44100.5". to_chars writes no closing zero, so the string is cut at
// result.ptr.
std::string FormatNumber(double value)
{
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

// `bytes` is replaced on success alone; after a failure it still holds what the caller had. An
// empty file is no failure and gives an empty vector.
int32 ReadWholeFile(const std::string& path, std::vector<uint8>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return kFailed;
    std::vector<uint8> read;
    uint8 block[65536];
    size_t count = 0;
    while ((count = std::fread(block, 1, sizeof(block), file)) > 0)
        read.insert(read.end(), block, block + count);
    // fread returns 0 both at the end of the file and on an error, so the error flag has to be
    // asked, and before fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return kFailed;
    bytes = std::move(read);
    return kOK;
}

// Uses the same replacing write as HostOutputFile::Write for plain files, but reports no reason;
// wording the error is left to the caller.
int32 WriteWholeFile(const std::string& path, const std::vector<uint8>& bytes)
{
    return os::WriteFileReplacing(path.c_str(), bytes.data(), int32(bytes.size())) == 0 ? kOK
                                                                                        : kFailed;
}

// Checks paths and tempo, opens the outputs, loads the plug-in and its state, opens the editor,
// plays, then saves the state and the MIDI file. The first step that fails ends the run with its
// reason in `error`; `result` then holds what was gathered so far. A null `out` runs silently.
int32 RunHost(const HostOptions& options, FILE* out, HostRunResult& result, std::string& error)
{
    // Events and counts are added to `result` during the run, so one used before must start empty.
    result = HostRunResult();
    if (CheckOutputPaths(options, error) != kOK || CheckHostTempo(options.tempo, error) != kOK)
        return kFailed;
    HostOutputs outputs; // opened before anything loads or plays
    if (outputs.Open(options, error) != kOK)
        return kFailed;
    HostWindow window; // outlives the editor, whose window lies inside it
    if (options.display &&
        window.Connect(std::getenv("DISPLAY"), !options.clicks.empty(), error) != kOK)
        return kFailed;
    PluginSession session;
    if (session.Open(options.bundle) != kOK) {
        error = session.Error();
        return kFailed;
    }
    PrintDescription(out, session);

    // Loaded before the picture, the editor and Start, so that all of them meet the plug-in with
    // this state.
    if (!options.loadState.empty()) {
        std::vector<uint8> state;
        if (ReadWholeFile(options.loadState, state) != kOK) {
            error = "cannot read the state file " + options.loadState;
            return kFailed;
        }
        const PluginSession::ControllerStream controller =
            options.unrewoundState ? PluginSession::ControllerStream::kUnrewound
                                   : PluginSession::ControllerStream::kRewound;
        if (session.LoadState(state, controller) != kOK) {
            error = session.Error() + " from " + options.loadState;
            return kFailed;
        }
        if (out != nullptr)
            std::fprintf(out, "state    loaded %d bytes from %s\n", int(state.size()),
                         options.loadState.c_str());
    }

    // Without a window the picture is taken here, before the run's own editor opens. With
    // --display, ClickAndPicture takes it from the window after the clicks.
    if (!options.screenshot.empty() && !options.display) {
        if (SaveEditorScreenshot(session.Controller(), options.screenshot, error) != kOK)
            return kFailed;
        if (out != nullptr)
            std::fprintf(out, "editor   image saved to %s\n", options.screenshot.c_str());
    }

    // Declared after the window and the session, so on an early return it is destroyed before both
    // of them, whose window and controller it uses.
    HostEditor editor;
    if (OpenEditorForRun(options, session, window, editor, out, result, error) != kOK)
        return kFailed;

    // The block size given here is the largest that `run` below asks for in one call; keep the two
    // in step.
    if (session.Start(options.sampleRate, options.blockSize) != kOK) {
        error = session.Error();
        return kFailed;
    }
    TransportSettings settings;
    settings.tempo = options.tempo;
    settings.numerator = options.numerator;
    settings.denominator = options.denominator;
    settings.startBar = options.startBar;
    settings.loopStartBar = options.loopStartBar;
    settings.loopEndBar = options.loopEndBar;
    settings.sampleRate = options.sampleRate;
    settings.ppqGrid = options.ppqGrid;
    HostTransport transport(settings);
    // Rounded once for the whole length, so no error builds up bar by bar. With the defaults, 8
    // bars of 4 quarters at 24000 samples a quarter make 768000 samples, or 1500 blocks of 512.
    const int64 playSamples = int64(
        std::llround(options.bars * transport.QuartersPerBar() * transport.SamplesPerQuarter()));

    // Cuts a stretch into blocks, the last one shorter if need be: 1000 samples at 512 become 512
    // and 488. The transport moves on by the same frames the plug-in processes; giving them
    // different lengths would let the reported position drift from the samples.
    auto run = [&](int64 samples, bool playing) {
        while (samples > 0) {
            const int32 frames = samples < options.blockSize ? int32(samples) : options.blockSize;
            const ProcessContext context = transport.NextBlock(frames, playing);
            session.Process(frames, &context, &result.events);
            editor.ServeOnce(); // in a window, the editor is ours to serve between blocks
            samples -= frames;
            result.blocks++;
        }
    };
    // Widened to int64 before multiplying, so a large block size cannot overflow int32.
    run(int64(kIdleBlocks) * options.blockSize, false);
    editor.Settle();
    // Clicks, hold and picture happen with the transport stopped, between the idle blocks and the
    // first playing one, so their duration takes nothing from the playing time.
    if (ClickAndPicture(options, editor, out, result, error) != kOK)
        return kFailed;

    if (out != nullptr) {
        std::fprintf(out, "play     %.3f BPM, %d/%d, from bar %d", options.tempo, options.numerator,
                     options.denominator, options.startBar);
        if (transport.IsLooping())
            std::fprintf(out, ", loop bars %d-%d", options.loopStartBar, options.loopEndBar);
        if (options.preroll > 0)
            std::fprintf(out, ", first block split %d + %d", options.preroll,
                         options.blockSize - options.preroll);
        std::fprintf(out, ", %d bars (%lld samples) at %s Hz in blocks of %d\n", options.bars,
                     (long long)playSamples, FormatNumber(options.sampleRate).c_str(),
                     options.blockSize);
    }
    // What is still to play after the start; the preroll frames come on top of it and are not
    // taken off.
    int64 toPlay = playSamples;
    // With blocks of 512 and a preroll of 100, the plug-in gets 100 frames up to the start, then
    // 412 from it, then whole blocks. Of 768000 samples 767588 are left for those: 1499 whole
    // blocks and a last one of 100.
    if (options.preroll > 0) {
        // One block ending at the start, then the rest of that cycle from the start.
        transport.MoveBack(options.preroll);
        const ProcessContext context = transport.NextBlock(options.preroll, true);
        session.Process(options.preroll, &context, &result.events);
        result.blocks++;
        const int32 rest = options.blockSize - options.preroll;
        // Taken after the preroll block, so the MIDI file's time counts from the start bar and not
        // from the frames before it.
        result.playStartSample = session.SamplesProcessed();
        // A preroll as long as a block fills the whole cycle and leaves no rest to play.
        if (rest > 0) {
            // A very short run may have less to play than the rest of the cycle; the smaller
            // number keeps toPlay from going below zero.
            const int64 frames = rest < toPlay ? rest : toPlay;
            run(frames, true);
            toPlay -= frames;
        }
    } else {
        result.playStartSample = session.SamplesProcessed();
    }
    run(toPlay, true);
    result.playedSamples = playSamples;
    // The plug-in sees the transport stop in these blocks, and what it sends then, such as the
    // ends of held notes, is still collected.
    run(int64(kIdleBlocks) * options.blockSize, false);
    session.Stop();
    editor.Close(); // before the state is saved, as a user closes the window first

    // The state is taken after play and the clicks, so it holds what they changed. It is written
    // before the MIDI file; if saving it fails, the run ends with the old MIDI file untouched.
    if (!options.saveState.empty()) {
        std::vector<uint8> state;
        if (session.SaveState(state) != kOK) {
            error = "cannot save the state to " + options.saveState;
            return kFailed;
        }
        if (outputs.state.Write(state, error) != kOK)
            return kFailed;
        if (out != nullptr)
            std::fprintf(out, "state    saved %d bytes to %s\n", int(state.size()),
                         options.saveState.c_str());
    }

    MidiExportSettings exportSettings;
    exportSettings.tempo = options.tempo;
    exportSettings.numerator = options.numerator;
    exportSettings.denominator = options.denominator;
    exportSettings.sampleRate = options.sampleRate;
    // Both ends are counted in the session's processed samples, the same count that gave
    // playStartSample, so idle blocks and preroll lie outside the range.
    exportSettings.startSample = result.playStartSample;
    exportSettings.endSample = result.playStartSample + playSamples;
    // The order of the names matters: an event's bus number is used as the index into
    // eventsPerBus, and the summary pairs each count with the name at the same place.
    for (const BusDescription& bus : session.BusesOf(kEvent, kOutput))
        exportSettings.busNames.push_back(bus.name);
    result.eventsPerBus.assign(exportSettings.busNames.size(), 0);
    for (const CollectedEvent& collected : result.events) {
        // The bus number comes from the plug-in. One that matches no event output bus is left out
        // of the counts, though the event stays in result.events.
        if (collected.bus >= 0 && size_t(collected.bus) < result.eventsPerBus.size())
            result.eventsPerBus[size_t(collected.bus)]++;
        if (options.listEvents && out != nullptr) {
            uint8 status = 0, data1 = 0, data2 = 0;
            // An event that EventToMidi cannot turn into MIDI bytes is listed by its type number
            // instead.
            if (EventToMidi(collected.event, status, data1, data2))
                std::fprintf(out, "  event sample %lld bus %d: %02X %02X %02X\n",
                             (long long)collected.sampleTime, collected.bus, status, data1, data2);
            else
                std::fprintf(out, "  event sample %lld bus %d: type %u\n",
                             (long long)collected.sampleTime, collected.bus,
                             unsigned(collected.event.type));
        }
    }
    std::vector<uint8> midi;
    // The whole file is built in memory first, so a failure here leaves the file on disk as it
    // was.
    if (BuildMidiExport(result.events, exportSettings, midi) != kOK) {
        error = "cannot write " + options.midiFile;
        return kFailed;
    }
    if (outputs.midi.Write(midi, error) != kOK)
        return kFailed;

    if (out != nullptr) {
        std::fprintf(out, "events   %d in %lld blocks\n", int(result.events.size()),
                     (long long)result.blocks);
        // Buses that sent nothing are left out of the summary, though they have their track in the
        // file.
        for (size_t bus = 0; bus < result.eventsPerBus.size(); bus++) {
            if (result.eventsPerBus[bus] > 0)
                std::fprintf(out, "  %-24s %d\n", exportSettings.busNames[bus].c_str(),
                             result.eventsPerBus[bus]);
        }
        if (result.events.empty())
            PrintSilenceNote(options, out);
        // One track per event output bus plus the conductor track: 16 buses make 17 tracks.
        std::fprintf(out, "midi     %s (format 1, %d tracks, 960 ticks per quarter note)\n",
                     options.midiFile.c_str(), int(exportSettings.busNames.size()) + 1);
    }
    session.Close();
    return kOK;
}
