// Controller names and host parameter positions over the music model's controller tables.
//
// Every lookup clamps its number into the table first: a number from a chunk or a host is
// never trusted to index memory.
#include "phrase/ControllerNames.h"

namespace {

constexpr int32 ClampController(int32 controller)
{
    return controller < 0
               ? 0
               : (controller >= kMidiControllerCount ? kMidiControllerCount - 1 : controller);
}

} // namespace

const char* ControllerLongName(int32 controller)
{
    return MidiControllerNames[size_t(ClampController(controller))];
}

int8 ControllerPairOffset(int32 controller)
{
    return MidiControllerPairOffsets[size_t(ClampController(controller))];
}

int32 ControllerMenuIndex(int32 controller)
{
    return MidiControllerMenuIndex[size_t(ClampController(controller))];
}

int32 ControllerMenuOrder(int32 position)
{
    if (position < 0 || position >= kNamedControllerCount)
        return -1;
    return MidiControllerMenuOrder[size_t(position)];
}

const char* GetControllerName(uint8 controller)
{
    if (controller < kMidiControllerCount)
        return ControllerLongName(controller);
    switch (controller) {
    case kLanePitchBend:
        return "Pitch Bend";
    case kLaneNoteOnVelocity:
        return "Note On Velocity";
    case kLaneNoteOffVelocity:
        return "Note Off Velocity";
    case kLaneChannelPressure:
        return "Channel Aftertouch";
    case kLaneKeyPressure:
        return "Key Pressure";
    case kLaneNoteNumber:
        return "Note Number";
    case kLaneAutomation:
        return "Automation";
    default:
        break;
    }
    if (controller >= kLaneFirstGeneral && controller <= kLaneParameter)
        return "General";
    return "Invalid CC";
}

int32 GetControllerParameterIndex(uint8 controller)
{
    if (controller < kMidiControllerCount)
        return ControllerMenuIndex(controller);
    // The host's numbering: 128 channel aftertouch, 129 pitch bend, after the named ones.
    if (controller == 128)
        return kNamedControllerCount;
    if (controller == 129)
        return kNamedControllerCount + 1;
    return -1;
}
