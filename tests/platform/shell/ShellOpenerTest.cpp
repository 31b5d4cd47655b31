// Which links are opened, how mail becomes one mailto URL, and that the desktop opener hands
// the target over as one argument.

#include "platform/shell/ShellOpener.h"

#include <gtest/gtest.h>

#include "framework/Status.h"
#include "tests/platform/FakeProgram.h"

namespace {

// Registers a recording opener for the test's lifetime.
class RecordingScope {
public:
    RecordingScope() { fPrevious = SetShellOpener(&fOpener); }
    ~RecordingScope() { SetShellOpener(fPrevious); }
    RecordingShellOpener& Opener() { return fOpener; }

private:
    RecordingShellOpener fOpener;
    ShellOpener* fPrevious = nullptr;
};

} // namespace

TEST(ShellOpenerTest, OpensOnlyWebPagesMailFilesAndAbsolutePaths)
{
    const struct {
        const char* target;
        bool openable;
    } cases[] = {
        {"https://example.org/help", true},  {"HTTP://example.org", true},
        {"mailto:someone@example.org", true}, {"file:///tmp/a.mid", true},
        {"/home/user/Phrase.mid", true},     {"https://", false},
        {"--help", false},                   {"-x https://example.org", false},
        {"javascript:alert(1)", false},      {"relative/path.mid", false},
        {"https://example.org/\nsecond", false}, {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target != nullptr ? c.target : "(null)");
        EXPECT_EQ(IsOpenableTarget(c.target), c.openable);
    }
}

TEST(ShellOpenerTest, MailFieldsArePercentEncodedIntoOneURL)
{
    const struct {
        const char* address;
        const char* subject;
        const char* body;
        const char* url;
    } cases[] = {
        {"help@example.org", nullptr, nullptr, "mailto:help@example.org"},
        {"a+b@example.org", "Hi there", nullptr, "mailto:a+b@example.org?subject=Hi%20there"},
        {"x@example.org", "", "Line 1\nLine 2 & more",
         "mailto:x@example.org?body=Line%201%0ALine%202%20%26%20more"},
        {"x@example.org?cc=evil@example.org", "S", "B",
         "mailto:x@example.org%3Fcc%3Devil@example.org?subject=S&body=B"},
        {"x@example.org", "K\xC3\xA9y", nullptr, "mailto:x@example.org?subject=K%C3%A9y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_STREQ(BuildMailtoURL(c.address, c.subject, c.body).String(), c.url);
    }
}

TEST(ShellOpenerTest, RefusedTargetsNeverReachTheOpener)
{
    RecordingScope scope;
    EXPECT_EQ(OpenURL("https://example.org/a b"), kOK);
    EXPECT_EQ(OpenURL("--version"), kFailed);
    EXPECT_EQ(OpenMail("", "subject", "body"), kFailed);
    EXPECT_EQ(OpenMail("help@example.org", "Bug", nullptr), kOK);
    const std::vector<PString> targets = scope.Opener().Targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_STREQ(targets[0].String(), "https://example.org/a b");
    EXPECT_STREQ(targets[1].String(), "mailto:help@example.org?subject=Bug");
}

TEST(ShellOpenerTest, TheDesktopOpenerGetsTheTargetAsItsOneArgument)
{
    FakeProgram opener("xdg-open", 0);
    DesktopShellOpener desktop;
    const char* target = "https://example.org/?q=$(touch /tmp/x);`id` \"quoted\"";
    ASSERT_EQ(desktop.Open(target), kOK);
    EXPECT_EQ(opener.Arguments(10), std::vector<std::string>{target});
    EXPECT_EQ(desktop.Open("-h"), kFailed);
}
