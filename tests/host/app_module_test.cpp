/*
 * Checks that AppModule::runAfterFirstFrame loads the library only after the window has been
 * painted and takes the window from the caller. It also checks that a library path that does not
 * exist ends with code 1, with the window gone all the same. The library reads the paint count
 * that PaintCounter keeps on the window.
 */
#include "app_module.h"
#include "main_window.h"
#include "support/test_env.h"

#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

// Counts the window's paints into its "paintsSeen" property, where the stand-in library reads them.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            watched->setProperty("paintsSeen", watched->property("paintsSeen").toInt() + 1);
        // Returning false lets the paint reach the window; the filter only counts it.
        return false;
    }
};

} // namespace

TEST(AppModule, LoadsTheLibraryOnlyOnceTheWindowHasBeenPaintedAndHandsItTheWindow)
{
    auto window = std::make_unique<MainWindow>();
    new PaintCounter(window.get());
    window->show();
    const QPointer<QWidget> shown = window.get();
    const int code = AppModule::runAfterFirstFrame(std::move(window), QStringLiteral(FAKE_APP_MODULE));
    EXPECT_GE(code, 41) << "the library was loaded before the first frame";
    EXPECT_FALSE(shown) << "the library did not get the window";
}

TEST(AppModule, AMissingLibraryEndsTheStartWithAnErrorCode)
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    const QPointer<QWidget> shown = window.get();
    const int code = AppModule::runAfterFirstFrame(std::move(window), TestEnv::homePath() + "/no-such-library.so");
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(shown);
}
