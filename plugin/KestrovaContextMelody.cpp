// The document context's melody and shape operations: a new melody over the phrase's rhythm,
// random pitch offsets, the Markov generator, contour scaling and flattening, connecting
// notes and the removal of short notes.
//
// What is delicate:
//   - The scale-step operations re-encode the working notes as scale degrees first and as
//     absolute pitches at the end; in between a note's degree byte is what they change, and
//     its pitch field still holds the pitch it had, which the contour rules read.
//   - Locked notes never change, not even in encoding: the scale-step passes re-encode every
//     note, so each operation puts its locked notes back as they were before it ended.
//     The generators do not know about them, so the melody merge
//     keeps every locked note as it was, and the Markov output makes room for each locked
//     note after the first unlocked one and puts it back (the generator writes over the
//     whole phrase after its leading notes).
//   - The melody is made on a song of its own, built and destroyed inside the operation:
//     the preview song the views read is never touched while the generator runs.
//   - Options come from a stored blob; a contour factor that is not a number counts as 1,
//     every degree is held to its byte and a connecting note's length to 1 .. 65536 ticks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "generators/GeneratorRegistry.h"
#include "generators/melody/MarkovState.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseControllerParams.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContextPrivate.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"

namespace {

constexpr const char* kMelodyGeneratorName = "Melody Generator v2";
constexpr int32 kRhythmTolerance = 4;     // starts this close make one rhythm note
constexpr int32 kAnchorPitchOffset = 100; // "firstnote" above 100 names a fixed pitch
constexpr int32 kShortNoteUnit = 32;      // one 32nd note
constexpr int16 kDefaultOffsetMask = 3;   // offsets of one and two steps
constexpr float kContourLimit = 4.0f;
constexpr int32 kMaxConnectingNoteLength = 1 << 16; // far beyond the menu's 256; no overflow
constexpr const char* kFlattenRefused = "Not possible to flatten the contour...";

bool IsAffected(const PhraseNoteEvent& event, bool onlySelected)
{
    return !event.IsFree() && !event.IsLocked() && (!onlySelected || event.IsSelected());
}

int8 ClampDegree(double degree)
{
    return int8(std::clamp(degree, -128.0, 127.0));
}

void SetParam(PhraseController& controller, const char* key, float value)
{
    if (PhraseControllerParam* param = controller.FindParam(key))
        param->value = value;
}

// A rhythm that begins with locked notes: the melody keeps them and is anchored on the last
// of them, whose pitch "firstnote" names; of the leading locked notes the rhythm keeps only
// that anchor. Returns false when no note of the rhythm is unlocked.
bool AnchorOnLeadingLockedNotes(TArray<PhraseNoteEvent>& rhythm, const PhraseNoteList& working,
                                PhraseController& generator)
{
    if (rhythm.IsEmpty() || !rhythm[0].IsLocked())
        return true;
    int32 firstUnlocked = 0;
    while (firstUnlocked < rhythm.Count() && rhythm[firstUnlocked].IsLocked())
        firstUnlocked++;
    if (firstUnlocked == rhythm.Count())
        return false;
    const int32 anchorStart = rhythm[firstUnlocked - 1].position;
    for (const PhraseNoteEvent& event : working.events) {
        if (!event.IsFree() && event.IsLocked() && event.position == anchorStart) {
            SetParam(generator, "firstnote", float(event.pitch + kAnchorPitchOffset));
            break;
        }
    }
    // Removes the rhythm notes 0 .. firstUnlocked - 2: the anchor stays first.
    const int32 drop = firstUnlocked - 1;
    if (drop > 0) {
        TArray<PhraseNoteEvent> kept;
        for (int32 i = drop; i < rhythm.Count(); i++)
            kept.Add(std::move(rhythm[i]));
        rhythm = std::move(kept);
    }
    return true;
}

// Rebuilds `working` from `original` and the generated line: locked notes as they were,
// every other note replaced by the generated note of its start (with the velocity of the
// note it replaces), one per start; a note without a generated note at its start goes, one
// whose generated note has no pitch in lowest..highest stays.
void MergeGeneratedNotes(PhraseNoteList& working, const PhraseNoteList& original,
                         const PhraseNoteList& generated, int32 lowest, int32 highest)
{
    working.RemoveAll();
    for (const PhraseNoteEvent& note : original.events) {
        if (note.IsFree())
            continue;
        if (note.IsLocked()) {
            working.AddEvent(note);
            continue;
        }
        const PhraseNoteEvent* match = nullptr;
        for (const PhraseNoteEvent& candidate : generated.events) {
            if (!candidate.IsFree() && candidate.position == note.position) {
                match = &candidate;
                break;
            }
        }
        if (match == nullptr)
            continue;
        // A start the generator found no pitch for keeps its note: a note without a pitch
        // would only sound as silence. A pitch outside the melody's range is one the
        // generator could not reach from its anchor, not a melody note.
        if (!IsMidiPitch(match->pitch) || match->pitch < lowest || match->pitch > highest) {
            working.AddEvent(note);
            continue;
        }
        bool taken = false;
        for (const PhraseNoteEvent& present : working.events) {
            if (present.position == match->position && present.length == match->length) {
                taken = true;
                break;
            }
        }
        if (taken)
            continue;
        // A melody changes pitches: the accents the user gave the rhythm stay with it, where
        // the generator's own notes would sound them all at its full velocity.
        PhraseNoteEvent merged(*match);
        merged.velocity = note.velocity;
        merged.velocityFactor = note.velocityFactor;
        working.AddEvent(merged);
    }
}

// The same sounding events, byte for byte, in list order.
bool SameNotes(const PhraseNoteList& a, const PhraseNoteList& b)
{
    PBuffer first;
    PBuffer second;
    a.Save(first);
    b.Save(second);
    return first.Position() == second.Position() &&
           std::memcmp(first.Data(), second.Data(), size_t(first.Position())) == 0;
}

} // namespace

