/*
 * Gives the token-source interface its out-of-line virtual destructor.
 */
#include "backend/AccessTokenSource.h"

AccessTokenSource::~AccessTokenSource() = default;
