// The update check: version texts and their order, the reply parser on untrusted replies,
// the request it makes (or does not make), when the automatic check runs, and what each
// result shows on the Support tab.
#include <gtest/gtest.h>

#include <string>

#include "editor/app/UpdateCheck.h"
#include "platform/net/HttpsClient.h"
#include "ui/core/UIKeyboard.h"

namespace {

// Joins the six fields in the order major, minor, patch, build, beta, beta number, so one string
// comparison checks a whole version and a failure prints both in full. std::to_string turns a
// byte-sized field into digits, where streaming it could print a character.
std::string Text(const version_info& v)
{
    return std::to_string(v.major) + "," + std::to_string(v.minor) + "," + std::to_string(v.patch) +
           "," + std::to_string(v.build) + "," + std::to_string(v.beta) + "," +
           std::to_string(v.betaNumber);
}

// Hands the pointer on as it is, null included, because one row of the parsing table relies on a
// null text reaching ParseVersion.
version_info Parsed(const char* text)
{
    version_info info;
    ParseVersion(text, &info);
    return info;
}

// Passes the length from the string itself, so a reply with NUL bytes inside reaches the parser
// whole instead of ending at the first one.
int32 Parse(const std::string& reply, PString* version)
{
    return ParseUpdateReply(reply.data(), int32(reply.size()), version);
}

TEST(UpdateCheckTest, ParseVersionReadsNumbersAndBetaMarks)
{
    const struct {
        const char* text;
        const char* fields;
    } cases[] = {
        {"1.5.0", "1,5,0,0,0,0"},
        {"1.6.0b2", "1,6,0,0,1,2"},
        {"1.6.0 Beta 2", "1,6,0,0,1,2"},
        {"1.6.0 BETA, build 14", "1,6,0,0,1,14"}, // the first digits after "Be"
        {"1.6.0 beta 2", "1,6,0,0,1,0"},          // "b": only digits right after it
        {"1.6.0 B2", "1,6,0,0,0,0"},              // "B" without "e" marks nothing
        {"2.0.1.7", "2,0,1,7,0,0"},
        {"1.5", "1,5,0,0,0,0"},
        {"300.257.0", "44,1,0,0,0,0"}, // one byte each: modulo 256
        {"1.5.0b300", "1,5,0,0,1,44"},
        {"x1.5", "0,0,0,0,0,0"},
        {"", "0,0,0,0,0,0"},
        {nullptr, "0,0,0,0,0,0"},
    };
    for (const auto& c : cases) {
        // The null row needs a label of its own here; the parser below still gets the null itself.
        SCOPED_TRACE(c.text != nullptr ? c.text : "null");
        EXPECT_EQ(Text(Parsed(c.text)), c.fields);
    }
}

TEST(UpdateCheckTest, NewerFollowsNumbersThenBetasThenTheBuild)
{
    // clang-format off
    const struct {
        const char* found;
        const char* own;
        bool newer;
    } cases[] = {
        {"1.5.1",   "1.5.0",   true},
        {"1.5.0",   "1.5.0",   false},
        {"1.4.9",   "1.5.0",   false},
        {"2.0.0",   "1.9.9",   true},
        {"1.6.0b1", "1.5.0",   true},  // the numbers decide before the beta marks
        {"1.5.0b3", "1.5.0",   false}, // a beta is older than its release
        {"1.5.0",   "1.5.0b3", true},  // and the release newer than an own beta
        {"1.5.0b4", "1.5.0b3", true},
        {"1.5.0b3", "1.5.0b3", false},
        {"1.5.0b2", "1.5.0b3", false},
        {"1.5.0.0", "1.5.0",   false}, // builds count against 1
        {"1.5.0.1", "1.5.0",   false},
        {"1.5.0.2", "1.5.0",   true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.found) + " against " + c.own);
        // The found version goes first and the own version second. The relation is not symmetric,
        // so swapped arguments would turn "1.5.1" against "1.5.0" from true to false.
        EXPECT_EQ(IsNewerVersion(Parsed(c.found), Parsed(c.own)), c.newer);
    }
}

