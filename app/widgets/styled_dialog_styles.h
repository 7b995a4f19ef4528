#pragma once

#include <QFont>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

// The shared looks of dialog buttons and fields. The display font follows the "fonttype"
// preference: "1" is the platform font, anything else the application's own family.
inline constexpr const char *displayFontFamily = "AlimamaFangYuanTiVF";

QFont dialogFont(const QString &fontType, int pixelSize, QFont::Weight weight);
// Style sheets for QPushButton: full width, 46 px high, radius 10.
QString styledDialogFilledButtonStyle();
QString styledDialogOutlinedButtonStyle();
// A dialog button: filled or outlined, named, its text as accessible name, a pointing cursor.
QPushButton *styledDialogButton(const QString &text, const QString &objectName, bool filled, const QString &fontType,
                                QWidget *parent);
// 14 px, weight 600, letter spacing 0.2.
QFont styledDialogButtonTextStyle(const QString &fontType);
// Grey 14 px hint, white fill, radius 10, 1 px light grey border, 1.5 px dark when focused.
void styledDialogInputDecoration(QLineEdit *field, const QString &hint);