// ---- start and commit ----

void KestrovaContext::StartRandomOperation(int32 id, bool fromSnapshot, bool newVariant)
{
    if (!fromSnapshot)
        TakeSnapshot(id, 1, 1);
    else if (newVariant)
        BeginVariant(id);
    else
        BeginOperation(id);
}

void KestrovaContext::CommitOperation(bool trim)
{
    if (fPhrase == nullptr)
        return;
    fPhrase->workingNotes.SortEvents();
    if (trim)
        fPhrase->workingNotes.TrimLengths();
    FinishOperation();
    CommitToHistory();
}

// ---- Melody tab ----

void KestrovaContext::GenerateMelody()
{
    TakeSnapshot(kMelodyOperation, 1, 1);
    PhraseDef definition;
    if (FindGeneratorPhraseDef(kMelodyGeneratorName, &definition) != kOK ||
        definition.generator == nullptr)
        return;
    // The generator takes its rhythm from the definition's rhythm list, which the working
    // notes give, not from a rhythm generator of its own.
    if (definition.rhythmController != nullptr) {
        definition.rhythmController.reset();
        definition.flags &= ~kDefStoredRhythm;
    }
    PhraseController& generator = *definition.generator;
    SetParam(generator, "scaleprob", float(melody_chord_notes));
    SetParam(generator, "allowedmotion", float(melody_allowed_motion));
    SetParam(generator, "firstnote", 1.0f);
    SetParam(generator, "lastnote", 7.0f);
    SetParam(generator, "afterleap", float(melody_after_leap));
    SetParam(generator, "stepleapprop", melody_step_leap * 100.0f);
    SetParam(generator, "repetition", melody_repetition * 100.0f);
    if (PhraseControllerParam* range = generator.FindParam("noterange")) {
        range->value = float(melody_range_low);
        range->value2 = float(melody_range_high);
    }
    SetParam(generator, "expectedmovemnt", melody_movement * 100.0f);

    PhraseNoteList& working = fPhrase->workingNotes;
    working.SortEvents();
    working.ExtractRhythm(definition.rhythmNotes, kRhythmTolerance);
    if (definition.rhythmNotes.events.IsEmpty())
        return;
    if (!AnchorOnLeadingLockedNotes(definition.rhythmNotes.events, working, generator))
        return;

    const int32 length = working.length;
    definition.length = length;
    auto made = std::make_unique<PhraseInstance>(&definition);
    PhraseInstance* instance = made.get();
    instance->workingNotes.length = length;
    instance->cachedLength = length;
    instance->position = 0;
    std::unique_ptr<Song> song(
        MakeInstanceSong(std::move(made), Tempo(), ScaleInForce(), fChords, nullptr));
    // The song's track took the instance over: it is used only while the track holds it.
    if (song == nullptr || song->CountTracks() == 0 || song->Root() == nullptr ||
        !song->TrackAt(0)->instances.HasItem(instance))
        return;
    instance->definition.flags |= kDefRegenerate;
    if (instance->definition.generator != nullptr)
        instance->definition.generator->Reseed();

    Track* track = song->TrackAt(0);
    SongFragment* part = song->Root()->ChildAt(0);
    instance->RenderLinked(track->RenderInstance(part, instance));
    track->RenderPhrases(false);
    const Scale* editorScale = fViews != nullptr ? fViews->EditorScale() : nullptr;
    instance->workingNotes.ResolvePitchesByChords(
        editorScale != nullptr ? editorScale : &ScaleInForce(), &fChords);

    const PhraseNoteList original = working;
    MergeGeneratedNotes(working, original, instance->workingNotes,
                        std::min(melody_range_low, melody_range_high),
                        std::max(melody_range_low, melody_range_high));
    // A melody that found no pitch to give leaves the phrase as it was: no step to undo.
    if (SameNotes(working, original))
        return;
    CommitOperation(false);
}

