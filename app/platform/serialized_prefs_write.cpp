/*
 * Keeps the preference writes in line: each turn takes the current tail to wait on and leaves its
 * own signal as the new tail. The marker tells which write is running.
 */
#include "platform/serialized_prefs_write.h"

namespace bw::detail {

namespace {

struct PrefsWriteQueue
{
    OneShot<bool> tail = [] {
        OneShot<bool> settled;
        settled.complete(true);
        return settled;
    }();
    quint64 nextMarker = 1;
    quint64 activeMarker = 0;
};

PrefsWriteQueue &queue()
{
    static PrefsWriteQueue instance;
    return instance;
}

} // namespace

PrefsWriteTurn takePrefsWriteTurn()
{
    PrefsWriteTurn turn{queue().tail, OneShot<bool>()};
    queue().tail = turn.mine;
    return turn;
}

quint64 beginPrefsWrite()
{
    queue().activeMarker = queue().nextMarker++;
    return queue().activeMarker;
}

void endPrefsWrite(quint64 marker, OneShot<bool> &mine)
{
    // Cleared before the next write is released, so a context kept from this one no longer counts
    // as active.
    if (queue().activeMarker == marker)
        queue().activeMarker = 0;
    mine.complete(true);
}

bool isActivePrefsWrite(quint64 marker) { return marker != 0 && queue().activeMarker == marker; }

} // namespace bw::detail
