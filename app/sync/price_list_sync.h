#pragma once

#include "sync/store_payload.h"
#include "sync/sync_kind.h"

#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <vector>

// The price list: "uploadTaocan" → "-3images.dat" and each package's cover and detail images
// under "imagedatas/-3_<package id>", with "taocan" for the price page once the covers are there.
//
// One chain runs two stages under the kind's one mark: the list stage writes the names to expect
// and fetches the covers, then hands the mark to the details stage, which fetches the detail
// images and writes the file again.
class PriceListSync final : public SyncKind
{
public:
    explicit PriceListSync(SyncEngine &engine);

    // The chain's store list as the price page gets it; null once the chain has ended or a stop
    // has been reset.
    std::shared_ptr<const Json> storeList() const { return _stores; }

protected:
    void newWorkingLists() override;
    QCoro::Task<> runFirstStage(Json payload) override { return _uploadTaocanList(std::move(payload)); }

private:
    struct Detail
    {
        QString url;
        QString name; // its media name, under which each size is stored
        Json width;
        Json height;
    };
    struct Package
    {
        QString id;
        QString name;
        QString cover;
        QString coverName; // the cover's media name
        std::vector<Detail> details;
        bool detailsRefused = false; // its detail images were listed as no list
    };
    using Store = StorePayload<Package>;
    using Stores = std::vector<Store>;
    using StoreList = std::shared_ptr<Json>;

    // A package of the payload; nullopt (logged in lines) when malformed or when the file's readers would
    // refuse it as written. Details that are malformed or that they would refuse are left out.
    static std::optional<Package> decodePackage(const Json &item, const QString &where, SkipLines &lines);
    // refused: the list is unreadable; everyRefused: it listed images and none could be read.
    static std::vector<Detail> decodeDetails(const Json &package, const QString &packageId, bool &refused, bool &everyRefused,
                                             SkipLines &lines);
    // The packages of the stores that came with their detail images unreadable.
    static void countRefusedDetails(const Stores &stores, RecordTally &tally);

    QCoro::Task<> _uploadTaocanList(Json payload);
    Json expectedStores(quint64 gen, const Stores &stores, bool &stopped);
    QCoro::Task<> coverPass(quint64 gen, QString shopDir, const Stores &stores, StoreList list, bool &stopped);

    QCoro::Task<> _uploadTaocanDetail(quint64 gen, QString shopDir, Stores stores, StoreList list,
                                      std::optional<qint64> total);
    QCoro::Task<Json> fetchDetails(quint64 gen, QString shopDir, Package package, bool &stopped);

    static Json storeObject(const Store &store);
    static Json packageObject(const Package &package, const QString &url1000, const QString &url2250, Json details);
    static Json detailObject(const Detail &detail, const QString &url100, const QString &url1000,
                             const QString &url2250);
    static void placeStore(Json &list, const Json &store);
    static void replaceDetails(Json &list, const Json &storeid, const QString &packageId, const Json &details);

    void _stopUploadTaocan(quint64 gen);
    QCoro::Task<> writeDataFile(QString shopDir, Json list);

    StoreList _stores;
};
