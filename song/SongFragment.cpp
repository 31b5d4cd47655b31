// Song fragments: the inheritance lookups, position lookups, names, colours, splitting and
// the chord passes over a subtree.
//
// The lookups walk up through the parents and stop at the first fragment that carries the
// value. What is shared between songs is built once and never changed: the "tmp" chord and
// the "Major" scale answer when nothing is set. An "Auto" scale is derived from the chord in
// force at the fragment where the lookup started, into that fragment's own scratch scale,
// so no two fragments (or songs, or plug-in instances) overwrite each other's result.
#include "song/SongFragment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "music/ChordProgression.h"
#include "song/Song.h"
#include "song/SongHost.h"

namespace {

const BasicChord& SharedPlaceholderChord()
{
    static const BasicChord chord = [] {
        BasicChord made;
        made.InitFromName("tmp");
        return made;
    }();
    return chord;
}

const Scale& SharedMajorScale()
{
    static const Scale scale = [] {
        Scale made;
        made.InitFromName("Major");
        return made;
    }();
    return scale;
}

float HostOrDefaultTempo()
{
    const float host = HostTempo();
    return host > 1.0f && std::isfinite(host) ? host : 120.0f;
}

bool IsValidDenominator(int32 denominator)
{
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

uint8 ShadeByte(uint32 colour, int32 shift)
{
    const uint32 c = (colour >> shift) & 0xFF;
    return uint8((c * 176 + 20400) >> 8);
}

} // namespace

bool IsValidPackedSignature(int16 packed)
{
    const int32 numerator = packed & 0xFF;
    const int32 denominator = (packed >> 8) & 0xFF;
    return numerator >= 1 && numerator <= 16 && IsValidDenominator(denominator);
}

SongFragment::SongFragment() = default;

SongFragment::~SongFragment() = default;

void SongFragment::CopyFrom(const SongFragment& other)
{
    if (&other == this)
        return;
    name = other.name;
    parent = other.parent;
    kind = other.kind;
    song = other.song;
    userValue = other.userValue;
    for (int32 i = 0; i < 4; i++)
        marks[i] = other.marks[i];
    scale = other.scale;
    tempo = other.tempo;
    signature = other.signature;
    length = other.length;
    start = other.start;
    colour = other.colour;
    userWord = other.userWord;
    nextHue = other.nextHue;
    chord = other.chord;
    chordNotation = other.chordNotation;
    voicingPassMode = other.voicingPassMode;
    runningChord = other.runningChord;
    changeMarks = other.changeMarks;
    userText = other.userText;
    userByte = other.userByte;
}

// ---- the tree ----

void SongFragment::AddChild(SongFragment* child)
{
    if (child == nullptr)
        return;
    if (children == nullptr)
        children = std::make_unique<TObjectList<SongFragment*>>();
    children->AddItem(child); // takes ownership
    child->parent = this;
    child->kind = kind + 1;
    child->song = song;
    if (kind == kFragmentRoot)
        AssignColours(child, false);
    else if (kind == kFragmentPart)
        AssignColours(this, false);
}

void SongFragment::InsertChild(SongFragment* child, int32 index)
{
    if (child == nullptr)
        return;
    if (children == nullptr)
        children = std::make_unique<TObjectList<SongFragment*>>();
    children->InsertItem(child, index); // takes ownership
    child->parent = this;
    child->kind = kind + 1;
    child->song = song;
}

void SongFragment::DeleteChildren()
{
    if (children != nullptr)
        children->MakeEmpty();
}

SongFragment* SongFragment::ChildAt(int32 index) const
{
    return children != nullptr ? children->ItemAt(index) : nullptr;
}

int32 SongFragment::IndexOfChild(const SongFragment* child) const
{
    return children != nullptr ? children->IndexOf(const_cast<SongFragment*>(child)) : -1;
}

// ---- lookups ----

const Scale* SongFragment::GetScale(SongFragment** owner) const
{
    for (const SongFragment* f = this; f != nullptr; f = f->parent) {
        if (f->scale.IsUnset())
            continue;
        if (owner != nullptr)
            *owner = const_cast<SongFragment*>(f);
        if (f->scale.name != "Auto")
            return &f->scale;
        fAutoScale = f->scale;
        fAutoScale.SetFromChord(GetChord());
        return &fAutoScale;
    }
    if (owner != nullptr)
        *owner = nullptr;
    return &SharedMajorScale();
}

const BasicChord* SongFragment::GetChord() const
{
    for (const SongFragment* f = this; f != nullptr; f = f->parent) {
        if (f->chord.IsSet())
            return &f->chord;
    }
    return &SharedPlaceholderChord();
}

float SongFragment::GetTempo(SongFragment** owner) const
{
    if (owner != nullptr)
        *owner = nullptr;
    for (const SongFragment* f = this; f != nullptr; f = f->parent) {
        if (f->tempo > 0.0f) {
            if (owner != nullptr)
                *owner = const_cast<SongFragment*>(f);
            return UsableTempo(f->tempo);
        }
        if (f->tempo == kTempoFromHost || std::isnan(f->tempo))
            return HostOrDefaultTempo();
    }
    return HostOrDefaultTempo();
}

bool SongFragment::FollowsHostTempo() const
{
    for (const SongFragment* f = this; f != nullptr; f = f->parent) {
        if (f->tempo > 0.0f)
            return false;
        if (f->tempo == kTempoFromHost || std::isnan(f->tempo))
            return true;
    }
    return true;
}

int16* SongFragment::GetTimeSignature(int16* out, SongFragment** owner) const
{
    if (owner != nullptr)
        *owner = nullptr;
    for (const SongFragment* f = this; f != nullptr; f = f->parent) {
        if (IsValidPackedSignature(f->signature)) {
            *out = f->signature;
            if (owner != nullptr)
                *owner = const_cast<SongFragment*>(f);
            return out;
        }
        if (f->signature == kSignatureFromHost)
            break;
    }
    const int16 host = HostSignature();
    const int8 numerator = int8(host & 0xFF);
    const int32 denominator = (host >> 8) & 0xFF;
    if (numerator <= 0) {
        *out = kSignatureFourFour;
        return out;
    }
    *out = int16(uint8(numerator) | (IsValidDenominator(denominator) ? denominator : 4) << 8);
    return out;
}

Signature SongFragment::GetTimeSignature() const
{
    int16 packed = 0;
    GetTimeSignature(&packed);
    return Signature::FromPacked(packed);
}

SongFragment* FindSongFragmentAt(int32 tick, SongFragment* from, int32 kind)
{
    if (from == nullptr || tick < from->start || int64(tick) >= int64(from->start) + from->length)
        return nullptr;
    if ((kind >= 0 && kind == from->kind) || from->CountChildren() == 0)
        return from;
    // Siblings lie one after another (the layout pass places them so, and an insert keeps
    // the starts of those it touches), so the child at the tick is the last one starting at
    // or before it: found by bisection, a lookup per chord of a long song costs no scan of
    // all its chords. Where that child does not hold the tick (a zero-length child, starts an
    // edit left out of order) the scan in list order decides, as it always did.
    const TObjectList<SongFragment*>& children = *from->children;
    int32 low = 0;
    int32 high = children.Count();
    while (low < high) {
        const int32 middle = low + (high - low) / 2;
        if (children.ItemAt(middle)->start <= tick)
            low = middle + 1;
        else
            high = middle;
    }
    if (low > 0) {
        if (SongFragment* found = FindSongFragmentAt(tick, children.ItemAt(low - 1), kind))
            return found;
    }
    for (SongFragment* child : children) {
        if (SongFragment* found = FindSongFragmentAt(tick, child, kind))
            return found;
    }
    return from;
}

SongFragment* SongFragment::FindDeepestAt(int32 tick)
{
    if (children != nullptr) {
        for (SongFragment* child : *children) {
            if (SongFragment* found = child->FindDeepestAt(tick))
                return found;
        }
    }
    if (tick >= start && int64(tick) < int64(start) + length)
        return this;
    return nullptr;
}

void SongFragment::CollectByLevel(TList<SongFragment*>* out, int32 minKind, SongFragment* from)
{
    SongFragment* f = from != nullptr ? from : this;
    if (f->kind >= minKind && f->kind <= kFragmentChordSegment)
        out->AddItem(f);
    if (f->kind > kFragmentLine || f->children == nullptr)
        return;
    for (SongFragment* child : *f->children)
        CollectByLevel(out, minKind, child);
}

// ---- names ----

const char* SongFragment::GetName()
{
    if (kind == kFragmentLine && parent != nullptr) {
        const int32 index = parent->IndexOfChild(this);
        if (index >= 0)
            name = PString::Format("Line %d", index + 1);
    }
    return name.String();
}

namespace {

// The number n when `name` is exactly `prefix` followed by n as "%d" writes it (1 or more, no
// leading zero), else 0.
int64 NumberAfter(const char* name, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0)
        return 0;
    const char* digits = name + length;
    if (digits[0] < '1' || digits[0] > '9')
        return 0;
    int64 value = 0;
    for (const char* c = digits; *c != '\0'; c++) {
        if (*c < '0' || *c > '9' || c - digits >= 10)
            return 0;
        value = value * 10 + (*c - '0');
    }
    return value;
}

} // namespace

