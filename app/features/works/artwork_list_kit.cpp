/*
 * Shared building blocks for works list screens. buildPage assembles the page column (header box,
 * gap, tab row, grid) inside a FunctionMenuScaffold on the host. Each sync function rebuilds a
 * header, tab row or grid only when a key string built from its inputs changes; callers keep that
 * key and pass it back by reference. The compare bar, compare notice and layout popup are created
 * on demand and torn down when their state turns off. Guarded pointers keep the callbacks from
 * touching a host or compare mixin that has been deleted.
 */
#include "features/works/artwork_list_kit.h"

#include "commons/ui/navigator.h"
#include "features/works/art_settings_dialog.h"
#include "features/works/art_work_data.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/artwork_nav_row.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/compare/artwork_compare_notice.h"
#include "features/compare/artwork_compare_select_bar.h"
#include "provider/animation_effect_settings.h"
#include "features/home/function_menu_scaffold.h"
#include "widgets/header.h"
#include "widgets/styled_dialog_styles.h"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

ArtworkListKit::Page ArtworkListKit::buildPage(QWidget *host, const QString &prefix, bool menuOpen,
                                               ArtworkCompareListMixin *compare, std::function<void(bool open)> onMenu,
                                               std::function<Json()> compareCandidates)
{
    // The callbacks below capture these guarded pointers, because they can outlive the host or
    // compare object; each checks them before use.
    const QPointer<QWidget> guardedHost(host);
    const QPointer<ArtworkCompareListMixin> guardedCompare(compare);
    Page p;
    p.page = new QWidget;
    p.page->setObjectName(prefix + QStringLiteral("Page"));
    p.page->setAutoFillBackground(true);
    QPalette palette = p.page->palette();
    palette.setColor(QPalette::Window, Qt::black);
    p.page->setPalette(palette);
    p.column = new QVBoxLayout(p.page);
    // Side insets only; gridSizeIn subtracts the same kPageInset twice from the width.
    p.column->setContentsMargins(kPageInset, 0, kPageInset, 0);
    p.column->setSpacing(0);

    p.headerBox = new QWidget(p.page);
    p.headerBox->setObjectName(prefix + QStringLiteral("HeaderBox"));
    auto *headerLayout = new QVBoxLayout(p.headerBox);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    p.column->addWidget(p.headerBox);

    p.gap = new QWidget(p.page);
    // Starting height; layOutPage resizes it from the window height.
    p.gap->setFixedHeight(10);
    p.column->addWidget(p.gap);

    p.tabBox = new QWidget(p.page);
    auto *tabLayout = new QVBoxLayout(p.tabBox);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    p.tabRow = new ArtworkNavRow(kTabListHeight, kTabGap, true, p.tabBox);
    p.tabRow->setObjectName(prefix + QStringLiteral("TabRow"));
    tabLayout->addWidget(p.tabRow);
    p.column->addWidget(p.tabBox);

    p.grid = new ArtworkWorksGrid(p.page);
    // Stretch 1 gives the grid all the height left by the boxes above it.
    p.column->addWidget(p.grid, 1);

    // Shared by every copy of the maker, so the bar is built once, whichever copy calls it.
    auto made = std::make_shared<QPointer<ArtworkCompareSelectBar>>();
    p.compareBarMaker = [made, page = QPointer<QWidget>(p.page), column = QPointer<QVBoxLayout>(p.column), prefix,
                         guardedHost, guardedCompare,
                         compareCandidates = std::move(compareCandidates)](bool make) -> ArtworkCompareSelectBar * {
        // Returns the existing bar, or nullptr while make is false or the page or column is gone;
        // the first call with make true builds it.
        if (*made || !make || !page || !column)
            return *made;
        auto *bar = new ArtworkCompareSelectBar(
            0,
            [guardedCompare] {
                if (guardedCompare)
                    guardedCompare->exitCompareMode();
            },
            [guardedHost, guardedCompare, compareCandidates] {
                if (!guardedHost || !guardedCompare)
                    return;
                auto starting = guardedCompare->startArtworkCompare(guardedHost, compareCandidates());
                Q_UNUSED(starting)
            },
            page);
        bar->setObjectName(prefix + QStringLiteral("CompareBar"));
        bar->hide();
        // Added after the grid, so the bar sits below it and is not counted by gridSizeIn.
        column->addWidget(bar);
        *made = bar;
        return bar;
    };

    p.scaffold = new FunctionMenuScaffold(menuOpen, p.page, std::move(onMenu), [guardedHost] {
        if (!guardedHost)
            return;
        auto showing = ArtSettingsDialog::show(guardedHost);
        Q_UNUSED(showing)
    }, host);
    // The host gets a new layout holding only the scaffold, so it should have no layout yet.
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(p.scaffold);
    return p;
}

