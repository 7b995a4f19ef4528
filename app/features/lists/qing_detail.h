#pragma once

#include "features/lists/qing_list_screen.h"

// The works of one local selection list as cards with their covers and titles; a card opens the
// work in the photo viewer, its delete button removes the work from the list, and in compare mode
// two or three works are compared side by side.
class QingDetail final : public QingListScreen
{
    Q_OBJECT
    // Read by the navigation tests as they read a placeholder's arguments.
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString listId READ listId CONSTANT)
public:
    static inline const QString kPageName = QStringLiteral("清单详情");
    static inline const QString kDetailsFile = QStringLiteral("-6imagesDetails.dat");

    QingDetail(QString name, QString id, QWidget *parent = nullptr);

    const QString &name() const { return _name; }
    const QString &listId() const { return _id; }

protected:
    QString _screenTitle() const override { return _name + QStringLiteral(" 清单"); }
    QWidget *_card(const Json &item, QWidget *parent) override { return _workCard(item, parent); }

private:
    QCoro::Task<> _getDataFirst() override;
    QWidget *_workCard(const Json &item, QWidget *parent);
    std::optional<QString> _buildWorkCover(const Json &item) const;
    std::optional<ImageSource> _compareCover(const Json &item) const override;
    void _openCard(const Json &item) override;
    void _goDetail(const Json &workId, const Json &title);
    QCoro::Task<> _deleteCollect(Json item) override;

    const QString _name;
    const QString _id;
};
