/*
 * The body of the photo clean-up dialog as a three-state machine: ready, running and done. The
 * right button starts the clean-up when ready and closes the dialog when done. The clean-up runs
 * in runCleanup, apart from the widget, and reports back through a callback that holds a QPointer.
 * Every state change goes through _rebuild, which renders the message and the button label and
 * enabled state.
 */
#include "features/settings/delete_orphan_photos_dialog_body.h"

#include "sync/orphan_photo_cleaner.h"
#include "widgets/styled_dialog_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Gives the name shown in the finished message for each kind whose local data could not be read; a
// value outside the switch gives an empty string.
QString kindText(OrphanPhotoCleaner::Unjudged kind)
{
    switch (kind) {
    case OrphanPhotoCleaner::Unjudged::homeImages:
        return QStringLiteral("首页图片");
    case OrphanPhotoCleaner::Unjudged::aboutUs:
        return QStringLiteral("品牌介绍");
    case OrphanPhotoCleaner::Unjudged::xinpin:
        return QStringLiteral("新品");
    case OrphanPhotoCleaner::Unjudged::taocan:
        return QStringLiteral("价目表");
    case OrphanPhotoCleaner::Unjudged::film:
        return QStringLiteral("微电影");
    case OrphanPhotoCleaner::Unjudged::works:
        return QStringLiteral("作品");
    }
    return {};
}

// Runs the clean-up to its end, also after the dialog has gone: the caller hears of the end first,
// then the dialog shows it if it is still there.
QCoro::Task<> runCleanup(OrphanPhotoCleaner cleaner, std::function<void()> onDone,
                         std::function<void(const QStringList &)> finish)
{
    QCoro::Task<QList<OrphanPhotoCleaner::Unjudged>> run = cleaner.start();
    const QList<OrphanPhotoCleaner::Unjudged> unjudged = co_await run;
    // onDone comes before finish, so the caller hears of the end, and the cache page reloads, even
    // when the dialog has already gone.
    if (onDone)
        onDone();
    QStringList kinds;
    for (OrphanPhotoCleaner::Unjudged kind : unjudged)
        kinds.append(kindText(kind));
    finish(kinds);
}

} // namespace

DeleteOrphanPhotosDialogBody::DeleteOrphanPhotosDialogBody(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("deleteOrphanPhotosBody"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#deleteOrphanPhotosBody { background: white; }"));

    _messageLabel = new QLabel(this);
    _messageLabel->setObjectName(QStringLiteral("orphanPhotosMessage"));
    // Rich text so that the line height and <br> in _rebuild take effect.
    _messageLabel->setTextFormat(Qt::RichText);
    _messageLabel->setWordWrap(true);
    _messageLabel->setFont(dialogFont(_options.fontType, 14, QFont::Normal));
    _messageLabel->setStyleSheet(QStringLiteral("color: #1F1F1F; background: transparent;"));

    _closeButton = styledDialogButton(QStringLiteral("关闭"), QStringLiteral("orphanPhotosClose"), false, _options.fontType, this);
    _actionButton = styledDialogButton(QString(), QStringLiteral("orphanPhotosAction"), true, _options.fontType, this);
    connect(_closeButton, &QPushButton::clicked, this, [this] {
        if (_options.close)
            _options.close();
    });
    connect(_actionButton, &QPushButton::clicked, this, &DeleteOrphanPhotosDialogBody::_onRightPressed);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(_closeButton, 1);
    buttons->addWidget(_actionButton, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(18);
    column->addWidget(_messageLabel);
    column->addLayout(buttons);
    _rebuild();
}

void DeleteOrphanPhotosDialogBody::_onRightPressed()
{
    // Once done, the right button reads "完成" and only closes the dialog.
    if (_done) {
        if (_options.close)
            _options.close();
        return;
    }
    _start();
}

void DeleteOrphanPhotosDialogBody::_start()
{
    // A second start while one is running does nothing; the button is also disabled for that
    // state.
    if (_running)
        return;
    _running = true;
    _message = kRunningMessage;
    _rebuild();
    OrphanPhotoCleaner cleaner(_options.client);
    QPointer<DeleteOrphanPhotosDialogBody> self(this);
    // The cleaner is moved into the coroutine, so it lives for the whole run and not with this
    // widget.
    runCleanup(std::move(cleaner), _options.onDone, [self](const QStringList &unjudged) {
        if (self)
            self->_finish(unjudged);
    }); // not waited for: it outlives the dialog when the dialog is closed
}

void DeleteOrphanPhotosDialogBody::_finish(const QStringList &unjudged)
{
    _done = true;
    _message = kDoneMessage;
    // With two kinds "新品" and "作品" the message becomes "全部完成", a line break, then kUnjudgedNote
    // followed by "新品、作品".
    if (!unjudged.isEmpty())
        _message += QStringLiteral("\n") + kUnjudgedNote + unjudged.join(QStringLiteral("、"));
    _rebuild();
}

void DeleteOrphanPhotosDialogBody::_rebuild()
{
    // HTML-escaping comes first and \n is turned into <br> afterwards, so characters such as "<"
    // show literally while the line breaks survive.
    _messageLabel->setText(QStringLiteral("<div style=\"line-height:150%;\">%1</div>")
                               .arg(_message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    _messageLabel->setAccessibleName(_message);
    const QString action = _done ? QStringLiteral("完成") : QStringLiteral("开始检索/删除");
    _actionButton->setText(action);
    _actionButton->setAccessibleName(action);
    // Disabled only while running and not yet done; enabled both when ready and when done.
    _actionButton->setEnabled(!(_running && !_done));
}
