/*
 * An overlay that covers its parent with a dimmed backdrop and shows a fixed-width panel of layout
 * settings: columns, title font size, cover width and height, optional title and tertiary-mode
 * toggles, a nav accent colour and an optional corner radius. The constructor copies the editable
 * state, builds the panel, follows the parent's size through an event filter, then applies the
 * stored font to every widget tagged with popupFontPx. A backdrop tap calls onClose only after the
 * dialog is armed, a delay after its first show. onConfirm clamps the typed values, saves them
 * asynchronously, then calls onApply if the dialog still exists.
 */
#include "features/works/art_dialog.h"

#include "commons/storage/shared_helper.h"
#include "features/works/nav_accent_picker_dialog.h"
#include "widgets/styled_dialog_styles.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cmath>

namespace {

// Stylesheets for the selected and unselected button of a segmented pair.
const QString kSegmentOn = QStringLiteral(
    "QPushButton { border: 1px solid white; background: rgba(255,255,255,46); color: white; border-radius: 6px; padding: 6px; }");
const QString kSegmentOff = QStringLiteral(
    "QPushButton { border: 1px solid rgba(255,255,255,40); background: rgba(255,255,255,10); color: rgba(255,255,255,150); border-radius: 6px; padding: 6px; }");

} // namespace

ArtDialog::ArtDialog(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("artDialog"));
    const ArtWorkLayoutSettings &s = _options.settings;
    _showTitle = s.showTitle;
    _tertiaryListMode = s.tertiaryListMode;
    // The colour is normalised once here. Colours picked later are stored normalised as well.
    _navAccentHex = ArtWorkLayoutSettings::normalizeNavAccentHexInput(s.navAccentHex);
    _armTimer = new QTimer(this);
    // Single shot: arming happens once and then stays on.
    _armTimer->setSingleShot(true);
    connect(_armTimer, &QTimer::timeout, this, [this] {
        _armed = true;
        update();
    });
    buildPanel();
    // Without a parent there is nothing to cover or follow, so the geometry is left to the caller.
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    // Runs after buildPanel because it walks the panel's children.
    loadFont();
}

ArtDialog::~ArtDialog() = default;

QString ArtDialog::formatTitleFontSize(double value)
{
    // Whole numbers print without decimals and others with one, so 13.0 gives "13" and 13.5 gives
    // "13.5". NaN and infinity take the second branch.
    if (std::isfinite(value) && value == std::trunc(value))
        return QString::number(qint64(value));
    return QString::number(value, 'f', 1);
}

double ArtDialog::resolveArtDialogTop(const QWidget *anchor, const QWidget *stack)
{
    constexpr double kUnplaced = 80;
    // Any missing, hidden or empty widget gives no reliable position, so the panel sits 80 px from
    // the top.
    if (!anchor || !stack || !anchor->isVisible() || !stack->isVisible() || anchor->size().isEmpty()
        || stack->size().isEmpty())
        return kUnplaced;
    const QPoint bottomLeft = anchor->mapToGlobal(QPoint(0, anchor->height()));
    // Maps the anchor's bottom-left corner into the stack's coordinates and leaves a 20 px gap
    // below it.
    return stack->mapFromGlobal(bottomLeft).y() + 20.0;
}

QFont ArtDialog::popupFont(int pixelSize, QFont::Weight weight) const
{
    return dialogFont(_fontType, pixelSize, weight);
}

void ArtDialog::loadFont()
{
    // The preference store answers at once; a popup gone by then is not touched.
    _fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    const QList<QWidget *> texts = _panel->findChildren<QWidget *>();
    for (QWidget *widget : texts) {
        const int size = widget->property("popupFontPx").toInt();
        // Only widgets tagged with a positive popupFontPx get the font. All others keep their own.
        if (size > 0)
            widget->setFont(popupFont(size));
    }
}

QLineEdit *ArtDialog::field(const QString &label, const QString &hint, const QString &tip, const char *objectName,
                            const QString &text, QBoxLayout *into, QLabel **tipLabel)
{
    auto *box = new QVBoxLayout();
    box->setSpacing(4);
    auto *title = new QLabel(label, _panel);
    title->setProperty("popupFontPx", 12);
    title->setStyleSheet(QStringLiteral("color: white;"));
    box->addWidget(title);
    // A tip label is made when there is tip text, or when the caller asks for the label to fill in
    // later, as the corner field does.
    if (!tip.isEmpty() || tipLabel) {
        auto *tipText = new QLabel(tip, _panel);
        tipText->setProperty("popupFontPx", 11);
        tipText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,120);"));
        tipText->setWordWrap(true);
        box->addWidget(tipText);
        if (tipLabel)
            *tipLabel = tipText;
    }
    auto *edit = new QLineEdit(text, _panel);
    edit->setObjectName(QLatin1String(objectName));
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    edit->setFixedHeight(32);
    // Only a hint to the input method for a numeric keyboard. The typed text is not restricted.
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setStyleSheet(QStringLiteral(
        "QLineEdit { background: rgba(255,255,255,18); color: white; border: 1px solid rgba(255,255,255,50);"
        " border-radius: 6px; padding: 0 8px; }"));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 80));
    edit->setPalette(palette);
    box->addWidget(edit);
    // A stretch of 1 shares a row evenly between its fields.
    into->addLayout(box, 1);
    return edit;
}

