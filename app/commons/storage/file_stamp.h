#pragma once

#include <QByteArray>
#include <QString>

// Which version of a file lies at a path: its size, inode and change time. The atomic writer puts
// every new version in place under a new inode, so an unchanged stamp means unchanged content and
// a result built from the file can be kept. Empty when the file does not exist.
QByteArray fileStamp(const QString &path);
