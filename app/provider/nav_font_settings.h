#pragma once

#include <QFont>
#include <QObject>
#include <qcoro/qcorotask.h>

// Size factor and weight of the home navigation labels; a value with value equality.
struct NavFontPrefs
{
    double sizeScale = 1.0; // 0.75 … 1.35
    int weight = 450;       // 200 … 800, on the 100-to-900 scale

    bool operator==(const NavFontPrefs &) const = default;
};
size_t qHash(const NavFontPrefs &prefs, size_t seed = 0) noexcept;

// The navigation-font settings: static operations over the preference store plus one observable
// value (listenable()), which tells its watchers only when a different value is set.
class NavFontSettings final : public QObject
{
    Q_OBJECT
public:
    static NavFontSettings &listenable();
    NavFontPrefs value() const { return _value; }
    void setValue(const NavFontPrefs &prefs);

    // Reads the stored scale and weight (falling back to the size step of earlier versions, then
    // to the defaults), clamps them and updates listenable().
    static NavFontPrefs load();
    static void savePrefs(int weight, double sizeScale);
    // load once per process; later calls complete at once.
    static QCoro::Task<> ensureLoaded();
    // Not loaded and at its default again, for a test process that runs many tests.
    static void resetForTests();

    static int clampWeight(int weight);
    static double clampSizeScale(double scale);
    // The nearest of the standard weights 200 … 800 for a clamped weight.
    static int fontWeightOf(int weight);
    // A copy of the font with the clamped weight applied; a variable font draws that exact
    // weight, any other font the nearest standard one.
    static QFont withWeight(const QFont &font, int weight);

Q_SIGNALS:
    void valueChanged(const NavFontPrefs &prefs);

private:
    NavFontSettings() = default;
    NavFontPrefs _value;
};
