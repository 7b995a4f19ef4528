// Customers and server selection lists, per shop (`shopid`):
//   module `Qingdan` (every action needs the API `token` and a `shopid`):
//     myqingdan            a customer's lists: `list` of {id, name, num, imgsrc, zuopinId}
//     deleteqingdan        removes a list by `detailed_list_id`
//     qingdanzuopin        a list's rows: `data` of {id, product_id, product_name, cover}
//     deleteqingdanproduct removes a row by its `id`
//     addqingdanzuopin     adds `product_id` to `detailed_list_id`; a work already there is refused
//     addqingdan           makes a list `name` for `customerphone`
//     checkphone           `member` {id, name, phone} for a known `phone`; code "1" without
//                          `member` for an unknown one
//     savecustomer         registers `phone` and `name`: `member` {id, …}; a known phone is refused
//     updatecustomer       renames the customer of `phone` (registers an unknown one)
//   module `qingdan` (no token):
//     customerlist         `members` of the shop filtered by `keyword`, `page` from 1 with
//                          `pagenumber` a page, and `total` (as text, as the server sends it)
//     detailed_base        the QR image (`img_url`, a PNG the stand-in serves) of a server list
//   module `index`:
//     detailed_base        shares a local list: an empty or unknown `id` gets a new id, a known one
//                          keeps it; answers `id` and `img_url`
// The demo shop "10086" starts with 120 customers (some nameless, `create_time` in seconds,
// milliseconds, text and "0"); customer 13800138000 has two lists, one holding a work (999) that
// is not in the catalogue, whose cover the stand-in serves.
#include "demo_catalogue.h"
#include "shop_standin.h"
#include "standin_module_registry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// One work in a server list. Its id comes from the shared counter, so it is unique across all
// lists and customers, which lets deleteqingdanproduct find a row by id alone.
struct ListRow
{
    qint64 id = 0;
    QString productId;
};

// A customer's list; rows keep insertion order, and myqingdan takes its cover and zuopinId from
// the first row.
struct ServerList
{
    qint64 id = 0;
    QString name;
    QList<ListRow> rows;
};

// createTime is JSON rather than a number because seeded customers carry it as integer seconds,
// integer milliseconds or text, and customerlist passes it through unchanged.
struct Customer
{
    qint64 id = 0;
    QString phone;
    QString name;
    Json createTime;
    QList<ServerList> lists;
};

// What index/detailed_base keeps per id: the request's title and workids exactly as sent, not
// parsed.
struct SharedList
{
    QString title;
    QString workids;
};

struct Shop
{
    QList<Customer> customers; // newest first
    QHash<QString, SharedList> shared; // index/detailed_base, by id
};

struct WorkInfo
{
    QString name;
    QString coverPath; // below the server's base
};

// One instance shared by every handler. nextId feeds all ids handed out (customers, lists, rows
// and new shared ids), so no two of them repeat.
struct QingdanState
{
    QHash<QString, Shop> shops;
    QHash<QString, WorkInfo> works; // by id: the demo catalogue's and the one outside it
    qint64 nextId = 5001;
};

// A work id that sits in a seeded list and in works but not in the demo catalogue; the module
// serves its cover itself at kOutsideCoverPath.
const QString kOutsideWorkId = QStringLiteral("999");
const QString kOutsideCoverPath = QStringLiteral("media/qingdan/999/cover.jpg");

// Code 0 with the message and nothing else; every failure in this module answers this way.
StandinReply refuse(const QString &message)
{
    return StandinReply::json({{"code", 0}, {"msg", message.toStdString()}});
}

