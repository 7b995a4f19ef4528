#pragma once

#include "commons/net/dio_client.h"
#include "commons/net/sign_in_session.h"
#include "commons/json_util.h"
#include "commons/net/post_result.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The catalogue requests to the server's `index` module that the home screen's start-up and the
// download center's refresh of all data both send: home data, catalogue parts, category tree and
// the paged works list. Each stage posts through the caller's own client (so failure toasts show
// over the caller's screen), turns the reply into the bus payloads or the category-tree file, and
// reports what happened as a plain value; logging is left to the caller, whose log lines differ.
// Nothing here throws.
//
// A fetch is bound to the sign-in it began under: once that has ended (a sign-out, or another
// account signed in), it sends no further request, and a reply that still arrives is neither
// written, nor emitted to the sync, nor handed back (one INFO line "reason=signed_out" says so):
// the shop folder and the session are another account's by then.
class HomeCatalogueRequests final
{
public:
    static constexpr int kWorksPageSize = 50;
    static constexpr int kPayloadGapMs = 40;
    static const QString kCategoryTreeFile; // "-5images.dat"

    // Caps of one works fetch; an absent cap does not apply.
    struct WorksLimits
    {
        std::optional<int> maxPages;
        std::optional<qint64> budgetMs;
        // More works than this ends the fetch: memory, not time, is what a runaway server costs.
        std::optional<qint64> maxItems;
        // A page without a work not gathered before ends the fetch: a server that answers every
        // page number with the same works would otherwise be paged for ever.
        bool endOnPageWithoutNewWork = false;
    };
    // The home start-up's caps: 300 pages, 45 s.
    static WorksLimits homeStartupWorksLimits();
    // A refresh of all data: the salesperson asked for every work however long the paging takes,
    // so no page or time cap; only the two guards against a server that never stops paging.
    static WorksLimits refreshWorksLimits();
    static void setHomeStartupWorksLimitsForTests(std::optional<WorksLimits> limits);

    struct CategoryTreeOutcome
    {
        bool requestFailed = false;
        bool treeWritten = false;
        // The reply's tree was not what a category tree is, or every type record of it was
        // refused: logged, and the file and its backup keep the last good tree.
        bool treeRefused = false;
        bool logosEmitted = false;
        std::optional<QString> error; // the file could not be written
    };

    struct WorksOutcome
    {
        bool complete = false;
        bool network = true;
        // "page_cap", "budget_timeout", "item_cap", "no_new_works", "network_failed"; empty when
        // complete
        QString reason;
        // "signed_out" when the sign-in the fetch began under ended meanwhile
        int pages = 0;  // pages that returned works
        int items = 0;
        qint64 elapsedMs = 0;
        // A reply that is not what a works page must be, or whose every work record was
        // refused; nothing was emitted.
        std::optional<QString> error;
    };

    // Which works pages count as answered: any reply (the home start-up and the refresh of all
    // data), or only one whose `code` is the text "1" (the photo clean-up, which deletes by it).
    enum class PageRule { anyReply, codeOne };

    // The works of every page in server order, and how the fetch ended.
    struct WorksPages
    {
        WorksOutcome outcome;
        Json works = Json::array();
    };

    // traceId labels every request of one run ("" for none). shopId is sent as `shopid`. signIn:
    // the sign-in the fetch belongs to, by default the current one.
    HomeCatalogueRequests(DioClient client, QString shopId, QString traceId = {},
                          SignInSession::Ticket signIn = SignInSession::pin());

    // The sign-in this fetch began under has ended: nothing more is sent, written or emitted.
    bool signInEnded() const { return !_signIn.isCurrent(); }

    // The folder step before the requests: "imagedatas" and an empty "shopInfo.dat" in the shop
    // folder, each made when missing. *shopInfoPath names the menu file; the error text says
    // what could not be made.
    static std::optional<QString> ensureShopFolderFiles(const QString &shopDir, QString *shopInfoPath);

    // index/index. isHomeDataSuccess tells whether the caller may apply the reply: its `code` is
    // the text "1", or, with acceptNumericCode, also the number 1.
    QCoro::Task<PostResult> postHomeData();
    static bool isHomeDataSuccess(const PostResult &reply, bool acceptNumericCode);

    // index/cate, then the catalogue parts emitted 40 ms apart. False when the request failed
    // (nothing emitted). The reply's code is not looked at.
    QCoro::Task<bool> getDatas();
    // index/cate alone: the reply, nothing emitted.
    QCoro::Task<PostResult> postCatalogueParts();
    // The pairs (event name, payload) for the parts present in a `cate` reply, in emission order.
    static QList<QPair<QString, Json>> cataloguePartPayloads(const Json &reply);
    // Emits each pair in order with gapMs between two emits, none after the last; the pairs
    // still due once the sign-in boundTo has ended are dropped.
    static QCoro::Task<> emitPayloadsPaced(QList<QPair<QString, Json>> entries, int gapMs = kPayloadGapMs,
                                           SignInSession::Ticket boundTo = SignInSession::pin());
    // How many paced emissions are still between two of their parts: they outlive the request.
    static int pacedEmissionsUnderWay();

    // index/get_all_shop_types: `data` into "-5images.dat" of the shop folder (atomically, with a
    // backup) through writeCategoryTree, `shop_logo` as "startCatelogo".
    QCoro::Task<CategoryTreeOutcome> getZuopinType();
    // The one writer of "-5images.dat": the tree's type records that the record check refuses are
    // left out (one line each), and a tree that is no list, or whose every record was refused,
    // writes nothing (one payload_refused line). Checked and encoded on a worker; nothing is
    // written once the sign-in boundTo has ended.
    static QCoro::Task<CategoryTreeOutcome> writeCategoryTree(Json tree, SignInSession::Ticket boundTo = SignInSession::pin());

    // index/allworks page by page until a page has no works; a complete list is sorted by id,
    // largest first, and emitted as "uploadWorks" {works, fetchComplete: true}. An incomplete
    // fetch emits nothing, so the stored works list is never replaced by part of it; nor does a
    // fetch whose works were all refused by the sort (an error).
    QCoro::Task<WorksOutcome> getZuopin(WorksLimits limits);
    // index/allworks page by page until a page has no works, within the limits; nothing emitted.
    // An unanswered page (failed, or against the rule) ends the fetch incomplete; a page whose
    // `works` is not a list sets the outcome's error.
    QCoro::Task<WorksPages> fetchWorksPages(WorksLimits limits, PageRule rule);

    // The records sorted by their decimal-text `id`, largest first (equal ids keep their order).
    // A record without such an id is left out with one WARN line: one broken record must not
    // cost the shop its whole works list.
    static Json sortWorksByIdDescending(const Json &works);

private:
    QCoro::Task<PostResult> post(QString action, DioClient::FormFields extra);

    // Whether the fetch's sign-in still stands; when not, logs that what the step was about (the
    // "request" of kind, its "reply", the "payload" of event kind) is dropped.
    bool _signInStands(const char *step, const QString &kind) const;

    DioClient _client;
    QString _shopId;
    QString _traceId;
    SignInSession::Ticket _signIn;
};
