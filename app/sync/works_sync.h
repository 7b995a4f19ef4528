#pragma once

#include "data/catalogue_record_check.h"
#include "sync/download_trail.h"
#include "sync/follow_up_kind.h"

#include <QString>
#include <optional>

class SkipLines;

// The shop's works: "uploadWorks" ({works, fetchComplete}, or a plain list) → "-6images.dat" and
// "-6imagesDetails.dat", then "worksSave" for the works grid and the download center. Four
// follow-up stages fetch into "imagedatas/<work id>": the covers at the cover width and at the
// large width, the detail photos at the large width, and the detail photos at widths 100 and
// cover width followed by the work's video cover and video.
class WorksSync final : public FollowUpKind
{
public:
    explicit WorksSync(SyncEngine &engine);

    bool receiveFollowUp(const QString &event) override;

    // The objects of the two data files for one work record.
    static Json worksListEntry(const Json &record);
    static Json videoEntry(const Json &record);

    // The chain's working lists; null once released.
    std::shared_ptr<const Json> worksList() const { return entryList(); }

protected:
    QCoro::Task<> runFirstStage(Json payload) override { return _uploadWorks(std::move(payload)); }

private:
    friend class WorksSyncTestPeer;

    // A map whose fetchComplete is true, or a plain list.
    static bool _isUploadWorksFetchComplete(const Json &payload);
    // Whether the payload is a list or a map with a works list.
    static bool _resolvesUploadWorksList(const Json &payload);

    // The two working lists of a payload that _resolvesUploadWorksList accepts, and the texts of
    // their data files; runs on a worker thread.
    struct BuiltLists
    {
        Json entries = Json::array();
        Json details = Json::array();
        QString entriesText;
        QString detailsText;
        RecordTally tally;
    };
    static BuiltLists buildLists(const Json &payload);

    QCoro::Task<> _uploadWorks(Json payload);
    void endFirstStage(quint64 gen);
    static void warnSkipped(SkipLines &lines, std::size_t index, const CatalogueRecordCheck::Reason &reason);

    QCoro::Task<> _uploadWorksList();
    QCoro::Task<> _uploadWorksListOther();
    QCoro::Task<> _uploadWorksDetail();
    QCoro::Task<> _uploadWorksDetailOther();
    QCoro::Task<> coverStage(bool &mark, bool large);
    QCoro::Task<> detailOtherOfWork(QString shopDir, Json work, QString coverWidth, quint64 gen, DownloadTrail &trail,
                                    bool *stopped);

    void _stopUploadWorks(quint64 gen);
    void _stopUploadWorksList(quint64 gen);
    void _stopUploadWorksDetail(quint64 gen);
    void _stopUploadWorksListOther(quint64 gen);
    void _stopUploadWorksDetailOther(quint64 gen);
    void _tryFlushPendingUploadWorks() { flush(); }
};
