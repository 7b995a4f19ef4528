#pragma once

#include "data/catalogue_record_check.h"
#include "sync/follow_up_kind.h"

#include <QString>

class SkipLines;

// The brand introduction ("uploadAboutMe") and the new products ("uploadXinpin"): two twin kinds
// that differ only in their names. The first stage writes the section's list and details files;
// four follow-up stages then fetch, one image at a time, into "imagedatas/<prefix><entry id>":
// the covers at width 1000 and at the large width, the detail images at the large width, and
// the detail images at widths 100 and 1000.
class EntrySectionSync final : public FollowUpKind
{
public:
    struct Names
    {
        QString payloadEvent;  // "uploadAboutMe"
        QString titleField;    // the record's title field: "title" or "name"
        QString stage;         // stage name of the log lines
        QString listFile;      // "-1images.dat"
        QString detailsFile;   // "-1imagesDetails.dat"
        QString folderPrefix;  // "-1_"
        QString startList;     // the four follow-up events, in emit order
        QString startDetail;
        QString startListOther;
        QString startDetailOther;
        QString coverLabel;    // failure-list labels
        QString detailLabel;
        CatalogueRecordCheck::Kind recordKind; // what the record check makes of a reply's record
    };
    static const Names &aboutUsNames();
    static const Names &xinpinNames();

    EntrySectionSync(SyncEngine &engine, const Names &names);

    bool receiveFollowUp(const QString &event) override;

    const Names &names() const { return _names; }

protected:
    // _uploadAboutUs / _uploadXinpin
    QCoro::Task<> runFirstStage(Json payload) override { return uploadSection(std::move(payload)); }

private:
    enum class Size { W100, W1000, Large };

    QCoro::Task<> uploadSection(Json payload);
    QString buildLists(const Json &payload, quint64 gen, RecordTally &tally);

    // The list and list-other stages: each entry's cover at one size.
    QCoro::Task<> coverStage(bool &mark, Size size);
    // The detail and detail-other stages: each detail image at the given sizes, in order.
    QCoro::Task<> detailStage(bool &mark, QList<Size> sizes);
    void warnSkipped(SkipLines &lines, std::size_t index, const CatalogueRecordCheck::Reason &reason) const;
    // The stop of a follow-up stage: the entry list (and for the detail stages the detail list)
    // is released 500 ms later.
    void stopFollowUp(quint64 gen, bool &mark, bool releaseDetails);

    static QString prefixOf(Size size);
    static QString addressOf(const QString &url, Size size);

    Names _names;
};
