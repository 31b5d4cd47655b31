// The uri-list of file drags: which URIs become paths, the bounds, and the way back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/UriList.h"

namespace {

// Runs ParseUriList over the whole string, embedded NULs included, and turns the paths into
// std::string so that they compare with plain literals. `added` receives the raw return value,
// which is -1 for a refused list, where the returned vector alone would just look empty.
std::vector<std::string> Parse(const std::string& list, int32* added = nullptr)
{
    std::vector<PString> paths;
    const int32 count = ParseUriList(list.data(), list.size(), &paths);
    if (added != nullptr)
        *added = count;
    std::vector<std::string> texts;
    for (const PString& path : paths)
        texts.emplace_back(path.String());
    return texts;
}

} // namespace

TEST(UriListTest, OnlyLocalFileUrisBecomeDecodedPaths)
{
    // A rejected entry drops only itself: after `%00` the next line still yields /next. Escapes
    // are decoded once, so `%25.mid` becomes `%.mid`, while the cut-short `%2` and the non-hex
    // `%zz` reject their URI.
    const struct {
        const char* list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///tmp/a.mid\r\n", {"/tmp/a.mid"}},
        {"file:///tmp/a.mid", {"/tmp/a.mid"}}, // no line end after the last
        {"file:///a\nfile:///b\r\n", {"/a", "/b"}},
        {"FILE://localhost/tmp/x%20y.mid\r\n", {"/tmp/x y.mid"}},
        {"file:///caf%C3%A9/%25.mid\r\n", {"/caf\xC3\xA9/%.mid"}},
        {"# a comment\r\nfile:///kept\r\n", {"/kept"}},
        {"http://example.com/a.mid\r\nfile://otherhost/a.mid\r\n", {}},
        {"file:relative\r\nfile://\r\nfile:///bad%2\r\nfile:///bad%zz\r\n", {}},
        {"file:///nul%00inside\r\nfile:///next\r\n", {"/next"}},
        {"\r\n\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(Parse(c.list), c.paths);
    }
    // A NUL ends the list: what follows is not read.
    EXPECT_EQ(Parse(std::string("file:///a\0file:///b", 19)), std::vector<std::string>{"/a"});
}

TEST(UriListTest, BoundsRefuseOrSkipWhatIsTooLarge)
{
    int32 added = 0;
    std::string many;
    // Ten entries over the bound: the list is cut at kMaxUriListPaths and the count says so, with
    // no -1.
    for (int32 i = 0; i < kMaxUriListPaths + 10; i++)
        many += "file:///f\r\n";
    EXPECT_EQ(Parse(many, &added).size(), size_t(kMaxUriListPaths));
    EXPECT_EQ(added, kMaxUriListPaths);

    // The leading slash makes this path one byte longer than kMaxUriPathBytes. It is skipped and
    // reading goes on to /ok.
    const std::string longPath = "file:///" + std::string(kMaxUriPathBytes, 'x') + "\r\nfile:///ok";
    EXPECT_EQ(Parse(longPath), std::vector<std::string>{"/ok"});

    // One long comment line would give no paths even if it were read, so only the -1 shows that
    // the size was refused.
    std::string huge(kMaxUriListBytes + 1, '#');
    EXPECT_TRUE(Parse(huge, &added).empty());
    EXPECT_EQ(added, -1);
    std::vector<PString> paths;
    EXPECT_EQ(ParseUriList(nullptr, 0, &paths), -1);
}

TEST(UriListTest, WrittenListReadsBackTheSamePaths)
{
    std::vector<PString> paths(3);
    paths[0].SetTo("/tmp/plain.mid");
    // Written raw, the line break would split this entry in two and the percent sign would read as
    // an escape.
    paths[1].SetTo("/tmp/with space/and%percent#hash\r\n.mid");
    paths[2].SetTo("relative/is/left/out");
    const PString list = MakeUriList(paths);
    EXPECT_TRUE(list.StartsWith("file:///tmp/plain.mid\r\n"));
    std::vector<PString> back;
    // Two of three, as the relative path is never written. An ASSERT, because back[0] and back[1]
    // are read next.
    ASSERT_EQ(ParseUriList(list.String(), size_t(list.Length()), &back), 2);
    EXPECT_EQ(back[0], paths[0]);
    EXPECT_EQ(back[1], paths[1]);
    EXPECT_EQ(MakeUriList(back), list);
}
