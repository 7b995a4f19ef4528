/*
 * Reads, stores and derives the layout settings of a works grid. tryFromJson pulls each field from
 * a map through the shared readers, accepting an alias key, and clamps numbers into fixed ranges.
 * fromJson retries after nulling non-finite whole-number fields. load tries the stored JSON first,
 * then a legacy preset number that it saves back in the new form, then the defaults. The remaining
 * methods derive drawing values: the accent colour, the corner radius and the cover cut that fits
 * the aspect.
 */
#include "features/works/art_work_layout_settings.h"

#include "commons/storage/shared_helper.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

// Ranges that tryFromJson applies: columns 1 to 24, cover sides 1 to 20000, title font 10 to 50.
constexpr int kMinColumns = 1;
constexpr int kMaxColumns = 24;
constexpr int kMinCover = 1;
constexpr int kMaxCover = 20000;
constexpr double kMinFont = 10.0;
constexpr double kMaxFont = 50.0;

// A field read with its alias: the alias counts only when the main key is missing or null.
Json fieldOf(const Json &map, const char *key, const char *alias = nullptr)
{
    if (!map.is_object())
        return nullptr;
    // A null under the main key falls through to the alias, so {"columns": null, "columnsPerRow":
    // 4} reads 4; the alias is returned even when it is null itself.
    if (const auto it = map.find(key); it != map.end() && !it->is_null())
        return *it;
    if (alias) {
        if (const auto it = map.find(alias); it != map.end())
            return *it;
    }
    return nullptr;
}

// Saturates at the qint64 limits and otherwise truncates toward zero: 3.9 gives 3 and -3.9 gives
// -3. The upper test uses >= because the double form of the maximum rounds up past it, where the
// cast would not fit.
qint64 clampWhole(double value)
{
    constexpr double lo = double(std::numeric_limits<qint64>::min());
    constexpr double hi = double(std::numeric_limits<qint64>::max());
    if (value <= lo)
        return std::numeric_limits<qint64>::min();
    if (value >= hi)
        return std::numeric_limits<qint64>::max();
    return qint64(std::trunc(value));
}

// Whole-number rule with the default; overflow reports a number that cannot become whole.
int wholeField(const Json &value, int fallback, int lo, int hi, bool *overflow)
{
    // An unreadable value takes the fallback before the clamp, so "abc" gives 5 columns while "30"
    // gives 24.
    const qint64 read = ArtWorkLayoutSettings::readWholeNumber(value, overflow).value_or(fallback);
    return int(std::clamp<qint64>(read, lo, hi));
}

double decimalField(const Json &value, double fallback)
{
    return ArtWorkLayoutSettings::readDecimal(value).value_or(fallback);
}

QString trimmedText(const Json &value)
{
    return jsonText(value).trimmed();
}

QString valueToText(const Json &value)
{
    // A boolean reads as its word, like any other non-text value turned into text.
    return jsonText(value);
}

} // namespace

ArtWorkLayoutSettings::ArtWorkLayoutSettings(int columns, int coverW, int coverH, bool showTitle,
                                             double titleFontSize, QString tertiaryListMode,
                                             QString navAccentHex, double navCornerRadius)
    : columns(columns), coverW(coverW), coverH(coverH), showTitle(showTitle), titleFontSize(titleFontSize),
      tertiaryListMode(std::move(tertiaryListMode)), navAccentHex(std::move(navAccentHex)),
      navCornerRadius(navCornerRadius)
{
}

const ArtWorkLayoutSettings &ArtWorkLayoutSettings::defaults()
{
    static const ArtWorkLayoutSettings value;
    return value;
}

