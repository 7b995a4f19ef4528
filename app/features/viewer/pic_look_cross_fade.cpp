#include "features/viewer/pic_look_cross_fade.h"

#include "widgets/image_view.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

// Paints over the live content: black that thins out (the incoming picture fading in over the
// page) and the outgoing picture on top of it.
class PicLookCrossFade::Overlay final : public QWidget
{
public:
    explicit Overlay(PicLookCrossFade *fade) : QWidget(fade), _fade(fade)
    {
        setObjectName(QStringLiteral("picLookCrossFadeOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const double t = _fade->_t;
        const double incoming = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        const double outgoing = QEasingCurve(QEasingCurve::InCubic).valueForProgress(1.0 - t);
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * (1.0 - incoming))));
        if (_fade->_outgoing.isNull() || outgoing <= 0)
            return;
        painter.setOpacity(outgoing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(_fade->_outgoingTransform);
        painter.drawPixmap(_fade->_outgoingRect, _fade->_outgoing, QRectF(_fade->_outgoing.rect()));
    }

private:
    PicLookCrossFade *_fade;
};

PicLookCrossFade::PicLookCrossFade(QWidget *content, ImageView *image, QWidget *parent)
    : QWidget(parent), _content(content), _image(image), _overlay(new Overlay(this)),
      _animation(new QVariantAnimation(this)), _readyWait(new QTimer(this))
{
    setObjectName(QStringLiteral("picLookCrossFade"));
    _content->setParent(this);
    _overlay->raise();
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(kDurationMs);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { setProgress(value.toDouble()); });
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        setProgress(1.0);
        _outgoing = QPixmap();
        _overlay->hide();
    });
    _readyWait->setSingleShot(true);
    _readyWait->setInterval(kReadyWaitMs);
    connect(_readyWait, &QTimer::timeout, this, [this] {
        // A picture slow to come still fades in; content that was hidden meanwhile gets none.
        if (_content->isVisible()) {
            begin();
        } else {
            _waiting = false;
            _outgoing = QPixmap();
        }
    });
    if (_image)
        connect(_image, &ImageView::imageReady, this, [this] {
            if (_waiting)
                begin();
        });
}

void PicLookCrossFade::switchTo(const QString &key, const std::function<void()> &change)
{
    if (key == _key) {
        change();
        return;
    }
    const bool hadKey = !_key.isNull();
    _key = key;
    if (!hadKey) {
        change(); // the first picture simply appears
        return;
    }
    // A fade in progress hands over what it shows now: the picture drawn last.
    if (_image && _image->hasImage() && _content->isVisible()) {
        _outgoing = _image->pixmap();
        _outgoingRect = _image->pictureRect();
        _outgoingTransform = _image->contentTransform();
    } else {
        _outgoing = QPixmap();
    }
    _animation->stop();
    _t = 0.0;
    change();
    // While the image decodes it still draws the outgoing picture: the overlay would only paint
    // that picture again, frame after frame, beside the decoder.
    if (_image && _image->state() == ImageView::State::loading && _content->isVisible()) {
        _overlay->hide();
        _waiting = true;
        _readyWait->start();
        return;
    }
    begin();
}

void PicLookCrossFade::begin()
{
    // Panned or zoomed while the picture decoded: the outgoing one is where the content is now.
    if (_waiting && _image)
        _outgoingTransform = _image->contentTransform();
    _waiting = false;
    _readyWait->stop();
    setProgress(0.0);
    _overlay->setGeometry(rect());
    _overlay->show();
    _overlay->raise();
    _overlay->update();
    _animation->start();
}

bool PicLookCrossFade::isFading() const
{
    return _waiting || _animation->state() == QAbstractAnimation::Running;
}

void PicLookCrossFade::setProgress(double t)
{
    _t = t;
    // At the start the black is solid and covers everything beneath: nothing under it is drawn.
    _overlay->setAttribute(Qt::WA_OpaquePaintEvent, t <= 0.0);
    _overlay->update();
}

void PicLookCrossFade::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _content->setGeometry(rect());
    _overlay->setGeometry(rect());
}
