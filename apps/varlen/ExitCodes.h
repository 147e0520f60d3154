#pragma once

namespace varlen::cli {

// Exit codes of every verb.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the operation returned False (message on stderr)
constexpr int kExitUsage = 2;   // bad command line

}  // namespace varlen::cli
