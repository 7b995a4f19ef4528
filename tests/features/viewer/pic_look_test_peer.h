/*
 * Forwards the viewer's underscore-named steps as static calls on a given PicLook, so tests can
 * drive navigation, zoom switching and layout changes directly. goToIndex and
 * ensurePicWallPrepared return the viewer's own QCoro task for the caller to await or drop.
 */
#pragma once

#include "features/viewer/pic_look.h"

#include <qcoro/qcorotask.h>

// The viewer's own steps, run directly.
class PicLookTestPeer
{
public:
    static QCoro::Task<> goToIndex(PicLook &viewer, int target) { return viewer._goToIndex(target); }
    static void nextImage(PicLook &viewer) { viewer._nextImage(); }
    static void prevImage(PicLook &viewer) { viewer._prevImage(); }
    static void switchToOriginalForCurrentZoom(PicLook &viewer) { viewer._switchToOriginalForCurrentZoom(); }
    static void changeIpadTopBottom(PicLook &viewer) { viewer._changeIpadTopBottom(); }
    static void changeMenuShowRight(PicLook &viewer, bool show) { viewer._changeMenuShowRight(show); }
    static void openDisplaySettings(PicLook &viewer) { viewer._openDisplaySettings(); }
    static QCoro::Task<> ensurePicWallPrepared(PicLook &viewer) { return viewer._ensurePicWallPrepared(); }
};
