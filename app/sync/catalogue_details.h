#pragma once

#include "commons/json_util.h"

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
        Malformed, // images_webps is not a JSON array of objects
    };
    struct Result
    {
        Outcome outcome = Outcome::Done;
        Json details = Json::array(); // {name, url, width, height} per element, in order
        QString error;
    };

    // allowed is tested before each element. An absent or empty images_webps gives no details.
    static Result fromRecord(const Json &record, const std::function<bool()> &allowed);
};
