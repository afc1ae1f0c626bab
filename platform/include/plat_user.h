// Placeholder: filled by the user service.
#pragma once
#include "plat_types.h"
