#include "commons/ui/boxed_text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>
#include <gtest/gtest.h>

// What a box of 200 px and three lines shows: a text that fits as it is; one with a word longer
// than a line broken into lines that fit; any other as the lines that fit, the last one ending
// in "…".
TEST(BoxedText, ATextIsCutToTheLinesItsBoxHolds)
{
    QFont font;
    font.setPixelSize(15);
    const QFontMetricsF metrics(font);
    const int width = 200;
    enum Shown { asIs, broken, cut };
    const struct
    {
        const char *what;
        QString text;
        Shown shown;
    } cases[] = {
        {"one short line", QStringLiteral("网络异常，请稍后重试"), asIs},
        {"two lines wrapped at words", QStringLiteral("the session ended because the account signed in elsewhere"), asIs},
        {"a word longer than a line", QString(40, QLatin1Char('x')), broken},
        {"a text of megabytes without a break", QString(6 * 1024 * 1024, QLatin1Char('x')), cut},
        {"Chinese of megabytes", QString(2 * 1024 * 1024, QChar(u'长')), cut},
        {"more lines than the box", QStringLiteral("一\n二\n三\n四\n五"), cut},
    };
    for (const auto &c : cases) {
        const QString shown = boxedText(c.text, font, width, 3);
        if (c.shown == asIs) {
            EXPECT_EQ(shown, c.text) << c.what;
            continue;
        }
        const QStringList lines = shown.split(QLatin1Char('\n'));
        EXPECT_GE(lines.size(), 2) << c.what;
        EXPECT_LE(lines.size(), 3) << c.what;
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width) << c.what << ": " << line.toStdString();
        QString joined = lines.join(QString());
        const QString whole = QString(c.text).remove(QLatin1Char('\n'));
        if (c.shown == broken) {
            EXPECT_EQ(joined, whole) << c.what;
            continue;
        }
        EXPECT_TRUE(joined.endsWith(QStringLiteral("…"))) << c.what;
        joined.chop(1);
        EXPECT_TRUE(whole.startsWith(joined)) << c.what;
    }
    EXPECT_EQ(boxedText(QStringLiteral("一\n二\n三\n四\n五"), font, width, 3), QStringLiteral("一\n二\n三…"));
}
