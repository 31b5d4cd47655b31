// The document context: construction and teardown, its settings and state, the operation
// frame with its undo history, the installation of a new phrase and the chord and scale
// detection that follows one.
//
// The operation frame in short: a fresh start copies the working notes and the process-wide
// random state; a repeat of the same operation id goes back to that copy, so pressing a
// button twice gives a second result from the same start instead of piling changes up; a
// variant start keeps the random sequence going. FinishOperation repairs overlaps, sets the
// timing offsets and refreshes; CommitToHistory stores a copy of the definition.
//
// Windows lock. The views read the document while they draw, so changes that replace the
// phrase under them (undo, redo, restore, a new empty phrase) run with the window lock held.
// When the lock is refused (the window is being torn down) the work is skipped: nobody is
// left to see it, and doing it unlocked would race the window's own teardown.
#include "plugin/KestrovaContext.h"

#include <climits>
#include <cstring>
#include <utility>

#include "database/ChordProgressionDB.h"
#include "database/DatabaseItem.h"
#include "database/GenericPresetDB.h"
#include "database/ScaleDB.h"
#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/PThread.h"
#include "framework/Status.h"
#include "music/ChordDetection.h"
#include "music/ScaleMatching.h"
#include "phrase/GridSnap.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContextPrivate.h"
#include "plugin/KestrovaContextViews.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "song/Song.h"
#include "ui/core/PFontManager.h"
#include "ui/options/StaticOptionSpecs.h"

namespace {

constexpr int32 kTimingGrid = 128;
constexpr int32 kFallbackTolerance = 24;
constexpr int32 kDetectionStrength = 5;

} // namespace

// ---- life cycle ----

KestrovaContext::KestrovaContext(Context* parent, RTSongRendererHandler* holder,
                                 ContextRendererFactory* factory, const char* dataFolder,
                                 Start start)
    : Context(parent, "kestrova"), fHolder(holder), fFactory(factory),
      fMakerThread(CurrentThreadID())
{
    ApplyOffsetLabelWidth();  // the rhythm-seed record is made: the offset rows take the width
    fDataFolder = dataFolder; // a copy: the caller's text may go before the context
    fBeatTiming.signature = fSignature;
    fBeatTiming.Reset();
    RegisterSettings();
    LoadMembers(ActiveSettings());

    CreateEmptyPhrase();
    MeasureOffsetLabelWidth();

    // The document the last context left behind; ReloadPhraseState installs it.
    PBuffer saved;
    if (start == Start::kFromSavedDocument && FindSavedState(&saved) == kOK && saved.Size() > 0)
        LoadState(&saved);

    PrepareHostSong();
    OpenPresets();
}

void KestrovaContext::SetOwnerTest(OwnerTest test, void* user)
{
    fOwnerTestUser.store(user, std::memory_order_release);
    fOwnerTest.store(test, std::memory_order_release);
}

bool KestrovaContext::IsOwnedByCurrentThread() const
{
    if (const OwnerTest test = fOwnerTest.load(std::memory_order_acquire))
        return test(fOwnerTestUser.load(std::memory_order_acquire));
    return CurrentThreadID() == fMakerThread;
}

void KestrovaContext::MeasureOffsetLabelWidth()
{
    // The "Left:" and "Right:" rows of the rhythm options take a label column this wide
    // from the next rhythm-seed record on. Without a font manager nothing is measured.
    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr)
        return;
    const int32 width = fonts->GetStringWidth("Right:X");
    if (width > 0)
        offsetLabelWidth.store(float(width));
}

void KestrovaContext::OpenPresets()
{
    if (fDataFolder.IsEmpty())
        return;
    PString folder = fDataFolder;
    if (!folder.EndsWith("/"))
        folder += '/';
    fDocumentPresets = std::make_unique<GenericPresetDB>((folder + "Kestrova").String(), "qvKVRO");
    fTimingPresets =
        std::make_unique<GenericPresetDB>((folder + "TimingPresets").String(), "qvTIME");
}

const std::vector<KestrovaContext::ScaleFormula>& KestrovaContext::ScaleFormulaProgressions() const
{
    if (!fScaleFormulasCollected) {
        fScaleFormulasCollected = true;
        CollectScaleFormulas();
    }
    return fScaleFormulas;
}