PString SongFragment::MakeUniqueChildName()
{
    return ChildNameIndex(*this).Next();
}

// One pass over the children marks the candidates they hold; the first candidate left is the
// name. (Trying each candidate against every child made a line of many segments, which asks
// for a name per new segment, cubic in its length.) With k children one of the numbers 1..k+1
// is always free.
ChildNameIndex::ChildNameIndex(SongFragment& parent)
{
    if (parent.kind == kFragmentChordSegment)
        return;
    fNamed = true;
    fLine = parent.kind == kFragmentLine;
    fPattern = fLine ? "A" : (parent.kind == kFragmentRoot ? "Part " : "Line ");
    const TObjectList<SongFragment*>* children = parent.Children();
    const int32 count = children != nullptr ? children->Count() : 0;
    for (int32 i = 0; i < count; i++)
        Add(children->ItemAt(i)->GetName());
}

void ChildNameIndex::Count(const char* name, int32 step)
{
    if (!fNamed || name == nullptr)
        return;
    if (fLine && name[0] >= 'A' && name[0] <= 'Z' && name[1] == '\0')
        fLetters[name[0] - 'A'] += step;
    const int64 number = NumberAfter(name, fPattern);
    if (number <= 0)
        return;
    int32& held = fNumbers[number];
    held += step;
    if (held <= 0) {
        fNumbers.erase(number);
        fLowestFree = std::min(fLowestFree, number);
    }
}

