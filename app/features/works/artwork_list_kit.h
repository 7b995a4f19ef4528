#pragma once

#include "commons/json_util.h"
#include "commons/ui/home_route_guard.h"
#include "features/works/art_dialog.h"
#include "features/works/artwork_nav_tab.h"
#include "features/works/artwork_work_card.h"
#include "features/works/artwork_works_grid.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class ArtWorkLayoutSettings;
class ArtworkCompareListMixin;
class ArtworkCompareNotice;
class ArtworkCompareSelectBar;
class ArtworkNavRow;
class FunctionMenuScaffold;
class Header;
class QVBoxLayout;

// What the works browser and the level-3 category screen build alike: the page frame (top bar
// box, tab row, works grid, compare bar, function menu), the tab row's tabs, the work cards and
// the compare and layout-popup chrome. Each screen keeps its own state and data steps and hands
// the kit the values and guarded callbacks it needs.
class ArtworkListKit final
{
public:
    ArtworkListKit() = delete;

    static constexpr int kTabListHeight = 44;
    static constexpr int kTabGap = 20;
    // The page's side margins, between the window's edges and the tab row and grid.
    static constexpr int kPageInset = 20;

    using IdAction = std::function<void(const Json &id)>;

    struct Page
    {
        FunctionMenuScaffold *scaffold = nullptr;
        QWidget *page = nullptr;
        QVBoxLayout *column = nullptr;
        QWidget *headerBox = nullptr;
        QWidget *gap = nullptr;
        QWidget *tabBox = nullptr;
        ArtworkNavRow *tabRow = nullptr;
        ArtworkWorksGrid *grid = nullptr;
        ArtworkCompareSelectBar *compareBar = nullptr;
        // Where compareBar is not made with the page: gives the bar, making it first when make
        // is true (null while it was never made). A hidden bar still costs the page's first
        // layout and draw, so it is made only when compare mode needs it.
        std::function<ArtworkCompareSelectBar *(bool make)> compareBarMaker;
    };

    // The black page in the function menu frame, laid over the whole host; object names start
    // with prefix ("<prefix>Page", "<prefix>TabRow", "<prefix>CompareBar", …). onMenu: the
    // function menu opened or closed; the compare bar ends compare mode or starts a compare of
    // the candidates. The panel's display settings open over the host.
    static Page buildPage(QWidget *host, const QString &prefix, bool menuOpen, ArtworkCompareListMixin *compare,
                          std::function<void(bool open)> onMenu, std::function<Json()> compareCandidates);
    // The gap under the top bar and the tab row's side insets follow the window.
    static void layOutPage(const Page &page, QWidget *host);
    // The size the page's grid will get in a page of pageSize, before the page is laid out: the
    // page's width less its margins, its height less what the layout puts above the grid (of
    // which a box not shown yet counts as nothing).
    static QSize gridSizeIn(const Page &page, QSize pageSize);

    struct HeaderSpec
    {
        QString title;
        QString englishTitle;
        QColor accent;
        std::function<void(bool open)> onMenu;
        std::function<void()> onLayout;
        // Null: no compare button.
        ArtworkCompareListMixin *compare = nullptr;
    };
    // Puts a new top bar into the page's box when what it shows changed since key was taken.
    static void syncHeader(const Page &page, Header *&header, QString &key, const HeaderSpec &spec);

    // The font of tab labels and card titles: the default font for font type "1", else the
    // shop's display family.
    static QFont displayFont(const QString &fontType, double size, int weight);

    // Refills the tab row when the tabs or their look changed since key was taken, then marks
    // the selected and hovered tab (ids compared as text).
    static void syncTabRow(ArtworkNavRow *row, QString &key, const Json &tabs, const ArtWorkLayoutSettings &layout,
                           const QString &fontType, const QString &objectName, IdAction onHover, IdAction onTap);
    static void markTabs(ArtworkNavRow *row, const Json &selectedId, const Json &hoverId);
    // One tab per entry of items ({id, name}).
    static QList<QWidget *> makeNavTabs(const Json &items, const ArtworkNavTab::Style &style, const QString &objectName,
                                        IdAction onHover, IdAction onTap);

    // The card look and the grid rows of a layout.
    static ArtworkWorkCard::Look cardLook(const ArtWorkLayoutSettings &layout, double coverW, double coverH,
                                          int topSpacing, const QString &fontType);
    static ArtworkWorksGrid::Rows gridRows(const ArtWorkLayoutSettings &layout, const ArtworkWorkCard::Look &look);
    // What a grid shows besides its items: the layout, the cover aspect of the items, the card
    // spacing above the cover, the thumbnail decode side and the font type.
    struct GridLook
    {
        double coverW = 450;
        double coverH = 270;
        int topSpacing = 8;
        int decodeSide = 0;
        QString fontType;
    };
    // Refills the grid when the items (by their version), the look or extra changed since key
    // was taken, or when forced; otherwise only the built cards take the compare state.
    static void syncGrid(ArtworkWorksGrid *grid, QString &key, bool force, const Json &items, quint64 itemsVersion,
                         const ArtWorkLayoutSettings &layout, const GridLook &look, const QStringList &extra,
                         ArtworkWorksGrid::CardFactory factory, const ArtworkCompareListMixin &compare);
    // A card with the hover and compare state of the screen.
    static ArtworkWorkCard *makeCard(const Json &item, const std::optional<ImageSource> &cover,
                                     const ArtworkWorkCard::Look &look, bool workCard, const Json &hoverId,
                                     const ArtworkCompareListMixin &compare, IdAction onHover,
                                     std::function<void(const Json &item)> onTap, QWidget *parent);
    // Built cards take every change of the animation switch while context lives.
    static void followAnimationSetting(QObject *context, ArtworkWorksGrid *grid);
    static void syncCardHover(ArtworkWorksGrid *grid, const Json &hoverId);
    static void syncCardCompare(ArtworkWorksGrid *grid, const ArtworkCompareListMixin &compare);

    // The compare bar's visibility and count, and the notice over the host while there is one.
    static void syncCompareChrome(const Page &page, const ArtworkCompareListMixin &compare,
                                  QPointer<ArtworkCompareNotice> &notice, QWidget *host);
    // A screen's layout popup: shown or not, its top, and the dialog while shown.
    struct Popup
    {
        bool open = false;
        double top = 0;
        QPointer<ArtDialog> dialog;
    };
    // The layout button: closes an open popup, else opens it under the top bar's layout button.
    static void toggleLayoutPopup(Popup &popup, const Header *header, const QWidget *host);
    // Shows the popup over the host while open and removes it otherwise. It edits the stored
    // layout of layoutId, with the title and corner controls unless titleAndCorner is false and,
    // when showModeControl, the level-3 mode control; onApply gets the confirmed layout, onClosed
    // runs after a close.
    static void syncLayoutPopup(Popup &popup, int layoutId, const ArtWorkLayoutSettings &layout, bool showModeControl,
                                std::function<void(const ArtWorkLayoutSettings &)> onApply,
                                std::function<void()> onClosed, QWidget *host, QWidget *notice,
                                bool titleAndCorner = true);

    // Replaces the current route of context's navigator (or the global one) with target.
    static void replaceRoute(QWidget *context, const RouteTarget &target);
};
