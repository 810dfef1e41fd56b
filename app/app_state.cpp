/*
 * Defines the window code's shared state, zero-initialised, so DrawFrame skips until a buffer
 * exists.
 */
#include "app/app_state.h"

AppState App;
