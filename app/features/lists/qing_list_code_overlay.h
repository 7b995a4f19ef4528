#pragma once

#include <QWidget>
#include <functional>

class ImageView;

// The QR image of a shared list over its card: a 10 % black veil with the 160 x 160 image
// centred 25 px above the middle. Only an http(s) address is loaded; anything else leaves the
// veil alone. A tap anywhere hides it and goes no further.
class QingListCodeOverlay final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 160;
    static constexpr int kLift = 25;

    QingListCodeOverlay(const QString &address, std::function<void()> onTap, QWidget *parent = nullptr);

    // The image, or null when the address was not loaded.
    ImageView *image() const { return _image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ImageView *_image = nullptr;
    std::function<void()> _onTap;
};
