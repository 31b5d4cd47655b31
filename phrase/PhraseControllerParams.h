// PhraseControllerParams.h — one parameter of a phrase controller: its key, the texts its
// control shows, the kind and range of its value, and the value itself, constant or following
// an envelope over song time; with its "tc_p" chunk.
//
// The setups of generators and variations make the parameters and fill them in; a chunk is
// always read into a parameter so made, so key, texts, kind and range come from the setup and
// only the values, the random state, two optional texts and the envelope from the chunk. A
// parameter has no lock: it is edited and read on the editing thread.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"
#include "phrase/ControllerLane.h"
#include "phrase/UIspec.h"

class PBuffer;
class PhraseController;

// Bits of PhraseControllerParam::flags the phrase model reads; the setups set further bits
// (0x1000000, 0x10000000) for the option screen.
constexpr int32 kParamConstant = 0x1;   // `value` holds; clear: `envelope` at the position
constexpr int32 kParamSecondMode = 0x2; // kept only where `options` allows it (bits 0, 1)

// Kinds whose chunk carries a text: 19 keeps it in `lowText`, 32 and 36 in `format`.
constexpr int32 kParamKindText = 19;
constexpr int32 kParamKindNoteText = 32;
constexpr int32 kParamKindNoteText2 = 36;

struct PhraseControllerParam {
    using Action = std::function<void(PhraseController* controller, int32 index)>;

    // Life cycle.
    PhraseControllerParam(); // the defaults below
    PhraseControllerParam(const PhraseControllerParam& other) { *this = other; }
    PhraseControllerParam(PhraseControllerParam&& other) noexcept { MoveAssign(other); }
    ~PhraseControllerParam() { Destroy(); }
    // Copies every field; the callback is cloned; the envelope is a copy (CCEnvelope::
    // CopyConstruct) and the descriptor is copied field by field.
    PhraseControllerParam& operator=(const PhraseControllerParam& other);
    PhraseControllerParam& operator=(PhraseControllerParam&& other) noexcept
    {
        MoveAssign(other);
        return *this;
    }
    // As operator=, but the texts, the callback and the descriptor's items are taken over;
    // `other` is left with them empty. The storage of a controller's parameters grows so.
    void MoveAssign(PhraseControllerParam& other);
    void Destroy(); // releases the descriptor, the envelope's arrays, the callback, the texts

    // The value an apply step reads at a song position: `value` when constant, else the
    // envelope's value there (its end values outside its points; 0 without points).
    float GetValueAt(int32 position) const;
    bool IsConstant() const { return (flags & kParamConstant) != 0; }
    // The choice names of a label "Caption|First|Second..." (empty without "|").
    TArray<PString> GetChoiceNames() const;

    // The "tc_p" chunk (layout in PhraseControllerParams.cpp). Save cannot fail. Load reads
    // versions 1 to 3 and returns 0, or -1 on a wrong tag or version or a chunk cut short;
    // on -1 the parameter is as set up and the read position back where it was.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer);

    static constexpr uint32 kChunkTag = 0x705F6374; // the bytes "tc_p"
    static constexpr int32 kChunkVersion = 3;

    // ---- fields, in this order ----
    PString key; // unique within the controller; stored, looked up and set by it
    PString label;
    PString help;
    PString format; // display format; the value itself for kinds 32 and 36
    int32 flags = 0;
    uint32 options = 0; // bits 0 and 1 allow kParamSecondMode
    int32 kind = 0;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float limits[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    rnd_context random; // both words 0 until reseeded
    int32 intValue = 100;
    PString lowText; // the value itself for kind 19
    PString midText;
    PString highText;
    PString format2;
    PString text2;
    PString format3;
    PString text3;
    Action action;
    CCEnvelope envelope{kLaneParameter};
    UIspec spec; // the descriptor of its control; never stored in the chunk
    float value = 0.0f;
    float value2 = 0.0f;
    float value3 = 0.0f;
};
