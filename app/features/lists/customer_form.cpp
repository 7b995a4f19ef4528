/*
 * A dialog form for entering a customer's phone and name. When the phone field loses focus, a
 * number of exactly kPhoneLength digits is looked up through _requests.checkphone; a member found
 * fills in the name and marks the phone as existing. _refresh redraws the trailing icon, the
 * border and the note from the _checking, _phoneError and _exists flags. Confirm checks both
 * fields, then updates the found customer or saves a new one, makes it current through
 * CustomerContext, reports a click and closes through the DialogRoute.
 */
#include "features/lists/customer_form.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/dialog_route.h"
#include "provider/customer_context.h"
#include "features/talk/talk_events.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kPhoneError = QStringLiteral("用户电话输入错误");
const QString kExists = QStringLiteral("用户信息存在");

// The small marks at the phone field's right end, drawn so they stay sharp at any scale.
QIcon suffixIcon(const QString &kind)
{
    constexpr int side = 18;
    // 36x36 pixels at ratio 2 make an 18-pixel logical icon drawn at double resolution.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(2, 2, side - 4, side - 4);
    if (kind == QLatin1String("checking")) {
        p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 2, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree: starting at 12 o'clock, -270 sweeps three quarters
        // clockwise, leaving an open arc.
        p.drawArc(box, 90 * 16, -270 * 16);
    } else if (kind == QLatin1String("exists")) {
        p.setPen(QPen(QColor(0x2E, 0x7D, 0x32), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4, 9.5), QPointF(7.5, 13), QPointF(14, 5.5)}));
    } else {
        const bool error = kind == QLatin1String("error");
        p.setPen(Qt::NoPen);
        p.setBrush(error ? QColor(0xE5, 0x39, 0x35) : QColor(0xB0, 0xB0, 0xB0));
        p.drawEllipse(box);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        if (error) {
            p.drawLine(QPointF(9, 5.5), QPointF(9, 10));
            p.drawPoint(QPointF(9, 12.8));
        } else {
            p.drawPoint(QPointF(9, 5.6));
            p.drawLine(QPointF(9, 8.5), QPointF(9, 12.5));
        }
    }
    return QIcon(pixmap);
}

QLabel *caption(const QString &text, const QString &fontType, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(dialogFont(fontType, 14, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    return label;
}

} // namespace

CustomerForm::CustomerForm(QWidget *parent)
    : QWidget(parent)
    , _requests(this)
{
    setObjectName(QStringLiteral("CustomerForm"));
    _route = new DialogRoute(this);
    // Once the route closes, _open is false and _toast shows nothing.
    connect(_route, &DialogRoute::closed, this, [this] { _open = false; });
    _fonttype = SharedHelper::getString(QStringLiteral("fonttype"));

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("customerFormBody"));
    _phone = new QLineEdit(body);
    _phone->setObjectName(QStringLiteral("customerFormPhone"));
    _phone->setAccessibleName(QStringLiteral("客户电话"));
    styledDialogInputDecoration(_phone, QStringLiteral("请输入客户电话"));
    _phone->setMaxLength(kPhoneLength);
    // The validator admits only digits; with the max length the text holds at most kPhoneLength of
    // them.
    _phone->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), _phone));
    // The filter validates and looks up the phone when it loses focus.
    _phone->installEventFilter(this);
    // The trailing action starts without an icon; _refresh sets it and its visibility.
    _suffix = _phone->addAction(QIcon(), QLineEdit::TrailingPosition);
    _phoneNote = new QLabel(body);
    _phoneNote->setObjectName(QStringLiteral("customerFormPhoneNote"));
    _phoneNote->setFont(dialogFont(_fonttype, 12, QFont::Normal));
    _name = new QLineEdit(body);
    _name->setObjectName(QStringLiteral("customerFormName"));
    _name->setAccessibleName(QStringLiteral("客户姓名"));
    styledDialogInputDecoration(_name, QStringLiteral("请输入客户姓名"));
    QPushButton *cancel = styledDialogButton(QStringLiteral("取消"), QStringLiteral("customerFormCancel"), false, _fonttype, body);
    QPushButton *confirm = styledDialogButton(QStringLiteral("确定"), QStringLiteral("customerFormConfirm"), true, _fonttype, body);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(8);
    column->addWidget(caption(QStringLiteral("客户电话"), _fonttype, body));
    column->addWidget(_phone);
    column->addWidget(_phoneNote);
    column->addSpacing(6);
    column->addWidget(caption(QStringLiteral("客户姓名"), _fonttype, body));
    column->addWidget(_name);
    column->addSpacing(12);
    column->addLayout(buttons);

    StyledDialogShell::fill(this, {.title = QStringLiteral("录入客户信息"),
                                   .child = body,
                                   .onClose = [this] { close(); },
                                   .footer = nullptr,
                                   .maxWidth = 420,
                                   .minWidth = 360,
                                   .maxHeight = std::nullopt,
                                   .fontType = _fonttype});

    connect(_phone, &QLineEdit::textChanged, this, &CustomerForm::_refresh);
    connect(_phone, &QLineEdit::returnPressed, _name, [this] { _name->setFocus(Qt::TabFocusReason); });
    connect(cancel, &QPushButton::clicked, this, &CustomerForm::close);
    connect(confirm, &QPushButton::clicked, this, [this] {
        auto saving = _saveCustomerInfo();
        Q_UNUSED(saving)
    });
    // Focus is set on the next event-loop pass, once the dialog is up; the QPointer covers a field
    // destroyed before then.
    QTimer::singleShot(0, _phone, [phone = QPointer<QLineEdit>(_phone)] {
        if (phone)
            phone->setFocus(Qt::OtherFocusReason);
    });
    // With empty text the kind is "none", so the suffix and the note start hidden.
    _refresh();
}

