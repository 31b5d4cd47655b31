// ClipboardNotes.h — how copied notes enter a note list: the editor's copy builds the
// clipboard's list from the selected notes, a paste merges the clipboard's notes into the
// working notes.
//
// Either way each copy lands after every event at or before its position, as one InsertEvent
// at a time puts it (MergePhraseNoteEvents). Over a list in position order without free slots
// that is one stable merge, which this does in a single pass; any other list takes the insertion
// road, so the result is the same event for event in every case.
#pragma once

#include "framework/TArray.h"
#include "phrase/PhraseNoteList.h"

// Copies of `source`, each moved by `offset` (clamped to the tick range), merged into `list`.
void MergeCopiedNotes(PhraseNoteList& list, const TArray<PhraseNoteEvent>& source, int32 offset);
