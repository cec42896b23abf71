// The production fetch of the vocabulary documents.
#pragma once

#include "schema/registry.h"

namespace schema {

// A plain GET over http or https with the given whole-exchange time-out and
// no headers of our own; no proxy from the environment.
FetchFunc DefaultFetch();

}  // namespace schema
