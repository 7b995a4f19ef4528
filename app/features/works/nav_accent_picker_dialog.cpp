/*
 * Runs the accent colour picker as an overlay over the host window: open creates the dialog with a
 * completion callback and suspends until finish reports a colour or nullopt. The state lives in
 * _hsv; the saturation-value plane, the hue slider and the hex field each write into it, and the
 * others are refreshed from it, with the slider's signals blocked wherever the dialog sets its
 * value itself. The slider is painted and driven by the pointer through eventFilter, which also
 * keeps the overlay sized to the window. finish runs once, schedules deletion and takes a
 * confirmed colour from the field's text.
 */
#include "features/works/nav_accent_picker_dialog.h"

#include "commons/async_completer.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/hue_strip_painter.h"
#include "features/works/sv_plane_control.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

void dropFocus()
{
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
}

QPushButton *textButton(const QString &text, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QCoro::Task<std::optional<QColor>> NavAccentPickerDialog::open(QWidget *host, QColor start)
{
    auto completer = AsyncCompleter<std::optional<QColor>>::create();
    // The callback only forwards to the completer; the coroutine resumes with whatever finish
    // passes: nullopt for cancel or a click outside the card, or the field's colour for confirm.
    auto *dialog = new NavAccentPickerDialog(start, [completer](std::optional<QColor> result) {
        completer->complete(result);
    }, host->window());
    dialog->show();
    dialog->raise();
    const std::optional<QColor> result = co_await completer->wait();
    co_return result;
}

NavAccentPickerDialog::NavAccentPickerDialog(QColor start, std::function<void(std::optional<QColor>)> onDone,
                                             QWidget *window)
    : QWidget(window), _hsv(hsvOf(start)), _onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("navAccentPickerDialog"));
    // The overlay covers the whole window and follows its later resizes through eventFilter.
    setGeometry(window->rect());
    window->installEventFilter(this);

    _card = new QFrame(this);
    _card->setObjectName(QStringLiteral("navAccentPickerCard"));
    _card->setStyleSheet(QStringLiteral("#navAccentPickerCard { background: white; border-radius: 12px; }"
                                        "QLabel { color: #222; }"));
    _card->setFixedWidth(320);
    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("选择导航主题色"), _card);
    title->setObjectName(QStringLiteral("navAccentPickerTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    auto *pickers = new QHBoxLayout();
    pickers->setSpacing(10);
    pickers->addStretch();
    _plane = new SvPlaneControl(_card);
    _plane->setObjectName(QStringLiteral("navAccentSvPlane"));
    _plane->setAccessibleName(QStringLiteral("饱和度与明度"));
    _plane->setFixedSize(kPlaneWidth, kPlaneHeight);
    _plane->setHue(_hsv.hue);
    _plane->setSv(_hsv.saturation, _hsv.value);
    connect(_plane, &SvPlaneControl::picked, this, &NavAccentPickerDialog::onSvPicked);
    // The strip is a slider of whole degrees, hue 0 at the top; its painting and its pointer
    // handling are this dialog's, its keys and its place in the accessibility tree the slider's.
    _strip = new QSlider(Qt::Vertical, _card);
    _strip->setObjectName(QStringLiteral("navAccentHueStrip"));
    _strip->setAccessibleName(QStringLiteral("色相"));
    _strip->setFixedSize(kStripWidth, kPlaneHeight);
    // Range 0..360 with inverted appearance puts 0 at the top, and inverted controls make the
    // arrow keys move the marker the way they point.
    _strip->setRange(0, 360);
    _strip->setSingleStep(1);
    _strip->setPageStep(30);
    _strip->setInvertedAppearance(true);
    _strip->setInvertedControls(true);
    _strip->setFocusPolicy(Qt::StrongFocus);
    _strip->setValue(int(std::lround(_hsv.hue)));
    // The filter takes over the slider's painting and mouse input; see eventFilter.
    _strip->installEventFilter(this);
    connect(_strip, &QSlider::valueChanged, this, &NavAccentPickerDialog::onHueChanged);
    pickers->addWidget(_plane);
    pickers->addWidget(_strip);
    pickers->addStretch();
    column->addLayout(pickers);

    auto *row = new QHBoxLayout();
    _hexCtrl = new QLineEdit(_card);
    _hexCtrl->setObjectName(QStringLiteral("navAccentHexField"));
    _hexCtrl->setAccessibleName(QStringLiteral("十六进制颜色"));
    _hexCtrl->setPlaceholderText(QStringLiteral("#ffffff"));
    row->addWidget(_hexCtrl, 1);
    QPushButton *clear = textButton(QStringLiteral("清空"), "navAccentClear", _card);
    clear->setFlat(true);
    QPushButton *confirm = textButton(QStringLiteral("确定"), "navAccentConfirm", _card);
    row->addWidget(clear);
    row->addWidget(confirm);
    column->addLayout(row);

    auto *footer = new QHBoxLayout();
    footer->addStretch();
    QPushButton *cancel = textButton(QStringLiteral("取消"), "navAccentCancel", _card);
    cancel->setFlat(true);
    footer->addWidget(cancel);
    column->addLayout(footer);

    // The field starts from the HSV round trip of the start colour, in normalised form.
    _hexCtrl->setText(ArtWorkLayoutSettings::normalizedHexFromColor(color()));
    connect(_hexCtrl, &QLineEdit::returnPressed, this, [this] { commitHexFromField(); });
    connect(clear, &QPushButton::clicked, this, [this] {
        // Clear writes the field directly rather than through syncHexField, which would skip the
        // write while the field has focus.
        _hsv = Hsv{0, 0, 1};
        _hexCtrl->setText(QStringLiteral("#ffffff"));
        _hexCtrl->setCursorPosition(_hexCtrl->text().size());
        showHsv();
    });
    connect(confirm, &QPushButton::clicked, this, [this] {
        dropFocus();
        commitHexFromField();
        // finish reads the field again, so the confirmed colour is the field's text.
        finish(color());
    });
    connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });

    _card->adjustSize();
    // The card may use at most 90 % of the window height, and at least 1.
    const int maxHeight = int(window->height() * 0.9);
    _card->setMaximumHeight(std::max(1, maxHeight));
    // Centred, with the top clamped at 0 so that a tall card is not pushed above the window.
    _card->move((width() - _card->width()) / 2, std::max(0, (height() - _card->height()) / 2));
}

