#pragma once

class QNetworkAccessManager;

// Network connections that live as long as the application. Each keeps a thread of its own for
// HTTP, and that thread must stop while the application object still stands: a connection left
// to the end of the process still dispatches events while the application is torn down, and
// crashes it. So these are deleted by a routine that the application runs first thing when it is
// destroyed. Hold them through a QPointer: after that they are gone.
class ProcessNetwork final
{
public:
    ProcessNetwork() = delete;

    static QNetworkAccessManager *create();
    // Whether a request on one of these connections is still under way.
    static bool anyRequestRunning();
};
