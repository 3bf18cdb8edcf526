/*
 * Gives the shared flag its one definition, initially true.
 */
#include "app/BFSVolsOnly.h"

bool BFSVolsOnly = true;