void KestrovaContext::RandomizePitches(bool fromSnapshot, bool newVariant)
{
    StartRandomOperation(kPitchOffsetOperation, fromSnapshot, newVariant);
    const PhraseNoteList before = fPhrase->workingNotes;
    const bool scaleSteps = fOptions.pitch_offset_chromatic == 0;
    // Steps of scale degrees, or of semitones on the pitches the notes sound (a chord-note
    // index stepped as a pitch would move by chord notes).
    if (scaleSteps)
        MakeNotesScaleRelative();
    else
        MakeNotesAbsolute();
    if (fOptions.pitch_offset_up_mask == 0 && fOptions.pitch_offset_down_mask == 0) {
        fOptions.pitch_offset_up_mask = kDefaultOffsetMask;
        fOptions.pitch_offset_down_mask = kDefaultOffsetMask;
    }
    PhraseNoteList& working = fPhrase->workingNotes;
    working.RandomPitchSteps(HasSelectedNotes(working), fOptions.pitch_offset_note_count,
                             !scaleSteps, uint16(fOptions.pitch_offset_up_mask),
                             uint16(fOptions.pitch_offset_down_mask));
    if (scaleSteps)
        MakeNotesAbsolute();
    KeepLockedNotes(before);
    CommitOperation(false);
}

// ---- Shape tab ----

void KestrovaContext::LearnMarkovFrom(const PhraseDef& definition)
{
    EditMarkovState([&](MarkovState& state) {
        state.ResetGeneration();
        state.LearnFromPhrase(definition);
    });
}

void KestrovaContext::ReadMarkovOptions(MarkovState& out) const
{
    if (fMarkov == nullptr || fMarkov->bytes.empty())
        return;
    PBuffer stored;
    stored.SetView(fMarkov->bytes.data(), int32(fMarkov->bytes.size()));
    MarkovState loaded;
    if (loaded.Load(stored) == kOK)
        out = loaded;
}

void KestrovaContext::EditMarkovState(const std::function<void(MarkovState& state)>& edit)
{
    auto state = std::make_unique<MarkovState>();
    ReadMarkovOptions(*state);
    edit(*state);
    PBuffer buffer;
    state->Save(buffer);
    auto chunk = std::make_unique<PhraseStoredChunk>();
    chunk->tag = MarkovState::kChunkTag;
    chunk->bytes.assign(buffer.Data(), buffer.Data() + buffer.Position());
    fMarkov = std::move(chunk);
}

void KestrovaContext::ApplyMarkovGenerator()
{
    if (fMarkov == nullptr || fMarkov->bytes.empty())
        return;
    auto state = std::make_unique<MarkovState>();
    PBuffer stored;
    stored.SetView(fMarkov->bytes.data(), int32(fMarkov->bytes.size()));
    if (state->Load(stored) != kOK || state->notes.IsEmpty())
        return;
    EnsurePhrase();
    PhraseNoteList& working = fPhrase->workingNotes;
    working.SortEvents();
    const TArray<PhraseNoteEvent>& events = working.events;
    int32 leading = 0;
    while (leading < events.Count() && events[leading].IsLocked())
        leading++;
    // A phrase of locked notes only has nothing the generator may write over.
    if (!events.IsEmpty() && leading == events.Count())
        return;

    const PhraseNoteList before = working;
    MakeNotesScaleRelative();
    MarkovState::NoteArray generated;
    int32 start = 0;
    if (leading > 0) {
        for (int32 i = 0; i < leading; i++) {
            const PhraseNoteEvent& event = events[i];
            MarkovState::MarkovNote note;
            note.pitch = state->PitchToScaleDegree(event.pitch, note.accidental);
            note.velocity = event.velocity;
            note.length = event.length;
            note.step = ClampTick(int64(events[i + 1].position) - event.position);
            note.sourcePitch = event.pitch;
            note.sourcePosition = event.position;
            generated.Add(std::move(note));
        }
        start = events[leading].position;
    } else {
        state->PickStartNote(generated);
    }
    // The locked notes after the first unlocked one go back where they were.
    PhraseNoteList lockedLater;
    lockedLater.Clear(working.length);
    for (int32 i = leading; i < events.Count(); i++) {
        if (!events[i].IsFree() && events[i].IsLocked())
            lockedLater.AddEvent(events[i]);
    }

    state->GenerateUntil(ClampTick(int64(working.length) - start), generated);
    PhraseDef& definition = fPhrase->definition;
    state->RenderToPhrase(generated, definition, -1, leading, start);
    if (!lockedLater.events.IsEmpty()) {
        PhraseNoteList& notes = definition.notes;
        int32 index = 0;
        notes.RemoveEventsIf([&](const PhraseNoteEvent& event) {
            const bool generatedNote = index++ >= leading;
            if (!generatedNote || event.IsFree())
                return false;
            for (const PhraseNoteEvent& locked : lockedLater.events) {
                if (event.position < locked.End() && locked.position < event.End())
                    return true;
            }
            return false;
        });
        notes.AppendEvents(lockedLater.events);
        notes.SortEvents();
    }

    int64 chordStart = 0;
    for (BasicChord* chord : fChords.Chords()) {
        chord->fStart = ClampTick(chordStart);
        chordStart += chord->fLength;
    }
    if (chordStart > 0)
        definition.notes.length = ClampTick(chordStart);
    CopyNoteList(definition.notes, working);

    // The generation moved the state's random sequence on: keep it for the next press.
    PBuffer buffer;
    state->Save(buffer);
    fMarkov->bytes.assign(buffer.Data(), buffer.Data() + buffer.Position());

    MakeNotesAbsolute();
    KeepLockedNotes(before);
    working.SortEvents();
    FinishOperation();
    CommitToHistory();
}

