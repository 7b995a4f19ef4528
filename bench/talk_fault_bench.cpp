// Kills the program at random points of a talk, from the press of the talk button to the end of
// its upload, and checks that nothing is lost: the program runs as a child process (this
// benchmark re-run) with the host's recorder against a stand-in shop in this process, pressing the
// talk button as a salesperson would; each round kills it (SIGKILL) a random time after the
// press. Every following start takes up what the last one left. After the last round one more
// start runs until its uploads end. Goal: every talk ends "completed" on the stand-in with the
// audio it recorded, readable; a talk killed before its recorder wrote one whole second of audio
// has no recording to send and is set aside (its folder kept).
//
//   talk_fault_bench [rounds=50] [longest delay after the press, ms=9000]
//
// Needs a microphone: run it under scripts/with-test-services.
#include "bench_loop.h"
#include "commons/storage/shared_helper.h"
#include "shop_standin.h"
#include "features/talk/talk_audio_file.h"
#include "features/talk/talk_session.h"
#include "talk_fault_child.h"

#include <QApplication>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <memory>

namespace {

class Parent
{
public:
    explicit Parent(QString home) : _home(std::move(home))
    {
        for (const char *dir : {"/.config", "/.local/share", "/.cache", "/tmp", "/Documents", "/runtime"})
            QDir().mkpath(_home + dir);
        QFile::setPermissions(_home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        _standin.start();
    }

    // Starts the program in the given mode; the caller waits on its output.
    void launch(const QString &mode)
    {
        _output.clear();
        _child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", _home);
        env.insert("XDG_CONFIG_HOME", _home + "/.config");
        env.insert("XDG_DATA_HOME", _home + "/.local/share");
        env.insert("XDG_CACHE_HOME", _home + "/.cache");
        env.insert("XDG_DOCUMENTS_DIR", _home + "/Documents");
        env.insert("TMPDIR", _home + "/tmp");
        if (env.value("XDG_RUNTIME_DIR").isEmpty())
            env.insert("XDG_RUNTIME_DIR", _home + "/runtime");
        env.insert(TalkFaultChild::kModeVariable, mode);
        env.insert(TalkFaultChild::kServerVariable, _standin.baseUrl());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        _child->setProcessEnvironment(env);
        _child->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(_child.get(), &QProcess::readyRead, [this] { _output += QString::fromUtf8(_child->readAll()); });
        _child->start(QCoreApplication::applicationFilePath(), {});
        _child->waitForStarted(10000);
    }
    bool said(const QString &step, int limitMs)
    {
        return TalkFaultChild::waitFor([&] { return _output.contains("FAULT_CHILD " + step) || !running(); }, limitMs)
               && _output.contains("FAULT_CHILD " + step);
    }
    bool running() const { return _child && _child->state() != QProcess::NotRunning; }
    // The last step the child reported.
    QString lastStep() const
    {
        const qsizetype at = _output.lastIndexOf("FAULT_CHILD ");
        return at < 0 ? QStringLiteral("-") : _output.mid(at + 12).section('\n', 0, 0);
    }
    void kill()
    {
        if (!running())
            return;
        _child->kill();
        TalkFaultChild::waitFor([this] { return !running(); }, 10000);
    }
    void pause(int ms) { TalkFaultChild::waitFor([] { return false; }, ms); }

    QList<TalkSession> talks() const
    {
        QList<TalkSession> found;
        QDirIterator it(_home, {"session.json"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                if (const std::optional<Json> json = parseJson(QString::fromUtf8(file.readAll())))
                    found << TalkSession::fromJson(*json);
        }
        return found;
    }
    // The talk's audio on the stand-in is its local file, and that file is a readable recording.
    bool audioIntact(const TalkSession &talk) const
    {
        QFile file(talk.audio.filePath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local = file.readAll();
        if (local.isEmpty() || _standin.servedBytes(QUrl(talk.audioUrl).path()) != local)
            return false;
        const TalkAudioFile::Trim trim = TalkAudioFile::trimNow(QFileInfo(talk.audio.filePath).path(), talk.audio.filePath);
        return trim.ok && trim.playable && trim.fileSize == local.size();
    }
    static bool setAside(const TalkSession &talk)
    {
        if (talk.status != TalkSessionStatus::recording && talk.status != TalkSessionStatus::starting)
            return false;
        if (!QFileInfo(talk.audio.filePath).isFile())
            return true;
        const TalkAudioFile::Trim trim = TalkAudioFile::trimNow(QFileInfo(talk.audio.filePath).path(), talk.audio.filePath);
        return !trim.playable || trim.durationMs <= 0;
    }
    int registrations() const { return int(_standin.requestsFor("Talksession", "start").size()); }

private:
    QString _home;
    ShopStandin _standin;
    std::unique_ptr<QProcess> _child;
    QString _output;
};

int runParent(int rounds, int longestDelayMs)
{
    QTemporaryDir dir(QDir::tempPath() + "/kestrova-talk-fault-XXXXXX");
    Parent parent(dir.path());
    QMap<QString, int> killedAt;
    for (int round = 1; round <= rounds; ++round) {
        const QString mode = QRandomGenerator::global()->bounded(2) == 0 ? QStringLiteral("record") : QStringLiteral("finish");
        const int delayMs = int(QRandomGenerator::global()->bounded(longestDelayMs + 1));
        parent.launch(mode);
        if (!parent.said("tapped", 120000)) {
            std::printf("round %d: the program never pressed the button (last: %s)\n", round,
                        parent.lastStep().toUtf8().constData());
            parent.kill();
            continue;
        }
        parent.pause(delayMs);
        const QString step = parent.lastStep();
        parent.kill();
        killedAt[mode + "/" + step] += 1;
        std::printf("round %2d: %-6s killed %5d ms after the press (last step: %s)\n", round, mode.toUtf8().constData(),
                    delayMs, step.toUtf8().constData());
        std::fflush(stdout);
    }

    // The last start takes up what is left; a start that is itself cut short is tried again.
    bool recovered = false;
    for (int attempt = 0; attempt < 3 && !recovered; ++attempt) {
        parent.launch("resume");
        recovered = parent.said("recovered ok=1", 300000);
        parent.kill();
    }

    int completed = 0;
    int intact = 0;
    int setAside = 0;
    QStringList others;
    for (const TalkSession &talk : parent.talks()) {
        if (talk.status == TalkSessionStatus::completed) {
            ++completed;
            intact += parent.audioIntact(talk) ? 1 : 0;
        } else if (Parent::setAside(talk)) {
            ++setAside;
        } else {
            others << talk.clientRequestId + ":" + TalkSessionStatuses::name(talk.status) + ":" + talk.statusMessage;
        }
    }
    std::printf("\nkill points:");
    for (auto it = killedAt.cbegin(); it != killedAt.cend(); ++it)
        std::printf(" %s=%d", it.key().toUtf8().constData(), it.value());
    std::printf("\ntalks: %d completed (%d with intact, readable audio), %d set aside without a whole second of audio, "
                "%d left unfinished\n",
                completed, intact, setAside, int(others.size()));
    for (const QString &other : others)
        std::printf("  unfinished: %s\n", other.toUtf8().constData());
    std::printf("registrations on the stand-in: %d for %d talks with audio\n", parent.registrations(), completed);
    const bool goal = recovered && others.isEmpty() && intact == completed;
    std::printf("goal (every talk with audio completed, audio intact): %s\n", goal ? "met" : "NOT met");
    return goal ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setOrganizationName(QStringLiteral("kestrova"));
    if (!qgetenv(TalkFaultChild::kModeVariable).isEmpty())
        return TalkFaultChild::run(QString::fromUtf8(qgetenv(TalkFaultChild::kModeVariable)),
                                   QString::fromUtf8(qgetenv(TalkFaultChild::kServerVariable)));
    const int rounds = bench::argOr(argc, argv, 1, 50);
    const int longest = bench::argOr(argc, argv, 2, 9000, 0);
    return runParent(rounds, longest);
}
