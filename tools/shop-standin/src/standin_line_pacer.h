#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>

class QTcpSocket;

// A shop's line in the stand-in's own process: every answer waits a fixed time before its first
// byte, and the bytes of all answers share one bandwidth, each connection with a waiting answer
// getting an equal share. Benchmarks compare the sync with a plain download through the same
// line, so the system's own traffic shaping is not needed.
class StandinLinePacer final : public QObject
{
    Q_OBJECT
public:
    explicit StandinLinePacer(QObject *parent = nullptr);

    // bytesPerSecond <= 0 switches pacing off.
    void configure(qint64 bytesPerSecond, int answerDelayMs);
    bool isActive() const { return _bytesPerSecond > 0; }
    int answerDelayMs() const { return _answerDelayMs; }

    // Sends bytes over socket at the line's pace; closes the connection afterwards when asked.
    void send(QTcpSocket *socket, QByteArray bytes, bool closeAfter);

private:
    struct Pending
    {
        QPointer<QTcpSocket> socket;
        QByteArray bytes;
        qsizetype sent = 0;
        bool closeAfter = false;
    };

    void tick();
    void dropFinished();

    qint64 _bytesPerSecond = 0;
    int _answerDelayMs = 0;
    double _budget = 0;
    std::deque<Pending> _pending;
    QTimer _timer;
    QElapsedTimer _sinceTick;
};
