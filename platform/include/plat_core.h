// Placeholder: filled by the core service.
#pragma once
#include "plat_types.h"
