#include "SharedTypes.h"
