// The plug-in's state chunk through the wrapper (format in StateChunk.h).
//
// Reading commits only a whole chunk: the window frame and the unit state are taken over
// together once the chunk has parsed to its end, and a chunk cut anywhere, a negative
// length or an unknown tag leaves the frame and the unit exactly as they were. A short
// chunk still reports, through the reader, which window fields it held; it is just not
// applied, since a project whose state is damaged should not move the window either; nor is
// a whole chunk whose unit state the open document refuses. A save that cannot read the
// document writes nothing and fails.
#include "plugin/KestrovaPlugin.h"

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/StateChunk.h"

bool KestrovaPlugin::SerializeState(PBuffer& chunk)
{
    PBuffer unitState;
    if (fUnit->SaveState(unitState) != kOK)
        return false; // nothing of the document could be read: no empty state as success
    StateChunk state;
    const EditorFrame& frame = fUnit->Frame();
    state.width = ChunkFrameValue(frame.width);
    state.height = ChunkFrameValue(frame.height);
    state.x = ChunkFrameValue(frame.x);
    state.y = ChunkFrameValue(frame.y);
    state.unitState = unitState.Data();
    state.unitStateSize = unitState.Data() != nullptr ? unitState.Position() : 0;
    WriteStateChunk(chunk, state);
    return true;
}

int32 KestrovaPlugin::MeasureState(PBuffer& chunk, int32 start)
{
    StateChunk state;
    return ReadStateChunk(chunk.Data(), chunk.Size(), start, state);
}

int32 KestrovaPlugin::UnserializeState(PBuffer& chunk, int32 start)
{
    StateChunk state;
    const int32 end = ReadStateChunk(chunk.Data(), chunk.Size(), start, state);
    if (end <= 0)
        return end;
    if (state.unitStateSize > 0) {
        PBuffer unitState;
        unitState.SetView(state.unitState, state.unitStateSize);
        if (fUnit->LoadState(unitState) != kOK)
            return -1; // the open document refused it: nothing changes, the window neither
    }
    if (state.hasFrame) {
        EditorFrame frame;
        frame.width = float(state.width);
        frame.height = float(state.height);
        frame.x = float(state.x);
        frame.y = float(state.y);
        fUnit->SetFrame(frame);
    }
    return end;
}
