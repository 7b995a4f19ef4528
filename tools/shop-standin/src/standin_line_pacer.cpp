#include "standin_line_pacer.h"

#include <QTcpSocket>
#include <algorithm>

namespace {

// The pace is kept by a tick this often; a tick's budget that no answer could use is dropped, so
// an idle line never saves up a burst.
constexpr int kTickMs = 2;

} // namespace

StandinLinePacer::StandinLinePacer(QObject *parent)
    : QObject(parent)
{
    // A child, so it moves with the pacer to the server's thread.
    _timer.setParent(this);
    _timer.setInterval(kTickMs);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &StandinLinePacer::tick);
}

void StandinLinePacer::configure(qint64 bytesPerSecond, int answerDelayMs)
{
    _bytesPerSecond = std::max<qint64>(0, bytesPerSecond);
    _answerDelayMs = std::max(0, answerDelayMs);
}

void StandinLinePacer::send(QTcpSocket *socket, QByteArray bytes, bool closeAfter)
{
    _pending.push_back(Pending{socket, std::move(bytes), 0, closeAfter});
    if (!_timer.isActive()) {
        _budget = 0;
        _sinceTick.start();
        _timer.start();
    }
}

void StandinLinePacer::tick()
{
    _budget += double(_bytesPerSecond) * double(_sinceTick.nsecsElapsed()) / 1e9;
    _sinceTick.start();
    dropFinished();
    // Equal shares, handed out round by round so an answer that needs less than its share
    // leaves the rest to the others.
    while (_budget >= 1 && !_pending.empty()) {
        const qint64 share = std::max<qint64>(1, qint64(_budget) / qint64(_pending.size()));
        for (Pending &answer : _pending) {
            const qint64 chunk = std::min<qint64>({share, answer.bytes.size() - answer.sent, qint64(_budget)});
            if (chunk <= 0)
                continue;
            answer.socket->write(answer.bytes.constData() + answer.sent, chunk);
            answer.sent += chunk;
            _budget -= double(chunk);
        }
        dropFinished();
    }
    if (_pending.empty()) {
        _timer.stop();
        _budget = 0;
    }
}

void StandinLinePacer::dropFinished()
{
    for (auto it = _pending.begin(); it != _pending.end();) {
        const bool gone = !it->socket || it->socket->state() != QAbstractSocket::ConnectedState;
        if (!gone && it->sent < it->bytes.size()) {
            ++it;
            continue;
        }
        if (!gone && it->closeAfter)
            it->socket->disconnectFromHost();
        it = _pending.erase(it);
    }
}
