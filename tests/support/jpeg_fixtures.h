#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace JpegFixtures {

// An Exif block (an APP1 payload) with one directory entry: tag, its type and a value held in
// the first two bytes of the value field.
QByteArray exifBlock(bool littleEndian, quint16 tag, quint16 type, quint16 value);

// jpeg with a segment (marker, body) right after its start marker, where cameras put theirs.
QByteArray withSegment(const QByteArray &jpeg, uchar marker, const QByteArray &body);

// jpeg with a big-endian Exif orientation tag right after its start marker.
QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation);

} // namespace JpegFixtures
