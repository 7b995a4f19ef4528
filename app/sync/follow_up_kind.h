#pragma once

#include "sync/sync_kind.h"

#include <QStringList>
#include <memory>

// A kind whose first stage writes a list file and a details file and then starts four follow-up
// stages by their events (brand introduction, new products, works). It is busy while any of its
// five stages runs; the follow-up stages only read the two working lists.
class FollowUpKind : public SyncKind
{
public:
    FollowUpKind(SyncEngine &engine, QString eventName, QStringList followUpEvents);

    bool busy() const override;

    // The chain's working lists; null once released.
    std::shared_ptr<const Json> entryList() const { return _entries; }
    std::shared_ptr<const Json> detailList() const { return _details; }

protected:
    void newWorkingLists() override;
    void clearChainState() override;

    // Writes both working lists, the list file first; an empty text, or what failed.
    QCoro::Task<QString> writeDataFiles(QString shopDir, QString listFile, QString detailsFile);
    // The same with the texts of both files already made.
    QCoro::Task<QString> writeDataTexts(QString shopDir, QString listFile, QString listText, QString detailsFile,
                                        QString detailsText);
    // The four start events in order, each only while chain gen may still go on.
    void emitFollowUps(quint64 gen);
    // The end of a follow-up stage: its mark is cleared; once nothing of the catalogue kinds is
    // in flight the failure file is written and the lists the stage read are released; then the
    // flush.
    void endFollowUp(quint64 gen, bool &mark, bool releaseDetails);
    // The first stage's flush. A follow-up stage that found nothing to wait for has ended inside
    // the first stage's emit, while the kind still looked busy; its end step is owed and runs
    // here, once the first stage has ended, so the chain still writes the failure file and
    // releases its lists.
    void flushAfterFirstStage();

    const QStringList &followUpEvents() const { return _followUpEvents; }

    bool _listMark = false;
    bool _detailMark = false;
    bool _listOtherMark = false;
    bool _detailOtherMark = false;
    std::shared_ptr<Json> _entries;
    std::shared_ptr<Json> _details;

private:
    void closeFollowUp(bool releaseDetails);

    QStringList _followUpEvents;
    bool _followUpEndOwed = false;
    bool _releaseDetailsOwed = false;
};
