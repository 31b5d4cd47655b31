// The document context's side of the note toolbar's drags: the part of an operation a drag
// repeats at every pointer step, leaving the finish (overlap repair, chord detection, the
// host's song) and the commit to the release. Delicate: a step must leave the working notes
// exactly as the whole operation leaves them before its finish, so that the one finish at the
// release gives the document what the whole operation would.
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContextPrivate.h"

void KestrovaContext::QuantizeWorkingNotes()
{
    constexpr int32 kQuantizeOperation = 1; // the id QuantizeNotes begins: both share a start
    BeginOperation(kQuantizeOperation);
    PhraseNoteList& working = fPhrase->workingNotes;
    if (quantize_division >= 0) {
        const PhraseNoteList before = working;
        const float amount =
            quantize_amount >= 0.0f ? (quantize_amount <= 1.0f ? quantize_amount : 1.0f) : 0.0f;
        working.Quantize(quantize_division, amount, HasSelectedNotes(working));
        KeepLockedNotes(before);
    }
    // As CommitOperation(true) does before it finishes.
    working.SortEvents();
    working.TrimLengths();
}
