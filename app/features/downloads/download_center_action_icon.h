/*
 * Declares a square glyph widget that leaves its drawing to an _ActionIconPainter and keeps the
 * colour and stroke width beside it, so a change of kind can rebuild the painter from them.
 */
#pragma once

#include "features/downloads/action_icon_painter.h"

#include <QWidget>

// A 16 px action glyph.
class DownloadCenterActionIcon final : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadCenterActionIcon(DownloadCenterActionIconKind kind, int size = 16, QColor colour = Qt::white,
                                      double strokeWidth = 1, QWidget *parent = nullptr);
    DownloadCenterActionIconKind kind() const { return _painter.kind(); }
    void setKind(DownloadCenterActionIconKind kind);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    _ActionIconPainter _painter;
    QColor _colour;
    double _strokeWidth;
};
