// FakeProgram.h — a stand-in program on PATH for tests of code that runs desktop programs.
//
// The fake is a small sh script in a fresh folder that is put first on PATH while the
// object lives. It writes each argument it was given on a line of its own to a file, prints
// `output` and exits with `status`, so a test sees exactly what the program was handed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class FakeProgram {
public:
    FakeProgram(const char* name, int status, const std::string& output = std::string())
    {
        char pattern[] = "/tmp/kestrova-fake-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            fFolder = pattern;
        fArguments = fFolder + "/arguments";
        const std::string script = fFolder + "/" + name;
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << fArguments << ".part'\n"
            << "mv '" << fArguments << ".part' '" << fArguments << "'\n"
            << "printf '%s' '" << output << "'\n"
            << "exit " << status << "\n";
        out.close();
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        fOldPath = path != nullptr ? path : "";
        setenv("PATH", (fFolder + ":" + fOldPath).c_str(), 1);
    }
    ~FakeProgram()
    {
        setenv("PATH", fOldPath.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(fFolder, ignored);
    }
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    // The arguments of the last run, waiting up to `seconds` for a run that was not awaited.
    std::vector<std::string> Arguments(int seconds = 0) const
    {
        for (int i = 0; i < seconds * 100 && !std::filesystem::exists(fArguments); i++)
            usleep(10000);
        std::vector<std::string> arguments;
        std::ifstream in(fArguments);
        for (std::string line; std::getline(in, line);)
            arguments.push_back(line);
        return arguments;
    }

private:
    std::string fFolder;
    std::string fArguments;
    std::string fOldPath;
};
