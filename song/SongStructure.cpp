// Song structure upkeep: the merge, prune and layout passes behind UpdateStructure, the
// editing operations on the fragment tree, the collections of leaves, chords and scales
// that renderers read, and the change marks.
//
// InsertFragment is the delicate one: it cuts and consumes chord segments of one line
// around the new segment and spills what reaches past the line's end into the next line
// (a recursive insert; the song's lock is recursive). It keeps the starts of the segments
// it touches right, so that a sequence of inserts (InsertChords) finds its places without a
// layout in between; the callers set the structure flags afterwards.
//
// Chords are collected as copies, one per leaf with that leaf's span: a chord several leaves
// inherit would otherwise carry only the span of the last of them, and the chord lookup of
// SongContext (the last chord starting at or before a tick) would answer with it for all.
#include <algorithm>
#include <memory>
#include <string>

#include "music/ChordProgression.h"
#include "song/Song.h"
#include "song/SongFragment.h"

namespace {

// Re-applies the voicing and resolves the notes in the scale.
void AdaptChordToScale(BasicChord& chord, const Scale* scale)
{
    chord.SetVoicing(PString(chord.fVoicingText));
    chord.ResolveNotes(scale);
}

} // namespace

// Raises the flags and leaves the work to the next UpdateStructure, so a run of edits pays for a
// single set of passes. The cached fragment is dropped at once, because the tree it points into
// may already have lost it.
void Song::StructureChanged()
{
    fFragmentsChanged = true;
    fLayoutNeeded = true;
    fCachedFragment = nullptr;
}

// Brings the tree up to date in a fixed order: merging and pruning decide which fragments remain,
// the layout then places those, and the tempo map is rebuilt from the result. With no flag set it
// does nothing, which is why the collection methods can afford to call it repeatedly. Pointers to
// fragments do not necessarily survive this call.
void Song::UpdateStructure()
{
    // Taken before the blocks below clear the flags; read afterwards it would be false and the
    // tempo map would miss a structural change.
    const bool anySet = fFragmentsChanged || fLayoutNeeded;
    if (fFragmentsChanged) {
        MergePass(fRoot);
        PrunePass(fRoot);
        fFragmentsChanged = false;
        fChordsStale = fScalesStale = true;
        // Merging and pruning delete fragments, and the cached one may be among them.
        fCachedFragment = nullptr;
    }
    if (fLayoutNeeded) {
        LayoutPass(fRoot);
        fLayoutNeeded = false;
        fChordsStale = fScalesStale = true;
    }
    if (anySet || fTempoMapStale) {
        RebuildTempoMap();
        fTempoMapStale = false;
    }
}

// Runs the layout at once whatever the flags say, and leaves the flags, the collected chords and
// scales and the tempo map alone. A pending UpdateStructure still does its full work later.
void Song::LayOut()
{
    LayoutPass(fRoot);
}

// Joins neighbours that agree in kind, tempo, signature, chord and scale, then descends into what
// is left. The mark of the first of the pair decides whether it may absorb its follower; the mark
// of the second is not asked.
void Song::MergePass(SongFragment* fragment)
{
    TObjectList<SongFragment*>* children = fragment->Children();
    if (children == nullptr)
        return;
    for (int32 i = 1; i < children->Count(); i++) {
        SongFragment* first = children->ItemAt(i - 1);
        SongFragment* second = children->ItemAt(i);
        if (first->marks[3] != 0 && first->kind == second->kind && first->tempo == second->tempo &&
            first->signature == second->signature && first->chord.IsSameAs(&second->chord) &&
            first->scale.IsSameAs(&second->scale)) {
            // The length must move over before the removal, which destroys the second fragment.
            // Two segments of 1024 ticks become one of 2048, so what follows keeps its place.
            first->length += second->length;
            children->RemoveItemAt(i); // deletes it
        }
    }
    for (SongFragment* child : *children) {
        // Kinds grow by one per level, so this descends as far as the children of lines and stops
        // above the chord segments.
        if (child->kind <= kFragmentLine)
            MergePass(child);
    }
}

