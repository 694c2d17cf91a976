#pragma once

#include <memory>

#include "support/temp_database.h"

// A store at version 94: the current schema without what step 95 adds, for the tests of the
// upgrade from the previous version. Each part of step 95 drops its own objects here.
std::unique_ptr<TTempDatabase> Database94();
