#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

// Hostile JSON texts for the readers of outside input (server replies, data files, settings).
// Every set comes from a fixed seed, so a failure names its input and reruns the same way.
namespace JsonFuzz {

// "[[[…]]]" (or {"a":{"a":…}}) nested `levels` deep.
QByteArray nested(int levels, bool objects = false);

// `count` texts made from the seeds (valid JSON documents): a value swapped for one of another
// type, a huge string or number, a deep nesting, a path-like or control-character name, then
// as often truncated, with bytes flipped, dropped or repeated. The first few are fixed: 100,000
// levels of arrays and of objects, empty text, and bare scalars.
// bytePercent: how many of them are then damaged byte by byte (0 keeps every text well formed
// apart from what the value swaps make of it).
QList<QByteArray> mutations(const QList<QByteArray> &seeds, int count, std::uint32_t seed = 20261215,
                            int bytePercent = 35);

} // namespace JsonFuzz
