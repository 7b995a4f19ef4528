/*
 * A single counter names the current sign-in. A ticket stores its value at pin time and stays
 * current until begin or end bumps it.
 */
#include "commons/net/sign_in_session.h"

#include "commons/event_bus.h"

namespace {

quint64 &currentGeneration()
{
    static quint64 generation = 0;
    return generation;
}

} // namespace

bool SignInSession::Ticket::isCurrent() const { return _generation == currentGeneration(); }

SignInSession::Ticket SignInSession::pin() { return Ticket(currentGeneration()); }

quint64 SignInSession::generation() { return currentGeneration(); }

void SignInSession::begin() { ++currentGeneration(); }

void SignInSession::end(const Json &payload)
{
    // Bumped before the emit, so logout handlers already see older tickets as stale.
    ++currentGeneration();
    bus().emit(QStringLiteral("logout"), payload);
}
