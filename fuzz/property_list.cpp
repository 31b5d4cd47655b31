// Feeds arbitrary bytes to PropertyList as a record file (packed, scrambled or plain) or as a
// memory range, then walks every line with every kind of lookup. Every pointer a lookup
// returns must lie inside the text, every copied element inside its buffer, and the walk over
// the lines must end, and the reader's notes on each record (walked, or taken from the record
// parsed from the line, by the caller or by the reader itself) must give what a walk of the
// line gives, for keys of the input's own bytes too. A writer then stores parts of the input
// and reads them back.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PString.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Inside(const PropertyList& list, const char* p)
{
    return p >= list.Text() && p <= list.TextEnd();
}

void ExerciseRecord(PropertyList& list, const std::string& ownKey)
{
    static const char* const kKeys[] = {"name", "notes", "", "a", "_x", "group", "kind"};
    std::vector<std::string> keys(std::begin(kKeys), std::end(kKeys));
    keys.push_back(ownKey);
    char* lineEnd = list.LineEnd();
    Check(Inside(list, lineEnd) || lineEnd == list.EndLimit());
    for (const std::string& key : keys) {
        const char* k = key.c_str();
        for (int32 from : {0, 1, 3, 17}) {
            char* field = list.FindKey(k, from);
            if (field != nullptr) {
                Check(Inside(list, field) && field >= list.Cursor() + from);
                char* end = PropertyList::SkipField(field);
                Check(end == nullptr || Inside(list, end));
            }
        }
        PString value;
        if (list.GetString(k, value) == 0)
            Check(value.Length() <= list.TextEnd() - list.Text());
        else
            Check(value.IsEmpty());
        for (int32 index = 0; index < 6; index++) {
            char small[8];
            std::memset(small, 'x', sizeof(small));
            const int32 result = list.GetStringAt(k, small, index);
            Check(std::memchr(small, 0, sizeof(small)) != nullptr);
            if (result != 0)
                break;
        }
        if (PropertyList::Int32Info* info = list.GetIntList(k))
            Check(list.FindIntList(k) != nullptr && info->values.Count() >= 1);
    }
    list.IntLists().MakeEmpty();
}

// What the lookups of one key give, relative to the cursor, as text.
std::string LookupsOf(PropertyList& list, const char* key)
{
    std::string seen;
    const char* field = list.FindKey(key, 0);
    seen += field != nullptr ? std::to_string(field - list.Cursor()) : "-";
    PString value;
    seen += std::to_string(list.GetString(key, value)) + value.String();
    for (int32 index = 0; index < 4; index++) {
        char element[64];
        seen += std::to_string(list.GetStringAt(key, element, index)) + element;
    }
    if (PropertyList::Int32Info* info = list.GetIntList(key)) {
        for (int32 number : info->values)
            seen += "," + std::to_string(number);
    }
    return seen;
}

// A reader's notes on a record must give what a writer holding the same line gives, which
// walks the line for every lookup. Only for a record that ends at its line break or the NUL:
// a key may be read across an end limit, as a writer's text cannot show.
void CompareWithWalk(PropertyList& list, const std::string& ownKey)
{
    const char* end = list.LineEnd();
    if (*end != '\0' && *end != '\r' && *end != '\n')
        return;
    const std::string line(list.Cursor(), size_t(end - list.Cursor()));
    PropertyList writer(nullptr, true, false);
    if (writer.AppendText(line.c_str()) != 0)
        return;
    static const char* const kKeys[] = {"name", "notes", "a", "_x", "group", "kind", "", "_"};
    std::vector<std::string> keys(std::begin(kKeys), std::end(kKeys));
    if (ownKey.find_first_of("\r\n") == std::string::npos)
        keys.push_back(ownKey);
    // Keys cut from the line itself: each of its first keys, without its first byte (a
    // leading '_'), one byte shorter and one longer, and the bytes up to its last '=' among
    // the first 40, which may run over several fields.
    for (size_t at = 0, fields = 0; at < line.size() && fields < 4; fields++) {
        const size_t keyEnd = line.find('=', at);
        if (keyEnd == std::string::npos)
            break;
        if (keyEnd > at) {
            const std::string key = line.substr(at, keyEnd - at);
            keys.insert(keys.end(), {key, key.substr(1), key.substr(0, key.size() - 1),
                                     key + "a", key.substr(1) + "_"});
        }
        at = line.find(';', keyEnd);
        if (at == std::string::npos)
            break;
        at = line.find_first_not_of(' ', at + 1);
        if (at == std::string::npos)
            break;
    }
    const size_t lastEquals = line.substr(0, 40).rfind('=');
    if (lastEquals != std::string::npos)
        keys.push_back(line.substr(0, lastEquals));
    // A view whose notes are the fields of the record parsed from the line (when it is plain)
    // gives the same again, and so does one that parsed the record itself.
    PropertyList view;
    view.SetFrom(list, false);
    PropertyRecord record;
    const bool parsed = record.Parse(list.Cursor(), int32(end - list.Cursor()));
    if (parsed)
        Check(view.NoteFieldsOf(record) == record.IsPlain());
    PropertyList parsing;
    parsing.SetFrom(list, false);
    PropertyRecord own;
    Check(parsing.ParseRecord(own) == parsed);
    if (parsed)
        Check(own.CopyFields() == record.CopyFields() && own.IsPlain() == record.IsPlain());
    for (const std::string& key : keys) {
        const std::string walked = LookupsOf(writer, key.c_str());
        Check(LookupsOf(list, key.c_str()) == walked);
        Check(LookupsOf(view, key.c_str()) == walked);
        Check(LookupsOf(parsing, key.c_str()) == walked);
    }
    list.IntLists().MakeEmpty();
}