void ChildNameIndex::Add(const char* name)
{
    Count(name, 1);
}

void ChildNameIndex::Remove(const char* name)
{
    Count(name, -1);
}

PString ChildNameIndex::Next()
{
    if (!fNamed)
        return PString();
    if (fLine) {
        for (int32 letter = 0; letter < 26; letter++) {
            if (fLetters[letter] <= 0) {
                PString candidate;
                candidate += char('A' + letter);
                return candidate;
            }
        }
    }
    while (fNumbers.count(fLowestFree) != 0)
        fLowestFree++;
    // The pattern and the number, written without a format pass: a song built from a long
    // phrase names every one of its chord segments here.
    char text[48];
    const size_t prefix = std::strlen(fPattern);
    std::memcpy(text, fPattern, prefix);
    const std::to_chars_result written =
        std::to_chars(text + prefix, text + sizeof(text) - 1, int32(fLowestFree));
    PString name;
    name.SetToBytes(text, int32(written.ptr - text));
    return name;
}

// ---- splitting ----

bool SongFragment::SplitAt(int32 offset, SongFragment** secondHalf)
{
    if (offset < 1 || offset >= length || parent == nullptr)
        return false;
    auto rest = std::make_unique<SongFragment>();
    rest->name = parent->MakeUniqueChildName();
    rest->kind = kind;
    rest->parent = parent;
    rest->song = song;
    rest->userValue = userValue;
    rest->chord = chord;
    rest->scale = scale;
    rest->tempo = tempo;
    rest->signature = signature;
    rest->length = length - offset;
    rest->start = start + offset;
    length = offset;
    SongFragment* made = rest.get();
    const int32 index = parent->IndexOfChild(this);
    parent->children->InsertItem(rest.release(), index < 0 ? 0 : index + 1); // takes ownership
    if (secondHalf != nullptr)
        *secondHalf = made;
    if (song != nullptr) {
        song->StructureChanged();
        song->InvalidateAllTracks();
        song->UpdateStructure();
    }
    return true;
}

// ---- colours ----

void SongFragment::ColourPart(SongFragment* part, bool force)
{
    if (part->colour != 0 && !force)
        return;
    SongFragment* holder = part->parent != nullptr ? part->parent : part;
    const float hue = std::fmod(holder->nextHue, 360.0f);
    part->colour = OklchToARGB(0.65f, 0.22f, hue, 1.0f) | 0xFF000000u;
    holder->nextHue += kHueStep;
}

