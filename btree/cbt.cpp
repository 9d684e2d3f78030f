#include "btree/cbt.h"