// The parser is given no version to compare with, so these results depend on the program's own:
// they hold while 1.5.1 is newer than it and 1.5.0 is not. Raising the program's version beyond
// that means new numbers in these rows.
TEST(UpdateCheckTest, ReplyNamesANewerVersionAfterTheMarker)
{
    const struct {
        // A std::string rather than a plain pointer, because one reply starts with NUL bytes. Its
        // explicit length is 2 NULs + 16 characters of marker + 5 of version = 23; without it the
        // string would end up empty.
        std::string reply;
        // 1 is a newer version, 0 a version that is not newer, and -1 a reply in which no version
        // was found.
        int32 result;
        const char* version; // handed out with 1; otherwise the old text stays
    } cases[] = {
        {"<html>Latest version: 1.5.1<br>\r\n</html>", 1, "1.5.1"},
        {"latest version: 1.5.1", 1, "1.5.1"},
        {"Latest version: 1.5.0<br>", 0, nullptr},
        {"Latest version: 1.5.0b3", 0, nullptr},
        {"Latest version: 1.4.2 Latest version: 9.0.0", 0, nullptr}, // the first marker
        {"no version here", -1, nullptr},
        {"Latest Version: 2.0.0", -1, nullptr}, // marker is exact
        {"Latest version:1.6.0", -1, nullptr},
        {"", -1, nullptr},
        {"Latest version: 1.6.0 more", 1, "1.6.0"},
        {"Latest version: 1.6.0\nmore", 1, "1.6.0"},
        {"Latest version: 1.6.0\rmore", 1, "1.6.0"},
        {"Latest version: 1.6.0", 1, "1.6.0"},
        {std::string("\0\0Latest version: 1.6.0", 23), 1, "1.6.0"}, // NULs before it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Starts with a known text, so that a parser which writes to it on 0 or -1 is noticed.
        PString version("old");
        EXPECT_EQ(Parse(c.reply, &version), c.result);
        EXPECT_STREQ(version.String(), c.version != nullptr ? c.version : "old");
    }
}

