#include "startup/install_scope.h"

namespace {

ScopeDecision Decide(ScopeChoice choice, ScopeReason reason) { return ScopeDecision{choice, reason}; }

// Per machine as chosen: at once with the rights, else by a new elevated run.
ScopeDecision ForAllUsers(const ScopeFacts& facts, ScopeReason reason) {
  return Decide(facts.elevated ? ScopeChoice::PerMachine : ScopeChoice::Elevate, reason);
}

ScopeDecision DecideEither(const ScopeFacts& facts) {
  switch (facts.requested) {
    case ScopeSwitch::CurrentUser:
      // A second copy beside one for all users would shadow it in the menus.
      if (facts.installedPerMachine && !facts.installedPerUser)
        return Decide(ScopeChoice::Refuse, ScopeReason::InstalledInOtherScope);
      return Decide(ScopeChoice::PerUser, ScopeReason::Switch);
    case ScopeSwitch::AllUsers:
      if (facts.installedPerUser && !facts.installedPerMachine)
        return Decide(ScopeChoice::Refuse, ScopeReason::InstalledInOtherScope);
      return ForAllUsers(facts, ScopeReason::Switch);
    case ScopeSwitch::None:
      break;
  }
  // The user's own copy first: it is the one this user's menus start.
  if (facts.installedPerUser) return Decide(ScopeChoice::PerUser, ScopeReason::InstalledCopy);
  if (facts.installedPerMachine) return ForAllUsers(facts, ScopeReason::InstalledCopy);
  if (facts.interactive) return Decide(ScopeChoice::Ask, ScopeReason::Setting);
  if (facts.defaultPerUser) return Decide(ScopeChoice::PerUser, ScopeReason::DefaultScope);
  return ForAllUsers(facts, ScopeReason::DefaultScope);
}

}  // namespace

ScopeDecision DecideScope(const ScopeFacts& facts) {
  if (facts.setting == ScopeSetting::Machine) {
    if (facts.requested == ScopeSwitch::CurrentUser)
      return Decide(ScopeChoice::Refuse, ScopeReason::SwitchNotOffered);
    // What every setup did before scopes: its manifest asks for the rights.
    return Decide(ScopeChoice::PerMachine, facts.requested == ScopeSwitch::AllUsers ? ScopeReason::Switch
                                                                                      : ScopeReason::Setting);
  }
  if (!facts.ntFamily) {
    // One profile for everybody: what is installed is there for all users.
    if (facts.setting == ScopeSetting::User && facts.requested == ScopeSwitch::AllUsers)
      return Decide(ScopeChoice::Refuse, ScopeReason::SwitchNotOffered);
    return Decide(ScopeChoice::PerMachine, ScopeReason::NoPerUserOnThisSystem);
  }
  if (facts.setting == ScopeSetting::User) {
    if (facts.requested == ScopeSwitch::AllUsers) return Decide(ScopeChoice::Refuse, ScopeReason::SwitchNotOffered);
    return Decide(ScopeChoice::PerUser, facts.requested == ScopeSwitch::CurrentUser ? ScopeReason::Switch
                                                                                     : ScopeReason::Setting);
  }
  return DecideEither(facts);
}