QColor NavAccentPickerDialog::colorOf(Hsv hsv)
{
    // Clamping then taking fmod maps 360 to 0, the same red; saturation and value are clamped to
    // 0..1.
    const double hue = std::fmod(std::clamp(hsv.hue, 0.0, 360.0), 360.0);
    return QColor::fromHsvF(float(hue / 360.0), float(std::clamp(hsv.saturation, 0.0, 1.0)),
                            float(std::clamp(hsv.value, 0.0, 1.0)))
        .toRgb();
}

NavAccentPickerDialog::Hsv NavAccentPickerDialog::hsvOf(const QColor &color)
{
    const QColor hsv = color.toHsv();
    // Qt reports hue −1 for achromatic colours, such as greys and white; those map to 0.
    const double hue = hsv.hsvHueF() < 0 ? 0.0 : hsv.hsvHueF() * 360.0;
    return Hsv{hue, hsv.hsvSaturationF(), hsv.valueF()};
}

QColor NavAccentPickerDialog::color() const
{
    return colorOf(_hsv);
}

void NavAccentPickerDialog::applySv(QPointF position)
{
    _plane->pickAt(position);
}

void NavAccentPickerDialog::onSvPicked(double saturation, double value)
{
    // A pick on the plane takes the focus from the field, which then shows the picked colour.
    _plane->setFocus(Qt::OtherFocusReason);
    _hsv.saturation = saturation;
    _hsv.value = value;
    syncHexField();
}

void NavAccentPickerDialog::applyHue(QPointF position)
{
    // The pointer's y is mapped linearly onto 0..360: a quarter of kPlaneHeight gives hue 90;
    // drags past the ends clamp.
    _hsv.hue = std::clamp(position.y() / kPlaneHeight * 360.0, 0.0, 360.0);
    {
        // Blocked so that onHueChanged does not overwrite the fractional hue with the slider's
        // whole degree.
        const QSignalBlocker quiet(_strip);
        _strip->setValue(int(std::lround(_hsv.hue)));
    }
    syncHexField();
    _plane->setHue(_hsv.hue);
    _strip->update();
}

