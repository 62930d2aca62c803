// The hidden state parameters cross threads: the host's state calls read and
// write them under the instance lock, so the interface writes them under it too.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/QCAIRO/InterfaceFixture.h"

namespace {

TEST(GUIResizeLock, HiddenParametersAreWrittenUnderTheInstanceLock) {
  TempFolder documents;
  auto ui = std::make_unique<Interface>(documents.Path());
  ui->resize->ResizeAtGUIOpen();
  ui->resize->SetWindowSize(1300.0, 700.0);
  WDL_Mutex& instanceLock = ui->plug->GetMutex();
  instanceLock.Enter();
  std::atomic<bool> done{false};
  std::thread interfaceThread([&] {
    ui->resize->ResizeGraphics();
    done = true;
  });
  // The interface thread either blocks on the lock, or (when it writes
  // without it) finishes: whichever comes first.
  while (instanceLock.Waiting() == 0 && !done.load()) std::this_thread::yield();
  EXPECT_FALSE(done.load());  // waits for the host's serialisation to finish
  EXPECT_NE(ui->resize->GetGUIResizeParameter(1)->Value(), 1300.0);
  instanceLock.Leave();
  interfaceThread.join();
  EXPECT_DOUBLE_EQ(ui->resize->GetGUIResizeParameter(1)->Value(), 1300.0);
  EXPECT_EQ(ui->resize->GetGUIResizeParameter(3), nullptr);
}

}  // namespace