void CustomerForm::close() { _route->close(); }

bool CustomerForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _phone && event->type() == QEvent::FocusOut)
        _validateAndCheckPhone();
    // The event is passed on, so the field still handles its focus-out.
    return QWidget::eventFilter(watched, event);
}

void CustomerForm::_validateAndCheckPhone()
{
    const QString text = _phone->text();
    // Empty text clears every flag; exactly kPhoneLength digits starts a lookup; any other length
    // is an error, so 5 digits shows the red border and note.
    if (text.isEmpty()) {
        _phoneError = _exists = _checking = false;
    } else if (text.size() == kPhoneLength) {
        _phoneError = false;
        auto lookup = _checkPhoneExists(text);
        Q_UNUSED(lookup)
    } else {
        _phoneError = true;
        _exists = _checking = false;
    }
    _refresh();
}

QCoro::Task<> CustomerForm::_checkPhoneExists(QString phone)
{
    QPointer<CustomerForm> self(this);
    if (phone.isEmpty()) {
        _exists = _checking = false;
        _refresh();
        co_return;
    }
    _checking = true;
    // _lookupPhone marks the newest lookup, so only its reply clears _checking.
    _lookupPhone = phone;
    _refresh();
    QCoro::Task<QingdanResult> asking = _requests.checkphone(phone);
    const QingdanResult result = co_await std::move(asking);
    if (!self)
        co_return;
    const bool newest = _lookupPhone == phone;
    // A reply for a phone that is no longer typed says nothing about the customer in front of us.
    if (_phone->text() != phone) {
        if (newest) {
            _checking = false;
            _refresh();
        }
        co_return;
    }
    // A failed request is handled as not found, which also clears the name field.
    const std::optional<Json> member = result.ok() ? result.object("member") : std::nullopt;
    if (member) {
        _exists = true;
        _foundPhone = phone;
        _name->setText(QingdanResult::textOf(*member, "name"));
    } else {
        _exists = false;
        _foundPhone.clear();
        _name->clear();
    }
    // An older reply that still matches the text updates the flags but leaves _checking to the
    // newest lookup.
    if (newest)
        _checking = false;
    _refresh();
}

