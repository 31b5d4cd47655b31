// The uri-list of file drags, both ways. The reader never looks past `size` and checks every
// percent escape against the bytes left in its line.
#include "platform/window/UriList.h"

#include <cstring>

namespace {

// Converts between uri-list text and local paths. ParseUriList cuts the data into lines and hands
// them to ParseFileUri, which strips scheme and host and decodes the escapes through HexValue,
// where -1 marks a character that is no hex digit. A line that fails is dropped alone and the rest
// still count. MakeUriList goes the other way, escaping the bytes that IsUnreserved rejects.
int32 HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool StartsWithNoCase(const char* text, size_t length, const char* prefix)
{
    const size_t prefixLength = std::strlen(prefix);
    if (length < prefixLength)
        return false;
    for (size_t i = 0; i < prefixLength; i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// One line (no line end) to a path; false when it names no local file.
bool ParseFileUri(const char* line, size_t length, PString* path)
{
    if (!StartsWithNoCase(line, length, "file://"))
        return false;
    size_t at = 7;
    // The host: empty or "localhost".
    if (StartsWithNoCase(line + at, length - at, "localhost/"))
        at += 9;
    if (at >= length || line[at] != '/')
        return false;
    char decoded[kMaxUriPathBytes];
    int32 used = 0;
    while (at < length) {
        char c = line[at];
        if (c == '%') {
            if (length - at < 3)
                return false;
            const int32 high = HexValue(line[at + 1]);
            const int32 low = HexValue(line[at + 2]);
            if (high < 0 || low < 0)
                return false;
            // "%2F" gives 2 * 16 + 15 = 47, a slash.
            c = char(high * 16 + low);
            at += 3;
        } else {
            at++;
        }
        // Checked before the store, so a path holds at most 4095 bytes. A NUL, which "%00" would
        // give, would cut the path short.
        if (c == '\0' || used >= kMaxUriPathBytes - 1)
            return false;
        decoded[used++] = c;
    }
    path->SetTo(decoded, used);
    return true;
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

} // namespace

int32 ParseUriList(const char* data, size_t size, std::vector<PString>* paths)
{
    if (data == nullptr || paths == nullptr || size > kMaxUriListBytes)
        return -1;
    int32 added = 0;
    size_t start = 0;
    // The limit counts paths added; comments and skipped lines don't use it up.
    while (start < size && added < kMaxUriListPaths) {
        size_t end = start;
        while (end < size && data[end] != '\n' && data[end] != '\0')
            end++;
        size_t length = end - start;
        if (length > 0 && data[start + length - 1] == '\r')
            length--;
        PString path;
        if (length > 0 && data[start] != '#' && ParseFileUri(data + start, length, &path)) {
            paths->push_back(path);
            added++;
        }
        if (end < size && data[end] == '\0')
            break; // a terminated property ends the list
        // Steps over the line feed. A last line without one puts start past size, which ends the
        // loop.
        start = end + 1;
    }
    return added;
}

PString MakeUriList(const std::vector<PString>& paths)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    PString list;
    for (const PString& path : paths) {
        if (!path.StartsWith("/"))
            continue;
        list += "file://";
        for (const char* p = path.String(); *p != '\0'; p++) {
            // Unsigned, so that bytes from 0x80 up index kHex correctly: 0xC3 becomes "%C3", where
            // a signed char could give a negative index.
            const auto c = static_cast<unsigned char>(*p);
            if (IsUnreserved(c)) {
                list += char(c);
            } else {
                list += '%';
                list += kHex[c >> 4];
                list += kHex[c & 0xF];
            }
        }
        list += "\r\n";
    }
    return list;
}