void KestrovaContext::CollectScaleFormulas() const
{
    fScaleFormulas.clear();
    ChordProgressionDB* database = GetChordProgressionDB();
    if (database == nullptr)
        return;
    for (int32 i = 0; i < database->CountItems(); i++) {
        DatabaseItem* item = database->ItemAt(i);
        if (item == nullptr)
            continue;
        const char* group = database->GroupName(item->group);
        const bool major = std::strcmp(group, "Major Scale Formulas") == 0;
        if (major || std::strcmp(group, "Minor Scale Formulas") == 0)
            fScaleFormulas.push_back({ChordProgressionDB::GetProgression(item), major});
    }
}

KestrovaContext::~KestrovaContext()
{
    if (fHolder != nullptr) {
        RTSongRendererHandler::RendererLock lock(*fHolder);
        if (ContextSongRenderer* preview = FindPreviewLocked())
            preview->Stop(true);
        if (fHostRenderer != nullptr) {
            // No block may follow its clock once it is gone.
            fHolder->SetHostClock(nullptr);
            fHolder->SetPreviewsStoppedByHost(nullptr);
            fHolder->RemoveRenderer(fHostRenderer);
        }
    }
    delete fHostRenderer;
    fHostRenderer = nullptr;
    fDocumentPresets.reset();
    fTimingPresets.reset();

    StoreMembers(ActiveSettings());
    PBuffer blob;
    SaveState(&blob);
    ActiveSettings()->ReplaceData(kSavedStateName, 'PBUF', uint32(blob.Position()), blob.Data());
    // ~Context writes the settings into the parent.
}

void KestrovaContext::RegisterSettings()
{
    struct Setting {
        const char* name;
        int32* variable;
        int32 defaultValue;
    };
    const Setting settings[] = {
        {"kestrova_counter", &kestrova_counter, 1},
        {"me_restore_scale", &me_restore_scale, 1},
        {"me_show_all_keyboard_notes", &me_show_all_keyboard_notes, 1},
        {"me_show_all_keyboard_scale_degrees", &me_show_all_keyboard_scale_degrees, 1},
        {"me_shade_scale_notes", &me_shade_scale_notes, 4},
        {"me_show_parameters", &me_show_parameters, 2},
        {"me_shade_chord_notes", &me_shade_chord_notes, 1},
        {"me_short_chord_names", &me_short_chord_names, 0},
        {"me_snap", &me_snap, 64},
        {"me_grid", &me_grid, 64},
        {"me_persist_name", &me_persist_name, 0},
        {"me_auto_increment", &me_auto_increment, 0},
        {"apply_with_chords", &apply_with_chords, 0},
        {"apply_with_tempo", &apply_with_tempo, 0},
        {"apply_with_scale", &apply_with_scale, 0},
        {"apply_as", &apply_as, 2},
        {"remove_silence_from_dropped_midi", nullptr, 1},
        {"import_maximum_length_for_dropped_midi", &import_maximum_length_for_dropped_midi, 0},
        {"first_explanation_displayed", &first_explanation_displayed, 0},
    };
    for (const Setting& setting : settings) {
        if (setting.variable == nullptr) {
            const int16 value = int16(setting.defaultValue);
            AddMemberVariable('SHRT', &remove_silence_from_dropped_midi, 2, setting.name, &value);
        } else {
            AddMemberVariable('LONG', setting.variable, 4, setting.name, &setting.defaultValue);
        }
    }
}

void KestrovaContext::SetViews(KestrovaContextViews* views)
{
    fViews = views;
}

void KestrovaContext::SetTempo(float tempo)
{
    CHECK_DOCUMENT_OWNER();
    fTempo.store(tempo, std::memory_order_relaxed);
}

// ---- state ----

void KestrovaContext::CaptureState(KestrovaDocumentState& state) const
{
    state.tempo = Tempo();
    state.options = fOptions;
    state.signature = fSignature;
    state.chords.Assign(&fChords);
    state.scale = ScaleInForce();
    state.hasNotes = fPhrase != nullptr;
    if (fPhrase != nullptr)
        CopyNoteList(fPhrase->workingNotes, state.notes);
    state.beatTiming = fBeatTiming;
    if (fMarkov != nullptr)
        state.markov = std::make_unique<PhraseStoredChunk>(*fMarkov);
    state.rhythmSeeds = fRhythmSeeds;
}

void KestrovaContext::SaveState(PBuffer* buffer)
{
    CHECK_DOCUMENT_OWNER();
    if (buffer == nullptr)
        return;
    KestrovaDocumentState state;
    CaptureState(state);
    WriteStateBlob(*buffer, state);
}

int32 KestrovaContext::LoadState(PBuffer* buffer)
{
    return buffer != nullptr ? LoadStateFrom(*buffer, false) : kFailed;
}

