#pragma once

// One HTTP/1.1 response read from the bytes that have arrived so far, again
// at every arrival until it is complete.

#include "api/api_errors.h"

#include <QByteArray>
#include <QList>

#include <utility>

namespace bw {

enum class HttpParseState { incomplete, complete, invalid, tooLarge };

struct ParsedHttpResponse
{
    HttpParseState state = HttpParseState::incomplete;
    ApiHttpResponse response;
};

// How far a chunked body has been walked. The received bytes only grow, so
// the next arrival goes on from the last whole chunk; walking (and copying)
// from the first chunk at every arrival made a large body cost the square of
// its reads.
struct ChunkedBodyWalk
{
    qsizetype at = -1;
    qsizetype total = 0;
    // Where each chunk's data stands in the received bytes, and its size.
    QList<std::pair<qsizetype, qsizetype>> pieces;
};

// closed says the peer is done. A reply to HEAD ends with its head: its
// Content-Length tells the size of a GET's body, which never comes. walk
// belongs to raw: keep one per response and pass it with every arrival.
ParsedHttpResponse parseHttpResponse(const QByteArray &raw, bool closed, bool headRequest, ChunkedBodyWalk &walk);

} // namespace bw
