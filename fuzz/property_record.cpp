// Feeds arbitrary bytes to PropertyRecord as a record line, then changes and writes it. Every
// field must lie inside the text, the text must stay within its 16-bit limit, and the line
// written back must be exactly TextLength() bytes, whatever the input; a record that says it
// is in written form must be exactly what its rebuild gives, and a rebuild must not depend on
// whether the parse settled the forms of the values; the parse's quick way for plain lines
// must give exactly what its long way gives.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/PropertyRecord.h"
#include "framework/PString.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckFields(const PropertyRecord& record)
{
    const int32 length = record.Text().Length();
    Check(length <= PropertyRecord::kMaxTextLength);
    for (int32 i = 0; i < record.CountFields(); i++) {
        const PropertyRecord::FieldSpan& field = record.FieldAt(i);
        Check(field.nameStart <= field.nameEnd && field.nameEnd <= length);
        if (field.HasValue())
            Check(field.valueStart <= field.valueEnd && field.valueEnd <= length);
        else
            Check(field.valueEnd == 0);
    }
}

void CheckWrittenLine(const PropertyRecord& record)
{
    const int32 length = record.TextLength();
    const PString line = record.CopyFields();
    Check(line.Length() == length);
    std::vector<char> buffer(size_t(length) + 1, '#');
    char* out = buffer.data();
    Check(record.WriteText(&out, buffer.data() + buffer.size()));
    Check(out == buffer.data() + length && *out == '\0');
    Check(std::memcmp(buffer.data(), line.String(), size_t(length)) == 0);
    out = buffer.data();
    if (length > 0)
        Check(!record.WriteText(&out, buffer.data() + length) && out == buffer.data());

    std::vector<char> fields(size_t(length) + 1);
    char* all = fields.data();
    char* tags = fields.data();
    for (int32 i = 0; i < record.CountFields(); i++) {
        Check(record.AppendVisibleField(record.FieldAt(i), &all, fields.data() + fields.size()));
        Check(all <= fields.data() + length);
    }
    for (int32 i = 0; i < record.CountFields(); i++)
        Check(record.AppendTagField(record.FieldAt(i), &tags, fields.data() + fields.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200000)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));

    PropertyRecord record("keep=1");
    const bool parsed = record.Parse(text.c_str());
    Check(parsed == (int64(text.size()) <= PropertyRecord::kMaxTextLength));
    if (!parsed) {
        Check(record.CountFields() == 1 && record.GetValue("keep") == "1");
        return 0;
    }
    Check(record.Text() == text.c_str());
    CheckFields(record);

    // The quick way for plain lines gives what the long way gives, on the whole input and on
    // a cut of the raw bytes that need not end on a NUL (the bytes behind the cut are never read).
    // The raw input is used, NULs and all.
    for (const size_t cut : {size, size / 2 + 1}) {
        if (cut > size || cut > size_t(PropertyRecord::kMaxTextLength))
            continue;
        const std::vector<char> bytes(data, data + cut);
        PropertyRecord quick("keep=1");
        PropertyRecord general("keep=1");
        Check(quick.Parse(bytes.data(), int32(cut)) ==
              general.ParseTheLongWay(bytes.data(), int32(cut)));
        Check(quick.Text() == general.Text() && quick.CountFields() == general.CountFields());
        Check(quick.IsPlain() == general.IsPlain());
        for (int32 i = 0; i < quick.CountFields(); i++) {
            const PropertyRecord::FieldSpan& a = quick.FieldAt(i);
            const PropertyRecord::FieldSpan& b = general.FieldAt(i);
            Check(a.nameStart == b.nameStart && a.nameEnd == b.nameEnd &&
                  a.valueStart == b.valueStart && a.valueEnd == b.valueEnd);
        }
        quick.Rebuild();
        general.Rebuild();
        Check(quick.Text() == general.Text() && quick.CountFields() == general.CountFields());
    }
    CheckWrittenLine(record);

    // A record in written form is what its rebuild gives: the loaders skip the rebuild then.
    if (record.IsInWrittenForm()) {
        PropertyRecord rebuilt(record);
        const PString line = rebuilt.CopyFields();
        rebuilt.Parse(line.String());
        Check(rebuilt.Text() == record.Text() && rebuilt.CountFields() == record.CountFields());
        for (int32 i = 0; i < record.CountFields(); i++) {
            const PropertyRecord::FieldSpan& a = record.FieldAt(i);
            const PropertyRecord::FieldSpan& b = rebuilt.FieldAt(i);
            Check(a.nameStart == b.nameStart && a.nameEnd == b.nameEnd &&
                  a.valueStart == b.valueStart && a.valueEnd == b.valueEnd);
        }
    }

    // A rebuild right after the parse (which settles the forms of a plain record's values
    // itself) gives what the rebuild of the same record after a change that changes nothing
    // gives.
    {
        PropertyRecord quick(record);
        PropertyRecord general(record);
        general.Remove("\x01");                // no key holds a control byte
        quick.Rebuild();
        general.Rebuild();
        Check(quick.Text() == general.Text() && quick.CountFields() == general.CountFields());
        for (int32 i = 0; i < quick.CountFields(); i++) {
            const PropertyRecord::FieldSpan& a = quick.FieldAt(i);
            const PropertyRecord::FieldSpan& b = general.FieldAt(i);
            Check(a.nameStart == b.nameStart && a.nameEnd == b.nameEnd &&
                  a.valueStart == b.valueStart && a.valueEnd == b.valueEnd);
        }
    }

    // The line written back parses again.
    const PString line = record.CopyFields();
    PropertyRecord again;
    if (line.Length() <= PropertyRecord::kMaxTextLength) {
        Check(again.Parse(line.String()));
        CheckFields(again);
    }

    // Changes named after the record's own fields and pieces of the input.
    PString name;
    PString value;
    const std::string piece = text.substr(0, text.size() % 23);
    for (int32 i = 0; i < record.CountFields() && i < 16; i++) {
        Check(record.GetField(i, name, value));
        const int32 found = record.FindKey(name.String());
        Check(found >= 0 && found <= i);
        const int32 before = record.Text().Length();
        switch ((i + int32(text.size())) % 4) {
        case 0:
            record.SetValue(name.String(), piece.c_str());
            break;
        case 1:
            record.Replace(name.String(), piece.c_str(), value.String());
            break;
        case 2:
            record.Remove(name.String());
            break;
        default:
            record.SetValue(piece.c_str(), nullptr);
            break;
        }
        Check(record.Text().Length() >= before);
        CheckFields(record);
    }
    CheckWrittenLine(record);
    return 0;
}
