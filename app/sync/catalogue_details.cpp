#include "sync/catalogue_details.h"

#include "data/catalogue_record_check.h"
#include "sync/media_naming.h"

CatalogueDetails::Result CatalogueDetails::fromRecord(const Json &record, const std::function<bool()> &allowed)
{
    Result result;
    const QString text = jsonString(record, "images_webps");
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
            result.outcome = Outcome::Stopped;
            return result;
        }
        if (!image.is_object()) {
            result.outcome = Outcome::Malformed;
            result.error = QStringLiteral("images_webps element is not an object");
            return result;
        }
        const QString url = jsonString(image, "url");
        Json detail = Json::object();
        detail["name"] = toStd(MediaNaming::mediaName(url));
        detail["url"] = toStd(url);
        detail["width"] = image.contains("width") ? image["width"] : Json();
        detail["height"] = image.contains("height") ? image["height"] : Json();
        // What the details file's readers would refuse is refused here, before it is written.
        if (const auto reason = CatalogueRecordCheck::refusal(CatalogueRecordCheck::Kind::detailImageFile, detail)) {
            result.outcome = Outcome::Malformed;
            result.error = QStringLiteral("images_webps element ") + *reason;
            return result;
        }
        result.details.push_back(std::move(detail));
    }
    return result;
}