void ArtDialog::segmentedPair(const QString &label, const QString &tip, const QString &left, const QString &right,
                              const char *leftName, const char *rightName, std::function<bool()> value,
                              std::function<void(bool)> set, QBoxLayout *into)
{
    auto *title = new QLabel(label, _panel);
    title->setProperty("popupFontPx", 12);
    title->setStyleSheet(QStringLiteral("color: white;"));
    into->addWidget(title);
    auto *tipText = new QLabel(tip, _panel);
    tipText->setProperty("popupFontPx", 11);
    tipText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,120);"));
    into->addWidget(tipText);
    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    auto *leftButton = new QPushButton(left, _panel);
    auto *rightButton = new QPushButton(right, _panel);
    leftButton->setObjectName(QLatin1String(leftName));
    rightButton->setObjectName(QLatin1String(rightName));
    for (QPushButton *button : {leftButton, rightButton}) {
        button->setAccessibleName(button->text());
        button->setCursor(Qt::PointingHandCursor);
        // Clicking a checkable button flips its own state. Each click therefore re-runs every
        // refresher, which leaves exactly one button of each pair checked.
        button->setCheckable(true);
        button->setProperty("popupFontPx", 13);
        row->addWidget(button, 1);
    }
    connect(leftButton, &QPushButton::clicked, this, [this, set] {
        set(true);
        refreshSegments();
    });
    connect(rightButton, &QPushButton::clicked, this, [this, set] {
        set(false);
        refreshSegments();
    });
    // The refresher reads the value through its getter each time, so it always shows the dialog's
    // current state.
    _segmentRefreshers.append([leftButton, rightButton, value] {
        const bool on = value();
        leftButton->setChecked(on);
        rightButton->setChecked(!on);
        leftButton->setStyleSheet(on ? kSegmentOn : kSegmentOff);
        rightButton->setStyleSheet(on ? kSegmentOff : kSegmentOn);
    });
    into->addLayout(row);
}

