#pragma once
// The movement commands' side of the idle controller's service
// (paIdleRequestService.h): a movement request carrying an idle command.
#include "game/fielding/control/paIdleRequestService.h"

const paIdleRequestService& idleRequestService();
