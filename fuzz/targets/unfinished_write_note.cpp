// The note a system proxy write leaves in the preferences while it runs,
// read at the next start (a file a damaged disk or another program may have
// changed): it reads as a note of some run with a port a write takes, or as
// nothing, and a note read writes back to the stored form that reads the same.

#include "support/fuzz_support.h"
#include "system_proxy/unfinished_write.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const Json stored = Json::parse(fuzz::bytesOf(data, size).toStdString(), nullptr, false);
    if (stored.is_discarded())
        return 0;
    const std::optional<UnfinishedWriteNote> note = parseUnfinishedWriteNote(stored);
    if (!note)
        return 0;
    BW_FUZZ_CHECK(stored.is_object() && !note->run.isEmpty());
    BW_FUZZ_CHECK(note->port >= 1 && note->port <= 65535);
    BW_FUZZ_CHECK(parseUnfinishedWriteNote(unfinishedWriteNoteJson(*note)) == note);
    return 0;
}
