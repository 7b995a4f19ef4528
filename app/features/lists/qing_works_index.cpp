#include "features/lists/qing_works_index.h"

#include "commons/json_depth.h"

#include <array>
#include <vector>

namespace {

// Builds the works straight from the parser's events: the top-level array's records, each with
// only the wanted fields (whole, whatever they hold). Everything else is read past without being
// built. Same result as decoding the whole text and dropping the rest afterwards: a repeated field
// keeps its last value, as the full decoder does.
class WantedFieldsReader final : public nlohmann::json_sax<Json>
{
public:
    explicit WantedFieldsReader(std::array<std::string, 4> wanted) : _wanted(std::move(wanted)) {}

    Json works = Json::array();
    bool notArray = false;

    // A value is only built where it is kept: most of the text is read past.
    bool null() override { return dropping() || put(Json()); }
    bool boolean(bool value) override { return dropping() || put(Json(value)); }
    bool number_integer(number_integer_t value) override { return dropping() || put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return dropping() || put(Json(value)); }
    bool number_float(number_float_t value, const string_t &) override
    {
        return dropping() || put(Json(value));
    }
    bool string(string_t &value) override { return dropping() || put(Json(std::move(value))); }
    bool binary(binary_t &value) override { return dropping() || put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t &value) override
    {
        _key = std::move(value);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool wanted(const std::string &key) const
    {
        for (const std::string &name : _wanted) {
            if (name == key)
                return true;
        }
        return false;
    }

    // Whether a plain value met now is dropped (a top-level plain value is no array: not dropped,
    // refused by put).
    bool dropping() const
    {
        if (_open.empty())
            return false;
        if (!_open.back() || _open.size() == 1)
            return true;
        return _open.size() == 2 && !wanted(_key);
    }

    // Stores value where the parser is, unless it is dropped; returns where it went (or null).
    Json *place(Json &&value)
    {
        Json *into = _open.back();
        if (!into)
            return nullptr;
        if (_open.size() == 1 && !value.is_object())
            return nullptr; // a top-level element that is no record
        if (_open.size() == 2 && !wanted(_key))
            return nullptr; // a field of a work that no card shows
        if (into->is_array()) {
            into->push_back(std::move(value));
            return &into->back();
        }
        Json &slot = (*into)[_key];
        slot = std::move(value);
        return &slot;
    }

    bool put(Json &&value)
    {
        if (_open.empty()) {
            notArray = true;
            return false;
        }
        place(std::move(value));
        return true;
    }

    bool open(bool array)
    {
        if (_open.empty()) {
            if (!array) {
                notArray = true;
                return false;
            }
            _open.push_back(&works);
            return true;
        }
        // A dropped container is still walked through, with nothing built.
        if (!_open.back() || (_open.size() == 1 && array) || (_open.size() == 2 && !wanted(_key))) {
            _open.push_back(nullptr);
            return true;
        }
        _open.push_back(place(array ? Json::array() : Json::object()));
        return true;
    }

    bool close()
    {
        _open.pop_back();
        return true;
    }

    std::array<std::string, 4> _wanted;
    std::vector<Json *> _open;
    std::string _key;
};

} // namespace

QingWorksIndex::QingWorksIndex(Json works) : _works(std::move(works))
{
    _byId.reserve(_works.size());
    for (std::size_t i = 0; i < _works.size(); ++i) {
        const Json &work = _works[i];
        if (!work.is_object())
            continue;
        const auto id = work.find("id");
        if (id == work.end())
            continue;
        if (std::optional<std::string> key = idKey(*id))
            _byId.emplace(std::move(*key), i); // keeps the first of an id
    }
}

std::optional<QingWorksIndex> QingWorksIndex::decode(const QByteArray &utf8, const QString &variantKey)
{
    if (!acceptJsonDepth(utf8.constBegin(), utf8.constEnd()))
        return std::nullopt;
    WantedFieldsReader reader({"id", "name", "title", variantKey.toStdString()});
    const bool parsed = Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &reader);
    if (!parsed || reader.notArray)
        return std::nullopt;
    return QingWorksIndex(std::move(reader.works));
}

QingWorksIndex QingWorksIndex::of(const Json &works) { return QingWorksIndex(works.is_array() ? works : Json::array()); }

const Json *QingWorksIndex::workFor(const Json &entry) const
{
    const std::optional<std::string> key = idKey(entry);
    if (!key)
        return nullptr;
    const auto found = _byId.find(*key);
    return found == _byId.end() ? nullptr : &_works[found->second];
}

std::optional<std::string> QingWorksIndex::idKey(const Json &value)
{
    if (value.is_string())
        return value.get_ref<const std::string &>();
    if (value.is_number())
        return value.dump();
    return std::nullopt;
}
