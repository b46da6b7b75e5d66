#include "QCCom32.h"
