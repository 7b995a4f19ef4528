#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// How the photo viewer shows a catalogue photo large: the decode mode ("smart" or "original",
// preference "piclook_display_mode") and the image size ("original" or "fullscreen", preference
// "piclook_image_size"). Only the exact lower-case values count; anything else is the default.
class PicLookDisplaySettings final
{
public:
    PicLookDisplaySettings() = delete;

    static inline const QString kModeKey = QStringLiteral("piclook_display_mode");
    static inline const QString kSizeKey = QStringLiteral("piclook_image_size");

    static QCoro::Task<QString> load();
    static QCoro::Task<QString> loadImageSize();
    static QCoro::Task<> save(QString mode);
    static QCoro::Task<> saveImageSize(QString size);
    static bool isOriginal(const QString &mode) { return mode == QLatin1String("original"); }
    static bool isFullscreenSize(const QString &size) { return size == QLatin1String("fullscreen"); }
};
