// An API reply as it arrives from the socket, cut in two at a place the
// input chooses: the first byte picks the cut, the second whether the peer
// closes after it. The response read in two arrivals with one walk is the
// one read at once, and a body never exceeds the client's limit.
//
// Then the chunked body after the head as the update mirrors read it: in
// arrivals of a size the first byte picks, against a limit it picks too,
// each arrival's data taken away and the bytes read dropped. It reads as the
// body read at once, never passes the limit, and keeps no more than an
// unfinished size line or trailer block.

#include "api/api_http_client.h"
#include "api/http_response_reader.h"
#include "support/fuzz_support.h"

namespace {

using bw::ChunkedBodyReader;
using Pieces = QList<std::pair<qsizetype, qsizetype>>;

void streamLikeAMirror(const QByteArray &body, std::uint8_t pick)
{
    const qint64 limit = 1 + qint64(pick) * 97;
    ChunkedBodyReader once(limit);
    qsizetype at = 0;
    Pieces pieces;
    const ChunkedBodyReader::Step whole = once.read(body, at, pieces);
    QByteArray wholeData;
    for (const auto &[from, length] : pieces)
        wholeData.append(body.constData() + from, length);

    ChunkedBodyReader streamed(limit);
    const qsizetype arrival = 1 + pick % 61;
    QByteArray pending;
    QByteArray data;
    ChunkedBodyReader::Step step = ChunkedBodyReader::Step::more;
    for (qsizetype from = 0; from < body.size() && step == ChunkedBodyReader::Step::more; from += arrival) {
        pending += body.mid(from, arrival);
        qsizetype read = 0;
        Pieces got;
        step = streamed.read(pending, read, got);
        for (const auto &[offset, length] : got)
            data.append(pending.constData() + offset, length);
        pending.remove(0, read);
        if (step == ChunkedBodyReader::Step::more)
            BW_FUZZ_CHECK(pending.size() <= bw::kMaxChunkLineBytes + 1);
    }
    BW_FUZZ_CHECK(step == whole);
    BW_FUZZ_CHECK(data == wholeData);
    BW_FUZZ_CHECK(streamed.total() <= limit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::Input in(data, size);
    const std::uint8_t cutByte = in.byte();
    const bool closed = in.byte() & 1;
    const bool head = in.byte() & 1;
    const QByteArray raw = in.rest();

    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    streamLikeAMirror(headEnd < 0 ? raw : raw.mid(headEnd + 4), cutByte);

    ChunkedBodyWalk once;
    const ParsedHttpResponse whole = parseHttpResponse(raw, closed, head, once);
    if (whole.state == HttpParseState::complete)
        BW_FUZZ_CHECK(whole.response.body.size() <= kMaxApiResponseBytes);

    const qsizetype cut = raw.isEmpty() ? 0 : qsizetype(cutByte) * raw.size() / 256;
    ChunkedBodyWalk walk;
    const ParsedHttpResponse first = parseHttpResponse(raw.left(cut), false, head, walk);
    // The client stops at the first answer that is not "incomplete".
    if (first.state != HttpParseState::incomplete)
        return 0;
    const ParsedHttpResponse second = parseHttpResponse(raw, closed, head, walk);
    BW_FUZZ_CHECK(second.state == whole.state);
    if (whole.state == HttpParseState::complete) {
        BW_FUZZ_CHECK(second.response.status == whole.response.status);
        BW_FUZZ_CHECK(second.response.headers == whole.response.headers);
        BW_FUZZ_CHECK(second.response.body == whole.response.body);
    }
    return 0;
}
