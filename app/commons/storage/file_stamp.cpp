/*
 * Builds a version stamp "size:inode:seconds.nanoseconds" from stat of the path, and gives an
 * empty array when stat fails.
 */
#include "commons/storage/file_stamp.h"

#include <QFile>

#include <sys/stat.h>

QByteArray fileStamp(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_ino)) + ':'
           + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}
