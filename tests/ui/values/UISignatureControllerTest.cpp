/*
 * Drives a time signature field through its texts, the wheel and drags, and checks both the
 * resulting signature and the number of reports. The numerator and the denominator are separate
 * pieces with their own rectangles, so a test first sets a signature, then asks for a piece's
 * rectangle and aims at its middle. The fixture's window carries the drags, while wheel events go
 * straight to the field. Its `changes` counter shows which paths tell the owner.
 */
#include "ui/values/UISignatureController.h"

#include <gtest/gtest.h>

#include "FieldTestWindow.h"

namespace {

using SignatureFixture = FieldOnWindow<UISignatureController>;

PPoint Middle(const PRect& rect)
{
    return PPoint{(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f};
}

// The second argument of SetSignature decides whether the owner is told. 3/6 is kept but is not
// valid, so both pieces show a dash, and the help text does the same.
TEST(UISignatureControllerTest, TextsOfValidAndInvalidSignatures)
{
    SignatureFixture f;
    EXPECT_EQ(f.field->NumeratorText(), "4");
    f.field->SetSignature(Signature(7, 8), false);
    EXPECT_EQ(f.field->NumeratorText(), "7");
    EXPECT_EQ(f.field->DenominatorText(), "/8");
    EXPECT_EQ(f.changes, 0);
    f.field->SetSignature(Signature(3, 6), true);
    EXPECT_EQ(f.field->NumeratorText(), "-");
    EXPECT_EQ(f.field->DenominatorText(), "/-");
    EXPECT_EQ(f.changes, 1);
    f.field->GetPopUpHelp(PPoint{});
    EXPECT_TRUE(f.field->PopUpHelp().StartsWith("[b]Signature[/b] is -/-\n\n"));
}

// An event moves one step whatever its size: a delta of 5 takes 3/4 to 4/4. At the ends, 1 and 16,
// nothing changes and nothing is reported. From an invalid signature either piece goes to 4/4,
// regardless of the direction.
TEST(UISignatureControllerTest, WheelStepsOncePerEvent)
{
    struct Case {
        const char* name;
        Signature start;
        bool overNumerator;
        float delta;
        Signature expected;
        int32 changes;
    };
    const Case cases[] = {
        {"denominator up", {7, 8}, false, 1, {7, 16}, 1},
        {"denominator at the top", {7, 16}, false, 1, {7, 16}, 0},
        {"denominator down", {7, 16}, false, -1, {7, 8}, 1},
        {"numerator at 16", {16, 4}, true, 1, {16, 4}, 0},
        {"numerator at 1", {1, 4}, true, -1, {1, 4}, 0},
        {"numerator up", {3, 4}, true, 5, {4, 4}, 1},
        {"invalid over the numerator", {3, 6}, true, -1, {4, 4}, 1},
        {"invalid over the denominator", {3, 6}, false, 1, {4, 4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignatureFixture f;
        f.field->SetSignature(c.start, false);
        const PRect piece = c.overNumerator ? f.field->NumeratorRect() : f.field->DenominatorRect();
        // An empty rectangle would put the middle on an edge, and the wheel would miss the piece.
        ASSERT_GT(piece.Width(), 0);
        f.field->MouseWheel(Middle(piece), c.delta, 0);
        EXPECT_EQ(f.field->GetSignature(), c.expected);
        EXPECT_EQ(f.changes, c.changes);
    }
    SignatureFixture outside;
    outside.field->SetSignature(Signature(4, 4), false);
    outside.field->MouseWheel(PPoint{110, 5}, 1, 0);
    EXPECT_EQ(outside.changes, 0);
}

// Denominator steps walk a table of powers of two: 10 px up goes from 4 to 8, 20 px to 16, and 200
// px stays at 16. As little as 1 px down is a full step back. The denominator 6 has no place in
// the table and lands on 1.
TEST(UISignatureControllerTest, DragsStepEachPieceAndReportTwice)
{
    struct Case {
        const char* name;
        Signature start;
        bool numerator;
        float rise;
        Signature expected;
    };
    const Case cases[] = {
        {"numerator 7 px up", {4, 4}, true, 7, {5, 4}},
        {"numerator 1 px down", {4, 4}, true, -1, {3, 4}},
        {"denominator 10 px up", {4, 4}, false, 10, {4, 8}},
        {"denominator 20 px up", {4, 4}, false, 20, {4, 16}},
        {"denominator far up", {4, 4}, false, 200, {4, 16}},
        {"denominator 1 px down", {4, 4}, false, -1, {4, 2}},
        {"denominator not in the table", {4, 6}, false, 5, {4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignatureFixture f;
        f.field->SetSignature(c.start, false);
        const PPoint press =
            Middle(c.numerator ? f.field->NumeratorRect() : f.field->DenominatorRect());
        f.Drag(press, PPoint{press.x, press.y - c.rise});
        EXPECT_EQ(f.field->GetSignature(), c.expected);
        EXPECT_EQ(f.changes, 2);
    }
    SignatureFixture right;
    right.field->SetSignature(Signature(4, 4), false);
    // The press is inside the frame but right of both pieces, so the long upward motion changes
    // nothing.
    right.Drag(PPoint{110, 5}, PPoint{110, -50});
    EXPECT_EQ(right.field->GetSignature(), Signature(4, 4));
    EXPECT_EQ(right.changes, 0);
}

} // namespace
