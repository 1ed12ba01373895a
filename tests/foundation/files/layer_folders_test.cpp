/*
 * Checks how the program finds its layer folder, the one that holds "WInit.rsr", and how resource
 * files are then looked up, searched for in a tree and copied. Each test builds a small
 * application folder without a layer file and adds just the files its case needs. Level 1 is the
 * application folder and level 2 the layer folder. The folders found are kept between calls, so a
 * test that searches more than once resets them in between.
 */
#include "foundation/files/folder_table.h"
#include "foundation/files/layer_folders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/resources/resource_file.h"
#include "foundation/resource_bytes.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Put writes below the application folder, by default an empty resource file. The folder starts
// without "WInit.rsr", so each test decides where, if anywhere, the layer is to be found.
class LayerFolders : public testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes = ResourceBytes({}).Done()) {
    folder_.Write(relative, bytes);
  }
  PrivateAppFolder folder_{PrivateAppFolder::kWithoutLayerFile};
};

// Goes through the candidates in order: the folder named by WOXEL, then "Woxel" in the application
// folder, then the application folder itself. Each step changes what is on disk so that a
// different one wins.
TEST_F(LayerFolders, WoxelMustHoldTheLayerFile) {
  Put("Woxel/WInit.rsr");
  TempFolder elsewhere;
  {
    // A folder without "WInit.rsr" is not taken on the variable's word.
    ScopedEnv woxel("WOXEL", elsewhere.path());
    FindLayerSystemFolder();
    EXPECT_EQ(GetLayerFolderPath(2), folder_.path() + "/Woxel/");
    EXPECT_EQ(GetLayerFolderPath(1), folder_.path() + "/");
  }
  // Drops the answer of the first search, so that the next one looks at the disk again.
  ResetLayerFoldersForTesting();
  WriteWholeFile(elsewhere.File("WInit.rsr"), ResourceBytes({}).Done());
  {
    ScopedEnv woxel("WOXEL", elsewhere.path());
    FindLayerSystemFolder();
    EXPECT_EQ(GetLayerFolderPath(2), elsewhere.path() + "/");
  }
  ResetLayerFoldersForTesting();
  // WOXEL is no longer set here, as its scope has ended, so with this file gone only the last
  // candidate is left.
  fs::remove(folder_.File("Woxel/WInit.rsr"));
  Put("WInit.rsr");  // the Contents folder itself comes last
  FindLayerSystemFolder();
  EXPECT_EQ(GetLayerFolderPath(2), folder_.path() + "/");
  EXPECT_EQ(CurrentFolderPath(), folder_.path() + "/");  // the application folder after the search
}

TEST_F(LayerFolders, WithoutTheLayerFileTheProgramStops) {
  // Runs the statement in a freshly started copy of the test program instead of a bare fork. The
  // child builds its own fixture, again without any "WInit.rsr", and must end with code 1 and this
  // text on stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FindLayerSystemFolder(), testing::ExitedWithCode(1),
              "Impossible de trouver le repertoire contenant les fichiers du systeme W-OXEL sur :\n"
              "/[^\n]*/\n.*Impossible to find the path containing the W-OXEL system files on:\n"
              ".*If all seems correct, reinstall the software\n");
}

