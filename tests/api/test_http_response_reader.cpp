// A response read again at every arrival, as the API client reads it: the
// state and body are those of the whole response read at once, wherever the
// bytes were cut.

#include "api/api_http_client.h"
#include "api/http_response_reader.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// The reference reading: a new walk each time, so nothing carries over from an earlier call.
ParsedHttpResponse readAtOnce(const QByteArray &raw, bool closed, bool head = false)
{
    ChunkedBodyWalk walk;
    return parseHttpResponse(raw, closed, head, walk);
}

// One response and the state expected of it. The body is compared for complete responses only, so
// the empty text in the other rows claims nothing.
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
    // The size 7fffffffffffffff is the largest signed 64-bit number; added to the 5 bytes already
    // read it would overflow, and it must still come out as too large. In the row whose data is
    // longer than its size, two bytes are read as "ok" and "ay" stands where the line end belongs.
    // An unended size line and unended trailers of 9000 bytes are refused instead of waited for.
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
        {"chunked, trailers", chunked + "2\r\nok\r\n0\r\nX-T: 1\r\nX-U: 2\r\n\r\n", false, false,
         HttpParseState::complete, "ok"},
        {"chunked, trailers not yet ended", chunked + "2\r\nok\r\n0\r\nX-T: 1\r\n", false, false,
         HttpParseState::incomplete, ""},
        {"chunked, data longer than its size", chunked + "2\r\nokay\r\n0\r\n\r\n", false, false,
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
        // An unfinished or refused response makes no promise about its body, so only the state is
        // checked there.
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
    // The chunks are 3, 6, up to 36 bytes long. From 18 bytes on the size takes two hex digits (18
    // is "12"), so some cuts fall inside a size and not only beside it.
    for (int i = 1; i <= 12; ++i) {
        const QByteArray data(i * 3, char('a' + i));
        raw += QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
        whole += data;
    }
    raw += "0\r\n\r\n";

    // The walk lives outside the loop, since it carries the progress from one arrival to the next.
    ChunkedBodyWalk walk;
    QByteArray arrived;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // The buffer only grows here: each call sees the response from its first byte, together
        // with the same walk.
        arrived += raw.at(i);
        const ParsedHttpResponse parsed = parseHttpResponse(arrived, false, false, walk);
        if (i + 1 < raw.size()) {
            // A state other than incomplete ends the test at once, with the number of bytes that
            // had arrived. This also covers the last few bytes, where all the data is in but the
            // closing empty line is not.
            ASSERT_EQ(parsed.state, HttpParseState::incomplete) << "after " << i + 1 << " bytes";
            continue;
        }
        ASSERT_EQ(parsed.state, HttpParseState::complete);
        EXPECT_EQ(parsed.response.status, 200);
        EXPECT_EQ(parsed.response.body, whole);
        // Compares with a reading that uses a new walk, so the cut reading is held to the parser's
        // own answer as well as to the data built above.
        EXPECT_EQ(parsed.response.body, readAtOnce(raw, false).response.body);
    }
}

// As the update mirrors read it: each arrival's data written away and the
// bytes read dropped, so only an unfinished size line is ever kept, and a
// body of a thousand tiny chunks is still read once.
TEST(HttpResponseReader, AStreamedChunkedBodyKeepsOnlyAnUnfinishedLine)
{
    QByteArray raw;
    QByteArray whole;
    // Chunks of 1 to 7 bytes, each with an extension after its size. The longest size line is of
    // the form "7;n=999" plus its line end, 9 bytes, which is what the bound on kept bytes below
    // rests on.
    for (int i = 0; i < 1000; ++i) {
        const QByteArray data(1 + i % 7, char('a' + i % 26));
        raw += QByteArray::number(data.size(), 16) + ";n=" + QByteArray::number(i) + "\r\n" + data + "\r\n";
        whole += data;
    }
    raw += "0\r\n\r\n";

    // Single bytes cut at every place, five bytes cut at changing places within the lines and
    // data, and 4096 bytes bring many chunks in one read.
    for (const qsizetype arrival : {qsizetype(1), qsizetype(5), qsizetype(4096)}) {
        SCOPED_TRACE(arrival);
        ChunkedBodyReader reader(1 << 20);
        QByteArray pending;
        QByteArray written;
        qsizetype kept = 0;
        ChunkedBodyReader::Step step = ChunkedBodyReader::Step::more;
        // Stops at the end of the input or as soon as the reader answers anything but more, so an
        // early done or invalid shows in the checks below.
        for (qsizetype from = 0; from < raw.size() && step == ChunkedBodyReader::Step::more; from += arrival) {
            pending += raw.mid(from, arrival);
            // Starts at 0 each time because the bytes already read are removed from the front of
            // the buffer after each call.
            qsizetype at = 0;
            QList<std::pair<qsizetype, qsizetype>> pieces;
            step = reader.read(pending, at, pieces);
            // The pieces are offsets into the pending buffer, not copies. They must be written out
            // before the removal below shifts the bytes.
            for (const auto &[offset, length] : pieces)
                written.append(pending.constData() + offset, length);
            pending.remove(0, at);
            // Measured after the removal, so it is what had to be carried over to the next arrival
            // and not the size of the arrival itself.
            kept = std::max(kept, pending.size());
        }
        EXPECT_EQ(step, ChunkedBodyReader::Step::done);
        EXPECT_EQ(written, whole);
        EXPECT_EQ(reader.total(), whole.size());
        // An unfinished size line is at most 8 bytes here, so 16 leaves room for it but not for a
        // buffer that gathers chunks.
        EXPECT_LE(kept, qsizetype(16));
    }

    // A size line that does not end is refused at the bound, whatever the limit.
    ChunkedBodyReader reader(qint64(4) << 30);
    QByteArray pending;
    ChunkedBodyReader::Step step = ChunkedBodyReader::Step::more;
    // The second condition ends the loop if the reader goes on asking for more, so such a failure
    // shows in the check and not as a hang.
    while (step == ChunkedBodyReader::Step::more && pending.size() <= 2 * kMaxChunkLineBytes) {
        pending += QByteArray(1024, '1');
        qsizetype at = 0;
        QList<std::pair<qsizetype, qsizetype>> pieces;
        step = reader.read(pending, at, pieces);
        pending.remove(0, at);
    }
    EXPECT_EQ(step, ChunkedBodyReader::Step::invalid);
    // The refusal may come with the arrival that crosses the bound, so at most one arrival of 1024
    // bytes may lie beyond it.
    EXPECT_LE(pending.size(), kMaxChunkLineBytes + 1024);
}

} // namespace
} // namespace bw
