// StaticOptionSpecs.h — the option descriptors of the fixed option panels: guitar chord
// finder, note-start edits, the rhythm mutations (offsets, lengths, rests, break, join,
// swing, accents, humanize) and the Markov melody engine.
//
// Built once with the program and read-only afterwards, except the label widths of
// `specOffsetLeft` and `specOffsetRight`, which follow `offsetLabelWidth` (see below).
// Panels pass them to the control factory; generator setups copy them into the
// descriptors of their parameter records.
#pragma once

#include <atomic>

#include "phrase/UIspec.h"

// Guitar chord finder.
extern const UIspec specCapo;
extern const UIspec specFromFret;
extern const UIspec specToFret;
extern const UIspec specMaxSpread;
extern const UIspec specMaxFingers;
extern const UIspec specMinNotes;
extern const UIspec specMinInterval;
extern const UIspec specUpdateFingerings;

// Note-start edits.
extern const UIspec specNoteStartModeUnlabelled;
extern const UIspec specNoteStartMode;
extern const UIspec specKeepPreNoteRest;
extern const UIspec specApplyToFirstNote;

// Note offsets.
extern const UIspec specOffsetNotes;
extern const UIspec specOffsetSeed;
extern const UIspec specOffsetAmount;
extern const UIspec specOffsetDirection;
extern const UIspec specOffsetSnap;
extern const UIspec specOffsetDurations;
extern const UIspec specOffsetDurationsSeed;
extern UIspec specOffsetLeft;  // label width follows offsetLabelWidth
extern UIspec specOffsetRight; // label width follows offsetLabelWidth

// Note lengths.
extern const UIspec specKeepRests;
extern const UIspec specAdjustLengths;
extern const UIspec specAdjustLengthsSeed;
extern const UIspec specLengthAmount;
extern const UIspec specLengthSnap;
extern const UIspec specLengthModeUnlabelled;
extern const UIspec specLengthMode;
extern const UIspec specAdjustFollowingNotes;

// Rests.
extern const UIspec specAdjustRests;
extern const UIspec specAdjustRestsSeed;
extern const UIspec specRestAmount;
extern const UIspec specRestSnap;
extern const UIspec specRestModeUnlabelled;
extern const UIspec specRestMode;
extern const UIspec specSetRests;
extern const UIspec specSetRestsSeed;
extern const UIspec specPossibleRests;

// Break, join, swing, accents, humanize.
extern const UIspec specBreakNotes;
extern const UIspec specBreakSeed;
extern const UIspec specBreakDivision;
extern const UIspec specBreakOrder;
extern const UIspec specJoinNotes;
extern const UIspec specJoinSeed;
extern const UIspec specJoinOrder;
extern const UIspec specSwing;
extern const UIspec specSwingDivision;
extern const UIspec specAccentQuarter;
extern const UIspec specAccentEighth;
extern const UIspec specAccentSixteenth;
extern const UIspec specAccentOther;
extern const UIspec specHumanizePosition;
extern const UIspec specHumanizeLength;
extern const UIspec specHumanizeVelocity;
extern const UIspec specHumanizeSeed;

// Markov melody engine.
extern const UIspec specLongestChain;
extern const UIspec specScaleOption;
extern const UIspec specChordNotes;
extern const UIspec specExpectedness;
extern const UIspec specExpectednessPercent;
extern const UIspec specNoteRange;
extern const UIspec specBiggestLeap;
extern const UIspec specRepetitions;
extern const UIspec specVelocityEqualization;
extern const UIspec specMatchScale;
extern const UIspec specMatchScalePercent;
extern const UIspec specMatchRhythm;
extern const UIspec specMatchRhythmPercent;
extern const UIspec specMatchMelody;
extern const UIspec specMatchMelodyPercent;
extern const UIspec specStructure;

// The label width of the "Left:" and "Right:" rows: -2.0 until the document context or the
// editor window measures "Right:X" with the default interface font and stores it here.
extern std::atomic<float> offsetLabelWidth;
// Copies offsetLabelWidth into the two offset rows; called where a rhythm-seed record is
// made, on the thread that builds the option panels.
void ApplyOffsetLabelWidth();
// The four-character code of an icon name: first character in the highest byte, a shorter
// name repeating its last character ("1dot").
constexpr uint32 OptionIconCode(const char* name)
{
    uint32 code = 0;
    char last = ' ';
    for (int32 i = 0; i < 4; i++) {
        if (name[i] == '\0') {
            for (; i < 4; i++)
                code = (code << 8) | uint8(last);
            break;
        }
        last = name[i];
        code = (code << 8) | uint8(last);
    }
    return code;
}