void NavAccentPickerDialog::onHueChanged()
{
    // Keyboard and other slider changes arrive here, so the hue becomes a whole degree.
    _hsv.hue = _strip->value();
    syncHexField();
    _plane->setHue(_hsv.hue);
    _strip->update();
}

void NavAccentPickerDialog::syncHexField()
{
    // While the user is typing in the field, the field is not overwritten.
    if (_hexCtrl->hasFocus())
        return;
    _hexCtrl->setText(ArtWorkLayoutSettings::normalizedHexFromColor(color()));
    _hexCtrl->setCursorPosition(_hexCtrl->text().size());
}

void NavAccentPickerDialog::commitHexFromField()
{
    // The parsed colour becomes the state, and the field is rewritten in the normalised form.
    const QColor parsed = ArtWorkLayoutSettings::parseNavAccentHex(_hexCtrl->text().trimmed());
    _hsv = hsvOf(parsed);
    _hexCtrl->setText(ArtWorkLayoutSettings::normalizedHexFromColor(parsed));
    _hexCtrl->setCursorPosition(_hexCtrl->text().size());
    showHsv();
}

void NavAccentPickerDialog::showHsv()
{
    _plane->setHue(_hsv.hue);
    _plane->setSv(_hsv.saturation, _hsv.value);
    // Blocked for the same reason as in applyHue: the rounded slider value must not flow back into
    // _hsv.
    const QSignalBlocker quiet(_strip);
    _strip->setValue(int(std::lround(_hsv.hue)));
    _strip->update();
}

void NavAccentPickerDialog::finish(std::optional<QColor> result)
{
    // Only the first call counts; later clicks before the deletion runs do nothing.
    if (_done)
        return;
    _done = true;
    // The field's text decides a confirmed colour exactly, not the rounded HSV round trip.
    if (result)
        result = ArtWorkLayoutSettings::parseNavAccentHex(_hexCtrl->text());
    hide();
    // Deletion waits for the event loop, so the button handler that called this is not destroyed
    // under itself; the callback runs after the overlay is hidden.
    deleteLater();
    if (_onDone)
        _onDone(result);
}

bool NavAccentPickerDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Resizes of the window move and re-centre the overlay; returning false lets the window handle
    // the resize too.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _card->move((width() - _card->width()) / 2, std::max(0, (height() - _card->height()) / 2));
        return false;
    }
    if (watched != _strip)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        // Returning true stops QSlider's own painting.
        paintStrip(_strip);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Moves without the left button held are ignored, so hovering does not change the hue; a
        // press or a drag sets it.
        if (event->type() == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton))
            return false;
        _strip->setFocus(Qt::MouseFocusReason);
        applyHue(mouse->position());
        return true;
    }
    default:
        return false;
    }
}

void NavAccentPickerDialog::mousePressEvent(QMouseEvent *event)
{
    // Presses on the card's own background also reach the overlay, so only those outside the card
    // cancel.
    if (!_card->geometry().contains(event->position().toPoint()))
        finish(std::nullopt);
}

void NavAccentPickerDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Dims everything behind the card.
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void NavAccentPickerDialog::paintStrip(QWidget *strip)
{
    QPainter painter(strip);
    HueStripPainter().paint(painter, strip->size());
    // The marker's centre is clamped 3 pixels from each end so the 6-pixel bar stays whole: hue 0
    // draws it at 0..6.
    const double y = std::clamp(_hsv.hue / 360.0 * kPlaneHeight, 3.0, kPlaneHeight - 3.0);
    painter.fillRect(QRectF(0, y - 3, strip->width(), 6), Qt::white);
    // A dark frame shows keyboard focus, since the slider's own painting is replaced.
    if (strip->hasFocus()) {
        painter.setPen(QPen(QColor(0, 0, 0, 160), 2));
        painter.drawRect(QRectF(strip->rect()).adjusted(1, 1, -1, -1));
    }
}
