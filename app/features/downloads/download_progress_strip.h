#pragma once

#include <QWidget>

// The pages' overall progress: an 8 px bar with round ends, green over dark grey.
class DownloadProgressStrip final : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadProgressStrip(QWidget *parent = nullptr);
    // done / total, 0 for an empty list.
    void setCounts(int done, int total);
    double fraction() const { return _fraction; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _fraction = 0;
};