void SongFragment::AssignColours(SongFragment* target, bool force, int32 index)
{
    SongFragment* t = target != nullptr ? target : this;
    if (t->kind == kFragmentPart)
        ColourPart(t, force);
    if (t->kind == kFragmentRoot && force)
        t->nextHue = kFirstHue;
    if (t->kind <= kFragmentPart) {
        if (t->children != nullptr) {
            int32 i = 0;
            for (SongFragment* child : *t->children)
                AssignColours(child, force, i++);
        }
        return;
    }
    if (!force && t->colour != 0)
        return;
    if (t->parent == nullptr)
        return;
    const uint32 base = t->parent->colour;
    // The caller's index is taken only when it names this fragment.
    const TObjectList<SongFragment*>* siblings = t->parent->children.get();
    if (siblings == nullptr || index < 0 || index >= siblings->Count() ||
        siblings->ItemAt(index) != t)
        index = t->parent->IndexOfChild(t);
    if (index >= 0 && index % 2 == 0) {
        t->colour = base;
        return;
    }
    t->colour = (base & 0xFF000000u) | uint32(ShadeByte(base, 16)) << 16 |
                uint32(ShadeByte(base, 8)) << 8 | ShadeByte(base, 0);
}

// ---- chord passes ----

void SongFragment::AdaptChordsToScales()
{
    if (!chord.fName.IsEmpty()) {
        chord.SetVoicing(PString(chord.fVoicingText));
        chord.ResolveNotes(GetScale());
    }
    if (children != nullptr) {
        for (SongFragment* child : *children)
            child->AdaptChordsToScales();
    }
}

void SongFragment::ResolveChordVoicings(int32 mode, SongFragment* from)
{
    if (from == nullptr) {
        runningChord = BasicChord();
        runningChord.fName.SetTo("");
        runningChord.fNoteCount = 0;
        from = this;
    }
    // The pass asks only whether the chord before had notes: it follows the last chord by
    // pointer and copies it into the running chord once, at the end, not once a segment.
    const BasicChord* last = nullptr;
    ResolveVoicingsBelow(from, runningChord.fNoteCount > 0, last);
    if (last != nullptr)
        runningChord = *last;
    voicingPassMode = mode;
}

void SongFragment::ResolveVoicingsBelow(SongFragment* from, bool notesBefore,
                                        const BasicChord*& last)
{
    if (from->children != nullptr) {
        for (SongFragment* child : *from->children)
            ResolveVoicingsBelow(child, notesBefore, last);
    }
    if (from->kind == kFragmentChordSegment && from->chord.IsSet()) {
        BasicChord& c = from->chord;
        const bool running = last != nullptr ? last->fNoteCount > 0 : notesBefore;
        if (running && c.fSavedOctave >= BasicChord::kNoSavedOctave + 1) {
            c.fOctave = c.fSavedOctave;
            c.fSavedOctave = BasicChord::kNoSavedOctave;
            c.SetVoicing(PString(c.fSavedVoicingText));
        }
        last = &c;
    }
}

void SongFragment::ClearMarks()
{
    marks[0] = 0;
    marks[1] = 0;
    if (children != nullptr) {
        for (SongFragment* child : *children)
            child->ClearMarks();
    }
}

void SongFragment::AssignProgression(ChordProgression* progression, SongFragment* target)
{
    SongFragment* t = target != nullptr ? target : this;
    if (progression != nullptr)
        progression->AssignToSong(t, t->length, false);
}

// ---- SongFragmentAccess ----

int32 SongFragment::CountChildren() const
{
    return children != nullptr ? children->Count() : 0;
}

int32 SongFragment::GetChildLength(int32 index) const
{
    const SongFragment* child = ChildAt(index);
    return child != nullptr ? child->length : 0;
}

BasicChord* SongFragment::GetChildChord(int32 index)
{
    SongFragment* child = ChildAt(index);
    return child != nullptr ? &child->chord : nullptr;
}

BasicChord* SongFragment::AddChild(const PString& childName, int32 childLength)
{
    auto child = std::make_unique<SongFragment>();
    child->name = childName;
    child->length = childLength;
    child->tempo = kTempoInherit;
    SongFragment* made = child.get();
    AddChild(child.release()); // takes ownership
    if (song != nullptr)
        song->StructureChanged();
    return &made->chord;
}

int32 SongFragment::InsertChordLines(int32 position, const TObjectList<BasicChord*>& chords)
{
    if (song == nullptr)
        return 0;
    return song->InsertChords(position, chords);
}
