/*
 * Reads, clamps, stores and publishes the home navigation font's size factor and weight. load()
 * takes the stored scale and weight, falls back to the legacy size name and then to the defaults,
 * and pushes the result into the single listenable() instance. Its setValue emits valueChanged
 * only when the value really differs. savePrefs clamps, writes the three keys and publishes the
 * same way. ensureLoaded guards load with a process-wide flag that resetForTests clears again.
 */
#include "provider/nav_font_settings.h"

#include "commons/storage/shared_helper.h"

#include <QHashFunctions>
#include <algorithm>

namespace {
// Read from the preference store once per process.
bool loaded = false;
const QString kScaleKey = QStringLiteral("home_nav_font_size_scale");
const QString kWeightKey = QStringLiteral("home_nav_font_weight");
const QString kConfiguredKey = QStringLiteral("home_nav_font_configured");
const QString kLegacySizeKey = QStringLiteral("home_nav_font_size");

constexpr int kDefaultWeight = 450;
constexpr double kDefaultScale = 1.0;

// Maps the legacy size names to scale factors; any other name, for example "medium", falls through
// to 1.0.
double legacySizeScale(const QString &size)
{
    if (size == QLatin1String("small"))
        return 0.85;
    if (size == QLatin1String("large"))
        return 1.15;
    if (size == QLatin1String("xlarge"))
        return 1.3;
    return kDefaultScale;
}

// A value of the wrong type reads as the missing default (-1), which never counts.
double storedScale() { return SharedHelper::getValue(kScaleKey, QStringLiteral("double")).value.toDouble(); }
qint64 storedWeight() { return SharedHelper::getValue(kWeightKey, QStringLiteral("int")).value.toLongLong(); }
QString storedLegacySize() { return SharedHelper::getString(kLegacySizeKey); }

} // namespace

size_t qHash(const NavFontPrefs &prefs, size_t seed) noexcept
{
    return qHashMulti(seed, prefs.sizeScale, prefs.weight);
}

NavFontSettings &NavFontSettings::listenable()
{
    // Allocated on first use and never freed, so the same observable lives for the rest of the
    // process.
    static NavFontSettings *value = new NavFontSettings();
    return *value;
}

void NavFontSettings::setValue(const NavFontPrefs &prefs)
{
    // Equal values return early, so reloading unchanged prefs emits nothing to the watchers.
    if (prefs == _value)
        return;
    _value = prefs;
    Q_EMIT valueChanged(prefs);
}

NavFontPrefs NavFontSettings::load()
{
    const double scale = storedScale();
    const QString legacy = storedLegacySize();
    const qint64 weight = storedWeight();

    NavFontPrefs prefs;
    // A positive stored scale wins. Zero or negative, including the missing -1, falls back to the
    // legacy name, where empty and "nohave" count as absent. Example: scale -1 with legacy "large"
    // gives 1.15.
    if (scale > 0)
        prefs.sizeScale = clampSizeScale(scale);
    else if (!legacy.isEmpty() && legacy != QLatin1String("nohave"))
        prefs.sizeScale = clampSizeScale(legacySizeScale(legacy));
    else
        prefs.sizeScale = kDefaultScale;
    // The weight is capped at 100000 before narrowing to int, so a huge stored number cannot wrap.
    // Examples: 900 gives 800, and a stored 0 or -1 gives 450.
    prefs.weight = weight > 0 ? clampWeight(int(std::min<qint64>(weight, 100000))) : kDefaultWeight;

    listenable().setValue(prefs);
    return prefs;
}

void NavFontSettings::savePrefs(int weight, double sizeScale)
{
    const NavFontPrefs prefs{clampSizeScale(sizeScale), clampWeight(weight)};
    SharedHelper::setDouble(kScaleKey, prefs.sizeScale);
    SharedHelper::setInt(kWeightKey, prefs.weight);
    SharedHelper::setString(kConfiguredKey, QStringLiteral("1"));
    listenable().setValue(prefs);
}

QCoro::Task<> NavFontSettings::ensureLoaded()
{
    // load runs synchronously inside the first call; later calls complete without touching the
    // store.
    if (!loaded) {
        loaded = true;
        load();
    }
    co_return;
}

int NavFontSettings::clampWeight(int weight) { return std::clamp(weight, 200, 800); }

double NavFontSettings::clampSizeScale(double scale)
{
    // NaN compares false everywhere; it must not slip through as a scale.
    if (!(scale == scale))
        return kDefaultScale;
    // Examples: 2.0 becomes 1.35 and 0.5 becomes 0.75.
    return std::clamp(scale, 0.75, 1.35);
}

int NavFontSettings::fontWeightOf(int weight)
{
    // Worked example: 480 stays 480, (480 − 251) / 100 = 2, plus 3 gives 5, so the result is 500.
    // An input of 1000 clamps to 800 and returns 800.
    const int c = clampWeight(weight);
    if (c <= 250)
        return 200;
    if (c >= 751)
        return 800;
    // 251 … 350 → 300, 351 … 450 → 400, …, 651 … 750 → 700
    return ((c - 251) / 100 + 3) * 100;
}

QFont NavFontSettings::withWeight(const QFont &font, int weight)
{
    QFont copy(font);
    // Qt takes any weight from 1 to 1000: a variable font renders it exactly, other fonts match
    // the nearest face.
    copy.setWeight(QFont::Weight(clampWeight(weight)));
    return copy;
}

void NavFontSettings::resetForTests()
{
    loaded = false;
    // Writes the field directly rather than through setValue, so no valueChanged is emitted.
    listenable()._value = NavFontPrefs();
}
