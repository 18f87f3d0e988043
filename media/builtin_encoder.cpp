#include "media/builtin_encoder.h"
