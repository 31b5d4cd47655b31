// ShellOpener.h — opening a web page, a new mail message or a file of our own in the user's
// programs.
//
// Links come from captions and record files, so they are outside input: only web addresses
// (http, https, or a bare "www." name) and mail addresses are opened through OpenURL, each
// handed to the desktop's opener as one argument of its own (never through a shell), and mail
// fields are percent-encoded so a subject or body cannot add fields of its own. Files are
// opened only through OpenLocalFile, which callers use for files they wrote themselves. Any
// thread; the opener is started and not waited for.
#pragma once

#include <functional>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"

// The longest mail link handed on; a longer one is cut (never inside an escape).
constexpr int32 kMaxMailLinkBytes = 2020;

enum class ShellTarget : int32 {
    kWeb,     // http: or https:
    kMail,    // mailto:
    kRefused, // anything else: files, programs, other schemes
};

// What a target is; a bare "www." name counts as a web address.
ShellTarget ClassifyShellTarget(const char* target);
// "mailto:" + the address, then "?subject=...&body=..." with every byte outside the
// unreserved set percent-encoded (the address keeps "@"), cut after kMaxMailLinkBytes.
PString ComposeMailLink(const char* address, const char* subject, const char* body);

// kOK once the opener was started; kFailed for a refused target or when it could not start.
int32 OpenURL(const char* url);
int32 OpenMailComposer(const char* address, const char* subject, const char* body);
// A file of our own shown in the user's program for it (a page we wrote, opened in the web
// browser): "file://" + the absolute path with every byte outside the unreserved set and '/'
// percent-encoded. kFailed for a path that is not absolute.
PString ComposeFileLink(const char* path);
int32 OpenLocalFile(const char* path);

// The program start behind both: argv[0] is the program. Tests put a recorder here; empty
// goes back to starting "xdg-open" with posix_spawnp. Returns kOK or kFailed.
using ShellLauncher = std::function<int32(const std::vector<PString>& argv)>;
void SetShellLauncher(ShellLauncher launcher);