int32 KestrovaContext::LoadWholeState(PBuffer& buffer)
{
    return LoadStateFrom(buffer, true);
}

int32 KestrovaContext::LoadStateFrom(PBuffer& buffer, bool whole)
{
    CHECK_DOCUMENT_OWNER();
    const int32 start = buffer.Position();
    KestrovaDocumentState state;
    // A blob that ends early in a buffer of its own was misread: a damaged length or flag
    // made a part of it look like the end (a scale that lost its naming flag reads the
    // phrase byte from its naming count, and so sees no phrase).
    if (ReadStateBlob(buffer, state) != kOK || (whole && buffer.BytesLeft() != 0)) {
        buffer.SetPosition(start);
        return kFailed;
    }
    SetTempo(state.tempo);
    fOptions = state.options;
    fSignature = state.signature;
    fLoadedChords.Assign(&state.chords);
    fLoadedScale = state.scale;
    // The blob's word on its phrase: none reloads as a new document, never as the phrase an
    // earlier load left here.
    fLoadedNotes.reset();
    if (state.hasNotes)
        fLoadedNotes = std::make_unique<PhraseNoteList>(std::move(state.notes));
    fBeatTiming = state.beatTiming;
    fMarkov = std::move(state.markov);
    fRhythmSeeds = state.rhythmSeeds;
    ApplyOffsetLabelWidth();
    return kOK;
}

// ---- the operation frame ----

void KestrovaContext::TakeSnapshot(int32 id, uint8 flag1, uint8 flag2)
{
    CHECK_DOCUMENT_OWNER();
    EnsurePhrase();
    CopyNoteList(fPhrase->workingNotes, fSnapshotNotes);
    fLastOperation = id;
    fTimeEdit = false;
    fSnapshotFlags[0] = flag1;
    fSnapshotFlags[1] = flag2;
    fSnapshotRandomState = *ProcessRandomContext();
    if (id != kContourOperation) {
        fOptions.contour_factor = 1.0f;
        if (fViews != nullptr)
            fViews->SetContourSlider(1.0f);
    }
    if (id != kRhythmTabOperation) {
        fRhythmSeeds.offsetAmount = 0.0f;
        fRhythmSeeds.durationOffsetAmount = 0.0f;
        fRhythmSeeds.lengthAmount = 0.0f;
        fRhythmSeeds.restAmount = 0.0f;
        fRhythmSeeds.setRestAmount = 0.0f;
        fRhythmSeeds.breakAmount = 0.0f;
        fRhythmSeeds.joinAmount = 0.0f;
        if (fViews != nullptr)
            fViews->ResetRhythmSliders();
    }
}

void KestrovaContext::BeginOperation(int32 id)
{
    CHECK_DOCUMENT_OWNER();
    if (id != fLastOperation || fPhrase == nullptr) {
        TakeSnapshot(id, 1, 0);
        return;
    }
    CopyNoteList(fSnapshotNotes, fPhrase->workingNotes);
    *ProcessRandomContext() = fSnapshotRandomState;
    fTimeEdit = false;
}

void KestrovaContext::BeginVariant(int32 id)
{
    CHECK_DOCUMENT_OWNER();
    const rnd_context current = *ProcessRandomContext();
    BeginOperation(id);
    *ProcessRandomContext() = current;
}

void KestrovaContext::ApplyTimingOffsets()
{
    const int32 tolerance = fNoteOnTolerance < 1 ? kFallbackTolerance : fNoteOnTolerance;
    for (PhraseNoteEvent& event : fPhrase->workingNotes.events) {
        if (event.IsFree())
            continue;
        const int32 p = event.position;
        const int64 up = int64(SnapToGridCeil(p, kTimingGrid)) - p;
        const int64 down = int64(p) - SnapToGridFloor(p, kTimingGrid);
        if (up < down)
            event.timingOffset = up <= tolerance ? -int32(up) : 0;
        else
            event.timingOffset = down <= tolerance ? int32(down) : 0;
    }
}

