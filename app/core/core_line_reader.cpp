#include "core/core_line_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bw {

CoreLineReader::CoreLineReader(LineHandler onLine, ErrorHandler onError)
    : m_onLine(std::move(onLine)), m_onError(std::move(onError))
{
}

CoreLineReader::CoreLineReader(Utf8Lines, Utf8LineHandler onLine, ErrorHandler onError)
    : m_onUtf8Line(std::move(onLine)), m_onError(std::move(onError))
{
}

void CoreLineReader::setLineCap(qsizetype maxBytes, OverflowHandler onOverflow)
{
    m_maxLineBytes = maxBytes;
    m_onOverflow = std::move(onOverflow);
}

void CoreLineReader::overflow(qsizetype bytes)
{
    m_overflowed = true;
    // Let go of the buffer itself, not only its contents: it may hold the
    // cap's worth of bytes.
    QByteArray().swap(m_partial);
    m_skipLeadingLf = false;
    if (m_onOverflow)
        m_onOverflow(bytes);
}

void CoreLineReader::feed(const QByteArray &bytes)
{
    if (m_overflowed)
        return;
    qsizetype start = 0;
    if (m_skipLeadingLf && !bytes.isEmpty()) {
        if (bytes.front() == '\n')
            start = 1;
        m_skipLeadingLf = false;
    }
    // CR and LF never occur inside a multi-byte UTF-8 sequence, so splitting
    // the bytes before decoding is safe. Lines run to megabytes, so the ends
    // are searched a word at a time, and a line that lies whole in the chunk
    // is handed on without a copy.
    const char *const data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype i = start; i < size; ++i) {
        const char *end = static_cast<const char *>(std::memchr(data + i, '\n', std::size_t(size - i)));
        const char *cr = static_cast<const char *>(std::memchr(data + i, '\r', std::size_t((end ? end : data + size) - (data + i))));
        if (cr)
            end = cr;
        if (!end)
            break;
        i = end - data;
        const char c = *end;
        if (m_partial.size() + (i - start) > m_maxLineBytes) {
            overflow(m_partial.size() + (i - start));
            return;
        }
        if (m_partial.isEmpty()) {
            deliver(QByteArray(data + start, i - start));
        } else {
            m_partial.append(data + start, i - start);
            deliver(std::exchange(m_partial, {}));
        }
        if (c == '\r') {
            if (i + 1 < size) {
                if (data[i + 1] == '\n')
                    ++i;
            } else {
                m_skipLeadingLf = true;
            }
        }
        start = i + 1;
    }
    if (start < size) {
        // The line has no end yet: it is not kept past the cap.
        if (m_partial.size() + (size - start) > m_maxLineBytes) {
            overflow(m_partial.size() + (size - start));
            return;
        }
        m_partial.append(data + start, size - start);
    }
}

void CoreLineReader::finish()
{
    if (m_overflowed)
        return;
    m_skipLeadingLf = false;
    if (!m_partial.isEmpty())
        deliver(std::exchange(m_partial, {}));
}

void CoreLineReader::deliver(const QByteArray &raw)
{
    const qsizetype bad = firstInvalidUtf8(raw);
    if (bad >= 0) {
        m_onError(QStringLiteral("malformed UTF-8 at byte %1 of a line of %2 bytes").arg(bad).arg(raw.size()));
        return;
    }
    if (m_onUtf8Line)
        m_onUtf8Line(raw);
    else
        m_onLine(QString::fromUtf8(raw));
}

qsizetype firstInvalidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // ASCII, sixteen bytes at a time, and straight to the first byte that
        // is not: a reply's names put a few multi-byte characters into most
        // runs of sixteen bytes, and stepping through their ASCII byte by byte
        // had cost as much as the rest of the check.
#if defined(__SSE2__)
        if (i + 16 <= n) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const unsigned high = unsigned(_mm_movemask_epi8(block));
            if (high == 0) {
                i += 16;
                continue;
            }
            i += std::countr_zero(high);
        }
#else
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
#endif
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                lo = 0xA0; // overlong
            else if (b == 0xED)
                hi = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                lo = 0x90; // overlong
            else if (b == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            return i;
        }
        if (i + extra >= n)
            return i;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return i + 1;
        for (int k = 2; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return i + k;
        i += extra + 1;
    }
    return -1;
}

} // namespace bw