// Works from the bottom up: the result is the summed length of the leaves below the fragment, and
// a child whose sum is 0 is deleted by its parent. A container that has lost its last child
// therefore goes too, while the fragment passed in is itself never removed here.
int32 Song::PrunePass(SongFragment* fragment)
{
    TObjectList<SongFragment*>* children = fragment->Children();
    if (children == nullptr)
        return fragment->length;
    int64 total = 0;
    for (int32 i = 0; i < children->Count();) {
        const int32 childTotal = PrunePass(children->ItemAt(i));
        if (childTotal == 0) {
            children->RemoveItemAt(i); // deletes it
            // The next child has moved into this index, so i stays where it is.
            continue;
        }
        total += childTotal;
        i++;
    }
    return int32(std::min<int64>(total, INT32_MAX));
}

// Places the children end to end from the fragment's own start, and on the way back up sets its
// length to their sum. Starts thus travel down the tree and lengths travel up; a container's
// previous length is overwritten, and the lengths of the leaves are the source of everything.
void Song::LayoutPass(SongFragment* fragment, int32 index)
{
    if (fragment->colour == 0)
        fragment->AssignColours(fragment, false, index);
    TObjectList<SongFragment*>* children = fragment->Children();
    if (children == nullptr) {
        // A leaf's own chord mirrors the span of its fragment; a chord inherited from further up
        // gets its span in CollectChords instead.
        fragment->chord.fStart = fragment->start;
        fragment->chord.fLength = fragment->length;
        return;
    }
    int64 position = fragment->start;
    int64 total = 0;
    for (int32 i = 0; i < children->Count(); i++) {
        SongFragment* child = children->ItemAt(i);
        if (child->GetName()[0] == '\0') {
            PString base = fragment->kind == kFragmentRoot   ? PString("Part 1")
                           : fragment->kind == kFragmentPart ? PString("Line 1")
                                                             : PString(fragment->GetName()) + "A";
            std::string text(base.String());
            text.back() = char(text.back() + i);
            child->name = text.c_str();
        }
        child->song = this;
        // Start and kind must be set before the recursion, which derives the grandchildren's
        // places and kinds from them.
        child->start = int32(position);
        child->kind = fragment->kind + 1;
        LayoutPass(child, i);
        // Read after the recursion, since a child with children of its own gets its length there.
        position += child->length;
        total += child->length;
    }
    fragment->length = int32(std::min<int64>(total, INT32_MAX));
}

// ---- editing ----

SongFragment* Song::MakeChordSegment(int32 length) const
{
    // The caller owns the result until a line takes it. It has no parent yet, so nothing can be
    // inherited through it before it is inserted.
    auto segment = std::make_unique<SongFragment>();
    segment->length = length;
    segment->kind = kFragmentChordSegment;
    segment->song = const_cast<Song*>(this);
    segment->tempo = kTempoInherit;
    segment->signature = 0;
    return segment.release();
}

// Returns whether the tree took the fragment. On false, including a failed lock, the caller still
// owns it and must delete it.
bool Song::InsertFragment(int32 tick, SongFragment* fragment)
{
    if (fragment == nullptr || !Lock())
        return false;
    bool taken = false;
    InsertFragmentLocked(tick, fragment, taken);
    Unlock();
    return taken;
}

