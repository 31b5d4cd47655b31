// ContextOperationFixture.h — a document context with recording views, C major in force and
// the built-in instrument database, for the tests of the option screen's operations.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "database/InstrumentDB.h"
#include "framework/Context.h"
#include "framework/Random.h"
#include "music/BasicChord.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/ContextTestViews.h"

namespace operation_test {

inline PhraseNoteEvent Note(int32 position, int32 length, int32 pitch, uint32 flags = 0)
{
    return FixedPitchNote(position, length, pitch, flags);
}

inline PhraseNoteList Notes(int32 length, std::initializer_list<PhraseNoteEvent> notes)
{
    return NoteListOf(length, notes);
}

// A chord from its intervals over `root` (a MIDI pitch class 0..11), placed at start.
inline BasicChord Chord(std::initializer_list<int16> intervals, int16 root, int32 start,
                        int32 length)
{
    BasicChord chord;
    const std::vector<int16> list(intervals);
    chord.InitFromNotes("Test", int32(list.size()), list.data(), false);
    chord.fRoot = root;
    chord.fStart = start;
    chord.fLength = length;
    return chord;
}

// The sounding pitches of the working notes, in list order.
inline std::vector<int32> Pitches(const PhraseNoteList& notes)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            out.push_back(event.pitch);
    }
    return out;
}

inline std::vector<int32> Positions(const PhraseNoteList& notes)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            out.push_back(event.position);
    }
    return out;
}

class OperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fInstruments = std::make_unique<InstrumentDB>("");
        SetInstrumentDB(fInstruments.get());
        ResetProcessRandomContext();
        views.selector.InitFromName("Major");
        views.hasSelector = true;
        context = new KestrovaContext(&root, &holder, &factory);
        context->SetViews(&views);
    }
    void TearDown() override
    {
        context->Release();
        SetInstrumentDB(nullptr);
    }

    // Installs the notes and, when given, a chord track of its own over them.
    void Install(const PhraseNoteList& notes, std::initializer_list<BasicChord> chords = {})
    {
        context->SetPhrase(notes);
        if (chords.size() > 0) {
            context->Chords().Assign(nullptr);
            for (const BasicChord& chord : chords)
                context->Chords().InsertChord(chord, -1);
        }
        views.calls.clear();
    }
    PhraseNoteList& Working() { return context->Phrase()->workingNotes; }

    Context root{nullptr, "plugin"};
    RTSongRendererHandler holder{RTSongRendererHandler::Options{false, false}};
    FakeRendererFactory factory;
    RecordingViews views;
    KestrovaContext* context = nullptr;

private:
    std::unique_ptr<InstrumentDB> fInstruments;
};

} // namespace operation_test
