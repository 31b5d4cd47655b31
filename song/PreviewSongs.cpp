// Preview songs: the common frame (name, tempo, signature, scale, one track with the
// caller's or the database's instrument) and the two ways of placing the phrase on it.
//
// The instrument comes from the caller, else the first "Plug-in Host" instrument of the
// instrument database, else whatever the database finds without group and name; with none
// at all the track is made without one and named after its role.
#include "song/PreviewSongs.h"

#include <memory>

#include "database/InstrumentDB.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/PhraseInstance.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"
#include "song/Track.h"

namespace {

constexpr int32 kDefaultPreviewLength = 1024;

InstrumentDef* FindPreviewInstrument(InstrumentDef* given)
{
    if (given != nullptr)
        return given;
    InstrumentDB* database = GetInstrumentDB();
    if (database == nullptr)
        return nullptr;
    if (InstrumentDef* host = database->GetInstrumentInGroup(kHostInstrumentGroup, 0))
        return host;
    return database->FindInstrument(nullptr, nullptr);
}

// The song with its root set up and its one track; `length` receives the phrase length.
std::unique_ptr<Song> MakePreviewFrame(PhraseInstance& instance, float tempo, const Scale* scale,
                                       InstrumentDef* given, const char* trackName, Track*& track,
                                       int32& length)
{
    auto song = std::make_unique<Song>();
    song->name = "phrase";
    SongFragment* root = song->Root();
    root->name = "phrase";
    root->tempo = UsableTempo(tempo);
    root->signature = kSignatureFourFour;
    if (scale != nullptr)
        root->scale = *scale;
    else
        root->scale.SetToMajor();

    length = instance.GetRootLength();
    if (length == 0)
        length = kDefaultPreviewLength;

    InstrumentDef* instrument = FindPreviewInstrument(given);
    auto made =
        std::make_unique<Track>(song->TakeTrackId(), instrument, song.get(), given != nullptr);
    if (instrument == nullptr)
        made->SetName("{preset}");
    track = made.get();
    if (!song->AddTrack(made.get()))
        return nullptr;
    made.release(); // the song owns it
    track->name = trackName;
    track->displayName = "";
    return song;
}

} // namespace

Song* CreatePhrasePreviewSong(PhraseInstance& instance, float tempo, const BasicChord* chord,
                              const Scale* scale, InstrumentDef* instrument, Signature signature)
{
    Track* track = nullptr;
    int32 length = 0;
    std::unique_ptr<Song> song =
        MakePreviewFrame(instance, tempo, scale, instrument, "PhIPreviewTrack", track, length);
    if (song == nullptr)
        return nullptr;
    SongFragment* root = song->Root();
    if (signature.IsValid())
        root->signature = signature.ToPacked();
    if (chord != nullptr)
        root->chord = *chord;
    else
        root->chord.ResetToMajor();
    root->length = length;
    root->start = 0;

    auto copy = std::make_unique<PhraseInstance>(instance);
    copy->transposeAmount = 0;
    copy->transposeMode = 3;
    if (copy->track != nullptr)
        copy->track->InvalidateRendering();
    bool taken = false;
    track->PrepareInstance(copy.get(), 0, &taken);
    if (taken)
        copy.release(); // the track owns it
    return song.release();
}

Song* CreateInstancePreviewSong(std::unique_ptr<PhraseInstance> instance, float tempo,
                                const Scale* scale, InstrumentDef* instrument)
{
    if (instance == nullptr)
        return nullptr;
    Track* track = nullptr;
    int32 length = 0;
    std::unique_ptr<Song> song =
        MakePreviewFrame(*instance, tempo, scale, instrument, "PhIRPreviewTrack", track, length);
    if (song == nullptr)
        return nullptr;
    SongFragment* root = song->Root();
    auto part = std::make_unique<SongFragment>();
    auto line = std::make_unique<SongFragment>();
    auto segment = std::make_unique<SongFragment>();
    part->name = "Part";
    line->name = "Line";
    segment->name = "chd";
    segment->chord.ResetToMajor();
    segment->length = length;
    SongFragment* partPointer = part.get();
    SongFragment* linePointer = line.get();
    root->AddChild(part.release());           // takes ownership
    partPointer->AddChild(line.release());    // takes ownership
    linePointer->AddChild(segment.release()); // takes ownership
    root->length = length;
    root->start = 0;
    song->LayOut();
    bool taken = false;
    const int32 position = instance->position;
    track->PrepareInstance(instance.get(), position, &taken);
    if (taken)
        instance.release(); // the track's, even when it let go of it at once
    return song.release();
}
