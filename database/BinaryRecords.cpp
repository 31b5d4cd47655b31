// Reading binary record files: the block walk over "QVCD" containers, "QVBN" tags and the
// subclass's records, and the meter spelling of the groups their folders give.
//
// A binary record file, read as a sequence of blocks up to its end (little-endian):
//   "QVCD" container  int32 tag "QVCD" (bytes "QVCD"), int32 raw size, int32 packed size,
//                     zlib stream of raw size bytes: one record, or a "QVBN" stream
//   "QVBN" tag        the bytes "QVBN", or "NBVQ"; skipped
//   record            what the subclass's ReadBinaryItem reads; no tag of its own
// SaveModified writes one container around "QVBN" and all records of the file.
//
// The walk must end on any bytes. Each pass either consumes a container (its packed bytes
// lie inside the file), or calls the subclass reader, which must step past what it read: a
// reader that keeps or drops a record without moving ends the file, since it would be
// handed the same bytes again. A container that ends the file replaces the file's bytes by
// its own, which could repeat forever with a stream that unpacks to itself, so only a few
// such replacements are followed.

#include <cstring>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/DatabasePrivate.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"

using namespace database_detail;

namespace {

// One container holding the stream of the whole file is what the system writes; a few more
// levels are tolerated, more are taken for a damaged or hostile file.
constexpr int32 kMaxNestedStreams = 8;

bool IsBinaryTag(uint32 word)
{
    return word == kRecordContainerTag || word == kBinaryStreamTag ||
           word == kBinaryStreamTagReversed;
}

// The next 32-bit word at the buffer's position, without moving it; 0 when fewer than four
// bytes are left.
uint32 PeekWord(const PBuffer& buffer)
{
    if (buffer.BytesLeft() < 4)
        return 0;
    return ReadLittleEndian32(buffer.Data() + buffer.Position());
}

void SkipStreamTag(PBuffer& buffer)
{
    const uint32 word = PeekWord(buffer);
    if (word == kBinaryStreamTag || word == kBinaryStreamTagReversed)
        buffer.SetPosition(buffer.Position() + 4);
}

} // namespace

namespace database_detail {

// Record libraries name their meter folders with '-' or '~' where the meter has '/'.
// Each row runs left to right, the rows top to bottom, every occurrence replaced.
PString NormalizeMeterGroup(const PString& group)
{
    static const char* const kMeters[] = {"1-2",  "1-8", "2-4", "3-4", "3-8",
                                          "3-16", "4-4", "5-4", "6-8"};
    PString result = group;
    for (const char* meter : kMeters) {
        PString slashed;
        slashed = meter;
        slashed.ReplaceAll("-", "/");
        PString tilde;
        tilde = meter;
        tilde.ReplaceAll("-", "~");
        result.ReplaceAll((PString("(") + meter + ")").String(),
                          (PString("(") + slashed + ")").String());
        result.ReplaceAll(meter, slashed.String());
        result.ReplaceAll(tilde.String(), slashed.String());
    }
    return result;
}

} // namespace database_detail

int32 Database2::LoadBinaryLibraryFile(const char* base, const char* path, uint16 flags)
{
    FileLoad load;
    if (!BeginFileLoad(base, path, flags, true, &load))
        return kFailed;

    PString folderGroup;
    if (!(flags & kLoadGroupFromRecord) && load.belowBase) {
        folderGroup = NormalizeMeterGroup(
            GroupFromFolderText(load.relativeFolder.String()).FromSafeFileName());
    }

    PBuffer file;
    if (LoadRecordFile(load.path.String(), file) != kOK)
        return kFailed;
    if (!IsBinaryTag(PeekWord(file)))
        return LoadSingleRecordFile(base, path, flags);
    RememberRecordsOfFile(&load);

    PBuffer stream; // a container's bytes that replaced the file's
    PBuffer* current = &file;
    int32 streams = 0;
    int32 counter = 0;
    int32 result = kOK;
    while (current->BytesLeft() > 0) {
        const uint32 word = PeekWord(*current);
        const bool container = word == kRecordContainerTag;
        if (IsBinaryTag(word))
            current->SetPosition(current->Position() + 4);

        PBuffer single; // a container's bytes holding one record
        PBuffer* source = current;
        if (container) {
            PBuffer unpacked;
            if (unpacked.Decompress(*current, true) != kOK) {
                result = kFailed; // nothing behind it can be found again
                break;
            }
            if (current->BytesLeft() == 0) {
                // The rest of the file: walked block by block like the file, tags and
                // containers inside it included.
                if (++streams > kMaxNestedStreams) {
                    result = kFailed;
                    break;
                }
                stream = std::move(unpacked);
                current = &stream;
                if (streams == 1)
                    file.MakeEmpty();
                continue;
            }
            SkipStreamTag(unpacked);
            single = std::move(unpacked);
            source = &single;
        }
        if (source->BytesLeft() == 0)
            continue; // a lone tag or an empty container: no record

        auto* item = new DatabaseItem;
        item->sourceFile = load.sourceIndex;
        item->recordIndex = counter;
        const int32 before = source->Position();
        const int32 status = ReadBinaryItem(item, source);
        if (status == kRecordStop) {
            DropItem(item);
            result = kFailed;
            break;
        }
        counter++;
        if (source == current && source->Position() <= before) {
            DropItem(item); // read nothing; it would read the same again
            result = kFailed;
            break;
        }
        if (status == kRecordDrop) {
            DropItem(item);
            continue;
        }
        RebuildRecordText(item);
        if (!GroupFromRecord(item, &item->group))
            item->group = GetGroupIndex(folderGroup.String());
        AddLibraryRecord(item, &load);
    }
    SortKeyNames();
    return result;
}
