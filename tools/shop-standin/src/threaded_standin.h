#pragma once
// The stand-in shop server on a thread of its own, as the shop's server is another process: the
// program's UI thread does not share its event loop with the server it measures or tests against,
// and the server goes on answering while that thread is busy.

#include "shop_standin.h"

#include <QMetaObject>
#include <QThread>
#include <functional>

class ThreadedStandin
{
public:
    // Starts the server on its thread and runs setup there (serving a catalogue, say) before
    // returning; port() is 0 when the server did not start.
    explicit ThreadedStandin(const std::function<void(ShopStandin &)> &setup = {})
    {
        _thread.setObjectName(QStringLiteral("standin"));
        _thread.start();
        _server = new ShopStandin();
        _server->moveToThread(&_thread);
        QMetaObject::invokeMethod(
            _server, [&] {
                _port = _server->start();
                if (_port != 0 && setup)
                    setup(*_server);
            },
            Qt::BlockingQueuedConnection);
    }
    ~ThreadedStandin()
    {
        ShopStandin *server = _server;
        QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
    ThreadedStandin(const ThreadedStandin &) = delete;
    ThreadedStandin &operator=(const ThreadedStandin &) = delete;

    ShopStandin *server() const { return _server; }
    quint16 port() const { return _port; }

private:
    QThread _thread;
    ShopStandin *_server = nullptr;
    quint16 _port = 0;
};