// A version text must hold something usable and be at most 32 characters long. One of 33 is
// refused outright, not shortened to fit. Both lengths are tried with the reply ending there and
// with a tag following, so the limit applies to the text before the terminator and not to the rest
// of the reply.
TEST(UpdateCheckTest, AMalformedVersionTextGivesNoInformation)
{
    // 6 characters in front and 26 of filler make 32. The leading 9.0.0 is high enough to count as
    // newer, so the accepted rows give 1 and not 0.
    const std::string longest = "9.0.0-" + std::string(26, 'x'); // 32 characters
    const struct {
        std::string reply;
        int32 result;
    } cases[] = {
        {"Latest version: ", -1},
        {"Latest version: <br>", -1},
        {"Latest version: beta", -1},
        {"Latest version: " + longest, 1},
        {"Latest version: " + longest + "<br>", 1},
        {"Latest version: " + longest + "x", -1},
        {"Latest version: " + longest + "x<br>", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        PString version;
        EXPECT_EQ(Parse(c.reply, &version), c.result);
    }
}

// Characters are replaced one for one, so the text keeps its length. Square brackets become round
// ones, and each byte that is not printable ASCII becomes a question mark: the tab and the escape
// byte give one each, and the two bytes of a UTF-8 letter give two. A tab is replaced and does not
// end the version, unlike a space or a line break.
TEST(UpdateCheckTest, TheVersionHandedOutIsPlainPrintableText)
{
    const struct {
        std::string reply;
        const char* version;
    } cases[] = {
        {"Latest version: 9.0[b]x[/b]", "9.0(b)x(/b)"}, // no markup
        {"Latest version: 9.0['DL!!']", "9.0('DL!!')"}, // no icons
        {"Latest version: 9.0\tx\x1B[2J", "9.0?x?(2J"}, // no control bytes
        {"Latest version: 9.0\xC3\xA4", "9.0??"},
        {std::string("Latest version: 9.0\0tail", 24), "9.0"}, // a NUL ends it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        PString version;
        EXPECT_EQ(Parse(c.reply, &version), 1);
        EXPECT_STREQ(version.String(), c.version);
    }
}

// The length rules, not the terminating NUL. The marker takes 16 characters, so a length of 19
// leaves "1.5", which reads as 1.5.0 and is not newer, while 21 takes in the whole "1.5.1".
TEST(UpdateCheckTest, ParsingStopsAtTheGivenLength)
{
    const char reply[] = "Latest version: 1.5.1";
    PString version;
    EXPECT_EQ(ParseUpdateReply(reply, 10, &version), -1); // the marker lies past the end
    EXPECT_EQ(ParseUpdateReply(reply, 19, &version), 0);  // "1.5" is all it sees
    EXPECT_EQ(ParseUpdateReply(reply, 21, &version), 1);
    // A null reply and a negative length both count as no information, even when the other
    // argument is usable.
    EXPECT_EQ(ParseUpdateReply(nullptr, 10, &version), -1);
    EXPECT_EQ(ParseUpdateReply(reply, -1, &version), -1);
}

// The two timeouts differ from each other and are unusual numbers, so the request test notices if
// they are swapped or replaced by defaults.
SupportSettings WithHost(const char* host)
{
    SupportSettings settings;
    settings.updateHost = host;
    settings.caFile = "/trust/test.pem";
    settings.connectTimeoutMs = 1234;
    settings.totalTimeoutMs = 5678;
    return settings;
}

// Result, status and body are set independently, which lets a test pair a failed transfer with a
// body that would otherwise parse as a newer version.
HttpsReply Reply(HttpsResult result, int32 status, const char* body)
{
    HttpsReply reply;
    reply.result = result;
    reply.status = status;
    reply.body = body;
    return reply;
}

// The setting must be a bare host name. A path, a port, a user part, a scheme, a space or an empty
// text each stops the check before the client is asked.
TEST(UpdateCheckTest, NoValidHostMeansNoRequest)
{
    const char* hosts[] = {"",
                           "updates.example.org/evil",
                           "updates.example.org:80",
                           "user@updates.example.org",
                           "http://updates.example.org",
                           "up dates.example.org"};
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        FakeHttpsClient client;
        // The prepared reply would succeed and name a newer version, so a request that slipped
        // through would show up as a result other than -1.
        client.SetReply(Reply(HttpsResult::kOK, 200, "Latest version: 9.0.0"));
        PString reply("untouched");
        EXPECT_EQ(FetchUpdateInfo(&reply, "a=0&b=1", WithHost(host), client), -1);
        EXPECT_STREQ(reply.String(), "untouched");
        PString version;
        EXPECT_EQ(CheckForUpdate(&version, WithHost(host), client), -1);
        // Looked at after both calls, so it covers the plain fetch as well as the whole check.
        EXPECT_TRUE(client.Requests().empty());
    }
    EXPECT_TRUE(SupportSettings().updateHost.IsEmpty()); // nothing built in
    EXPECT_TRUE(SupportSettings().downloadPage.IsEmpty());
    EXPECT_TRUE(SupportSettings().userGuidePage.IsEmpty());
    EXPECT_TRUE(SupportSettings().forumPage.IsEmpty());
    EXPECT_TRUE(SupportSettings().mailAddress.IsEmpty());
}

