// Item templates: token expansion for one record, and the small expression language of
// parenthesised comparisons that filters and row texts use.
//
// The delicate part is size. Callers hand in fixed buffers of kItemTemplateBufferSize bytes,
// while record values are user text of up to 64 KiB and a value may bring in further tokens
// that are expanded again (up to kMaxTemplateDepth times). Every stage therefore works on a
// BoundedText that never grows past the caller's size and cuts at a UTF-8 character boundary;
// once cut, nothing more is appended, so a result is always a prefix of the full expansion.
// That also keeps a value that expands to several copies of itself from growing the work
// exponentially with the depth.
//
// Evaluation terminates: every pass of EvaluateTemplateExpressions consumes at least the
// innermost parenthesised part, and every step of a comparison chain consumes an operator.
// Both read their text in linear time, so a long text cannot stall the caller.

#include "database/ItemTemplates.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/PropertyRecord.h"
#include "framework/PString.h"

namespace {

// A text that holds at most `limit` bytes (the NUL of the caller's buffer not counted).
class BoundedText {
public:
    // One byte of the caller's size is kept back for the NUL, so an outSize of 1024 gives room for
    // 1023 bytes. Sizes of 1, 0 or less give a limit of 0, and the first append that is not empty
    // then marks the text full.
    explicit BoundedText(int32 outSize) : fLimit(outSize > 1 ? size_t(outSize) - 1 : 0) {}

