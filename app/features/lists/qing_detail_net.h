#pragma once

#include "features/lists/qing_net_list_screen.h"

#include <optional>

// The works of one of the viewed customer's server lists, as the shop's server returns them: a
// card opens the work in the photo viewer, its delete button removes that row from the list on
// the server, and in compare mode two or three works are compared side by side.
class QingDetailNet final : public QingNetListScreen
{
    Q_OBJECT
public:
    static inline const QString kPageName = QStringLiteral("清单详情");
    static inline const QString kDetailsFile = QStringLiteral("-6imagesDetails.dat");
    static inline const QString kTitleSuffix = QStringLiteral("清单(网络)");
    static inline const QString kUnknownWork = QStringLiteral("未知作品");

    QingDetailNet(QString name, QString id, QWidget *parent = nullptr);

    const QString &name() const { return _name; }
    const QString &listId() const { return _id; }

protected:
    QString _screenTitle() const override { return _headerTitleDetailNet(customerName(), _name); }
    QWidget *_card(const Json &item, QWidget *parent) override { return _workCard(item, parent); }

private:
    friend class QingDetailNetTestPeer;

    // The title from the viewed customer's name and the list's name.
    static QString _headerTitleDetailNet(const QString &customerName, const QString &listName);
    // product_name, or "未知作品" without one.
    static QString _cardTitle(const Json &item);
    std::optional<ImageSource> _buildWorkCover(const Json &item) const;
    std::optional<ImageSource> _compareCover(const Json &item) const override { return _buildWorkCover(item); }

    QCoro::Task<> _getDataFirst() override;
    QWidget *_workCard(const Json &item, QWidget *parent);
    void _openCard(const Json &item) override;
    void _goDetail(const Json &workId, const QString &title);
    QCoro::Task<> _deleteCollect(Json item) override;

    const QString _name;
    const QString _id;
};
