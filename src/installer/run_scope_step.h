// The installer's first step after its switches: whom this run installs for.
// Gathers what the system knows, decides once (DecideScope), logs why, and
// carries out what cannot wait: a refusal, the user's choice between "Only for
// me" and "For all users", or a new run of the setup with administrator rights.
#pragma once

#include <windows.h>

// Decides the run's scope and sets it (SetRunScope). Returns -1 when this run
// goes on to install, else the exit code to end with: 1 for a refusal (logged
// and shown as FailBeforeWriting does), 2 when the user closed the choice, or
// the exit code of the setup started with administrator rights.
int SettleRunScope(HINSTANCE instance, const char* commandLine, const char* modulePath);
