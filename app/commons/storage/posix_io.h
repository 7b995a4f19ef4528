#pragma once

#include <QByteArray>
#include <QString>

// Writes every byte to a raw file descriptor, resuming after interrupted or partial writes.
// False on the first real error (errno tells which).
bool writeAllToFd(int fd, const QByteArray &bytes);

// Creates the folder (with missing parents) and makes the folder itself owner-only (0700) when it
// belongs to this user; for folders that hold the session token or the diagnostics logs.
// False when it cannot be created.
bool ensurePrivateDir(const QString &path);

// Opens the file for appending, creating it owner-only (0600), and takes group and other rights
// off an existing file of ours. -1 on failure (errno tells why).
int openPrivateAppend(const QString &path);
