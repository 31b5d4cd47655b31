// TempFolder.h — a fresh folder under the system's temp folder, removed with its contents.
#pragma once

#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return fPath; }
    std::string Below(const char* name) const { return fPath + "/" + name; }
    // Writes `text` to the file `name` (folders must exist).
    void WriteFile(const char* name, const char* text) const;
    void MakeFolder(const char* name) const;

private:
    std::string fPath;
};
