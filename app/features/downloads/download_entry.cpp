/*
 * Turns a download entry into a JSON object of its text fields and done flag, adding "category"
 * only when the entry carries one.
 */
#include "features/downloads/download_entry.h"

Json DownloadEntry::toJson() const
{
    Json map = Json::object();
    map["key"] = toStd(key);
    map["dir"] = toStd(dir);
    map["name"] = toStd(name);
    map["source"] = toStd(source);
    map["url"] = toStd(url);
    map["path"] = toStd(path);
    map["done"] = done;
    map["workTitle"] = toStd(workTitle);
    if (hasCategory)
        map["category"] = toStd(category);
    return map;
}
