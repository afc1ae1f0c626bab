// Placeholder: filled by the shell service.
#pragma once
#include "plat_types.h"
