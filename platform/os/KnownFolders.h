// KnownFolders.h — the folders the framework keeps its files in, by their Windows names.
//
// Paths come back absolute, without a trailing '/'. None of these creates the folder.
#pragma once

#include <string>

namespace os {

std::string HomeFolder(); // $HOME, else the password database's entry
// The XDG documents folder (XDG_DOCUMENTS_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, which
// defaults to ~/.config), else ~/Documents.
std::string DocumentsFolder();
// Windows' shared "Public Documents": the XDG data home, $XDG_DATA_HOME or ~/.local/share.
std::string PublicDocumentsFolder();
std::string TempFolder(); // $TMPDIR, else /tmp

// The folder a user-dirs.dirs text assigns to `key` (KEY="$HOME/path" or KEY="/path", the
// last assignment winning), or empty when it assigns none. `home` stands for $HOME.
std::string FindUserDir(const std::string& text, const char* key, const std::string& home);

} // namespace os
