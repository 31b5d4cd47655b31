// TimingTransform.h — the Timing tab's settings and their application to a phrase's notes.
//
// A plain value that sits at the end of every phrase definition (saved there as its "yhr!"
// chunk). Apply runs the steps in a fixed order: offsets, offsets by durations, lengths,
// rests, set rests, breaking, joining (all on note groups: chord notes move together),
// accents, then swing and humanize on single events. Every random step draws from a local
// copy of its own seed, so equal settings on equal notes always give equal results and the
// process-wide random state is never touched: Apply may run on any thread that owns the
// list and the record.
#pragma once

#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"
#include "phrase/PhraseNoteList.h"

class PBuffer;

struct TimingTransform {
    static constexpr rnd_context kDefaultSeed = {0x12345678ABCDEF01ull, 0xBABEFACE12345678ull};

    // Whole transform, in place; the event count after the last overlap fix (0 when neither
    // swing nor humanize ran).
    int32 Apply(PhraseNoteList& list) const;

    // The steps; each does nothing when its share is 0 or less.
    void OffsetNotes(PhraseNoteList& list) const;
    void OffsetNotesByDurations(PhraseNoteList& list) const;
    void AdjustLengths(PhraseNoteList& list) const;
    void AdjustRests(PhraseNoteList& list) const;
    void SetRests(PhraseNoteList& list) const;
    void BreakNotes(PhraseNoteList& list) const;
    void JoinNotes(PhraseNoteList& list) const;
    void ApplyAccents(PhraseNoteList& list) const; // nothing when the three first are all 0
    void ApplySwing(PhraseNoteList& list) const;   // nothing for a swing of exactly 1.0

    // The "yhr!" chunk (layout in TimingTransform.cpp). Save cannot fail. Load returns 0, or
    // -1 on a wrong tag, a version other than 0 or a chunk cut short anywhere before its
    // closing int16 (the record is then untouched and the read position back where it was).
    // A seed stored as two zero words, which would draw 0 for ever, is read as a fixed
    // non-zero one.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer);

    static constexpr uint32 kChunkTag = '!rhy'; // 0x21726879: bytes "yhr!"
    static constexpr int32 kChunkVersion = 0;
    static constexpr int32 kChunkSize = 251;
    // Swing amounts outside this range (a damaged chunk) are taken as its nearest end.
    static constexpr float kSmallestSwing = 0.0625f;
    static constexpr float kLargestSwing = 1.9375f;

    // ---- fields, in this order ----
    uint8 mode = 0; // 0 keep length, 1 keep length+rest, 2 keep end position
    uint8 keepPreNoteRest = 0;
    uint8 applyToFirstNote = 0;
    uint8 reserved1 = 1;
    float offsetAmount = 0.0f;
    rnd_context offsetSeed = kDefaultSeed;
    int32 offsetMax = 64;
    uint8 offsetDirection = 0; // 0 left, 1 right, 2 random
    int32 offsetSnap = 32;
    float durationOffsetAmount = 0.0f;
    rnd_context durationOffsetSeed = kDefaultSeed;
    int32 leftOffsets = 34;  // bit k: (k + 1) x 32 ticks to the left
    int32 rightOffsets = 34; // bit k: (k + 1) x 32 ticks to the right
    uint8 keepRests = 1;
    uint8 reserved2 = 1;
    float lengthAmount = 0.0f;
    rnd_context lengthSeed = kDefaultSeed;
    int32 lengthOffset = 64;
    int32 lengthSnap = 32;
    uint8 lengthMode = 0; // 0 set, 1 legato, 2 change, 3 randomize
    uint8 adjustFollowingNotes = 1;
    uint8 reserved3 = 1;
    float restAmount = 0.0f;
    rnd_context restSeed = kDefaultSeed;
    int32 restOffset = 64;
    int32 restSnap = 32;
    uint8 restMode = 0; // 0 set, 1 change, 2 randomize
    float setRestAmount = 0.0f;
    rnd_context setRestSeed = kDefaultSeed;
    int32 possibleRests = 34; // bit k: a rest of (k + 1) x 32 ticks
    float breakAmount = 0.0f;
    rnd_context breakSeed = kDefaultSeed;
    int32 breakDivision = 64;
    uint8 breakMode = 0; // 0 longest first, else random
    float joinAmount = 0.0f;
    rnd_context joinSeed = kDefaultSeed;
    uint8 joinMode = 0; // 0 shortest first, else random
    float swingAmount = 1.0f;
    int32 swingDivision = 256;
    float accentQuarter = 1.0f;
    float accentEighth = 1.0f;
    float accentSixteenth = 1.0f;
    float accentOther = 1.0f; // not stored
    float humanizeTiming = 0.0f;
    float humanizeLength = 0.0f;
    float humanizeVelocity = 0.0f;
    rnd_context humanizeSeed = kDefaultSeed;
};

// Writes edited groups back: a new list of the same length holding every member of every
// group with a span and a sounding length, moved by start - buildStart and given the
// group's sounding length; then sorted when out of order, trimmed, and put in place.
void ApplyNoteGroups(TArray<PhraseNoteList::notes_and_rests_event_info>& groups,
                     PhraseNoteList& list);

// Moves n elements of `source`, chosen at random one draw each, to the end of `out` in the
// order drawn; n >= the count copies all of them in order (source kept), n <= 0 does nothing.
void DrawRandom(TArray<int32>& source, int32 n, TArray<int32>& out, rnd_context* state);
