#include "blockpool/blockpool.h"
