#pragma once

#include <QtGlobal>
#include <concepts>
#include <cstddef>
#include <functional>
#include <utility>

// What a media download tells its caller while it runs: the receive progress of the running
// attempt, and the moment the whole body of the attempt that succeeds is on disk (before the
// colour step, the flush and the rename that still follow). A caller that queues many downloads
// can start its next requests at that moment instead of idling the transfer slots while the
// previous files are finished. A caller may also say whether it still wants the file: asked when
// a transfer slot comes free, on the thread that frees it (so it must be safe on any thread), so
// a download its caller gave up while it waited ends without a request. Built from a plain progress callable too, so callers that only want progress pass
// their lambda as before.
class DownloadProgress final
{
public:
    using ProgressFn = std::function<void(qint64 received, qint64 total)>;
    using BodyReceivedFn = std::function<void()>;
    using StillWantedFn = std::function<bool()>;

    DownloadProgress() = default;
    DownloadProgress(std::nullptr_t) {}
    template<typename F>
        requires(std::invocable<F &, qint64, qint64> && !std::same_as<std::decay_t<F>, DownloadProgress>)
    DownloadProgress(F onProgress)
        : _onProgress(std::move(onProgress))
    {
    }
    DownloadProgress(ProgressFn onProgress, BodyReceivedFn onBodyReceived, StillWantedFn stillWanted = {})
        : _onProgress(std::move(onProgress))
        , _onBodyReceived(std::move(onBodyReceived))
        , _stillWanted(std::move(stillWanted))
    {
    }

    void operator()(qint64 received, qint64 total) const
    {
        if (_onProgress)
            _onProgress(received, total);
    }
    // Whether anyone listens to the receive progress.
    explicit operator bool() const { return bool(_onProgress); }
    // Called by the download once per successful transfer.
    void bodyReceived() const
    {
        if (_onBodyReceived)
            _onBodyReceived();
    }
    // Whether the caller still wants the file (yes unless it said otherwise); any thread.
    bool stillWanted() const { return !_stillWanted || _stillWanted(); }

private:
    ProgressFn _onProgress;
    BodyReceivedFn _onBodyReceived;
    StillWantedFn _stillWanted;
};
