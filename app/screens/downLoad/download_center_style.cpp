/*
 * Builds download-center text styles from the shared dialog font: the title is always demi-bold
 * white, and body text takes the caller's weight and colour.
 */
#include "screens/downLoad/download_center_style.h"

#include "widgets/styled_dialog_styles.h"

DownloadCenterStyle::TextStyle DownloadCenterStyle::titleStyle(const QString &fontType, int size)
{
    return {dialogFont(fontType, size, QFont::DemiBold), Qt::white};
}

DownloadCenterStyle::TextStyle DownloadCenterStyle::bodyStyle(const QString &fontType, int size, QFont::Weight weight,
                                                              QColor color)
{
    return {dialogFont(fontType, size, weight), color};
}
