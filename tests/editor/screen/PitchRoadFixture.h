// PitchRoadFixture.h — the editor over its scripted window with what a user sees and hears of
// the phrase side by side: the rows the roll draws its notes on, and the notes the phrase's
// song sends when it is rendered as the host plays it. Notes are drawn by clicks in the roll,
// through the window's event road.
#pragma once

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/PBuffer.h"
#include "music/ChordProgression.h"
#include "phrase/NotePitch.h"
#include "plugin/KestrovaContextPrivate.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"
#include "tests/editor/screen/MainScreenFixture.h"

namespace pitch_road {

// One note as a user meets it: where it starts (song ticks), how long it lasts, its pitch.
struct Sounding {
    int32 start;
    int32 length;
    int32 pitch;
    friend bool operator==(const Sounding&, const Sounding&) = default;
    friend bool operator<(const Sounding& a, const Sounding& b)
    {
        return std::tie(a.start, a.pitch, a.length) < std::tie(b.start, b.pitch, b.length);
    }
};

inline std::string Describe(const std::vector<Sounding>& notes)
{
    std::ostringstream out;
    for (const Sounding& n : notes)
        out << " " << n.start << "/" << n.length << "/" << n.pitch;
    return out.str();
}

// The notes as one MIDI key plays them: two notes of one pitch at one start sound as one (the
// roll draws one over the other), and a note lasts until the next of its pitch starts.
inline std::vector<Sounding> AsKeysPlay(std::vector<Sounding> notes)
{
    std::sort(notes.begin(), notes.end());
    std::vector<Sounding> out;
    for (const Sounding& n : notes) {
        if (!out.empty() && out.back().start == n.start && out.back().pitch == n.pitch) {
            out.back().length = std::max(out.back().length, n.length);
            continue;
        }
        out.push_back(n);
    }
    for (Sounding& n : out) {
        for (const Sounding& other : out) {
            if (other.pitch == n.pitch && other.start > n.start)
                n.length = std::min(n.length, other.start - n.start);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<int32> Pitches(const std::vector<Sounding>& notes)
{
    std::vector<int32> out;
    for (const Sounding& n : notes)
        out.push_back(n.pitch);
    return out;
}

class PitchRoadTest : public mainscreen_test::MainScreenTest {
protected:
    PhraseEditorElement2* Roll() { return screen->PhraseEditor(); }

    // The window point of a tick and the middle of a pitch's row.
    PPoint At(int32 tick, int32 pitch)
    {
        return PPoint{std::floor(Roll()->TickToX(tick)) + 2,
                      std::floor(Roll()->PitchToY(int16(pitch)) + Roll()->RowHeight() / 2)};
    }
    // Whether the roll shows the row of `pitch` at `tick`: a click there lands in the roll, on
    // that row (rows of a pixel or two leave the middle of a row to its neighbour).
    bool Shows(int32 tick, int32 pitch)
    {
        const PPoint p = At(tick, pitch);
        const PRect& frame = Roll()->Frame();
        return p.x > frame.left + 40 && p.x < frame.right - 4 && p.y > frame.top + 2 &&
               p.y < frame.bottom - 2 && Roll()->PitchAtY(p.y, true) == pitch;
    }
    // A click on an empty place of the roll: the pencil makes a note of one grid step there.
    void ClickInRoll(int32 tick, int32 pitch)
    {
        Click(At(tick, pitch));
    }
    // Draws a note at `tick` on `pitch`'s row, scrolling the rows first when it is not shown.
    void DrawNote(int32 tick, int32 pitch)
    {
        for (int32 guard = 0; guard < 64 && !Shows(tick, pitch); guard++) {
            const PRect& frame = Roll()->Frame();
            const float y = At(tick, pitch).y;
            ASSERT_TRUE(window->LockWindow());
            Roll()->ScrollPitchBy(y < (frame.top + frame.bottom) / 2 ? 24 : -24);
            window->UnlockWindow();
            LayOut();
            Draw();
        }
        ASSERT_TRUE(Shows(tick, pitch)) << "pitch " << pitch << " at " << tick;
        ClickInRoll(tick, pitch);
        LayOut();
        Draw();
    }

    // What the roll draws: each note of its phrase on the row of its pitch.
    std::vector<Sounding> Seen()
    {
        std::vector<Sounding> out;
        EXPECT_TRUE(window->LockWindow());
        if (PhraseInstance* shown = Roll()->FirstEditedInstance()) {
            for (const PhraseNoteEvent& note : Roll()->EditedNotes(*shown).events) {
                if (!note.IsFree())
                    out.push_back({shown->position + note.position, note.length, note.pitch});
            }
        }
        window->UnlockWindow();
        std::sort(out.begin(), out.end());
        return out;
    }
    // The notes the phrase sends of those drawn: a note starting at or past the phrase's end
    // is drawn beyond it but never sent (a time fault of the rows that put it there, not a
    // pitch of its own), so what is seen and heard is compared inside the phrase.
    std::vector<Sounding> InsidePhrase(std::vector<Sounding> notes)
    {
        EXPECT_TRUE(window->LockWindow());
        const int32 end = document->Phrase()->definition.length;
        window->UnlockWindow();
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [end](const Sounding& n) { return n.start >= end; }),
                    notes.end());
        return AsKeysPlay(notes);
    }
    // What plays: the document's phrase in a song of its own with the document's chords and
    // scale, rendered as the host song is, every note the renderer sends (pitches 0..127).
    std::vector<Sounding> Heard()
    {
        std::vector<Sounding> out;
        EXPECT_TRUE(window->LockWindow());
        const Scale* scale = nullptr;
        if (Song* preview = document->PreviewSong()) {
            if (SongFragment* at = FindSongFragmentAt(0, preview->Root(), -1))
                scale = at->GetScale();
        }
        Scale inForce = scale != nullptr ? *scale : document->CurrentScale();
        ChordProgression chords;
        chords.Assign(&document->Chords());
        std::unique_ptr<Song> song(
            MakeInstanceSong(std::make_unique<PhraseInstance>(*document->Phrase()), 120.0f, inForce,
                             chords, nullptr));
        window->UnlockWindow();
        if (song == nullptr || song->CountTracks() == 0)
            return out;
        Track* track = song->TrackAt(0);
        track->RenderIfNeeded();
        for (PhraseInstance* instance : track->instances) {
            for (const PhraseNoteEvent& note : instance->renderedNotes.events) {
                if (!note.IsFree() && IsMidiPitch(note.pitch))
                    out.push_back({instance->position + note.position, note.length, note.pitch});
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The whole document as a history step holds it (phrase, chords, scale, meter), as saved.
    std::vector<uint8> DocumentBytes()
    {
        PBuffer buffer;
        EXPECT_TRUE(window->LockWindow());
        document->CurrentStep().Save(buffer);
        window->UnlockWindow();
        return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
    }
    // A wheel step at the point, delivered as the window delivers one: to the element there,
    // its wheel handler first. Under the window lock, as the window's thread holds it.
    void WheelAt(PPoint point, float delta, int32 modifiers = 0)
    {
        UIElement* element = window->FindElement(point, false, false);
        ASSERT_NE(element, nullptr);
        if (element->IsEnabled() && !element->InvokeMouseWheelHandler(delta, modifiers))
            element->MouseWheel(point, delta, modifiers);
    }
    // The document saved and loaded back as a host's project reload does.
    void SaveAndLoad()
    {
        ASSERT_TRUE(window->LockWindow());
        PBuffer state;
        document->SaveState(&state);
        state.SetPosition(0);
        ASSERT_EQ(0, document->LoadState(&state));
        document->ReloadPhraseState();
        document->SyncScaleAndChords(true, true);
        window->UnlockWindow();
        LayOut();
        Draw();
    }
    // A document call made as the window's handlers make it: under the window lock.
    template <typename F> void Locked(F&& work)
    {
        ASSERT_TRUE(window->LockWindow());
        work();
        window->UnlockWindow();
        LayOut();
        Draw();
    }
    // Every note the roll draws outside the pitches a MIDI note can have.
    std::string OutOfRange(const std::vector<Sounding>& seen)
    {
        std::string out;
        for (const Sounding& n : seen) {
            if (!IsMidiPitch(n.pitch))
                out += " " + std::to_string(n.pitch) + "@" + std::to_string(n.start);
        }
        return out;
    }
    // The harmony role the colour rule gives each note of the roll, against the chord and the
    // scale in force where it starts: 2 a tone of the chord (for a note that names a chord
    // tone or a fixed pitch), 1 a note of the scale, 0 any other; with what the note holds.
    std::string WrongColours()
    {
        std::string out;
        EXPECT_TRUE(window->LockWindow());
        PhraseInstance* shown = Roll()->FirstEditedInstance();
        const Scale* scale = nullptr;
        Song* preview = document->PreviewSong();
        if (shown != nullptr && preview != nullptr) {
            for (const PhraseNoteEvent& note : Roll()->EditedNotes(*shown).events) {
                if (note.IsFree() || !IsMidiPitch(note.pitch))
                    continue;
                SongFragment* at = FindSongFragmentAt(
                    ClampTick(int64(shown->position) + note.GridStart()), preview->Root(), -1);
                if (at == nullptr)
                    continue;
                scale = at->GetScale();
                const BasicChord* inForce = at->GetChord();
                if (scale == nullptr || inForce == nullptr)
                    continue;
                BasicChord chord(*inForce);
                chord.ResolveNotes(scale);
                bool chordTone = false;
                for (int32 i = 0; i < chord.fVoicedCount; i++)
                    chordTone = chordTone || (chord.fVoicedNotes[i] - note.pitch) % 12 == 0;
                const bool namesChordTones =
                    (note.flags & (kNoteChordMode | kNoteFixedPitch)) != 0 ||
                    (note.flags & ~kNoteWrapped) == 0;
                const int32 expected =
                    chordTone && namesChordTones ? 2 : (scale->ContainsNote(note.pitch) ? 1 : 0);
                if (note.harmonyClass != expected) {
                    out += " pitch " + std::to_string(note.pitch) + "@" +
                           std::to_string(note.position) + " has " +
                           std::to_string(note.harmonyClass) + " not " + std::to_string(expected);
                }
            }
        }
        window->UnlockWindow();
        return out;
    }
};

} // namespace pitch_road
