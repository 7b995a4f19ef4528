#include "main_window.h"

#include "features/signin/sign_in_splash_look.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("星屿"));
    resize(defaultWidth, defaultHeight);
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
