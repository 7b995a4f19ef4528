// What the first screen looks like inside the real application frame: the dark backdrop must
// reach the user through every layer between the window and the form, with the light texts and
// the remember switch readable on it. Checked by brightness, not by exact pixels.
#include "main/my_app.h"
#include "features/signin/login.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

constexpr int kDarkAtMost = 64;     // grey level the backdrop stays under
constexpr int kReadableFrom = 110;  // grey level a light text or outline reaches somewhere

class LoginBackdropTest : public testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(1280, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MyApp(&window));
        window.show();
        login = window.findChild<Login *>();
        ASSERT_TRUE(login);
    }

    QImage shot() { return window.grab().toImage(); }

    // Brightest grey level inside a widget's area of the shot.
    int brightestIn(const QImage &image, const QWidget *widget, QRect local = {}) const
    {
        if (local.isNull())
            local = widget->rect();
        const QRect area = QRect(widget->mapTo(&window, local.topLeft()), local.size()).intersected(image.rect());
        int brightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
        return brightest;
    }

    // Points well away from the logo, the form and the full-screen button.
    QList<QPoint> openAreas() const
    {
        return {QPoint(30, window.height() / 2), QPoint(window.width() / 2, window.height() - 30),
                QPoint(window.width() / 4, 30)};
    }

    void expectDarkBackdropWithReadableSlogan(const QImage &image, const char *stage)
    {
        for (const QPoint &p : openAreas())
            EXPECT_LE(qGray(image.pixel(p)), kDarkAtMost) << stage << " at " << p.x() << "," << p.y();
        QLabel *slogan = nullptr;
        for (QLabel *label : login->findChildren<QLabel *>(QStringLiteral("loginSlogan")))
            if (label->isVisible())
                slogan = label;
        ASSERT_TRUE(slogan) << stage;
        EXPECT_GE(brightestIn(image, slogan), 200) << stage;
    }

    QWidget window;
    QPointer<Login> login;
};

} // namespace

TEST_F(LoginBackdropTest, SplashAndFormShowTheDarkBackdropWithLightTexts)
{
    // The start-up check waits for the event loop, so this first frame is the splash.
    ASSERT_FALSE(login->formShown());
    expectDarkBackdropWithReadableSlogan(shot(), "splash");

    ASSERT_TRUE(TestEnv::waitUntil([&] { return login->formShown(); }));
    expectDarkBackdropWithReadableSlogan(shot(), "form");
}

TEST_F(LoginBackdropTest, RememberSwitchIsVisibleInBothStates)
{
    ASSERT_TRUE(TestEnv::waitUntil([&] { return login->formShown(); }));
    auto *remember = login->findChild<QCheckBox *>(QStringLiteral("rememberSwitch"));
    ASSERT_TRUE(remember);
    QStyleOptionButton option;
    option.initFrom(remember);
    const QRect box = remember->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, remember);
    ASSERT_FALSE(box.isEmpty());
    for (const bool on : {true, false}) {
        remember->setChecked(on);
        EXPECT_GE(brightestIn(shot(), remember, box), kReadableFrom) << "checked=" << on;
    }
}
