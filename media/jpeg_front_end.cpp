#include "media/jpeg_front_end.h"
