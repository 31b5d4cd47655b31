// The vertical drag the one-line value fields share: the press captures the pointer and
// returns, each motion event steps the value, the vertical-resize cursor shows from the press
// to the drag's end, and however the drag ends the value it reached stands and the field lets
// the pointer go.
#include "ui/values/ValueFieldText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "FieldTestWindow.h"
#include "ui/core/UICursor.h"
#include "ui/values/UIGenericValueController.h"
#include "ui/values/UISignatureController.h"
#include "ui/values/UITempoController2.h"
#include "ui/values/UIUniversalController2T.h"

namespace {

// A field made from `arguments`, set up by `setUp` (which answers where to press), pressed,
// risen by 4 and then 8 pixels, then ended each way kEveryDragEnding knows; `read` gives the
// value, `atFour` and `atEight` what each step sets.
template <typename Field, typename... Arguments>
void ExpectEveryEnding(const std::function<PPoint(Field*)>& setUp,
                       const std::function<double(Field*)>& read, double atFour, double atEight,
                       Arguments... arguments)
{
    for (const DragEnding& ending : kEveryDragEnding) {
        SCOPED_TRACE(ending.name);
        FieldOnWindow<Field> f(arguments...);
        const PPoint from = setUp(f.field);
        f.changes = 0;
        SendPress(f.window.get(), from);
        EXPECT_TRUE(f.window->HasPointerCapture()); // the press returned; the drag stands
        EXPECT_EQ(UICursor::CurrentShape(), CursorSizeNS);
        SendMove(f.window.get(), PPoint{from.x, from.y - 4});
        EXPECT_EQ(read(f.field), atFour);
        SendMove(f.window.get(), PPoint{from.x, from.y - 8});
        EXPECT_EQ(read(f.field), atEight);
        const int32 changes = f.changes;
        EXPECT_GT(changes, 0);
        ending.end(f.window.get(), PPoint{from.x, from.y - 8});
        EXPECT_FALSE(f.window->HasPointerCapture());
        EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
        EXPECT_EQ(read(f.field), atEight);
        EXPECT_EQ(f.changes, changes); // the end reports nothing more
        // The next press is taken again: the drag left nothing behind.
        SendPress(f.window.get(), from);
        EXPECT_TRUE(f.window->HasPointerCapture());
        SendRelease(f.window.get(), from);
    }
}

TEST(ValueFieldTextTest, EveryFieldsDragFollowsEventsAndEndsTheSameWayHoweverItEnds)
{
    {
        SCOPED_TRACE("tempo: a BPM every 4 px");
        ExpectEveryEnding<UITempoController2>(
            [](UITempoController2* field) {
                field->SetTempo(120);
                return PPoint{5, 10};
            },
            [](UITempoController2* field) { return double(field->tempo); }, 121, 122);
    }
    {
        SCOPED_TRACE("signature numerator: one every 7 px");
        ExpectEveryEnding<UISignatureController>(
            [](UISignatureController* field) {
                field->SetSignature(Signature(4, 4), false);
                const PRect numerator = field->NumeratorRect();
                return PPoint{std::floor((numerator.left + numerator.right) / 2),
                              std::floor((numerator.top + numerator.bottom) / 2)};
            },
            [](UISignatureController* field) { return double(field->GetSignature().numerator); }, 4,
            5);
    }
    {
        SCOPED_TRACE("choice field: an entry every 20 px, upward the previous one");
        using Choice = UIUniversalController2T<int>;
        ExpectEveryEnding<Choice>(
            [](Choice* field) {
                field->AddValue("1/4", 256)->AddValue("1/8", 128)->AddValue("1/16", 64);
                field->SetValue(128);
                return PPoint{3, 10};
            },
            [](Choice* field) { return double(field->GetValue()); }, 256, 256);
    }
    {
        SCOPED_TRACE("generic field: one every 4 px");
        ExpectEveryEnding<UIGenericValueController>(
            [](UIGenericValueController* field) {
                field->SetValue(5);
                return PPoint{2, 10};
            },
            [](UIGenericValueController* field) { return double(field->Value()); }, 6, 7, 32,
            "%d Bar");
    }
}

} // namespace
