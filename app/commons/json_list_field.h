#pragma once

#include "commons/json_util.h"

// A field that should hold a list (a store's films or packages, a record's details): anything
// else there, a missing key or a record that is no object reads as an empty list, so a damaged
// entry of a data file shows nothing instead of stopping the page.
const Json &jsonListField(const Json &record, const char *key);