    void Append(const char* text, size_t length)
    {
        if (fFull || length == 0)
            return;
        // This unsigned subtraction cannot wrap, because an append never takes fText past fLimit.
        const size_t room = fLimit - fText.size();
        if (length <= room) {
            fText.append(text, length);
            return;
        }
        // Cut before the lead byte of the character that does not fit whole.
        size_t cut = room;
        // text[cut] is the first byte left out. While it is a continuation byte (binary 10xxxxxx),
        // the character it belongs to began earlier and must go whole. With a room of 2, the bytes
        // 61 C3 A9 step back from A9 to C3, and only 61 is appended.
        while (cut > 0 && (uint8(text[cut]) & 0xC0) == 0x80)
            cut--;
        fText.append(text, cut);
        // Set even when no byte was added. A shorter piece arriving later could still fit, but
        // appending it would leave a gap, and the result would no longer be a prefix.
        fFull = true;
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void Append(const std::string& text) { Append(text.data(), text.size()); }
    void Append(char character) { Append(&character, 1); }

    // A text that reaches the limit exactly is not full yet; it becomes full when a further append
    // finds no room. Loops that test this may therefore run one step more than the size suggests.
    bool IsFull() const { return fFull; }
    const std::string& Text() const { return fText; }
    std::string& Text() { return fText; }

private:
    std::string fText;
    size_t fLimit;
    bool fFull = false;
};

// Writes `text` (already within outSize - 1 bytes) and its NUL.
void CopyOut(const std::string& text, char* out, int32 outSize)
{
    if (out == nullptr || outSize <= 0)
        return;
    size_t count = text.size();
    if (count > size_t(outSize) - 1)
        count = size_t(outSize) - 1;
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsKeyStart(char c)
{
    // A digit cannot start a key, so "{4beat}" is no key token, although digits may follow the
    // first character.
    return IsLetter(c) || c == '_';
}

bool IsKeyCharacter(char c)
{
    return IsLetter(c) || IsDigit(c) || c == '_';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// ---- comparisons ----

// Digits only, after one optional sign, and at least one of them.
bool IsNumeric(const std::string& operand)
{
    size_t i = 0;
    if (i < operand.size() && (operand[i] == '+' || operand[i] == '-'))
        i++;
    // An empty operand or a lone sign is no number, so it is compared as text.
    if (i == operand.size())
        return false;
    for (; i < operand.size(); i++) {
        if (!IsDigit(operand[i]))
            return false;
    }
    return true;
}

// Decimal, whatever zeros lead it: a "{position}" of "0010" is ten. Saturates at the int32
// limits.
int64 ParseDecimal(const std::string& operand)
{
    // The operand must have passed IsNumeric: its first byte is read without a length check, and
    // every byte behind the sign is taken for a digit.
    size_t i = 0;
    bool negative = false;
    if (operand[i] == '+' || operand[i] == '-') {
        negative = operand[i] == '-';
        i++;
    }
    int64 value = 0;
    for (; i < operand.size(); i++) {
        value = value * 10 + (operand[i] - '0');
        // The clamp runs after every digit, so the next multiplication starts from at most 2^31
        // and int64 cannot overflow however long the operand is. Stopping one past INT32_MAX lets
        // "-2147483648" come out exactly; a positive value is lowered by that one at the end, so
        // "3000000000" gives 2147483647.
        if (value > int64(INT32_MAX) + 1)
            value = int64(INT32_MAX) + 1;
    }
    if (negative)
        return -value;
    return value > INT32_MAX ? INT32_MAX : value;
}

// One value for each meaning rather than each spelling: "=" and "==" are the same operator, and so
// are "|" and "||", and "&" and "&&".
enum class Operator {
    kEqual,
    kNotEqual,
    kAtMost,
    kAtLeast,
    kLess,
    kGreater,
    kOr,
    kAnd,
    kContains,
    kNotContains
};

// The operator at text[*p], which then moves past it; false for none.
bool ReadOperator(const std::string& text, size_t* p, Operator* op)
{
    struct Spelling {
        const char* text;
        Operator op;
    };
    // Two-character spellings first, so that "<=" is not read as "<".
    static constexpr Spelling kSpellings[] = {
        {"==", Operator::kEqual},  {"!=", Operator::kNotEqual},    {"<>", Operator::kNotEqual},
        {"<=", Operator::kAtMost}, {">=", Operator::kAtLeast},     {"||", Operator::kOr},
        {"&&", Operator::kAnd},    {"!$", Operator::kNotContains}, {"=", Operator::kEqual},
        {"<", Operator::kLess},    {">", Operator::kGreater},      {"|", Operator::kOr},
        {"&", Operator::kAnd},     {"$", Operator::kContains},
    };
    for (const Spelling& spelling : kSpellings) {
        const size_t length = std::strlen(spelling.text);
        // compare() clips at the end of the text, so a final "<" simply differs from "<=" and
        // matches "<" later in the table. *p may equal the text's size but must not exceed it, or
        // compare() throws.
        if (text.compare(*p, length, spelling.text) == 0) {
            *p += length;
            *op = spelling.op;
            return true;
        }
    }
    return false;
}

// One comparison "left op right" from text[start]: true with its result and `*rest` at what
// follows the right operand. In a chain, `carried` is the result so far ('0' or '1'), which
// stands in front of text[start] as if the two were one text; otherwise it is 0.
bool CompareOnce(const std::string& text, size_t start, char carried, bool* result, size_t* rest)
{
    size_t p = start;
    // In a chain the carried digit is the first character of the left operand, so neither blanks
    // nor a quote at `start` can open that operand.
    if (carried == 0) {
        while (p < text.size() && IsBlank(text[p]))
            p++;
    }
    std::string left;
    // Quoting lets the left operand hold operator characters, as in "a<b" between quotes. Without
    // a closing quote the operand takes the rest of the text, which leaves no operator, and the
    // comparison fails below.
    if (carried == 0 && p < text.size() && text[p] == '"') {
        const size_t close = text.find('"', p + 1);
        if (close == std::string::npos) {
            left = text.substr(p + 1);
            p = text.size();
        } else {
            left = text.substr(p + 1, close - p - 1);
            p = close + 1;
        }
    } else {
        // A bare left operand runs up to the first operator character, so blanks inside it stay:
        // for `Deep Bass == x` it is "Deep Bass". Only the blanks just before the operator are
        // trimmed.
        const size_t op = text.find_first_of("!$&<=>|", p);
        if (op == std::string::npos)
            return false;
        size_t end = op;
        while (end > p && IsBlank(text[end - 1]))
            end--;
        // The carried digit is joined to whatever stands before the next operator. In "1 == 1 5 ==
        // 15" the first step gives '1', the second reads "15" as its left operand, and the chain
        // ends as "1".
        if (carried != 0)
            left = carried;
        left.append(text, p, end - p);
        p = op;
    }
    if (p >= text.size())
        return false;

    while (p < text.size() && IsBlank(text[p]))
        p++;
    Operator op;
    // Fails when something other than an operator follows a quoted operand, and for a lone '!',
    // which stops the search above but is no operator by itself.
    if (!ReadOperator(text, &p, &op))
        return false;

    while (p < text.size() && IsBlank(text[p]))
        p++;
    std::string right;
    if (p < text.size() && text[p] == '"') {
        const size_t close = text.find('"', p + 1);
        if (close == std::string::npos) {
            right = text.substr(p + 1);
            p = text.size();
        } else {
            right = text.substr(p + 1, close - p - 1);
            p = close + 1;
        }
    } else {
        // Unlike the left side, a bare right operand is a single run of key characters: a blank,
        // sign or dot ends it. In `x == Deep Bass` the operand is "Deep", and "Bass" is left for
        // the next step, which finds no operator and fails the whole chain; such texts need
        // quotes. The run may also be empty.
        const size_t start = p;
        while (p < text.size() && IsKeyCharacter(text[p]))
            p++;
        right = text.substr(start, p - start);
    }

    // The quotes are gone by now, so they do not force a text comparison: "0010" in quotes still
    // equals 10. One operand that is not numeric is enough to compare both as text.
    if (IsNumeric(left) && IsNumeric(right)) {
        const int64 a = ParseDecimal(left);
        const int64 b = ParseDecimal(right);
        switch (op) {
        case Operator::kEqual:
            *result = a == b;
            break;
        case Operator::kNotEqual:
            *result = a != b;
            break;
        case Operator::kAtMost:
            *result = a <= b;
            break;
        case Operator::kAtLeast:
            *result = a >= b;
            break;
        case Operator::kLess:
            *result = a < b;
            break;
        case Operator::kGreater:
            *result = a > b;
            break;
        case Operator::kOr:
            *result = a != 0 || b != 0;
            break;
        // This serves "&&" as well as "&", and it tests common bits, not two truth values: 6 and 3
        // share a bit and give true, 4 and 3 share none and give false. Carried results are 0 or
        // 1, so after a carried '1' the right operand must be odd.
        case Operator::kAnd:
            *result = (int32(a) & int32(b)) != 0;
            break;
        // Containment is not defined between two numbers, so "123 $ 2" counts as no comparison and
        // fails the chain.
        case Operator::kContains:
        case Operator::kNotContains:
            return false;
        }
    } else {
        switch (op) {
        case Operator::kEqual:
            *result = CompareNoCase(left.c_str(), right.c_str()) == 0;
            break;
        case Operator::kNotEqual:
            *result = CompareNoCase(left.c_str(), right.c_str()) != 0;
            break;
        // An empty right operand is found at the start of any text, so "$" with it is true and
        // "!$" is false.
        case Operator::kContains:
            *result = FindNoCase(left.c_str(), right.c_str()) != nullptr;
            break;
        case Operator::kNotContains:
            *result = FindNoCase(left.c_str(), right.c_str()) == nullptr;
            break;
        // The ordering and logical operators need numbers on both sides; with a text operand the
        // chain fails rather than giving "0".
        default:
            return false;
        }
    }
    *rest = p;
    return true;
}

// The whole chain; true with "1" or "0" in `result`.
bool EvaluateChain(const std::string& text, std::string& result)
{
    // There is no precedence: each result becomes the left operand of the next operator. "1 == 1
    // || 2 == 3" goes 1, then 1 || 2 gives 1, then 1 == 3 gives "0".
    size_t start = 0;
    char carried = 0;
    while (true) {
        bool value = false;
        size_t rest = 0;
        // One step that fails discards the results before it, and `result` stays as the caller
        // passed it.
        if (!CompareOnce(text, start, carried, &value, &rest))
            return false;
        while (rest < text.size() && IsBlank(text[rest]))
            rest++;
        carried = value ? '1' : '0';
        if (rest >= text.size()) {
            result = carried;
            return true;
        }
        start = rest;
    }
}

std::string EvaluateExpressions(const char* input, bool expressionMode, int32 outSize)
{
    static constexpr const char* kNoClosing = "<error: no closing parenthesis>";
    std::string text = input;
    // Only the first character is looked at. "(1==1) && (2==2)" is not wrapped: its first pass
    // gives "1 && 1", which the final chain evaluation turns into "1". An empty text is wrapped
    // too, since text[0] of an empty string is the NUL.
    if (expressionMode && text[0] != '(')
        text = "(" + text + ")";
    for (int32 pass = 0;; pass++) {
        BoundedText out(outSize);
        // The next ')' and '(' ahead of the reading position, kept between steps so that a
        // long run of parentheses is read in linear time.
        size_t close = 0;
        size_t nextOpen = 0;
        for (size_t i = 0; i < text.size() && !out.IsFull(); i++) {
            if (text[i] != '(') {
                out.Append(text[i]);
                continue;
            }
            // Each search is repeated only once its last hit lies behind the reading position. A
            // search that found nothing holds npos, which is greater than any i, so it is not run
            // again.
            if (close <= i)
                close = text.find(')', i + 1);
            if (nextOpen <= i)
                nextOpen = text.find('(', i + 1);
            if (close == std::string::npos) {
                BoundedText failed(outSize);
                failed.Append(text);
                failed.Append(kNoClosing);
                if (pass == 0)
                    return failed.Text();
                // A later pass is a nested evaluation: its caller still tries the whole.
                std::string value;
                return EvaluateChain(failed.Text(), value) ? value : failed.Text();
            }
            // Another '(' comes before the next ')', so this one is not innermost. It is copied
            // for a later pass: "((1==1) && (2==2))" becomes "(1 && 1)" and then "1".
            if (nextOpen < close) {
                out.Append('(');
                continue;
            }
            const std::string inner = text.substr(i + 1, close - i - 1);
            std::string value;
            // In expression mode a part that is no comparison loses its parentheses, so each pass
            // leaves fewer of them and the loop ends. In plain text they are put back, so a name
            // such as "Song (live)" comes through unchanged.
            if (EvaluateChain(inner, value)) {
                out.Append(value);
            } else if (expressionMode) {
                out.Append(inner);
            } else {
                out.Append('(');
                out.Append(inner);
                out.Append(')');
            }
            // Continues at the ')', which the loop's own increment then steps over.
            i = close;
        }
        // Plain text gets exactly one pass, so "((1==1))" ends as "(1)".
        if (!expressionMode)
            return out.Text();
        if (out.Text().find('(') != std::string::npos) {
            text = out.Text();
            continue;
        }
        // No parenthesis is left, but operators may be, between parts that were evaluated
        // separately. A remainder that is no comparison, such as a single "1", is returned as it
        // stands.
        std::string value;
        if (EvaluateChain(out.Text(), value))
            return value;
        return out.Text();
    }
}

// ---- expansion ----

void AppendField(const PropertyRecord& record, int32 index, bool tagsOnly, BoundedText& out)
{
    PString key;
    PString value;
    if (!record.GetField(index, key, value))
        return;
    // The tag list takes only keys that start with '@'. The full list takes those as well and
    // leaves out keys starting with '_' and the name and group, which have tokens of their own or
    // stay internal to the record.
    if (tagsOnly) {
        if (key.String()[0] != '@')
            return;
    } else if (key.String()[0] == '_' || key == "name" || key == "group") {
        return;
    }
    out.Append(key.String(), size_t(key.Length()));
    // A field without a value is written as its key alone, "key; ", so that it stays distinct from
    // "key=; ".
    if (record.FieldAt(index).HasValue()) {
        out.Append('=');
        out.Append(value.String(), size_t(value.Length()));
    }
    out.Append("; ");
}

const char* FileNameOf(const char* path)
{
    // Both separators count, so either style of path works. The result points into `path` and is
    // empty when the path ends with a separator.
    const char* name = path;
    for (const char* p = path; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

std::string Expand(Database2* database, DatabaseItem* item, const char* itemTemplate,
                   bool expressionMode, int32 depth, int32 outSize)
{
    BoundedText out(outSize);
    const char* groupName = database != nullptr ? database->GroupName(item->group) : "";
    // This shortcut returns before the second expansion and the evaluation, so braces and
    // parentheses in a group or record name stay literal here, even in expression mode.
    if (std::strcmp(itemTemplate, "{group}/{name}") == 0) {
        out.Append(groupName);
        out.Append('/');
        out.Append(item->name.String());
        return out.Text();
    }

    const char* sourcePath = database != nullptr ? database->SourcePath(item->sourceFile) : "";
    const PropertyRecord* record = item->record;
    const char* p = itemTemplate;
    while (*p != '\0' && !out.IsFull()) {
        if (*p != '{') {
            const std::string& text = out.Text();
            // A template backslash is dropped when the output already ends with one. The test
            // looks at the output, not the template, so a group value "Drums\" followed by a
            // template backslash still gives a single separator.
            if (!(*p == '\\' && !text.empty() && text.back() == '\\'))
                out.Append(*p);
            p++;
            continue;
        }
        // Moves p only on a match. The names compared include the closing brace, so "{filename}"
        // cannot match the start of "{filenamenoext}" and the order of the tests does not matter.
        auto token = [&p](const char* name) {
            const size_t length = std::strlen(name);
            if (std::strncmp(p, name, length) != 0)
                return false;
            p += length;
            return true;
        };
        char number[16];
        if (token("{group}")) {
            out.Append(groupName);
        } else if (token("{name}")) {
            out.Append(item->name.String());
        } else if (token("{flags}")) {
            std::snprintf(number, sizeof(number), "%d", int32(item->flags));
            out.Append(number);
        } else if (token("{position}")) {
            // Padding to four digits makes positions up to 9999 sort as text in numeric order: 7
            // gives "0007". A recordIndex of -1 reads as "0000".
            std::snprintf(number, sizeof(number), "%04d",
                          item->recordIndex == -1 ? 0 : item->recordIndex);
            out.Append(number);
        } else if (token("{alltags}")) {
            for (int32 i = 0; record != nullptr && i < record->CountFields(); i++)
                AppendField(*record, i, false, out);
        } else if (token("{tags}")) {
            for (int32 i = 0; record != nullptr && i < record->CountFields(); i++)
                AppendField(*record, i, true, out);
        } else if (token("{fullpath}")) {
            out.Append(sourcePath);
        } else if (token("{filename}")) {
            out.Append(FileNameOf(sourcePath));
        } else if (token("{filenamenoext}")) {
            const char* name = FileNameOf(sourcePath);
            // Only the last dot counts, so "a.b.wav" gives "a.b". A name without a dot is used
            // whole.
            const char* dot = std::strrchr(name, '.');
            out.Append(name, dot != nullptr ? size_t(dot - name) : std::strlen(name));
        } else {
            const char* close = std::strchr(p + 1, '}');
            bool isKey = close != nullptr && IsKeyStart(p[1]);
            // Every character up to the '}' must be a key character, so braces around other text,
            // such as "{a b}", are not looked up as a key.
            for (const char* c = p + 1; isKey && c < close; c++)
                isKey = IsKeyCharacter(*c);
            if (!isKey) {
                // In expression mode the blank removes the brace for good. In plain text the '{'
                // stays in the result and causes the further expansions below, until the depth
                // limit turns it into '!'.
                out.Append(expressionMode ? ' ' : '{');
                p++;
                continue;
            }
            const std::string key(p + 1, size_t(close - p - 1));
            char property[kPropertyBufferSize];
            property[0] = '\0';
            // The database is asked first, so a property it computes hides a record field with the
            // same key.
            if (database != nullptr &&
                database->GetProperty(item, key.c_str(), property, kPropertyBufferSize)) {
                property[kPropertyBufferSize - 1] = '\0';
                out.Append(property);
            } else if (record != nullptr) {
                const int32 index = record->FindKey(key.c_str());
                if (index >= 0 && record->FieldAt(index).HasValue()) {
                    PString name;
                    PString value;
                    record->GetField(index, name, value);
                    out.Append(value.String(), size_t(value.Length()));
                } else if (index >= 0) {
                    // A key that is present without a value expands to its own name, which tells
                    // it apart from a missing key.
                    out.Append(key);
                } else if (expressionMode) {
                    // The empty quotes keep an operand in place: with no `kind` in the record,
                    // `{kind} == 1` becomes `"" == 1`, which evaluates to "0". Without them the
                    // left operand would come from whatever text stood before the token.
                    out.Append("\"\"");
                }
            } else {
                // No record to look in: the token reads on as plain text.
                out.Append('{');
                p++;
                continue;
            }
            p = close + 1;
        }
    }

    std::string result = out.Text();
    // Values may bring in tokens of their own, so the result becomes the template of the next
    // level. Counting from depth 0, the last expansion runs at depth 11, and only the first '{' of
    // its result is replaced.
    if (result.find('{') != std::string::npos) {
        if (depth < kMaxTemplateDepth)
            result = Expand(database, item, result.c_str(), expressionMode, depth + 1, outSize);
        else
            result[result.find('{')] = '!';
    }
    // Evaluation follows expansion, so operands are already values when they are compared.
    // Parenthesised comparisons that came from record text are evaluated too: a name holding
    // "(2>1)" shows "1" in its place.
    if (!result.empty())
        result = EvaluateExpressions(result.c_str(), expressionMode, outSize);
    return result;
}

} // namespace

// ---- the interface ----

void FormatItemTemplate(Database2* database, DatabaseItem* item, const char* itemTemplate,
                        char* out, bool expressionMode, int32 depth, int32 outSize)
{
    if (out == nullptr || outSize <= 0)
        return;
    // Cleared before the template is read, so the early return below leaves "". For the same
    // reason `itemTemplate` must not lie in the `out` buffer.
    out[0] = '\0';
    if (item == nullptr || itemTemplate == nullptr)
        return;
    if (database == nullptr)
        database = item->owner;
    // Expand dereferences the item without a check and relies on the test above. A negative depth
    // counts as 0, so it cannot buy extra expansions.
    CopyOut(Expand(database, item, itemTemplate, expressionMode, depth < 0 ? 0 : depth, outSize),
            out, outSize);
}

void EvaluateTemplateExpressions(const char* text, char* out, bool expressionMode, int32 outSize)
{
    if (out == nullptr || outSize <= 0)
        return;
    if (text == nullptr) {
        out[0] = '\0';
        return;
    }
    BoundedText result(outSize);
    // The input is copied before anything is written to `out`, so both may be the same buffer.
    result.Append(EvaluateExpressions(text, expressionMode, outSize));
    CopyOut(result.Text(), out, outSize);
}

bool EvaluateComparison(const char* text, char* out, int32 outSize)
{
    if (text == nullptr) {
        CopyOut(std::string(), out, outSize);
        return false;
    }
    std::string value;
    const bool evaluated = EvaluateChain(text, value);
    BoundedText result(outSize);
    // On failure the caller gets its own text back, cut to outSize, so `out` can be used without
    // looking at the return value.
    result.Append(evaluated ? value : std::string(text));
    CopyOut(result.Text(), out, outSize);
    return evaluated;
}

const char* FindNoCase(const char* text, const char* part)
{
    if (text == nullptr || part == nullptr)
        return nullptr;
    const size_t length = std::strlen(part);
    for (const char* p = text;; p++) {
        // The comparison comes before the end test, so an empty part is found even in an empty
        // text.
        if (length == 0 || CompareNoCaseN(p, part, int32(length)) == 0)
            return p;
        if (*p == '\0')
            return nullptr;
    }
}

// ---- what the list view asks ----

int16 AssignItemFolder(Database2* database, DatabaseItem* item, const char* groupTemplate)
{
    if (item == nullptr)
        return 0;
    if (database == nullptr)
        database = item->owner;
    char path[kItemTemplateBufferSize];
    FormatItemTemplate(database, item, groupTemplate, path, false, 0, sizeof(path));
    char* start = path;
    // Strips one separator at each end: "\Drums\" becomes "Drums", and a lone "\" becomes the
    // empty path.
    if (*start == '\\')
        start++;
    const size_t length = std::strlen(start);
    if (length > 0 && start[length - 1] == '\\')
        start[length - 1] = '\0';
    // An empty path or a missing database stores 0, replacing any earlier node, and GetFolderNode
    // is not called.
    item->folderNode = (*start == '\0' || database == nullptr) ? 0 : database->GetFolderNode(start);
    return item->folderNode;
}

void AdjustSortKey(char* key)
{
    if (key == nullptr || key[0] == '\0')
        return;
    // The first four bytes are overwritten, not preceded, because the key has no known room to
    // grow: "Generators\Bass" becomes "0000rators\Bass". The separator is part of the match, so a
    // folder named "Generators2" is left alone.
    if (std::strncmp(key, "Generators\\", 11) == 0 || std::strncmp(key, "Generators/", 11) == 0)
        std::memcpy(key, "0000", 4);
    else if (std::strncmp(key, "Generator Presets\\", 18) == 0 ||
             std::strncmp(key, "Generator Presets/", 18) == 0)
        std::memcpy(key, "0001", 4);
    // Starts at 1 because it reads the byte before; key[i + 1] is at worst the NUL. Writing the
    // digit over the 't' and '0' over the digit keeps the length: "5th" becomes "05h".
    for (int32 i = 1; key[i] != '\0'; i++) {
        const char before = key[i - 1];
        if (key[i] == 't' && key[i + 1] == 'h' &&
            (before == '5' || before == '6' || before == '7' || before == '9')) {
            key[i] = before;
            key[i - 1] = '0';
        }
    }
    // This has to follow the folder test above, which looks for the backslash. In byte order a
    // blank comes before letters and digits, so "Bass\Kick" sorts ahead of "Bass2\Kick".
    for (char* c = key; *c != '\0'; c++) {
        if (*c == '\\')
            *c = ' ';
    }
}

void FormatItemSortKey(Database2* database, DatabaseItem* item, const char* sortTemplate, char* out,
                       int32 outSize)
{
    FormatItemTemplate(database, item, sortTemplate, out, false, 0, outSize);
    // The formatter returns without writing for a null buffer or a size of 0 or less, so the key
    // may be adjusted only when neither is the case.
    if (out != nullptr && outSize > 0)
        AdjustSortKey(out);
}

bool ItemPassesFilter(Database2* database, DatabaseItem* item, const char* search,
                      const char* filter)
{
    // A hidden record is turned away with its selection bit untouched; the two rejections below
    // clear that bit, so a record that is filtered out does not stay selected.
    if (item == nullptr || (item->flags & kItemHidden) != 0)
        return false;
    if (search != nullptr && *search != '\0' &&
        FindNoCase(item->name.String(), search) == nullptr) {
        item->flags &= uint8(~kItemSelected);
        return false;
    }
    if (filter != nullptr && *filter != '\0') {
        char result[kItemTemplateBufferSize];
        FormatItemTemplate(database, item, filter, result, true, 0, sizeof(result));
        // Only the first character decides. With kind=2, `{kind} == 1` gives "0" and the record is
        // left out. A result that is empty or is some other text keeps it, while an unevaluated
        // "0007" also leaves it out.
        if (result[0] == '0') {
            item->flags &= uint8(~kItemSelected);
            return false;
        }
    }
    return true;
}

int32& DefaultGeneratorBars()
{
    // The reference is to one value for the whole process, so assigning through it changes the
    // default for later callers.
    static int32 sBars = 1;
    return sBars;
}

int32& DefaultGeneratorBeats()
{
    static int32 sBeats = 0;
    return sBeats;
}