TEST(UpdateCheckTest, TheRequestIsAFixedPathOnTheConfiguredHost)
{
    FakeHttpsClient client;
    client.SetReply(Reply(HttpsResult::kOK, 200, "Latest version: 1.6.0<br>"));
    PString version;
    EXPECT_EQ(CheckForUpdate(&version, WithHost("updates.example.org"), client), 1);
    EXPECT_STREQ(version.String(), "1.6.0");
    const std::vector<HttpsRequest> requests = client.Requests();
    // Must stop the test on failure, since indexing an empty list below would be undefined.
    ASSERT_EQ(requests.size(), 1u);
    const HttpsRequest& request = requests[0];
    EXPECT_STREQ(request.host.String(), "updates.example.org");
    EXPECT_EQ(request.port, 443);
    const std::string path = request.pathAndQuery.String();
    const std::string fixed = "/kestrovaupdatewin.php?a=0&b=";
    // rfind with position 0 tests for a prefix. It has to be an ASSERT: with a shorter path the
    // substr below would throw.
    ASSERT_EQ(path.rfind(fixed, 0), 0u);
    const std::string b = path.substr(fixed.size());
    // Checked separately because the digit search that follows also finds nothing wrong with an
    // empty text.
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(b.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_STREQ(request.caFile.String(), "/trust/test.pem");
    EXPECT_EQ(request.connectTimeoutMs, 1234);
    EXPECT_EQ(request.totalTimeoutMs, 5678);
    EXPECT_GT(request.maxReplyBytes, 0);
    EXPECT_LE(request.maxReplyBytes, kMaxUpdateReplyBytes);
}

// The transfer result alone decides whether the body is read. Each failure here carries a body
// naming 9.0.0, and neither the reply nor the version text may pick it up.
TEST(UpdateCheckTest, AFailedFetchIsNoInformationNeverAVersion)
{
    const HttpsResult failures[] = {
        HttpsResult::kRefused,  HttpsResult::kConnectFailed, HttpsResult::kTlsFailed,
        HttpsResult::kTimedOut, HttpsResult::kHttpStatus,    HttpsResult::kPartialReply,
        HttpsResult::kTooLarge, HttpsResult::kCancelled,     HttpsResult::kFailed,
    };
    for (HttpsResult failure : failures) {
        // A scoped enum does not convert to a number by itself, so the trace needs the cast.
        SCOPED_TRACE(int(failure));
        FakeHttpsClient client;
        client.SetReply(Reply(failure, 404, "Latest version: 9.0.0"));
        PString reply("untouched");
        EXPECT_EQ(FetchUpdateInfo(&reply, nullptr, WithHost("updates.example.org"), client), -1);
        EXPECT_STREQ(reply.String(), "untouched");
        PString version("old");
        EXPECT_EQ(CheckForUpdate(&version, WithHost("updates.example.org"), client), -1);
        EXPECT_STREQ(version.String(), "old");
    }
    FakeHttpsClient client;
    client.SetReply(Reply(HttpsResult::kOK, 200, ""));
    PString reply("untouched");
    // An empty body is still a successful fetch: it gives 0 and clears the caller's text, where a
    // failure gives -1 and leaves the text alone.
    EXPECT_EQ(FetchUpdateInfo(&reply, nullptr, WithHost("updates.example.org"), client), 0);
    EXPECT_TRUE(reply.IsEmpty()); // a response with an empty body
    // A null query adds nothing to the path, not even a question mark.
    EXPECT_STREQ(client.Requests()[0].pathAndQuery.String(), "/kestrovaupdatewin.php");
}

// A check is due once last + interval <= now, so t + week - 1 is one second too early. With
// wrapping, 0xFFFF0000 + 0x20000 becomes 0x10000, which 0x10005 has passed. An interval of 0 turns
// the check off, although the sum alone would make it due.
TEST(UpdateCheckTest, TheAutomaticCheckRunsOncePerInterval)
{
    const uint32 t = 1750000000;
    const uint32 week = 604800;
    const struct {
        const char* name;
        uint32 now;
        uint32 interval;
        uint32 last;
        // Ctrl is tested as a bit, so it suppresses the check together with Shift too, while Shift
        // alone has no effect.
        int32 modifiers;
        bool check;
        // Becomes now only when a check runs. A check skipped because of Ctrl keeps the old time
        // and so stays due.
        uint32 lastAfter;
    } cases[] = {
        {"before the interval is over", t + week - 1, week, t, 0, false, t},
        {"when it is over", t + week, week, t, 0, true, t + week},
        {"long after", t + 10 * week, week, t, 0, true, t + 10 * week},
        {"never checked", t, week, 0, 0, true, t},
        {"Ctrl held", t + 10 * week, week, t, kModifierControl, false, t},
        {"Ctrl with Shift", t + 10 * week, week, t, kModifierControl | kModifierShift, false, t},
        {"Shift alone", t + week, week, t, kModifierShift, true, t + week},
        {"interval 0 is never", t + 10 * week, 0, t, 0, false, t},
        {"a last check ahead of now", t, 86400, t + 1000, 0, false, t + 1000},
        // All unsigned 32-bit: a sum that passes 2^32 wraps.
        {"sum wraps", 0x10000 + 5, 0x20000, 0xFFFF0000u, 0, true, 0x10000 + 5},
        {"now past 2^31", 0x80000000u + 5, 86400, 0x80000000u - 86400, 0, true, 0x80000000u + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AutomaticCheckDecision decision =
            DecideAutomaticCheck(c.now, c.interval, c.last, c.modifiers);
        EXPECT_EQ(decision.check, c.check);
        EXPECT_EQ(decision.lastCheck, c.lastAfter);
    }
}

// The bounds catch a clock that counts from another start. The upper one still fits in 32 unsigned
// bits. A machine whose clock is set before the lower bound fails this test.
TEST(UpdateCheckTest, UnixTimeIsSecondsSince1970)
{
    const uint32 now = UnixTimeSeconds();
    EXPECT_GT(now, 1700000000u); // after November 2023
    EXPECT_LT(now, 4000000000u);
}

// An automatic check stays silent when it learns nothing, and sets the status only for a newer
// version. A manual check always shows a line and sets the status, with any negative result stored
// as -1, as the -7 row shows.
TEST(UpdateCheckTest, EachResultShowsItsTexts)
{
    const PString version("1.6.0");
    const char* automaticHelp =
        "Open the update URL in your web browser.\nThe installer is not executed.\n";
    const char* manualHelp =
        "Open the update URL in your web browser.\nThe installer is downloaded but not "
        "executed.\n";
    const struct {
        const char* name;
        UpdateCheckOutcome outcome;
        const char* statusLine; // null: the line stays as it is
        const char* help;       // null: the button stays as it is
        // Not-checked serves as the marker for "not set", as none of these outcomes sets that
        // status itself.
        int32 updateStatus;     // kUpdateStatusNotChecked: the status stays as it is
    } cases[] = {
        {"automatic, no information", AutomaticCheckOutcome(-1, version), nullptr, nullptr,
         kUpdateStatusNotChecked},
        {"automatic, up to date", AutomaticCheckOutcome(0, version), "Kestrova is up to date.",
         nullptr, kUpdateStatusNotChecked},
        {"automatic, newer", AutomaticCheckOutcome(1, version), "Newer version available: 1.6.0",
         automaticHelp, 1},
        {"manual, no information", ManualCheckOutcome(-1, version), "Error connecting to server.",
         nullptr, -1},
        {"manual, any negative", ManualCheckOutcome(-7, version), "Error connecting to server.",
         nullptr, -1},
        {"manual, up to date", ManualCheckOutcome(0, version), "Kestrova is up to date.", nullptr,
         0},
        {"manual, newer", ManualCheckOutcome(1, version), "There is a newer version: 1.6.0",
         manualHelp, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateCheckOutcome& o = c.outcome;
        EXPECT_EQ(o.setsStatusLine, c.statusLine != nullptr);
        if (c.statusLine != nullptr) {
            EXPECT_STREQ(o.statusLine.String(), c.statusLine);
        }
        EXPECT_EQ(o.relabelsButton, c.help != nullptr);
        if (c.help != nullptr) {
            EXPECT_STREQ(o.buttonLabel, "['DL!!'] Download Update");
            EXPECT_STREQ(o.buttonHelp, c.help);
        }
        EXPECT_EQ(o.setsUpdateStatus, c.updateStatus != kUpdateStatusNotChecked);
        // The value is compared only when the outcome says it sets one; otherwise it carries no
        // meaning for this test.
        if (o.setsUpdateStatus) {
            EXPECT_EQ(o.updateStatus, c.updateStatus);
        }
    }
}

// The status is decided before the running flag: a known newer version opens the page even during
// a check. Otherwise a running check is awaited instead of a second one being started, and an
// earlier error or up-to-date result does not prevent a new check.
TEST(UpdateCheckTest, OnceANewerVersionIsKnownTheButtonOnlyOpensTheDownloadPage)
{
    const struct {
        int32 updateStatus;
        bool running;
        CheckButtonAction action;
    } cases[] = {
        {kUpdateStatusNewer, false, CheckButtonAction::kOpenDownloadPage},
        {kUpdateStatusNewer, true, CheckButtonAction::kOpenDownloadPage},
        {kUpdateStatusNotChecked, false, CheckButtonAction::kStartCheck},
        {kUpdateStatusUpToDate, false, CheckButtonAction::kStartCheck},
        {kUpdateStatusError, false, CheckButtonAction::kStartCheck},
        {kUpdateStatusNotChecked, true, CheckButtonAction::kAwaitRunningCheck},
        {kUpdateStatusError, true, CheckButtonAction::kAwaitRunningCheck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.updateStatus << (c.running ? " running" : ""));
        EXPECT_EQ(DecideCheckButton(c.updateStatus, c.running), c.action);
    }
}

} // namespace
