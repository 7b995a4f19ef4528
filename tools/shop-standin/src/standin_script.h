#pragma once

#include "standin_reply.h"
#include "standin_request.h"

#include <optional>

// One scripted answer or fault for the requests of one (module, action) or one path prefix.
// Built in a chain that reads like a sentence:
//   server.script("login", "checksession").status(500).once();
//   server.scriptPath("/works/").delay(7000);
// Without times()/once() a script applies to every matching request until cleared.
class StandinScript
{
public:
    enum class BodyFault {
        None,
        Broken,    // a body that is not JSON
        Empty,     // no body at all
        Truncated, // Content-Length larger than what is sent, then the connection closes
        Slow,      // headers at once, then the body in small pieces
    };

    // What a script does to one request, taken from the script when it matched.
    struct Effect
    {
        std::optional<StandinReply> reply; // replaces the route's answer
        std::optional<int> status;         // replaces the status of the answer
        int delayMs = 0;                   // before anything is written
        bool held = false;                 // nothing is written until ShopStandin::releaseHeld()
        BodyFault bodyFault = BodyFault::None;
        bool closeConnection = false; // close without writing a byte
        int slowIntervalMs = 0;
        int slowChunkBytes = 0;

        // The answer after replacing reply, status and body as scripted.
        StandinReply applyTo(StandinReply answer) const;
    };

    static StandinScript forAction(const QString &module, const QString &action);
    static StandinScript forPathPrefix(const QString &prefix);

    StandinScript &reply(const nlohmann::ordered_json &json);
    StandinScript &replyRaw(const QByteArray &body, const QByteArray &contentType = "text/plain; charset=utf-8");
    StandinScript &status(int httpStatus);
    StandinScript &delay(int ms);
    // Keeps the answer back until the test lets it go (ShopStandin::releaseHeld()).
    StandinScript &hold();
    StandinScript &brokenBody();
    StandinScript &emptyBody();
    StandinScript &truncatedBody();
    StandinScript &slowBody(int intervalMs, int chunkBytes = 1024);
    StandinScript &closeConnection();
    StandinScript &times(int count);
    StandinScript &once() { return times(1); }

    bool matches(const StandinRequest &request) const;
    bool exhausted() const { return m_remaining == 0; }
    // Counts one use; call only after matches() said yes.
    Effect take();

private:
    QString m_module;
    QString m_action;
    QString m_pathPrefix;
    int m_remaining = -1; // -1: no limit
    Effect m_effect;
};
