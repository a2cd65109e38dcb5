#include "WebLimits.h"
