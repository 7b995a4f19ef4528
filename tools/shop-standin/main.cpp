// The stand-in shop server as a program for local runs: listens on 127.0.0.1 and prints one
// line per request until it is killed.
#include "demo_catalogue.h"
#include "shop_standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

// Secrets in the requests stay out of the console.
bool isSecretField(const QString &name)
{
    // Matched exactly but case-insensitively: "Password" is masked, while a name such as
    // "user_password" is printed.
    static const QStringList secret = {QStringLiteral("password"), QStringLiteral("session_token"),
                                       QStringLiteral("token")};
    return secret.contains(name, Qt::CaseInsensitive);
}

QString describe(const StandinRequest &request)
{
    QStringList fields;
    // Fields keep request order; a secret field's value is replaced by three stars.
    for (const auto &[name, value] : request.fields)
        fields << name + QLatin1Char('=') + (isSecretField(name) ? QStringLiteral("***") : value);
    // File parts show their field name, file name and byte count, never their contents.
    for (const StandinFilePart &file : request.files)
        fields << QStringLiteral("%1=<file %2, %3 bytes>").arg(file.name, file.fileName).arg(file.bytes.size());
    // One line per request: the receive time in ISO form with milliseconds, the method, the path,
    // then "?query" and "&"-joined fields when present, e.g. "... POST /x a=1&password=***".
    QString line = request.receivedAt.toString(Qt::ISODateWithMs) + QLatin1Char(' ')
                 + QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    if (!request.query.isEmpty())
        line += QLatin1Char('?') + request.query;
    if (!fields.isEmpty())
        line += QLatin1Char(' ') + fields.join(QLatin1Char('&'));
    return line;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("shop-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in for the shop's server, on 127.0.0.1 only."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default 18080)."),
                                        QStringLiteral("N"), QStringLiteral("18080"));
    parser.addOption(portOption);
    const QCommandLineOption bannerOption(QStringLiteral("bannertype"),
                                          QStringLiteral("Home menu form: 0 classic, 1 centre, 2 left (default 0)."),
                                          QStringLiteral("0|1|2"), QStringLiteral("0"));
    parser.addOption(bannerOption);
    const QCommandLineOption offerOption(QStringLiteral("offer-version"),
                                         QStringLiteral("Answer the update check with this desktop version, so the app "
                                                        "shows its forced-update prompt."),
                                         QStringLiteral("VERSION"));
    parser.addOption(offerOption);
    const QCommandLineOption keepAliveOption(QStringLiteral("keep-alive"),
                                             QStringLiteral("Keep connections open between requests."));
    parser.addOption(keepAliveOption);
    parser.process(app);

    const QString bannertype = parser.value(bannerOption);
    // Only the exact strings "0", "1" and "2" pass; anything else ends the program with status 2
    // before the server is built.
    if (!QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}.contains(bannertype)) {
        QTextStream(stderr) << "shop-standin: --bannertype wants 0, 1 or 2\n";
        return 2;
    }

    bool portOk = false;
    // toUInt fails on text and negative numbers, and values above 65535 are turned away, so the
    // later cast to quint16 cannot wrap.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        QTextStream(stderr) << "shop-standin: --port wants a number from 0 to 65535\n";
        return 2;
    }

    ShopStandin server;
    // A local run shows enough films and packages to scroll, and a work of full-size photos
    // so the viewer has real tiers to switch.
    DemoCatalogue catalogue = DemoCatalogue::demo();
    // Set before install, because install copies the catalogue into its handlers and later changes
    // would not reach the home reply.
    catalogue.bannertype = bannertype;
    // The showroom fillers and the large work go in before anything is installed, so the media and
    // handlers include them.
    DemoCatalogue::addShowroomFillers(catalogue);
    catalogue.addLargeDemoWork();
    catalogue.install(server);
    catalogue.installCatalogueParts(server);
    catalogue.installWorks(server);
    // Keep-alive follows the flag and is off when it is not given.
    server.setKeepAlive(parser.isSet(keepAliveOption));
    if (parser.isSet(offerOption))
        server.setOfferedVersion(parser.value(offerOption));
    QTextStream out(stdout);
    // The lambda holds the stream by reference; it stays valid because out lives until main
    // returns, after the event loop ends.
    QObject::connect(&server, &ShopStandin::requestReceived, &server, [&out](const StandinRequest &request) {
        out << describe(request) << Qt::endl;
    });
    // A start result of 0 is taken as failure to listen, and the program exits with status 1.
    if (server.start(quint16(port)) == 0) {
        QTextStream(stderr) << "shop-standin: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // The base URL is printed only after start, once the server is listening.
    out << "shop-standin listening on " << server.baseUrl() << Qt::endl;
    return app.exec();
}
