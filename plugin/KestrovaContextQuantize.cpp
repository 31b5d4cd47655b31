// The document context's timing operations without a rhythm generator: the toolbar's
// quantize, the rests of a dropped MIDI file, the random rhythm displacement, the slicing of
// the phrase and the timing settings of the Rhythm tab. Each is a short script over the
// phrase model's transforms inside the operation frame.
//
// The transforms themselves move whatever they are given, locked notes too; a locked note is
// the user's promise that it stays, so every script here ends by putting the locked notes of
// its start back as they were. The rest order draws from a copy of its stored state, so using
// the same dropped file twice gives the same rests until "Randomize rests" reseeds it.
#include "framework/Random.h"
#include "phrase/NoteList.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContextPrivate.h"
#include "plugin/KestrovaContextViews.h"

namespace {

constexpr int32 kQuantizeOperation = 1;
constexpr int32 kDisplacementOperation = 20;
constexpr int32 kRestsFromMidiOperation = 22;
constexpr int32 kSlicingOperation = 26;
constexpr int32 kDirectionEither = 2;
constexpr int32 kLongestOffset = 1 << 24;

bool HasNotes(const PhraseNoteList& notes)
{
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            return true;
    }
    return false;
}

} // namespace

void KestrovaContext::SetMidiRestNotes(const PhraseNoteList& notes)
{
    fMidiRestNotes = std::make_unique<PhraseNoteList>(notes);
}

void KestrovaContext::QuantizeNotes(const void* burst)
{
    QuantizeWorkingNotes();
    FinishOperation();
    CommitToHistory(burst);
}

// Delicate: a drag's step must leave the working notes exactly as the whole operation leaves
// them before its finish, so that the one finish at the release gives the document what the
// whole operation would. QuantizeNotes is therefore this and the finish.
void KestrovaContext::QuantizeWorkingNotes()
{
    BeginOperation(kQuantizeOperation);
    if (fPhrase == nullptr)
        return;
    fTimeEdit = true;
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

void KestrovaContext::ApplyRestsFromMIDI()
{
    TakeSnapshot(kRestsFromMidiOperation, 1, 1);
    if (fMidiRestNotes == nullptr || fMidiRestNotes->length <= 0 || !HasNotes(*fMidiRestNotes)) {
        if (fViews != nullptr)
            fViews->ShowErrorBubble("Drop a MIDI file first");
        return;
    }
    fTimeEdit = true;
    PhraseNoteList& working = fPhrase->workingNotes;
    const PhraseNoteList before = working;
    rnd_context order = rest_order_random;
    PhraseNoteList result;
    PhraseNoteList::ApplyRestPattern(working, result, *fMidiRestNotes, &order);
    working = std::move(result);
    KeepLockedNotes(before);
    CommitOperation(false);
}

void KestrovaContext::ApplyRhythmDisplacement(bool fromSnapshot, bool newVariant)
{
    StartRandomOperation(kDisplacementOperation, fromSnapshot, newVariant);
    fTimeEdit = true;
    PhraseNoteList& working = fPhrase->workingNotes;
    const PhraseNoteList before = working;
    NoteList notes;
    working.ToNoteList(notes);
    // The menu offers 64 to 256 ticks; a stored offset is held where the engine's span
    // arithmetic cannot overflow (no phrase is long enough to tell the difference).
    const int32 stored = fOptions.displacement_offset;
    const int32 offset = stored < 0 ? 0 : (stored > kLongestOffset ? kLongestOffset : stored);
    for (int32 i = 0; i < fOptions.displacement_count; i++) {
        int32 direction = fOptions.displacement_direction;
        if (direction == kDirectionEither)
            direction = RandomFloat(nullptr) >= 0.5f ? 1 : 0;
        notes.DoRhythmDisplacement(direction, fOptions.displacement_scope, offset, nullptr);
    }
    working.RetimeFromNoteList(notes);
    KeepLockedNotes(before);
    CommitOperation(false);
}

bool KestrovaContext::ApplySlicing(bool fromSnapshot, bool newVariant)
{
    StartRandomOperation(kSlicingOperation, fromSnapshot, newVariant);
    fTimeEdit = true;
    PhraseNoteList& working = fPhrase->workingNotes;
    const PhraseNoteList before = working;
    PhraseNoteList result;
    const int32 slices =
        working.SliceAndShuffle(fOptions.slice_count, fOptions.slice_boundary, fOptions.slice_steps,
                                fOptions.slice_note_mode, working.length, result);
    working = std::move(result);
    KeepLockedNotes(before);
    if (slices <= 0 && fViews != nullptr) {
        fViews->ShowInfoBubble("Slicing is not possible with these settings.\nDecrease the "
                               "slice minimal size to have a few slices");
    }
    CommitOperation(true);
    return true;
}

void KestrovaContext::ApplyNewRhythm()
{
    BeginVariant(kRhythmTabOperation);
    fTimeEdit = true;
    PhraseNoteList& working = fPhrase->workingNotes;
    const PhraseNoteList before = working;
    fRhythmSeeds.Apply(working);
    KeepLockedNotes(before);
    CommitOperation(false);
}
