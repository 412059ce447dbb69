#include "api/http_response_reader.h"

#include "api/api_http_client.h"

namespace bw {
namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// A chunk's size line, or the trailers after the last chunk, that has not
// ended within this many bytes never will: without the bound a peer could
// grow the received bytes until the receive limit, searched again at every
// arrival.
constexpr qsizetype kMaxChunkLineBytes = 8 * 1024;

// Decodes a chunked body; incomplete until the last chunk has come. The body
// is put together once, when it is whole.
HttpParseState dechunk(const QByteArray &raw, qsizetype from, QByteArray &body, ChunkedBodyWalk &walk)
{
    if (walk.at < 0)
        walk.at = from;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", walk.at);
        if (lineEnd < 0)
            return raw.size() - walk.at > kMaxChunkLineBytes ? HttpParseState::invalid : HttpParseState::incomplete;
        bool ok = false;
        const qint64 size = raw.mid(walk.at, lineEnd - walk.at).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return HttpParseState::invalid;
        // Compared so, a size near the largest integer cannot overflow the sum.
        if (size > kMaxApiResponseBytes - walk.total)
            return HttpParseState::tooLarge;
        const qsizetype dataAt = lineEnd + 2;
        if (size == 0) {
            if (raw.indexOf("\r\n", dataAt) < 0)
                return raw.size() - dataAt > kMaxChunkLineBytes ? HttpParseState::invalid : HttpParseState::incomplete;
            body.reserve(walk.total);
            for (const auto &[at, length] : walk.pieces)
                body.append(raw.constData() + at, length);
            return HttpParseState::complete;
        }
        if (raw.size() < dataAt + size + 2)
            return HttpParseState::incomplete;
        walk.pieces.append({dataAt, size});
        walk.total += size;
        walk.at = dataAt + size + 2;
    }
}

} // namespace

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
