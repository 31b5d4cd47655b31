// InstanceTrack.h — what a phrase instance needs of the track that holds it.
//
// Tracks and songs sit above the phrase model, so an instance cannot name them. The song
// model's Track implements this interface (or wraps itself in an adapter) and sets it as the
// instance's `track`; an instance without one (in the document context, a composite
// generator's phrase list, a test) renders with a local song context and skips everything
// that needs a song. Every call comes from the thread that renders or edits the song, under
// the song's lock where the caller holds it; none may block on the audio thread's locks.
#pragma once

#include "framework/Types.h"

class BasicChord;
class PhraseController;
class PhraseInstance;
class PhraseNoteList;
class Scale;
class SongContext;

class InstanceTrack {
public:
    // Track kinds the phrase model tests for.
    static constexpr int32 kPercussionKind = 1;
    static constexpr int32 kCollectorKind = 5;

    virtual ~InstanceTrack() = default;

    // Identity.
    virtual int32 TrackId() const = 0;
    virtual int32 TrackKind() const = 0;
    virtual bool IsInSong() const = 0; // belongs to a song (the searches below need one)
    // The length in ticks of the song the track belongs to; 0 outside a song.
    virtual int32 SongLength() const { return 0; }

    // Rendering. RenderInstance brings the song's structure up to date and loads the
    // track's context for `instance` at the fragment holding `tick` (clamped into the song);
    // it returns that context (owned by the track), or null when the track has none.
    virtual SongContext* RenderInstance(PhraseInstance& instance, int32 tick) = 0;
    virtual void InvalidateRendering() = 0;
    virtual bool IsRenderedInPass() const = 0;                     // its `rendered` mark
    virtual void AddWaitingInstance(PhraseInstance* instance) = 0; // renders after the pass
    virtual bool KeepsChordVoicing() const = 0; // guitar-shape voicings: chords stay voiced
    virtual bool GhostTakesFinal() const = 0;   // a ghost that copies the final notes

    // The chord and scale of the song fragment at a song tick (clamped into the song);
    // borrowed, null when there is no fragment.
    virtual BasicChord* ChordAt(int32 tick) = 0;
    virtual Scale* ScaleAt(int32 tick) = 0;

    // The track-level controllers ("Expression" among them), in order; null past the end.
    virtual PhraseController* TrackControllerAt(int32 index) const = 0;

    // The phrase envelope the magnet modes follow: the track's "Track Phrase Envelope" when
    // it uses its own, else the song's "Global Phrase Envelope"; null when there is none.
    virtual const PhraseController* PhraseEnvelope() const = 0;

    // The track a copied track-following controller should follow: the song's first
    // collector track other than this one, else its first track other than this one whose
    // kind is neither 3 nor 4; -1 when there is none.
    virtual int32 FindTrackToFollow() const = 0;

    // Whether a song fragment of `kind` (2 a line, 3 a chord) starts exactly at song tick
    // `tick`. A track outside a song has no fragments.
    virtual bool FragmentStartsAt(int32 /*kind*/, int32 /*tick*/) const { return false; }

    // The notes another track of the song (by id) plays in [from, from + length) of song
    // ticks, relative to `from`, into `out` (whose length becomes `length`). False, with `out`
    // untouched, when the song has no such track or the id is this track's own.
    virtual bool GetTrackRenderedNotes(int32 /*trackId*/, int32 /*from*/, int32 /*length*/,
                                       PhraseNoteList& /*out*/)
    {
        return false;
    }
};
