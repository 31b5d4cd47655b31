// kestrova-layout: where the editor lays out what a run of kestrova-host is to click. Opens
// the editor in this process, offscreen at the size a host opens it at (the view's own), and
// prints one "X,Y" line per target, in order, for --click; the size goes to standard error.
//
//   kestrova-layout [--load-state FILE] TARGET...
//
// Targets as EditorLayout.h names them ("option:Rhythm Gen.", "element:generate melody",
// "undo", ...). The data folder is XDG_DATA_HOME's, as for the module.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "tools/host/HostRun.h"
#include "tools/layout/EditorLayout.h"

namespace {

void PrintUsage(FILE* to)
{
    std::fprintf(to, "usage: kestrova-layout [--load-state FILE] TARGET...\n"
                     "Opens the editor offscreen at the size a host opens it at and prints one\n"
                     "X,Y line per target (for kestrova-host --click). Targets:\n"
                     "  tab:LABEL        a main tab (\"Kestrova\", \"Settings\", \"Support\")\n"
                     "  option:CAPTION   an option tab (\"Rhythm\", \"Melody\", ...), shown\n"
                     "                   for the targets after it\n"
                     "  element:NAME     the first element of that name\n"
                     "  undo, redo       the toolbar's undo and redo buttons\n"
                     "  preview          the toolbar's Preview button\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    EditorLayoutRequest request;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--load-state") == 0 && i + 1 < argc) {
            if (ReadWholeFile(argv[++i], request.state) != kOK || request.state.empty()) {
                std::fprintf(stderr, "kestrova-layout: cannot read the state %s\n", argv[i]);
                return 1;
            }
            continue;
        }
        if (std::strncmp(argv[i], "--", 2) == 0) {
            PrintUsage(stderr);
            return 2;
        }
        request.targets.push_back(argv[i]);
    }
    if (request.targets.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    EditorLayoutAnswer answer;
    std::string error;
    if (LocateEditorTargets(request, answer, error) != kOK) {
        std::fprintf(stderr, "kestrova-layout: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "kestrova-layout: the editor opens at %d x %d\n", answer.width,
                 answer.height);
    for (const HostClick& click : answer.clicks)
        std::printf("%d,%d\n", click.x, click.y);
    return 0;
}
