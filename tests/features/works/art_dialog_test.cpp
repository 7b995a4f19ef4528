/*
 * Tests a layout settings popup (ArtDialog) and its accent colour picker (NavAccentPickerDialog).
 * Host builds the popup over a 1440×900 parent, counts the apply and close callbacks and keeps the
 * last applied settings, and its helpers find named children, retype fields and confirm. The tests
 * cover where the panel sits and how outside clicks close it, the corner limit that tracks the
 * font size, clamping on confirm against the exact saved JSON, which toggles each kind of host
 * shows, picker round trips, and pointer, keyboard and screen-reader control. A last test covers
 * how the popup's top is worked out from an anchor widget.
 */
#include "commons/storage/shared_helper.h"
#include "features/works/art_dialog.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/nav_accent_picker_dialog.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Test harness: the popup is parented to stack, so Qt deletes it along with Host, and the
// callbacks that capture this never outlive Host.
struct Host
{
    QWidget stack;
    int applied = 0;
    int closed = 0;
    // Empty until onApply first fires; tests read last-> only after confirm() has seen applied
    // grow.
    std::optional<ArtWorkLayoutSettings> last;
    ArtDialog *dialog = nullptr;

    // layoutId picks the storage key; the default 3 is the key that stored(3) reads in the range
    // test.
    explicit Host(ArtWorkLayoutSettings settings, bool tertiary, bool title, bool corner, int layoutId = 3)
    {
        stack.resize(1440, 900);
        ArtDialog::Options options;
        options.top = 84;
        options.layoutId = layoutId;
        options.settings = settings;
        options.onApply = [this](const ArtWorkLayoutSettings &s) {
            ++applied;
            last = s;
        };
        options.onClose = [this] { ++closed; };
        options.showTertiaryModeToggle = tertiary;
        options.showTitleToggle = title;
        options.showNavCornerField = corner;
        dialog = new ArtDialog(options, &stack);
        stack.show();
        // A failed wait here is recorded, but construction still finishes and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&stack));
    }

    template<typename T>
    T *find(const char *name) const
    {
        // findChild searches every descendant of stack by object name, so widgets nested inside
        // the popup are found too.
        T *widget = stack.findChild<T *>(QLatin1String(name));
        // On a miss this records the name and returns nullptr; tests expecting absence call
        // findChild directly instead.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void type(const char *name, const QString &text) const
    {
        QLineEdit *edit = find<QLineEdit>(name);
        // Clearing first makes the typed text replace the field's initial value instead of adding
        // to it.
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    void confirm()
    {
        // Comparing against a snapshot lets confirm() be called more than once on the same Host.
        const int before = applied;
        QTest::mouseClick(find<QPushButton>("artDialogConfirm"), Qt::LeftButton);
        // An ASSERT failing here returns only from confirm(), not from the calling test.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return applied > before; }));
    }
};

// Raw text saved for one layout id; a key never written reads back as "nohave" (see the toggles
// test).
QString stored(int layoutId)
{
    return SharedHelper::getString(ArtWorkLayoutSettings::storageKey(layoutId));
}

} // namespace

// Outside clicks do nothing until the popup is armed, and clicks on the panel never close it. Each
// outside click after arming calls onClose, so two clicks give closed == 2.
TEST(ArtDialog, BarrierClosesOnlyOnceArmedAndNeverFromThePanel)
{
    Host host(ArtWorkLayoutSettings(), true, true, true);
    // The panel's top-left is x = 1440 − 120 − 420 = 900, with y equal to options.top (84).
    EXPECT_EQ(host.find<QFrame>("artDialogPanel")->geometry().topLeft(), QPoint(1440 - 120 - 420, 84));
    QTest::mouseClick(host.dialog, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(host.closed, 0);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return host.dialog->isArmed(); }, 5000));
    QTest::mouseClick(host.find<QFrame>("artDialogPanel"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(host.closed, 0);
    QTest::mouseClick(host.dialog, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(host.dialog, Qt::LeftButton, {}, QPoint(20, 800));
    EXPECT_EQ(host.closed, 2);
}

// The placeholder and the tip update while typing, before any confirm; text that is not a number
// brings back the default limit of 16.
TEST(ArtDialog, CornerLimitFollowsTheTypedFontSize)
{
    Host host(ArtWorkLayoutSettings(), true, true, true);
    QLabel *tip = host.find<QLabel>("artDialogNavCornerTip");
    QLineEdit *corner = host.find<QLineEdit>("artDialogNavCorner");
    EXPECT_EQ(tip->text(), "最大可设 16（全圆角）");
    host.type("artDialogTitleFontSize", "20");
    EXPECT_EQ(corner->placeholderText(), "0–19");
    EXPECT_EQ(tip->text(), "最大可设 19（全圆角）");
    host.type("artDialogTitleFontSize", "21");
    EXPECT_EQ(corner->placeholderText(), "0–20"); // 19.5 rounds away from zero
    host.type("artDialogTitleFontSize", "abc");
    EXPECT_EQ(corner->placeholderText(), "0–16");
    EXPECT_EQ(host.find<QLineEdit>("artDialogColumns")->accessibleName(), "每行列数");
}

// Expected JSON per case: column 0 rises to 1, font 9 to 10, radius −2 to 0 and height 30000 falls
// to 20000. A radius of 30 with font 13 is cut to that font's limit, 16. 4.5 columns rounds to 5,
// " 0x10 " is read as 16, and rejected text ("abc", "1e3", "nan", "1e999") ends up as the values
// shown. Decimal fonts and radii are kept as typed.
TEST(ArtDialog, ConfirmBringsEveryFieldIntoRangeAndSavesTheExactText)
{
    struct Case
    {
        const char *name;
        QStringList typed; // columns, width, height, font size, radius
        const char *expected;
    } cases[] = {
        {"out of range", {"0", "abc", "30000", "9", "-2"},
         R"({"columns":1,"coverW":1000,"coverH":20000,"showTitle":true,"titleFontSize":10.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":0.0})"},
        {"radius above the limit", {"4", "1000", "1600", "13", "30"},
         R"({"columns":4,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":16.0})"},
        {"not finite and fractions", {"4.5", " 0x10 ", "1e3", "nan", "1e999"},
         R"({"columns":5,"coverW":16,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {"decimal font", {"3", "1", "1", "13.5", "2.25"},
         R"({"columns":3,"coverW":1,"coverH":1,"showTitle":true,"titleFontSize":13.5,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":2.25})"},
    };
    // Every case builds a fresh Host on layout id 3, so stored(3) holds only that case's save.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Host host(ArtWorkLayoutSettings(), true, true, true);
        const char *fields[] = {"artDialogColumns", "artDialogCoverW", "artDialogCoverH", "artDialogTitleFontSize",
                                "artDialogNavCorner"};
        // The font size is typed before the radius, so the radius is judged against the new font's
        // limit.
        for (int i = 0; i < 5; ++i)
            host.type(fields[i], c.typed[i]);
        host.confirm();
        EXPECT_EQ(stored(3), QString::fromUtf8(c.expected));
        // Saved text and a dump of the applied settings must match character for character, key
        // order and "10.0" included.
        EXPECT_EQ(dumpJson(host.last->toJson()), QString::fromUtf8(c.expected));
    }
}

