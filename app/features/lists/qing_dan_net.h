#pragma once

#include "features/lists/qing_net_list_screen.h"

#include <optional>

// The viewed customer's selection lists as the shop's server keeps them: one card per list with
// its cover, "name(num)", a QR button that asks the server for the list's QR image and a delete
// button; a card opens the list's works. Nothing of a server list is stored here.
class QingDanNet final : public QingNetListScreen
{
    Q_OBJECT
public:
    static inline const QString kTitleSuffix = QStringLiteral("清单列表(网络)");

    explicit QingDanNet(QWidget *parent = nullptr);

protected:
    QString _screenTitle() const override { return _headerTitleNetList(customerName()); }
    QWidget *_card(const Json &item, QWidget *parent) override { return _collectionCard(item, parent); }

private:
    friend class QingDanNetTestPeer;

    // "<name> 清单列表(网络)", or "清单列表(网络)" without a customer name.
    static QString _headerTitleNetList(const QString &name);
    // "name(num)" as the server sent them.
    static QString _cardTitle(const Json &item);
    static bool _collectionHasNoWorks(const Json &item);
    std::optional<ImageSource> _buildListCover(const Json &item) const;

    QCoro::Task<> _getDataFirst() override;
    QWidget *_collectionCard(const Json &item, QWidget *parent);
    void _goDetail(const Json &item);
    QCoro::Task<> _askCode(Json item) override;
    QCoro::Task<> _deleteCollect(Json item) override;
    void _openCard(const Json &item) override { _goDetail(item); }
};
