#include "brindle.h"
