#pragma once

#include "commons/json_util.h"
#include "commons/storage/safe_path.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>

// The one check of the catalogue's records, kind by kind: the sync asks it of every record of a
// reply before anything is written, and the screens' readers of the data files ask it of every
// record of a file when it is read (on the reader's worker).
//
// A record is refused when a field that is shown or used as text holds an object or a list (a
// number stays accepted wherever the server may send one: it is shown in its decimal form), or
// when its id or a field that becomes a file name, a path or an address is not what such a field
// can be: a path-like name, a line break or another control character, or a length no real value
// has. Lengths are measured on the record's own UTF-8 bytes before anything is converted, so a
// field of megabytes costs no more than a short one. A list field is refused when it is a number,
// true, a non-empty text or a non-empty object; null, false, "", [] and {} hold nothing. A refused
// nested record costs only itself, unless it leaves a nested list that held records without any:
// then the record that owns the list is refused too, level by level.
//
// A reason names the refused value as a log line shows it: "id_unsafe value=../x".
class CatalogueRecordCheck final
{
public:
    CatalogueRecordCheck() = delete;

    enum class Kind {
        // Records of the server's replies.
        aboutUsReply,      // index/cate `aboutme`: {id, title, cover_webp, images_webps}
        xinpinReply,       // index/cate `xinpin`: {id, name, cover_webp, images_webps}
        storeReply,        // index/cate `taocan` and `mv`: a store's own fields {storeid, storename}
        packageReply,      // a package of a `taocan` store
        filmReply,         // a film of an `mv` store
        worksReply,        // index/allworks `works`
        shopType,          // index/index `shop_type`, as "shopInfo.dat" keeps it
        shopTypeTree,      // index/get_all_shop_types `data`, as "-5images.dat" keeps it
        // Records of the data files.
        entryListFile,     // "-1images.dat", "-2images.dat"
        entryDetailsFile,  // "-1imagesDetails.dat", "-2imagesDetails.dat"
        detailImageFile,   // one element of a details file's `details`
        priceFile,         // "-3images.dat": stores with their packages
        pricePackageFile,  // one package of a price store's `taocans`
        priceDetailFile,   // one element of a package's `details`
        filmFile,          // "-4images.dat": stores with their films
        worksListFile,     // "-6images.dat"
        worksDetailsFile,  // "-6imagesDetails.dat"
        homeImageFile,     // "-5_1images.dat": the carousel's {name, url}
    };

    // The server's ids are decimal database keys (at most 20 digits) and the few named ones, such
    // as the films' "recommend" store, are short words; 64 bytes leaves room for any key a
    // server might use, a UUID included, and refuses a runaway value before a screen copies it.
    static constexpr std::size_t kMaxIdBytes = 64;
    // No file system of a shop's computer keeps a longer file name.
    static constexpr std::size_t kMaxFileNameBytes = SafePath::kMaxNameBytes;
    // Servers and the proxies before them refuse longer addresses.
    static constexpr std::size_t kMaxAddressBytes = 8192;
    // An image is stored under its name with a size prefix in front ("100_", "1000_", "2250_"):
    // the sync writes a name only when its longest prefixed form is still a file name.
    static constexpr std::size_t kLongestSizePrefixBytes = 5;

    // Why a record of kind may not be used ("not_an_object", "id_unsafe", "title_not_text", …,
    // each followed by the value); nullopt when it may. Of a nested list only its form is looked
    // at here.
    static std::optional<QString> refusal(Kind kind, const Json &record);

    // Why a record of a file kind, as the sync is about to write it, would not be kept by the
    // file's readers, or names an image that could not be stored under its size prefixes;
    // nullopt when it may be written. Of a nested list only its form is looked at here: its
    // records are asked of by their own kind.
    static std::optional<QString> writtenRefusal(Kind kind, const Json &record);

    struct Outcome
    {
        std::size_t records = 0;
        std::size_t refused = 0;
        bool everyRecordRefused() const { return records > 0 && refused >= records; }
    };
    // A reason as a skip line names it, made only when asked for: a caller whose lines are used
    // up only counts what was refused, and a field of a million refused pieces costs no text
    // for them. It turns into its text where a QString is wanted; valid during the report only.
    class Reason final
    {
    public:
        Reason(const QString &text)
            : _maker(&text)
            , _make([](const void *text) { return *static_cast<const QString *>(text); })
        {
        }
        template <typename Make>
        explicit Reason(const Make &make)
            : _maker(&make)
            , _make([](const void *make) { return QString((*static_cast<const Make *>(make))()); })
        {
        }
        QString text() const { return _make(_maker); }
        operator QString() const { return text(); }

    private:
        const void *_maker;
        QString (*_make)(const void *);
    };
    using Refused = std::function<void(std::size_t index, const Reason &reason)>;
    // Takes the records that refusal refuses out of list, and out of each record kept the nested
    // records it refuses (a store's package, a category's child), keeping the order of the rest;
    // a record whose nested list lost every record it held is taken out as well
    // ("child_every_record_refused"). onRefused hears of each record taken out, by its index in
    // list (a nested one's reason names where it was); onLeftOut of each piece of a kept record
    // that its readers leave out (a work id that is no id). A value that is not a list is left
    // alone and counts as no records.
    static Outcome keepAccepted(Kind kind, Json &list, const Refused &onRefused = {}, const Refused &onLeftOut = {});
    // The same for a list of records of a file kind as the sync is about to write them, by the
    // rules of writtenRefusal.
    static Outcome keepWritable(Kind kind, Json &list, const Refused &onRefused = {});

    // A value from a record as a skip line names it: cut as the path check's lines cut a name,
    // its control characters written out.
    static QString loggedValue(const Json &value);

    // The work ids of a category's workids text as its readers take them: blanks around an id
    // ignored, each id once, and a piece that is no id (a path, a control character, a runaway
    // length) left out.
    static QStringList workIds(const Json &value);

    // A data file of kind as its reader takes it (a RecoveryFileReader record filter): a list of
    // records, the refused ones taken out; false when the value is not a list of objects or every
    // record of it was refused, so the file gives way to its backup as a damaged file does. A
    // nested list or record of another kind is left to the screens, which read it as none.
    template <Kind kind>
    static bool fileFilter(Json &value)
    {
        return keepFileRecords(kind, value);
    }
    static bool keepFileRecords(Kind kind, Json &value);
    // The same for the screens that skip what is not a record in a file's list: such elements are
    // left in place and not counted.
    template <Kind kind>
    static bool listFilter(Json &value)
    {
        return keepListRecords(kind, value);
    }
    static bool keepListRecords(Kind kind, Json &value);
};
