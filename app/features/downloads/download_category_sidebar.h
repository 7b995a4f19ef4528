#pragma once

#include "commons/json_util.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// One item of a download sidebar: its name, an optional suffix, and a highlight box that eases in
// over 160 ms while the animation effects are on.
class DownloadSidebarItem final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHighlightMs = 160;

    DownloadSidebarItem(QString id, QString name, std::optional<QString> suffix, const QString &fontType,
                        std::function<void(QString)> onSelect, QWidget *parent = nullptr);

    const QString &id() const { return _id; }
    const QString &name() const { return _name; }
    const std::optional<QString> &suffix() const { return _suffix; }
    bool highlighted() const { return _highlighted; }
    QColor boxColour() const { return _boxColour; }
    // The running highlight change, if any.
    QVariantAnimation *highlightAnimation() const { return _animation; }
    void setHighlighted(bool highlighted, bool animate);
    // Shows another item in this place, repainting only when something differs.
    void setContent(QString id, QString name, std::optional<QString> suffix);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _id;
    QString _name;
    std::optional<QString> _suffix;
    std::function<void(QString)> _onSelect;
    QFont _regular;
    QFont _strong;
    QFont _suffixFont;
    bool _highlighted = false;
    QColor _boxColour = QColor(0x2C, 0x2C, 0x2C, 0);
    QPointer<QVariantAnimation> _animation;
};

// A black column: a pane header with the title, then the items; the item whose id is the
// selected id is highlighted, and a tap hands its id to the callback.
class DownloadCategorySidebar final : public QWidget
{
    Q_OBJECT
public:
    DownloadCategorySidebar(const QString &title, const QString &fontType, std::function<void(QString)> onSelect,
                            QWidget *parent = nullptr);

    // Items are maps with id, name and optionally nums, totals, suffix; others take no space.
    void setItems(const Json &items, const std::optional<QString> &selectedId);
    void setSelectedId(const std::optional<QString> &selectedId);
    QList<DownloadSidebarItem *> items() const { return _items; }
    DownloadSidebarItem *item(const QString &id) const;

private:
    friend class DownloadCategorySidebarTestPeer;

    // A non-blank suffix, else "计算中" or "nums / totals" when both counts are numbers.
    static std::optional<QString> _itemSuffix(const Json &item);

    QString _fontType;
    std::function<void(QString)> _onSelect;
    std::optional<QString> _selectedId;
    QVBoxLayout *_column;
    QList<DownloadSidebarItem *> _items;
};
