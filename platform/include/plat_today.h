// Placeholder: filled by the today service.
#pragma once
#include "plat_types.h"
