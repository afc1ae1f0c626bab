// Placeholder: filled by the gdi service.
#pragma once
#include "plat_types.h"