void KestrovaContext::ApplyContour()
{
    BeginOperation(kContourOperation);
    fPhrase->workingNotes.SortEvents();
    const PhraseNoteList before = fPhrase->workingNotes;
    MakeNotesScaleRelative();
    PhraseNoteList& working = fPhrase->workingNotes;
    float factor = fOptions.contour_factor;
    factor = std::isfinite(factor) ? std::clamp(factor, -kContourLimit, kContourLimit) : 1.0f;
    if (!working.events.IsEmpty()) {
        const bool onlySelected = HasSelectedNotes(working);
        const int32 first = working.events[0].noteIndex;
        for (PhraseNoteEvent& event : working.events) {
            if (!IsAffected(event, onlySelected))
                continue;
            const double degree =
                std::floor(double(event.noteIndex - first) * factor + 0.5) + first;
            event.noteIndex = ClampDegree(degree);
        }
    }
    MakeNotesAbsolute();
    KeepLockedNotes(before);
    working.SortEvents();
    FinishOperation();
    CommitToHistory();
}

void KestrovaContext::FlattenContour()
{
    TakeSnapshot(kFlattenContourOperation, 1, 1);
    fPhrase->workingNotes.SortEvents(); // the rules compare each note with its neighbours
    const PhraseNoteList before = fPhrase->workingNotes;
    MakeNotesScaleRelative();
    PhraseNoteList& working = fPhrase->workingNotes;
    bool changed = false;
    PhraseNoteList::ContourPass pass;
    pass.list = &working;
    pass.changed = &changed;
    pass.onlySelected = HasSelectedNotes(working);
    for (int32 i = 0; i < working.events.Count(); i++)
        PhraseNoteList::FlattenContourAt(working.events[i], i, pass);
    MakeNotesAbsolute();
    if (!changed) {
        // Nothing moved: the phrase stays as it was, in the encoding it had.
        working = before;
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views())
            views->ShowInfoBubble(kFlattenRefused);
        return;
    }
    KeepLockedNotes(before);
    working.SortEvents();
    FinishOperation();
    CommitToHistory();
}

bool KestrovaContext::AddConnectingNotes(bool newVariant)
{
    if (newVariant)
        BeginVariant(kConnectingNotesOperation);
    else
        BeginOperation(kConnectingNotesOperation);
    const int32 noteLength =
        std::clamp<int32>(fOptions.connect_note_length, 1, kMaxConnectingNoteLength);
    fPhrase->workingNotes.InsertConnectingNotes(
        fOptions.connect_note_count, fOptions.connect_note_position, noteLength, nullptr);
    CommitOperation(true);
    return true;
}

void KestrovaContext::RemoveShortNotes(bool fromSnapshot)
{
    if (fromSnapshot)
        BeginOperation(kShortNotesOperation);
    else
        TakeSnapshot(kShortNotesOperation, 1, 1);
    PhraseNoteList& working = fPhrase->workingNotes;
    const int64 threshold = int64(fOptions.short_note_min_length) * kShortNoteUnit;
    const bool onlySelected = HasSelectedNotes(working);
    working.RemoveEventsIf([&](const PhraseNoteEvent& event) {
        return IsAffected(event, onlySelected) && event.length < threshold;
    });
    FinishOperation();
    CommitToHistory();
}
