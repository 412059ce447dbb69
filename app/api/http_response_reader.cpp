#include "api/http_response_reader.h"

#include "api/api_http_client.h"

#include <algorithm>

namespace bw {
namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// Decodes a chunked body; incomplete until the last chunk and the trailers
// have come. The body is put together once, when it is whole.
HttpParseState dechunk(const QByteArray &raw, qsizetype from, QByteArray &body, ChunkedBodyWalk &walk)
{
    if (walk.at < 0)
        walk.at = from;
    if (!walk.reader)
        walk.reader.emplace(kMaxApiResponseBytes);
    switch (walk.reader->read(raw, walk.at, walk.pieces)) {
    case ChunkedBodyReader::Step::more: return HttpParseState::incomplete;
    case ChunkedBodyReader::Step::invalid: return HttpParseState::invalid;
    case ChunkedBodyReader::Step::tooLarge: return HttpParseState::tooLarge;
    case ChunkedBodyReader::Step::done: break;
    }
    body.reserve(walk.reader->total());
    for (const auto &[at, length] : walk.pieces)
        body.append(raw.constData() + at, length);
    return HttpParseState::complete;
}

} // namespace

ChunkedBodyReader::Step ChunkedBodyReader::read(const QByteArray &bytes, qsizetype &at,
                                                QList<std::pair<qsizetype, qsizetype>> &pieces)
{
    for (;;) {
        switch (m_part) {
        case Part::sizeLine: {
            const qsizetype end = bytes.indexOf("\r\n", at);
            // Without its end the line holds at least all but a last CR.
            if (end < 0)
                return bytes.size() - at > kMaxChunkLineBytes + 1 ? Step::invalid : Step::more;
            if (end - at > kMaxChunkLineBytes)
                return Step::invalid;
            bool ok = false;
            const qint64 size = bytes.mid(at, end - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return Step::invalid;
            // Compared so, a size near the largest integer cannot overflow the sum.
            if (size > m_limit - m_total)
                return Step::tooLarge;
            at = end + 2;
            m_left = size;
            m_part = size == 0 ? Part::trailers : Part::data;
            break;
        }
        case Part::data: {
            const qsizetype n = qsizetype(std::min<qint64>(m_left, bytes.size() - at));
            if (n <= 0)
                return Step::more;
            pieces.append({at, n});
            at += n;
            m_left -= n;
            m_total += n;
            if (m_left == 0)
                m_part = Part::dataEnd;
            break;
        }
        case Part::dataEnd:
            if (bytes.size() - at < 2)
                return Step::more;
            if (bytes.at(at) != '\r' || bytes.at(at + 1) != '\n')
                return Step::invalid;
            at += 2;
            m_part = Part::sizeLine;
            break;
        case Part::trailers: {
            const qsizetype end = bytes.indexOf("\r\n", at);
            if (end < 0)
                return m_trailerBytes + (bytes.size() - at) > kMaxChunkLineBytes ? Step::invalid : Step::more;
            m_trailerBytes += end - at + 2;
            if (m_trailerBytes > kMaxChunkLineBytes)
                return Step::invalid;
            const bool last = end == at;
            at = end + 2;
            if (last)
                m_part = Part::done;
            break;
        }
        case Part::done: return Step::done;
        }
    }
}

ParsedHttpResponse parseHttpResponse(const QByteArray &raw, bool closed, bool headRequest, ChunkedBodyWalk &walk)
{
    ParsedHttpResponse out;
    qsizetype start = 0;
    for (;;) {
        const qsizetype headEnd = raw.indexOf("\r\n\r\n", start);
        if (headEnd < 0) {
            out.state = raw.size() - start > kMaxHeadBytes || closed ? HttpParseState::invalid : HttpParseState::incomplete;
            return out;
        }
        const QList<QByteArray> lines = raw.mid(start, headEnd - start).split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (statusLine.size() < 2 || !statusLine.at(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            out.state = HttpParseState::invalid;
            return out;
        }
        ApiHttpResponse response;
        response.status = status;
        qint64 contentLength = -1;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                out.state = HttpParseState::invalid;
                return out;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            response.headers.append({name, value});
            if (name == "content-length") {
                contentLength = value.toLongLong(&ok);
                if (!ok || contentLength < 0) {
                    out.state = HttpParseState::invalid;
                    return out;
                }
            } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                chunked = true;
            }
        }
        const qsizetype bodyStart = headEnd + 4;
        if (status < 200) {
            // An interim answer (100 Continue); the real one follows.
            start = bodyStart;
            continue;
        }
        if (headRequest || status == 204 || status == 304) {
            out.state = HttpParseState::complete;
        } else if (chunked) {
            out.state = dechunk(raw, bodyStart, response.body, walk);
            if (out.state == HttpParseState::incomplete && closed)
                out.state = HttpParseState::invalid;
        } else if (contentLength >= 0) {
            if (contentLength > kMaxApiResponseBytes)
                out.state = HttpParseState::tooLarge;
            else if (raw.size() - bodyStart >= contentLength) {
                response.body = raw.mid(bodyStart, contentLength);
                out.state = HttpParseState::complete;
            } else {
                out.state = closed ? HttpParseState::invalid : HttpParseState::incomplete;
            }
        } else if (raw.size() - bodyStart > kMaxApiResponseBytes) {
            out.state = HttpParseState::tooLarge;
        } else if (closed) {
            response.body = raw.mid(bodyStart);
            out.state = HttpParseState::complete;
        }
        out.response = std::move(response);
        return out;
    }
}

} // namespace bw
