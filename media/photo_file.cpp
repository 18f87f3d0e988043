#include "media/photo_file.h"
