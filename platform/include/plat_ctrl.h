// Placeholder: filled by the ctrl service.
#pragma once
#include "plat_types.h"
