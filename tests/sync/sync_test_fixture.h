#pragma once

#include "commons/json_util.h"
#include "demo_catalogue.h"
#include "sync/sync_engine.h"
#include "support/standin_fixture.h"

#include <QString>
#include <memory>
#include <vector>

// The content sync against the stand-in: a fresh engine on the real download service, the
// engine's events routed from the bus as the root state routes them, and every event the sync
// emits recorded in order.
class SyncFixture : public StandinFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString shopDir() const { return _shopDir; }
    QString media(const QString &folder, const QString &name) const;
    QString url(const QString &path) const { return baseUrl() + path; }

    // Names of the recorded events, in order, leaving out "downloadProgress".
    QStringList eventNames() const;
    std::vector<Json> payloadsOf(const QString &event) const;
    int countOf(const QString &event) const { return int(payloadsOf(event).size()); }
    bool waitForEvent(const QString &event, int count = 1, int timeoutMs = 10000) const;

    // Requests for a media path, whatever query followed it.
    int requestsFor(const QString &path) const;
    Json readJsonFile(const QString &path) const;

    // A carousel item as the home-menu synchroniser hands it over.
    static Json homeItem(const QString &url, const QString &name);

    DemoCatalogue catalogue = DemoCatalogue::demo();
    std::unique_ptr<SyncEngine> engine;
    // The root state's upload-allowed flag.
    bool allowUpload = true;

private:
    QString _shopDir;
    std::vector<std::pair<QString, Json>> _events;
    std::vector<std::pair<QString, quint64>> _listeners;
};
