// HostTestFolder.h — the fixture of the host's tests: a temporary folder of the test's own,
// removed when the test ends, the environment variables the test changes (the plug-in's
// data folder, the display), put back as they were, so no test leaves anything to the next,
// and the options of a run the tests start from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host/HostOptions.h"

class HostTestFolder : public testing::Test {
protected:
    void SetUp() override;    // makes fFolder
    void TearDown() override; // puts the variables back, removes fFolder

    // Sets `name` to `value` (null: unsets it) until the test ends.
    void SetVariable(const char* name, const char* value);
    // A run of the built bundle at 96 BPM in 3/4, in blocks of 256, writing fFolder/`name`.mid.
    HostOptions BundleRun(const std::string& name) const;

    std::string fFolder;

private:
    struct Saved {
        std::string name;
        bool wasSet;
        std::string value;
    };
    std::vector<Saved> fSaved; // first change of each variable first
};
