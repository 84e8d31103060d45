// Resource and control ids shared by the resource script and the code.
#pragma once

// Icon groups: the setup icon first, so that icon index 1 is the uninstall icon.
#define IDI_SETUP 104
#define IDI_UNINSTALL 301
