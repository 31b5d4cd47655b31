// Flatten and unflatten throughput of a message shaped like a context's settings: a few dozen
// numbers, flags and texts, a nested message of options and one saved-state buffer. The
// settings file is written once per teardown, but looper images and drags go through the same
// code, so bytes per second is the figure to watch.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/PMessage.h"
#include "framework/Status.h"

namespace {

// `stateBytes` sizes the saved-state buffer; with 0 the cost per field shows.
PMessage MakeSettingsMessage(int32 stateBytes)
{
    PMessage options('opts');
    for (int32 i = 0; i < 8; i++)
        options.AddInt32(("option_" + std::to_string(i)).c_str(), i * 3);
    options.AddString("theme", "Dark Blue");

    PMessage settings('Sett');
    for (int32 i = 0; i < 12; i++)
        settings.AddInt32(("me_setting_" + std::to_string(i)).c_str(), i);
    for (int32 i = 0; i < 6; i++)
        settings.ReplaceFloat(("level_" + std::to_string(i)).c_str(), 0.125f * float(i));
    for (int32 i = 0; i < 5; i++) {
        const uint8 flag = uint8(i & 1);
        settings.AddData(("use_flag_" + std::to_string(i)).c_str(), 'BOOL', 1, &flag);
    }
    settings.AddString("last_folder", "/home/user/Documents/Kestrova/Phrases/Drums");
    settings.AddString("chord_notation", "0");
    settings.AddString("font", "Sans");
    settings.AddString("recent", "Verse pattern with a long enough name to need a block");
    const float frame[4] = {10, 20, 1290, 820};
    settings.AddData("window_frame", 'RECT', sizeof(frame), frame);
    settings.AddData("editor_frame", 'RECT', sizeof(frame), frame);
    settings.ReplaceMessage("kestrova", options);
    const std::vector<uint8> state(size_t(stateBytes), 0x3C);
    settings.AddData("KVstate", 'PBUF', uint32(state.size()), state.data());
    return settings;
}

void BM_FlattenSettings(benchmark::State& state)
{
    const PMessage settings = MakeSettingsMessage(int32(state.range(0)));
    std::vector<uint8> buffer(size_t(settings.FlattenedSize()));
    for (auto _ : state) {
        const int32 size = settings.FlattenedSize();
        benchmark::DoNotOptimize(settings.Flatten(buffer.data(), uint32(size)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64(state.iterations()) * int64(buffer.size()));
    state.counters["fields"] = settings.CountFields();
    state.counters["image_bytes"] = double(buffer.size());
}
BENCHMARK(BM_FlattenSettings)->Arg(0)->Arg(4096);

void BM_UnflattenSettings(benchmark::State& state)
{
    const PMessage settings = MakeSettingsMessage(int32(state.range(0)));
    std::vector<uint8> image(size_t(settings.FlattenedSize()));
    settings.Flatten(image.data(), uint32(image.size()));
    PMessage target;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PMessage::Unflatten(&target, image.data(), uint32(image.size())));
        benchmark::ClobberMemory();
    }
    if (!target.HasSameContent(settings))
        state.SkipWithError("the image did not read back equal");
    state.SetBytesProcessed(int64(state.iterations()) * int64(image.size()));
}
BENCHMARK(BM_UnflattenSettings)->Arg(0)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