void ArtworkListKit::layOutPage(const Page &page, QWidget *host)
{
    const QWidget *top = host->window();
    // Example: a window 1080 high gives 1080 × 0.008 + 10 = 18.64, rounded to 19; heights from
    // 1500 up reach the cap of 22.
    const double gap = std::clamp(top->height() * 0.008 + 10, 10.0, 22.0);
    page.gap->setFixedHeight(int(std::lround(gap)));
    // The tab insets are 2% of the window width, truncated to whole pixels.
    const int inset = int(top->width() * 0.02);
    page.tabBox->layout()->setContentsMargins(inset, 0, inset, 0);
}

QSize ArtworkListKit::gridSizeIn(const Page &page, QSize pageSize)
{
    // Adds up the visible widgets before the grid, each at the larger of its size hint and minimum
    // height; hidden boxes add nothing.
    int above = 0;
    for (int i = 0; i < page.column->count(); ++i) {
        QWidget *box = page.column->itemAt(i)->widget();
        if (box == page.grid)
            break;
        if (box && !box->isHidden())
            above += std::max(box->sizeHint().height(), box->minimumHeight());
    }
    // Both sides are clamped at 0, so a small page never reports a negative size.
    return QSize(std::max(0, pageSize.width() - 2 * kPageInset), std::max(0, pageSize.height() - above));
}

void ArtworkListKit::syncHeader(const Page &page, Header *&header, QString &key, const HeaderSpec &spec)
{
    // NUL joins title, English title, ARGB accent and a compare flag. The callbacks are not in the
    // key, so new onMenu or onLayout callbacks alone keep the old header.
    const QString newKey = QStringList{spec.title, spec.englishTitle, spec.accent.name(QColor::HexArgb),
                                       spec.compare ? QStringLiteral("c") : QString()}
                               .join(QChar(0));
    if (header && newKey == key)
        return;
    key = newKey;
    if (header) {
        // Out of the page at once (it may be on the stack of one of its own clicks, so it is
        // deleted later): nothing looking through the page finds or lays out the old bar.
        header->hide();
        header->setParent(nullptr);
        header->deleteLater();
    }
    // Left empty when spec has no compare object; the guarded pointer turns a click after the
    // mixin's deletion into nothing.
    std::function<void()> onCompare;
    if (spec.compare) {
        onCompare = [compare = QPointer<ArtworkCompareListMixin>(spec.compare)] {
            if (compare)
                compare->toggleCompareMode();
        };
    }
    header = new Header(spec.title, spec.englishTitle, spec.onMenu, spec.onLayout, spec.accent, onCompare, page.headerBox);
    page.headerBox->layout()->addWidget(header);
    header->show();
}

QFont ArtworkListKit::displayFont(const QString &fontType, double size, int weight)
{
    QFont font;
    // Only font type "1" keeps the default family; every other value uses displayFontFamily.
    if (fontType != u"1")
        font.setFamily(QString::fromLatin1(displayFontFamily));
    // Sizes round to whole pixels with a minimum of 1, e.g. 0.4 gives 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(weight));
    return font;
}

void ArtworkListKit::syncTabRow(ArtworkNavRow *row, QString &key, const Json &tabs, const ArtWorkLayoutSettings &layout,
                                const QString &fontType, const QString &objectName, IdAction onHover, IdAction onTap)
{
    const double fontSize = layout.titleFontSize;
    // Tab height is the font size plus 16, kept within 30..72, e.g. 20 gives 36; the row is 12
    // higher but never below kTabListHeight.
    const double height = std::clamp(fontSize + 16, 30.0, 72.0);
    QStringList parts{layout.navAccentHex, QString::number(fontSize), QString::number(layout.navCornerBorderRadius()), fontType};
    // Tab ids and names are in the key, so a changed, added or removed tab rebuilds the row; new
    // hover or tap actions alone do not.
    for (const Json &tab : tabs)
        parts << jsonText(tab["id"]) << jsonText(tab["name"]);
    const QString newKey = parts.join(QChar(0));
    if (newKey == key)
        return;
    key = newKey;
    row->setRowHeight(std::max(kTabListHeight, int(std::lround(height)) + 12));
    row->setAccent(layout.navAccentColor());
    ArtworkNavTab::Style style;
    style.font = displayFont(fontType, fontSize, 700);
    style.accent = layout.navAccentColor();
    style.height = height;
    style.paddingX = 14;
    style.radius = layout.navCornerBorderRadius();
    style.borderSelected = style.borderOther = 0.7;
    row->setItems(makeNavTabs(tabs, style, objectName, std::move(onHover), std::move(onTap)));
}

