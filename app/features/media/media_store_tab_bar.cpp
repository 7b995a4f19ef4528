/*
 * Builds the sideways-scrolling row of store tabs. The constructor wraps one row widget and its
 * horizontal layout in an unframed, transparent scroll area. setTabs and setLook store the new
 * state and choose between two paths. _rebuild discards every button and layout item, then creates
 * one checkable button per tab, each wired to the tap callback with its store id. _restyle only
 * recolours the existing buttons by comparing each tab's id with the selected id.
 */
#include "features/media/media_store_tab_bar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>

const QColor MediaStoreTabBar::kAccent = QColor::fromRgba(0xFFE9CA97);

MediaStoreTabBar::MediaStoreTabBar(std::function<void(const Json &)> onTap, QWidget *parent)
    : QScrollArea(parent)
    , _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("mediaStoreTabBar"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row follows the viewport as far as its buttons allow; both bars stay hidden, so the row
    // only moves by code such as the wheel handler or focus moves.
    setWidgetResizable(true);
    setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _row = new QWidget;
    _row->setObjectName(QStringLiteral("mediaStoreTabRow"));
    _layout = new QHBoxLayout(_row);
    _layout->setContentsMargins(0, 0, 0, 0);
    setWidget(_row);
}

void MediaStoreTabBar::setTabs(std::vector<Tab> tabs, const Json &selected)
{
    const auto same = [](const Tab &a, const Tab &b) { return a.storeid == b.storeid && a.storename == b.storename; };
    // The four-iterator form also compares lengths, so an added or removed tab counts as a change;
    // only ids and names are compared.
    const bool unchanged = std::equal(tabs.begin(), tabs.end(), _tabs.begin(), _tabs.end(), same);
    _tabs = std::move(tabs);
    _selected = selected;
    // A tap re-selects from inside the tapped button's own signal: keep the buttons then.
    if (unchanged)
        _restyle();
    else
        _rebuild();
}

void MediaStoreTabBar::setLook(const Look &look)
{
    const bool same = look.height == _look.height && look.gap == _look.gap && look.innerSpace == _look.innerSpace
                      && look.labelSize == _look.labelSize && look.fontFamily == _look.fontFamily;
    _look = look;
    if (!same)
        _rebuild();
}

void MediaStoreTabBar::_rebuild()
{
    for (QPushButton *button : _buttons) {
        button->hide();
        // Deferred deletion lets a button whose clicked signal is still running survive until
        // control returns to the event loop; hiding takes it off screen at once.
        button->deleteLater();
    }
    _buttons.clear();
    // takeAt hands each item to the caller, so deleting it removes the old widget items and the
    // trailing stretch; the buttons themselves are handled above.
    while (QLayoutItem *item = _layout->takeAt(0))
        delete item;
    setFixedHeight(_look.height);
    _layout->setSpacing(_look.gap);
    for (const Tab &tab : _tabs) {
        auto *button = new QPushButton(_row);
        button->setObjectName(QStringLiteral("mediaStoreTab"));
        // "&" would otherwise mark a shortcut: store names are plain text.
        button->setText(QString(tab.storename).replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setAccessibleName(tab.storename);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::TabFocus);
        button->setFixedHeight(_look.height);
        // The id is copied into the lambda, so a tap reports its own store even after _tabs is
        // replaced.
        const Json id = tab.storeid;
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (_onTap)
                _onTap(id);
        });
        _layout->addWidget(button);
        _buttons.push_back(button);
    }
    // The trailing stretch keeps the tabs packed to the left when they are narrower than the
    // viewport.
    _layout->addStretch(1);
    _restyle();
}

void MediaStoreTabBar::_restyle()
{
    const QString accent = kAccent.name();
    // With no family the %4 slot stays empty and the inherited font applies.
    const QString family = _look.fontFamily.isEmpty() ? QString() : QStringLiteral("font-family: \"%1\";").arg(_look.fontFamily);
    // After _rebuild both vectors hold one entry per tab; bounding by both keeps the index in
    // range either way.
    for (std::size_t i = 0; i < _buttons.size() && i < _tabs.size(); ++i) {
        // The selected tab is filled with the accent and uses black text; every other tab is black
        // with accent text and border.
        const bool selected = _tabs[i].storeid == _selected;
        QPushButton *button = _buttons[i];
        button->setChecked(selected);
        const QString style = QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 4px; padding: 0 %2px;"
                                             " font-size: %3px; font-weight: 700; %4 background: %5; color: %6; }")
                                  .arg(accent)
                                  .arg(_look.innerSpace)
                                  .arg(_look.labelSize)
                                  .arg(family, selected ? accent : QStringLiteral("black"),
                                       selected ? QStringLiteral("black") : accent);
        // Setting a style sheet polishes the button again: only the tabs whose look changed.
        if (button->styleSheet() != style)
            button->setStyleSheet(style);
    }
}