namespace {

// The name MakeUniqueChildName gives a new child of `line` now, taken for it.
PString NameNewChild(SongFragment* line, Song::LineNames* names)
{
    // Without an index the line works out the name itself. A run of inserts passes one, so that
    // the children's names are gathered once per line instead of once per chord.
    if (names == nullptr)
        return line->MakeUniqueChildName();
    auto found = names->find(line);
    if (found == names->end())
        found = names->emplace(line, ChildNameIndex(*line)).first;
    PString name = found->second.Next();
    // Entered right away, so the next call cannot hand out the same name even if this child is not
    // in the line yet. The index stays correct as long as additions and removals in the run go
    // through these helpers.
    found->second.Add(name.String());
    return name;
}

// The place of `child` in `children` (-1: absent), searched from the back: a run of inserts
// lays each chord at the end of what it laid so far, so the segment it cuts lies at the back
// of the line, and a search from the front would cost a scan of the line per chord. A
// fragment sits in one list once, so either way finds the same place.
int32 IndexFromBack(const TObjectList<SongFragment*>& children, const SongFragment* child)
{
    for (int32 i = children.Count() - 1; i >= 0; i--) {
        if (children.ItemAt(i) == child)
            return i;
    }
    return -1;
}

// Deletes the child at `index` of `line`.
void RemoveChildAt(SongFragment* line, int32 index, Song::LineNames* names)
{
    TObjectList<SongFragment*>& children = *line->Children();
    if (names != nullptr) {
        auto found = names->find(line);
        // A line without an index needs no upkeep, as its index will be built from the children
        // present at that time. The name has to be read here, before the removal destroys the
        // child.
        if (found != names->end())
            found->second.Remove(children.ItemAt(index)->GetName());
    }
    children.RemoveItemAt(index); // deletes it
}

} // namespace

// The caller holds the lock and passes taken as false; it turns true once a line owns the
// fragment. The segment found at tick is cut there, then the new end decides: it meets the old
// end, falls inside the old segment, or reaches beyond it. The fragment's start and name may be
// overwritten even when it is not taken.
void Song::InsertFragmentLocked(int32 tick, SongFragment* fragment, bool& taken, LineNames* names)
{
    fragment->start = tick;
    SongFragment* found = FindSongFragmentAt(tick, fRoot, -1);
    if (found == nullptr || (found->kind != kFragmentChordSegment && found->kind != kFragmentLine))
        return;
    SongFragment* line = found->kind == kFragmentChordSegment ? found->parent : found;
    if (line == nullptr)
        return;
    // Names are unique within a line, so the name can be chosen only once the line is known.
    fragment->name = NameNewChild(line, names);
    if (found == line) {
        line->InsertChild(fragment, -1); // takes ownership
        taken = true;
        return;
    }
    TObjectList<SongFragment*>& children = *line->Children();
    int32 index = IndexFromBack(children, found);
    // Both ends of the old segment are kept, because found is shortened or deleted below.
    const int32 oldStart = found->start;
    const int64 oldEnd = int64(found->start) + found->length;
    const int64 end = int64(tick) + fragment->length;
    // The old segment keeps its head and the new one goes behind it. Cutting 0..4096 at tick 1024
    // leaves 0..1024 at index, hence the step to the next place.
    if (oldStart < tick) {
        found->length = tick - oldStart;
        index++;
    }

    if (end == oldEnd) {
        // With equal starts and ends the old segment is replaced whole; otherwise its head was
        // already trimmed and stays.
        if (oldStart == tick)
            RemoveChildAt(line, index, names);
        line->InsertChild(fragment, index);
        taken = true;
    } else if (end < oldEnd) {
        line->InsertChild(fragment, index);
        taken = true;
        // Equal starts: the old segment survives as the tail. A new 0..256 over an old 0..1024
        // leaves the old one at 256 with length 768.
        if (oldStart == tick) {
            found->start = int32(end);
            found->length -= fragment->length;
        } else {
            // The new segment lands inside the old one, which needs a second piece for the tail:
            // 256..512 put into 0..1024 gives 0..256, the new segment, and a copy at 512..1024.
            // The copy needs a name of its own within the line.
            auto rest = std::make_unique<SongFragment>();
            rest->CopyFrom(*found);
            rest->name = NameNewChild(line, names);
            rest->start = int32(end);
            rest->length = int32(oldEnd - end);
            line->InsertChild(rest.release(), index + 1); // takes ownership
        }
    } else {
        // Swallows what the new segment covers and trims the front of the one it ends in. Over
        // three segments of 1024 ticks, a new 0..2560 deletes two and leaves the third at 2560
        // with length 512.
        while (index < children.Count()) {
            SongFragment* next = children.ItemAt(index);
            const int64 nextEnd = int64(next->start) + next->length;
            if (nextEnd <= end) {
                RemoveChildAt(line, index, names);
                if (nextEnd == end)
                    break;
                // The follower has slid into index, so the next round looks at the same place.
                continue;
            }
            next->length = int32(nextEnd - end);
            next->start = int32(end);
            break;
        }
        line->InsertChild(fragment, index);
        taken = true;
        const int64 lineEnd = int64(line->start) + line->length;
        // A line at 0..4096 given 2048 ticks at 3072 keeps 1024 of them and passes 1024 on to tick
        // 4096. The second test makes sure that the part kept has a positive length.
        if (end > lineEnd && lineEnd > tick) {
            fragment->length = int32(lineEnd - tick);
            auto spill = std::make_unique<SongFragment>();
            spill->CopyFrom(*fragment);
            spill->length = int32(end - lineEnd);
            bool spillTaken = false;
            // The recursion may spill again, line by line. If no line takes the rest, for instance
            // behind the end of the song, spill is destroyed here and that part is dropped.
            InsertFragmentLocked(int32(lineEnd), spill.get(), spillTaken, names);
            if (spillTaken)
                spill.release(); // the next line owns it
        }
    }
}

