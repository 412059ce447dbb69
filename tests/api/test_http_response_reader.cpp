// A response read again at every arrival, as the API client reads it: the
// state and body are those of the whole response read at once, wherever the
// bytes were cut.

#include "api/api_http_client.h"
#include "api/http_response_reader.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

ParsedHttpResponse readAtOnce(const QByteArray &raw, bool closed, bool head = false)
{
    ChunkedBodyWalk walk;
    return parseHttpResponse(raw, closed, head, walk);
}

struct Case
{
    const char *name;
    QByteArray raw;
    bool closed;
    bool head;
    HttpParseState state;
    QByteArray body;
};

TEST(HttpResponseReader, ReadsEachFormOfResponse)
{
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const Case cases[] = {
        {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, false, HttpParseState::complete,
         "hello"},
        {"sized, cut", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", false, false, HttpParseState::incomplete, ""},
        {"sized, closed early", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, false,
         HttpParseState::invalid, ""},
        {"chunked", chunked + "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", false, false, HttpParseState::complete,
         "hello world"},
        {"chunked, no last chunk", chunked + "5\r\nhello\r\n", false, false, HttpParseState::incomplete, ""},
        {"chunked, closed early", chunked + "5\r\nhello\r\n", true, false, HttpParseState::invalid, ""},
        {"chunked, bad size", chunked + "zz\r\nhello\r\n0\r\n\r\n", false, false, HttpParseState::invalid, ""},
        {"chunked, too large", chunked + QByteArray::number(kMaxApiResponseBytes + 1, 16) + "\r\n", false, false,
         HttpParseState::tooLarge, ""},
        {"chunked, size beyond any sum", chunked + "5\r\nhello\r\n7fffffffffffffff\r\n", false, false,
         HttpParseState::tooLarge, ""},
        {"chunked, size line never ends", chunked + QByteArray(9000, '1'), false, false, HttpParseState::invalid, ""},
        {"chunked, trailers never end", chunked + "0\r\nX-T: " + QByteArray(9000, 'a'), false, false,
         HttpParseState::invalid, ""},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
         false, false, HttpParseState::complete, "ok"},
        {"head", "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n", false, true, HttpParseState::complete, ""},
        {"to the close", "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, false, HttpParseState::complete,
         "until the end"},
        {"not HTTP", "SSH-2.0-x\r\n\r\n", false, false, HttpParseState::invalid, ""},
    };
    for (const Case &c : cases) {
        const ParsedHttpResponse parsed = readAtOnce(c.raw, c.closed, c.head);
        EXPECT_EQ(parsed.state, c.state) << c.name;
        if (c.state == HttpParseState::complete)
            EXPECT_EQ(parsed.response.body, c.body) << c.name;
    }
}

// One walk kept across arrivals cut at every byte: never complete before the
// last byte, and then the body read at once.
TEST(HttpResponseReader, AChunkedBodyCutAnywhereReadsAsAWhole)
{
    QByteArray raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Id: 7\r\n\r\n";
    QByteArray whole;
    for (int i = 1; i <= 12; ++i) {
        const QByteArray data(i * 3, char('a' + i));
        raw += QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
        whole += data;
    }
    raw += "0\r\n\r\n";

    ChunkedBodyWalk walk;
    QByteArray arrived;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        arrived += raw.at(i);
        const ParsedHttpResponse parsed = parseHttpResponse(arrived, false, false, walk);
        if (i + 1 < raw.size()) {
            ASSERT_EQ(parsed.state, HttpParseState::incomplete) << "after " << i + 1 << " bytes";
            continue;
        }
        ASSERT_EQ(parsed.state, HttpParseState::complete);
        EXPECT_EQ(parsed.response.status, 200);
        EXPECT_EQ(parsed.response.body, whole);
        EXPECT_EQ(parsed.response.body, readAtOnce(raw, false).response.body);
    }
}

} // namespace
} // namespace bw
