#pragma once

#include "sync/sync_kind.h"

// The category logos: "startCatelogo" → "imagedatas/-7_1", downloaded on every run, with
// "catelogoUpdated" before and "catelogoImageRefreshed" after each logo for the category screen.
class CatelogoSync final : public SyncKind
{
public:
    explicit CatelogoSync(SyncEngine &engine);

    bool holdsBackErrorFile() const override { return false; }

protected:
    QCoro::Task<> runFirstStage(Json payload) override { return _uploadCatelogo(std::move(payload)); }

private:
    QCoro::Task<> _uploadCatelogo(Json payload);
    void _stopUploadCatelogo(quint64 gen) { stop(gen); }
    void _tryFlushPendingCatelogo() { flush(); }
};
