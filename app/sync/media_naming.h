#pragma once

#include <QString>
#include <optional>

struct stat;

// How a media address becomes a stored file name and which address is requested for each stored
// size. Every kind of the content sync and the home-menu synchroniser use these, so that a file
// found on disk on a later run has exactly the name it was downloaded under.
class MediaNaming final
{
public:
    MediaNaming() = delete;

    static inline const QString kPrefix100 = QStringLiteral("100_");
    static inline const QString kPrefix1000 = QStringLiteral("1000_");
    static inline const QString kPrefix2250 = QStringLiteral("2250_");
    // The index video's folder below the media folder.
    static inline const QString kIndexVideoFolder = QStringLiteral("-6_1");

    // "<shop folder>/imagedatas", the parent of every media folder.
    static QString mediaRoot(const QString &shopDir);
    // "<media root>/<folder>/<name>" when both names pass the shared path check, else nullopt.
    // The media root is resolved on disk once per shop folder; the names are then checked by
    // their text, so a file costs one cheap check.
    static std::optional<QString> mediaPath(const QString &shopDir, const QString &folder, const QString &name);
    // Whether mediaPath names a file that is there and not empty (false for a refused name): a
    // zero-byte image is what a crash can leave, and is fetched again.
    static bool mediaExists(const QString &shopDir, const QString &folder, const QString &name);
    static bool isUsableFile(const QString &path);
    // A film's downloaded file: in the film's folder "-4_<id>", else in the folder named by the
    // bare id. nullopt when neither holds it or a name is refused.
    static std::optional<QString> filmFile(const QString &shopDir, const QString &filmId, const QString &name);
    // The rule itself on what stat (links followed) told of a file: a regular file of at least
    // one byte.
    static bool isUsableStat(const struct stat &info);

    // "<dir>_<base>.<ext>" of an address; empty when the address holds no "/". A last segment
    // without "." keeps the whole segment as its base and has no extension.
    static QString mediaName(const QString &url);
    // The text after the last "." of the address ("jpg" when the address holds no "/").
    static QString mediaType(const QString &url);
    // The index video's own rule: "<base>.<ext>" of the last segment, "url" without any "/".
    static QString indexVideoName(const QString &url);

    // "?x-oss-process=image/resize,m_lfit,limit_1,w_<width>"
    static QString resizeQuery(const QString &width);
    static QString withResize(const QString &url, const QString &width);
    // The "2250_" rule: the full-size address when imagesize_desk is "0", else the address
    // scaled to that preference's text as read.
    static QString deskImageUrl(const QString &url);
};