TEST(ArtDialog, ToggleChoicesAndWhatEachHostKeeps)
{
    // Arguments follow the JSON key order: columns 4, cover 1×1, titles off, font 15, cover mode,
    // accent, radius 7.5.
    ArtWorkLayoutSettings given(4, 1, 1, false, 15.0, ArtWorkLayoutSettings::kCover, "#112233", 7.5);
    {
        // A list host offers none of the three: titles forced on, mode and radius as given.
        Host list(given, false, false, false, -100);
        // findChild is called directly because find() would flag the expected nullptr as a
        // failure.
        EXPECT_EQ(list.stack.findChild<QLineEdit *>("artDialogNavCorner"), nullptr);
        EXPECT_EQ(list.stack.findChild<QPushButton *>("artDialogShowTitleOn"), nullptr);
        list.type("artDialogColumns", "6");
        list.confirm();
        EXPECT_EQ(stored(-100),
                  R"({"columns":6,"coverW":1,"coverH":1,"showTitle":true,"titleFontSize":15.0,"tertiaryListMode":"cover","navAccentHex":"#112233","navCornerRadius":7.5})");
    }
    {
        // The works browser offers all three.
        Host works(given, true, true, true, 12);
        EXPECT_EQ(works.find<QLineEdit>("artDialogNavCorner")->text(), "7.5");
        EXPECT_TRUE(works.find<QPushButton>("artDialogModeCover")->isChecked());
        EXPECT_TRUE(works.find<QPushButton>("artDialogShowTitleOff")->isChecked());
        QTest::mouseClick(works.find<QPushButton>("artDialogModeNav"), Qt::LeftButton);
        QTest::mouseClick(works.find<QPushButton>("artDialogShowTitleOn"), Qt::LeftButton);
        EXPECT_TRUE(works.find<QPushButton>("artDialogModeNav")->isChecked());
        EXPECT_EQ(stored(12), "nohave"); // nothing saved before confirm
        works.confirm();
        EXPECT_EQ(works.last->tertiaryListMode, "horizontal_nav");
        EXPECT_TRUE(works.last->showTitle);
    }
    {
        // The level-3 screen keeps the given mode.
        ArtWorkLayoutSettings badAccent = given;
        // An accent that is not a colour is shown and applied as "#e9ca97".
        badAccent.navAccentHex = "oops";
        // No mode toggle, so confirm keeps the given "cover" mode.
        Host cate(badAccent, false, true, true, 13);
        EXPECT_EQ(cate.find<QPushButton>("artDialogAccentSwatch")->text(), "#e9ca97");
        cate.confirm();
        EXPECT_EQ(cate.last->tertiaryListMode, "cover");
        EXPECT_EQ(cate.last->navAccentHex, "#e9ca97");
    }
}

TEST(ArtDialog, AccentPickerReturnsTypedColourAndCancelChangesNothing)
{
    Host host(ArtWorkLayoutSettings(), true, true, true);
    QPushButton *swatch = host.find<QPushButton>("artDialogAccentSwatch");
    EXPECT_EQ(swatch->text(), "#ffffff");

    // A closed picker is hidden at once and deleted later.
    auto openPicker = [&]() -> NavAccentPickerDialog * {
        // findChildren also returns hidden pickers that are still waiting for deletion, hence the
        // visibility filter.
        for (NavAccentPickerDialog *shown : host.stack.findChildren<NavAccentPickerDialog *>())
            if (shown->isVisible())
                return shown;
        return nullptr;
    };
    auto showPicker = [&]() -> NavAccentPickerDialog * {
        QTest::mouseClick(swatch, Qt::LeftButton);
        EXPECT_TRUE(TestEnv::waitUntil([&] { return openPicker() != nullptr; }));
        return openPicker();
    };

    NavAccentPickerDialog *picker = showPicker();
    ASSERT_TRUE(picker);
    QWidget *plane = picker->findChild<QWidget *>("navAccentSvPlane");
    // A press at the plane's top-right corner sets the value to its maximum, 1.0.
    QTest::mousePress(plane, Qt::LeftButton, {}, QPoint(239, 0));
    EXPECT_DOUBLE_EQ(picker->hsv().value, 1.0);
    QLineEdit *hex = picker->findChild<QLineEdit *>("navAccentHexField");
    hex->clear();
    // Typed in upper case without '#'; the swatch shows the lower-case form with '#'.
    QTest::keyClicks(hex, "A1B2C3");
    QTest::mouseClick(picker->findChild<QPushButton *>("navAccentConfirm"), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return swatch->text() == "#a1b2c3"; }));
    EXPECT_EQ(host.dialog->navAccentHex(), "#a1b2c3");

    picker = showPicker();
    ASSERT_TRUE(picker);
    // Clear resets the field to "#ffffff" but leaves the picker open; Cancel then throws that
    // change away.
    QTest::mouseClick(picker->findChild<QPushButton *>("navAccentClear"), Qt::LeftButton);
    EXPECT_EQ(picker->findChild<QLineEdit *>("navAccentHexField")->text(), "#ffffff");
    EXPECT_TRUE(picker->isVisible());
    QTest::mouseClick(picker->findChild<QPushButton *>("navAccentCancel"), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return openPicker() == nullptr; }));
    EXPECT_EQ(swatch->text(), "#a1b2c3");

    // A tap outside the card dismisses without a result too.
    picker = showPicker();
    ASSERT_TRUE(picker);
    // (5, 5) on the picker itself lies outside its card.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return openPicker() == nullptr; }));
    EXPECT_EQ(swatch->text(), "#a1b2c3");
}

