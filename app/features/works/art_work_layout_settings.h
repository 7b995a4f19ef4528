#pragma once

#include "commons/json_util.h"

#include <QColor>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// How a works grid is laid out and how the navigation above it is tinted; one value per layout id
// (a works type id, -100 for the local lists, -101 for the server lists). The value is immutable:
// the constructor stores what it is given, fromJson and the layout popup bring values into range.
class ArtWorkLayoutSettings final
{
public:
    static inline const QString kHorizontalNav = QStringLiteral("horizontal_nav");
    static inline const QString kCover = QStringLiteral("cover");
    static inline const QString kDefaultAccentHex = QStringLiteral("#ffffff");
    // What an accent text that is no colour turns into.
    static constexpr QRgb kFallbackAccent = 0xffe9ca97;

    static constexpr int kDefaultColumns = 5;
    static constexpr int kDefaultCoverW = 1000;
    static constexpr int kDefaultCoverH = 1600;
    static constexpr double kDefaultTitleFontSize = 13.0;
    static constexpr double kDefaultNavCornerRadius = 4.0;

    ArtWorkLayoutSettings() = default;
    ArtWorkLayoutSettings(int columns, int coverW, int coverH, bool showTitle, double titleFontSize,
                          QString tertiaryListMode, QString navAccentHex, double navCornerRadius);

    // The one shared default (5, 1000, 1600, titles on, 13.0, "horizontal_nav", "#ffffff", 4.0).
    static const ArtWorkLayoutSettings &defaults();

    int columns = kDefaultColumns;
    int coverW = kDefaultCoverW;
    int coverH = kDefaultCoverH;
    bool showTitle = true;
    double titleFontSize = kDefaultTitleFontSize;
    QString tertiaryListMode = kHorizontalNav;
    QString navAccentHex = kDefaultAccentHex;
    double navCornerRadius = kDefaultNavCornerRadius;

    // Never rejects a field: wrong types and unreadable texts take the field's default, numbers
    // are brought into range. A non-object reads as an empty map.
    static ArtWorkLayoutSettings fromJson(const Json &map);
    // As fromJson, but nullopt when a whole-number field holds a number too large to be one
    // (a stored layout like that falls back to the legacy preset).
    static std::optional<ArtWorkLayoutSettings> tryFromJson(const Json &map);
    // The stored form: the eight keys in field order, doubles with a fraction part.
    Json toJson() const;
    static ArtWorkLayoutSettings fromLegacyDialogId(qint64 preset);

    static QString storageKey(int layoutId);
    static QString legacyKey(int layoutId);
    // Stored JSON, else a legacy preset (migrated once), else the default.
    static QCoro::Task<ArtWorkLayoutSettings> load(int layoutId);
    static QCoro::Task<> save(int layoutId, ArtWorkLayoutSettings settings);

    ArtWorkLayoutSettings copyWith(bool showTitle) const;
    // Equal values give equal keys; grids use it as their identity.
    size_t layoutKey() const;

    static QColor parseNavAccentHex(const QString &text);
    static QString normalizeNavAccentHexInput(const QString &text);
    static QString normalizedHexFromColor(const QColor &color);
    QColor navAccentColor() const;

    // Half a navigation tab's height at that font size: 16 up to 14, 34 at 50.
    static double maxNavCornerRadius(double fontSize);
    double navCornerBorderRadius() const;
    static QColor navTabBorderColor(const QColor &accent, bool selected);

    // "nameH", "nameS" or "nameF": the cover cut of a work record that fits the cover aspect.
    static QString imageFieldKey(double coverW, double coverH);
    QString imageFieldKey() const;

    // The readers that fromJson and the popup share. nullopt when the value does not read.
    static std::optional<qint64> readWholeNumber(const Json &value, bool *overflow = nullptr);
    static std::optional<qint64> readWholeNumberText(const QString &text);
    // Only finite results: "nan" or "1e999" do not read.
    static std::optional<double> readDecimal(const Json &value);
    static std::optional<double> readDecimalText(const QString &text);
    static bool asBool(const Json &value, bool fallback);

    bool operator==(const ArtWorkLayoutSettings &) const = default;
};
