#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Customers' names, phone numbers and recorded talks live in the files the program writes, so
// every file and folder it makes under its shop folders and the temporary folder is owner-only.
inline constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Whether a directory entry's name is "." or "..", which a walk of the folder skips.
inline bool isSelfOrParentEntry(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Writes every byte to a raw file descriptor, resuming after interrupted or partial writes.
// False on the first real error (errno tells which).
bool writeAllToFd(int fd, const QByteArray &bytes);

// Creates the folder owner-only (0700), with each missing parent made the same way, and takes
// group and other rights off the folder itself when it already exists and belongs to this user.
// False when it cannot be created. made, when given, tells whether the folder was missing.
bool ensurePrivateDir(const QString &path, bool *made = nullptr);

// Opens the file for appending, creating it owner-only (0600), and takes group and other rights
// off an existing file of ours. -1 on failure (errno tells why).
int openPrivateAppend(const QString &path);

// Takes group and other rights off a file or folder of ours (files keep at most 0600, folders
// 0700); anything of another user, a shared folder (sticky bit) and a symbolic link are left
// alone. False when it is missing.
bool restrictToOwner(const QString &path);

// Takes group and other rights off an open file of ours.
void restrictFdToOwner(int fd);
