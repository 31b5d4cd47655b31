// ContextTestNotes.h — phrase notes for the document context's operation tests, and a
// context under a root of its own with recording views over C major.
#pragma once

#include <initializer_list>
#include <vector>

#include "framework/Context.h"
#include "framework/PBuffer.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteList.h"
#include "plugin/KestrovaContext.h"
#include "tests/plugin/ContextTestViews.h"

namespace contexttest {

inline PhraseNoteEvent Note(int32 position, int32 length, int32 pitch, uint32 flags = 0)
{
    PhraseNoteEvent event;
    event.position = position;
    event.length = length;
    event.pitch = int16(pitch);
    event.noteIndex = int8(pitch);
    event.velocity = 100;
    event.flags = kNoteFixedPitch | flags;
    return event;
}

inline PhraseNoteList Notes(int32 length, std::initializer_list<PhraseNoteEvent> notes)
{
    return NoteListOf(length, notes);
}

// The 'KVro' blob of a new document holding `notes` as its phrase.
inline std::vector<uint8> DocumentBlob(const PhraseNoteList& notes)
{
    auto* document = new KestrovaContext(nullptr, nullptr, nullptr);
    document->SetPhrase(notes);
    PBuffer blob;
    document->SaveState(&blob);
    document->Release();
    return std::vector<uint8>(blob.Data(), blob.Data() + blob.Position());
}

// The sounding notes of a list, in list order.
struct NoteFacts {
    int32 position;
    int32 length;
    int32 pitch;
    int32 velocity;
    friend bool operator==(const NoteFacts&, const NoteFacts&) = default;
};
inline std::vector<NoteFacts> Facts(const PhraseNoteList& list)
{
    std::vector<NoteFacts> facts;
    for (const PhraseNoteEvent& event : list.events) {
        if (!event.IsFree())
            facts.push_back({event.position, event.length, event.pitch, event.velocity});
    }
    return facts;
}
inline std::vector<int32> Pitches(const PhraseNoteList& list)
{
    std::vector<int32> pitches;
    for (const NoteFacts& fact : Facts(list))
        pitches.push_back(fact.pitch);
    return pitches;
}

// A context without playback whose scale selector shows C major.
struct OperationFixture {
    Context root{nullptr, "plugin"};
    RecordingViews views;
    KestrovaContext* context = nullptr;

    OperationFixture()
    {
        views.selector.SetToMajor();
        views.hasSelector = true;
        context = new KestrovaContext(&root, nullptr, nullptr);
        context->SetViews(&views);
    }
    ~OperationFixture() { context->Release(); }
    OperationFixture(const OperationFixture&) = delete;
    OperationFixture& operator=(const OperationFixture&) = delete;

    void Install(const PhraseNoteList& notes)
    {
        context->SetPhrase(notes);
        views.calls.clear();
    }
    PhraseNoteList& Working() { return context->Phrase()->workingNotes; }
    int32 Commits() const { return context->History().Count(); }
};

} // namespace contexttest