void KestrovaContext::RepairOverlaps()
{
    if (fPhrase == nullptr)
        return;
    // Overlap repair: one trim as soon as two notes of the same pitch overlap.
    // Of two notes, the one later in the list is checked against the earlier one's span. In a
    // list in position order (the usual case) no note after one that starts at or past a
    // span's end can start inside it, so the scan of each span stops there: linear in the
    // phrase instead of quadratic.
    const TArray<PhraseNoteEvent>& events = fPhrase->workingNotes.events;
    bool inOrder = true;
    int32 lastPosition = INT32_MIN;
    for (const PhraseNoteEvent& event : events) {
        if (event.IsFree())
            continue;
        if (event.position < lastPosition) {
            inOrder = false;
            break;
        }
        lastPosition = event.position;
    }
    bool overlapping = false;
    for (int32 i = 0; i < events.Count() && !overlapping; i++) {
        const PhraseNoteEvent& first = events[i];
        if (first.IsFree())
            continue;
        for (int32 j = i + 1; j < events.Count(); j++) {
            const PhraseNoteEvent& later = events[j];
            if (later.IsFree() || later.position < first.position)
                continue;
            if (inOrder && later.position >= first.End())
                break;
            // The same pitch form, or two forms that sound one key (a pitch edit that put
            // two notes of other forms on one key): the trim compares what they sound.
            if (later.position < first.End() &&
                (first.HasSamePitch(later) || first.pitch == later.pitch)) {
                overlapping = true;
                break;
            }
        }
    }
    if (overlapping) {
        // The trim cuts every note that reaches into the next: a locked note stays as the
        // user locked it.
        const PhraseNoteList before = fPhrase->workingNotes;
        fPhrase->workingNotes.TrimLengths();
        KeepLockedNotes(before);
        fPhrase->workingNotes.SortEvents();
        CopyNoteList(fPhrase->workingNotes, fPhrase->definition.notes);
    }
}

void KestrovaContext::FinishOperation(bool refitView)
{
    CHECK_DOCUMENT_OWNER();
    if (fPhrase == nullptr)
        return;
    RepairOverlaps();
    ApplyTimingOffsets();
    // The detection in PhraseChanged reads the notes, not the preview song, so the song is
    // rebuilt once, from the finished phrase and its new chords. PhraseChanged brings the
    // definition up to the notes. A time edit's notes keep the pitches they had before they
    // moved: read at their new places under the chords of the old ones, a chord's note would
    // take another chord's tone.
    PhraseChanged(std::exchange(fTimeEdit, false));
    RebuildPreviewSong();
    PrepareHostSong();
    if (!refitView)
        return;
    WindowLock lock(fViews);
    if (KestrovaContextViews* views = lock.Views())
        views->FitPitchRangeToNotes();
}

BasicChord* KestrovaContext::ChordInForceAt(int32 tick)
{
    return fChords.CountChords() > 0 ? ::ChordInForceAt(fChords, tick) : nullptr;
}

void KestrovaContext::RefreshSoundingPitches()
{
    if (fPhrase != nullptr)
        fPhrase->workingNotes.ComputeSoundingPitches(&ScaleInForce(), &fChords);
}

bool KestrovaContext::KeepSoundingPitches(const std::vector<int16>& heard)
{
    RefreshSoundingPitches();
    const Scale& scale = ScaleInForce();
    TArray<PhraseNoteEvent>& events = fPhrase->workingNotes.events;
    bool rewritten = false;
    for (int32 i = 0; i < events.Count() && size_t(i) < heard.size(); i++) {
        PhraseNoteEvent& event = events[i];
        const int16 before = heard[size_t(i)];
        if (event.IsFree() || event.pitch == before || !IsMidiPitch(before))
            continue;
        const int32 mode = OwnEncodingMode(event);
        if (mode != 3 && mode != 4)
            continue; // only a chord's notes and its bass follow a chord
        BasicChord* inForce = ChordInForceAt(event.GridStart());
        if (inForce == nullptr)
            continue;
        BasicChord chord(*inForce);
        chord.ResolveNotes(&scale);
        WritePitchInOwnMode(event, before, &scale, &chord);
        event.UpdateHarmonyInfo(&chord, &scale);
        rewritten = true;
    }
    return rewritten;
}

// True when `notes`' pitches, just read under `readUnder`, are what a reading under `inForce`
// would give. A pitch outside the MIDI range keeps the role read from the pitch before it, so
// a second reading could change that role even under the same chords.
static bool SoundingPitchesHold(const PhraseNoteList& notes, const ChordProgression& readUnder,
                                const ChordProgression& inForce, const Scale& scale)
{
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree() && !IsMidiPitch(event.pitch))
            return false;
    }
    return ChordsSoundAlike(readUnder, inForce, &scale);
}

void KestrovaContext::UpdateDefinition()
{
    if (fPhrase == nullptr)
        return;
    PhraseDef& definition = fPhrase->definition;
    if ((definition.flags & kDefGenerated) != 0)
        definition.flags |= kDefRenderedOnce;
    else
        fPhrase->FitToNotes(true); // lengths follow the working list; the notes stay put
    CopyNoteList(fPhrase->workingNotes, definition.notes);
}

