// The shop's works (`index`/`allworks`), page by page: `page` counts from 1, `page_number` works a
// page; a page past the end has an empty `works` list. The demo shop has a few works whose
// covers and detail photos the stand-in serves itself.
#include "demo_catalogue.h"
#include "shop_standin.h"
#include "standin_module_registry.h"

#include <QList>

namespace {

using Json = nlohmann::ordered_json;

struct DemoWork
{
    QString id;
    QString name;
    unsigned colour;
};

const QList<DemoWork> &demoWorks()
{
    static const QList<DemoWork> works = {
        {QStringLiteral("103"), QStringLiteral("森系婚纱"), 0x557744},
        {QStringLiteral("102"), QStringLiteral("城市夜景"), 0x223366},
        {QStringLiteral("101"), QStringLiteral("海边旅拍"), 0x3388aa},
    };
    return works;
}

QString mediaPath(const DemoWork &work, const QString &file)
{
    return QStringLiteral("media/works/%1/%2").arg(work.id, file);
}

Json workRecord(const DemoWork &work, const QString &base)
{
    Json details = Json::array();
    for (const QString &file : {QStringLiteral("detail1.jpg"), QStringLiteral("detail2.jpg")})
        details.push_back({{"url", (base + mediaPath(work, file)).toStdString()}, {"width", 96}, {"height", 64}});
    return {{"id", work.id.toStdString()},
            {"name", work.name.toStdString()},
            {"cover_webp", (base + mediaPath(work, QStringLiteral("cover.jpg"))).toStdString()},
            {"cover2_webp", ""},
            {"cover3_webp", ""},
            {"cover4_webp", ""},
            {"images_webps", details.dump()},
            {"videourl", ""},
            {"videoname", ""},
            {"videoimgsrc", ""},
            {"isvideoworks", "0"}};
}

int positiveNumber(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

SHOP_STANDIN_MODULE(index_allworks)
{
    for (const DemoWork &work : demoWorks()) {
        for (const QString &file : {QStringLiteral("cover.jpg"), QStringLiteral("detail1.jpg"), QStringLiteral("detail2.jpg")})
            server.serveFile(QLatin1Char('/') + mediaPath(work, file),
                             DemoCatalogue::makeImage(96, 64, work.colour, false, "jpg"), "image/jpeg");
    }
    ShopStandin *self = &server;
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("index"), QStringLiteral("allworks"),
                      [self](const StandinRequest &request) {
                          const int page = positiveNumber(request.field(QStringLiteral("page")), 1);
                          const int perPage = positiveNumber(request.field(QStringLiteral("page_number")), 50);
                          Json works = Json::array();
                          const QList<DemoWork> &all = demoWorks();
                          for (qsizetype i = qsizetype(page - 1) * perPage; i < all.size() && i < qsizetype(page) * perPage; ++i)
                              works.push_back(workRecord(all[i], self->baseUrl()));
                          return StandinReply::json({{"code", "1"}, {"msg", "ok"}, {"works", works}});
                      });
}
