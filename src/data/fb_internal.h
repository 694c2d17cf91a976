#pragma once

// For the data layer's own files that speak to the Firebird client directly (the services):
// the one master interface, set up as every connection's, and errors in the layer's form.

#include "data/fb_database.h"

namespace Firebird {
class IMaster;
class IStatus;
}  // namespace Firebird

Firebird::IMaster* FbMaster();
EDatabaseError FbStatusError(Firebird::IStatus* status);
