// Feeds arbitrary bytes to the 'Melo' reader of the motive settings. A refused chunk must
// leave the settings as they were; a chunk the measure accepts must load and end where the
// measure says; an accepted one must save to bytes the measure accepts whole and that load
// and save again identically, and must render.

#include <cstdlib>

#include "framework/PBuffer.h"
#include "fuzz/ChunkFuzzSupport.h"
#include "generators/melody/MelodyEditorSettings.h"
#include "phrase/PhraseNoteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));
    MelodyEditorSettings target;
    target.octaveOffset = 77;
    const int32 measured = MelodyEditorSettings::MeasureChunk(data, int32(size));
    if (target.Load(input) != 0) {
        if (target.octaveOffset != 77 || !target.ideas.IsEmpty() || measured != -1)
            std::abort();
        return 0;
    }
    if (measured >= 0 && measured != input.Position())
        std::abort();
    PBuffer first;
    target.Save(first);
    if (MelodyEditorSettings::MeasureChunk(first.Data(), first.Position()) != first.Position())
        std::abort();
    PBuffer reader;
    reader.SetView(first.Data(), first.Position());
    MelodyEditorSettings again;
    if (again.Load(reader) != 0 || reader.Position() != first.Position())
        std::abort();
    PBuffer second;
    again.Save(second);
    if (!SameWrittenBytes(first, second))
        std::abort();
    // Rendering what was read: segments may name ideas that are not there.
    if (again.segments.Count() <= 64) {
        PhraseNoteList rendered;
        again.RenderToPhrase(rendered);
    }
    return 0;
}