int32 Song::InsertProgression(int32 tick, const ChordProgression* progression)
{
    if (progression == nullptr)
        return 0;
    return InsertChords(tick, progression->Chords());
}

// Lays the chords one behind the other from tick and returns the tick after the last one handled,
// or 0 when nothing could be started. The flags are raised once at the end, so the positions used
// inside the loop are those that InsertFragmentLocked keeps up.
int32 Song::InsertChords(int32 tick, const TList<BasicChord*>& chords)
{
    if (chords.IsEmpty())
        return 0;
    // GetFragmentAt and the length test below need a current layout.
    UpdateStructure();
    if (tick < 0)
        tick = 0;
    if (tick >= fRoot->length)
        return 0;
    SongFragment* found = GetFragmentAt(tick);
    if (found == nullptr)
        return 0;
    // The first chord then starts at a segment boundary, and what lies before tick remains a
    // segment of its own.
    if (tick != found->start)
        found->SplitAt(tick - found->start, nullptr);
    fRoot->ClearMarks();

    // Keyed by line pointers, so it is valid only while the lines live: it must not be used after
    // the closing UpdateStructure, whose passes can delete lines.
    LineNames names;
    for (const BasicChord* chord : chords) {
        // Looked up again each round, because the previous insert may have cut or deleted the
        // fragment found before.
        found = GetFragmentAt(tick);
        if (found == nullptr || chord == nullptr)
            break;
        // A chord without a positive length gets 1024 ticks, four quarters at the 256 ticks per
        // quarter of the tempo map.
        const int32 length = chord->fLength > 0 ? chord->fLength : 1024;
        std::unique_ptr<SongFragment> segment(MakeChordSegment(length));
        segment->chord = *chord;
        // Asked of the fragment now at this place, since the new segment has no parent to inherit
        // a scale from.
        const Scale* scale = found->GetScale();
        if (fRoot->chordNotation != 0) {
            if (!segment->chord.fIsScaleDegree)
                segment->chord.ConvertToScaleDegrees(scale);
        } else if (segment->chord.fIsScaleDegree) {
            AdaptChordToScale(segment->chord, scale);
        }
        bool taken = false;
        if (Lock()) {
            // The place is rounded down to a multiple of 32 while tick itself runs on unrounded,
            // so the rounding does not add up: chords of 100 ticks from 0 are placed at 0, 96 and
            // 192.
            InsertFragmentLocked(tick & ~31, segment.get(), taken, &names);
            Unlock();
        }
        // A segment that was not taken is deleted with its unique_ptr, and the next chord still
        // moves on by the full length.
        if (taken)
            segment.release(); // the line owns it
        tick += length;
    }

    StructureChanged();
    InvalidateAllTracks();
    UpdateStructure();
    return tick;
}

