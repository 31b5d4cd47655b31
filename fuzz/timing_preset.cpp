// Feeds arbitrary bytes to the timing editor as the content of a timing preset file. A refused
// preset must leave the editor's timing as it was, with only the edit's start reported; an
// accepted one must be reported as changed and committed, save to bytes that read back to the
// same timing and save again to the same bytes. The editor's geometry, texts, drawing and
// resets then run over what was read.

#include <cstdlib>
#include <cstring>

#include "editor/harmony/UITimingEditor.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "fuzz/ChunkFuzzSupport.h"
#include "phrase/BeatTiming.h"
#include "ui/core/PBitmap.h"

namespace {

bool SameTiming(const BeatTiming& a, const BeatTiming& b)
{
    return a.signature == b.signature &&
           std::memcmp(a.positions, b.positions, sizeof(a.positions)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    BeatTiming start;
    start.positions[2] = 600;
    UITimingEditor editor(start, 120, nullptr);
    int32 begun = 0;
    int32 changed = 0;
    int32 committed = 0;
    editor.TimingEditBegins = [&begun](BeatTiming) { begun++; };
    editor.TimingChanged = [&changed](BeatTiming) { changed++; };
    editor.TimingCommitted = [&committed](BeatTiming) { committed++; };

    PBuffer view;
    view.SetView(data, int32(size));
    PBuffer preset(view); // as the store holds a file: exactly its bytes
    if (editor.ApplyPreset(preset) != kOK) {
        if (!SameTiming(editor.Timing(), start) || begun != 1 || changed != 0 || committed != 0)
            std::abort();
        return 0;
    }
    if (begun != 1 || changed != 1 || committed != 1)
        std::abort();

    PBuffer image;
    editor.SavePreset(image);
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    BeatTiming again;
    if (ReadTimingPreset(reader, again) != kOK || !SameTiming(again, editor.Timing()) ||
        reader.Position() != image.Position())
        std::abort();
    UITimingEditor second(again, 0, nullptr);
    PBuffer secondImage;
    second.SavePreset(secondImage);
    if (!SameWrittenBytes(image, secondImage))
        std::abort();

    editor.ComputePreferredSize();
    editor.SetFrame(PRect{0, 0, 240, editor.PreferredHeight()});
    PBitmap target(PRect{0, 0, 240, 80});
    target.clip = PRect{0, 0, 240, 80};
    editor.Draw(&target);
    for (int32 beat = 0; beat < editor.BeatCount(); beat++) {
        (void)editor.OffsetLabel(beat);
        const PPoint handle{editor.TickToX(editor.Timing().positions[beat]),
                            editor.RowRect(beat).top};
        editor.GetPopUpHelp(handle);
        if (beat > 0 && editor.HitTestBeat(handle) >= 0)
            editor.MouseDown(handle, 2, 1, 0);
    }
    return 0;
}
