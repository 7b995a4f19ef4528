/*
 * Lays an overlay widget over the live content and repaints it as a 0…1 progress value advances.
 * On a key change, switchTo saves the image view's last pixmap, picture rect and content
 * transform, resets progress to 0 and starts a 320 ms animation. Each animation value goes through
 * setProgress, which stores it and repaints the overlay. When the animation finishes, progress is
 * set to 1, the saved pixmap is dropped and the overlay is hidden.
 */
#include "widgets/pic_look_cross_fade.h"

#include "widgets/image_view.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

// Paints over the live content: black that thins out (the incoming picture fading in over the
// page) and the outgoing picture on top of it.
class PicLookCrossFade::Overlay final : public QWidget
{
public:
    explicit Overlay(PicLookCrossFade *fade) : QWidget(fade), _fade(fade)
    {
        setObjectName(QStringLiteral("picLookCrossFadeOverlay"));
        // Clicks pass through to the live content beneath while a fade runs.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const double t = _fade->_t;
        // Example at t = 0.5: incoming is 0.875, so the black alpha is 32, and outgoing is
        // InCubic(0.5) = 0.125 opacity.
        const double incoming = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        const double outgoing = QEasingCurve(QEasingCurve::InCubic).valueForProgress(1.0 - t);
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * (1.0 - incoming))));
        if (_fade->_outgoing.isNull() || outgoing <= 0)
            return;
        painter.setOpacity(outgoing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The saved transform places the old picture exactly where the image view last drew it.
        painter.setTransform(_fade->_outgoingTransform);
        painter.drawPixmap(_fade->_outgoingRect, _fade->_outgoing, QRectF(_fade->_outgoing.rect()));
    }

private:
    PicLookCrossFade *_fade;
};

PicLookCrossFade::PicLookCrossFade(QWidget *content, ImageView *image, QWidget *parent)
    : QWidget(parent), _content(content), _image(image), _overlay(new Overlay(this)),
      _animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("picLookCrossFade"));
    _content->setParent(this);
    // The content was just reparented here, so the overlay is raised to stay stacked above it.
    _overlay->raise();
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(kDurationMs);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { setProgress(value.toDouble()); });
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        setProgress(1.0);
        // Releases the full-size pixmap so it is not held between fades.
        _outgoing = QPixmap();
        _overlay->hide();
    });
}

void PicLookCrossFade::switchTo(const QString &key)
{
    // An unchanged key starts nothing, and a fade already running carries on.
    if (key == _key)
        return;
    const bool hadKey = !_key.isNull();
    _key = key;
    if (!hadKey)
        return; // the first picture simply appears
    // A fade in progress hands over what it shows now: the picture drawn last.
    if (_image && _image->hasImage() && _content->isVisible()) {
        _outgoing = _image->pixmap();
        _outgoingRect = _image->pictureRect();
        _outgoingTransform = _image->contentTransform();
    } else {
        _outgoing = QPixmap();
    }
    // Stopping first makes a running fade restart from 0 instead of finishing its old run.
    _animation->stop();
    _t = 0.0;
    _overlay->setGeometry(rect());
    _overlay->show();
    _overlay->raise();
    _overlay->update();
    _animation->start();
}

bool PicLookCrossFade::isFading() const
{
    return _animation->state() == QAbstractAnimation::Running;
}

void PicLookCrossFade::setProgress(double t)
{
    _t = t;
    _overlay->update();
}

void PicLookCrossFade::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Content and overlay both track this widget's full rect, so the overlay covers the content
    // exactly.
    _content->setGeometry(rect());
    _overlay->setGeometry(rect());
}