// Adds a part holding a line holding one major chord segment, and returns the line, which the tree
// owns. Part and line get their lengths from the layout. The length should be above 0, because
// pruning removes empty lines.
SongFragment* Song::ResetStructure(int32 length, const Scale* scale)
{
    auto part = std::make_unique<SongFragment>();
    auto line = std::make_unique<SongFragment>();
    // The raw pointers are saved first, as release() empties the owners.
    SongFragment* partPointer = part.get();
    SongFragment* linePointer = line.get();
    fRoot->AddChild(part.release());       // takes ownership
    partPointer->AddChild(line.release()); // takes ownership
    fRoot->tempo = 120.0f;
    fRoot->signature = kSignatureFourFour;
    if (scale != nullptr)
        fRoot->scale = *scale;
    else
        fRoot->scale.SetToMajor();
    // Needs the scale chosen just above, so it cannot move up.
    fRoot->scale.FindFittingChord(fRoot->chord);
    SongFragment* segment = MakeChordSegment(length);
    segment->chord.ResetToMajor();
    linePointer->AddChild(segment); // takes ownership
    StructureChanged();
    InvalidateAllTracks();
    UpdateStructure();
    return linePointer;
}

// Works on an existing line: its children are deleted and replaced by a single major chord of the
// given length. A fragment of another kind is left untouched.
void Song::AddLine(SongFragment* line, int32 length)
{
    if (line == nullptr || line->kind != kFragmentLine)
        return;
    line->DeleteChildren();
    SongFragment* segment = MakeChordSegment(length);
    segment->chord.ResetToMajor();
    line->AddChild(segment); // takes ownership
    StructureChanged();
    InvalidateAllTracks();
    UpdateStructure();
}

// ---- collections ----

void Song::CollectLeaves(TList<SongFragment*>* out, SongFragment* from)
{
    // Must come before the children are walked, since it may delete some of them. In the recursion
    // the flags are already clear and the call costs next to nothing.
    UpdateStructure();
    if (from == nullptr)
        return;
    if (from->Children() == nullptr) {
        out->AddItem(from);
        return;
    }
    for (SongFragment* child : *from->Children())
        CollectLeaves(out, child);
}

void Song::CollectSongLeaves(TList<SongFragment*>* out)
{
    UpdateStructure();
    if (fRoot->Children() == nullptr) {
        out->AddItem(fRoot);
        return;
    }
    for (SongFragment* child : *fRoot->Children())
        CollectLeaves(out, child);
}

void Song::CollectChords(TObjectList<BasicChord*>* out)
{
    TList<SongFragment*> leaves;
    CollectSongLeaves(&leaves);
    for (SongFragment* leaf : leaves) {
        auto chord = std::make_unique<BasicChord>();
        *chord = *leaf->GetChord();
        chord->fStart = leaf->start;
        chord->fLength = leaf->length;
        out->AddItem(chord.release()); // takes ownership
    }
}

// Two missing scales count as equal, and a missing one differs from a present one.
bool Song::ScalesEqual(const Scale* a, const Scale* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return a->IsSameAs(b);
}

// Appends one copy per run of leaves with equal scales. Leaves at 0, 1024 and 2048 of 1024 ticks
// each, the first two sharing a scale, give the entries 0..2048 and 2048..3072.
void Song::CollectScales(TObjectList<Scale*>* out)
{
    TList<SongFragment*> leaves;
    CollectSongLeaves(&leaves);
    const Scale* previous = nullptr;
    Scale* entry = nullptr;
    for (SongFragment* leaf : leaves) {
        const Scale* scale = leaf->GetScale();
        if (previous != nullptr && ScalesEqual(previous, scale))
            continue;
        previous = scale;
        // An entry's length is known only when the next scale begins, so it is closed here.
        if (entry != nullptr)
            entry->length = leaf->start - entry->start;
        auto copy = std::make_unique<Scale>(*scale);
        copy->start = leaf->start;
        copy->length = leaf->length;
        // Still valid after release(), because the list keeps the copy alive.
        entry = copy.get();
        out->AddItem(copy.release()); // takes ownership
    }
    // No further scale closes the last entry; it runs to the end of the last leaf, past the equal
    // leaves skipped above.
    if (entry != nullptr && !leaves.IsEmpty())
        entry->length = leaves.ItemAt(leaves.Count() - 1)->End() - entry->start;
}

