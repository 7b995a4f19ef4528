#pragma once

#include <QWidget>

class AppToastBubble;

// The compare notice: a dark toast bubble over the whole host screen, centred horizontally in
// its lower part (alignment y 0.72). It lets every tap through to the screen under it.
class ArtworkCompareNotice final : public QWidget
{
    Q_OBJECT
public:
    explicit ArtworkCompareNotice(const QString &message, QWidget *host);
    QString message() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    AppToastBubble *_bubble;
};
