// The hidden state parameters cross threads: the host's state calls read and
// write them under the instance lock, so the interface writes them under it too.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/QCAIRO/InterfaceFixture.h"

namespace {

TEST(GUIResizeLock, HiddenParametersAreWrittenUnderTheInstanceLock) {
  TempFolder documents;
  auto ui = std::make_unique<Interface>(documents.Path());
  ui->resize->ResizeAtGUIOpen();
  ui->resize->SetWindowSize(1300.0, 700.0);
  ui->plug->GetMutex().Enter();
  std::atomic<bool> done{false};
  std::thread interfaceThread([&] {
    ui->resize->ResizeGraphics();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());  // waits for the host's serialisation to finish
  ui->plug->GetMutex().Leave();
  interfaceThread.join();
  EXPECT_DOUBLE_EQ(ui->resize->GetGUIResizeParameter(1)->Value(), 1300.0);
  EXPECT_EQ(ui->resize->GetGUIResizeParameter(3), nullptr);
}

}  // namespace
