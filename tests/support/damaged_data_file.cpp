/*
 * Writes damaged versions of a data file in place, for tests that loading must survive. cases
 * lists the kinds of damage that apply to any data file. catalogueCases adds two that rewrite a
 * good file's JSON: nested strings turned into objects, or id and storeid values turned into a
 * relative path. apply first removes whatever is at path, a real folder included, then writes or
 * links the chosen damage.
 */
#include "support/damaged_data_file.h"

#include "support/json_fuzz.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace DamagedDataFile {

QList<Case> cases()
{
    return {
        {"empty", Kind::empty},
        {"cut in half", Kind::cutInHalf},
        {"nested too deep", Kind::nestedTooDeep},
        {"not UTF-8", Kind::notUtf8},
        {"an object", Kind::anObject},
        {"a list of numbers", Kind::aListOfNumbers},
        {"a dangling link", Kind::danglingLink},
        {"a link to a folder", Kind::linkToFolder},
    };
}

QList<Case> catalogueCases()
{
    return cases() + QList<Case>{{"texts that are objects", Kind::textsAreObjects}, {"ids that are paths", Kind::idsArePaths}};
}

namespace {

// Every text below the top-level list replaced by an object.
void textsToObjects(Json &value, int depth)
{
    // The root is depth 0, so in [{"title":"a"}] the title sits at depth 2 and becomes {"x":"y"},
    // while a string directly in the top-level list (depth 1) stays as it is.
    if (value.is_string() && depth > 1) {
        value = Json{{"x", "y"}};
        return;
    }
    if (value.is_structured()) {
        for (Json &child : value)
            textsToObjects(child, depth + 1);
    }
}

void idsToPaths(Json &value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Keys are matched exactly, and a replaced value is not descended into.
            if (it.key() == "id" || it.key() == "storeid")
                it.value() = "../../x";
            else
                idsToPaths(it.value());
        }
    } else if (value.is_array()) {
        for (Json &child : value)
            idsToPaths(child);
    }
}

QByteArray rewritten(const QByteArray &good, Json (*change)(Json))
{
    // Json::parse throws on bad input, so good must be valid JSON for these two kinds.
    return dumpJson(change(Json::parse(good.toStdString()))).toUtf8();
}

} // namespace

Json textsAsObjects(Json value)
{
    textsToObjects(value, 0);
    return value;
}

Json idsAsPaths(Json value)
{
    idsToPaths(value);
    return value;
}

void apply(const Case &c, const QString &path, const QByteArray &good)
{
    const QFileInfo info(path);
    // A link to a folder is removed as a link, so the folder it points to is left alone.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    switch (c.kind) {
    case Kind::empty:
        TestEnv::writeFile(path, QByteArray());
        break;
    case Kind::cutInHalf:
        // Keeps the first half by byte count; a 101-byte file keeps 50 bytes.
        TestEnv::writeFile(path, good.left(good.size() / 2));
        break;
    case Kind::nestedTooDeep:
        TestEnv::writeFile(path, JsonFuzz::nested(100000));
        break;
    case Kind::notUtf8:
        TestEnv::writeFile(path, "[{\"id\":\"\xff\xfe\"}]");
        break;
    case Kind::anObject:
        TestEnv::writeFile(path, R"({"id":"1","title":"x"})");
        break;
    case Kind::aListOfNumbers:
        TestEnv::writeFile(path, "[1,2,3]");
        break;
    case Kind::danglingLink:
        // The link points at a name that was never created.
        QFile::link(path + QStringLiteral(".gone"), path);
        break;
    case Kind::linkToFolder:
        // The link points at the file's own parent folder.
        QFile::link(info.absolutePath(), path);
        break;
    case Kind::textsAreObjects:
        TestEnv::writeFile(path, rewritten(good, &textsAsObjects));
        break;
    case Kind::idsArePaths:
        TestEnv::writeFile(path, rewritten(good, &idsAsPaths));
        break;
    }
}

} // namespace DamagedDataFile