void ArtworkListKit::markTabs(ArtworkNavRow *row, const Json &selectedId, const Json &hoverId)
{
    // Only ArtworkNavTab widgets are marked; other widgets, and deleted ones whose guarded pointer
    // is null, are skipped.
    for (const QPointer<QWidget> &widget : row->items()) {
        if (auto *tab = qobject_cast<ArtworkNavTab *>(widget.data())) {
            tab->setSelected(artworkIdsEqual(selectedId, tab->id()));
            tab->setHovered(artworkIdsEqual(hoverId, tab->id()));
        }
    }
}

QList<QWidget *> ArtworkListKit::makeNavTabs(const Json &items, const ArtworkNavTab::Style &style, const QString &objectName,
                                             IdAction onHover, IdAction onTap)
{
    QList<QWidget *> tabs;
    for (const Json &item : items) {
        // Non-object entries make no tab, so there can be fewer tabs than items.
        if (!item.is_object())
            continue;
        // value() gives a null id or name when the key is missing; every tab gets copies of the
        // same actions and object name.
        auto *widget = new ArtworkNavTab(item.value("id", Json()), jsonText(item.value("name", Json())), style, false, false,
                                         onHover, onTap);
        widget->setObjectName(objectName);
        tabs.append(widget);
    }
    return tabs;
}

ArtworkWorkCard::Look ArtworkListKit::cardLook(const ArtWorkLayoutSettings &layout, double coverW, double coverH,
                                               int topSpacing, const QString &fontType)
{
    ArtworkWorkCard::Look look;
    look.coverW = coverW;
    look.coverH = coverH;
    look.topSpacing = layout.showTitle ? topSpacing : 0;
    look.showTitle = layout.showTitle;
    look.titleFont = displayFont(fontType, layout.titleFontSize, 400);
    look.accent = layout.navAccentColor();
    // Read once here; followAnimationSetting updates cards that are already built when the setting
    // changes.
    look.animate = AnimationEffectSettings::listenable().value();
    return look;
}

ArtworkWorksGrid::Rows ArtworkListKit::gridRows(const ArtWorkLayoutSettings &layout, const ArtworkWorkCard::Look &look)
{
    ArtworkWorksGrid::Rows rows;
    // At least one column. With titles the first row starts at 0 and rows end 30 apart; without
    // them both are 10.
    rows.columns = std::max(1, layout.columns);
    rows.firstRowTop = layout.showTitle ? 0 : 10;
    rows.rowBottom = layout.showTitle ? 30 : 10;
    // The lambda holds its own copy of look, so card heights follow the look given at this call.
    rows.cardHeight = [look](int width) { return ArtworkWorkCard::heightFor(width, look); };
    return rows;
}

void ArtworkListKit::syncGrid(ArtworkWorksGrid *grid, QString &key, bool force, const Json &items, quint64 itemsVersion,
                              const ArtWorkLayoutSettings &layout, const GridLook &look, const QStringList &extra,
                              ArtworkWorksGrid::CardFactory factory, const ArtworkCompareListMixin &compare)
{
    // Items enter the key only through itemsVersion, so the caller must change that number
    // whenever the list changes, or the grid keeps its old cards.
    const QString newKey = (QStringList{QString::number(layout.layoutKey()), QString::number(itemsVersion),
                                        QString::number(look.coverW), QString::number(look.coverH),
                                        QString::number(look.topSpacing), QString::number(look.decodeSide), look.fontType}
                            + extra)
                               .join(QChar(0));
    // Compare state is not in the key, so an unchanged key still refreshes the compare marks on
    // built cards; force rebuilds regardless.
    if (!force && newKey == key) {
        syncCardCompare(grid, compare);
        return;
    }
    key = newKey;
    const ArtworkWorkCard::Look cards = cardLook(layout, look.coverW, look.coverH, look.topSpacing, look.fontType);
    grid->setContent(items, gridRows(layout, cards), std::move(factory));
}

ArtworkWorkCard *ArtworkListKit::makeCard(const Json &item, const std::optional<ImageSource> &cover,
                                          const ArtworkWorkCard::Look &look, bool workCard, const Json &hoverId,
                                          const ArtworkCompareListMixin &compare, IdAction onHover,
                                          std::function<void(const Json &item)> onTap, QWidget *parent)
{
    auto *card = new ArtworkWorkCard(item, cover, look, workCard, std::move(onHover), std::move(onTap), parent);
    // A null hover id marks no card as hovered.
    card->setHovered(!hoverId.is_null() && artworkIdsEqual(hoverId, card->id()));
    // Only work cards get compare mode and selection.
    if (workCard)
        card->setCompareState(compare.compareMode(), compare.compareSession().isSelected(card->id()));
    return card;
}

