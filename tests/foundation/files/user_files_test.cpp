// Files the user names, of every kind a name can lead to, through the
// readers that open them: only a regular file is opened, nothing blocks, and
// the refusal says why in the tools' words.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "platform/platform_regular_file.h"
#include "support/test_support.h"

namespace {

// A name of each kind in a temporary folder. A reader that blocked would
// hang the test: the alarm ends it instead.
class UserFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(20);
    WriteWholeFile(temp.File("plain.mid"), "MThd");
    ASSERT_EQ(mkfifo(temp.File("fifo.mid").c_str(), 0600), 0);
    std::filesystem::create_directories(temp.File("folder.mid"));
    ASSERT_EQ(symlink(temp.File("fifo.mid").c_str(), temp.File("link-to-fifo.mid").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", temp.File("null.mid").c_str()), 0);
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = temp.File("socket.mid");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ResetFolderTableForTesting(temp.path());
  }
  void TearDown() override {
    ResetFolderTableForTesting("");
    if (socket_ >= 0) close(socket_);
    alarm(0);
  }
  TempFolder temp;
  int socket_ = -1;
};

struct Kind {
  const char* name;
  const char* refusal;  // empty: opened
};
const Kind kKinds[] = {
    {"plain.mid", ""},
    {"fifo.mid", "not a regular file"},
    {"socket.mid", "not a regular file"},
    {"null.mid", "not a regular file"},
    {"folder.mid", "is a folder"},
    {"link-to-fifo.mid", "not a regular file"},
    {"missing.mid", "No such file or directory"},
};

TEST_F(UserFiles, OnlyARegularFileOpensAndTheRefusalSaysWhy) {
  for (const Kind& k : kKinds) {
    const bool opens = k.refusal[0] == 0;
    EXPECT_EQ(UserFileRefusal(k.name), k.refusal) << k.name;
    std::string reason;
    FILE* file = OpenUserFile(k.name, "rb", &reason);
    EXPECT_EQ(file != nullptr, opens) << k.name;
    if (file) std::fclose(file);
    else EXPECT_EQ(reason, k.refusal) << k.name;
    // The layer's own road (the score stream, the readers' handles).
    FILE* converted = OpenFileConverted(k.name, "rb");
    EXPECT_EQ(converted != nullptr, opens) << k.name;
    if (converted) std::fclose(converted);
    Handle whole = ReadWholeFile(k.name);
    EXPECT_EQ(whole != nullptr, opens) << k.name;
    if (whole) DisposeHandle(whole);
    // The tools' and the desktop module's road is the same check.
    std::string toolReason;
    const int fd = OpenRegularFile(temp.File(k.name).c_str(), O_RDONLY, &toolReason);
    EXPECT_EQ(fd >= 0, opens) << k.name;
    if (fd >= 0) close(fd);
    else EXPECT_EQ(toolReason, k.refusal) << k.name;
  }
}

TEST_F(UserFiles, WritingReplacesOnlyARegularFileAndNeverWaitsForAReader) {
  for (const Kind& k : kKinds) {
    const bool missing = std::string(k.name) == "missing.mid";
    FILE* file = OpenUserFile(k.name, "wb");
    // A missing name is created; the others stay what they are.
    EXPECT_EQ(file != nullptr, k.refusal[0] == 0 || missing) << k.name;
    if (file) std::fclose(file);
  }
  struct stat st {};
  ASSERT_EQ(lstat(temp.File("plain.mid").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "a regular file is truncated";
  ASSERT_EQ(lstat(temp.File("fifo.mid").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_regular_file(temp.File("missing.mid")));
  // The program's own files follow no link at all.
  WriteWholeFile(temp.File("target.cfg"), "kept");
  ASSERT_EQ(symlink(temp.File("target.cfg").c_str(), temp.File("own.cfg").c_str()), 0);
  EXPECT_EQ(OpenOwnFile("own.cfg", "wb"), nullptr);
  EXPECT_EQ(ReadWholeFile(temp.File("target.cfg")), "kept");
}

}  // namespace
