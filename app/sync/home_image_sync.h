#pragma once

#include "sync/sync_kind.h"

#include <memory>

// The home carousel images: "uploadImage" → "imagedatas/-5_1" and "-5_1images.dat", then
// "homePage" for the carousel.
class HomeImageSync final : public SyncKind
{
public:
    explicit HomeImageSync(SyncEngine &engine);

    // The chain's working list of {url, name} entries.
    const Json &homeImageList() const { return *_list; }

protected:
    void newWorkingLists() override;
    QCoro::Task<> runFirstStage(Json payload) override { return _downLoadHomeImage(std::move(payload)); }

private:
    QCoro::Task<> _downLoadHomeImage(Json payload);
    QCoro::Task<Json> homeImageEntry(QString shopDir, Json item);
    static void putEntry(Json &list, const Json &entry);
    void _stopUploadHome(quint64 gen);
    QCoro::Task<> writeListFile(QString shopDir, Json list);

    std::shared_ptr<Json> _list = std::make_shared<Json>(Json::array());
};
