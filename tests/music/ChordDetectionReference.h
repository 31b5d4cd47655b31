// ChordDetectionReference.h — chord detection as it stood while each section held a chord of
// its own, for the seeded comparison in ChordDetectionTest.cpp only.
#pragma once

#include "framework/TArray.h"
#include "framework/TList.h"
#include "framework/Types.h"
#include "music/ChordDetection.h"
#include "music/Signature.h"

class BasicChord;

namespace chord_detection_reference {

// BasicChord::DetectChords as it was: appends chords the list's owner deletes.
void DetectChords(const TArray<noteinfo>& notes, int32 from, int32 to,
                  TList<BasicChord*>& output, Signature signature, int32 options,
                  const int64* histogram);

} // namespace chord_detection_reference
