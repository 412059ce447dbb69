// An API reply as it arrives from the socket, cut in two at a place the
// input chooses: the first byte picks the cut, the second whether the peer
// closes after it. The response read in two arrivals with one walk is the
// one read at once, and a body never exceeds the client's limit.

#include "api/api_http_client.h"
#include "api/http_response_reader.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::Input in(data, size);
    const std::uint8_t cutByte = in.byte();
    const bool closed = in.byte() & 1;
    const bool head = in.byte() & 1;
    const QByteArray raw = in.rest();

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
