// ItemTemplates.h — texts with tokens in braces ("{group}/{name}", "{position}") expanded
// for one database record, and the comparison expressions they may hold ("({kind} == 1)").
//
// The list view of a database builds on these: a group template places each record in a
// folder, a sort template orders the records, a row template gives each row its text and a
// filter expression chooses the records shown. Every function here writes at most `outSize`
// bytes, the terminating NUL included, whatever the template and the record values hold: a
// longer result is cut at a character boundary. They use only their arguments and the
// database's lists, so they run on whichever thread holds the database.
#pragma once

#include "framework/Types.h"

class Database2;
class DatabaseItem;

// The buffer every caller passes; results are cut to fit it.
constexpr int32 kItemTemplateBufferSize = 1024;
// How often a result that holds a '{' is expanded again; after that its first '{' becomes '!'.
constexpr int32 kMaxTemplateDepth = 11;

// Expands `itemTemplate` for `item` into `out` (callers pass depth 0). Tokens: "{group}",
// "{name}", "{flags}", "{position}", "{alltags}", "{tags}", "{fullpath}", "{filename}",
// "{filenamenoext}", and "{key}": a property the database computes (Database2::GetProperty),
// else the record's value of that key. In expression mode a record without the key gives
// two double quotes and a stray '{' a blank, and the whole result is evaluated as one
// expression. `database` may be null (the item's owner is then asked). A null item or
// template gives "".
void FormatItemTemplate(Database2* database, DatabaseItem* item, const char* itemTemplate,
                        char* out, bool expressionMode, int32 depth,
                        int32 outSize = kItemTemplateBufferSize);

// Replaces every parenthesised comparison of `text` by "1" or "0", innermost first. In
// expression mode the whole text is one expression ("(" and ")" added around it when it does
// not start with '('): it is evaluated until no parenthesis is left. A '(' without a ')' gives
// the text followed by "<error: no closing parenthesis>".
void EvaluateTemplateExpressions(const char* text, char* out, bool expressionMode,
                                 int32 outSize = kItemTemplateBufferSize);

// Evaluates "operand operator operand [operator operand ...]" from left to right: true with
// "1" or "0" in `out`; false with `text` unchanged in `out` when it is no comparison.
// Operators: == = != <> <= >= < > (numbers, or texts ignoring ASCII case for the equality
// tests), || | && & (numbers: either not 0; the bitwise and not 0), $ and !$ (texts: holds,
// does not hold). Operands made only of digits (one sign allowed) are decimal numbers.
bool EvaluateComparison(const char* text, char* out, int32 outSize = kItemTemplateBufferSize);

// The first occurrence of `part` in `text` ignoring ASCII case, or null (also for null
// arguments). An empty part is found at the start.
const char* FindNoCase(const char* text, const char* part);

// What the list view asks of one record.
// The record's folder path under the group template (not in expression mode, one leading and
// one trailing '\' removed) and the database's folder node for it: 0 for an empty path.
// Also sets item->folderNode.
int16 AssignItemFolder(Database2* database, DatabaseItem* item, const char* groupTemplate);
// The record's sort key under the sort template: the "Generators" folder first ("0000"),
// then "Generator Presets" ("0001"); "5th", "6th", "7th", "9th" as "05h" ... so that they
// sort before "11th"; every '\' a blank.
void FormatItemSortKey(Database2* database, DatabaseItem* item, const char* sortTemplate, char* out,
                       int32 outSize = kItemTemplateBufferSize);
void AdjustSortKey(char* key); // the adjustments above, in place
// Whether the list view shows the record: not hidden, its name holding `search` (ASCII case
// ignored; null or empty: any), and `filter` (null or empty: none) not evaluating to a text
// that starts with '0'.
bool ItemPassesFilter(Database2* database, DatabaseItem* item, const char* search,
                      const char* filter);

// The default length of a phrase generator inserted from the list view's "Generators" row,
// in bars (initially 1) and beats (initially 0). Window thread only.
int32& DefaultGeneratorBars();
int32& DefaultGeneratorBeats();
