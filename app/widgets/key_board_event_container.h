#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

// The outermost component around the navigator: keys that no screen took end here. Escape
// leaves full screen (at most once per 600 ms); Left and Right are swallowed.
class KeyBoardEventContainer final : public QWidget
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit KeyBoardEventContainer(QWidget *child, QWidget *parent = nullptr);
    ~KeyBoardEventContainer() override;

    QWidget *child() const { return _child; }

    // Tests move time on without waiting.
    static void setClockForTests(Clock clock);

Q_SIGNALS:
    // The app-wide full-screen flag must drop now (commonDatas.changeUnFull).
    void unFullRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool handleKey(int key);
    void onEscape();
    void watchWindow();

    QPointer<QWidget> _child;
    QPointer<QWidget> _watchedWindow;
};
