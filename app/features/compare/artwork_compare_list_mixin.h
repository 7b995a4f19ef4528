#pragma once

#include "features/compare/artwork_compare_session.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The compare behaviour a list screen mixes in: compare mode, the selection, the 2-second
// notice and the start of a compare. The host owns it (as a child), gives it its rebuild call
// and its page name for the talk click, and shows the bar, badges and notice from its state.
class ArtworkCompareListMixin final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNoticeMs = 2000;
    static inline const QString kNoticeUnusable = QStringLiteral("无法选择该作品");
    static inline const QString kNoticeLimit = QStringLiteral("最多选择 3 套作品");
    static inline const QString kNoticeStart = QStringLiteral("请选择 2–3 套作品");

    ArtworkCompareListMixin(QWidget *host, std::function<void()> rebuild, QString pageName);

    bool compareMode() const { return _compareMode; }
    ArtworkCompareSession &compareSession() { return _session; }
    const ArtworkCompareSession &compareSession() const { return _session; }
    std::optional<QString> compareNotice() const { return _notice; }

    void toggleCompareMode();
    void exitCompareMode();
    // A card tap in compare mode with the card's list item.
    void toggleCompareItem(const Json &item);
    void showCompareNotice(const QString &text);
    void disposeCompareNotice();
    QList<ArtworkCompareItem> compareCandidatesOf(const Json &list) const;
    // Completes once the compare page is closed, or at once when nothing is pushed.
    QCoro::Task<> startArtworkCompare(QWidget *context, Json list);

private:
    void rebuild();

    QPointer<QWidget> _host;
    std::function<void()> _rebuild;
    QString _pageName;
    bool _compareMode = false;
    ArtworkCompareSession _session;
    std::optional<QString> _notice;
    QPointer<QTimer> _noticeTimer;
};