QCoro::Task<> CustomerForm::_saveCustomerInfo()
{
    QPointer<CustomerForm> self(this);
    const QString phone = _phone->text().trimmed();
    const QString name = _name->text().trimmed();
    if (phone.isEmpty() && name.isEmpty()) {
        _toast(QStringLiteral("请输入客户电话和客户姓名"));
        co_return;
    }
    if (phone.isEmpty()) {
        _toast(QStringLiteral("请输入客户电话"));
        co_return;
    }
    if (name.isEmpty()) {
        _toast(QStringLiteral("请输入客户姓名"));
        co_return;
    }

    // The update path only for the phone the lookup found: another phone is a new customer, or
    // the old customer would be renamed after the new phone.
    if (_exists && phone == _foundPhone) {
        CustomerContext::storeCurrent(name, phone, phone);
        QCoro::Task<QingdanResult> updating = _requests.updatecustomer(phone, name);
        co_await std::move(updating);
        if (!self)
            co_return;
        _finishSave(name, phone);
        close();
        co_return;
    }

    QCoro::Task<QingdanResult> saving = _requests.savecustomer(phone, name);
    const QingdanResult result = co_await std::move(saving);
    // A failed outcome closes the form; any other result that is not ok leaves it open with what
    // was typed.
    if (result.outcome() == QingdanResult::Outcome::failed) {
        if (self)
            self->close();
        co_return;
    }
    if (!result.ok())
        co_return;
    // The server has the customer now, so it becomes the current one even when the form was
    // closed meanwhile; only what touches the form waits for it.
    const std::optional<Json> member = result.object("member");
    // Without a member in the reply the id is stored empty.
    CustomerContext::storeCurrent(name, phone, member ? QingdanResult::textOf(*member, "id") : QString());
    if (!self)
        co_return;
    _finishSave(name, phone);
    close();
}

void CustomerForm::_finishSave(const QString &name, const QString &phone)
{
    CustomerContext::showCurrentName(name);
    TalkEvents::click(QStringLiteral("录入客户信息"), phone, QStringLiteral("customer"), Json::object(),
                      QStringLiteral("首页"));
}

void CustomerForm::_toast(const QString &text)
{
    // Toasts go only to an open form, so a save finishing after close shows nothing.
    if (_open)
        AppToast::show(text, this, kToastMs);
}

QString CustomerForm::_phoneSuffixKind() const
{
    // Precedence: checking first, then empty text, then error, then exists, otherwise info.
    if (_checking)
        return QStringLiteral("checking");
    if (_phone->text().isEmpty())
        return QStringLiteral("none");
    if (_phoneError)
        return QStringLiteral("error");
    if (_exists)
        return QStringLiteral("exists");
    return QStringLiteral("info");
}

void CustomerForm::_refresh()
{
    const QString kind = _phoneSuffixKind();
    // The icon is rebuilt only when the kind changes, not on every keystroke.
    if (kind != _suffixKind) {
        _suffixKind = kind;
        _suffix->setIcon(kind == QLatin1String("none") ? QIcon() : suffixIcon(kind));
        _suffix->setVisible(kind != QLatin1String("none"));
    }
    const bool typed = !_phone->text().isEmpty();
    const bool redBorder = _phoneError && typed;
    // The errorBorder property records which style is applied, so the stylesheet is replaced only
    // when the error state flips.
    if (_phone->property("errorBorder").toBool() != redBorder) {
        _phone->setProperty("errorBorder", redBorder);
        if (redBorder)
            _phone->setStyleSheet(QStringLiteral(
                "QLineEdit { background: white; font-size: 14px; padding: 8px 12px; border-radius: 10px;"
                " border: 1.5px solid #E53935; }"
                "QLineEdit:focus { border: 1.5px solid #E53935; }"));
        else
            styledDialogInputDecoration(_phone, QStringLiteral("请输入客户电话"));
    }
    QString note;
    QString colour;
    // The note shows only with text typed: red for an error, green for an existing customer,
    // hidden otherwise.
    if (typed && _phoneError) {
        note = kPhoneError;
        colour = QStringLiteral("#E53935");
    } else if (typed && _exists) {
        note = kExists;
        colour = QStringLiteral("#2E7D32");
    }
    _phoneNote->setText(note);
    _phoneNote->setAccessibleName(note);
    _phoneNote->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    _phoneNote->setVisible(!note.isEmpty());
}
