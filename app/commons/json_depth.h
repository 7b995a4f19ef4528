#pragma once

// How deep arrays and objects may nest in a file or reply. Real data stays below ten levels;
// copying, comparing or printing a value recurses once per level, so a hostile value nested a
// hundred thousand levels deep would overflow the stack long after it was parsed. parseJson
// refuses deeper texts as malformed.
inline constexpr int kJsonMaxDepth = 256;

// True when no array or object in the text opens more than maxDepth levels deep (brackets
// inside strings do not count). One pass over the bytes, nothing allocated.
bool jsonDepthWithin(const char *begin, const char *end, int maxDepth = kJsonMaxDepth);

// jsonDepthWithin with the limit above, for every reader of outside JSON: false, with one WARN
// line under "io", when the text nests too deep.
bool acceptJsonDepth(const char *begin, const char *end);
