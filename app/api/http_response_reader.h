#pragma once

// One HTTP/1.1 response read from the bytes that have arrived so far, again
// at every arrival until it is complete; and the chunked body reader it
// shares with the update mirrors' client, which streams its body to a file.

#include "api/api_errors.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace bw {

enum class HttpParseState { incomplete, complete, invalid, tooLarge };

struct ParsedHttpResponse
{
    HttpParseState state = HttpParseState::incomplete;
    ApiHttpResponse response;
};

// A chunk's size line, or the trailer block after the last chunk, that has
// not ended within this many bytes never will: without the bound a peer
// could grow the received bytes until the receive limit, searched again at
// every arrival.
inline constexpr qsizetype kMaxChunkLineBytes = 8 * 1024;

// A chunked body read as its bytes arrive. It goes on from where the last
// call stopped, so a body is walked once however it is cut, and it hands
// out where the data stands instead of copying it: the caller keeps the
// bytes (the API client) or writes them away and drops them (a mirror).
class ChunkedBodyReader
{
public:
    enum class Step { more, done, invalid, tooLarge };

    // limit: the most data the body may hold; a chunk is compared with what
    // is left of it before anything of the chunk is read.
    explicit ChunkedBodyReader(qint64 limit) : m_limit(limit) {}

    // Reads bytes from at on and moves at past what it read. Each run of
    // chunk data is appended to pieces as (where it starts in bytes, length).
    Step read(const QByteArray &bytes, qsizetype &at, QList<std::pair<qsizetype, qsizetype>> &pieces);
    // The data read so far.
    qint64 total() const { return m_total; }

private:
    enum class Part { sizeLine, data, dataEnd, trailers, done };
    qint64 m_limit;
    Part m_part = Part::sizeLine;
    qint64 m_left = 0;
    qint64 m_total = 0;
    qsizetype m_trailerBytes = 0;
};

// How far a chunked body has been walked. The received bytes only grow, so
// the next arrival goes on from where the last one stopped; walking (and
// copying) from the first chunk at every arrival made a large body cost the
// square of its reads.
struct ChunkedBodyWalk
{
    qsizetype at = -1;
    std::optional<ChunkedBodyReader> reader;
    // Where each run of chunk data stands in the received bytes, and its size.
    QList<std::pair<qsizetype, qsizetype>> pieces;
};

// closed says the peer is done. A reply to HEAD ends with its head: its
// Content-Length tells the size of a GET's body, which never comes. walk
// belongs to raw: keep one per response and pass it with every arrival.
ParsedHttpResponse parseHttpResponse(const QByteArray &raw, bool closed, bool headRequest, ChunkedBodyWalk &walk);

} // namespace bw
