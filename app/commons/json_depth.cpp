/*
 * Guards JSON readers against texts nested too deep by counting opening brackets in one pass
 * without parsing. Brackets inside string literals are skipped by tracking quotes and backslash
 * escapes. acceptJsonDepth applies the shared limit and logs a warning when the limit is exceeded.
 */
#include "commons/json_depth.h"

#include "commons/storage/app_logger.h"

bool jsonDepthWithin(const char *begin, const char *end, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (const char *p = begin; p < end; ++p) {
        const char c = *p;
        if (inString) {
            // Skipping the next byte means a "\"" inside a string does not end it.
            if (c == '\\')
                ++p; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Fails as soon as one opener exceeds the limit; "[[1]]" reaches depth 2 and passes
            // with any limit of 2 or more.
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            // Unbalanced closers can take depth below zero; this check allows that and leaves
            // malformed text to the parser.
            --depth;
        }
    }
    return true;
}

bool acceptJsonDepth(const char *begin, const char *end)
{
    if (jsonDepthWithin(begin, end))
        return true;
    AppLogger::warn(QStringLiteral("io"),
                    QStringLiteral("json_too_deep max_depth=%1 bytes=%2").arg(kJsonMaxDepth).arg(qint64(end - begin)));
    return false;
}
