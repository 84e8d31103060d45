// Whom a setup installs for: the one decision of a run's scope, from what the
// program knows at start (the system, its token, the switches, the setup's
// scope setting, the copies already installed). Pure: the caller gathers the
// facts and carries the decision out.
#pragma once

#include <cstdint>

// What the setup offers (the manifest's [install] scope).
enum class ScopeSetting : uint8_t {
  Machine,  // for all users only: Program Files, HKLM (every format-1 setup)
  User,     // for the current user only: the user's Programs folder, HKCU
  Either,   // the user chooses; defaultScope when nobody does
};

// The switch the run was started with.
enum class ScopeSwitch : uint8_t { None, CurrentUser, AllUsers };

struct ScopeFacts {
  bool ntFamily;          // Windows NT and later; false on 95, 98 and ME
  bool elevated;          // the process holds administrator rights now
  bool interactive;       // a person answers: no /SILENT or /VERYSILENT
  ScopeSwitch requested;  // /CURRENTUSER or /ALLUSERS
  ScopeSetting setting;
  bool defaultPerUser;    // Either: the default when nothing decides (default_scope)
  bool installedPerUser;     // an uninstall key of the product under HKCU
  bool installedPerMachine;  // under HKLM, in either registry view
};

enum class ScopeChoice : uint8_t {
  PerUser,
  PerMachine,
  Elevate,  // start the setup again with administrator rights and /ALLUSERS
  Ask,      // show the choice ("Only for me" / "For all users")
  Refuse,   // stop before anything is written (exit 1) with reason's message
};

// Why: the log's line, and for Refuse the message.
enum class ScopeReason : uint8_t {
  Setting,                // the setup offers this scope only
  Switch,                 // the switch chose it
  InstalledCopy,          // an update stays in the scope of the installed copy
  DefaultScope,           // nothing decided: the setup's default
  NoPerUserOnThisSystem,  // Windows 9x has no per-user installs: per machine
  SwitchNotOffered,       // refused: the switch asks for a scope the setup does not offer
  InstalledInOtherScope,  // refused: the switch asks for one scope, the product is installed in the other
};

struct ScopeDecision {
  ScopeChoice choice;
  ScopeReason reason;
};

// The run's scope.
ScopeDecision DecideScope(const ScopeFacts& facts);
