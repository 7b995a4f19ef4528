/*
 * A forced update prompt drawn as a white rounded card. It shows a title, a version line, an
 * optional server note cut to fit, an error line, a browser button and a primary button. The
 * primary button passes the trimmed address to the opener; with no address it switches to the
 * failed phase with kNoAddressText. _rebuild sets the primary label, the error line and the
 * browser button's visibility from the phase, the message and the address, and has to run after
 * every phase change. Escape and Back are swallowed.
 */
#include "features/home/force_update_dialog.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/boxed_text.h"
#include "commons/ui/dialog_barrier.h"
#include "widgets/styled_dialog_styles.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The server note is cut to at most this many lines.
constexpr int kMessageMaxLines = 8;

// Plain text keeps server text from being read as markup, and the transparent background lets the
// card show through.
QLabel *textLabel(const QString &text, const QString &objectName, const QFont &font, const QString &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    return label;
}

} // namespace

ForceUpdateDialog::ForceUpdateDialog(QString versionMac, QString url, QString message, UrlOpener onOpenUrl, QWidget *parent)
    : QWidget(parent)
    , _versionMac(std::move(versionMac))
    , _url(std::move(url))
    , _message(std::move(message))
    , _onOpenUrl(std::move(onOpenUrl))
{
    setProperty(DialogBarrier::kKeepOnEscape, true);
    setObjectName(QStringLiteral("forceUpdateDialog"));
    // Strong focus lets the dialog take keyboard focus, so keyPressEvent receives Escape.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(320);
    setMaximumWidth(420);
    const QString fontType = SharedHelper::getString(QStringLiteral("fonttype"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(0);
    column->addWidget(textLabel(kTitle, QStringLiteral("forceUpdateTitle"), dialogFont(fontType, 17, QFont::DemiBold),
                                QStringLiteral("#1F1F1F"), this));
    column->addSpacing(14);
    column->addWidget(textLabel(QStringLiteral("检测到新版本 ") + _versionMac + QStringLiteral("，必须更新后才能继续使用。"),
                                QStringLiteral("forceUpdateText"), dialogFont(fontType, 14, QFont::Normal),
                                QStringLiteral("#333333"), this));
    if (!_message.trimmed().isEmpty()) {
        column->addSpacing(8);
        // The server's note, cut to what the dialog holds at its narrowest.
        const QFont noteFont = dialogFont(fontType, 13, QFont::Normal);
        const QMargins margins = column->contentsMargins();
        // At the minimum width this is 320 - 22 - 22 = 276 px.
        const int noteWidth = minimumWidth() - margins.left() - margins.right();
        column->addWidget(textLabel(boxedText(_message, noteFont, noteWidth, kMessageMaxLines),
                                    QStringLiteral("forceUpdateMessage"), noteFont, QStringLiteral("#666666"), this));
    }
    _error = textLabel(QString(), QStringLiteral("forceUpdateError"), dialogFont(fontType, 13, QFont::Normal),
                       QStringLiteral("#B3261E"), this);
    column->addSpacing(12);
    column->addWidget(_error);
    column->addSpacing(18);

    _browser = new QPushButton(kBrowserLabel, this);
    _browser->setObjectName(QStringLiteral("forceUpdateBrowser"));
    _browser->setAccessibleName(kBrowserLabel);
    _browser->setFont(styledDialogButtonTextStyle(fontType));
    _browser->setStyleSheet(styledDialogOutlinedButtonStyle());
    connect(_browser, &QPushButton::clicked, this, [this] {
        if (_onOpenUrl)
            _onOpenUrl(_url.trimmed());
    });
    column->addWidget(_browser);
    column->addSpacing(10);

    _primary = new QPushButton(kUpdateLabel, this);
    _primary->setObjectName(QStringLiteral("forceUpdatePrimary"));
    _primary->setFont(styledDialogButtonTextStyle(fontType));
    _primary->setStyleSheet(styledDialogFilledButtonStyle());
    connect(_primary, &QPushButton::clicked, this, &ForceUpdateDialog::_startUpdate);
    column->addWidget(_primary);
    // Sets the first state of the buttons and the error line before the dialog is shown.
    _rebuild();
}

void ForceUpdateDialog::_startUpdate()
{
    // An address that is only whitespace counts as no address.
    const QString address = _url.trimmed();
    if (!address.isEmpty()) {
        // With an address, the phase is left as it is; without an opener, nothing happens.
        if (_onOpenUrl)
            _onOpenUrl(address);
        return;
    }
    _phase = Phase::failed;
    _phaseMessage = kNoAddressText;
    _rebuild();
}

void ForceUpdateDialog::_rebuild()
{
    // Only Phase::failed changes the look: the primary button then reads as retry, and the error
    // and browser button may show.
    const bool failed = _phase == Phase::failed;
    _primary->setText(failed ? kRetryLabel : kUpdateLabel);
    _primary->setAccessibleName(_primary->text());
    _error->setText(_phaseMessage);
    _error->setVisible(failed && !_phaseMessage.isEmpty());
    _browser->setVisible(failed && !_url.trimmed().isEmpty());
}

// The prompt cannot be dismissed: Escape stops here instead of reaching the window.
void ForceUpdateDialog::keyPressEvent(QKeyEvent *event)
{
    // Accepting the key keeps it from reaching the parent.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        return;
    }
    // All other keys go to the default handling.
    QWidget::keyPressEvent(event);
}

void ForceUpdateDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The 14 px radius relies on antialiasing for smooth corners.
    card.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(card, Qt::white);
}
