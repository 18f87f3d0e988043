#include "core/key_handler.h"
