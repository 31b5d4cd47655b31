// The opener: which targets are opened, how mail links are encoded and cut, and that every
// target reaches the opener as one argument of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Status.h"
#include "platform/shell/ShellOpener.h"
#include "tests/platform/FakeProgram.h"

namespace {

struct RecordingLauncher {
    RecordingLauncher()
    {
        SetShellLauncher([this](const std::vector<PString>& argv) {
            calls.emplace_back();
            for (const PString& arg : argv)
                calls.back().push_back(arg.String());
            return kOK;
        });
    }
    ~RecordingLauncher() { SetShellLauncher(nullptr); }
    std::vector<std::vector<std::string>> calls;
};

TEST(ShellOpenerTest, OnlyWebAndMailTargetsAreOpened)
{
    const struct {
        const char* target;
        ShellTarget kind;
    } cases[] = {
        {"https://example.org/a?b=c", ShellTarget::kWeb},
        {"HTTP://example.org", ShellTarget::kWeb},
        {"www.example.org", ShellTarget::kWeb},
        {"mailto:someone@example.org", ShellTarget::kMail},
        {"/usr/bin/xterm", ShellTarget::kRefused},
        {"file:///etc/passwd", ShellTarget::kRefused},
        {"javascript:alert(1)", ShellTarget::kRefused},
        {"", ShellTarget::kRefused},
    };
    RecordingLauncher launcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(ClassifyShellTarget(c.target), c.kind);
        EXPECT_EQ(OpenURL(c.target), c.kind == ShellTarget::kRefused ? kFailed : kOK);
    }
    ASSERT_EQ(launcher.calls.size(), 4u);
    EXPECT_EQ(launcher.calls[2], (std::vector<std::string>{"xdg-open", "https://www.example.org"}));
    EXPECT_EQ(ClassifyShellTarget(nullptr), ShellTarget::kRefused);
}

TEST(ShellOpenerTest, MailFieldsAreEncodedSoTheyCannotAddFields)
{
    RecordingLauncher launcher;
    EXPECT_EQ(OpenMailComposer("a@b.org", "Hi & bye", "x&attach=/etc/passwd; rm -rf ~"), kOK);
    ASSERT_EQ(launcher.calls.size(), 1u);
    ASSERT_EQ(launcher.calls[0].size(), 2u); // one argument, whatever the text holds
    EXPECT_EQ(launcher.calls[0][1], "mailto:a@b.org?subject=Hi%20%26%20bye&body=x%26attach%3D%2F"
                                    "etc%2Fpasswd%3B%20rm%20-rf%20~");
    EXPECT_EQ(OpenMailComposer("no address", nullptr, nullptr), kFailed);
}

TEST(ShellOpenerTest, LongMailLinksAreCutOutsideEscapes)
{
    const std::string prefix = "mailto:a@b.org?subject=&body=";
    for (size_t extra : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(extra);
        // Plain letters up to the limit, then one escape that straddles it or not.
        std::string body(size_t(kMaxMailLinkBytes) - prefix.size() - extra, 'x');
        body += " tail";
        const std::string link = ComposeMailLink("a@b.org", nullptr, body.c_str()).String();
        EXPECT_LE(link.size(), size_t(kMaxMailLinkBytes));
        EXPECT_EQ(link.find('%', link.size() >= 2 ? link.size() - 2 : 0), std::string::npos);
    }
    const std::string shortLink = ComposeMailLink("a@b.org", "s", "b").String();
    EXPECT_EQ(shortLink, "mailto:a@b.org?subject=s&body=b");
}

TEST(ShellOpenerTest, LocalFilesOpenAsEncodedFileLinksOfAbsolutePathsOnly)
{
    RecordingLauncher launcher;
    EXPECT_EQ(OpenLocalFile("/home/a b/Kestrova/Settings/x&y;$(id).html"), kOK);
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0],
              (std::vector<std::string>{
                  "xdg-open", "file:///home/a%20b/Kestrova/Settings/x%26y%3B%24%28id%29.html"}));
    for (const char* refused : {"Settings/x.html", "", "-x.html"})
        EXPECT_EQ(OpenLocalFile(refused), kFailed) << refused;
    EXPECT_EQ(OpenLocalFile(nullptr), kFailed);
    EXPECT_EQ(launcher.calls.size(), 1u);
}

} // namespace

TEST(ShellOpenerTest, TheDesktopOpenerGetsTheTargetAsItsOneArgument)
{
    FakeProgram opener("xdg-open", 0);
    const char* target = "https://example.org/?q=$(touch /tmp/x);`id` \"quoted\"";
    ASSERT_EQ(OpenURL(target), kOK);
    EXPECT_EQ(opener.Arguments(10), std::vector<std::string>{target});
}