void KestrovaContext::PhraseChanged(bool storedPitchesHold)
{
    if (fPhrase == nullptr)
        return;
    // What each note sounds under the chords in force: the detection reads these pitches, and
    // a chord it finds must not move a note the user put where it is.
    if (!storedPitchesHold)
        RefreshSoundingPitches();
    std::vector<int16> heard;
    heard.reserve(size_t(fPhrase->workingNotes.events.Count()));
    for (const PhraseNoteEvent& event : fPhrase->workingNotes.events)
        heard.push_back(event.pitch);
    // The detection and the reading read the working notes and their length only: the
    // definition is brought up to them once, after both.
    bool pitchesHold = false;
    {
        // The chords the pitches were read under, kept aside: the detection replaces them.
        ChordProgression before;
        before.Chords() = std::move(fChords.Chords());
        DetectChords(fChords, false);
        // Chords found that sound as the ones the pitches were just read under would give
        // every note the pitch and role it has.
        pitchesHold = !storedPitchesHold &&
                      SoundingPitchesHold(fPhrase->workingNotes, before, fChords, ScaleInForce());
    }
    // Always written back (but where nothing can change): even where no pitch had to be
    // rewritten, each note's harmony role was read again under the chords just found, and the
    // definition is what the views and the next sync copy the working notes from.
    if (!pitchesHold)
        KeepSoundingPitches(heard);
    UpdateDefinition();
    RefreshEditor();
    {
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views())
            views->RegenerateChordsHeader();
    }
    SwitchEditorGroup();
}

// True when both scales write the same 'scal' chunk: a step's scale is put back where the one
// shown differs in any byte the step holds.
static bool ScalesAlike(const Scale& a, const Scale& b)
{
    PBuffer first;
    PBuffer second;
    a.Write(first);
    b.Write(second);
    return first.Position() == second.Position() &&
           std::memcmp(first.Data(), second.Data(), size_t(first.Position())) == 0;
}

void KestrovaContext::CaptureStep(DocumentStep& step) const
{
    if (fPhrase != nullptr)
        step.definition = fPhrase->definition;
    step.chords.Assign(&fChords);
    step.scale = ScaleInForce();
    step.signature = fSignature;
}

DocumentStep KestrovaContext::CurrentStep() const
{
    DocumentStep step;
    CaptureStep(step);
    return step;
}

void KestrovaContext::CommitToHistory(const void* burst)
{
    CHECK_DOCUMENT_OWNER();
    if (fPhrase == nullptr)
        return;
    UpdateDefinition();
    DocumentStep step;
    CaptureStep(step);
    // A step of a burst on one control takes the place of the burst's entry; a burst that
    // came back to where it began leaves no entry. Any other commit is a step of its own,
    // but where it changed nothing of the document (a setting, a second synchronisation).
    const bool goesOn = burst != nullptr && burst == fBurst && fBurstOwnsCurrent &&
                        fHistory.Index() == fHistory.Count() - 1;
    if (goesOn) {
        fHistory.ReplaceCurrent(step);
        const DocumentStep* before = fHistory.EntryAt(fHistory.Index() - 1);
        if (before != nullptr && before->SavesAlike(step) && fHistory.DropCurrent())
            fBurstOwnsCurrent = false;
    } else {
        const DocumentStep* current = fHistory.Current();
        const bool changed = current == nullptr || !current->SavesAlike(step);
        if (changed)
            fHistory.Commit(step);
        fBurstOwnsCurrent = changed && burst != nullptr;
    }
    fBurst = burst;
    UpdateUndoButtons();
}

void KestrovaContext::EndBurst(const void* burst)
{
    if (burst == nullptr || burst != fBurst)
        return;
    fBurst = nullptr;
    fBurstOwnsCurrent = false;
}

void KestrovaContext::InstallDefinition(const PhraseDef& definition)
{
    EnsurePhrase();
    fPhrase->definition = definition;
    // A zero length on either side takes the other's.
    if (fPhrase->definition.length == 0)
        fPhrase->definition.length = fPhrase->cachedLength;
    else if (fPhrase->cachedLength == 0 || fPhrase->cachedLength != fPhrase->definition.length)
        fPhrase->cachedLength = fPhrase->definition.length;
    CopyNoteList(fPhrase->definition.notes, fPhrase->workingNotes);
    fPhrase->workingNotes.length = fPhrase->definition.length;
}

void KestrovaContext::Undo()
{
    CHECK_DOCUMENT_OWNER();
    StepHistory(false);
}

