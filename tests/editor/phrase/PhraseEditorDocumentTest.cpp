// Editing a document's phrase by pointer and keys: every edit of the main editor reaches the
// document context's working notes as one undo step, and undo and redo bring the earlier
// states back into the document and onto the editor. Both ways the main screen can show
// the phrase are driven: the document's own instance, and the first track of the preview
// song the document makes anew after every edit.
#include <gtest/gtest.h>

#include "PhraseEditorEditingSupport.h"
#include "phrase/PhraseInstance.h"

using namespace editing_test;

namespace {

using Strings = std::vector<std::string>;

class PhraseEditorDocumentTest : public EditingTest, public ::testing::WithParamInterface<bool> {
protected:
    // The document's notes after an action, and the editor showing the same.
    Strings Document() const { return Describe(DocumentNotes()); }
    void ExpectBoth(const Strings& expected, int32 historySteps)
    {
        EXPECT_EQ(Document(), expected);
        EXPECT_EQ(Shown(), expected);
        EXPECT_EQ(document->History().Count(), historySteps);
    }
};

TEST_P(PhraseEditorDocumentTest, EveryEditIsOneUndoStepOfTheDocument)
{
    AttachDocument(GetParam());
    const int32 start = document->History().Count();

    Press(At(256, 60)); // create
    ExpectBoth({"256:64:60*"}, start + 1);

    Press(At(280, 60), 0, {At(280 + 256, 62)}); // move 256 ticks right, two rows up
    ExpectBoth({"512:64:62*"}, start + 2);

    Press(At(570, 62), 0, {At(570 + 128, 62)}); // its right edge, 128 ticks longer
    ExpectBoth({"512:192:62*"}, start + 3);

    Press(At(600, 62), kModifierAlt); // split at 576, the nearest grid point
    ExpectBoth({"512:64:62", "576:128:62*"}, start + 4);

    Press(At(580, 62), kModifierAlt); // join at the second part's start
    ExpectBoth({"512:192:62*"}, start + 5);

    Press(At(600, 62), 0, {}, 2); // a double-click on the selected note deletes it
    ExpectBoth({}, start + 6);

    document->HandleCommand('HUnd');
    ExpectBoth({"512:192:62*"}, start + 6);
    document->HandleCommand('HUnd');
    ExpectBoth({"512:64:62", "576:128:62*"}, start + 6);
    document->HandleCommand('HRed');
    ExpectBoth({"512:192:62*"}, start + 6);

    // A key command after an undo: the redo steps go, the move is the newest step.
    document->me_snap = 64;
    document->HandleCommand('mvrt');
    ExpectBoth({"576:192:62*"}, start + 6);
    EXPECT_FALSE(document->History().CanRedo());
    document->HandleCommand('HUnd');
    ExpectBoth({"512:192:62*"}, start + 6);
}

TEST_P(PhraseEditorDocumentTest, SelectingAloneLeavesNoUndoStep)
{
    AttachDocument(GetParam());
    Press(At(256, 60));
    Press(At(1024, 64));
    const int32 steps = document->History().Count();
    Press(At(260, 60));                                      // a click selects
    Press(At(0, 70), kModifierControl, {At(4, 70), At(4, 70), At(2000, 50)}); // a rubber band
    EXPECT_EQ(document->History().Count(), steps);
    EXPECT_EQ(Shown(), (Strings{"256:64:60*", "1024:64:64*"}));
}

INSTANTIATE_TEST_SUITE_P(Roads, PhraseEditorDocumentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("SongTrack")
                                               : std::string("DocumentInstance");
                         });

} // namespace
