#pragma once
// A low layer that reaches up: the layer check must refuse it.
#include "app/program_window.h"
