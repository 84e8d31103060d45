// The product's main program as this setup knows it: the name it is installed
// under and the name it runs under for its one unpack run. Build-time constants
// of the product, shared by the worker, the packager's checks and the tests.
#pragma once

// The main program in the installation directory.
inline constexpr char ProductProgramName[] = "Cindervane.exe";
// The main program moved aside while it unpacks itself.
inline constexpr char ProductUnpackName[] = "cdvane.exe";
// The option of the unpack run.
inline constexpr char ProductUnpackOption[] = "-unpack";
// How long the unpack run may take before the installer goes on without it.
inline constexpr unsigned ProductUnpackWaitMs = 10000;
