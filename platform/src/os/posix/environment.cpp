/*
 * Sets an environment default; a variable that already exists keeps its value.
 */
#include "environment.h"

#include <cstdlib>

namespace game::os {

void SetEnvironmentUnlessSet(const char* name, const char* value) { setenv(name, value, 0); }

}  // namespace game::os
