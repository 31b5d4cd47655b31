// kestrova-host: loads a VST3 bundle as a workstation does, plays a transport through it
// and writes what it sends on its MIDI output buses to a MIDI file.
#include <cstdio>
#include <string>

#include "framework/Status.h"
#include "tools/host/HostOptions.h"
#include "tools/host/HostRun.h"

int main(int argc, char** argv)
{
    HostOptions options;
    std::string error;
    if (ParseHostOptions(argc, argv, options, error) != kOK) {
        std::fprintf(stderr, "kestrova-host: %s\n\n%s", error.c_str(), HostUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(HostUsage(), stdout);
        return 0;
    }
    HostRunResult result;
    if (RunHost(options, stdout, result, error) != kOK) {
        std::fprintf(stderr, "kestrova-host: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