void Song::CollectChordsIntoProgression(ChordProgression* out)
{
    if (out == nullptr)
        return;
    out->Chords().MakeEmpty();
    TList<SongFragment*> leaves;
    CollectSongLeaves(&leaves);
    for (SongFragment* leaf : leaves) {
        BasicChord chord = *leaf->GetChord();
        chord.fStart = leaf->start;
        chord.fLength = leaf->length;
        out->InsertChord(chord, -1);
    }
}

// Rebuilds the cached list when it is stale. UpdateStructure has to run first because it may raise
// the stale flag. Do not keep the chord pointers across an edit: the next rebuild empties the list
// that owns them.
const TObjectList<BasicChord*>& Song::Chords()
{
    UpdateStructure();
    if (fChordsStale) {
        fChords.MakeEmpty();
        CollectChords(&fChords);
        fChordsStale = false;
    }
    return fChords;
}

const TObjectList<Scale*>& Song::Scales()
{
    UpdateStructure();
    if (fScalesStale) {
        fScales.MakeEmpty();
        CollectScales(&fScales);
        fScalesStale = false;
    }
    return fScales;
}

// Notes on each chord segment where scale, tempo or signature changes. The first segment is marked
// for all three. Later ones need a source other than the last marked one, and also a value that
// differs from the previous segment's or a force flag. With tempos 120, 120 and 140 from three
// sources, the first and third are marked.
void Song::MarkChanges()
{
    TList<SongFragment*> segments;
    fRoot->CollectByLevel(&segments, kFragmentChordSegment);
    const Scale* previousScale = nullptr;
    float previousTempo = 0.0f;
    int16 previousSignature = 0;
    SongFragment* previousTempoSource = nullptr;
    SongFragment* lastScale = nullptr;
    SongFragment* lastTempo = nullptr;
    SongFragment* lastSignature = nullptr;
    bool scaleMarked = false;
    bool tempoMarked = false;
    bool signatureMarked = false;

    for (SongFragment* segment : segments) {
        FragmentChangeMarks& marks = segment->changeMarks;
        marks.scaleSource = marks.tempoSource = marks.signatureSource = nullptr;
        marks.scaleChanges = marks.tempoChanges = marks.signatureChanges = 0;

        SongFragment* scaleSource = nullptr;
        const Scale* scale = segment->GetScale(&scaleSource);
        if (!scaleMarked ||
            (scaleSource != lastScale && (marks.forceScale != 0 || previousScale == nullptr ||
                                          !ScalesEqual(scale, previousScale)))) {
            marks.scaleSource = scaleSource;
            marks.scaleChanges = 1;
            lastScale = scaleSource;
            scaleMarked = true;
        }

        SongFragment* tempoSource = nullptr;
        const float tempo = segment->GetTempo(&tempoSource);
        // A tempo without a source is credited to the previous segment's source, so that the
        // missing source does not look like a new one.
        if (tempoSource == nullptr)
            tempoSource = previousTempoSource;
        if (!tempoMarked ||
            (tempoSource != lastTempo && (tempo != previousTempo || marks.forceTempo != 0))) {
            marks.tempoSource = tempoSource;
            marks.tempoChanges = 1;
            lastTempo = tempoSource;
            tempoMarked = true;
        }

        SongFragment* signatureSource = nullptr;
        int16 signature = 0;
        segment->GetTimeSignature(&signature, &signatureSource);
        if (!signatureMarked || (signatureSource != lastSignature &&
                                 (signature != previousSignature || marks.forceSignature != 0))) {
            marks.signatureSource = signatureSource;
            marks.signatureChanges = 1;
            lastSignature = signatureSource;
            signatureMarked = true;
        }

        // These follow every segment, marked or not, whereas the last... sources move only with a
        // mark.
        previousScale = scale;
        previousTempo = tempo;
        previousSignature = signature;
        previousTempoSource = tempoSource;
    }
}