void KestrovaContext::Redo()
{
    CHECK_DOCUMENT_OWNER();
    StepHistory(true);
}

void KestrovaContext::StepHistory(bool forward)
{
    if (!(forward ? fHistory.CanRedo() : fHistory.CanUndo()) || fPhrase == nullptr)
        return;
    WindowLock lock(fViews);
    if (!lock.IsHeld())
        return;
    const DocumentStep* entry = forward ? fHistory.Redo() : fHistory.Undo();
    if (entry == nullptr)
        return;
    fBurst = nullptr;
    fBurstOwnsCurrent = false;
    // The whole step comes back as it was committed: its notes hold the pitches and roles
    // they had under its own chords and scale, so nothing is detected or read again.
    InstallDefinition(entry->definition);
    fChords.Assign(&entry->chords);
    fSignature = entry->signature;
    if (KestrovaContextViews* views = lock.Views()) {
        const Scale* selector = views->SelectorScale();
        if (selector == nullptr || !ScalesAlike(*selector, entry->scale))
            views->SetSelectorScale(entry->scale);
        const Scale* editor = views->EditorScale();
        if (editor == nullptr || !ScalesAlike(*editor, entry->scale))
            views->SetEditorScale(entry->scale);
    }
    if (fViews == nullptr || fViews->SelectorScale() == nullptr)
        fScale = entry->scale;
    fMonophonic = fPhrase->workingNotes.HasNoOverlaps();
    UpdateUndoButtons();
    RefreshEditor();
    SyncScaleAndChords(true, false);
    SwitchEditorGroup();
}

void KestrovaContext::SetPhraseLength(int32 ticks, const void* burst)
{
    CHECK_DOCUMENT_OWNER();
    if (fPhrase == nullptr)
        return;
    std::vector<int16> heard;
    heard.reserve(size_t(fPhrase->workingNotes.events.Count()));
    for (const PhraseNoteEvent& event : fPhrase->workingNotes.events)
        heard.push_back(event.pitch);
    fPhrase->cachedLength = ticks;
    fPhrase->renderedLength = 0;
    fPhrase->definition.length = ticks;
    fPhrase->workingNotes.length = ticks;
    fChords.RecalcPositions(ticks);
    KeepSoundingPitches(heard);
    CopyNoteList(fPhrase->workingNotes, fPhrase->definition.notes);
    SyncScaleAndChords(true, false);
    CommitToHistory(burst);
}

void KestrovaContext::UpdateUndoButtons()
{
    if (fViews != nullptr)
        fViews->SetUndoButtons(fHistory.CanUndo(), fHistory.CanRedo(), fInitialPhrase.length > 0);
}

void KestrovaContext::ClearHistory()
{
    fHistory.Clear();
    fBurst = nullptr;
    fBurstOwnsCurrent = false;
    UpdateUndoButtons();
}

void KestrovaContext::RestoreOriginalMIDI()
{
    if (fPhrase == nullptr)
        return;
    WindowLock lock(fViews);
    if (!lock.IsHeld())
        return;
    ClearHistory();
    fLastOperation = 0;
    InstallDefinition(fInitialPhrase);
    PhraseChanged(true);
    FinishOperation();
    SyncScaleAndChords(true, true);
}

// ---- installing a phrase ----

void KestrovaContext::EnsurePhrase()
{
    if (fPhrase == nullptr)
        fPhrase = std::make_unique<PhraseInstance>();
}

void KestrovaContext::CreateEmptyPhrase()
{
    WindowLock lock(fViews);
    if (!lock.IsHeld())
        return;
    PhraseDef empty;
    empty.length = kEmptyPhraseLength;
    empty.notes.Clear(kEmptyPhraseLength);
    EnsurePhrase();
    InstallDefinition(empty);
    fPhrase->cachedLength = kEmptyPhraseLength;
    fPhrase->workingNotes.length = kEmptyPhraseLength;
}

void KestrovaContext::ResetDocument(bool refresh)
{
    CHECK_DOCUMENT_OWNER();
    CreateEmptyPhrase();
    BasicChord fitting;
    ScaleInForce().FindFittingChord(fitting);
    fitting.fStart = 0;
    fitting.fLength = fPhrase->definition.length;
    fChords.Assign(nullptr);
    fChords.InsertChord(fitting, -1);
    ClearHistory();
    fLastOperation = 0;
    if (refresh)
        SyncScaleAndChords(true, true);
}

void KestrovaContext::SetPhrase(const PhraseNoteList& notes)
{
    CHECK_DOCUMENT_OWNER();
    InstallPhrase(notes, false);
}

