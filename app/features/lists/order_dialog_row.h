#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// One list in the add-to-list dialog: the list icon, the name on one line (cut with an ellipsis,
// shown as plain text), "n个作品" below it, and the filled button "加入清单" at the right.
class OrderDialogRow final : public QWidget
{
    Q_OBJECT
public:
    OrderDialogRow(const QString &name, qint64 count, const QString &fontType, QWidget *parent = nullptr);

    // Shows another list: a long dialog hands its rows on as it scrolls.
    void setList(const QString &name, qint64 count);

    QString name() const { return _fullName; }
    QPushButton *addButton() const { return _add; }

Q_SIGNALS:
    void addClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _elideName();

    QString _fullName;
    QLabel *_name = nullptr;
    QLabel *_count = nullptr;
    QPushButton *_add = nullptr;
};
