// The toolbox's one localisation object and its rows of the outside localisation.
#pragma once

#include "localize.h"

extern CLocalize theLocalize;
