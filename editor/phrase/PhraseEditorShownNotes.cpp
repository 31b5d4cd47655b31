// What the roll shows of its phrases and notes, recorded so that a press that changes a few
// notes draws again only where they lie (its first frame leaves before the edit's operation
// runs, and a whole roll costs that frame most of its time). A record holds the roll's own
// drawing state, each shown instance's fields the drawing reads, and each note's plain
// fields as bytes (sub-lanes included: they are brought up to date first, as a draw would).
//
// Two records compare note by note where the lists kept their lengths; otherwise past their
// common start and end, the notes between counting as changed on both sides. Outside the
// changed notes' places the same notes are drawn in the same order from the same bytes, so
// those pixels stay what they were. Anything else that differs or that a record cannot tell
// (the view, an instance, a note with lanes, a linked copy) asks for the whole frame, as the
// press asked before.
#include "editor/phrase/PhraseEditorElement2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "editor/phrase/PhraseEditorPrivate.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

namespace {

constexpr size_t kPlainBytes = offsetof(PhraseNoteEvent, lanes);
// Pixels a note's drawing may reach beyond its rectangle (the shapes' rounding, a lower
// sub-lane's extra row).
constexpr float kNoteReach = 4;
// More changed notes than this draw the whole frame: one area is cheaper than so many.
constexpr size_t kMostChangedNotes = 48;

} // namespace

struct PhraseEditorElement2::ShownNotes {
    struct Phrase {
        const PhraseInstance* instance = nullptr;
        std::vector<double> fields;       // what the drawing reads of the instance itself
        std::vector<unsigned char> notes; // each note's plain fields, kPlainBytes apiece
        bool unsure = false; // a note holds controller lanes, or the instance is a copy
        size_t Count() const { return notes.size() / kPlainBytes; }
        const unsigned char* Note(size_t i) const { return notes.data() + i * kPlainBytes; }
    };
    std::vector<double> view;
    std::vector<Phrase> phrases;
};

void PhraseEditorElement2::ShownNotesDeleter::operator()(ShownNotes* shown) const
{
    delete shown;
}

PhraseEditorElement2::ShownNotesRecord PhraseEditorElement2::RecordShownNotes()
{
    UpdateSubLanesAsDrawn();
    ShownNotesRecord shown(new ShownNotes);
    const PRect frame = Frame();
    shown->view = {frame.left,
                   frame.top,
                   frame.right,
                   frame.bottom,
                   double(fEditingFlags & 0xFFFFFFFFu),
                   double(fEditingFlags >> 32),
                   double(fMode),
                   double(fStartTick),
                   double(fEndTick),
                   double(fShownHigh),
                   double(fShownLow),
                   double(fVerticalOffset),
                   double(fRowHeight),
                   double(fZoom),
                   double(fMargin),
                   double(fKeyColumnWidth),
                   double(fViewHeight),
                   double(fRefitPending),
                   double(fSubLaneLayout),
                   double(fShowNoteInformation),
                   double(fNoteColorMode),
                   double(fShowKeyNames),
                   double(fShowKeyDegrees),
                   double(fShadingMode),
                   double(fShadeChordNotes),
                   double(fPlayheadTick),
                   double(fHandleSize),
                   double(fBlockColor),
                   double(fGreyNoteColor),
                   double(fFixedBlockColor),
                   double(fRubberX1),
                   double(fRubberY1),
                   double(fRubberX2),
                   double(fRubberY2),
                   double(fHoverTop),
                   double(fHoverBottom),
                   double(fHoverLeft),
                   double(fHoverRight),
                   double(fHoverDashed),
                   double(fChordRanges.Count()),
                   double(fScaleRanges.Count()),
                   double(fHighlightedIndex),
                   double(fInstances.Count()),
                   double(fTracks.Count())};
    for (const int32 note : fHighlightedNotes)
        shown->view.push_back(double(note));
    ForEachEditedInstance([&](PhraseInstance* instance) {
        ShownNotes::Phrase phrase;
        phrase.instance = instance;
        const PhraseController* generator = instance->definition.generator.get();
        // The lengths as the drawing takes them (GetRootLength where none is rendered yet).
        const int32 root =
            instance->cachedLength != 0 ? instance->cachedLength : instance->definition.length;
        phrase.fields = {double(instance->position),
                         double(instance->preRoll),
                         double(instance->renderedLength > 0 ? instance->renderedLength : root),
                         double(root),
                         double(instance->definition.flags),
                         double(instance->silenced),
                         double(instance->marker),
                         double(reinterpret_cast<uintptr_t>(instance->linked)),
                         double(reinterpret_cast<uintptr_t>(instance->track)),
                         double(generator != nullptr ? generator->flags : 0)};
        // A linked copy draws its root's length, which the record does not hold.
        phrase.unsure = instance->linked != nullptr;
        const TArray<PhraseNoteEvent>& events = EditedNotes(*instance).events;
        phrase.notes.resize(size_t(events.Count()) * kPlainBytes);
        for (int32 i = 0; i < events.Count(); i++) {
            std::memcpy(phrase.notes.data() + size_t(i) * kPlainBytes,
                        static_cast<const void*>(&events[i]), kPlainBytes);
            phrase.unsure = phrase.unsure || events[i].lanes != nullptr;
        }
        shown->phrases.push_back(std::move(phrase));
        return true;
    });
    return shown;
}

