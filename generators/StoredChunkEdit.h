// StoredChunkEdit.h — changing what a stored generator chunk holds in place.
//
// A controller keeps the 'Melo', "KRAM" and "RpuS" chunks as bytes (PhraseStoredChunk); the
// generator folder that owns a layout reads them into its object, changes it and writes it
// back. Only for edits made on the editing side (a reseed), never on the audio thread.
#pragma once

#include "framework/PBuffer.h"
#include "phrase/PhraseController.h"

// Reads `chunk` into `object` (with its Load, 0 on success), lets `edit` change the object
// and writes the object back into the chunk (with its Save). A chunk that does not read is
// left as it is.
template <typename Object, typename Edit>
void EditStoredChunk(PhraseStoredChunk& chunk, Object& object, Edit edit)
{
    PBuffer view;
    view.SetView(chunk.bytes.data(), int32(chunk.bytes.size()));
    if (object.Load(view) != 0)
        return;
    edit(object);
    PBuffer buffer;
    object.Save(buffer);
    chunk.bytes.assign(buffer.Data(), buffer.Data() + buffer.Position());
}
