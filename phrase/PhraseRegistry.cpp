// The registry table of the generators and variations above the phrase model, its fallbacks
// and the load report. The table is a plain copy replaced at start-up; lookups read it
// without a lock.

#include "phrase/PhraseRegistry.h"

#include <cstring>

#include "framework/PBuffer.h"
#include "phrase/PhraseChunkPrivate.h"
#include "phrase/PhraseController.h"

namespace {

// Keeps one process-wide table of function pointers and wraps its entries so that the phrase model
// need not test them itself. A missing entry or a failed call becomes one fixed result: -1, null,
// a built-in setup or no action. The load report and the chunk text reader work without the table.
PhraseRegistry sRegistry;

} // namespace

void SetPhraseRegistry(const PhraseRegistry& registry)
{
    sRegistry = registry;
}

const PhraseRegistry& GetPhraseRegistry()
{
    return sRegistry;
}

void PhraseLoadReport::AddUnresolvedName(const char* name)
{
    // A null name counts as empty text, so null and "" share one entry.
    const char* text = name != nullptr ? name : "";
    for (const PString& known : unresolvedNames) {
        if (known == text)
            return;
    }
    PString copy;
    copy.SetTo(text);
    unresolvedNames.Add(std::move(copy));
}

int32 FindRegisteredGenerator(const char* name, PhraseDef& target)
{
    if (sRegistry.findGenerator == nullptr || name == nullptr)
        return -1;
    return sRegistry.findGenerator(name, target) == 0 ? 0 : -1;
}

const PhraseController* FindRegisteredRhythmGenerator(const char* name)
{
    if (sRegistry.findRhythmGenerator == nullptr || name == nullptr)
        return nullptr;
    return sRegistry.findRhythmGenerator(name);
}

int32 MapRegisteredVariation(const char* name, PhraseController& out)
{
    if (sRegistry.mapVariation == nullptr || name == nullptr)
        return -1;
    return sRegistry.mapVariation(name, out) == 0 ? 0 : -1;
}

void InitManualEditingController(PhraseController& controller)
{
    if (sRegistry.initManualEditing != nullptr) {
        sRegistry.initManualEditing(controller);
        return;
    }
    controller.name = "Manual Editing";
    // Looking first keeps a controller that already has the parameter from getting a second one.
    if (controller.FindParam("snap") == nullptr)
        controller.AddParam()->key = "snap";
    if (controller.notes == nullptr) {
        controller.notes = std::make_unique<PhraseNoteList>();
        controller.notes->Clear(0);
    }
}

int32 MeasureGeneratorChunk(uint32 tag, const uint8* data, int32 size)
{
    if (sRegistry.measureChunk == nullptr || data == nullptr || size < 4)
        return -1;
    const int32 length = sRegistry.measureChunk(tag, data, size);
    // A length outside 4..size counts as failure: with 40 bytes readable, a result of 44 gives -1.
    return length >= 4 && length <= size ? length : -1;
}

void ReseedGeneratorChunk(PhraseStoredChunk& chunk)
{
    if (sRegistry.reseedChunk != nullptr && !chunk.bytes.empty())
        sRegistry.reseedChunk(chunk);
}

// Fails without moving the buffer when no zero byte lies in the bytes left. A negative maxLength
// means no limit.
bool ReadChunkText(PBuffer& buffer, PString& out, int32 maxLength)
{
    const int32 left = buffer.BytesLeft();
    if (left <= 0)
        return false;
    const uint8* at = buffer.Data() + buffer.Position();
    const void* end = std::memchr(at, 0, size_t(left));
    if (end == nullptr)
        return false;
    const int32 textLength = int32(static_cast<const uint8*>(end) - at);
    out.SetTo(reinterpret_cast<const char*>(at),
              maxLength >= 0 && textLength > maxLength ? maxLength : textLength);
    // Skips the whole stored text and its zero byte even when the copy was shortened: 10
    // characters with maxLength 4 store 4 and advance 11.
    buffer.SetPosition(buffer.Position() + textLength + 1);
    return true;
}
