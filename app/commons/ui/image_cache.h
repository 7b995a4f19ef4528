#pragma once

#include <QImage>
#include <QHash>
#include <QMutex>
#include <QString>
#include <list>
#include <optional>

// The one process-wide cache of decoded images, least recently used first out. Both limits hold
// at once: an insert evicts old entries until the total bytes and the count fit again.
class ImageCache final
{
public:
    static constexpr qint64 defaultMaximumSizeBytes = 100 * 1024 * 1024;
    static constexpr int defaultMaximumSize = 1000;

    static ImageCache &instance();

    qint64 maximumSizeBytes() const;
    void setMaximumSizeBytes(qint64 bytes);
    int maximumSize() const;
    void setMaximumSize(int count);

    // A hit makes the entry the most recently used one.
    std::optional<QImage> find(const QString &key);
    bool contains(const QString &key) const;
    // An image larger than the byte limit on its own is not kept.
    void insert(const QString &key, const QImage &image);
    bool evict(const QString &key);
    void clear();

    qint64 currentSizeBytes() const;
    int currentSize() const;

    ImageCache() = default;
    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;

private:
    struct Entry
    {
        QString key;
        QImage image;
        qint64 bytes;
    };
    void trimLocked();
    void eraseLocked(std::list<Entry>::iterator it);

    mutable QMutex _mutex;
    std::list<Entry> _entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> _index;
    qint64 _bytes = 0;
    qint64 _maxBytes = defaultMaximumSizeBytes;
    int _maxCount = defaultMaximumSize;
};
