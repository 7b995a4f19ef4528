#pragma once

#include "commons/json_util.h"
#include "data/catalogue_record_check.h"

#include <QString>
#include <functional>

// What the catalogue kinds of the sync share about a server record: the detail images that its
// images_webps text lists, as the details files keep them.
class CatalogueDetails final
{
public:
    CatalogueDetails() = delete;

    enum class Outcome {
        Done,
        Stopped,   // the upload-allowed flag was found cleared before an element
        Malformed, // images_webps is not a JSON array, or every image it lists was refused
    };
    struct Result
    {
        Outcome outcome = Outcome::Done;
        Json details = Json::array(); // {name, url, width, height} per element, in order
        QString error;
    };

    // allowed is tested before each element. An absent or empty images_webps gives no details.
    // An image the details file's readers would refuse is left out, and onRefused hears of it by
    // its index in images_webps; the record stands unless every image it lists was refused.
    static Result fromRecord(const Json &record, const std::function<bool()> &allowed,
                             const CatalogueRecordCheck::Refused &onRefused);

private:
    // One image of images_webps as the details file keeps it.
    static Json detailOf(const Json &image);
};