// Code 1 and "ok" first, then the extra keys in their own order, since ordered_json keeps
// insertion order; an extra key named code or msg would overwrite them.
StandinReply okReply(Json extra = Json::object())
{
    Json reply{{"code", 1}, {"msg", "ok"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        reply[it.key()] = it.value();
    return StandinReply::json(reply);
}

std::string str(const QString &text) { return text.toStdString(); }

// Exact phone match, first hit wins. Phones stay unique within a shop because seeding gives
// distinct numbers, savecustomer refuses a known one and updatecustomer renames instead of adding.
Customer *findCustomer(Shop &shop, const QString &phone)
{
    for (Customer &customer : shop.customers) {
        if (customer.phone == phone)
            return &customer;
    }
    return nullptr;
}

// Compares the decimal text of the id, so "5002" matches list 5002 but "05002" or " 5002" do not,
// and an empty id never matches.
ServerList *findList(Customer &customer, const QString &id)
{
    for (ServerList &list : customer.lists) {
        if (QString::number(list.id) == id)
            return &list;
    }
    return nullptr;
}

// Searches every customer's lists; ids come from one counter, so at most one list can match.
ServerList *findListInShop(Shop &shop, const QString &id)
{
    for (Customer &customer : shop.customers) {
        if (ServerList *list = findList(customer, id))
            return list;
    }
    return nullptr;
}

Json memberOf(const Customer &customer)
{
    return Json{{"id", customer.id}, {"name", str(customer.name)}, {"phone", str(customer.phone)}};
}

// The demo shop's customers: the one with lists first, then 119 more with every form of
// `create_time` the server has been seen to send.
void seedDemoShop(QingdanState &state)
{
    // nextId starts at 5001, so the known customer is 5001, its lists 5002 and 5005, their rows
    // 5003, 5004, 5006 and 5007, and the loop's customers 5008 to 5126.
    Shop &shop = state.shops[QStringLiteral("10086")];
    Customer known{state.nextId++, QStringLiteral("13800138000"), QStringLiteral("王小姐"), Json(1767225600), {}};
    known.lists.append(ServerList{state.nextId++, QStringLiteral("婚纱精选"), {{state.nextId++, QStringLiteral("108")},
                                                                            {state.nextId++, QStringLiteral("106")}}});
    known.lists.append(ServerList{state.nextId++, QStringLiteral("旅拍备选"), {{state.nextId++, QStringLiteral("107")},
                                                                            {state.nextId++, kOutsideWorkId}}});
    shop.customers.append(known);
    // i runs 1 to 119, which with the known customer makes 120.
    for (int i = 1; i < 120; ++i) {
        Customer customer;
        customer.id = state.nextId++;
        // The index is zero-padded to eight digits: i = 7 gives "13900000007".
        customer.phone = QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
        // i = 10, 20, … 110 leave the name empty, 11 customers in all; a keyword can match them
        // only through the phone.
        customer.name = i % 10 == 0 ? QString() : QStringLiteral("客户%1").arg(i);
        const qint64 seconds = 1767225600 - qint64(i) * 86400;
        // Cycles the four forms: i = 1 milliseconds, 2 seconds as text, 3 the text "0", 4 integer
        // seconds.
        switch (i % 4) {
        case 0:
            customer.createTime = seconds;
            break;
        case 1:
            customer.createTime = seconds * 1000;
            break;
        case 2:
            customer.createTime = std::to_string(seconds);
            break;
        default:
            customer.createTime = "0";
            break;
        }
        shop.customers.append(customer);
    }
}

// Builds the id-to-name/cover table used for product_name and cover URLs; a work without an id
// lands under the empty key.
void collectWorks(QingdanState &state)
{
    const Json works = DemoCatalogue::demo().works;
    for (const Json &work : works) {
        const std::string id = work.value("id", std::string());
        std::string cover = work.value("cover_webp", std::string());
        const std::string marker = "{base}";
        // Strips a leading "{base}" so coverPath is relative to the server's base; a cover without
        // the marker is kept as it is.
        if (cover.rfind(marker, 0) == 0)
            cover = cover.substr(marker.size());
        state.works.insert(QString::fromStdString(id),
                           WorkInfo{QString::fromStdString(work.value("name", std::string())), QString::fromStdString(cover)});
    }
    // Inserted last, so it replaces any catalogue work with the same id.
    state.works.insert(kOutsideWorkId, WorkInfo{QStringLiteral("已下架作品"), kOutsideCoverPath});
}

// A small PNG standing in for the list's QR code, served under a path of the list's id.
QString serveQrImage(ShopStandin &server, const QString &name)
{
    // One path per name: "qingdan_5002" gives "/qr/qingdan_5002.png".
    const QString path = QStringLiteral("/qr/%1.png").arg(name);
    // Serves the image only once; servedBytes is empty for an unknown path, so later requests for
    // the same name reuse the first image.
    if (server.servedBytes(path).isEmpty())
        server.serveFile(path, DemoCatalogue::makeImage(120, 120, 0x111111, false, "png"), "image/png");
    return server.fileUrl(path);
}

} // namespace

SHOP_STANDIN_MODULE(qingdan)
{
    // Held by shared pointer and captured by each handler, so the state lives as long as the
    // handlers do.
    auto state = std::make_shared<QingdanState>();
    seedDemoShop(*state);
    collectWorks(*state);
    // A raw pointer is enough: the handlers are stored inside this server, so it outlives them.
    ShopStandin *self = &server;
    server.serveFile(QLatin1Char('/') + kOutsideCoverPath, DemoCatalogue::makeImage(96, 64, 0x996633, false, "jpg"),
                     "image/jpeg");

    // Routes ignore case, so "Qingdan" and "qingdan" share one key space; their action names do
    // not overlap, so no registration here replaces another.
    const QString group = QStringLiteral("Localg");
    const QString lists = QStringLiteral("Qingdan");
    const QString customers = QStringLiteral("qingdan");

    // Every `Qingdan` action needs the API token and a shop.
    using Action = std::function<StandinReply(const StandinRequest &, Shop &)>;
    // Refuses before the action runs when token or shopid is empty. operator[] creates an empty
    // shop for an unknown shopid, so such a shop answers as if it had no customers.
    const auto guarded = [state](Action action) {
        return [state, action](const StandinRequest &r) {
            if (r.field(QStringLiteral("token")).isEmpty() || r.field(QStringLiteral("shopid")).isEmpty())
                return refuse(QStringLiteral("非法请求"));
            return action(r, state->shops[r.field(QStringLiteral("shopid"))]);
        };
    };
    // Empty text for a work not in works; otherwise the full URL of its cover under the server's
    // base.
    const auto coverUrl = [state, self](const QString &workId) {
        const auto it = state->works.constFind(workId);
        return it == state->works.cend() ? std::string() : str(self->fileUrl(QLatin1Char('/') + it->coverPath));
    };

    // An unknown customerphone still answers code 1 with an empty list. Lists come in stored
    // order, newest first because addqingdan prepends; imgsrc is empty when the list has no rows
    // or its first work is unknown.
    server.setHandler(group, lists, QStringLiteral("myqingdan"), guarded([coverUrl](const StandinRequest &r, Shop &shop) {
        Json list = Json::array();
        if (Customer *customer = findCustomer(shop, r.field(QStringLiteral("customerphone")))) {
            for (const ServerList &l : customer->lists) {
                const QString first = l.rows.isEmpty() ? QString() : l.rows.first().productId;
                list.push_back(Json{{"id", l.id},
                                    {"name", str(l.name)},
                                    {"num", l.rows.size()},
                                    {"imgsrc", first.isEmpty() ? std::string() : coverUrl(first)},
                                    {"zuopinId", str(first)}});
            }
        }
        return okReply({{"list", list}});
    }));

    server.setHandler(group, lists, QStringLiteral("deleteqingdan"), guarded([](const StandinRequest &r, Shop &shop) {
        Customer *customer = findCustomer(shop, r.field(QStringLiteral("customerphone")));
        const QString id = r.field(QStringLiteral("detailed_list_id"));
        // Checked first so an unknown id is refused instead of succeeding silently; removal uses
        // the same text comparison as findList.
        if (!customer || !findList(*customer, id))
            return refuse(QStringLiteral("清单不存在"));
        customer->lists.removeIf([&id](const ServerList &l) { return QString::number(l.id) == id; });
        return okReply();
    }));

    // A row whose work is unknown still appears, with an empty product_name and cover.
    server.setHandler(group, lists, QStringLiteral("qingdanzuopin"), guarded([state, coverUrl](const StandinRequest &r, Shop &shop) {
        Customer *customer = findCustomer(shop, r.field(QStringLiteral("customerphone")));
        ServerList *list = customer ? findList(*customer, r.field(QStringLiteral("detailed_list_id"))) : nullptr;
        if (!list)
            return refuse(QStringLiteral("清单不存在"));
        Json data = Json::array();
        for (const ListRow &row : list->rows) {
            data.push_back(Json{{"id", row.id},
                                {"product_id", str(row.productId)},
                                {"product_name", str(state->works.value(row.productId).name)},
                                {"cover", coverUrl(row.productId)}});
        }
        return okReply({{"data", data}});
    }));

    // detailed_list_id is not consulted: every list of the customer is searched, and since row ids
    // are unique it stops at the first list that lost a row.
    server.setHandler(group, lists, QStringLiteral("deleteqingdanproduct"), guarded([](const StandinRequest &r, Shop &shop) {
        Customer *customer = findCustomer(shop, r.field(QStringLiteral("customerphone")));
        const QString id = r.field(QStringLiteral("id"));
        if (customer) {
            for (ServerList &list : customer->lists) {
                if (list.rows.removeIf([&id](const ListRow &row) { return QString::number(row.id) == id; }) > 0)
                    return okReply();
            }
        }
        return refuse(QStringLiteral("作品不存在"));
    }));

    // Checks run in order: the list must exist, then product_id must be non-empty, then it must
    // not be in the list already. The id is not checked against works, so any non-empty id is
    // added.
    server.setHandler(group, lists, QStringLiteral("addqingdanzuopin"), guarded([state](const StandinRequest &r, Shop &shop) {
        Customer *customer = findCustomer(shop, r.field(QStringLiteral("customerphone")));
        ServerList *list = customer ? findList(*customer, r.field(QStringLiteral("detailed_list_id"))) : nullptr;
        const QString productId = r.field(QStringLiteral("product_id"));
        if (!list)
            return refuse(QStringLiteral("清单不存在"));
        if (productId.isEmpty())
            return refuse(QStringLiteral("作品不存在"));
        for (const ListRow &row : list->rows) {
            if (row.productId == productId)
                return refuse(QStringLiteral("该作品已在清单中"));
        }
        list->rows.append(ListRow{state->nextId++, productId});
        return okReply();
    }));

    // Needs a known customer; the name is trimmed only for the emptiness test and stored as sent.
    // Duplicate names are allowed, and the new list goes first.
    server.setHandler(group, lists, QStringLiteral("addqingdan"), guarded([state](const StandinRequest &r, Shop &shop) {
        Customer *customer = findCustomer(shop, r.field(QStringLiteral("customerphone")));
        const QString name = r.field(QStringLiteral("name"));
        if (!customer)
            return refuse(QStringLiteral("客户不存在"));
        if (name.trimmed().isEmpty())
            return refuse(QStringLiteral("请输入清单名称"));
        customer->lists.prepend(ServerList{state->nextId++, name, {}});
        return okReply();
    }));

    // An unknown phone answers code 1 without a member; an empty phone matches no one, since no
    // stored customer has an empty phone.
    server.setHandler(group, lists, QStringLiteral("checkphone"), guarded([](const StandinRequest &r, Shop &shop) {
        if (Customer *customer = findCustomer(shop, r.field(QStringLiteral("phone"))))
            return okReply({{"member", memberOf(*customer)}});
        return okReply();
    }));

    // Prepending keeps customers newest first; createTime is the current time in integer seconds,
    // and an empty name is accepted.
    server.setHandler(group, lists, QStringLiteral("savecustomer"), guarded([state](const StandinRequest &r, Shop &shop) {
        const QString phone = r.field(QStringLiteral("phone"));
        if (phone.isEmpty())
            return refuse(QStringLiteral("请输入客户电话"));
        if (findCustomer(shop, phone))
            return refuse(QStringLiteral("该客户已存在"));
        Customer customer{state->nextId++, phone, r.field(QStringLiteral("name")),
                          Json(QDateTime::currentSecsSinceEpoch()), {}};
        shop.customers.prepend(customer);
        return okReply({{"member", memberOf(customer)}});
    }));

    // An empty name overwrites the old one. An unknown phone is added as savecustomer would, but
    // the answer carries no member.
    server.setHandler(group, lists, QStringLiteral("updatecustomer"), guarded([state](const StandinRequest &r, Shop &shop) {
        const QString phone = r.field(QStringLiteral("phone"));
        if (phone.isEmpty())
            return refuse(QStringLiteral("请输入客户电话"));
        if (Customer *customer = findCustomer(shop, phone))
            customer->name = r.field(QStringLiteral("name"));
        else
            shop.customers.prepend(Customer{state->nextId++, phone, r.field(QStringLiteral("name")),
                                            Json(QDateTime::currentSecsSinceEpoch()), {}});
        return okReply();
    }));

    // No token is needed here. page and pagenumber must both parse as integers of at least 1,
    // otherwise the request is refused.
    server.setHandler(group, customers, QStringLiteral("customerlist"), [state](const StandinRequest &r) {
        const QString shopId = r.field(QStringLiteral("shopid"));
        if (shopId.isEmpty())
            return refuse(QStringLiteral("非法请求"));
        bool pageOk = false;
        bool sizeOk = false;
        const int page = r.field(QStringLiteral("page")).toInt(&pageOk);
        const int perPage = r.field(QStringLiteral("pagenumber")).toInt(&sizeOk);
        if (!pageOk || !sizeOk || page < 1 || perPage < 1)
            return refuse(QStringLiteral("分页参数错误"));
        // Trimmed substring match on name or phone, case-sensitive; an empty keyword keeps every
        // customer in stored order.
        const QString keyword = r.field(QStringLiteral("keyword")).trimmed();
        QList<const Customer *> matching;
        for (const Customer &customer : state->shops[shopId].customers) {
            if (keyword.isEmpty() || customer.name.contains(keyword) || customer.phone.contains(keyword))
                matching.append(&customer);
        }
        Json members = Json::array();
        // Takes indexes from (page-1)*pagenumber up to page*pagenumber: with 120 matches, page 3
        // of 50 gives indexes 100 to 119 (20 members), and page 4 gives none.
        for (qsizetype i = qsizetype(page - 1) * perPage; i < matching.size() && i < qsizetype(page) * perPage; ++i) {
            const Customer &c = *matching.at(i);
            members.push_back(Json{{"id", c.id},
                                   {"name", str(c.name)},
                                   {"phone", str(c.phone)},
                                   {"qdcount", c.lists.size()},
                                   {"create_time", c.createTime}});
        }
        // total counts every match, not just the page, and is sent as text, e.g. "120".
        return okReply({{"members", members}, {"total", std::to_string(matching.size())}});
    });

    // The list may belong to any customer of the shop; an empty or unknown shopid looks in an
    // empty shop and is refused.
    server.setHandler(group, customers, QStringLiteral("detailed_base"), [state, self](const StandinRequest &r) {
        const QString id = r.field(QStringLiteral("id"));
        if (!findListInShop(state->shops[r.field(QStringLiteral("shopid"))], id))
            return refuse(QStringLiteral("清单不存在"));
        return okReply({{"img_url", str(serveQrImage(*self, QStringLiteral("qingdan_") + id))}});
    });

    // An empty or unknown id gets a new one from the counter; a known id keeps it and its title
    // and workids are overwritten. The "share_" prefix keeps these QR paths apart from the lists'
    // "qingdan_" ones.
    server.setHandler(group, QStringLiteral("index"), QStringLiteral("detailed_base"), [state, self](const StandinRequest &r) {
        const QString shopId = r.field(QStringLiteral("shopid"));
        if (shopId.isEmpty())
            return refuse(QStringLiteral("非法请求"));
        Shop &shop = state->shops[shopId];
        QString id = r.field(QStringLiteral("id"));
        if (id.isEmpty() || !shop.shared.contains(id))
            id = QString::number(state->nextId++);
        shop.shared.insert(id, SharedList{r.field(QStringLiteral("title")), r.field(QStringLiteral("workids"))});
        return okReply({{"id", str(id)}, {"img_url", str(serveQrImage(*self, QStringLiteral("share_") + id))}});
    });
}