bool KestrovaContext::HoldsScale() const
{
    return !fScale.name.IsEmpty() && fScale.noteCount > 0;
}

void KestrovaContext::InstallPhrase(const PhraseNoteList& notes, bool keepChords)
{
    PhraseDef definition;
    definition.length = notes.length;
    CopyNoteList(notes, definition.notes);
    EnsurePhrase();
    fPhrase->definition = definition;
    fPhrase->cachedLength = notes.length;
    fPhrase->definition.length = notes.length;
    CopyNoteList(notes, fPhrase->workingNotes);
    fInitialPhrase = fPhrase->definition;
    ClearHistory();
    fLastOperation = 0;
    if (!keepChords) {
        DetectScaleAndChords();
    } else {
        // The phrase's chord-relative notes sound against these chords: a guess from the
        // notes would make them play other pitches than they were saved with.
        DetectScale(fDetectedScales);
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views()) {
            if (HoldsScale())
                views->SetEditorScale(fScale);
            else if (!fDetectedScales.IsEmpty())
                views->SetEditorScale(*fDetectedScales.ItemAt(0));
        }
        RefreshEditor();
        if (KestrovaContextViews* views = lock.Views())
            views->RegenerateChordsHeader();
    }
    if (fViews != nullptr) {
        if (const Scale* editorScale = fViews->EditorScale())
            fViews->SetSelectorScale(*editorScale);
    }
    // A stored note holds its pitch form, not its role in the harmony: both are read here
    // as after an edit, so a reopened phrase sounds and looks as it did.
    RefreshSoundingPitches();
    CopyNoteList(fPhrase->workingNotes, fPhrase->definition.notes);
    SyncScaleAndChords(true, true);
    fMonophonic = fPhrase->workingNotes.HasNoOverlaps();
    SwitchEditorGroup();
}

void KestrovaContext::LoadDroppedPhrase(const PhraseDef& dropped)
{
    CHECK_DOCUMENT_OWNER();
    PhraseDef definition = dropped;
    if (remove_silence_from_dropped_midi != 0) {
        definition.notes.AlignToBeat();
        definition.length = definition.notes.length;
    }
    if (import_maximum_length_for_dropped_midi > 0) {
        const int64 cut = int64(import_maximum_length_for_dropped_midi) * 1024;
        const int32 end = cut > 0x7FFFFFFF ? 0x7FFFFFFF : int32(cut);
        definition.notes.RemoveFrom(end);
        for (PhraseNoteEvent& event : definition.notes.events) {
            if (!event.IsFree() && event.End() > end)
                event.length = end - event.position;
        }
        definition.notes.length = end;
        definition.length = end;
    }
    InstallDefinition(definition);
    fPhrase->FixPitchOverflow();
    fInitialPhrase = fPhrase->definition;
    ClearHistory();
    fLastOperation = 0;
    // The Shape tab's Markov generator continues the dropped phrase from now on.
    LearnMarkovFrom(fPhrase->definition);
    fPhrase->definition.length = definition.length;
    fPhrase->cachedLength = definition.length;
    fPhrase->workingNotes.length = definition.length;
}

void KestrovaContext::ReloadPhraseState()
{
    CHECK_DOCUMENT_OWNER();
    if (fLoadedNotes == nullptr) {
        ResetDocument(true);
        return;
    }
    fChords.Assign(&fLoadedChords);
    me_restore_scale = 1;
    fScale = fLoadedScale;
    fScalePending = true;
    InstallPhrase(*fLoadedNotes, fChords.CountChords() > 0);
}

// ---- detection ----

const Scale& KestrovaContext::ScaleInForce() const
{
    if (fViews != nullptr) {
        if (const Scale* selector = fViews->SelectorScale())
            return *selector;
    }
    return fScale;
}

// The song lays each chord in at its start rounded down to 32 ticks (Song::InsertChords):
// chords found between the notes of a phrase quantized part way start where the song would
// not start them, and a note between the two starts would be read under one chord here and
// played under the other. Each start is rounded so here too; a chord left with no length goes,
// as the one laid over it in the song hides it.
static void AlignChordStarts(ChordProgression& chords, int32 length)
{
    TObjectList<BasicChord*>& list = chords.Chords();
    for (int32 i = 1; i < list.Count(); i++)
        list.ItemAt(i)->fStart &= ~31;
    for (int32 i = 1; i < list.Count();) {
        if (list.ItemAt(i)->fStart > list.ItemAt(i - 1)->fStart) {
            i++;
            continue;
        }
        list.RemoveItemAt(i - 1); // deletes it
        list.ItemAt(0)->fStart = 0;
    }
    for (int32 i = 0; i < list.Count(); i++) {
        const int32 end = i + 1 < list.Count() ? list.ItemAt(i + 1)->fStart : length;
        list.ItemAt(i)->fLength = end - list.ItemAt(i)->fStart;
    }
}

