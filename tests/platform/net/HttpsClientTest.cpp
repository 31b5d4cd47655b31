// The checks that keep a request on one fixed https address: which host names and paths a
// request may carry.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/HttpsClient.h"

namespace {

TEST(HttpsClientTest, HostNamesAreLettersDigitsDotsAndHyphensOnly)
{
    // 63 + 1 + 63 + 1 + 63 + 1 + 61 is 253, the longest name accepted, with each label at or under
    // its own limit of 63.
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(61, 'd');
    // The two limits are tested apart: one more "d" makes the last label 62 long, which is
    // allowed, so only the total of 254 is wrong, while the 64 letter label sits in a name of just
    // 68.
    const struct {
        std::string host;
        bool valid;
    } cases[] = {
        {"updates.example.org", true},
        {"127.0.0.1", true},
        {"a-b.c9", true},
        {"localhost", true},
        {longest, true},                        // 253 characters
        {longest + "d", false},                 // 254
        {std::string(64, 'a') + ".org", false}, // a label past 63
        {"", false},
        {"example.org:8080", false}, // no port of its own
        {"user@example.org", false},
        {"example.org/path", false},
        {"http://example.org", false},
        {"exa mple.org", false},
        {"[::1]", false},
        {"example..org", false},
        {".example.org", false},
        {"example.org.", false},
        {"-example.org", false},
        {"example-.org", false},
        {"ex\xC3\xA4mple.org", false}, // no bytes beyond ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(IsValidHostName(c.host.c_str()), c.valid);
    }
    // Outside the table because a std::string cannot be made from a null pointer.
    EXPECT_FALSE(IsValidHostName(nullptr));
}

TEST(HttpsClientTest, PathsStartWithASlashAndHoldNoSpacesOrFragments)
{
    // The slash counts towards the length: 1 + 1023 makes 1024, the longest path accepted, and
    // 1025 is refused. Control characters, the backslash and bytes beyond ASCII are refused
    // wherever they stand.
    const struct {
        std::string path;
        bool valid;
    } cases[] = {
        {"/", true},
        {"/update.php?a=0&b=150", true},
        {"/" + std::string(1023, 'x'), true},
        {"/" + std::string(1024, 'x'), false},
        {"", false},
        {"update.php", false},
        {"/a b", false},
        {"/a\r\nHost: evil", false}, // no header can be added
        {"/a#fragment", false},
        {"/a\\b", false},
        {"/a\x7F", false},
        {"/\xC3\xA4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsValidRequestPath(c.path.c_str()), c.valid);
    }
    // A null path is refused like an empty one, without being read.
    EXPECT_FALSE(IsValidRequestPath(nullptr));
}

} // namespace
