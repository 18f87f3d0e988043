#include "osd/status_overlay.h"
