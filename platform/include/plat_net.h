// Placeholder: filled by the net service.
#pragma once
#include "plat_types.h"
