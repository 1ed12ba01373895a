// The player's own tables, installed for the whole test program as the
// program's start-up installs them.
#include <gtest/gtest.h>

#include "player/instance/player_instance.h"

namespace {
class XvfbPlayerInstalledTables : public ::testing::Environment {
 public:
  void SetUp() override { InstallPlayListInstanceProcs(); }
};
[[maybe_unused]] ::testing::Environment* const kXvfbPlayerInstalledTables =
    ::testing::AddGlobalTestEnvironment(new XvfbPlayerInstalledTables);
}  // namespace
