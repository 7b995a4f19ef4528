#include "widgets/pic_look_backdrop.h"

PicLookBackdrop::PicLookBackdrop(QWidget *surface, QWidget *host)
    : QObject(host)
    , _surface(surface)
{
}

PicLookBackdrop *PicLookBackdrop::under(const QWidget *widget)
{
    for (const QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *backdrop = w->findChild<PicLookBackdrop *>(QString(), Qt::FindDirectChildrenOnly))
            return backdrop;
    }
    return nullptr;
}

void PicLookBackdrop::setImage(const QImage &image)
{
    _image = image;
    Q_EMIT imageChanged();
}
