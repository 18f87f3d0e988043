#include "osd/text_context.h"
