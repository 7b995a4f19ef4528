#pragma once

#include <QByteArray>
#include <QString>

// Reads the colour profile an image file carries without decoding its pixels: JPEG APP2
// "ICC_PROFILE" segments, the PNG iCCP chunk, the WebP ICCP chunk. Only the file's head is read,
// so telling an sRGB image (the usual case) from one that needs converting costs a few reads.
class IccProfileProbe final
{
public:
    enum class Verdict {
        Profile,   // the embedded profile is in icc
        NoProfile, // the format keeps colour only in such a profile, and there is none: sRGB
        Unknown,   // another format, a PNG with other colour chunks, or a head that does not parse
    };
    struct Result
    {
        Verdict verdict = Verdict::Unknown;
        QByteArray icc;
        bool cut = false; // Unknown because the head ended inside the file's colour segments
    };

    IccProfileProbe() = delete;

    static Result probe(const QString &path);
    static Result probeBytes(const QByteArray &head);
};
