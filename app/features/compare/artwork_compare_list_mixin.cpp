/*
 * Keeps a list screen's compare state, which is the mode flag, the selection session and one timed
 * notice, and calls the host's rebuild after every change so the host redraws from it. Leaving
 * compare mode clears both the selection and the notice. A card tap toggles one item through the
 * session. Starting a compare logs a talk click and then pushes a compare page built from copies
 * of the selection and the candidates, then waits for that route to pop.
 */
#include "features/compare/artwork_compare_list_mixin.h"

#include "commons/ui/navigator.h"
#include "features/compare/artwork_compare_page.h"
#include "features/talk/talk_events.h"

#include <QStringList>
#include <QWidget>

ArtworkCompareListMixin::ArtworkCompareListMixin(QWidget *host, std::function<void()> rebuild, QString pageName)
    : QObject(host), _host(host), _rebuild(std::move(rebuild)), _pageName(std::move(pageName))
{
}

void ArtworkCompareListMixin::rebuild()
{
    // _host is a QPointer, so once the host widget is destroyed no rebuild is attempted.
    if (_host && _rebuild)
        _rebuild();
}

void ArtworkCompareListMixin::toggleCompareMode()
{
    _compareMode = !_compareMode;
    if (!_compareMode) {
        _session.clear();
        _notice.reset();
    }
    rebuild();
}

void ArtworkCompareListMixin::exitCompareMode()
{
    // Already out of compare mode with nothing selected: return without a redundant rebuild.
    if (!_compareMode && _session.count() == 0)
        return;
    _compareMode = false;
    _session.clear();
    _notice.reset();
    rebuild();
}

void ArtworkCompareListMixin::toggleCompareItem(const Json &item)
{
    const ArtworkCompareItem built = ArtworkCompareItem::fromListItem(item);
    const QString id = built.idText();
    // An id that is absent, or whose text is empty or "null", cannot be told apart from others, so
    // the tap only shows the notice and the session is left unchanged.
    if (built.id.is_null() || id.isEmpty() || id == u"null") {
        showCompareNotice(kNoticeUnusable);
        return;
    }
    const ArtworkCompareToggleResult result = _session.toggle(built);
    rebuild();
    // The selection is redrawn first; the limit notice then triggers its own rebuild.
    if (result == ArtworkCompareToggleResult::atLimit)
        showCompareNotice(kNoticeLimit);
}

void ArtworkCompareListMixin::showCompareNotice(const QString &text)
{
    // Only one notice timer lives at a time, so an older timer cannot end the new notice early.
    disposeCompareNotice();
    _notice = text;
    rebuild();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer may end a notice up to 5 % early.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        // A newer notice may already own _noticeTimer; only this timer's own entry is cleared.
        if (_noticeTimer == timer)
            _noticeTimer.clear();
        // With the host gone there is nothing to redraw, so the notice state is left as is.
        if (!_host)
            return;
        _notice.reset();
        rebuild();
    });
    _noticeTimer = timer;
    timer->start(kNoticeMs);
}

void ArtworkCompareListMixin::disposeCompareNotice()
{
    if (_noticeTimer) {
        _noticeTimer->stop();
        _noticeTimer->deleteLater();
    }
    _noticeTimer.clear();
}

QList<ArtworkCompareItem> ArtworkCompareListMixin::compareCandidatesOf(const Json &list) const
{
    return ArtworkCompareSession::mergeCandidates(_session.selected(), ArtworkCompareSession::candidatesFromLists(list));
}

QCoro::Task<> ArtworkCompareListMixin::startArtworkCompare(QWidget *context, Json list)
{
    if (!_session.canStart()) {
        showCompareNotice(kNoticeStart);
        co_return;
    }
    const QList<ArtworkCompareItem> held = _session.selected();
    QStringList ids;
    QStringList titles;
    for (const ArtworkCompareItem &item : held) {
        ids.append(item.idText());
        titles.append(item.title);
    }
    TalkEvents::click(QStringLiteral("开始对比"), ids.join(u','), QStringLiteral("artwork_compare"), Json::object(),
                      _pageName, titles.join(QStringLiteral(" / ")));
    // The push context falls back to the host; both are checked after the click is logged.
    QPointer<QWidget> guard(context ? context : _host.data());
    if (!_host || !guard)
        co_return;
    Navigator *navigator = Navigator::of(guard);
    // No navigator above the widget: the global one is used, and without either nothing is pushed.
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return;
    auto *page = new ArtworkComparePage(held, compareCandidatesOf(list));
    Route *route = navigator->push(ArtworkComparePage::kRouteName, page);
    QCoro::Task<QVariant> popping = route->popped();
    // Awaiting the pop keeps this task pending until the compare page is closed.
    co_await std::move(popping);
}
