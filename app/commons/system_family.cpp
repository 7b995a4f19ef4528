/*
 * Reports the kernel type on Linux, the product type elsewhere.
 */
#include "commons/system_family.h"

#include <QSysInfo>

QString systemFamilyName()
{
    const QString kernel = QSysInfo::kernelType();
    return kernel == QLatin1String("linux") ? kernel : QSysInfo::productType();
}
