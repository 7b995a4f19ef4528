/*
 * Keeps an LRU list of image sources keyed by location and side, with a hash from key to list node
 * for lookup. resolve moves a hit to the back; on a miss it evicts from the front until there is
 * room, then appends. Every removal also evicts the source from ImageLoader's shared cache.
 */
#include "features/works/artwork_grid_thumb_provider_cache.h"

#include "commons/ui/image_loader.h"

QString ArtworkGridThumbProviderCache::keyOf(const QString &location, int side)
{
    return location + u'|' + QString::number(side);
}

ImageSource ArtworkGridThumbProviderCache::fileImage(const QString &path, int side)
{
    return resolve(path, side, ImageSource::file(path).resized(side, side));
}

ImageSource ArtworkGridThumbProviderCache::networkImage(const QString &url, int side)
{
    return resolve(url, side, ImageSource::network(url).resized(side, side));
}

ImageSource ArtworkGridThumbProviderCache::resolve(const QString &location, int side, const ImageSource &made)
{
    const QString key = keyOf(location, side);
    if (const auto it = _index.find(key); it != _index.end()) {
        // splice moves the node to the most recent end without invalidating the iterator stored in
        // _index; the caller's newly made source is discarded.
        _entries.splice(_entries.end(), _entries, *it);
        return _entries.back().second;
    }
    // Only a miss evicts, and the loop brings the size below kCapacity before the append, so there
    // are never more than 180 entries.
    while (int(_entries.size()) >= kCapacity) {
        ImageLoader::instance().evict(_entries.front().second);
        _index.remove(_entries.front().first);
        _entries.pop_front();
    }
    _entries.emplace_back(key, made);
    _index.insert(key, std::prev(_entries.end()));
    return made;
}

void ArtworkGridThumbProviderCache::evictAll()
{
    for (const auto &[key, source] : _entries)
        ImageLoader::instance().evict(source);
    _entries.clear();
    _index.clear();
}

int ArtworkGridThumbProviderCache::evictWhere(const std::function<bool(const QString &key)> &drop)
{
    int count = 0;
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (!drop(it->first)) {
            ++it;
            continue;
        }
        ImageLoader::instance().evict(it->second);
        _index.remove(it->first);
        it = _entries.erase(it);
        ++count;
    }
    return count;
}

int ArtworkGridThumbProviderCache::evictPath(const QString &path)
{
    if (path.isEmpty())
        return 0;
    // The | suffix keeps one path from matching another that only begins with it: a.jpg| does not
    // prefix a.jpg2|320.
    const QString prefix = path + u'|';
    return evictWhere([&prefix](const QString &key) { return key.startsWith(prefix); });
}
