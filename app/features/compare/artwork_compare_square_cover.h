#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class ImageView;

// A square with corners of radius 4 showing a cover file cropped to fill it, or a plain square
// of the placeholder colour when there is no such file; an optional overlay lies over it.
class ArtworkCompareSquareCover final : public QWidget
{
    Q_OBJECT
public:
    ArtworkCompareSquareCover(int size, std::optional<QString> coverPath, QColor placeholderColor,
                              QWidget *overlay = nullptr, QWidget *parent = nullptr);

    // Tests the file again; while a new image decodes the previous one stays.
    void setCoverPath(std::optional<QString> coverPath);
    bool showsImage() const;
    ImageView *image() const { return _image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor _placeholder;
    ImageView *_image;
    QWidget *_overlay;
};
