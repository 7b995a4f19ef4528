#pragma once

#include <QTimer>
#include <QWidget>

// A turning arc shown centred while a list loads; it only turns while shown.
class DownloadSpinner final : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadSpinner(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer _turn;
    int _angle = 0;
};
