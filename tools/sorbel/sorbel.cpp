#include "tools/sorbel/sorbel.h"
