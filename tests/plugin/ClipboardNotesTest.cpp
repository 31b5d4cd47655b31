// Copied notes entering a list: each copy after every event at or before its position, the
// copies among themselves in position order with ties in their own order, a free slot before
// a later event filled first; the single pass over an ordered list gives what inserting one
// copy at a time gives over any list.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "phrase/PhraseNoteList.h"
#include "plugin/ClipboardNotes.h"

namespace {

// A note at `position`; its pitch names it in the descriptions.
PhraseNoteEvent At(int32 position, int16 pitch)
{
    PhraseNoteEvent note;
    note.position = position;
    note.length = 64;
    note.pitch = pitch;
    note.noteIndex = int8(pitch);
    note.flags = kNoteFixedPitch;
    return note;
}

PhraseNoteEvent Free()
{
    PhraseNoteEvent slot;
    slot.flags = kNoteFreeSlot;
    return slot;
}

PhraseNoteList ListOf(const std::vector<PhraseNoteEvent>& events)
{
    PhraseNoteList list;
    list.Clear(4096);
    for (const PhraseNoteEvent& event : events)
        list.events.Add(event);
    return list;
}

TArray<PhraseNoteEvent> ArrayOf(const std::vector<PhraseNoteEvent>& events)
{
    TArray<PhraseNoteEvent> array;
    for (const PhraseNoteEvent& event : events)
        array.Add(event);
    return array;
}

// "position:pitch" a note, "free" a free slot, in list order.
std::vector<std::string> Describe(const PhraseNoteList& list)
{
    std::vector<std::string> out;
    for (const PhraseNoteEvent& event : list.events) {
        out.push_back(event.IsFree()
                          ? "free"
                          : std::to_string(event.position) + ":" + std::to_string(event.pitch));
    }
    return out;
}

} // namespace

TEST(ClipboardNotesTest, EachCopyLandsAfterWhatLiesAtOrBeforeIt)
{
    const struct {
        const char* name;
        std::vector<PhraseNoteEvent> list, copies;
        int32 offset;
        std::vector<std::string> expected;
    } cases[] = {
        {"into an empty list the copies come in position order, ties in their order",
         {},
         {At(256, 60), At(0, 61), At(256, 62), At(0, 63)},
         0,
         {"0:61", "0:63", "256:60", "256:62"}},
        {"on a tie the list's note stays first",
         {At(0, 40), At(256, 41), At(512, 42)},
         {At(256, 60), At(0, 61)},
         0,
         {"0:40", "0:61", "256:41", "256:60", "512:42"}},
        {"moved by the offset, past the list's end",
         {At(0, 40), At(128, 41)},
         {At(0, 60), At(64, 61)},
         128,
         {"0:40", "128:41", "128:60", "192:61"}},
        {"the offset clamped to the tick range",
         {At(0, 40)},
         {At(INT32_MAX - 10, 60)},
         100,
         {"0:40", std::to_string(INT32_MAX) + ":60"}},
        {"a free slot before a later note is filled",
         {At(0, 40), Free(), At(512, 42)},
         {At(256, 60)},
         0,
         {"0:40", "256:60", "512:42"}},
        {"in a list out of order a copy goes before the first later note",
         {At(512, 42), At(0, 40)},
         {At(256, 60)},
         0,
         {"256:60", "512:42", "0:40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = ListOf(c.list);
        MergeCopiedNotes(list, ArrayOf(c.copies), c.offset);
        EXPECT_EQ(c.expected, Describe(list));
    }
}

TEST(ClipboardNotesTest, TheSinglePassGivesWhatOneInsertionAtATimeGives)
{
    std::mt19937 random(65);
    const auto draw = [&random](int32 from, int32 to) {
        return std::uniform_int_distribution<int32>(from, to)(random);
    };
    for (int32 round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        // Lists in order, with free slots, or out of order; copies with many ties.
        std::vector<PhraseNoteEvent> events;
        const int32 count = draw(0, 24);
        const int32 kind = round % 3;
        for (int32 i = 0; i < count; i++) {
            if (kind == 1 && draw(0, 4) == 0)
                events.push_back(Free());
            else
                events.push_back(At(kind == 2 ? draw(0, 8) * 64 : i * 64, int16(i)));
        }
        std::vector<PhraseNoteEvent> copies;
        const int32 copyCount = draw(0, 16);
        for (int32 i = 0; i < copyCount; i++)
            copies.push_back(At(draw(0, 8) * 64, int16(100 + i)));
        const int32 offset = draw(-2, 4) * 64;

        PhraseNoteList merged = ListOf(events);
        MergeCopiedNotes(merged, ArrayOf(copies), offset);
        PhraseNoteList inserted = ListOf(events);
        MergePhraseNoteEvents(inserted, ArrayOf(copies), offset, -1);
        EXPECT_EQ(Describe(inserted), Describe(merged));
    }
}