void ArtDialog::buildPanel()
{
    const ArtWorkLayoutSettings &s = _options.settings;
    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("artDialogPanel"));
    _panel->setStyleSheet(QStringLiteral("#artDialogPanel { background: #1e1e1e; border-radius: 12px; }"));
    _panel->setFixedWidth(kPanelWidth);
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);

    auto *rowOne = new QHBoxLayout();
    rowOne->setSpacing(12);
    _columnsCtrl = field(QStringLiteral("每行列数"), QStringLiteral("1–24"), QStringLiteral("控制列表一行显示几套"),
                         "artDialogColumns", QString::number(s.columns), rowOne);
    _titleFontCtrl = field(QStringLiteral("字体大小设置"), QStringLiteral("默认 13"),
                           QStringLiteral("作品标题和分类字号大小设置"), "artDialogTitleFontSize",
                           formatTitleFontSize(s.titleFontSize), rowOne);
    column->addLayout(rowOne);

    auto *rowTwo = new QHBoxLayout();
    rowTwo->setSpacing(12);
    _coverWCtrl = field(QStringLiteral("封面宽高比（宽）"), QStringLiteral("如 1000"), {}, "artDialogCoverW",
                        QString::number(s.coverW), rowTwo);
    _coverHCtrl = field(QStringLiteral("封面宽高比（高）"), QStringLiteral("如 1600"), {}, "artDialogCoverH",
                        QString::number(s.coverH), rowTwo);
    column->addLayout(rowTwo);

    // When this toggle is hidden, onConfirm saves the title as shown, whatever the given settings
    // said.
    if (_options.showTitleToggle) {
        segmentedPair(QStringLiteral("显示标题"), QStringLiteral("关闭后列表封面下方不显示作品名"), QStringLiteral("显示"),
                      QStringLiteral("隐藏"), "artDialogShowTitleOn", "artDialogShowTitleOff",
                      [this] { return _showTitle; }, [this](bool on) { _showTitle = on; }, column);
    }
    // When this toggle is hidden, onConfirm keeps the given mode.
    if (_options.showTertiaryModeToggle) {
        segmentedPair(QStringLiteral("三级分类导航"), QStringLiteral("开启为横向 Tab；关闭为封面网格"),
                      QStringLiteral("导航"), QStringLiteral("封面"), "artDialogModeNav", "artDialogModeCover",
                      [this] { return _tertiaryListMode == ArtWorkLayoutSettings::kHorizontalNav; },
                      [this](bool nav) {
                          _tertiaryListMode = nav ? ArtWorkLayoutSettings::kHorizontalNav : ArtWorkLayoutSettings::kCover;
                      },
                      column);
    }

    auto *rowAccent = new QHBoxLayout();
    rowAccent->setSpacing(12);
    auto *accentBox = new QVBoxLayout();
    accentBox->setSpacing(4);
    auto *accentLabel = new QLabel(QStringLiteral("导航主题色"), _panel);
    accentLabel->setProperty("popupFontPx", 12);
    accentLabel->setStyleSheet(QStringLiteral("color: white;"));
    auto *accentTip = new QLabel(QStringLiteral("顶栏与分类导航的强调色"), _panel);
    accentTip->setProperty("popupFontPx", 11);
    accentTip->setStyleSheet(QStringLiteral("color: rgba(255,255,255,120);"));
    _swatch = new QPushButton(_panel);
    _swatch->setObjectName(QStringLiteral("artDialogAccentSwatch"));
    _swatch->setCursor(Qt::PointingHandCursor);
    _swatch->setFixedHeight(32);
    _swatch->setProperty("popupFontPx", 13);
    connect(_swatch, &QPushButton::clicked, this, [this] { openNavColorPicker(); });
    accentBox->addWidget(accentLabel);
    accentBox->addWidget(accentTip);
    accentBox->addWidget(_swatch);
    rowAccent->addLayout(accentBox, 1);
    // Without the corner field, the given radius is saved unchanged and refreshCornerHint does
    // nothing.
    if (_options.showNavCornerField) {
        _navCornerCtrl = field(QStringLiteral("导航圆角"), QString(), QString(), "artDialogNavCorner",
                               formatTitleFontSize(s.navCornerRadius), rowAccent, &_navCornerTip);
        // The tip label exists here because field was given a pointer to fill.
        _navCornerTip->setObjectName(QStringLiteral("artDialogNavCornerTip"));
    } else {
        rowAccent->addStretch(1);
    }
    column->addLayout(rowAccent);

    auto *confirm = new QPushButton(QStringLiteral("确定"), _panel);
    confirm->setObjectName(QStringLiteral("artDialogConfirm"));
    confirm->setAccessibleName(confirm->text());
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setFixedHeight(40);
    confirm->setProperty("popupFontPx", 14);
    confirm->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: black; border-radius: 8px; font-weight: 600; }"));
    connect(confirm, &QPushButton::clicked, this, [this] { onConfirm(); });
    column->addWidget(confirm);

    // The corner limit follows every change of the typed font size.
    connect(_titleFontCtrl, &QLineEdit::textChanged, this, [this] { refreshCornerHint(); });
    // Initial states are set only once every widget exists, because the refreshers and the hint
    // read them.
    refreshSegments();
    refreshCornerHint();
    refreshSwatch();
    _panel->adjustSize();
}

void ArtDialog::refreshSegments()
{
    for (const auto &refresh : _segmentRefreshers)
        refresh();
}

int ArtDialog::navCornerLimitShown() const
{
    // An unreadable font size falls back to 13 when the limit is worked out.
    const double size = ArtWorkLayoutSettings::readDecimalText(_titleFontCtrl->text().trimmed()).value_or(13.0);
    // The shown limit is rounded to a whole number, while onConfirm clamps to the exact maximum.
    return int(std::round(ArtWorkLayoutSettings::maxNavCornerRadius(size)));
}

void ArtDialog::refreshCornerHint()
{
    if (!_navCornerCtrl)
        return;
    const QString limit = QString::number(navCornerLimitShown());
    _navCornerCtrl->setPlaceholderText(QStringLiteral("0–") + limit);
    _navCornerTip->setText(QStringLiteral("最大可设 ") + limit + QStringLiteral("（全圆角）"));
}

void ArtDialog::refreshSwatch()
{
    const QColor colour = ArtWorkLayoutSettings::parseNavAccentHex(_navAccentHex);
    QPixmap square(16, 16);
    square.fill(colour);
    _swatch->setIcon(QIcon(square));
    _swatch->setText(_navAccentHex);
    _swatch->setAccessibleName(QStringLiteral("强调色 ") + _navAccentHex);
    _swatch->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding-left: 8px; color: white; background: rgba(255,255,255,18);"
        " border: 1px solid rgba(255,255,255,50); border-radius: 6px; }"));
}

void ArtDialog::placePanel()
{
    _panel->adjustSize();
    // The panel is set kPanelRight in from the right edge, at the options' top rounded to whole
    // pixels.
    _panel->move(width() - kPanelRight - kPanelWidth, int(std::lround(_options.top)));
}

