/*
 * Builds the download center's text styles from dialogFont with a fixed or given colour, and
 * applies text and background colours by editing the widget's palette. fillBackground and
 * inheritBackground share setBackground and differ only in whether the widget paints its own box.
 */
#include "features/downloads/download_center_style.h"

#include "widgets/styled_dialog_styles.h"

#include <QPalette>
#include <QWidget>

DownloadCenterStyle::TextStyle DownloadCenterStyle::titleStyle(const QString &fontType, int size)
{
    return {dialogFont(fontType, size, QFont::DemiBold), Qt::white};
}

DownloadCenterStyle::TextStyle DownloadCenterStyle::bodyStyle(const QString &fontType, int size, QFont::Weight weight,
                                                              QColor color)
{
    return {dialogFont(fontType, size, weight), color};
}

void DownloadCenterStyle::setTextColour(QWidget *widget, const QColor &colour)
{
    // The widget's current palette is copied and changed, so roles not set here keep their values.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    // A label inside a button takes the button's roles.
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

namespace {

void setBackground(QWidget *widget, const QColor &colour, bool fills)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
    // With fills false, the Window and Base roles still change, so children that fill take this
    // colour, but this widget paints nothing itself.
    widget->setAutoFillBackground(fills);
}

} // namespace

void DownloadCenterStyle::fillBackground(QWidget *widget, const QColor &colour)
{
    setBackground(widget, colour, true);
}

void DownloadCenterStyle::inheritBackground(QWidget *widget, const QColor &colour)
{
    setBackground(widget, colour, false);
}
