#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

// The fixed lists of the server's resources.
namespace morvane::Resources {

// The three fixed resources, as "resources/list" returns them. Built once, shared read-only.
const JSONValue::Array& staticResources();
// The one resource template ("morvane://scripts/{id}"), as "resources/templates/list" returns it.
const JSONValue::Array& resourceTemplates();

} // namespace morvane::Resources
