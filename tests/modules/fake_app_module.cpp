// Stands in for the app library in the launcher's tests: takes the window it is given and answers
// how many paints the window had seen before the library was loaded (the test counts them in the
// window's "paintsSeen" property).
#include <QVariant>
#include <QWidget>
#include <memory>

extern "C" Q_DECL_EXPORT int kestrovaRunApp(QWidget *window)
{
    const std::unique_ptr<QWidget> owned(window);
    return 40 + owned->property("paintsSeen").toInt();
}
