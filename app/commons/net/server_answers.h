#pragma once

#include <QObject>

// Whether the shop's server answers, as the requests of the whole process see it: work that
// failed while it did not (an upload left unsent) can start again the moment it answers again.
class ServerAnswers final : public QObject
{
    Q_OBJECT

public:
    static ServerAnswers &instance();

    // A request got no usable answer: no connection, a time-out, or a server error (5xx).
    void noteUnanswered();
    // A request got an answer with a body the client could read.
    void noteAnswered();
    bool answering() const { return _answering; }
    void resetForTests() { _answering = true; }

Q_SIGNALS:
    // The first answer after one or more requests went unanswered.
    void answeringAgain();

private:
    ServerAnswers() = default;
    bool _answering = true;
};
