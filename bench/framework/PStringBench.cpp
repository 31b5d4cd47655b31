// PString beside std::string and a plain loop over a char buffer doing the same work:
// appending (characters one by one, and short words), comparing (byte-exact and
// case-insensitive) and the UTF-8 -> UTF-16 -> UTF-8 round trip of a mixed text.
#include <benchmark/benchmark.h>

#include <cctype>
#include <codecvt>
#include <cstring>
#include <locale>
#include <string>

#include "framework/PString.h"
#include "framework/UTF16.h"

namespace {

constexpr int32 kCharacters = 200;
const char* const kWords[] = {"Cmaj7", " ", "Dm7", " ", "G7", " ", "Am", " | "};

// ---- Appending characters ----

void BM_AppendCharacters_PString(benchmark::State& state)
{
    for (auto _ : state) {
        PString text;
        for (int32 i = 0; i < kCharacters; i++)
            text += char('a' + i % 26);
        benchmark::DoNotOptimize(text.String());
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_AppendCharacters_PString);

void BM_AppendCharacters_StdString(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        for (int32 i = 0; i < kCharacters; i++)
            text += char('a' + i % 26);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_AppendCharacters_StdString);

void BM_AppendCharacters_PlainLoop(benchmark::State& state)
{
    char buffer[kCharacters + 1];
    for (auto _ : state) {
        int32 count = kCharacters;
        benchmark::DoNotOptimize(count);    // or the whole loop folds into a constant
        int32 length = 0;
        for (int32 i = 0; i < count; i++)
            buffer[length++] = char('a' + i % 26);
        buffer[length] = '\0';
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_AppendCharacters_PlainLoop);

// ---- Appending words (exact blocks for PString) ----

void BM_AppendWords_PString(benchmark::State& state)
{
    for (auto _ : state) {
        PString text;
        for (int32 i = 0; i < 32; i++)
            text += kWords[i % 8];
        benchmark::DoNotOptimize(text.String());
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_AppendWords_PString);

void BM_AppendWords_StdString(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        for (int32 i = 0; i < 32; i++)
            text += kWords[i % 8];
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_AppendWords_StdString);

void BM_AppendWords_PlainLoop(benchmark::State& state)
{
    char buffer[512];
    for (auto _ : state) {
        size_t length = 0;
        for (int32 i = 0; i < 32; i++) {
            const size_t count = std::strlen(kWords[i % 8]);
            std::memcpy(buffer + length, kWords[i % 8], count);
            length += count;
        }
        buffer[length] = '\0';
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_AppendWords_PlainLoop);

// ---- Comparing ----

// Two record keys that differ only at the end and in case.
const char* const kLeft = "instrument.program.bank.selection.Alpha";
const char* const kRight = "INSTRUMENT.PROGRAM.BANK.SELECTION.ALPHB";

void BM_CompareNoCase_PString(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(CompareNoCase(kLeft, kRight));
    }
}
BENCHMARK(BM_CompareNoCase_PString);

void BM_CompareNoCase_StdString(benchmark::State& state)
{
    const std::string left(kLeft);
    const std::string right(kRight);
    for (auto _ : state) {
        const auto fold = [](unsigned char c) { return std::toupper(c); };
        int result = 0;
        const size_t count = std::min(left.size(), right.size());
        for (size_t i = 0; i < count && result == 0; i++)
            result = fold(left[i]) - fold(right[i]);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CompareNoCase_StdString);

void BM_CompareNoCase_PlainLoop(benchmark::State& state)
{
    for (auto _ : state) {
        const char* a = kLeft;
        const char* b = kRight;
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        while (*a != '\0' && (*a | 0x20) == (*b | 0x20)) {
            a++;
            b++;
        }
        benchmark::DoNotOptimize(*a - *b);
    }
}
BENCHMARK(BM_CompareNoCase_PlainLoop);

void BM_CompareEqual_PString(benchmark::State& state)
{
    PString left;
    left.SetTo(kLeft);
    PString right;
    right.SetTo(kLeft);
    for (auto _ : state)
        benchmark::DoNotOptimize(left == right);
}
BENCHMARK(BM_CompareEqual_PString);

void BM_CompareEqual_StdString(benchmark::State& state)
{
    const std::string left(kLeft);
    const std::string right(kLeft);
    for (auto _ : state)
        benchmark::DoNotOptimize(left == right);
}
BENCHMARK(BM_CompareEqual_StdString);

void BM_CompareEqual_PlainLoop(benchmark::State& state)
{
    char left[64];
    char right[64];
    std::strcpy(left, kLeft);
    std::strcpy(right, kLeft);
    for (auto _ : state) {
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::DoNotOptimize(std::strcmp(left, right) == 0);
    }
}
BENCHMARK(BM_CompareEqual_PlainLoop);

// ---- UTF-16 round trip ----

std::string MixedText()
{
    std::string text;
    while (text.size() < 240)
        text += "C\xE2\x99\xAF" "m7 Dur\xC3\xA9" "e B\xE2\x99\xAD" " clef \xF0\x9D\x84\x9E; ";
    return text;
}

void BM_UTF16RoundTrip_PString(benchmark::State& state)
{
    const std::string source = MixedText();
    for (auto _ : state) {
        PString text;
        text.SetTo(source.c_str());
        benchmark::DoNotOptimize(text.ToWide());
        benchmark::DoNotOptimize(text.ToUTF8());
    }
    state.SetBytesProcessed(state.iterations() * int64(source.size()));
}
BENCHMARK(BM_UTF16RoundTrip_PString);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_UTF16RoundTrip_StdString(benchmark::State& state)
{
    const std::string source = MixedText();
    std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> convert;
    for (auto _ : state) {
        std::string text(source);
        std::u16string wide = convert.from_bytes(text);
        benchmark::DoNotOptimize(wide.data());
        std::string back = convert.to_bytes(wide);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * int64(source.size()));
}
BENCHMARK(BM_UTF16RoundTrip_StdString);
#pragma GCC diagnostic pop

// The codec on preallocated buffers: the conversion work without any allocation.
void BM_UTF16RoundTrip_PlainLoop(benchmark::State& state)
{
    const std::string source = MixedText();
    std::u16string wide(source.size() + 1, u'\0');
    std::string back(source.size() * 3 + 1, '\0');
    for (auto _ : state) {
        const int32 units = UTF8ToUTF16(source.data(), int32(source.size()), wide.data());
        benchmark::DoNotOptimize(wide.data());
        const int32 bytes = UTF16ToUTF8(wide.data(), units, back.data());
        benchmark::DoNotOptimize(back.data());
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * int64(source.size()));
}
BENCHMARK(BM_UTF16RoundTrip_PlainLoop);

}  // namespace

BENCHMARK_MAIN();
