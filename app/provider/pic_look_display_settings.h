#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// The two stored choices of how a catalogue photo is shown large: the decode mode ("smart" or
// "original") and the image size ("original" or "fullscreen"). Only the exact literals count;
// anything else reads as the default. Nothing is cached.
class PicLookDisplaySettings final
{
public:
    PicLookDisplaySettings() = delete;

    static inline const QString kModeKey = QStringLiteral("piclook_display_mode");
    static inline const QString kSizeKey = QStringLiteral("piclook_image_size");
    static inline const QString kSmart = QStringLiteral("smart");
    static inline const QString kOriginal = QStringLiteral("original");
    static inline const QString kFullscreen = QStringLiteral("fullscreen");

    static QCoro::Task<QString> load();
    static QCoro::Task<QString> loadImageSize();
    static QCoro::Task<> save(QString mode);
    static QCoro::Task<> saveImageSize(QString size);
    static bool isOriginal(const QString &mode) { return mode == kOriginal; }
    static bool isFullscreenSize(const QString &size) { return size == kFullscreen; }
};
