// The scope decision: one row per situation a setup meets at start.
#include "startup/install_scope.h"

#include <gtest/gtest.h>

namespace {

// Short aliases keep each row of the table on a line or two. M, U and E are the scope settings;
// None, Cu and All are the switches the row labels call /CURRENTUSER and /ALLUSERS.
constexpr ScopeSetting M = ScopeSetting::Machine, U = ScopeSetting::User, E = ScopeSetting::Either;
constexpr ScopeSwitch None = ScopeSwitch::None, Cu = ScopeSwitch::CurrentUser, All = ScopeSwitch::AllUsers;
// The five outcomes. Elevate appears where a per-machine result meets a process without elevation;
// Ask appears where a person at the setup is left to choose.
constexpr ScopeChoice PerUser = ScopeChoice::PerUser, PerMachine = ScopeChoice::PerMachine,
                      Elevate = ScopeChoice::Elevate, Ask = ScopeChoice::Ask, Refuse = ScopeChoice::Refuse;

// One row: the facts seen at start, in the order ScopeFacts takes them, then the choice and the
// reason DecideScope must return for them.
struct Case {
  const char* what;
  // nt is false in the rows labelled 9x. Every one of those rows that is not refused comes out
  // per-machine.
  bool nt, elevated, interactive;
  ScopeSwitch requested;
  ScopeSetting setting;
  // defaultPerUser settles only the silent Either rows. inUser and inMachine say where a copy is
  // already installed; they can turn a switch into a refusal or decide an update.
  bool defaultPerUser, inUser, inMachine;
  ScopeChoice choice;
  ScopeReason reason;
};

// Read together, the rows fix an order. A switch the setting does not offer is refused first, even
// on 9x. Then 9x forces per-machine. Then a switch wins, unless the only installed copy is in the
// other scope; with copies in both, the switch stands. Then an installed copy decides, the user's
// when both exist. Then an interactive setup asks and a silent one takes the default. In the
// Either rows on NT, per-machine without elevation becomes Elevate.
const Case Cases[] = {
    // Machine only: what every setup did before scopes.
    {"machine, plain", true, true, true, None, M, false, false, false, PerMachine, ScopeReason::Setting},
    {"machine, /ALLUSERS", true, true, false, All, M, false, false, false, PerMachine, ScopeReason::Switch},
    {"machine, /CURRENTUSER", true, true, false, Cu, M, false, false, false, Refuse, ScopeReason::SwitchNotOffered},
    {"machine on 9x", false, false, true, None, M, false, false, false, PerMachine, ScopeReason::Setting},
    // User only.
    {"user, plain", true, false, true, None, U, false, false, false, PerUser, ScopeReason::Setting},
    {"user, elevated all the same", true, true, false, None, U, false, false, false, PerUser, ScopeReason::Setting},
    {"user, /CURRENTUSER", true, false, false, Cu, U, false, false, false, PerUser, ScopeReason::Switch},
    {"user, /ALLUSERS", true, true, false, All, U, false, false, false, Refuse, ScopeReason::SwitchNotOffered},
    {"user on 9x", false, false, true, None, U, false, false, false, PerMachine, ScopeReason::NoPerUserOnThisSystem},
    {"user on 9x, /CURRENTUSER", false, false, false, Cu, U, false, false, false, PerMachine,
     ScopeReason::NoPerUserOnThisSystem},
    {"user on 9x, /ALLUSERS", false, false, false, All, U, false, false, false, Refuse, ScopeReason::SwitchNotOffered},
    // Either: switches.
    {"either, /CURRENTUSER", true, false, false, Cu, E, false, false, false, PerUser, ScopeReason::Switch},
    {"either, /ALLUSERS, elevated", true, true, false, All, E, true, false, false, PerMachine, ScopeReason::Switch},
    {"either, /ALLUSERS, not elevated", true, false, false, All, E, true, false, false, Elevate, ScopeReason::Switch},
    {"either, /CURRENTUSER over a machine copy", true, false, false, Cu, E, false, false, true, Refuse,
     ScopeReason::InstalledInOtherScope},
    {"either, /ALLUSERS over a user copy", true, true, false, All, E, false, true, false, Refuse,
     ScopeReason::InstalledInOtherScope},
    {"either, /ALLUSERS with copies in both", true, true, false, All, E, false, true, true, PerMachine,
     ScopeReason::Switch},
    {"either on 9x, /ALLUSERS", false, false, false, All, E, true, false, false, PerMachine,
     ScopeReason::NoPerUserOnThisSystem},
    // Either: an installed copy decides an update.
    {"either, update of a user copy", true, true, true, None, E, false, true, false, PerUser, ScopeReason::InstalledCopy},
    {"either, update of a machine copy", true, false, true, None, E, true, false, true, Elevate,
     ScopeReason::InstalledCopy},
    {"either, update of a machine copy, elevated", true, true, false, None, E, true, false, true, PerMachine,
     ScopeReason::InstalledCopy},
    {"either, copies in both: the user's", true, true, true, None, E, false, true, true, PerUser,
     ScopeReason::InstalledCopy},
    // Either: nothing decides.
    {"either, a person chooses", true, false, true, None, E, true, false, false, Ask, ScopeReason::Setting},
    {"either, silent, default user", true, false, false, None, E, true, false, false, PerUser, ScopeReason::DefaultScope},
    {"either, silent, default machine", true, false, false, None, E, false, false, false, Elevate,
     ScopeReason::DefaultScope},
    {"either, silent, default machine, elevated", true, true, false, None, E, false, false, false, PerMachine,
     ScopeReason::DefaultScope},
    {"either on 9x, a person", false, false, true, None, E, true, false, false, PerMachine,
     ScopeReason::NoPerUserOnThisSystem},
};

TEST(InstallScope, DecidesEveryCaseOfTheTable) {
  for (const Case& c : Cases) {
    // Adds the row's label to any failure below, since the loop alone gives no hint which row
    // broke.
    SCOPED_TRACE(c.what);
    // Aggregate initialisation binds by position, so the Case columns must stay in the order of
    // ScopeFacts' members.
    ScopeFacts facts{c.nt, c.elevated, c.interactive, c.requested, c.setting, c.defaultPerUser, c.inUser, c.inMachine};
    ScopeDecision decision = DecideScope(facts);
    // Both choice and reason are checked, because several rows share a choice such as PerMachine
    // and differ only in the reason.
    EXPECT_EQ(decision.choice, c.choice);
    EXPECT_EQ(decision.reason, c.reason);
  }
}

}  // namespace
