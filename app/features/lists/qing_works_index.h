#pragma once

#include "commons/json_util.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <unordered_map>

// The works index "-6images.dat" as the list screens use it: of each work only the fields a card
// shows (id, name, title and the layout's cover variant), found by id (the first work of an id).
// Decoding keeps nothing else, which spares building thousands of unused values.
class QingWorksIndex final
{
public:
    QingWorksIndex() = default;

    // The works of UTF-8 text holding a JSON array; nullopt when the text is no JSON or no array.
    // Elements that are not records are left out (they never match).
    static std::optional<QingWorksIndex> decode(const QByteArray &utf8, const QString &variantKey);
    // The same over works already decoded.
    static QingWorksIndex of(const Json &works);

    // The index's work for a list entry, or null (entries that are no text or number match nothing).
    const Json *workFor(const Json &entry) const;
    std::size_t size() const { return _works.size(); }

    // An id as the lists compare it (text, or a number in its JSON spelling), kept in UTF-8: the
    // same rule as LocalListStore::idText without a conversion per work.
    static std::optional<std::string> idKey(const Json &value);

private:
    explicit QingWorksIndex(Json works);

    Json _works = Json::array();
    // Positions in _works, so the index stays valid when moved.
    std::unordered_map<std::string, std::size_t> _byId;
};
