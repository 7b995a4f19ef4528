/*
 * A process-wide flag that emits answeringAgain only on the change from unanswered to answered;
 * later answers stay silent.
 */
#include "commons/net/server_answers.h"

ServerAnswers &ServerAnswers::instance()
{
    static ServerAnswers answers;
    return answers;
}

void ServerAnswers::noteUnanswered() { _answering = false; }

void ServerAnswers::noteAnswered()
{
    if (_answering)
        return;
    _answering = true;
    Q_EMIT answeringAgain();
}
