/*
 * Defines the installation-directory buffer that both modes share; it starts zero-filled.
 */
#include "startup/process_state.h"

char InstallDir[256];