void ArtDialog::showEvent(QShowEvent *)
{
    // The panel is placed on every show, but only the first show starts arming.
    placePanel();
    if (_firstShown)
        return;
    _firstShown = true;
    // Armed 500 ms after the first frame, so the tap that opened the popup cannot close it.
    QTimer::singleShot(0, this, [this] { startArming(); });
}

void ArtDialog::startArming()
{
    // Stopping first measures the whole delay from now, even if a countdown was already running.
    _armTimer->stop();
    _armTimer->start(kArmDelayMs);
}

bool ArtDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the overlay over the whole parent and the panel at the right edge as the parent
    // resizes.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    // The parent's events are only watched, never consumed.
    return QWidget::eventFilter(watched, event);
}

void ArtDialog::mousePressEvent(QMouseEvent *event)
{
    // Taps on the panel are the panel's; they reach here only through its children.
    if (_panel->geometry().contains(event->position().toPoint()))
        return;
    onBarrierTap();
}

void ArtDialog::onBarrierTap()
{
    // Backdrop taps before arming, or when there is no onClose, are ignored.
    if (_armed && _options.onClose)
        _options.onClose();
}

void ArtDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A half-transparent black backdrop over the whole overlay. The panel paints its own
    // background on top.
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
}

void ArtDialog::openNavColorPicker()
{
    QPointer<ArtDialog> self(this);
    // The coroutine takes a guarded pointer because the dialog may be destroyed while the picker
    // is open.
    auto pick = [](QPointer<ArtDialog> self) -> QCoro::Task<> {
        QCoro::Task<std::optional<QColor>> picking =
            NavAccentPickerDialog::open(self, ArtWorkLayoutSettings::parseNavAccentHex(self->_navAccentHex));
        const std::optional<QColor> chosen = co_await std::move(picking);
        // A destroyed dialog or a cancelled pick leaves the colour unchanged.
        if (!self || !chosen)
            co_return;
        self->_navAccentHex = ArtWorkLayoutSettings::normalizedHexFromColor(*chosen);
        self->refreshSwatch();
    };
    // The task is started and not awaited, so openNavColorPicker returns at once.
    pick(self);
}

void ArtDialog::onConfirm()
{
    auto whole = [](QLineEdit *edit, qint64 fallback) {
        return ArtWorkLayoutSettings::readWholeNumberText(edit->text().trimmed()).value_or(fallback);
    };
    auto decimal = [](QLineEdit *edit, double fallback) {
        // Texts that read as not finite take the default like unreadable ones.
        return ArtWorkLayoutSettings::readDecimalText(edit->text().trimmed()).value_or(fallback);
    };
    const ArtWorkLayoutSettings &given = _options.settings;
    // Clamped to 1–24: "30" saves 24, and unreadable text saves the default 5.
    const int columns = int(std::clamp<qint64>(whole(_columnsCtrl, 5), 1, 24));
    // Each cover side is clamped to 1–20000, with defaults of 1000 wide and 1600 high.
    const int coverW = int(std::clamp<qint64>(whole(_coverWCtrl, 1000), 1, 20000));
    const int coverH = int(std::clamp<qint64>(whole(_coverHCtrl, 1600), 1, 20000));
    // The font size is clamped to 10–50, with a default of 13.
    const double fontSize = std::clamp(decimal(_titleFontCtrl, 13.0), 10.0, 50.0);
    // The radius is clamped to the limit for the clamped font size, not the typed one.
    const double radius = _navCornerCtrl
                              ? std::clamp(decimal(_navCornerCtrl, 4.0), 0.0, ArtWorkLayoutSettings::maxNavCornerRadius(fontSize))
                              : given.navCornerRadius;
    // Hidden toggles save a title that is shown and the given mode, and the colour is normalised
    // once more.
    const ArtWorkLayoutSettings next(columns, coverW, coverH, _options.showTitleToggle ? _showTitle : true, fontSize,
                                     _options.showTertiaryModeToggle ? _tertiaryListMode : given.tertiaryListMode,
                                     ArtWorkLayoutSettings::normalizeNavAccentHexInput(_navAccentHex), radius);

    QPointer<ArtDialog> self(this);
    auto commit = [](QPointer<ArtDialog> self, int layoutId, ArtWorkLayoutSettings next,
                     std::function<void(const ArtWorkLayoutSettings &)> onApply) -> QCoro::Task<> {
        // onApply gets the settings only after the save completes, and not at all if the dialog is
        // gone by then.
        QCoro::Task<> saving = ArtWorkLayoutSettings::save(layoutId, next);
        co_await std::move(saving);
        if (self && onApply)
            onApply(next);
    };
    // onConfirm returns without waiting for the save and does not close the dialog itself.
    commit(self, _options.layoutId, next, _options.onApply);
}
