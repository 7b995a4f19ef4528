/*
 * Tests for the zoomable view and the image view. The wheel and drag helpers send synthetic events
 * straight to the widget, so every handler runs before the call returns. The tests then read the
 * view's transform, its controller's value and the content's transform, which must agree, and
 * count the view's signals. Scale limits come from PicLookImageZoom. The ImageView test saves a
 * JPEG into a test directory and waits for `imageReady` before it measures.
 */
#include "widgets/pic_look_image_zoom.h"
#include "widgets/pic_look_zoomable_view.h"
#include "support/test_env.h"
#include "widgets/image_view.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

void wheel(QWidget *target, QPointF at, int angleY)
{
    // A y angle delta of 120 is one notch; the pixel delta is left empty.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

void drag(QWidget *target, QPoint from, QPoint to)
{
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    // Integer division: (20 − 700) / 4 is −170 exactly, while an odd distance would be truncated
    // and `to` reached only at the release.
    const QPoint step = (to - from) / 4;
    QPoint at = from;
    for (int i = 0; i < 4; ++i) {
        at += step;
        // Each move carries LeftButton as its held buttons, so the view treats it as a drag and
        // not as a hover.
        QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
    QTest::mouseRelease(target, Qt::LeftButton, {}, to);
}

} // namespace

TEST(PicLookZoomableView, WheelZoomsAboutThePointerWithinTheScaleLimitsAndAnnouncesEveryChange)
{
    PicLookTransformController controller;
    PicLookZoomableView view(&controller);
    view.resize(800, 600);
    QSignalSpy changes(&view, &PicLookZoomableView::transformChanged);
    QSignalSpy scrolls(&view, &PicLookZoomableView::scrollSignal);

    const QPointF pointer(200, 150);
    wheel(&view, pointer, 120);
    ASSERT_EQ(scrolls.count(), 1);
    EXPECT_LT(scrolls.last().at(0).toPointF().y(), 0); // forward reads as a negative scroll
    EXPECT_GT(view.scale(), 1.1);
    EXPECT_EQ(changes.count(), 1);
    // The content point under the pointer stays under it.
    const QPointF before = pointer; // identity before the first step
    EXPECT_NEAR(controller.value().map(before).x(), pointer.x(), 1e-6);
    EXPECT_NEAR(controller.value().map(before).y(), pointer.y(), 1e-6);
    EXPECT_EQ(view.content()->contentTransform(), controller.value());

    // Sixty notches reach past the upper limit and eighty past the lower one; both must stop
    // exactly at the limit.
    for (int i = 0; i < 60; ++i)
        wheel(&view, {400, 300}, 120);
    EXPECT_NEAR(view.scale(), PicLookImageZoom::maxScale, 1e-9);
    for (int i = 0; i < 80; ++i)
        wheel(&view, {400, 300}, -120);
    EXPECT_NEAR(view.scale(), PicLookImageZoom::minScale, 1e-9);
    // Zoomed out, the content stays inside the view.
    const QRectF content = controller.value().mapRect(QRectF(view.rect()));
    // At minScale the mapped view rectangle must lie inside the view, within 1e-6.
    EXPECT_TRUE(QRectF(view.rect()).adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(content));
}

TEST(PicLookZoomableView, DragPansWithinTheContentAndATapOnlyTaps)
{
    PicLookZoomableView view;
    view.resize(800, 600);
    QSignalSpy taps(&view, &PicLookZoomableView::tapped);

    drag(&view, {400, 300}, {500, 380}); // at scale 1 there is nothing to pan
    EXPECT_EQ(view.transform(), QTransform());
    EXPECT_EQ(taps.count(), 0);

    PicLookImageZoom::apply(*view.controller(), {400, 300}, true);
    // 1.25 × 1.25 = 1.5625, zoomed about the centre.
    PicLookImageZoom::apply(*view.controller(), {400, 300}, true); // 1.5625, centred
    const QTransform zoomed = view.transform();
    drag(&view, {400, 300}, {440, 320});
    EXPECT_NEAR(view.transform().dx(), zoomed.dx() + 40, 1e-6);
    EXPECT_NEAR(view.transform().dy(), zoomed.dy() + 20, 1e-6);

    // Panning stops at dx = dy = 0, where the content's top-left corner meets the view's.
    drag(&view, {100, 100}, {700, 500}); // far past the top-left corner
    EXPECT_NEAR(view.transform().dx(), 0, 1e-6);
    EXPECT_NEAR(view.transform().dy(), 0, 1e-6);
    drag(&view, {700, 500}, {20, 20});
    drag(&view, {700, 500}, {20, 20});
    // The other limit is 800 − 1.5625 × 800 = −450 and 600 − 1.5625 × 600 = −337.5; a second drag
    // past it stays there.
    EXPECT_NEAR(view.transform().dx(), 800 - 1.5625 * 800, 1e-6);
    EXPECT_NEAR(view.transform().dy(), 600 - 1.5625 * 600, 1e-6);

    const QTransform settled = view.transform();
    // A click with no movement emits `tapped` and leaves the transform untouched.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(taps.count(), 1);
    EXPECT_EQ(view.transform(), settled);

    view.resetTransform();
    EXPECT_EQ(view.content()->contentTransform(), QTransform());
}

TEST(PicLookZoomableView, APinchZoomsAboutItsCentre)
{
    PicLookZoomableView view;
    view.resize(800, 600);
    const QPointF centre(300, 200);
    // A pinch value of 0.5 grows the scale from 1 to 1.5, and the pinch centre stays where it was.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, centre,
                              centre, view.mapToGlobal(centre), 0.5, QPointF(), 0);
    QApplication::sendEvent(&view, &pinch);
    EXPECT_NEAR(view.scale(), 1.5, 1e-9);
    EXPECT_NEAR(view.transform().map(centre).x(), centre.x(), 1e-6);
}

TEST(ImageView, ScaleDownKeepsTheLogicalSizeAndOnlyShrinks)
{
    const QString dir = TestEnv::makeDir("image-view-fit");
    QImage image(QSize(400, 200), QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(dir + "/p.jpg", "JPG"));

    ImageView view;
    view.resize(1000, 800);
    view.setFit(ImageView::Fit::scaleDown);
    QSignalSpy ready(&view, &ImageView::imageReady);
    // 400 × 200 pixels at 2 pixels per point is 200 × 100 points, centred in 1000 × 800 at (400,
    // 350).
    view.setSource(ImageSource::file(dir + "/p.jpg", 2.0));
    // The signal may already have fired before the spy's wait, so a count of one is also accepted.
    ASSERT_TRUE(ready.count() == 1 || ready.wait(10000));
    EXPECT_EQ(view.pictureRect(), QRectF(400, 350, 200, 100)); // 400 pixels at 2 per point
    view.resize(100, 100);
    // In a 100 × 100 view, scaleDown halves the picture to 100 × 50, keeping its aspect.
    EXPECT_EQ(view.pictureRect().size(), QSizeF(100, 50));
    view.setFit(ImageView::Fit::contain);
    view.resize(1000, 800);
    // contain also enlarges: min(1000 / 200, 800 / 100) = 5 gives 1000 × 500.
    EXPECT_EQ(view.pictureRect().size(), QSizeF(1000, 500));
}
