#pragma once

#include "commons/event_bus.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class PicLookBackdrop;
class QVariantAnimation;

// The home carousel: the shop's home images from "-5_1images.dat", one at a time, switching
// every 5 seconds with a 1-second cross-fade, each scaled to cover the area from the top centre.
// Images are decoded off the UI thread for the device pixels the carousel covers, so a 2x
// screen shows every photo pixel; a frame of the fade only blends two ready images. What is shown
// is published, frame by frame during a fade, for the frosted chrome over it. A tap emits
// "homeMenuIndex" -1.
class SwiperPic final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSwitchIntervalMs = 5000;
    static constexpr int kFadeMs = 1000;
    static inline const QString kDataFileName = QStringLiteral("-5_1images.dat");

    explicit SwiperPic(QWidget *parent = nullptr);
    ~SwiperPic() override;

    // Shorter cycles for tests and the benchmark.
    void setTimings(int switchIntervalMs, int fadeMs);
    // Where the shown picture goes for the chrome over the carousel (null: nowhere).
    void publishTo(PicLookBackdrop *backdrop);

    int activeIndex() const { return _activeIndex; }
    QStringList images() const { return _images; }
    // The shown image is decoded and the fade, if any, has ended.
    bool isSettled() const;

Q_SIGNALS:
    void listChanged();
    void activeChanged(int index);
    // An image of the list finished decoding (tests and the benchmark wait on it).
    void imageDecoded(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class SwiperPicTestPeer;

    // Reloads the list from the file (also done at start and on a failed home request).
    QCoro::Task<> _loadImageHuan();
    // Reloads the list from a "homePage" payload, the same list of maps as the file.
    void _loadImage(const Json &list);
    // Moves to the next image, from the last back to the first.
    void _addActive();

    QCoro::Task<> _initApi();
    void _replaceList(const Json &list);
    void _startFade(int fromIndex);
    void _decodeMissing();
    void _decodeAnew();
    QCoro::Task<> _decode(QString name, QSize pixels, double ratio, int generation);
    QString _activeName() const;
    void _publish();

    QString _shopDir;
    QStringList _images;
    int _activeIndex = 0;
    QTimer _switchTimer;
    QVariantAnimation *_fade = nullptr;
    QString _fadingOut;
    double _fadeProgress = 1.0;
    int _fadeMs = kFadeMs;

    // A decoded image for the carousel's device pixels, and the small copy the chrome blurs.
    struct Decoded
    {
        QImage image;
        QImage small;
    };
    // Decoded images at the current size and ratio, by name; either changing starts a new
    // generation.
    QHash<QString, Decoded> _decoded;
    QSet<QString> _decoding;
    int _generation = 0;
    double _decodeRatio = 1.0;
    QTimer _resizeDebounce;

    EventBus::ListenerId _homePageListener = 0;
    EventBus::ListenerId _dioErrorListener = 0;
    bool _pressed = false;
    QPointer<PicLookBackdrop> _backdrop;
};
