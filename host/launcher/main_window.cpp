#include "main_window.h"

#include "features/signin/sign_in_splash_look.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace {

// The window's size where the designed one runs past the room: as large as the room allows at
// the same proportions, in whole pixels (the side that limits is taken as it is).
QSize fittedSize(const QSize &room)
{
    constexpr qint64 width = MainWindow::defaultWidth;
    constexpr qint64 height = MainWindow::defaultHeight;
    const qint64 w = std::max(1, room.width());
    const qint64 h = std::max(1, room.height());
    return w * height <= h * width ? QSize(int(w), std::max(1, int(w * height / width)))
                                   : QSize(std::max(1, int(h * width / height)), int(h));
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("星屿"));
    resize(defaultWidth, defaultHeight);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_placed)
        return;
    _placed = true;
    _fitScreen();
}

// On its first showing the window and its frame fit the free area of the screen it opens on (a
// small laptop panel, or a large scale factor, would otherwise leave the sign-in form and Home's
// buttons beyond the edges), centred there; where the designed size fits, the window system
// places it as before.
void MainWindow::_fitScreen()
{
    const QWindow *handle = windowHandle();
    const QScreen *opensOn = handle && handle->screen() ? handle->screen() : screen();
    if (!opensOn || isFullScreen() || isMaximized())
        return;
    const QRect available = opensOn->availableGeometry();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    const QSize room = available.marginsRemoved(frame).size();
    if (room.width() >= defaultWidth && room.height() >= defaultHeight)
        return;
    const QSize size = fittedSize(room);
    const QSize withFrame = size.grownBy(frame);
    resize(size);
    // A window's position is its frame's.
    move(available.topLeft() + QPoint((available.width() - withFrame.width()) / 2, (available.height() - withFrame.height()) / 2));
}

void MainWindow::paintEvent(QPaintEvent *)
{
    // Once the library's screens are in, they cover the window.
    if (findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    QPainter painter(this);
    _paintSplash(painter);
}

// The sign-in screen's splash as its layout places it: logo, slogan and the spinner's room,
// one column centred in the window.
void MainWindow::_paintSplash(QPainter &painter)
{
    namespace Look = SignInSplashLook;
    QLinearGradient backdrop(0, 0, 0, height());
    backdrop.setColorAt(0, Look::backdropTop());
    backdrop.setColorAt(1, Look::backdropBottom());
    painter.fillRect(rect(), backdrop);

    const qreal ratio = devicePixelRatioF();
    if (_logo.isNull() || !qFuzzyCompare(_logo.devicePixelRatio(), ratio)) {
        const QPixmap source(QStringLiteral(":/first_frame/logo.png"));
        if (!source.isNull()) {
            _logo = source.scaledToWidth(qRound(Look::logoWidth * ratio), Qt::SmoothTransformation);
            _logo.setDevicePixelRatio(ratio);
        }
    }
    QFont font = this->font();
    font.setPixelSize(Look::sloganPixelSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, Look::sloganLetterSpacing);
    const QFontMetrics metrics(font);
    const int logoHeight = _logo.isNull() ? Look::logoWidth : qRound(_logo.height() / ratio);
    const int column = logoHeight + Look::columnSpacing + metrics.height() + Look::columnSpacing + Look::spinnerSize;
    int y = (height() - column) / 2;
    if (!_logo.isNull())
        painter.drawPixmap((width() - Look::logoWidth) / 2, y, _logo);
    y += logoHeight + Look::columnSpacing;
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, y, width(), metrics.height()), Qt::AlignCenter, Look::slogan());
}
