/*
 * Shared fonts, style sheets and factories for dialog buttons and line edits. dialogFont picks the
 * family and size, and the button helpers build on it.
 */
#include "widgets/styled_dialog_styles.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

QFont dialogFont(const QString &fontType, int pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // Any fontType other than "1", an empty one included, switches to the application's own
    // family; "1" keeps the family of the QGuiApplication font.
    if (fontType != QLatin1String("1"))
        font.setFamilies({QString::fromLatin1(displayFontFamily)});
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QString styledDialogFilledButtonStyle()
{
    return QStringLiteral(
        // The edge is always there in the fill's colour, so marking the focus on it moves no text.
        "QPushButton { min-height: 46px; border-radius: 10px; border: 2px solid #1F1F1F; padding: 0 16px;"
        " background: #1F1F1F; color: white; }"
        "QPushButton:hover { background: #333333; border-color: #333333; }"
        "QPushButton:focus { outline: none; border-color: #9E9E9E; }"
        "QPushButton:disabled { background: #BDBDBD; border-color: #BDBDBD; color: #F5F5F5; }");
}

QString styledDialogOutlinedButtonStyle()
{
    return QStringLiteral(
        "QPushButton { min-height: 46px; border-radius: 10px; border: 1px solid #E0E0E0; padding: 0 16px;"
        " background: transparent; color: #1F1F1F; }"
        "QPushButton:hover { background: #F5F5F5; }"
        "QPushButton:focus { outline: none; border: 2px solid #1F1F1F; }");
}

QFont styledDialogButtonTextStyle(const QString &fontType)
{
    // Example: with fontType "1" this gives the platform family at 14 px, weight DemiBold, with
    // 0.2 px of extra letter spacing.
    QFont font = dialogFont(fontType, 14, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    return font;
}

void styledDialogInputDecoration(QLineEdit *field, const QString &hint)
{
    // A null field is ignored.
    if (!field)
        return;
    field->setPlaceholderText(hint);
    QPalette palette = field->palette();
    // The hint colour goes through the palette's PlaceholderText role, which the style sheet below
    // leaves unset.
    palette.setColor(QPalette::PlaceholderText, QColor(0x9E, 0x9E, 0x9E));
    field->setPalette(palette);
    field->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; font-size: 14px; padding: 8px 12px; border-radius: 10px;"
        " border: 1px solid #E0E0E0; }"
        "QLineEdit:focus { border: 1.5px solid #333333; }"));
}

QPushButton *styledDialogButton(const QString &text, const QString &objectName, bool filled, const QString &fontType,
                                QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    // The focus comes by Tab, so the edge that marks it shows a keyboard user where they are and
    // never stays on a button the mouse pressed.
    button->setFocusPolicy(Qt::TabFocus);
    button->setStyleSheet(filled ? styledDialogFilledButtonStyle() : styledDialogOutlinedButtonStyle());
    // Neither button sheet names a font, so the text's size, weight and spacing come from this
    // QFont.
    button->setFont(styledDialogButtonTextStyle(fontType));
    return button;
}
