#pragma once

#include "platform/expected.h"
#include "platform/json.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

namespace bw::yaml {

struct ParseError
{
    QString message; // includes line and column
    int line = 0;    // 1-based
    int column = 0;  // 1-based
};

// Reads one YAML document into JSON by the YAML 1.2 core schema: true/false,
// null and ~, integers (0x, 0o too), floats (.inf, .nan too), everything else a
// string; a quoted scalar is always a string. Anchors, aliases and "<<" merge
// keys are resolved. An empty document reads as null.
//
// Further choices a caller may meet:
// - Only the first document of a stream is read; what follows it, even broken
//   text, is ignored.
// - A key given twice keeps its first place and takes the later value.
// - Keys that are not strings become the text they were written as ("1",
//   "0x10", "~"); a list or map used as a key becomes its compact JSON text.
// - In a merge, explicit keys win over merged ones, and within "<<: [a, b]"
//   a wins over b; merged keys appear where the "<<" stood.
// - A decimal or hex integer beyond 64 bits stays a string rather than lose
//   digits as a double; 2^63 up to 2^64-1 reads as an unsigned integer.
// - !!str, !!int, !!float, !!bool and !!null are honoured (a scalar that does
//   not fit its tag is an error); other tags are ignored.
// - Nesting deeper than 512 levels is refused, as is a document whose aliases
//   would copy more than the limits below allow.
Expected<Json, ParseError> parse(QByteArrayView text);

// A plain scalar that reads as a number written in another form than write()
// gives (0123456, 0123, 0x1F, 1e10, +1, .5), or digits grouped with "_"
// (1_000), keeps its source text: as a number it would reach the core as
// another value (a password, a short id). parse() gives such a scalar as a
// kept-text value, a string that write() and toYamlText() write back as the
// source text, plain. Passing the document on needs nothing; code that reads
// one of its numbers takes it through numberOf(), code that reads text
// through sourceText(). A value the code sets replaces it as usual.
// A kept-text value is its source between two marks, U+FDD0; the form is the
// reader's own. A string of the document that itself takes it (after any
// number of marks in front) is held with one more mark in front: write(),
// toYamlText(), textOf() and plainValue() give it as the document wrote it,
// never as a number; code that reads the string directly sees the extra mark.
// A string the code sets, or JSON gives, that merely begins with the mark is
// written and read as the text it is.
bool isKeptText(const Json &value);
std::optional<std::string> sourceText(const Json &value);
// The value the core schema gives the source text (123456, 31, "1_000");
// any other value as it is.
Json plainValue(const Json &value);
// A number, or a kept-text value that stands for one; none otherwise.
std::optional<Json> numberOf(const Json &value);
// The document with every kept-text value replaced by its plain value, for
// code that reads a document and never writes it back.
Json withPlainValues(Json value);
// The text a scalar stands for where a document wants text (a name, a group's
// member): a string as it is, a kept-text value's source, a number as it was
// written (read from a document, a number in the writer's own form is in the
// form it was written in, 123 or 1.5). None for any other value.
std::optional<std::string> textOf(const Json &value);

struct ParseLimits
{
    // A document that holds more nodes than this, written or copied, is
    // refused. A 10,000-proxy subscription has a few hundred thousand.
    std::size_t maxNodes = 10'000'000;

    // An alias copies its anchored value, so a few lines of nested aliases can
    // ask for billions of nodes. What aliases add is therefore bounded by the
    // size of the whole text: at most aliasNodesPerByte nodes per byte of it,
    // plus a small allowance, and never more than maxAliasNodes. The bound is
    // the same wherever the anchors stand, so a list anchored at the top and
    // reused by every group reads like one anchored at the end; a refused bomb
    // costs about as much as an honest text of its size, not what it asks for.
    std::size_t aliasNodesPerByte = 1;
    std::size_t aliasNodesAllowance = 10'000;
    std::size_t maxAliasNodes = 2'500'000;
    // The same for the scalar text that aliases copy: one long anchored string
    // aliased many times is as costly as many nodes.
    std::size_t aliasBytesPerByte = 8;
    std::size_t aliasBytesAllowance = 1 << 20;
    std::size_t maxAliasBytes = 64u << 20;
};

Expected<Json, ParseError> parse(QByteArrayView text, const ParseLimits &limits);

// parse() reads the part of YAML most subscriptions are written in (block
// maps and lists, one-line flow collections, plain and one-line quoted
// scalars) in place, and any other text with libyaml. The two ways, one at a
// time, for the tests that hold them to the same values: readSubset() gives
// none for a text outside that part.
std::optional<Json> readSubset(QByteArrayView text, const ParseLimits &limits);
Expected<Json, ParseError> readWithLibyaml(QByteArrayView text, const ParseLimits &limits);

// Writes JSON as block-style YAML that parse() reads back to the same value,
// keys in their order; strings that would read as another type are quoted.
// Text stays readable UTF-8 (no \u escapes) except control characters; bytes
// that are not UTF-8 are written as U+FFFD, since YAML text cannot carry them.
// What a YAML 1.1 reader (the core among them) takes for another type is
// quoted too, keys as well as values: booleans such as "yes" and "off",
// numbers with "_" (1_000, 1_000.5), 0b101, base 60 (1:20), 1.1's floats
// (1., .), timestamps (2001-12-14), "<<" and "=". Binary values are written
// as null.
std::string write(const Json &value);

struct WriteOptions
{
    // Every string value in double quotes, not only those that would read
    // back as another type; keys stay plain where they can.
    bool quoteAllStrings = false;
};

std::string write(const Json &value, const WriteOptions &options);

// The form the core's configuration is written in: write() with every string
// value quoted.
std::string toYamlText(const Json &value);

} // namespace bw::yaml