void KestrovaContext::DetectChords(ChordProgression& chords, bool fromNotes)
{
    if (fPhrase == nullptr)
        return;
    const PhraseNoteList& working = fPhrase->workingNotes;
    const int32 length = working.length;
    if (working.HasNoOverlaps()) {
        fMonophonic = true;
        Scale scale = ScaleInForce();
        if (fromNotes) {
            DetectScale(fDetectedScales);
            if (!fDetectedScales.IsEmpty())
                scale = *fDetectedScales.ItemAt(0);
        }
        BasicChord fitting;
        scale.FindFittingChord(fitting);
        fitting.fStart = 0;
        fitting.fLength = length;
        chords.Assign(nullptr);
        chords.InsertChord(fitting, -1);
    } else {
        fMonophonic = false;
        int64 profile[12] = {};
        TArray<noteinfo> spans;
        for (const PhraseNoteEvent& event : working.events) {
            if (event.IsFree() || !IsMidiPitch(event.pitch))
                continue;
            if (fromNotes)
                profile[event.pitch % 12] += event.length;
            noteinfo span;
            span.start = event.position;
            span.last = ClampTick(int64(event.position) + event.length - 1);
            span.pitch = event.pitch;
            spans.Add(span);
        }
        if (!fromNotes) {
            const Scale& scale = ScaleInForce();
            for (int32 pitchClass = 0; pitchClass < 12; pitchClass++) {
                if ((scale.NoteMask() & (1u << pitchClass)) != 0)
                    profile[pitchClass] += 256;
            }
        }
        TList<BasicChord*> detected;
        BasicChord::DetectChords(spans, 0, length, detected, fSignature, kDetectionStrength,
                                 profile);
        // The detection's chords are copies as the copy constructor makes them, the form
        // InsertChord would give them again: the progression takes them over as they are.
        chords.Assign(nullptr);
        for (BasicChord* chord : detected)
            chords.Chords().AddItem(chord); // takes ownership
    }
    if (chords.CountChords() > 0)
        chords.RecalcPositions(length);
    AlignChordStarts(chords, length);
}

void KestrovaContext::DetectScale(TObjectList<Scale*>& scales)
{
    scales.MakeEmpty();
    if (fPhrase == nullptr)
        return;
    int64 profile[12] = {};
    for (const PhraseNoteEvent& event : fPhrase->workingNotes.events) {
        if (event.IsFree() || event.length <= 0)
            continue;
        const int32 pitchClass = event.pitch >= 0 ? event.pitch % 12 : 0;
        profile[pitchClass] += event.length;
    }
    TObjectList<Scale*> candidates;
    FindScalesForNotes(profile, candidates, ScaleKindSevenNotes, nullptr);
    if (candidates.Count() > 9) {
        int32 heaviest = 0;
        for (int32 i = 1; i < 12; i++) {
            if (profile[i] > profile[heaviest])
                heaviest = i;
        }
        // The candidates rooted on the heaviest pitch class go first, in their order.
        TList<Scale*> front;
        TList<Scale*> back;
        while (!candidates.IsEmpty()) {
            Scale* scale = candidates.DetachItemAt(0);
            (scale->root == heaviest ? front : back).AddItem(scale);
        }
        for (Scale* scale : front)
            scales.AddItem(scale);
        for (Scale* scale : back)
            scales.AddItem(scale);
        return;
    }
    while (!candidates.IsEmpty())
        scales.AddItem(candidates.DetachItemAt(0));
}

void KestrovaContext::DetectScaleAndChords()
{
    DetectChords(fChords, true);
    DetectScale(fDetectedScales);
    WindowLock lock(fViews);
    if (KestrovaContextViews* views = lock.Views()) {
        if (!fDetectedScales.IsEmpty())
            views->SetEditorScale(*fDetectedScales.ItemAt(0));
    }
    RefreshEditor();
    if (KestrovaContextViews* views = lock.Views())
        views->RegenerateChordsHeader();
}

void KestrovaContext::SwitchEditorGroup()
{
    WindowLock lock(fViews);
    if (KestrovaContextViews* views = lock.Views())
        views->ShowPhraseGroup(fMonophonic);
}
