#pragma once
// Files the host tests write go into a folder of this test process, so test
// processes running at the same time (ctest -j, or another checkout's run)
// never share one; the folder is removed when the process's tests end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::string TestFileFolder()
{
  return ::testing::TempDir() + "qlm-host-test-" + std::to_string(getpid());
}

inline std::string TestFilePath(const std::string& name)
{
  std::filesystem::create_directories(TestFileFolder());
  return TestFileFolder() + "/" + name;
}

class TestFileCleanUp : public ::testing::Environment {
 public:
  void TearDown() override
  {
    std::error_code ignored;
    std::filesystem::remove_all(TestFileFolder(), ignored);
  }
};

// One per test program, whichever of its files include this.
inline ::testing::Environment* const kTestFileCleanUp = ::testing::AddGlobalTestEnvironment(new TestFileCleanUp);
