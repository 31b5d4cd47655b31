// The key names a database should hold after loading its items in order, found the long
// way: "name", then every item's keys but those beginning with '_', the first spelling of
// each ignoring ASCII case, sorted ignoring case (stably). Shared by the loading tests and the
// library file's fuzz target, which check the loader's quicker way against it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/PropertyRecord.h"
#include "framework/PString.h"

inline std::vector<std::string> KeyNamesOfItems(const Database2& db)
{
    std::vector<std::string> keys{"name"};
    for (const DatabaseItem* item : db.Items()) {
        if (item->record == nullptr)
            continue;
        PString key;
        PString value;
        for (int32 i = 0; item->record->GetField(i, key, value); i++) {
            if (key.IsEmpty() || key.String()[0] == '_')
                continue;
            const bool known = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
                return CompareNoCase(k.c_str(), key.String()) == 0;
            });
            if (!known)
                keys.push_back(key.String());
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return CompareNoCase(a.c_str(), b.c_str()) < 0;
    });
    return keys;
}
