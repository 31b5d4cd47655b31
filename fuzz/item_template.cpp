// Item templates over arbitrary template and record text. The input is a control byte, then
// the template, '\n', the record line, '\n', the item's name, '\n', its group, '\n', and the
// text a computed property returns. Every result goes into a heap buffer of exactly the size
// given, so that a write past it is caught, and must end inside it.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/ItemTemplates.h"
#include "database/PropertyRecord.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

class FuzzTemplateDB : public Database2 {
public:
    FuzzTemplateDB() : Database2(0) { SetExtension("qvFUZZ"); }
    ~FuzzTemplateDB() override { RemoveAll(); }

    bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize) override
    {
        if (strcmp(key, "prop") != 0)
            return false;
        snprintf(out, size_t(outSize), "%s", fProperty.c_str());
        return true;
    }

    std::string fProperty;
};

// Splits off the text up to the next '\n' (or the end).
std::string Next(const std::string& input, size_t* position)
{
    if (*position > input.size())
        return std::string();
    size_t end = input.find('\n', *position);
    if (end == std::string::npos)
        end = input.size();
    std::string field = input.substr(*position, end - *position);
    *position = end + 1;
    return field;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 14)
        return 0;
    const uint8_t control = data[0];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t position = 0;
    const std::string itemTemplate = Next(input, &position);
    const std::string fields = Next(input, &position);
    const std::string name = Next(input, &position);
    const std::string group = Next(input, &position);
    const std::string property = position <= input.size() ? input.substr(position) : "";

    FuzzTemplateDB db;
    db.fProperty = property;
    auto* item = new DatabaseItem;
    item->name = name.c_str();
    item->record = new PropertyRecord(fields.c_str());
    item->group = db.GetGroupIndex(group.c_str());
    item->sourceFile = db.AddSourceFile("/data/DB/Fuzz/Some.File.qvFUZZ");
    item->recordIndex = int32(control >> 4) - 1;
    item->flags = control;
    db.AddItem(item);

    const bool expressionMode = (control & 1) != 0;
    static const int32 kSizes[] = {1, 2, 5, 64, kItemTemplateBufferSize};
    const int32 outSize = kSizes[(control >> 1) % 5];
    std::unique_ptr<char[]> out(new char[size_t(outSize)]);

    FormatItemTemplate(&db, item, itemTemplate.c_str(), out.get(), expressionMode, 0, outSize);
    Check(strnlen(out.get(), size_t(outSize)) < size_t(outSize));
    AdjustSortKey(out.get());
    Check(strnlen(out.get(), size_t(outSize)) < size_t(outSize));

    EvaluateTemplateExpressions(itemTemplate.c_str(), out.get(), expressionMode, outSize);
    Check(strnlen(out.get(), size_t(outSize)) < size_t(outSize));
    const bool evaluated = EvaluateComparison(fields.c_str(), out.get(), outSize);
    Check(strnlen(out.get(), size_t(outSize)) < size_t(outSize));
    Check(!evaluated || outSize < 2 || strcmp(out.get(), "1") == 0 || strcmp(out.get(), "0") == 0);
    FindNoCase(fields.c_str(), name.c_str());

    AssignItemFolder(&db, item, itemTemplate.c_str());
    ItemPassesFilter(&db, item, name.c_str(), itemTemplate.c_str());
    return 0;
}
