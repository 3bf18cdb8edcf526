/*
 * Gives the abstract transport's virtual destructor its single, defaulted definition.
 */
#include "driver/ScsiTransport.h"

ScsiTransport::~ScsiTransport() = default;
