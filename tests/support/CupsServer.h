// A private CUPS server for tests, and a loopback TCP listener that plays
// the printer behind a raw socket:// queue.
//
// Use (link the target varlen_test_cups):
//   varlen::testsupport::PrivateCupsServer cups;
//   if (std::string why = cups.Start(); !why.empty()) GTEST_SKIP() << why;
//   varlen::testsupport::TcpSink printer;
//   ASSERT_EQ(cups.AddQueue("lp1", printer.Uri(), {"media-default=iso_a4_210x297mm"}), "");
//   ... print to "lp1" through libcups, lp or the printer service ...
//   ASSERT_TRUE(cups.WaitJobsDone("lp1"));
//   EXPECT_EQ(printer.WaitForConnection(0), bytes);
//
// Start() runs cupsd in the foreground of a child process, with its whole
// state under a fresh temporary folder and a Unix socket as its only
// listener, and sets CUPS_SERVER to that socket for this process (and the
// programs it runs); the destructor stops cupsd, removes the folder and
// puts CUPS_SERVER back. Several servers may run at once (ctest -j).
// Start() returns why it could not start (cupsd not installed, the socket
// backend missing, cupsd failing) so that the test can skip with that
// reason rather than pass.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varlen::testsupport {

class PrivateCupsServer {
 public:
  PrivateCupsServer() = default;
  ~PrivateCupsServer();
  PrivateCupsServer(const PrivateCupsServer&) = delete;
  PrivateCupsServer& operator=(const PrivateCupsServer&) = delete;

  // "" when the server runs and answers; otherwise the reason.
  std::string Start();
  void Stop();
  bool Running() const { return pid_ > 0; }

  const std::string& Dir() const { return dir_; }
  const std::string& SocketPath() const { return socket_; }

  // lpadmin -p Name -E -v DeviceUri -o Option...; "" or lpadmin's output.
  std::string AddQueue(const std::string& Name, const std::string& DeviceUri,
                       const std::vector<std::string>& Options = {});
  // lpadmin -x Name; "" or lpadmin's output.
  std::string RemoveQueue(const std::string& Name);
  // lpadmin -d Name; "" or lpadmin's output.
  std::string SetDefault(const std::string& Name);
  // Waits until the queue has no pending or printing job.
  bool WaitJobsDone(const std::string& Name, int TimeoutMs = 10000);
  // The tail of cupsd's error log, for failure messages.
  std::string ErrorLog() const;

 private:
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
  std::optional<std::string> savedServer_;
  bool serverSet_ = false;
};

// Runs a program with arguments; returns its exit code (-1 when it could not
// run) and puts its standard output and error into Output.
int RunProgram(const std::vector<std::string>& Argv, std::string* Output = nullptr);

// Listens on 127.0.0.1 (a free port) and keeps, per connection, every byte
// received until the peer closed it.
class TcpSink {
 public:
  TcpSink();
  ~TcpSink();
  TcpSink(const TcpSink&) = delete;
  TcpSink& operator=(const TcpSink&) = delete;

  int Port() const { return port_; }
  std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  // The bytes of connection Index once it closed; nullopt on timeout.
  std::optional<std::string> WaitForConnection(size_t Index, int TimeoutMs = 10000);

 private:
  void Serve();

  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> done_;
  std::thread thread_;
};

}  // namespace varlen::testsupport
