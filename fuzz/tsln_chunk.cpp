// Feeds arbitrary bytes to the "tsln" reader of phrase note lists. A refused chunk must leave
// the list as it was and the read position where it started; an accepted one must save again
// to a chunk that loads back to the same events and saves to the same bytes, lanes included
// (the lane hooks are registered, as a program that reads lists does). The list operations then run over what was
// read: sorting, insertion, the removal passes and the basic-note conversion.

#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzzSupport.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/ControllerLane.h"
#include "phrase/NoteList.h"
#include "phrase/PhraseNoteList.h"

namespace {

bool SameEvents(const PhraseNoteList& a, const PhraseNoteList& b)
{
    if (a.length != b.length || a.events.Count() != b.events.Count())
        return false;
    for (int32 i = 0; i < a.events.Count(); i++) {
        const PhraseNoteEvent& x = a.events[i];
        const PhraseNoteEvent& y = b.events[i];
        if (x.position != y.position || x.length != y.length || x.flags != y.flags ||
            x.pitch != y.pitch || x.noteIndex != y.noteIndex || x.velocity != y.velocity ||
            x.aux1 != y.aux1 || x.aux4 != y.aux4 || x.octave != y.octave ||
            std::memcmp(&x.velocityFactor, &y.velocityFactor, 4) != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return 0;
    RegisterControllerLaneHooks();
    PBuffer input;
    input.SetView(data, int32(size));

    PhraseNoteList target;
    const PhraseNoteList before = target;
    if (target.Load(input) != kOK) {
        if (!SameEvents(target, before) || input.Position() != 0)
            std::abort();
        return 0;
    }

    PBuffer image;
    target.Save(image);
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    PhraseNoteList again;
    if (again.Load(reader) != kOK || !SameEvents(again, target))
        std::abort();
    PBuffer second;
    again.Save(second);
    if (!SameWrittenBytes(image, second))
        std::abort();

    NoteList notes;
    target.ToNoteList(notes);
    target.SortEvents();
    for (int32 i = 1; i < target.events.Count(); i++) {
        if (target.events[i].position < target.events[i - 1].position)
            std::abort();
    }
    PhraseNoteEvent extra;
    extra.position = target.length / 2;
    target.InsertEvent(extra, true);
    target.MarkRangeFree(0, target.length / 3);
    target.InsertEvent(extra, false);
    target.RemoveFree();
    target.RemoveMarked();
    target.RemoveInvalidPitches();
    target.FromNoteList(notes);
    for (const PhraseNoteEvent& event : target.events) {
        if (event.velocity > 127)
            std::abort();
    }
    return 0;
}
