/*
 * Turns a record's images_webps text into the detail entries the details file stores. fromRecord
 * parses the text, tests allowed before each element, and maps objects through detailOf while
 * keeping other elements unchanged. It then passes the list to CatalogueRecordCheck::keepWritable,
 * which reports each refused element to onRefused.
 */
#include "sync/catalogue_details.h"

#include "data/catalogue_record_check.h"
#include "sync/media_naming.h"

CatalogueDetails::Result CatalogueDetails::fromRecord(const Json &record, const std::function<bool()> &allowed,
                                                      const CatalogueRecordCheck::Refused &onRefused)
{
    Result result;
    const QString text = jsonString(record, "images_webps");
    // A blank text gives Done with no details and no error.
    if (text.trimmed().isEmpty())
        return result;
    const std::optional<Json> images = parseJson(text);
    if (!images || !images->is_array()) {
        result.outcome = Outcome::Malformed;
        result.error = QStringLiteral("images_webps is not a JSON array");
        return result;
    }
    for (const Json &image : *images) {
        if (!allowed()) {
            // A stop returns the details gathered so far, without the writability check.
            result.outcome = Outcome::Stopped;
            return result;
        }
        // What is no image is left for the check to refuse as it is.
        result.details.push_back(image.is_object() ? detailOf(image) : image);
    }
    // What the details file's readers would refuse, or what could not be stored under its size
    // prefixes, is refused here, before it is written.
    const auto outcome = CatalogueRecordCheck::keepWritable(CatalogueRecordCheck::Kind::detailImageFile, result.details,
                                                            [&](std::size_t index, const CatalogueRecordCheck::Reason &reason) {
                                                                if (!onRefused)
                                                                    return;
                                                                // The reason is prefixed with the element's
                                                                // position, e.g. "images_webps[2].", and is passed
                                                                // as a function rather than as finished text.
                                                                const auto named = [&] {
                                                                    return QStringLiteral("images_webps[%1].").arg(index) + reason.text();
                                                                };
                                                                onRefused(index, CatalogueRecordCheck::Reason(named));
                                                            });
    // The details are still returned when every image was refused; only the outcome and the error
    // change.
    if (outcome.everyRecordRefused()) {
        result.outcome = Outcome::Malformed;
        result.error = QStringLiteral("images_webps_every_record_refused");
    }
    return result;
}

Json CatalogueDetails::detailOf(const Json &image)
{
    const QString url = jsonString(image, "url");
    Json detail = Json::object();
    // The name comes from the url through MediaNaming. A missing width or height is stored as
    // null.
    detail["name"] = toStd(MediaNaming::mediaName(url));
    detail["url"] = toStd(url);
    detail["width"] = image.contains("width") ? image["width"] : Json();
    detail["height"] = image.contains("height") ? image["height"] : Json();
    return detail;
}
