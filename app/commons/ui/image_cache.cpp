/*
 * Implements the shared image cache as a list kept in use order, plus a hash from each key to its
 * list node, with every method under one mutex. find moves a hit to the front and insert adds at
 * the front. trimLocked then drops entries from the back until both the byte limit and the count
 * limit hold.
 */
#include "commons/ui/image_cache.h"

ImageCache &ImageCache::instance()
{
    // Allocated once and never deleted, so it outlives any static destructor that still uses it.
    static ImageCache *cache = new ImageCache();
    return *cache;
}

qint64 ImageCache::maximumSizeBytes() const
{
    QMutexLocker lock(&_mutex);
    return _maxBytes;
}

void ImageCache::setMaximumSizeBytes(qint64 bytes)
{
    QMutexLocker lock(&_mutex);
    _maxBytes = std::max<qint64>(0, bytes);
    trimLocked();
}

int ImageCache::maximumSize() const
{
    QMutexLocker lock(&_mutex);
    return _maxCount;
}

void ImageCache::setMaximumSize(int count)
{
    QMutexLocker lock(&_mutex);
    _maxCount = std::max(0, count);
    trimLocked();
}

std::optional<QImage> ImageCache::find(const QString &key)
{
    QMutexLocker lock(&_mutex);
    const auto it = _index.find(key);
    if (it == _index.end())
        return std::nullopt;
    // splice moves the node without invalidating the stored iterator, so the index stays correct.
    _entries.splice(_entries.begin(), _entries, *it);
    return (*it)->image;
}

bool ImageCache::contains(const QString &key) const
{
    QMutexLocker lock(&_mutex);
    return _index.contains(key);
}

void ImageCache::insert(const QString &key, const QImage &image)
{
    QMutexLocker lock(&_mutex);
    // The old entry is removed first, so a null or oversized image under the same key leaves the
    // key absent rather than stale.
    if (const auto it = _index.find(key); it != _index.end())
        eraseLocked(*it);
    const qint64 bytes = image.sizeInBytes();
    if (image.isNull() || bytes > _maxBytes || _maxCount == 0)
        return;
    _entries.push_front({key, image, bytes});
    _index[key] = _entries.begin();
    _bytes += bytes;
    trimLocked();
}

bool ImageCache::evict(const QString &key)
{
    QMutexLocker lock(&_mutex);
    const auto it = _index.find(key);
    if (it == _index.end())
        return false;
    eraseLocked(*it);
    return true;
}

void ImageCache::clear()
{
    QMutexLocker lock(&_mutex);
    _entries.clear();
    _index.clear();
    _bytes = 0;
}

qint64 ImageCache::currentSizeBytes() const
{
    QMutexLocker lock(&_mutex);
    return _bytes;
}

int ImageCache::currentSize() const
{
    QMutexLocker lock(&_mutex);
    return int(_entries.size());
}

void ImageCache::trimLocked()
{
    while (!_entries.empty() && (_bytes > _maxBytes || qint64(_entries.size()) > _maxCount))
        eraseLocked(std::prev(_entries.end()));
}

void ImageCache::eraseLocked(std::list<Entry>::iterator it)
{
    _bytes -= it->bytes;
    _index.remove(it->key);
    _entries.erase(it);
}
