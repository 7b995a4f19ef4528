#pragma once

#include <QWidget>

// A full-width strip with a thin dark line along its top and bottom, holding one child.
class DownloadPaneHeader final : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadPaneHeader(QWidget *child, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
