/*
 * Opens the add-to-list dialogs from the compare pane. open reads the stored list mode, marks the
 * list form as open in the shared data and pushes the list chooser. The chooser's callback then
 * pushes the new-list form on top of it.
 */
#include "features/compare/artwork_compare_add_list.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "provider/list_mode.h"
#include "commons/ui/screen_targets.h"

#include <QWidget>

namespace {

// Prefers the navigator that holds context, falling back to the global one when context is null or
// has none.
Navigator *navigatorOf(QWidget *context)
{
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    return navigator ? navigator : Navigator::global();
}

} // namespace

QCoro::Task<> ArtworkCompareAddList::open(QWidget *context, Json workId)
{
    QPointer<QWidget> guard(context);
    const SharedHelper::Read mode = SharedHelper::getValue(ListMode::kPreference, QStringLiteral("string"));
    if (!guard)
        co_return;
    // Cleared again by the list dialogs once they are done.
    commonDatas::instance().changeqingdanformstatus(true);
    // A failed preference read passes an empty mode instead of stopping.
    _openDesktop(guard, mode.ok ? mode.value.toString() : QString(), workId);
}

void ArtworkCompareAddList::_openDesktop(QWidget *context, const QString &listMode, const Json &workId)
{
    Navigator *navigator = navigatorOf(context);
    if (!navigator)
        return;
    const bool serverLists = ListMode::isServer(listMode);
    // The chooser calls back with its own widget, so the form opens over it with the same list
    // kind.
    QWidget *dialog = ScreenTargets::orderDialog(serverLists, workId, [serverLists](QWidget *chooser) {
        _openForm(chooser, serverLists);
    });
    navigator->pushDialog(dialog->objectName(), dialog, {}, true);
}

void ArtworkCompareAddList::_openForm(QWidget *context, bool serverLists)
{
    Navigator *navigator = navigatorOf(context);
    if (!navigator)
        return;
    QWidget *form = ScreenTargets::orderForm(serverLists, context);
    navigator->pushDialog(form->objectName(), form, {}, true);
}
