/*
 * Generates malformed and extreme JSON texts deterministically. mutations starts with fixed edge
 * cases. It then repeatedly takes a seed document, lets Mutator replace one of its values once or
 * twice with raw text from value(), and sometimes damages the bytes. A single std::mt19937, seeded
 * once, drives every choice, so the same arguments always give the same list.
 */
#include "support/json_fuzz.h"

#include <nlohmann/json.hpp>
#include <random>
#include <vector>

namespace JsonFuzz {

namespace {

using Json = nlohmann::ordered_json;

const std::string kMarker = "\x01mutated\x01";

class Mutator
{
public:
    explicit Mutator(std::uint32_t seed) : _rng(seed) {}

    // Returns a value in 0 … n − 1, and 0 when n is 0.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(_rng() % n); }
    // below(100) returns 0 … 99, so chance(35) is true for 35 of the 100 outcomes.
    bool chance(int percent) { return int(below(100)) < percent; }

    // A replacement for one value, as raw JSON text.
    QByteArray value()
    {
        static const char *const kSwapped[] = {"null", "true", "false", "0", "-1", "1.5", "\"\"", "\"1\"", "\"文字\"",
                                               "[]", "{}", "[1,\"2\",null]", "{\"id\":{}}", "[[[]]]"};
        static const char *const kNumbers[] = {"1e999999", "-1e999999", "1e-999999", "18446744073709551616",
                                               "-9223372036854775809", "9223372036854775807", "-0", "0.1e1",
                                               "123456789012345678901234567890123456789012345678901234567890"};
        static const char *const kNames[] = {"\"../../etc\"", "\"..\"", "\".\"", "\"a/b\"", "\"a\\\\b\"",
                                             "\"a\\nb\"", "\"a\\u0000b\"", "\"\\t\"", "\"/abs\"", "\"x\\u007f\""};
        // Six cases: a value of another type, an extreme number, a path-like or control-character
        // name, a long string, a deep nesting, or a random number written as a string.
        switch (below(6)) {
        case 0:
            return kSwapped[below(std::size(kSwapped))];
        case 1:
            return kNumbers[below(std::size(kNumbers))];
        case 2:
            return kNames[below(std::size(kNames))];
        case 3: {
            const int sizes[] = {300, 4096, 70000, 1 << 20};
            // With the 90 per cent chance only the first three sizes can be drawn; the 1 MiB
            // string can come up only in the other 10 per cent, a quarter of that time.
            return '"' + QByteArray(sizes[below(chance(90) ? 3 : 4)], chance(50) ? 'x' : '9') + '"';
        }
        case 4: {
            const int levels[] = {100, 255, 257, 1000, 20000};
            return nested(levels[below(std::size(levels))], chance(50));
        }
        default:
            return '"' + QByteArray::number(qulonglong(_rng())) + '"';
        }
    }

    // One value of the document replaced.
    QByteArray structural(const QByteArray &text)
    {
        // A text already made deep is left as it is: printing it again would recurse as deep.
        if (!shallowerThan(text, 300))
            return text;
        // Parsing without exceptions marks bad input as discarded, so text that a byte mutation
        // has already broken comes back unchanged.
        Json doc = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        if (doc.is_discarded())
            return text;
        std::vector<Json *> nodes;
        // Every node, the root included, is a candidate; choosing the root replaces the whole
        // document.
        collect(doc, nodes);
        *nodes[below(nodes.size())] = kMarker;
        const QByteArray dumped = QByteArray::fromStdString(doc.dump());
        // The marker is searched for in its dumped form, because dump writes its control
        // characters as escapes. The raw replacement is spliced into the text itself, so it can be
        // far deeper or larger than a parsed value could be.
        QByteArray marker = QByteArray::fromStdString(Json(kMarker).dump());
        QByteArray out = dumped;
        out.replace(marker, value());
        return out;
    }

    QByteArray bytes(QByteArray text)
    {
        if (text.isEmpty())
            return text;
        switch (below(4)) {
        case 0:
            // Cuts the text to a length below the current one, possibly to nothing.
            text.truncate(qsizetype(below(std::size_t(text.size()))));
            break;
        case 1:
            for (int i = 0, n = 1 + int(below(8)); i < n; ++i)
                text[qsizetype(below(std::size_t(text.size())))] = char(_rng());
            break;
        case 2: {
            const qsizetype at = qsizetype(below(std::size_t(text.size())));
            text.remove(at, qsizetype(1 + below(16)));
            break;
        }
        default: {
            const qsizetype at = qsizetype(below(std::size_t(text.size())));
            // Repeats a run of 1 to 32 bytes in place, directly after itself.
            text.insert(at, text.mid(at, qsizetype(1 + below(32))));
            break;
        }
        }
        return text;
    }

private:
    static bool shallowerThan(const QByteArray &text, int limit)
    {
        int depth = 0;
        for (const char c : text) {
            // Brackets are counted wherever they appear, inside strings too.
            depth += (c == '[' || c == '{') ? 1 : (c == ']' || c == '}') ? -1 : 0;
            if (depth >= limit)
                return false;
        }
        return true;
    }

    static void collect(Json &node, std::vector<Json *> &nodes)
    {
        // The pointers stay valid because the document is not changed until all of them are
        // collected.
        nodes.push_back(&node);
        if (node.is_structured()) {
            for (Json &child : node)
                collect(child, nodes);
        }
    }

    std::mt19937 _rng;
};

} // namespace

QByteArray nested(int levels, bool objects)
{
    QByteArray text;
    // Each level costs five opening bytes plus one closing byte as an object, or two bytes as an
    // array; two levels give {"a":{"a":1}} or [[]].
    text.reserve(qsizetype(levels) * (objects ? 6 : 2) + 2);
    for (int i = 0; i < levels; ++i)
        text += objects ? "{\"a\":" : "[";
    text += objects ? "1" : "";
    for (int i = 0; i < levels; ++i)
        text += objects ? '}' : ']';
    return text;
}

QList<QByteArray> mutations(const QList<QByteArray> &seeds, int count, std::uint32_t seed, int bytePercent)
{
    // These eight texts come first whatever the count, so the list never has fewer than eight.
    QList<QByteArray> out = {nested(100000), nested(100000, true), QByteArray(), "null", "0", "\"x\"", "[]", "{}"};
    Mutator mutator(seed);
    while (out.size() < count) {
        QByteArray text = seeds.at(qsizetype(mutator.below(std::size_t(seeds.size()))));
        for (int i = 0, n = 1 + int(mutator.below(2)); i < n; ++i)
            text = mutator.structural(text);
        if (mutator.chance(bytePercent))
            text = mutator.bytes(text);
        out.append(text);
    }
    return out;
}

} // namespace JsonFuzz
