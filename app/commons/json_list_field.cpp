/*
 * Gives the array stored under key, or a shared static empty array for any other case, so callers
 * can iterate the result without checking it.
 */
#include "commons/json_list_field.h"

const Json &jsonListField(const Json &record, const char *key)
{
    static const Json none = Json::array();
    if (!record.is_object())
        return none;
    const auto it = record.find(key);
    return it != record.end() && it->is_array() ? *it : none;
}
