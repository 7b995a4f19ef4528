/*
 * Shows the chosen works in side-by-side panes under a top bar with a back button, a title and a
 * strip of the selected works. Every change to the selection or to the picker goes through
 * rebuild, which updates the strip, reuses or replaces panes, opens or closes the picker and lays
 * everything out. No pane exists until the shop data folder has resolved asynchronously; until
 * then the spinner shows. Removing works below two opens the picker with a notice, and the
 * picker's result replaces the whole selection.
 */
#include "features/compare/artwork_compare_page.h"

#include "commons/storage/data_files.h"
#include "commons/ui/navigator.h"
#include "features/compare/artwork_compare_pane.h"
#include "features/compare/artwork_compare_picker.h"
#include "features/compare/artwork_compare_strip.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "widgets/loading_spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinWorks = 2;
constexpr int kBackSize = 40;
const QString kTooFew = QStringLiteral("至少选择 2 套作品");

} // namespace

ArtworkComparePage::ArtworkComparePage(QList<ArtworkCompareItem> selected, QList<ArtworkCompareItem> candidates,
                                       QWidget *parent)
    : QWidget(parent), _selected(std::move(selected)), _candidates(std::move(candidates)), _topBar(new QWidget(this)),
      _paneArea(new QWidget(this)), _spinner(new LoadingSpinner(_paneArea)), _empty(new QLabel(_paneArea))
{
    setObjectName(kRouteName);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ArtworkComparePage { background: black; }"));

    _topBar->setObjectName(QStringLiteral("compareTopBar"));
    auto *row = new QHBoxLayout(_topBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *back = new PicLookChromeIconButton(
        PicLookChromeIconKind::back,
        [this] {
            // The navigator is looked up from the page at tap time; without one the tap does
            // nothing.
            if (Navigator *navigator = Navigator::of(this))
                navigator->pop();
        },
        QStringLiteral("返回"), kBackSize, _topBar);
    back->setObjectName(QStringLiteral("compareBack"));
    back->setAccessibleName(QStringLiteral("返回"));
    row->addWidget(back, 0, Qt::AlignVCenter);
    row->addSpacing(14);
    auto *title = new QLabel(QStringLiteral("作品对比"), _topBar);
    title->setObjectName(QStringLiteral("compareTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    _strip = new ArtworkCompareStrip(
        _selected, [this](const ArtworkCompareItem &item) { _remove(item); }, [this] { _openPicker(); }, _topBar);
    row->addWidget(_strip, 0, Qt::AlignVCenter);

    _paneArea->setObjectName(QStringLiteral("comparePanes"));
    _spinner->setObjectName(QStringLiteral("compareLoading"));
    _spinner->setRing(22, 2, Qt::white);
    _empty->setObjectName(QStringLiteral("compareEmpty"));
    _empty->setText(QStringLiteral("请选择要对比的作品"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 138); font-size: 14px; background: transparent;"));

    // This first rebuild runs before the folder is known, so only the spinner shows.
    rebuild();
    // The task runs on its own and is not awaited; it resumes once the folder is read.
    auto resolving = resolveShopFolder();
    Q_UNUSED(resolving);
}

int ArtworkComparePage::wallColumnsFor(int works)
{
    // For example, 1 work or none gives 5 thumbnails per row, 2 works give 3, and 3 or more give
    // 2.
    return works <= 1 ? 5 : works == 2 ? 3 : 2;
}

QCoro::Task<> ArtworkComparePage::resolveShopFolder()
{
    // The page can be destroyed while the folder is read, so the guard is checked on resume.
    QPointer<ArtworkComparePage> guard(this);
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString folder = co_await std::move(resolving);
    // An empty folder leaves the page loading: the spinner stays and no signal is emitted.
    if (!guard || folder.isEmpty())
        co_return;
    _shopFolder = folder;
    rebuild();
    Q_EMIT shopFolderResolved();
}

void ArtworkComparePage::_openPicker()
{
    _pickerOpen = true;
    // The picker shows the "at least 2" message only while fewer than two works are selected.
    _pickerMessage = _selected.size() < kMinWorks ? std::optional<QString>(kTooFew) : std::nullopt;
    rebuild();
}

void ArtworkComparePage::_remove(const ArtworkCompareItem &item)
{
    const QString id = item.idText();
    // Removal matches by id text, so every entry with the same text, number or string, goes.
    _selected.removeIf([&](const ArtworkCompareItem &s) { return s.idText() == id; });
    if (_selected.size() < kMinWorks) {
        _openPicker();
        return;
    }
    rebuild();
}

void ArtworkComparePage::closePicker()
{
    _pickerOpen = false;
    _pickerMessage.reset();
    rebuild();
}

void ArtworkComparePage::_applyPicker(const QList<ArtworkCompareItem> &list)
{
    _selected = list;
    _pickerOpen = false;
    _pickerMessage.reset();
    rebuild();
}

void ArtworkComparePage::rebuild()
{
    _strip->setSelected(_selected);
    rebuildPanes();
    // The picker is created once per opening and covers the whole page; later rebuilds while it is
    // open leave it in place.
    if (_pickerOpen && !_picker) {
        _picker = new ArtworkComparePicker(
            _candidates, _selected, [this](QList<ArtworkCompareItem> list) { _applyPicker(list); },
            [this] { closePicker(); }, _pickerMessage, this);
        _picker->setGeometry(rect());
        _picker->show();
        _picker->raise();
    } else if (!_pickerOpen && _picker) {
        // The picker may be closing from inside one of its own handlers.
        _picker->hide();
        _picker->deleteLater();
        _picker.clear();
    }
    placeTopBar();
    placePanes();
}

void ArtworkComparePage::rebuildPanes()
{
    const bool ready = !_shopFolder.isEmpty();
    _spinner->setVisible(!ready);
    _empty->setVisible(ready && _selected.isEmpty());
    // Before the folder resolves there are 0 columns, so every existing pane and divider is
    // removed.
    const int columns = ready ? int(_selected.size()) : 0;
    const int wallColumns = wallColumnsFor(columns);
    // A column keeps its pane while its work stays; a column whose work changes starts afresh.
    for (int i = 0; i < columns; ++i) {
        const ArtworkCompareItem &item = _selected[i];
        // Panes are matched by position: a work that moves to another column gets a new pane.
        if (i < _panes.size() && _panes[i]->item().idText() == item.idText()) {
            _panes[i]->setItem(item, _shopFolder);
            _panes[i]->setWallColumns(wallColumns);
            continue;
        }
        auto *pane = new ArtworkComparePane(item, _shopFolder, wallColumns, _paneArea);
        if (i < _panes.size()) {
            // The replaced pane is deleted at once, which ends its load before it can resume.
            delete _panes[i];
            _panes[i] = pane;
        } else {
            _panes.append(pane);
        }
        pane->show();
    }
    while (_panes.size() > columns)
        delete _panes.takeLast();
    // A divider sits between each pair of columns, so there are columns − 1 of them and none for 0
    // or 1 column.
    while (_dividers.size() < std::max(0, columns - 1)) {
        auto *divider = new QWidget(_paneArea);
        divider->setObjectName(QStringLiteral("compareDivider"));
        divider->setAttribute(Qt::WA_StyledBackground);
        divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 31);"));
        divider->show();
        _dividers.append(divider);
    }
    while (_dividers.size() > std::max(0, columns - 1))
        delete _dividers.takeLast();
}

void ArtworkComparePage::placeTopBar()
{
    const int barHeight = _strip->metrics().barHeight();
    // The top margin is 2.8 % of the page height held to 20–40 px; for example, 1000 px gives 28.
    const int top = std::clamp(int(std::lround(height() * 0.028)), 20, 40);
    _topBar->setGeometry(20, top, std::max(0, width() - 20), barHeight);
    // The pane area starts 12 px below the bar and takes the rest of the height, never below 0.
    _paneArea->setGeometry(0, top + barHeight + 12, width(), std::max(0, height() - top - barHeight - 12));
}

void ArtworkComparePage::placePanes()
{
    const QRect area = _paneArea->rect();
    _spinner->setGeometry(area);
    _empty->setGeometry(area);
    const int columns = int(_panes.size());
    if (columns == 0)
        return;
    // Columns share the width left after the 1 px dividers. For example, at 901 px with 3 columns
    // each is 299.67 wide, giving panes at 0–300, 301–600 and 601–901, with dividers at 300 and
    // 600.
    const double columnWidth = (area.width() - (columns - 1)) / double(columns);
    for (int i = 0; i < columns; ++i) {
        const int left = int(std::lround(i * (columnWidth + 1)));
        const int right = int(std::lround(i * (columnWidth + 1) + columnWidth));
        _panes[i]->setGeometry(left, 0, right - left, area.height());
        if (i + 1 < columns)
            _dividers[i]->setGeometry(right, 0, 1, area.height());
    }
    if (_picker)
        _picker->setGeometry(rect());
}

void ArtworkComparePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The strip is rebuilt before placeTopBar reads its bar height.
    _strip->rebuild();
    placeTopBar();
    placePanes();
    if (_picker)
        _picker->setGeometry(rect());
}

ArtworkComparePicker *ArtworkComparePage::picker() const
{
    return _picker;
}
