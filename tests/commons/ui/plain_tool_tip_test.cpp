#include "commons/ui/plain_tool_tip.h"

#include <QTextDocument>
#include <gtest/gtest.h>

TEST(PlainToolTip, ShowsNamesAsTyped)
{
    for (const QString name : {QStringLiteral("<b>韩式</b>"), QStringLiteral("<img src=\"file:///etc/hostname\">"),
                               QStringLiteral("a & b &amp; c"), QStringLiteral("婚纱 A")}) {
        const QString tip = plainToolTip(name);
        // A tooltip is drawn as rich text exactly when Qt takes it for rich text.
        ASSERT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
        QTextDocument shown;
        shown.setHtml(tip);
        EXPECT_EQ(shown.toPlainText(), name);
    }
    EXPECT_EQ(plainToolTip(QString()), QString());
}
