// How a run's output files meet the process: a run writes each file under a
// temporary name in the target's folder and renames it over the target
// only when it succeeds, so a failed or interrupted run leaves the previous
// report as it was. A program that ends on a signal removes the temporary
// files first (RemoveTemporaryOutputs from its handler); what a killed
// process leaves is removed by the next run to the same output.
#pragma once

#include <string>

namespace varlen {

// Unlinks every temporary output file and output lock of this process, and
// removes its temporary folders. Async-signal-safe: for signal handlers and
// for the quick ways out (_exit on a closed pipe).
void RemoveTemporaryOutputs() noexcept;

// Adds a temporary file of the program's own to the files that
// RemoveTemporaryOutputs removes; false when the table is full.
bool RegisterTemporaryFile(const std::string& Path) noexcept;
void UnregisterTemporaryFile(const std::string& Path) noexcept;
// The same for a private temporary folder: RemoveTemporaryOutputs removes
// the files in it, then the folder (folders inside it are not looked into).
bool RegisterTemporaryFolder(const std::string& Path) noexcept;
void UnregisterTemporaryFolder(const std::string& Path) noexcept;

// When set, a message that a run writes as an HTML page into the report
// (prMsgToHtml) is also written to standard error, so that a command line
// sees why the run failed. Off by default.
void SetMessagePageEcho(bool Echo) noexcept;
bool GetMessagePageEcho() noexcept;

}  // namespace varlen
