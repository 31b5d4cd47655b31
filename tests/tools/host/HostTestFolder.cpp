// The host tests' fixture. Variables go back in the reverse order of their first change.
#include "HostTestFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

void HostTestFolder::SetUp()
{
    char folder[] = "/tmp/kestrova-host-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    fFolder = folder;
}

void HostTestFolder::TearDown()
{
    for (auto saved = fSaved.rbegin(); saved != fSaved.rend(); ++saved) {
        if (saved->wasSet)
            setenv(saved->name.c_str(), saved->value.c_str(), 1);
        else
            unsetenv(saved->name.c_str());
    }
    fSaved.clear();
    std::error_code error;
    if (!fFolder.empty())
        std::filesystem::remove_all(fFolder, error);
}

void HostTestFolder::SetVariable(const char* name, const char* value)
{
    bool saved = false;
    for (const Saved& entry : fSaved)
        saved = saved || entry.name == name;
    if (!saved) {
        const char* previous = std::getenv(name);
        fSaved.push_back({name, previous != nullptr, previous != nullptr ? previous : ""});
    }
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

HostOptions HostTestFolder::BundleRun(const std::string& name) const
{
    HostOptions options;
    options.bundle = KESTROVA_BUNDLE;
    options.tempo = 96.0;
    options.numerator = 3;
    options.denominator = 4;
    options.blockSize = 256;
    options.midiFile = fFolder + "/" + name + ".mid";
    return options;
}