PhraseEditorElement2::ShownNotesRecord
PhraseEditorElement2::InvalidateChangedNotes(const ShownNotes& before)
{
    ShownNotesRecord now = RecordShownNotes();
    UIWindowInterface* window = Window();
    if (window == nullptr)
        return now;
    bool whole = now->view != before.view || now->phrases.size() != before.phrases.size();
    for (size_t p = 0; !whole && p < now->phrases.size(); p++) {
        const ShownNotes::Phrase& a = before.phrases[p];
        const ShownNotes::Phrase& b = now->phrases[p];
        whole = a.instance != b.instance || a.fields != b.fields || a.unsure || b.unsure;
    }
    // The changed notes of each side, by index.
    std::vector<std::pair<size_t, size_t>> changed[2]; // (phrase, note)
    for (size_t p = 0; !whole && p < now->phrases.size(); p++) {
        const ShownNotes::Phrase& a = before.phrases[p];
        const ShownNotes::Phrase& b = now->phrases[p];
        const auto same = [&](size_t i, size_t j) {
            return std::memcmp(a.Note(i), b.Note(j), kPlainBytes) == 0;
        };
        const size_t countA = a.Count();
        const size_t countB = b.Count();
        if (countA == countB) {
            for (size_t i = 0; i < countA; i++) {
                if (!same(i, i)) {
                    changed[0].emplace_back(p, i);
                    changed[1].emplace_back(p, i);
                }
            }
            continue;
        }
        size_t head = 0;
        while (head < countA && head < countB && same(head, head))
            head++;
        size_t tail = 0;
        while (tail < countA - head && tail < countB - head &&
               same(countA - 1 - tail, countB - 1 - tail))
            tail++;
        for (size_t i = head; i < countA - tail; i++)
            changed[0].emplace_back(p, i);
        for (size_t j = head; j < countB - tail; j++)
            changed[1].emplace_back(p, j);
    }
    whole = whole || changed[0].size() + changed[1].size() > kMostChangedNotes;
    if (whole) {
        InvalidateEditorArea();
        return now;
    }
    const PRect frame = Frame();
    for (int32 side = 0; side < 2; side++) {
        const ShownNotes& record = side == 0 ? before : *now;
        for (const auto& [p, i] : changed[side]) {
            const ShownNotes::Phrase& phrase = record.phrases[p];
            PhraseNoteEvent note; // no lanes: only the plain fields are taken over
            std::memcpy(static_cast<void*>(&note), phrase.Note(i), kPlainBytes);
            if (note.IsFree())
                continue;
            const PRect rect = GetNoteRect(*phrase.instance, note);
            PRect area{rect.left - kNoteReach, rect.top - kNoteReach, rect.right + kNoteReach,
                       rect.bottom + kNoteReach};
            area = area.Intersect(frame);
            if (area.IsValid())
                window->Invalidate(area);
        }
    }
    return now;
}
