// ShellOpener.h — opening web pages, mail and files with the desktop's opener (xdg-open).
//
// Link texts and mail fields come from records, settings and the user; each reaches the
// opener as one argument of its own, never through a shell, and only targets that name a
// web page, a mail or a file are opened at all. The window layer registers the desktop
// opener at start-up; tests register a RecordingShellOpener. Without a registration the
// desktop opener is used.
#pragma once

#include <mutex>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"

class ShellOpener {
public:
    virtual ~ShellOpener();
    // Hands a checked target (see IsOpenableTarget) to the opener: kOK when it was started.
    virtual int32 Open(const char* target) = 0;
};

// http:, https:, mailto: and file: URLs (scheme case ignored) and absolute paths; nothing
// with a control byte in it.
bool IsOpenableTarget(const char* target);
// "mailto:" and the address, with "?subject=" and "&body=" when given. Letters, digits,
// "-._~" (and '@' and '+' in the address) stay; every other byte is percent-encoded.
PString BuildMailtoURL(const char* address, const char* subject, const char* body);

// Through the registered opener. kFailed for a target IsOpenableTarget refuses.
int32 OpenURL(const char* url);
int32 OpenMail(const char* address, const char* subject, const char* body);

// Borrowed: the opener must outlive its registration. Null goes back to the desktop opener.
// Returns the opener registered before.
ShellOpener* SetShellOpener(ShellOpener* opener);

// Runs xdg-open with the target as its one argument, without waiting for it.
class DesktopShellOpener : public ShellOpener {
public:
    int32 Open(const char* target) override;
};

// Keeps every target it is handed and opens nothing. Thread-safe.
class RecordingShellOpener : public ShellOpener {
public:
    int32 Open(const char* target) override;
    std::vector<PString> Targets() const;
    void SetResult(int32 result);              // what Open answers; kOK at first

private:
    mutable std::mutex fMutex;
    std::vector<PString> fTargets;
    int32 fResult = 0;
};
