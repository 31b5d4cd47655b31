// KnownFolders.h — the folders the framework keeps its files in, by their Windows names.
//
// Paths come back absolute, without a trailing '/'. None of these but MakePrivateFolder
// creates the folder.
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
// The user's runtime folder, $XDG_RUNTIME_DIR, when it is an absolute folder of the user's own
// that nobody else may enter; else empty.
std::string RuntimeFolder();
// Makes a new folder only the user may enter (mode 0700), named `prefix` and six characters
// no other folder there has, in `base` (empty: the runtime folder, else the temp folder).
// Its path, or empty when none could be made. Unlike the others, this one creates.
std::string MakePrivateFolder(const char* prefix, const std::string& base = std::string());

// The folder a user-dirs.dirs text assigns to `key` (KEY="$HOME/path" or KEY="/path", the
// last assignment winning), or empty when it assigns none. `home` stands for $HOME.
std::string FindUserDir(const std::string& text, const char* key, const std::string& home);

} // namespace os