// With level -1 the current folder comes first and the layer is searched as well, while level 1
// does not reach into the layer. "both.rsr" exists twice to show which one wins. Nothing here
// calls FindLayerSystemFolder beforehand.
TEST_F(LayerFolders, SearchOrderAndLevels) {
  Put("Woxel/WInit.rsr");
  Put("Woxel/only-layer.rsr", "layer");
  Put("both.rsr", "app");
  Put("Rsrc/both.rsr", "rsrc");
  char folder[1024] = {};
  char name[1024] = {};
  SetCurrentFolderByPathOrId((folder_.path() + "/Rsrc").c_str(), 0);
  FILE* f = OpenApplicationResourceFile("both.rsr", "rb", -1, folder, name);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(folder), folder_.path() + "/Rsrc/");  // the current folder first
  EXPECT_STREQ(name, "both.rsr");
  EXPECT_EQ(CurrentFolderPath(), folder_.path() + "/Rsrc/");

  f = OpenApplicationResourceFile("only-layer.rsr", "rb", -1, folder, nullptr);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(folder), folder_.path() + "/Woxel/");
  EXPECT_EQ(OpenApplicationResourceFile("only-layer.rsr", "rb", 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(OpenApplicationResourceFile("Woxel", "rb", -1, nullptr, nullptr), nullptr);  // a folder
  // The file exists, but only bare names are accepted, not paths.
  EXPECT_EQ(OpenApplicationResourceFile("Rsrc/both.rsr", "rb", -1, nullptr, nullptr), nullptr);
  // At 1100 letters the name is longer than the 1024-byte buffers used here for results.
  EXPECT_EQ(OpenApplicationResourceFile(std::string(1100, 'a').c_str(), "rb", -1, nullptr, nullptr), nullptr);
  SetLayerFolderCurrent(2);
  EXPECT_EQ(CurrentFolderPath(), folder_.path() + "/Woxel/");
  EXPECT_GT(GetLayerFolderId(2), 0);
}

// Uses the layer folder staged with the built application instead of made-up files, so it fails
// when that folder is incomplete. The files are then opened by bare name, and the "vers" resource
// must be found among them.
TEST_F(LayerFolders, StagedLayerFolderThroughWoxel) {
  const std::string staged = std::string(CAVELO_APP_DIR) + "/Woxel";
  ScopedEnv woxel("WOXEL", staged);
  FindLayerSystemFolder();
  EXPECT_EQ(GetLayerFolderPath(2), staged + "/");
  EXPECT_GT(OpenResFile("WInit.rsr"), 0);
  EXPECT_GT(OpenResFile("kchr.rsr"), 0);
  EXPECT_NE(GetResource(MakeTag("vers"), 1), nullptr);
}

TEST_F(LayerFolders, TreeSearchIsBoundedAndSkipsLinks) {
  Put("tree/a/b/target.rsr");
  TempFolder outside;
  WriteWholeFile(outside.File("linked.rsr"), "x");
  fs::create_directory_symlink(outside.path(), folder_.File("tree/link"));
  // A hit also makes the folder of the file current, as the next check shows.
  EXPECT_EQ(FindResourceFileInTree(folder_.File("tree").c_str(), "target.rsr"), 1);
  EXPECT_EQ(CurrentFolderPath(), folder_.File("tree/a/b/"));
  // "linked.rsr" can only be reached through the link, so 0 means that the link was not followed.
  EXPECT_EQ(FindResourceFileInTree(folder_.File("tree").c_str(), "linked.rsr"), 0);
  EXPECT_EQ(FindResourceFileInTree(folder_.File("tree").c_str(), "../x"), 0);
}

TEST_F(LayerFolders, CopyGoesThroughATemporaryFile) {
  AlertRecorder alerts;
  Put("src/base.rsr", "new contents");
  Put("dst/base.rsr", "old contents");
  const int32_t src = RegisterFolderPath(folder_.File("src"));
  const int32_t dst = RegisterFolderPath(folder_.File("dst"));
  // This id is registered for a folder that is never created, which makes writing there fail.
  const int32_t nowhere = RegisterFolderPath(folder_.File("nowhere"));
  // The results are also reported on stderr, so the capture must start before the first copy.
  testing::internal::CaptureStderr();
  EXPECT_EQ(CopieFichierRessource(kFolderVolume, src, "base.rsr", kFolderVolume, dst), 1);
  EXPECT_EQ(ReadWholeFile(folder_.File("dst/base.rsr")), "new contents");
  // No source at all: nothing to copy, no failure.
  EXPECT_EQ(CopieFichierRessource(kFolderVolume, src, "none.rsr", kFolderVolume, dst), 1);
  // A destination that cannot be written: 0, and nothing half-written.
  EXPECT_EQ(CopieFichierRessource(kFolderVolume, src, "base.rsr", kFolderVolume, nowhere), 0);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("CopieFichierRessource : [base.rsr]=1\n"), std::string::npos);
  EXPECT_NE(out.find("CopieFichierRessource : [base.rsr]=0\n"), std::string::npos);
  ASSERT_FALSE(alerts.alerts.empty());
  EXPECT_EQ(alerts.alerts.back(), "Copy file : can't open 'base.rsr' for writing");
  // Only "base.rsr" may be left in the destination; a temporary file would raise the count to 2.
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder_.File("dst"))) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
