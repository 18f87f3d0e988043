#include "osd/menu_tree.h"
