// Note-name selectors: one note (kind 60) and a low-high range kept a smallest distance
// apart (kind 61, and the overload over two separate variables).
//
// The range keeps high - distance >= low after every change the user makes. When the user
// moves one note, the partner is moved first and then the owner is told once, so that it
// sees both notes as they end up; the partner also stays within the selectors' bounds, the
// variable holding exactly what its selector shows (at the ends of the range the distance
// may then be smaller). Nothing touches a selector after the owner's function ran: that
// function may rebuild the panel.
#include "ui/options/UIspecNoteSelectors.h"

#include <cstdlib>
#include <utility>

#include "music/NoteNames.h"
#include "ui/core/UIElement.h"
#include "ui/options/UIspecControlsPrivate.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIString.h"

namespace {

constexpr uint32 kPlainLook = 0x40;
constexpr uint32 kDashColor = 0xff0000; // "Label color"

PString UpperCaseASCII(const PString& text)
{
    PString upper;
    for (const char* c = text.String(); *c != '\0'; c++)
        upper += (*c >= 'a' && *c <= 'z') ? char(*c - 'a' + 'A') : *c;
    return upper;
}

UIValueSelector<short>* MakeNoteSelector(const UIspec& spec, short value)
{
    auto* selector = new UIValueSelector<short>(kPlainLook);
    // The converters first: the range measures the widest text the selector can show.
    selector->SetTextConverters(
        [](short note) { return MidiNoteNameFromNumber(note, true); },
        [](PString text) { return short(MidiNoteNumberFromName(std::move(text))); });
    selector->SetRange(option_controls::Saturate<short>(spec.number[0].integer),
                       option_controls::Saturate<short>(spec.number[1].integer), 1, 1, nullptr,
                       nullptr);
    selector->SetValue(value);
    selector->SetPopUpHelpString(spec.help);
    return selector;
}

} // namespace

PString MidiNoteNameFromNumber(int16 note, bool useSigns)
{
    PString name;
    GetNoteNameInScale(name, note, true, nullptr, useSigns);
    return name;
}

int16 MidiNoteNumberFromName(PString text)
{
    const PString wanted = UpperCaseASCII(text);
    for (int16 note = 0; note < 128; note++) {
        if (UpperCaseASCII(MidiNoteNameFromNumber(note, false)) == wanted)
            return note;
    }
    return option_controls::Saturate<int16>(int64(std::strtoll(wanted.String(), nullptr, 10)));
}

namespace option_controls {

UIElement* BuildNoteSelector(short& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    UIValueSelector<short>* selector = MakeNoteSelector(spec, variable);
    selector->onChange = [target = &variable, onChange](UIValueSelector<short>* control) {
        *target = control->CurrentValue();
        Tell(onChange);
    };
    return LabelRowWhenLabelled(selector, spec);
}

UIElement* BuildNoteRange(short& low, short& high, const UIspec& spec,
                          UIspecChangeFunction onChange)
{
    auto* range = new UIElement(kLayoutRow, nullptr);
    UIValueSelector<short>* lowSelector = MakeNoteSelector(spec, low);
    UIValueSelector<short>* highSelector = MakeNoteSelector(spec, high);
    range->AddChild(lowSelector);
    range->AddChild(new UIString("-", nullptr, kDashColor, true));
    range->AddChild(highSelector);
    // The distance may be anything a descriptor holds; within int32 no sum below overflows.
    const int64 distance = Saturate<int32>(spec.number[2].integer);

    // Both selectors are children of the range, so each partner lives as long as the
    // callback that adjusts it.
    lowSelector->onChange = [lowNote = &low, highNote = &high, highSelector, distance,
                             onChange](UIValueSelector<short>* control) {
        const int64 value = control->CurrentValue();
        *lowNote = short(value);
        if (int64(*highNote) - distance < value) {
            highSelector->SetValue(Saturate<short>(value + distance));
            *highNote = highSelector->CurrentValue();
        }
        Tell(onChange);
    };
    highSelector->onChange = [lowNote = &low, highNote = &high, lowSelector, distance,
                              onChange](UIValueSelector<short>* control) {
        const int64 value = control->CurrentValue();
        *highNote = short(value);
        if (value - distance < int64(*lowNote)) {
            lowSelector->SetValue(Saturate<short>(value - distance));
            *lowNote = lowSelector->CurrentValue();
        }
        Tell(onChange);
    };
    return LabelRowWhenLabelled(range, spec);
}

} // namespace option_controls
