#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// The bar under a list in compare mode: "已选 n/3", "取消" and "开始对比", the last acting only
// for 2 or 3 works (drawn at 40 % otherwise).
class ArtworkCompareSelectBar final : public QWidget
{
    Q_OBJECT
public:
    ArtworkCompareSelectBar(int count, std::function<void()> onCancel, std::function<void()> onStart,
                            QWidget *parent = nullptr);

    // The bar's button look, shared with the compare picker: 13 px medium text, a white outline,
    // filled white with black text when primary, transparent with white text otherwise.
    static void styleButton(QPushButton *button, bool primary);

    void setCount(int count);
    int count() const { return _count; }
    QString label() const;
    bool startEnabled() const;

private:
    int _count = 0;
    QLabel *_label;
    QPushButton *_cancel;
    QPushButton *_start;
};
