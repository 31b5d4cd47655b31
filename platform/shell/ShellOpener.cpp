// Opening links and mail. The checks stand in front of the opener: a target must be a URL of
// a scheme we mean to open, or an absolute path, and may hold no control byte, so that no
// record or setting can make xdg-open read an option ("-...") or run a handler we did not
// intend. Mail fields are percent-encoded into one mailto URL.

#include "platform/shell/ShellOpener.h"

#include <atomic>
#include <cstring>

#include "framework/PString.h"
#include "framework/Status.h"
#include "platform/os/Process.h"

namespace {

std::atomic<ShellOpener*> sOpener{nullptr};

ShellOpener& CurrentOpener()
{
    static DesktopShellOpener sDesktop;
    ShellOpener* opener = sOpener.load(std::memory_order_acquire);
    return opener != nullptr ? *opener : sDesktop;
}

bool HasScheme(const char* target, const char* scheme)
{
    const size_t length = std::strlen(scheme);
    return CompareNoCaseN(target, scheme, int32(length)) == 0;
}

// Unreserved characters (RFC 3986) stay; `keep` adds a few more.
void AppendEncoded(PString& out, const char* text, const char* keep)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
        const unsigned char c = *p;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || (keep != nullptr && std::strchr(keep, c) != nullptr);
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

} // namespace

ShellOpener::~ShellOpener() = default;

bool IsOpenableTarget(const char* target)
{
    if (target == nullptr || *target == '\0')
        return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(target); *p != 0; p++) {
        if (*p < 0x20 || *p == 0x7F)
            return false;
    }
    if (target[0] == '/')
        return true;
    for (const char* scheme : {"http://", "https://", "mailto:", "file://"}) {
        if (HasScheme(target, scheme) && target[std::strlen(scheme)] != '\0')
            return true;
    }
    return false;
}

PString BuildMailtoURL(const char* address, const char* subject, const char* body)
{
    PString url("mailto:");
    if (address != nullptr)
        AppendEncoded(url, address, "@+");
    const char* separator = "?";
    if (subject != nullptr && *subject != '\0') {
        url += separator;
        url += "subject=";
        AppendEncoded(url, subject, nullptr);
        separator = "&";
    }
    if (body != nullptr && *body != '\0') {
        url += separator;
        url += "body=";
        AppendEncoded(url, body, nullptr);
    }
    return url;
}

int32 OpenURL(const char* url)
{
    if (!IsOpenableTarget(url))
        return kFailed;
    return CurrentOpener().Open(url);
}

int32 OpenMail(const char* address, const char* subject, const char* body)
{
    if (address == nullptr || *address == '\0')
        return kFailed;
    const PString url = BuildMailtoURL(address, subject, body);
    return OpenURL(url.String());
}

ShellOpener* SetShellOpener(ShellOpener* opener)
{
    return sOpener.exchange(opener, std::memory_order_acq_rel);
}

int32 DesktopShellOpener::Open(const char* target)
{
    if (!IsOpenableTarget(target))
        return kFailed;
    return os::StartProgram({"xdg-open", target}) ? kOK : kFailed;
}

int32 RecordingShellOpener::Open(const char* target)
{
    PString copy;
    copy.SetTo(target);                        // the caller's text may not outlive the call
    std::lock_guard guard(fMutex);
    fTargets.push_back(copy);
    return fResult;
}

std::vector<PString> RecordingShellOpener::Targets() const
{
    std::lock_guard guard(fMutex);
    return fTargets;
}

void RecordingShellOpener::SetResult(int32 result)
{
    std::lock_guard guard(fMutex);
    fResult = result;
}