std::optional<qint64> ArtWorkLayoutSettings::readWholeNumber(const Json &value, bool *overflow)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer()) {
        // An unsigned value above the qint64 maximum is capped at that maximum.
        if (value.is_number_unsigned())
            return qint64(std::min<quint64>(value.get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Only a non-finite float sets the overflow flag; a text too long to fit just fails to
        // read.
        if (!std::isfinite(d)) {
            if (overflow)
                *overflow = true;
            return std::nullopt;
        }
        return clampWhole(d);
    }
    return readWholeNumberText(valueToText(value));
}

std::optional<qint64> ArtWorkLayoutSettings::readWholeNumberText(const QString &text)
{
    // Accepts an optional sign followed by decimal digits or 0x hex digits, with no fraction:
    // "-0x1F" reads -31, while "12.5" and "1e3" do not read.
    static const QRegularExpression pattern(QStringLiteral("^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 magnitude = match.capturedView(2).isEmpty() ? match.captured(3).toLongLong(&ok, 10)
                                                              : match.captured(2).toLongLong(&ok, 16);
    // toLongLong fails when the digits exceed qint64, which gives nullopt rather than setting the
    // overflow flag.
    if (!ok)
        return std::nullopt;
    return match.capturedView(1) == u"-" ? -magnitude : magnitude;
}

std::optional<double> ArtWorkLayoutSettings::readDecimal(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        return d;
    }
    return readDecimalText(valueToText(value));
}

std::optional<double> ArtWorkLayoutSettings::readDecimalText(const QString &text)
{
    // Plain or exponent decimals only: "1.", ".5" and "2e3" read, while "0x10", "nan" and "inf" do
    // not.
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = trimmed.toDouble(&ok);
    // toDouble refuses what overflows; either way a non-finite size never reaches a screen.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

bool ArtWorkLayoutSettings::asBool(const Json &value, bool fallback)
{
    if (value.is_null())
        return fallback;
    if (value.is_boolean())
        return value.get<bool>();
    // A number counts only when it is exactly 1 or 0; 2 or 0.5 gives the fallback.
    if (value.is_number()) {
        const double d = value.get<double>();
        if (d == 1.0)
            return true;
        if (d == 0.0)
            return false;
        return fallback;
    }
    // Texts must match exactly, with no trimming and with case kept, so "True" or " 1" gives the
    // fallback.
    if (value.is_string()) {
        const QString text = fromStd(value.get<std::string>());
        if (text == u"1" || text == u"true")
            return true;
        if (text == u"0" || text == u"false")
            return false;
    }
    return fallback;
}

std::optional<ArtWorkLayoutSettings> ArtWorkLayoutSettings::tryFromJson(const Json &map)
{
    // One flag is shared by the three whole-number fields, so a non-finite value in any of them
    // fails the whole read.
    bool overflow = false;
    ArtWorkLayoutSettings s;
    s.columns = wholeField(fieldOf(map, "columns", "columnsPerRow"), kDefaultColumns, kMinColumns, kMaxColumns, &overflow);
    s.coverW = wholeField(fieldOf(map, "coverW", "coverWidth"), kDefaultCoverW, kMinCover, kMaxCover, &overflow);
    s.coverH = wholeField(fieldOf(map, "coverH", "coverHeight"), kDefaultCoverH, kMinCover, kMaxCover, &overflow);
    s.titleFontSize = std::clamp(decimalField(fieldOf(map, "titleFontSize", "title_font_size"), kDefaultTitleFontSize),
                                 kMinFont, kMaxFont);
    // The font is clamped first because the radius cap depends on it; at font 13 the radius is
    // held between 0 and 16.
    s.navCornerRadius = std::clamp(decimalField(fieldOf(map, "navCornerRadius", "nav_corner_radius"), kDefaultNavCornerRadius),
                                   0.0, maxNavCornerRadius(s.titleFontSize));
    s.showTitle = asBool(fieldOf(map, "showTitle"), true);

    const Json mode = fieldOf(map, "tertiaryListMode");
    const QString modeText = mode.is_null() ? QString() : trimmedText(mode);
    // Only an empty text or exactly "horizontal_nav" keeps the horizontal mode; any other text,
    // such as "grid", becomes "cover".
    s.tertiaryListMode = (modeText.isEmpty() || modeText == kHorizontalNav) ? kHorizontalNav : kCover;

    const Json accent = fieldOf(map, "navAccentHex");
    const QString accentText = accent.is_null() ? QString() : trimmedText(accent);
    // An accent that does not parse still yields a colour: the fallback accent in its six-digit
    // form.
    s.navAccentHex = accentText.isEmpty() ? kDefaultAccentHex : normalizeNavAccentHexInput(accentText);
    if (overflow)
        return std::nullopt;
    return s;
}

ArtWorkLayoutSettings ArtWorkLayoutSettings::fromJson(const Json &map)
{
    if (auto read = tryFromJson(map))
        return *read;
    // Only a whole-number field that read as infinite gets here: that field takes its default.
    Json repaired = map;
    // Nulling a key sends its field on to the alias or the default; with no non-finite float left,
    // the retry has nothing to flag.
    for (const char *key : {"columns", "columnsPerRow", "coverW", "coverWidth", "coverH", "coverHeight"}) {
        if (const auto it = repaired.find(key); it != repaired.end() && it->is_number_float()
            && !std::isfinite(it->get<double>()))
            *it = nullptr;
    }
    return tryFromJson(repaired).value_or(defaults());
}

Json ArtWorkLayoutSettings::toJson() const
{
    Json out = Json::object();
    out["columns"] = columns;
    out["coverW"] = coverW;
    out["coverH"] = coverH;
    out["showTitle"] = showTitle;
    out["titleFontSize"] = titleFontSize;
    out["tertiaryListMode"] = toStd(tertiaryListMode);
    out["navAccentHex"] = toStd(navAccentHex);
    out["navCornerRadius"] = navCornerRadius;
    return out;
}

ArtWorkLayoutSettings ArtWorkLayoutSettings::fromLegacyDialogId(qint64 preset)
{
    struct Preset { int columns, coverW, coverH; };
    // Six presets, indexed by the legacy number, each giving columns, cover width and cover
    // height. Every preset migrates with titles on, the default font, cover mode, and the default
    // accent and radius.
    static constexpr Preset presets[] = {{3, 1, 1}, {3, 1000, 610}, {3, 1000, 1600},
                                         {4, 1000, 1600}, {4, 1, 1}, {4, 1000, 610}};
    if (preset < 0 || preset > 5)
        return defaults();
    const Preset &p = presets[preset];
    return ArtWorkLayoutSettings(p.columns, p.coverW, p.coverH, true, kDefaultTitleFontSize, kCover,
                                 kDefaultAccentHex, kDefaultNavCornerRadius);
}

QString ArtWorkLayoutSettings::storageKey(int layoutId)
{
    // Layout 3 gives "artwork_layout_3".
    return QStringLiteral("artwork_layout_") + QString::number(layoutId);
}

QString ArtWorkLayoutSettings::legacyKey(int layoutId)
{
    return QStringLiteral("dialogid") + QString::number(layoutId);
}

QCoro::Task<ArtWorkLayoutSettings> ArtWorkLayoutSettings::load(int layoutId)
{
    const QString stored = SharedHelper::getString(storageKey(layoutId));
    // The stored text "nohave" is treated as no value.
    if (!stored.isEmpty() && stored != u"nohave") {
        const std::optional<Json> decoded = parseJson(stored);
        if (decoded && decoded->is_object()) {
            // A stored map that overflows falls through to the legacy preset, not to fromJson's
            // repair.
            if (auto read = tryFromJson(*decoded))
                co_return *read;
        }
    }
    const qint64 legacy = SharedHelper::getInt(legacyKey(layoutId));
    if (legacy >= 0 && legacy <= 5) {
        const ArtWorkLayoutSettings migrated = fromLegacyDialogId(legacy);
        // Saved in the new form, so the next load reads the stored JSON and does not consult the
        // legacy number again.
        co_await save(layoutId, migrated);
        co_return migrated;
    }
    co_return defaults();
}

QCoro::Task<> ArtWorkLayoutSettings::save(int layoutId, ArtWorkLayoutSettings settings)
{
    SharedHelper::setString(storageKey(layoutId), dumpJson(settings.toJson()));
    co_return;
}

ArtWorkLayoutSettings ArtWorkLayoutSettings::copyWith(bool newShowTitle) const
{
    ArtWorkLayoutSettings copy = *this;
    copy.showTitle = newShowTitle;
    return copy;
}

size_t ArtWorkLayoutSettings::layoutKey() const
{
    // Hashes all eight fields; equal settings give equal keys, though different settings can still
    // collide.
    return qHashMulti(0, columns, coverW, coverH, showTitle, titleFontSize, tertiaryListMode, navAccentHex,
                      navCornerRadius);
}

QColor ArtWorkLayoutSettings::parseNavAccentHex(const QString &text)
{
    QString rest = text.trimmed();
    // Only one leading '#' is removed; what remains must be exactly six characters, otherwise the
    // fallback accent is used.
    if (rest.startsWith(u'#'))
        rest.remove(0, 1);
    if (rest.size() != 6)
        return QColor::fromRgb(kFallbackAccent);
    // A sign is allowed and counts among the six characters, so "-00001" reads as -1 and masks to
    // 0xffffff.
    static const QRegularExpression hex(QStringLiteral("^([+-]?)([0-9a-fA-F]+)$"));
    const auto match = hex.match(rest);
    if (!match.hasMatch())
        return QColor::fromRgb(kFallbackAccent);
    qint64 value = match.captured(2).toLongLong(nullptr, 16);
    if (match.capturedView(1) == u"-")
        value = -value;
    // Forced opaque, keeping only the low 24 bits: "#102030" gives red 16, green 32 and blue 48.
    return QColor::fromRgb(QRgb(0xff000000u | (quint32(value) & 0xffffffu)));
}

QString ArtWorkLayoutSettings::normalizeNavAccentHexInput(const QString &text)
{
    return normalizedHexFromColor(parseNavAccentHex(text));
}

QString ArtWorkLayoutSettings::normalizedHexFromColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // Two lowercase hex digits per channel, zero-padded: a red of 10 gives "0a".
    return QStringLiteral("#%1%2%3")
        .arg(rgb.red(), 2, 16, QLatin1Char('0'))
        .arg(rgb.green(), 2, 16, QLatin1Char('0'))
        .arg(rgb.blue(), 2, 16, QLatin1Char('0'));
}

QColor ArtWorkLayoutSettings::navAccentColor() const
{
    return parseNavAccentHex(navAccentHex);
}

double ArtWorkLayoutSettings::maxNavCornerRadius(double fontSize)
{
    const double size = std::isfinite(fontSize) ? fontSize : kDefaultTitleFontSize;
    // The font is clamped to 10..50, then 18 is added, the sum is clamped to 32..72 and halved.
    // Font 13 gives 31, raised to 32, so 16; font 50 gives 68, so 34. A non-finite font counts as
    // 13.
    return std::clamp(std::clamp(size, kMinFont, kMaxFont) + 18.0, 32.0, 72.0) / 2.0;
}

double ArtWorkLayoutSettings::navCornerBorderRadius() const
{
    const double radius = std::isfinite(navCornerRadius) ? navCornerRadius : kDefaultNavCornerRadius;
    // Clamped again here because the constructor stores any radius it is given.
    return std::clamp(radius, 0.0, maxNavCornerRadius(titleFontSize));
}

QColor ArtWorkLayoutSettings::navTabBorderColor(const QColor &accent, bool selected)
{
    if (selected)
        return accent;
    QColor dimmed = accent;
    // An unselected tab uses the accent at 60% opacity.
    dimmed.setAlphaF(0.6f);
    return dimmed;
}

QString ArtWorkLayoutSettings::imageFieldKey(double w, double h)
{
    if (w <= 0 || h <= 0)
        return QStringLiteral("nameF");
    // 1000 by 610 gives 1.64, so "nameH"; 1000 by 1600 gives 0.625, so "nameS". Ratios from 0.95
    // to 1.05, such as 1 by 1, give "nameF", as do sides that are not positive.
    const double ratio = w / h;
    if (ratio > 1.05)
        return QStringLiteral("nameH");
    if (ratio < 0.95)
        return QStringLiteral("nameS");
    return QStringLiteral("nameF");
}

QString ArtWorkLayoutSettings::imageFieldKey() const
{
    return imageFieldKey(coverW, coverH);
}