// Plane point (240, 0) gives full saturation and value, so red; y = 180 gives value 0, black. A
// hue point past the strip's end is held at 360, and y = 60 gives hue 120, green.
TEST(NavAccentPickerDialog, PointerPositionsMapToColours)
{
    QWidget window;
    window.resize(800, 600);
    NavAccentPickerDialog picker(QColor("#ff0000"), {}, &window);
    picker.applySv(QPointF(240, 0));
    EXPECT_EQ(picker.color(), QColor(255, 0, 0));
    picker.applySv(QPointF(100, 180));
    EXPECT_EQ(picker.color(), QColor(0, 0, 0));
    // Full saturation and value again, so only the hue decides the colour that follows.
    picker.applySv(QPointF(240, 0));
    picker.applyHue(QPointF(5, 500)); // dragged below the strip: hue 360, the red of hue 0
    EXPECT_DOUBLE_EQ(picker.hsv().hue, 360.0);
    EXPECT_EQ(picker.color(), QColor(255, 0, 0));
    picker.applyHue(QPointF(5, 60));
    EXPECT_EQ(picker.color(), QColor(0, 255, 0));
    EXPECT_EQ(picker.findChild<QLineEdit *>("navAccentHexField")->text(), "#00ff00");
}

TEST(NavAccentPickerDialog, ThePlaneAndTheStripAreKeyboardControlsThatTellTheirValues)
{
    QWidget window;
    window.resize(800, 600);
    // Middle saturation and value leave room to step both ways without clamping.
    NavAccentPickerDialog picker(QColor::fromHsv(120, 128, 128), {}, &window);
    window.show();
    auto *plane = picker.findChild<QWidget *>("navAccentSvPlane");
    auto *strip = picker.findChild<QSlider *>("navAccentHueStrip");
    QLineEdit *hex = picker.findChild<QLineEdit *>("navAccentHexField");
    ASSERT_TRUE(plane && strip);
    const double s0 = picker.hsv().saturation;
    const double v0 = picker.hsv().value;

    // Left and right move the saturation, up and down the value; Shift takes larger steps.
    QTest::keyClick(plane, Qt::Key_Right);
    QTest::keyClick(plane, Qt::Key_Right);
    QTest::keyClick(plane, Qt::Key_Up, Qt::ShiftModifier);
    // Two plain Right presses add 0.01 each; Shift+Up adds 0.1, and a plain Down then takes 0.01
    // back.
    EXPECT_NEAR(picker.hsv().saturation, s0 + 0.02, 1e-9);
    EXPECT_NEAR(picker.hsv().value, v0 + 0.1, 1e-9);
    QTest::keyClick(plane, Qt::Key_Down);
    EXPECT_NEAR(picker.hsv().value, v0 + 0.09, 1e-9);
    EXPECT_EQ(hex->text(), ArtWorkLayoutSettings::normalizedHexFromColor(picker.color()));
    // Down moves the hue mark down the strip, as the strip draws hue 0 at the top.
    QTest::keyClick(strip, Qt::Key_Down);
    // Plain arrows on the strip move the hue by 1: one Down gives 121, then two Ups give 119.
    EXPECT_DOUBLE_EQ(picker.hsv().hue, 121.0);
    QTest::keyClick(strip, Qt::Key_Up);
    QTest::keyClick(strip, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(picker.hsv().hue, 119.0);
    EXPECT_EQ(hex->text(), ArtWorkLayoutSettings::normalizedHexFromColor(picker.color()));

    // A screen reader finds two named sliders: the strip's value is the hue and can be set, the
    // plane's description tells both of its values.
    QAccessible::setActive(true);
    QAccessibleInterface *hue = QAccessible::queryAccessibleInterface(strip);
    ASSERT_TRUE(hue && hue->valueInterface());
    EXPECT_EQ(hue->role(), QAccessible::Slider);
    EXPECT_EQ(hue->text(QAccessible::Name), "色相");
    EXPECT_EQ(hue->valueInterface()->currentValue().toInt(), 119);
    // Setting the value through the screen-reader interface moves the picker's hue.
    hue->valueInterface()->setCurrentValue(240);
    EXPECT_DOUBLE_EQ(picker.hsv().hue, 240.0);
    QAccessibleInterface *sv = QAccessible::queryAccessibleInterface(plane);
    ASSERT_TRUE(sv);
    EXPECT_EQ(sv->role(), QAccessible::Slider);
    EXPECT_EQ(sv->text(QAccessible::Name), "饱和度与明度");
    // Percentages are the current saturation and value × 100, rounded with lround.
    EXPECT_EQ(sv->text(QAccessible::Description),
              QStringLiteral("饱和度 %1%，明度 %2%")
                  .arg(std::lround(picker.hsv().saturation * 100))
                  .arg(std::lround(picker.hsv().value * 100)));
    EXPECT_TRUE(sv->state().focusable);
    EXPECT_TRUE(hue->state().focusable);
}

// Before the widgets are shown, and with no anchor, the result is 80. Once shown, it is 84, which
// is 20 past the button's bottom edge at 20 + 44 = 64.
TEST(ArtDialog, TopFollowsTheAnchorOnceLaidOut)
{
    QWidget stack;
    stack.resize(800, 600);
    auto *bar = new QWidget(&stack);
    bar->setGeometry(0, 0, 800, 64);
    auto *button = new QPushButton("layout", bar);
    button->setGeometry(700, 20, 40, 44);
    EXPECT_EQ(ArtDialog::resolveArtDialogTop(button, &stack), 80);
    EXPECT_EQ(ArtDialog::resolveArtDialogTop(nullptr, &stack), 80);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    EXPECT_EQ(ArtDialog::resolveArtDialogTop(button, &stack), 84);
    // Whole sizes print without a decimal part; fractional sizes keep theirs.
    EXPECT_EQ(ArtDialog::formatTitleFontSize(13), "13");
    EXPECT_EQ(ArtDialog::formatTitleFontSize(13.5), "13.5");
}
