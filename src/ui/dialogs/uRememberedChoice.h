#pragma once

// What a content dialog remembers for the rest of the run: the user's last
// confirmed choice, and until there is one the first proposal, made afresh
// on every use so that it follows the interface language of the moment.

#include <optional>

template <class T, T (*FirstProposal)()>
class TRememberedChoice {
public:
  const T &Get() {
    if (FChosen) return *FChosen;
    FProposal = FirstProposal();
    return FProposal;
  }
  void Set(const T &choice) { FChosen = choice; }
  void Forget() { FChosen.reset(); }

private:
  std::optional<T> FChosen;
  T FProposal{};
};