// Under an end limit the record may end inside its line: a reader that parsed it there must
// give what one that did not gives.
void CompareParsedWithUnparsed(PropertyList& list, const std::string& ownKey)
{
    PropertyList plain;
    plain.SetFrom(list, false);
    PropertyList parsing;
    parsing.SetFrom(list, false);
    PropertyRecord record;
    parsing.ParseRecord(record);
    for (const char* key : {"name", "notes", "a", "", ownKey.c_str()}) {
        const std::string expected = LookupsOf(plain, key);
        Check(LookupsOf(parsing, key) == expected);
    }
}

void WalkLines(PropertyList& list, const std::string& ownKey)
{
    if (list.Text() == nullptr)
        return;
    for (int32 lines = 0; lines < 2000; lines++) {
        Check(Inside(list, list.Cursor()));
        ExerciseRecord(list, ownKey);
        CompareWithWalk(list, ownKey);
        CompareParsedWithUnparsed(list, ownKey);

        PropertyList copy;
        copy.SetFrom(list, true);
        Check(copy.Status() == 0 && copy.OwnsText());
        ExerciseRecord(copy, ownKey);
        PropertyList view;
        view.SetFrom(list, false);
        Check(view.Text() == list.Text() && !view.OwnsText());
        ExerciseRecord(view, ownKey);

        char* before = list.Cursor();
        if (list.NextLine() != 0) {
            Check(*list.Cursor() == '\0');
            return;
        }
        Check(list.Cursor() > before);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const uint8 mode = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const int32 length = int32(size - 1);

    // A key taken from the input, so that lookups also find what the input holds.
    std::string ownKey;
    for (int32 i = 0; i < length && i < 12 && bytes[i] != '=' && bytes[i] != '\0'; i++)
        ownKey += bytes[i];

    if ((mode & 1) == 0) {
        PropertyList list;
        const int32 status = list.OpenBytes(bytes, length);
        if (status != 0) {
            Check(list.Text() == nullptr && list.Status() == -1);
            return 0;
        }
        Check(list.Text() != nullptr && *list.TextEnd() == '\0');
        WalkLines(list, ownKey);
    } else {
        // A range that ends with a NUL, or (mode bit 1) exactly the input bytes.
        std::vector<char> range(bytes, bytes + length);
        if ((mode & 2) == 0)
            range.push_back('\0');
        if (range.empty())
            return 0;
        PropertyList list;
        // Refused only when no byte would be a NUL once restored.
        const uint8 key = (uint8(range[0]) & 0x80) != 0 ? RecordScrambleKey() : 0;
        bool closed = range.back() == '\0';
        for (char c : range)
            closed = closed || (uint8(c) ^ key) == 0;
        if (list.OpenMemory(range.data(), range.data() + range.size()) != 0) {
            Check(list.Text() == nullptr && !closed);
            return 0;
        }
        Check(closed);
        Check(*list.TextEnd() == '\0' && list.TextEnd() < range.data() + range.size());
        if (mode & 4)
            list.SetEndLimit(list.Text() + (mode >> 3) % (range.size() + 1));
        WalkLines(list, ownKey);
    }

    // Writing: parts of the input as strings and numbers, then read back.
    std::string text(bytes, size_t(length));
    text = text.substr(0, text.find('\0'));
    PropertyList writer(nullptr, true, false);
    writer.WriteCommentLine(text.c_str());
    writer.SetString("name", text.c_str());
    writer.SetString("name", text.c_str());
    writer.SetInt("kind", int32(mode) - 100);
    writer.SetInt("kind", length);
    writer.AppendText(text.c_str());
    writer.EndRecordLine();
    writer.SetString("name", text.c_str());
    Check(*writer.TextEnd() == '\0' && writer.TextEnd() - writer.Text() < writer.Capacity());
    // Read back as StringAsWritten says, backslashes and line breaks included; a ';' ends a
    // first string for GetString, so such texts are left out.
    if (text.find(';') == std::string::npos) {
        PString value;
        Check(writer.GetString("name", value) == 0 &&
              value == PropertyList::StringAsWritten(text.c_str()));
    }
    std::vector<char> sanitized(text.begin(), text.end());
    sanitized.push_back('\0');
    PropertyList::SanitizeText(sanitized.data());
    for (char c : sanitized)
        Check(c != '"' && uint8(c) < 128);
    return 0;
}
