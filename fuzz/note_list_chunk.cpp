// Feeds arbitrary bytes to the 'NLst' reader of basic note lists. A refused chunk must leave
// the list as it was and the read position where it started; an accepted one must save
// again (as version 2) to a chunk that loads back to the same notes. The group queries and
// summaries then run over what was read.

#include <cstdlib>
#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/NoteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));

    NoteList target;
    target.length = 77;
    AddNewNote(target.notes).position = 5;
    if (target.Load(input) != kOK) {
        if (target.length != 77 || target.notes.Count() != 1 || target.notes[0].position != 5 ||
            input.Position() != 0)
            std::abort();
        return 0;
    }

    PBuffer image;
    target.Save(image);
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    NoteList again;
    if (again.Load(reader) != kOK || again.length != target.length ||
        again.notes.Count() != target.notes.Count() ||
        (target.notes.Count() > 0 &&
         std::memcmp(again.notes.Data(), target.notes.Data(),
                     size_t(target.notes.Count()) * sizeof(BasicNote)) != 0))
        std::abort();

    const int32 groups = target.CountGroups();
    TArray<BasicNote*> pointers;
    TArray<BasicNote> copies;
    int32 position = 0;
    for (int32 i = -1; i <= groups && i < 64; i++) {
        target.GetGroupPosition(i);
        target.GetGroupSpan(i);
        target.GetGroupNotes(i, pointers);
        target.CopyGroupNotes(i, copies, &position);
        target.GetSoundingGroup(i, 16, &pointers, &position);
    }
    target.CountSoundingGroups(16);
    target.GetLongestSpan();
    target.GetRhythm();
    TObjectList<NoteList::event_info*> infos;
    target.CollectEventInfo(infos, 8, 0, false);
    target.CollectEventInfo(infos, -3, 100, true);
    target.RemoveInvalid();
    return 0;
}
