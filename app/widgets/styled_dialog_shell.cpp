/*
 * Builds the rounded card that frames a modal dialog: a white title bar with an accent, a
 * plain-text title and a close button, a white body holding the child, and an optional footer, all
 * over a painted card with a drop shadow. Width limits come from the options. The height limit is
 * recomputed on show and on reparenting, from maxHeight or from 85 % of the host window's height.
 * The close button and Escape share onCloseClicked, which runs the caller's onClose or otherwise
 * takes the dialog's route off its Navigator.
 */
#include "widgets/styled_dialog_shell.h"

#include "commons/ui/dialog_barrier.h"
#include "commons/ui/navigator.h"
#include "widgets/styled_dialog_styles.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr double defaultHeightShare = 0.85;
constexpr int cardRadius = 14;

QIcon roundedCloseIcon(int side)
{
    // The pixmap has twice the icon's pixels at device pixel ratio 2, so the painter works in
    // logical units from 0 to side. Example: side 22 gives a 44 px pixmap, a 2 px stroke and lines
    // from 6.16 to 15.84.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x75, 0x75, 0x75), side / 11.0, Qt::SolidLine, Qt::RoundCap));
    const qreal a = side * 0.28, b = side * 0.72;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
    return QIcon(pixmap);
}

QWidget *titleBar(const QString &title, const QString &fontType, QLabel **titleLabel, QToolButton **closeButton, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("styledDialogTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    // The top corners use the card's 14 px radius, so the white bar stays inside the card's
    // rounded edge.
    bar->setStyleSheet(QStringLiteral("#styledDialogTitleBar { background: white; border-bottom: 1px solid #EEEEEE;"
                                      " border-top-left-radius: 14px; border-top-right-radius: 14px; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 12, 10, 12);
    row->setSpacing(10);

    auto *accent = new QWidget(bar);
    accent->setFixedSize(3, 18);
    accent->setAttribute(Qt::WA_StyledBackground, true);
    accent->setStyleSheet(QStringLiteral("background: #1F1F1F; border-radius: 1px;"));
    row->addWidget(accent, 0, Qt::AlignVCenter);

    auto *label = new QLabel(title, bar);
    label->setObjectName(QStringLiteral("styledDialogTitle"));
    label->setTextFormat(Qt::PlainText);
    QFont font = dialogFont(fontType, 17, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.35);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #1F1F1F;"));
    row->addWidget(label, 1);

    auto *close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("styledDialogCloseButton"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setIcon(roundedCloseIcon(22));
    close->setIconSize(QSize(22, 22));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    row->addWidget(close, 0, Qt::AlignVCenter);

    *titleLabel = label;
    *closeButton = close;
    // The label and the button go back through the out-parameters, which the constructor keeps as
    // _title and _close.
    return bar;
}

} // namespace

StyledDialogShell::StyledDialogShell(Options options, QWidget *parent)
    : QWidget(parent)
    , _options(std::move(options))
    , _child(_options.child)
    , _footer(_options.footer)
{
    setObjectName(QStringLiteral("styledDialogShell"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // titleBar fills _title and _close here, so it must run before the close button is connected
    // and possibly hidden below.
    column->addWidget(titleBar(_options.title, _options.fontType, &_title, &_close, this));

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("styledDialogBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    // Without a footer the body is the bottom of the card and rounds its own bottom corners; with
    // a footer below it, the body stays square.
    body->setStyleSheet(_footer ? QStringLiteral("#styledDialogBody { background: white; }")
                                : QStringLiteral("#styledDialogBody { background: white; border-bottom-left-radius: 14px;"
                                                 " border-bottom-right-radius: 14px; }"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    if (_child)
        bodyLayout->addWidget(_child);
    column->addWidget(body, 1);
    if (_footer)
        column->addWidget(_footer);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    connect(_close, &QToolButton::clicked, this, &StyledDialogShell::onCloseClicked);
    if (!_options.closeButton)
        _close->hide();
    applySizeLimits();
}

StyledDialogShell *StyledDialogShell::fill(QWidget *host, Options options)
{
    // The bounds are read before options is moved into the shell. Ceil and floor keep the host
    // inside them, so 319.5 gives a 320 px minimum and 420.7 a 420 px maximum.
    const int minWidth = int(std::ceil(options.minWidth));
    const int maxWidth = int(std::floor(options.maxWidth));
    auto *shell = new StyledDialogShell(std::move(options), host);
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    host->setMinimumWidth(minWidth);
    host->setMaximumWidth(maxWidth);
    return shell;
}

QString StyledDialogShell::title() const { return _title->text(); }

int StyledDialogShell::effectiveMaxHeight(int windowHeight) const
{
    // A given maxHeight wins; otherwise a 700 px window gives floor(595.0) = 595.
    if (_options.maxHeight)
        return int(std::floor(*_options.maxHeight));
    return int(std::floor(windowHeight * defaultHeightShare));
}

void StyledDialogShell::applySizeLimits()
{
    setMinimumWidth(int(std::ceil(_options.minWidth)));
    setMaximumWidth(int(std::floor(_options.maxWidth)));
    // A shell that is its own top-level window has no host, so the height counts as 0. A maximum
    // height is then set only when maxHeight was given, never a limit of 0.
    const QWidget *host = window() == this ? nullptr : window();
    const int windowHeight = host ? host->height() : 0;
    if (_options.maxHeight || windowHeight > 0)
        setMaximumHeight(effectiveMaxHeight(windowHeight));
}

bool StyledDialogShell::event(QEvent *event)
{
    // The window can change when the shell is shown or reparented, so the limits are recomputed at
    // those points.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        applySizeLimits();
    // Escape does what the close button does, and nothing while that button is hidden or off.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        if (!property(DialogBarrier::kKeepOnEscape).toBool() && _close && _close->isVisibleTo(this) && _close->isEnabled())
            onCloseClicked();
        // The key is consumed even when nothing closes, so Escape never passes on to the widgets
        // behind the shell.
        return true;
    }
    return QWidget::event(event);
}

void StyledDialogShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF7, 0xF8, 0xFA));
    // Paints the card's fill and rounded outline, over which the white title bar and body are
    // laid.
    p.drawRoundedRect(QRectF(rect()), cardRadius, cardRadius);
}

void StyledDialogShell::onCloseClicked()
{
    if (_options.onClose) {
        _options.onClose();
        return;
    }
    Navigator *navigator = Navigator::of(this);
    Route *route = Navigator::routeOf(this);
    // Without a navigator or a route, the click does nothing.
    if (!navigator || !route)
        return;
    // A route that is not on top is removed in place, so the routes above it stay; only the
    // current route is popped.
    if (route->isCurrent())
        navigator->pop();
    else
        navigator->removeRoute(route);
}
