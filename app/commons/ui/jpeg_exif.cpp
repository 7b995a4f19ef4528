/*
 * Reads the orientation tag by walking the first TIFF directory, checking each offset against the
 * payload length before reading.
 */
#include "commons/ui/jpeg_exif.h"

#include <QtEndian>

int JpegExif::orientation(QByteArrayView app1)
{
    // "Exif\0\0", then a TIFF block: byte order, 42, the offset of the first directory.
    constexpr QByteArrayView kExif("Exif\0\0", 6);
    if (!app1.startsWith(kExif))
        return 1;
    const qsizetype length = app1.size() - kExif.size();
    // Eight bytes hold the byte order, the 42 marker and the directory offset.
    if (length < 8)
        return 0;
    const auto *tiff = reinterpret_cast<const uchar *>(app1.data()) + kExif.size();
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 0;
    const auto u16 = [&](qsizetype at) { return little ? qFromLittleEndian<quint16>(tiff + at) : qFromBigEndian<quint16>(tiff + at); };
    const auto u32 = [&](qsizetype at) { return little ? qFromLittleEndian<quint32>(tiff + at) : qFromBigEndian<quint32>(tiff + at); };
    if (u16(2) != 42)
        return 0;
    const qsizetype directory = u32(4);
    // The directory must lie past that header and leave room for its two-byte entry count.
    if (directory < 8 || directory + 2 > length)
        return 0;
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        // Entries are 12 bytes each (tag, type, count, value), so the third starts at directory +
        // 2 + 24.
        const qsizetype entry = directory + 2 + qsizetype(i) * 12;
        if (entry + 12 > length)
            return 0;
        if (u16(entry) != 0x0112)
            continue;
        // A SHORT, held in the first two bytes of the value field.
        const int orientation = u16(entry + 2) == 3 ? u16(entry + 8) : 0;
        return orientation >= 1 && orientation <= 8 ? orientation : 0;
    }
    // A directory without the tag counts as the default orientation 1.
    return 1;
}
