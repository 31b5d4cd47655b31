// The opener. Nothing here builds a command line: the target is one argv entry of
// xdg-open, started through os::StartProgram (no shell, none of the host's descriptors, the
// child collected when it ends). Mail links are composed with every field percent-encoded.
#include "platform/shell/ShellOpener.h"

#include <cstring>
#include <mutex>
#include <string>

#include "framework/Status.h"
#include "platform/os/Process.h"

namespace {

std::mutex sLauncherMutex;
ShellLauncher sLauncher; // sLauncherMutex

bool StartsWithNoCase(const char* text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return std::strlen(text) >= n && CompareNoCaseN(text, prefix, int32(n)) == 0;
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// `keep` is the one reserved byte left as it is ('@' in an address, '/' in a path), or 0.
void AppendEncoded(PString& out, const char* text, char keep)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
        if (IsUnreserved(*c) || (keep != 0 && *c == static_cast<unsigned char>(keep))) {
            out += char(*c);
        } else {
            out += '%';
            out += kHex[*c >> 4];
            out += kHex[*c & 0xF];
        }
    }
}

// No descriptor of the host reaches the opener, and the child is collected when it ends
// (os::StartProgram).
int32 SpawnOpener(const std::vector<PString>& argv)
{
    std::vector<std::string> arguments;
    for (const PString& arg : argv)
        arguments.emplace_back(arg.String());
    return os::StartProgram(arguments) ? kOK : kFailed;
}

int32 Launch(const char* target)
{
    ShellLauncher launcher;
    {
        std::lock_guard<std::mutex> guard(sLauncherMutex);
        launcher = sLauncher;
    }
    std::vector<PString> argv(2);
    argv[0].SetTo("xdg-open");
    argv[1].SetTo(target);
    return launcher ? launcher(argv) : SpawnOpener(argv);
}

} // namespace

ShellTarget ClassifyShellTarget(const char* target)
{
    if (target == nullptr)
        return ShellTarget::kRefused;
    if (StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://") ||
        StartsWithNoCase(target, "www."))
        return ShellTarget::kWeb;
    if (StartsWithNoCase(target, "mailto:"))
        return ShellTarget::kMail;
    return ShellTarget::kRefused;
}

PString ComposeMailLink(const char* address, const char* subject, const char* body)
{
    PString link;
    link.SetTo("mailto:");
    AppendEncoded(link, address != nullptr ? address : "", '@');
    link += "?subject=";
    AppendEncoded(link, subject != nullptr ? subject : "", 0);
    link += "&body=";
    AppendEncoded(link, body != nullptr ? body : "", 0);
    const char* text = link.String();
    int32 length = int32(std::strlen(text));
    if (length <= kMaxMailLinkBytes)
        return link;
    length = kMaxMailLinkBytes;
    // Never keep half an escape.
    if (text[length - 1] == '%')
        length -= 1;
    else if (length >= 2 && text[length - 2] == '%')
        length -= 2;
    PString cut;
    cut.SetTo(text, length);
    return cut;
}

int32 OpenURL(const char* url)
{
    switch (ClassifyShellTarget(url)) {
    case ShellTarget::kWeb: {
        if (StartsWithNoCase(url, "www.")) {
            PString full;
            full.SetTo("https://");
            full += url;
            return Launch(full.String());
        }
        return Launch(url);
    }
    case ShellTarget::kMail:
        return Launch(url);
    default:
        return kFailed;
    }
}

int32 OpenMailComposer(const char* address, const char* subject, const char* body)
{
    if (address == nullptr || std::strchr(address, '@') == nullptr)
        return kFailed;
    return Launch(ComposeMailLink(address, subject, body).String());
}

PString ComposeFileLink(const char* path)
{
    PString link;
    link.SetTo("file://");
    AppendEncoded(link, path != nullptr ? path : "", '/');
    return link;
}

int32 OpenLocalFile(const char* path)
{
    if (path == nullptr || path[0] != '/')
        return kFailed;
    return Launch(ComposeFileLink(path).String());
}

void SetShellLauncher(ShellLauncher launcher)
{
    std::lock_guard<std::mutex> guard(sLauncherMutex);
    sLauncher = std::move(launcher);
}
