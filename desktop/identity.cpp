/*
 * Compile-time checks that pin the byte lengths of two identity strings.
 */
#include "desktop/identity.h"

namespace orvane {

static_assert(product_name.size() == 6);
static_assert(package_description.size() == 87, "the description is 87 bytes of UTF-8");

}  // namespace orvane
