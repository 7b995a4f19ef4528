#pragma once

#include "commons/ui/image_source.h"

#include <QWidget>
#include <optional>

class ImageView;
class QPropertyAnimation;

// The cover box of a grid card: the cover aspect (square when coverH is 0), the picture filling
// it centred with the overflow cut off, zoomed about the centre by scale (eased over 280 ms when
// animated), never drawing outside the box.
class ArtworkGridCover final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kZoomMs = 280;

    ArtworkGridCover(const std::optional<ImageSource> &source, double coverW, double coverH,
                     double scale = 1.0, bool animate = true, QWidget *parent = nullptr);

    void setSource(const std::optional<ImageSource> &source);
    void setScale(double scale, bool animate = true);
    double aspectRatio() const { return _aspect; }
    ImageView *imageView() const { return _image; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ImageView *_image = nullptr;
    QPropertyAnimation *_zoom = nullptr;
    double _aspect = 1.0;
};
