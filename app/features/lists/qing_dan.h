#pragma once

#include "features/lists/qing_list_screen.h"

// The local selection lists: one card per list of "-collect.dat" with the cover of its first work
// that the works index holds, its name and number of works ("name(n)"); a card opens the list's
// details, shares the list as a QR image made by the shop's server, or deletes the list.
class QingDan final : public QingListScreen
{
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("查看清单");

    explicit QingDan(QWidget *parent = nullptr);

    // What a share request came to: the server's list id and QR address on success.
    struct ShareReply
    {
        bool ok = false;
        Json id;
        QString imgUrl;
    };

protected:
    QString _screenTitle() const override { return kTitle; }
    QWidget *_card(const Json &item, QWidget *parent) override { return _collectionCard(item, parent); }
    QString _itemId(const Json &item) const override;

private:
    friend class QingDanTestPeer;

    QCoro::Task<> _getDataFirst() override;
    QWidget *_collectionCard(const Json &item, QWidget *parent);
    // The cover file of a card, or none.
    std::optional<QString> _buildCollectionCover(const Json &item) const;
    void _goDetail(const Json &item);
    QCoro::Task<> _askCode(Json item) override;
    QCoro::Task<> _deleteCollect(Json item) override;
    void _openCard(const Json &item) override { _goDetail(item); }

    // The name a share sends: the item's own, or the file's where the item holds it cut; nullopt
    // (its message shown) when the file cannot be read.
    QCoro::Task<std::optional<QString>> _nameToShare(Json item);
    QCoro::Task<ShareReply> _requestShare(QString collectId, QString title, QString workids);
};
