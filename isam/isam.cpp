#include "isam/isam.h"
