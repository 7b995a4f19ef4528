#pragma once

#include <QSize>
#include <QString>
#include <optional>

// What an image widget shows: a file or a network address, decoded whole ("plain", drawn with
// scale image pixels per logical pixel) or resized to fit a box, keeping its aspect and never
// enlarging it. The two forms are two cache entries even for the same file.
class ImageSource final
{
public:
    enum class Kind { file, network };

    ImageSource() = default;
    static ImageSource file(const QString &path, double scale = 1.0);
    static ImageSource network(const QString &url, double scale = 1.0);
    // This source decoded to fit inside width x height pixels (each at least 1).
    ImageSource resized(int width, int height) const;
    // This source decoded scaled to cover width x height pixels (each at least 1), keeping its
    // aspect, and cut to exactly that box around its centre: a tile's cover, drawn as it is.
    ImageSource cropped(int width, int height) const;
    ImageSource plain() const;

    bool isNull() const { return _location.isEmpty(); }
    Kind kind() const { return _kind; }
    const QString &location() const { return _location; }
    // A scale that is not above 0 counts as 1.
    double scale() const { return _scale; }
    std::optional<QSize> fitBox() const { return _fit; }
    std::optional<QSize> cropBox() const { return _crop; }

    // "file:<path>@<scale>" or "url:<address>@<scale>".
    QString plainKey() const;
    // The plain key, or "<plain key>|<w>x<h>|fit" for a resized source, "…|crop" for a cropped one.
    QString key() const;

    bool operator==(const ImageSource &other) const { return key() == other.key(); }

private:
    Kind _kind = Kind::file;
    QString _location;
    double _scale = 1.0;
    std::optional<QSize> _fit;
    std::optional<QSize> _crop;
};