void ArtworkListKit::followAnimationSetting(QObject *context, ArtworkWorksGrid *grid)
{
    // The connection lasts as long as context; once the grid is gone the guarded pointer makes the
    // slot do nothing. Only cards already built are changed.
    QObject::connect(&AnimationEffectSettings::listenable(), &AnimationEffectSettings::valueChanged, context,
                     [grid = QPointer<ArtworkWorksGrid>(grid)](bool on) {
                         if (!grid)
                             return;
                         for (QWidget *widget : grid->builtCards()) {
                             if (auto *card = qobject_cast<ArtworkWorkCard *>(widget))
                                 card->setAnimate(on);
                         }
                     });
}

void ArtworkListKit::syncCardHover(ArtworkWorksGrid *grid, const Json &hoverId)
{
    for (QWidget *widget : grid->builtCards()) {
        if (auto *card = qobject_cast<ArtworkWorkCard *>(widget))
            card->setHovered(!hoverId.is_null() && artworkIdsEqual(hoverId, card->id()));
    }
}

void ArtworkListKit::syncCardCompare(ArtworkWorksGrid *grid, const ArtworkCompareListMixin &compare)
{
    for (QWidget *widget : grid->builtCards()) {
        if (auto *card = qobject_cast<ArtworkWorkCard *>(widget))
            card->setCompareState(compare.compareMode(), compare.compareSession().isSelected(card->id()));
    }
}

void ArtworkListKit::syncCompareChrome(const Page &page, const ArtworkCompareListMixin &compare,
                                       QPointer<ArtworkCompareNotice> &notice, QWidget *host)
{
    ArtworkCompareSelectBar *bar = page.compareBar;
    // A bar already set in the Page is used; otherwise the maker builds one only once compare mode
    // is on.
    if (!bar && page.compareBarMaker)
        bar = page.compareBarMaker(compare.compareMode());
    if (bar) {
        bar->setVisible(compare.compareMode());
        bar->setCount(compare.compareSession().count());
    }
    const std::optional<QString> text = compare.compareNotice();
    // A new text replaces the notice with a fresh one rather than changing its message; the same
    // text keeps the current notice.
    if (text && (!notice || notice->message() != *text)) {
        if (notice)
            notice->deleteLater();
        notice = new ArtworkCompareNotice(*text, host);
        notice->show();
        notice->raise();
    } else if (!text && notice) {
        notice->hide();
        notice->deleteLater();
        notice.clear();
    }
}

void ArtworkListKit::toggleLayoutPopup(Popup &popup, const Header *header, const QWidget *host)
{
    // Only the open flag changes here; syncLayoutPopup then creates or removes the dialog to match
    // it.
    if (popup.open) {
        popup.open = false;
        return;
    }
    // The top is taken from the header's layout button, or from the host alone when there is no
    // header.
    popup.top = ArtDialog::resolveArtDialogTop(header ? header->layoutButton() : nullptr, host);
    popup.open = true;
}

void ArtworkListKit::syncLayoutPopup(Popup &popup, int layoutId, const ArtWorkLayoutSettings &layout, bool showModeControl,
                                     std::function<void(const ArtWorkLayoutSettings &)> onApply,
                                     std::function<void()> onClosed, QWidget *host, QWidget *notice,
                                     bool titleAndCorner)
{
    // The dialog is built once per opening. While it stays open nothing is rebuilt, so settings
    // passed to later calls do not reach it.
    if (popup.open && !popup.dialog) {
        ArtDialog::Options options;
        options.top = popup.top;
        options.layoutId = layoutId;
        options.settings = layout;
        options.onApply = std::move(onApply);
        // The popup lives in its host, so the host and its popup state are there while it closes.
        options.onClose = [&popup, onClosed = std::move(onClosed)] {
            popup.open = false;
            onClosed();
        };
        options.showTertiaryModeToggle = showModeControl;
        options.showTitleToggle = titleAndCorner;
        options.showNavCornerField = titleAndCorner;
        popup.dialog = new ArtDialog(options, host);
        // Covers the whole host rect as it is now; nothing here resizes it later.
        popup.dialog->setGeometry(host->rect());
        popup.dialog->show();
        popup.dialog->raise();
    } else if (!popup.open && popup.dialog) {
        popup.dialog->hide();
        popup.dialog->deleteLater();
        popup.dialog.clear();
    }
    // Raised last, so the notice stays above a newly shown dialog.
    if (notice)
        notice->raise();
}

void ArtworkListKit::replaceRoute(QWidget *context, const RouteTarget &target)
{
    // The context's navigator comes first and the global one is the fallback; with neither, the
    // call does nothing.
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        navigator = Navigator::global();
    if (navigator)
        navigator->pushReplacement(target.routeName, target.build());
}
