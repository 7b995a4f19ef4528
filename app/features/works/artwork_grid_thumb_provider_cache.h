#pragma once

#include "commons/ui/image_source.h"

#include <QHash>
#include <QString>
#include <functional>
#include <list>

// The thumbnail sources of one list screen, at most 180, least recently requested first out.
// Keys are "<path or address>|<side>"; a dropped source leaves the shared image cache at once,
// so its memory is freed once no visible image holds it.
class ArtworkGridThumbProviderCache final
{
public:
    static constexpr int kCapacity = 180;

    ArtworkGridThumbProviderCache() = default;
    ~ArtworkGridThumbProviderCache() = default;
    ArtworkGridThumbProviderCache(const ArtworkGridThumbProviderCache &) = delete;
    ArtworkGridThumbProviderCache &operator=(const ArtworkGridThumbProviderCache &) = delete;

    // The file (or address) decoded to fit side x side pixels, never enlarged.
    ImageSource fileImage(const QString &path, int side);
    ImageSource networkImage(const QString &url, int side);
    void evictAll();
    // Drops and evicts every entry whose key drop() accepts; returns how many went.
    int evictWhere(const std::function<bool(const QString &key)> &drop);
    // The entries of one file at any side ("<path>|…").
    int evictPath(const QString &path);

    int size() const { return int(_entries.size()); }
    bool containsKey(const QString &key) const { return _index.contains(key); }
    static QString keyOf(const QString &location, int side);

private:
    ImageSource resolve(const QString &location, int side, const ImageSource &made);

    std::list<std::pair<QString, ImageSource>> _entries; // least recent first
    QHash<QString, std::list<std::pair<QString, ImageSource>>::iterator> _index;
};
