// The piano-key column left of the notes: one key per pitch row, black or white by the
// pitch class (reddish above pitch 127), with the note name of every C (or of every key) and
// the boxed scale degree of the scale's notes (rows past the MIDI notes 0..127 get neither);
// and the label fonts, one per whole row height, that the keys and the note labels share.
//
// The rows are the notes' rows, measured from the given top as the notes are from the frame.
// Rows of 1 to 2 pixels show only their key colours; below 1 pixel the column is not drawn
// and its drawn width is 0.
#include "editor/phrase/PhraseEditorElement2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/phrase/PhraseEditorPrivate.h"
#include "music/NoteNames.h"
#include "phrase/PhraseNoteEvent.h"
#include "ui/core/PFontManager.h"

using namespace phrase_editor;

namespace {

constexpr uint32 kBlackKey = 0xff111111;
constexpr uint32 kBlackKeyHigh = 0xff884444;
constexpr uint32 kBlackKeySeparator = 0xff999999;
constexpr uint32 kWhiteKey = 0xffffffff;
constexpr uint32 kWhiteKeyHigh = 0xffffaaaa;
constexpr uint32 kWhiteKeySeparator = 0xffbbbbbb;
constexpr uint32 kDegreeBox = 0xff84c1ff;
constexpr int32 kMaxKeyRows = 100000; // a column taller than any screen still ends

void MeasureText(const char* text, PFont* font, int32* width, int32* height)
{
    *width = 0;
    *height = 0;
    if (font != nullptr)
        PFontManager::Get()->MeasureString(text, int32(std::strlen(text)), font, width, height);
}

} // namespace

PFont* PhraseEditorElement2::LabelFont(bool bold, float rowHeight)
{
    int32 index = rowHeight >= float(kLabelFontCount - 1) ? kLabelFontCount - 1
                                                          : std::max(TruncateToInt32(rowHeight), 0);
    if (index < 3)
        return nullptr;
    PFont*& slot = fLabelFonts[bold ? 0 : 1][index];
    if (slot == nullptr)
        slot = PFontManager::Get()->GetFont(bold ? "systembold" : "system", 0, -float(index), 0);
    return slot;
}

int32 PhraseEditorElement2::KeyLabelSize(float rowHeight, int32 pitch, bool allNames)
{
    const bool isC = ((pitch % 12) + 12) % 12 == 0;
    if (rowHeight >= float(kLegibleLabelSize))
        return allNames || isC ? std::min(TruncateToInt32(rowHeight), kLabelFontCount - 1) : 0;
    if (isC && 12 * rowHeight >= float(kLegibleLabelSize + 2))
        return kLegibleLabelSize;
    return 0;
}

void PhraseEditorElement2::SelectBoldLabelFont()
{
    PFont* font = LabelFont(true, fRowHeight);
    if (font != nullptr && fLabel.Font() != font)
        fLabel.SetFont(font);
}

void PhraseEditorElement2::SelectLabelFont()
{
    PFont* font = LabelFont(false, fRowHeight);
    if (font != nullptr && fLabel.Font() != font)
        fLabel.SetFont(font);
}

void PhraseEditorElement2::DrawPianoKeys(PBitmap* target, float x, float top, float widestKey,
                                         uint32 labelColor)
{
    // Keys choose their own label colour, white on black keys and black on white ones.
    (void)labelColor;
    const float h = fRowHeight;
    if (!(h >= 1)) {
        fDrawnKeyWidth = 0;
        return;
    }
    const float width = std::min(6 * h, widestKey);
    fDrawnKeyWidth = width;
    if (target == nullptr)
        return;
    const PRect& frame = Frame();
    const float right = x + fMargin;
    const float left = right - width;
    const double base = double(top) + frame.Height() - fMargin - fVerticalOffset;
    PFont* boldFont = LabelFont(true, h);
    int32 degreeBoxWidth = 0, unused = 0;
    if (fShowKeyDegrees != 0)
        MeasureText("VII", boldFont, &degreeBoxWidth, &unused);

    for (int32 row = 0; row < kMaxKeyRows; row++) {
        const int32 pitch = fShownLow - 1 + row;
        const float y = float(base - double(pitch - fShownLow + 1) * h);
        if (y + h <= top)
            break;
        const bool black = IsBlackKey(pitch);
        const bool high = pitch > 127;
        const uint32 keyColor =
            black ? (high ? kBlackKeyHigh : kBlackKey) : (high ? kWhiteKeyHigh : kWhiteKey);
        if (h <= 2) {
            FillOpaque(target, left, y, right, y + h, keyColor);
            continue;
        }
        FillOpaque(target, left, y, right, y + h - 1, keyColor);
        FillOpaque(target, left, y + h - 1, right, y + h,
                   black ? kBlackKeySeparator : kWhiteKeySeparator);
        if (boldFont == nullptr)
            continue;

        // A row past the MIDI notes is no note: it gets no name and no degree.
        if (!IsMidiPitch(pitch))
            continue;
        const int32 labelSize = KeyLabelSize(h, pitch, fShowKeyNames != 0);
        PFont* labelFont = labelSize > 0 ? LabelFont(true, float(labelSize)) : nullptr;
        if (labelFont != nullptr) {
            fLabel.SetFont(labelFont);
            fLabel.SetTextString(GetNoteNameWithOctave(int16(pitch), &fScale, true));
            fLabel.SetColor(black ? 0xffffffff : 0xff000000);
            int32 textWidth = 0, textHeight = 0;
            fLabel.GetSize(&textWidth, &textHeight);
            const PPoint at{right - 1 - float(textWidth),
                            y + std::floor((h - float(textHeight)) / 2)};
            // A label taller than its row stands over its neighbours, never past the roll.
            if (at.y >= frame.top && at.y + float(textHeight) <= frame.bottom)
                fLabel.Draw(target, &at);
        }
        if (fShowKeyDegrees != 0 && fScale.ContainsNote(int16(pitch))) {
            const float boxLeft = left + 1;
            const float boxRight = boxLeft + float(degreeBoxWidth);
            FillOpaque(target, boxLeft, y + 2, boxRight, y + h - 3, kDegreeBox);
            FillOpaque(target, boxLeft + 1, y + 1, boxRight - 1, y + 2, kDegreeBox);
            FillOpaque(target, boxLeft + 1, y + h - 3, boxRight - 1, y + h - 2, kDegreeBox);
            const PString text = GetScaleDegreeNumeral(fScale, int16(pitch));
            const float boxHeight = h - 5;
            PFont* font = boldFont;
            PFont* fitted = nullptr;
            int32 textWidth = 0, textHeight = 0;
            MeasureText(text.String(), font, &textWidth, &textHeight);
            if (textWidth > degreeBoxWidth) {
                fitted = PFontManager::Get()->GetFontToFit(
                    text.String(), degreeBoxWidth, TruncateToInt32(boxHeight), "systembold", 0);
                if (fitted != nullptr) {
                    font = fitted;
                    MeasureText(text.String(), font, &textWidth, &textHeight);
                }
            }
            fLabel.SetFont(font);
            fLabel.SetTextString(text);
            fLabel.SetColor(0xff000000);
            fLabel.GetSize(&textWidth, &textHeight);
            const PPoint at{boxLeft + std::floor(float(degreeBoxWidth - textWidth) / 2),
                            y + 2 + std::floor((boxHeight - float(textHeight)) / 2)};
            fLabel.Draw(target, &at);
            if (fitted != nullptr) {
                fLabel.SetFont(boldFont); // the block lets go of the fitted font
                fitted->Release();
            }
        }
    }
}
