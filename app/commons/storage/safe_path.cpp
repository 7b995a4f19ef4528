#include "commons/storage/safe_path.h"

#include "commons/shown_text.h"
#include "commons/storage/app_logger.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <optional>

bool SafePath::isSafeName(const QString &name)
{
    if (name.isEmpty() || (name.size() <= 2 && (name == QLatin1String(".") || name == QLatin1String(".."))))
        return false;
    // Judged by its length first: a name of megabytes is refused without a look at its characters.
    // A UTF-16 unit takes at most 3 UTF-8 bytes, so only a name near the limit is measured in
    // bytes: every file name of a catalogue pass comes through here.
    if (name.size() > kMaxNameBytes)
        return false;
    if (name.size() * 3 > kMaxNameBytes && name.toUtf8().size() > kMaxNameBytes)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool SafePath::checkName(const QString &name, const QString &what)
{
    if (isSafeName(name))
        return true;
    // Remembered per process; a catalogue of hostile names cannot make the set grow for ever.
    constexpr qsizetype kRememberedNames = 4096;
    static QMutex mutex;
    static QSet<QString> reported;
    // A name of megabytes is remembered and logged by its start.
    const QString shown = shownText(name, kMaxNameBytes);
    const QString key = what + QChar(0) + shown;
    {
        const QMutexLocker lock(&mutex);
        if (reported.contains(key))
            return false;
        if (reported.size() >= kRememberedNames)
            reported.clear();
        reported.insert(key);
    }
    AppLogger::warn(QStringLiteral("storage"), "unsafe_name_refused what=" + what + " name=" + printable(shown));
    return false;
}

QString SafePath::printable(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

std::optional<QString> SafePath::join(const QString &parent, const QString &name)
{
    if (parent.isEmpty() || !checkName(name, QStringLiteral("file")))
        return std::nullopt;
    QString joined = parent;
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += name;
    if (!isInside(parent, joined))
        return std::nullopt;
    return joined;
}

std::optional<QString> SafePath::resolve(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);

    // Walk part by part: a lexical clean-up would get "link/.." wrong, since ".." after a
    // symlink leads to the parent of the link's target.
    QString current = QStringLiteral("/");
    bool existing = true;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // current is canonical while existing, so its lexical parent is its real parent.
            current = QFileInfo(current).path();
            if (!existing && QFileInfo::exists(current))
                existing = true;
            continue;
        }
        const QString next = current == QLatin1String("/") ? current + part : current + QLatin1Char('/') + part;
        if (existing) {
            const QFileInfo info(next);
            if (info.isSymLink()) {
                const QString target = info.canonicalFilePath();
                if (target.isEmpty())
                    return std::nullopt;
                current = target;
                continue;
            }
            if (info.exists()) {
                current = info.canonicalFilePath();
                continue;
            }
            existing = false;
        }
        current = next;
    }
    return current;
}

bool SafePath::isInside(const QString &root, const QString &path)
{
    const auto realRoot = resolve(root);
    const auto realPath = resolve(path);
    if (!realRoot || !realPath)
        return false;
    const QString prefix = realRoot->endsWith(QLatin1Char('/')) ? *realRoot : *realRoot + QLatin1Char('/');
    return realPath->startsWith(prefix) && realPath->size() > prefix.size();
}

namespace {

// Equal text; shared copies of one string match without comparing their characters.
bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

bool SafePath::isConfinedRoot(const QString &parent, const QString &root)
{
    static QMutex mutex;
    static QHash<QString, bool> known;
    // A pass over thousands of files asks about one pair again and again: the pair this thread
    // last found remembered is compared first, with no key built and no lock taken.
    struct Remembered
    {
        QString parent;
        QString root;
        bool inside = false;
    };
    thread_local std::optional<Remembered> last;
    if (last && sameText(last->root, root) && sameText(last->parent, parent)) {
        // Keep the caller's copies: its next call then matches them by address.
        last->root = root;
        last->parent = parent;
        return last->inside;
    }
    const QString key = parent + QChar(0) + root;
    {
        const QMutexLocker lock(&mutex);
        const auto found = known.constFind(key);
        if (found != known.constEnd()) {
            last = Remembered{parent, root, *found};
            return *found;
        }
    }
    const bool inside = isInside(parent, root);
    // Only a root that exists is remembered: one still to be made is resolved again next time.
    if (QFileInfo::exists(root)) {
        const QMutexLocker lock(&mutex);
        known.insert(key, inside);
        last = Remembered{parent, root, inside};
    }
    return inside;
}

bool SafePath::isLexicallyInside(const QString &root, const QString &path)
{
    if (root.isEmpty() || path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    const QString prefix = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    return cleanPath.startsWith(prefix) && cleanPath.size() > prefix.size();
}
