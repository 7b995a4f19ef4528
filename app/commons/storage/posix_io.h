#pragma once

#include <QByteArray>

// Writes every byte to a raw file descriptor, resuming after interrupted or partial writes.
// False on the first real error (errno tells which).
bool writeAllToFd(int fd, const QByteArray &bytes);
