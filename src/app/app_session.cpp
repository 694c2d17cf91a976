#include "app/app_session.h"
