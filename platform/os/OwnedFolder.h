// OwnedFolder.h — a private folder of one process (or one instance in it) for files it hands
// to others, such as a dragged file: made like MakePrivateFolder (mode 0700, a name nobody
// has), marked in use while its owner lives, and removed with its files when the owner is
// done. A folder whose owner ended without removing it is a leftover that the next owner's
// sweep removes; a folder in use, another user's, or anything not made here is never touched.
#pragma once

#include <string>

#include "framework/Types.h"

namespace os {

class OwnedFolder {
public:
    OwnedFolder() = default;
    ~OwnedFolder(); // Remove
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;

    // Makes the folder `prefix` + six characters in `base` (empty: the runtime folder, else
    // the temp folder) and marks it in use. 0, or -1 (nothing made). A folder made before is
    // removed first.
    int32 Make(const char* prefix, const std::string& base = std::string());
    bool IsMade() const { return !fPath.empty(); }
    const std::string& Path() const { return fPath; } // empty when none is made
    // Removes what the folder holds (files, links, empty folders) and the folder; what cannot
    // be removed stays. Nothing when none is made.
    void Remove();

    // Removes the leftovers in `base` (empty: as Make): folders named `prefix` + six letters
    // or digits, not links, of this user, mode 0700, holding no folder, whose mark no living
    // owner holds (an unmarked one, as a mark is made right after its folder, only once it is
    // a minute old). How many were removed.
    static int32 RemoveLeftovers(const char* prefix, const std::string& base = std::string());

    static constexpr const char* kMarkName = ".in-use"; // locked by the owner while it lives

private:
    std::string fPath;
    int fMark = -1; // the mark, open and locked while the folder is ours
};

} // namespace os
