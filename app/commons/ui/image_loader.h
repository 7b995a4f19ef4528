#pragma once

#include "commons/ui/image_source.h"

#include <QHash>
#include <QMutex>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPromise>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>

template<typename T>
class AsyncCompleter;


// Decodes image sources into the shared ImageCache on a small pool of worker threads, never on
// the UI thread, and at most once per key at a time: a second request for a key in flight waits
// for the first. A failed decode logs one WARN "image" line and yields a null image, which is not
// cached. Network sources are fetched over http and https only.
class ImageLoader final : public QObject
{
    Q_OBJECT
public:
    // Decodes above this many bytes of pixels fail instead of exhausting memory.
    static constexpr int kAllocationLimitMiB = 256;
    static constexpr qint64 kAllocationLimitBytes = qint64(kAllocationLimitMiB) * 1024 * 1024;
    static constexpr qint64 kMaxDownloadBytes = 64ll * 1024 * 1024;

    static ImageLoader &instance();

    // A copy of a picture for one view: scaled whole to scaled, of which kept is what the view
    // shows (an empty kept keeps all).
    struct CopyPlan
    {
        QSize scaled;
        QRect kept;
        bool operator==(const CopyPlan &other) const = default;
    };
    // Given the decoded size, the copy a view will want of it, or none. Runs on a decode thread,
    // so it may hold only plain values.
    using CopyPlanner = std::function<std::optional<CopyPlan>(QSize decoded)>;

    // How soon a decode is wanted. The pictures of a screenful about to be shown decode before
    // anything else, the views' copies next, other pictures last.
    enum class Urgency { normal, inView };

    // The cached image, else the decoded one (null on failure). UI thread only. A planner asks
    // the decode for its copy too, made on the decode threads right after the picture and kept
    // for takeCopy; a decode already under way takes it while it has not finished its picture.
    // The urgency counts for the request that starts the decode. A requester names itself as
    // owner when it may order again (a view being resized): its newer order replaces the older.
    QCoro::Task<QImage> load(ImageSource source, CopyPlanner planner = {}, Urgency urgency = Urgency::normal,
                             const void *owner = nullptr);
    // Decodes into the cache without drawing; true when an image is ready.
    QCoro::Task<bool> precache(ImageSource source, CopyPlanner planner = {}, Urgency urgency = Urgency::normal);
    // Asks a decode of source that is under way for a copy too (nothing when none is, or it has
    // finished its picture): for a view that got its box after it asked for the picture. An
    // owner's order replaces the one it gave before, so only its newest box gets a copy.
    void orderCopy(const ImageSource &source, CopyPlanner planner, const void *owner = nullptr);
    // The copy of source's picture made for plan by its decode, handed over once; null when
    // none was made (or it was dropped: copies nobody takes are kept only a little while).
    QImage takeCopy(const QString &key, const CopyPlan &plan);
    // Also keeps a decode of the source that is still running from landing in the cache.
    bool evict(const ImageSource &source);
    bool isCached(const ImageSource &source) const;

    // image smooth-scaled to size, keeping only the part inside keep (in the scaled picture's
    // pixels; an empty keep keeps all). Runs on the decode threads ahead of queued decodes, so a
    // picture in view gets its copy before further covers decode.
    QCoro::Task<QImage> scaled(QImage image, QSize size, QRect keep);

    // image smooth-scaled to scaled, then cut to kept (an empty kept keeps all).
    static QImage scaledCopy(QImage image, const CopyPlan &plan);

    // Blocking decode of one file; what the workers run. error gets the reason of a failure.
    static QImage decodeFile(const QString &path, std::optional<QSize> fitBox, QString *error);
    static QImage decodeBytes(const QByteArray &bytes, std::optional<QSize> fitBox, QString *error);
    // Blocking decode of a file or of bytes scaled to cover box and cut to it around the centre.
    static QImage decodeFileCropped(const QString &path, QSize box, QString *error);
    static QImage decodeBytesCropped(const QByteArray &bytes, QSize box, QString *error);
    // The size a picture of size decodes to when it must fit box; never enlarged.
    static QSize fittedSize(QSize size, QSize box);
    // image scaled to cover the whole box (keeping its aspect) and cut to it around the centre.
    static QImage coverCrop(const QImage &image, QSize box);
    // Whether an address is one the loader fetches: http(s) with a host.
    static bool isWebAddress(const QString &address);

    // How many decodes run at once.
    int threadCount() const { return _pool.maxThreadCount(); }
    int decodeCount() const { return _decodes.load(); }
    int uiThreadDecodeCount() const { return _uiThreadDecodes.load(); }

    ImageLoader(const ImageLoader &) = delete;
    ImageLoader &operator=(const ImageLoader &) = delete;

    // Copies made by decodes for views, and those made and not yet taken.
    int copiesMade() const { return _copiesMade.load(); }
    int copiesHeld() const { return int(_copies.size()); }

private:
    // The copies asked of one decode; closed once the decode takes them.
    struct CopyOrders
    {
        QMutex mutex;
        bool closed = false;
        std::vector<std::pair<const void *, CopyPlanner>> planners;
        // True when the planner was taken in time. An owner's planner replaces its earlier one.
        bool add(CopyPlanner planner, const void *owner);
    };
    struct MadeCopy
    {
        QString key;
        CopyPlan plan;
        QImage image;
    };
    // Places in the decode queue.
    static constexpr int kNormalPriority = 0;
    static constexpr int kCopyPriority = 1;
    static constexpr int kInViewPriority = 2;
    // Copies not yet taken: enough for a few screenfuls of views.
    static constexpr int kMaxCopiesHeld = 64;
    static constexpr qint64 kMaxCopyBytesHeld = 96ll * 1024 * 1024;

    ImageLoader();
    struct Decoded
    {
        QImage image;
        std::vector<std::pair<CopyPlan, QImage>> copies;
    };
    QCoro::Task<Decoded> decode(ImageSource source, std::shared_ptr<CopyOrders> orders, Urgency urgency);
    void keepCopies(const QString &key, std::vector<std::pair<CopyPlan, QImage>> copies);
    void dropCopies(const QString &key);
    QCoro::Task<std::optional<QByteArray>> fetch(QString url, QString *error);
    QImage decodeCounted(const ImageSource &source, const QByteArray *bytes, QString *error);

    // Work for the decode threads in order of priority, then of arrival. (The pool's own
    // priorities do not hold: a job handed to an idle thread is queued as the least urgent.)
    struct Job
    {
        int priority = 0;
        quint64 arrival = 0;
        std::function<void()> run;
    };
    template<typename T>
    QFuture<T> submit(int priority, std::function<T()> work);
    void runMostUrgentJob();

    QThreadPool _pool;
    QMutex _jobsMutex;
    std::vector<Job> _jobs; // a heap, most urgent on top
    quint64 _arrivals = 0;
    QPointer<QNetworkAccessManager> _network;
    QHash<QString, std::shared_ptr<AsyncCompleter<QImage>>> _inFlight;
    QHash<QString, std::shared_ptr<CopyOrders>> _orders;
    std::list<MadeCopy> _copies; // oldest first
    qint64 _copyBytes = 0;
    QSet<QString> _evictedInFlight;
    std::atomic<int> _decodes{0};
    std::atomic<int> _uiThreadDecodes{0};
    std::atomic<int> _copiesMade{0};
};
