// The one mechanism behind every upward procedure table: a lower layer keeps
// an InstalledTable of its Procs record, the layer above installs it once at
// start-up, and tests put in a fake through the Scoped guard, which puts the
// old table and the installed flag back however the test ends.
//
// Every slot of a Procs record defaults to null, so that a fake names only
// the slots it uses; callers skip an empty slot.
#pragma once
#include <cassert>

template <class Procs>
class InstalledTable {
 public:
  constexpr InstalledTable() = default;
  InstalledTable(const InstalledTable&) = delete;
  InstalledTable& operator=(const InstalledTable&) = delete;

  // Installing twice without uninstalling is a programming error.
  void Install(const Procs& procs) {
    assert(!installed_ && "procedure table installed twice");
    procs_ = procs;
    installed_ = true;
  }
  void Uninstall() {
    procs_ = Procs{};
    installed_ = false;
  }
  const Procs& Get() const { return procs_; }
  bool IsInstalled() const { return installed_; }

  // Puts in a fake for its lifetime, then the old table and flag.
  class Scoped {
   public:
    Scoped(InstalledTable& table, const Procs& fake)
        : table_(table), saved_(table.procs_), wasInstalled_(table.installed_) {
      table.procs_ = fake;
      table.installed_ = true;
    }
    ~Scoped() {
      table_.procs_ = saved_;
      table_.installed_ = wasInstalled_;
    }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

   private:
    InstalledTable& table_;
    Procs saved_;
    bool wasInstalled_;
  };

 private:
  Procs procs_{};
  bool installed_ = false;
};
