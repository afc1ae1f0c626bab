// The one door to the platform: the programs include this header and nothing else
// of the system below them. Each service has a header of its own.
#pragma once

#include "plat_types.h"
#include "plat_core.h"
#include "plat_net.h"
#include "plat_gdi.h"
#include "plat_user.h"
#include "plat_ctrl.h"
#include "plat_shell.h"
#include "plat_today.h"
