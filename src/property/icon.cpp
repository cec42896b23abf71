#include "property/property.h"

namespace property {

std::string FetchIconFromURL(std::string_view) { return {}; }

}  // namespace property
