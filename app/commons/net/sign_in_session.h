#pragma once

#include "commons/json_util.h"

#include <QtGlobal>

// Which sign-in the process is in. Every sign-out and every sign-in starts a new one, so work
// begun under one sign-in (a catalogue fetch, the refresh coordinator's lease, the home
// start-up's guards) can tell whenever it resumes whether the account and shop folder it began
// for still stand. UI thread only.
class SignInSession final
{
public:
    SignInSession() = delete;

    // The sign-in that was current when the ticket was pinned.
    class Ticket final
    {
    public:
        // Still the same sign-in: no sign-out and no other sign-in since the pin.
        bool isCurrent() const;
        quint64 generation() const { return _generation; }
        bool operator==(const Ticket &) const = default;

    private:
        friend class SignInSession;
        explicit Ticket(quint64 generation) : _generation(generation) {}
        quint64 _generation;
    };

    static Ticket pin();
    static quint64 generation();

    // A salesperson has just signed in; called before the new account's values are stored.
    static void begin();
    // The signed-in state ends: the sign-in is over for all work begun under it, then "logout"
    // goes out on the bus with payload, for the sync, the session monitor and the talk controller.
    static void end(const Json &payload);
};
